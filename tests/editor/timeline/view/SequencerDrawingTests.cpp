// The timeline's drawing pass: lanes, separators and time lines, the clips with their bands,
// labels, thumbnails, waveforms, key frames and transitions, read from the drawing log of a
// redraw and from the pixels of a rendered area.

#include "SequencerViewFixture.h"

#include "composition/CompositionRectangularState.h"
#include "editor/timeline/core/SequencerModelGeometry.h"

namespace tvx::test {
namespace {

using DrawingTest = SequencerViewFixture;

// The 1-point lines of a colour a log draws, as their centre lines (solid horizontal and
// vertical lines are laid down as the rectangles they cover).
struct Line {
  float x0, y0, x1, y1;
  bool vertical() const { return x0 == x1; }
};
QList<Line> linesIn(const DrawingLog& log, const Color& color) {
  QList<Line> lines;
  for (const auto& r : inColor(log, DrawingKind::FillPath, color)) {
    const Rect b = r.path.bounds();
    if (b.width() == 1) lines.append({b.minX() + 0.5f, b.minY(), b.minX() + 0.5f, b.maxY()});
    else if (b.height() == 1) lines.append({b.minX(), b.minY() + 0.5f, b.maxX(), b.minY() + 0.5f});
  }
  return lines;
}

const Color kSeparator = Color::deviceWhite(0.475f);

// The y values of the lane separators a log draws.
QList<float> separatorYs(const DrawingLog& log) {
  QList<float> ys;
  for (const Line& l : linesIn(log, kSeparator))
    if (!l.vertical()) ys.append(l.y0);
  return ys;
}

// The x of each vertical line of a colour.
QList<float> verticalLinesIn(const DrawingLog& log, const Color& color) {
  QList<float> xs;
  for (const Line& l : linesIn(log, color))
    if (l.vertical()) xs.append(l.x0);
  return xs;
}

// The left edges of the clip bodies in the order their dark fills were drawn.
QList<float> bodyOrder(const DrawingLog& log, const Color& dark) {
  QList<float> xs;
  for (const auto& r : inColor(log, DrawingKind::FillPath, dark)) xs.append(r.path.bounds().minX());
  return xs;
}

const Color kImageDark = Color::calibratedRGB(0.5f, 0.5f, 0.5f);

TEST_F(DrawingTest, SeparatorsCoverTheLastRowOfEachLaneTheRedrawReaches) {
  struct Case {
    Rect area;
    QList<float> expected;
  };
  const Case cases[] = {
      {Rect(0, 0, 300, 50), {}},
      {Rect(0, 100, 300, 150), {105.5f, 211.5f}},
      {Rect(0, 0, 300, 106), {}},
      {Rect(0, 0, 300, 107), {105.5f}},
  };
  for (const auto& c : cases) {
    const auto log = record(c.area);
    EXPECT_EQ(separatorYs(*log), c.expected) << c.area.y() << "+" << c.area.height();
  }
  // On the screen: the last row of lane 0 is the separator colour, the row above the background.
  const Rect area(0, 100, 300, 150);
  const Image image = view->renderDocumentRect(area);
  EXPECT_NEAR(pixel(image, area, 50, 105.5f).redF(), 0.475, 0.01);
  EXPECT_NEAR(pixel(image, area, 50, 104.5f).redF(), 0.95, 0.01);
  EXPECT_NEAR(pixel(image, area, 50, 211.5f).redF(), 0.475, 0.01);
}

TEST_F(DrawingTest, TimeLinesStandOnTheMiddleOfTheirWholePixels) {
  controller->setCurrentTime(1.26);
  view->state().highlightCurrentHighlightTime = true;
  view->state().currentHighlightTime = 2.004;
  view->state().timesToHighlight = {3.0, 3.5};
  view->state().timesToSnapTo = {0.999};
  const auto log = record(Rect(0, 0, 400, 212));
  EXPECT_EQ(verticalLinesIn(*log, Color::deviceRGB(1, 0, 0, 0.75f)), QList<float>{126.5f});
  EXPECT_EQ(verticalLinesIn(*log, Color::deviceWhite(0, 0.5f)), QList<float>{200.5f});
  EXPECT_EQ(verticalLinesIn(*log, Color::deviceRGB(1, 0.5f, 0, 0.75f)), (QList<float>{300.5f, 350.5f}));
  EXPECT_EQ(verticalLinesIn(*log, Color::deviceRGB(0, 0, 1, 0.75f)), QList<float>{99.5f});
  // Each crosses the whole redrawn area; one outside it is not drawn.
  for (const Line& l : linesIn(*log, Color::deviceRGB(1, 0, 0, 0.75f))) EXPECT_EQ(l.y1 - l.y0, 212);
  EXPECT_TRUE(verticalLinesIn(*record(Rect(0, 0, 100, 212)), Color::deviceRGB(1, 0, 0, 0.75f)).isEmpty());
}

TEST_F(DrawingTest, TheReorderTargetLaneIsOrangeUnderTheClips) {
  image(2, 1, 2);
  view->setDragDropReorderTargetTrack(2);
  const Rect area(0, 200, 400, 130);
  const Image picture = view->renderDocumentRect(area);
  const QColor orange = pixel(picture, area, 300, 260);
  EXPECT_NEAR(orange.redF(), 1.0, 0.01);
  EXPECT_NEAR(orange.greenF(), 0.5, 0.01);
  EXPECT_NEAR(orange.blueF(), 0.0, 0.01);
  EXPECT_NEAR(pixel(picture, area, 300, 212.5f).greenF(), 0.5, 0.01);  // the lane's first row
  EXPECT_NEAR(pixel(picture, area, 300, 318.5f).redF(), 0.95, 0.01);   // lane 3 is not marked
  const QColor clip = pixel(picture, area, 150, 260);                  // the clip lies on top
  EXPECT_NEAR(clip.redF(), clip.blueF(), 0.02);
  view->setDragDropReorderTargetTrack(-1);
  EXPECT_NEAR(pixel(view->renderDocumentRect(area), area, 300, 260).redF(), 0.95, 0.01);
}

TEST_F(DrawingTest, TwentyTicksOfTheDropAnimationComeBackNearZero) {
  auto clip = image(0, 0, 2);
  view->startHighlightingTrack(clip);
  EXPECT_TRUE(view->animationTimerRunning());
  clock.advance(0.5);
  EXPECT_NEAR(view->state().dragDropAnimationProgress, 0.5, 1e-4);
  clock.advance(0.501);  // the twentieth tick is due at 1 s
  const float p = view->state().dragDropAnimationProgress;
  EXPECT_TRUE(p < 1e-4 || p > 1 - 1e-4) << p;
  // Highlighting the same clip again keeps the timer; none stops it and the phase is kept.
  view->startHighlightingTrack(clip);
  EXPECT_TRUE(view->animationTimerRunning());
  view->startHighlightingTrack(nullptr);
  EXPECT_FALSE(view->animationTimerRunning());
  clock.advance(0.5);
  EXPECT_FLOAT_EQ(view->state().dragDropAnimationProgress, p);
}

TEST_F(DrawingTest, SelectedClipsLieOnTopAndPlaybackKeepsTheOrderOfItsStart) {
  auto a = image(0, 1, 3), b = image(0, 2, 4), c = image(0, 5, 6);
  const auto order = [&] { return bodyOrder(*recordVisible(), kImageDark); };
  EXPECT_EQ(order(), (QList<float>{100, 200, 500}));
  controller->setSelectedObjects({a});
  EXPECT_EQ(order(), (QList<float>{200, 500, 100}));
  startPlaying();
  controller->setSelectedObjects({b});
  EXPECT_EQ(order(), (QList<float>{200, 500, 100})) << "the order of the selection when playback started";
  stopPlaying();
  EXPECT_EQ(order(), (QList<float>{100, 500, 200}));
}

TEST_F(DrawingTest, AnObjectThatLeftItsContainerIsPassedOverAndTheRestIsDrawn) {
  auto gone = image(0, 0, 2), later = image(1, 0, 2);
  auto from = image(2, 0, 5), to = image(2, 4, 10);
  transition(from, to);
  gone->setObjectsContainer(nullptr);  // still in the container's lists, no longer its member
  const auto log = record(Rect(0, 0, 800, 400));
  EXPECT_EQ(bodyOrder(*log, kImageDark), (QList<float>{0, 0, 400})) << "lanes 1 and 2 still drawn";
  const auto hourglass = inColor(*log, DrawingKind::FillPath, Color::deviceWhite(1, 0.7f));
  ASSERT_EQ(hourglass.size(), 1) << "the transition is drawn";
  gone->setObjectsContainer(container);
}

TEST_F(DrawingTest, TransitionsAreHourglassesOverTheirTimeRange) {
  view->setPixelsPerSecond(60);
  auto from = image(0, 0, 5), to = image(0, 4, 10);
  auto t = transition(from, to);
  const auto shapeOf = [&](const Color& fill) {
    const auto fills = inColor(*recordVisible(), DrawingKind::FillPath, fill);
    EXPECT_EQ(fills.size(), 1);
    return fills.isEmpty() ? Path() : fills.first().path;
  };
  const Path plain = shapeOf(Color::deviceWhite(1, 0.7f));
  ASSERT_EQ(plain.elementCount(), 5);
  const Rect body(240, 18, 60, 58);
  const Point expected[] = {{240, body.minY()}, {300, body.minY()}, {240, body.maxY()}, {300, body.maxY()}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(plain.element(i).points[0], expected[i]) << i;

  controller->setSelectedObjects({t});
  const Path selected = shapeOf(Color::deviceWhite(1, 0.3f));
  EXPECT_EQ(selected.bounds(), Rect(240, body.minY(), 60, body.height()));
  const auto log = recordVisible();
  const Color purple = Color::deviceRGB(219.0f / 255, 116.0f / 255, 1.0f);
  EXPECT_EQ(inColor(*log, DrawingKind::FillPath, purple).size(), 2) << "dots on both ends";
  QList<QVector<float>> dashes;
  for (const auto& r : inColor(*log, DrawingKind::StrokePath, purple)) dashes.append(r.path.lineDash());
  EXPECT_EQ(dashes, (QList<QVector<float>>{{}, {4.5f, 3.5f}, {4.5f, 3.5f}}));
}

TEST_F(DrawingTest, NameLabelsStayAtTheVisibleLeftEdgeAndAreCutAtAShortClipsEnd) {
  auto longClip = image(0, 0, 20, QStringLiteral("long"));
  auto shortClip = image(1, 30, 30.4, QStringLiteral("a name far longer than forty points"));
  const Color labelColor = Color::deviceWhite(0.3f, 0.6f);
  const auto labelOn = [&](int lane) {
    for (const auto& r : inColor(*record(Rect(0, 0, 4000, 400)), DrawingKind::FillPath, labelColor))
      if (r.path.bounds().minY() >= 106 * lane && r.path.bounds().minY() < 106 * (lane + 1)) return r.path;
    ADD_FAILURE() << "no label on lane " << lane;
    return Path();
  };
  // At the clip's own edge: the upper-left corner (smallest x and y) is rounded.
  view->scrollToPoint({0, 0});
  Path label = labelOn(0);
  const Rect body = view->geometry().rectForObject(*longClip, true);
  EXPECT_FLOAT_EQ(label.bounds().minX(), body.minX());
  EXPECT_FALSE(label.containsPoint({body.minX() + 0.5f, body.minY() + 0.5f}));
  // Scrolled 300 points past the clip's start: pinned at the visible left edge, square there.
  view->scrollToPoint({300, 0});
  ASSERT_EQ(view->documentVisibleRect().x(), 300);
  label = labelOn(0);
  EXPECT_FLOAT_EQ(label.bounds().minX(), 300);
  EXPECT_TRUE(label.containsPoint({300.5f, body.minY() + 0.5f}));
  QString drawnName;
  for (const auto& r : record(Rect(300, 0, 800, 106)).get()->ofKind(DrawingKind::DrawText)) drawnName = r.text;
  EXPECT_EQ(drawnName, QStringLiteral("long"));

  // The 40-point clip: the label ends at the clip's end, rounded at its upper right, the name cut.
  view->scrollToPoint({2800, 0});
  label = labelOn(1);
  const Rect shortBody = view->geometry().rectForObject(*shortClip, true);
  EXPECT_FLOAT_EQ(label.bounds().maxX(), shortBody.maxX());
  EXPECT_FALSE(label.containsPoint({shortBody.maxX() - 0.5f, shortBody.minY() + 0.5f}));
  QStringList texts;
  for (const auto& r : record(Rect(2800, 106, 800, 106))->ofKind(DrawingKind::DrawText)) texts << r.text;
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts.first().endsWith(QChar(0x2026))) << texts.first().toStdString();
}

TEST_F(DrawingTest, TriggeredStatesShowTheirKindSelectionAndCollision) {
  auto sound = audio(0, 0, 0, 10);
  auto mute = alloc<CompositionAudioTrackMutePhase>();
  mute->initWithStartTimeEndTime(1, 3);
  sound->addTriggeredState(mute);
  auto clip = movie(1, 0, 0, 10);
  auto zoom = alloc<CompositionEventTriggeredState>();
  zoom->initWithStartTimeEndTime(1, 3);
  clip->addTriggeredState(zoom);

  struct Case {
    const char* what;
    Ref<CompositionBaseTriggeredState> state;
    bool selected, inTheWay;
    Color fill;     // the stripes of a mute phase, the fill of a zoom phase
    Color outline;
  };
  const Color red = Color::deviceRGB(1, 0.3f, 0.3f), lightRed = Color::deviceRGB(1, 0.6f, 0.6f);
  const Color grey = Color::deviceWhite(0.5f), yellow = Color::deviceRGB(1, 1, 0), orange = Color::deviceRGB(1, 125.0f / 255, 0);
  const Case cases[] = {
      {"mute phase", mute, false, false, red, grey},
      {"selected mute phase", mute, true, false, red, yellow},
      {"mute phase in the way", mute, false, true, lightRed, orange},
      {"zoom phase", zoom, false, false, Color::deviceWhite(0.4f, 0.9f), grey},
      {"selected zoom phase", zoom, true, false, Color::deviceWhite(0.4f, 0.9f), yellow},
      {"zoom phase in the way", zoom, false, true, lightRed, orange},
  };
  for (const auto& c : cases) {
    view->state().selectedTriggeredState = c.selected ? c.state : nullptr;
    view->state().triggeredStateInTheWay = c.inTheWay ? c.state : nullptr;
    const Rect rect = view->geometry().rectForTriggeredState(*c.state).insetBy(3, 3);
    const auto log = record(Rect(0, 0, 800, 212));
    bool filled = false, outlined = false;
    for (const auto& r : log->records) {
      if (r.kind == DrawingKind::DrawGradient && !r.gradient.isEmpty() &&
          sameColor(r.gradient.stops().first().color, c.fill))
        filled = true;
      if (r.path.bounds().intersected(rect).isEmpty()) continue;
      if (r.kind == DrawingKind::FillPath && sameColor(r.color, c.fill)) filled = true;
      if (r.kind == DrawingKind::StrokePath && r.lineWidth == 1.5f && sameColor(r.color, c.outline)) outlined = true;
    }
    EXPECT_TRUE(filled) << c.what;
    EXPECT_TRUE(outlined) << c.what;
  }
}

TEST_F(DrawingTest, ClickMarkersStartAtTheInPointAndEndAtTheOutPoint) {
  auto clip = movie(0, 0, 5, 9);  // the source from 5 s to 9 s, visible from x 500
  RecordedEventLists events;
  for (double t : {4.0, 5.0, 6.5, 9.0, 9.5, 7.0}) events.mouseClicks.push_back(MouseClickEvent{t});
  clip->setRecordedEvents(events);
  ASSERT_EQ(clip->movieStartTime(), 5);
  ASSERT_EQ(clip->movieEndTime(), 9);
  const Image& marker = SequencerView::mouseEventMarkerImage();
  ASSERT_TRUE(marker.isValid());
  const float half = marker.size().width / 2;
  const auto markersIn = [&](const Rect& area) {
    QList<float> xs;
    for (const auto& r : record(area)->ofKind(DrawingKind::DrawImage))
      if (r.imageId == marker.identifier()) xs.append(r.rect.x());
    return xs;
  };
  // 4 s lies before the in point; after 9.5 s (past the out point) the walk ends, so 7 s is not
  // reached either.
  EXPECT_EQ(markersIn(Rect(0, 0, 1200, 106)), (QList<float>{500 - half, 650 - half, 900 - half}));
  // Only markers whose origin lies in the redrawn area are drawn.
  EXPECT_EQ(markersIn(Rect(0, 0, 890, 106)), (QList<float>{500 - half, 650 - half}));
}

TEST_F(DrawingTest, ThumbnailsAndWaveformsFillOnlyTheRedrawnPartOnceTheyAreReady) {
  auto clip = movie(0, 0, 0, 10);
  // Thumbnails whose top half is red and bottom half blue: drawn upright, the body's upper
  // part is red.
  QImage thumb(96, 72, QImage::Format_ARGB32_Premultiplied);
  thumb.fill(Qt::blue);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 96; ++x) thumb.setPixelColor(x, y, Qt::red);
  const Rect body = view->geometry().rectForObject(*clip, true);
  const Rect area(200, 0, 300, 106);
  const auto imagesIn = [&](const DrawingLog& log) { return log.ofKind(DrawingKind::DrawImage).size(); };
  EXPECT_EQ(imagesIn(*record(area)), 0) << "no thumbnails yet: only the gradient";
  clip->setPreviewThumbnails(std::make_shared<QList<QImage>>(QList<QImage>(30, thumb)));
  const auto log = record(area);
  EXPECT_GT(imagesIn(*log), 0);
  // Each thumbnail drawn reaches into the redrawn part of the body: a long clip costs no more
  // than the part redrawn.
  for (const auto& r : log->ofKind(DrawingKind::DrawImage)) {
    EXPECT_LT(r.rect.minX(), area.maxX());
    EXPECT_GT(r.rect.maxX(), area.minX());
  }
  const Image picture = view->renderDocumentRect(area);
  const QColor top = pixel(picture, area, 300, body.minY() + 8), bottom = pixel(picture, area, 300, body.maxY() - 8);
  EXPECT_GT(top.redF(), 0.8) << "thumbnails stand upright";
  EXPECT_GT(bottom.blueF(), 0.8);

  auto sound = audio(1, 0, 0, 10);
  const Rect soundArea(0, 106, 800, 106);
  const auto before = record(soundArea)->drawings().size();
  std::vector<float> samples(48000 * 10);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(double(i) * 0.01));
  sound->setSamples(samples.data(), uint32_t(samples.size()));
  EXPECT_EQ(record(soundArea)->drawings().size(), before) << "no waveform before the extraction is done";
  sound->setWaveformExtractionDone(true);
  EXPECT_GT(record(soundArea)->drawings().size(), before);
}

TEST_F(DrawingTest, DifferenceTextsAreJoinedAndBracketedFromKeyFrameToKeyFrame) {
  auto o = image(0, 0, 8, QStringLiteral("animated"));
  o->setAnimationEnabled(true);
  auto first = o->createNewStateForTime(ObjectTime(1));
  o->addNewState(first);
  auto second = o->createNewStateForTime(ObjectTime(5));
  o->addNewState(second);
  auto r2 = std::static_pointer_cast<CompositionRectangularState>(second);
  r2->setRect(Rect(40, 40, 100, 80));
  r2->setOpacity(0.5f);
  first->setEffects({QVariantMap{{"name", "CIGaussianBlur"}, {"displayName", "Blur"}}});
  o->recacheStateDifferences();
  const QString expected = QStringLiteral("Blur, Position, Size, Opacity");
  EXPECT_EQ(timeline::differencesAsString(*first), expected);
  const auto log = recordVisible();
  QStringList texts;
  for (const auto& r : log->ofKind(DrawingKind::DrawText)) texts << r.text;
  EXPECT_TRUE(texts.contains(expected)) << texts.join('|').toStdString();
  // The bracket: grey verticals from below the markers at 1 s and 5 s.
  QList<float> verticals;
  for (const Line& l : linesIn(*log, Color::deviceWhite(0.5f)))
    if (l.vertical() && l.y0 == 86) verticals.append(l.x0);
  EXPECT_TRUE(verticals.contains(100)) << "from the key frame";
  EXPECT_TRUE(verticals.contains(500)) << "to the next key frame";
  // The effects icon stands left of the text.
  const Image& icon = SequencerView::effectsIconImage(false);
  ASSERT_TRUE(icon.isValid());
  int icons = 0;
  for (const auto& r : log->ofKind(DrawingKind::DrawImage)) icons += r.imageId == icon.identifier();
  EXPECT_EQ(icons, 1);
}

TEST_F(DrawingTest, KeyFrameMarkersFollowTheChoiceTable) {
  auto o = image(0, 0, 10);
  o->setAnimationEnabled(true);
  auto k = o->createNewStateForTime(ObjectTime(2));
  o->addNewState(k);
  const Rect marker = view->geometry().rectForState(*k);
  const auto drawnImage = [&]() -> quint64 {
    for (const auto& r : recordVisible()->ofKind(DrawingKind::DrawImage))
      if (r.rect == marker) return r.imageId;
    return 0;
  };
  using M = timeline::MarkerImage;
  struct Case {
    const char* what;
    bool selected, disabled, playing;
    double now;
    M expected;
  };
  const Case cases[] = {
      {"plain", false, false, false, 5, M::Plain},
      {"at the playhead while stopped", false, false, false, 2.05, M::Highlight},
      {"at the playhead while playing", false, false, true, 2.05, M::Plain},
      {"disabled", false, true, false, 2.05, M::Inactive},
      {"selected and disabled", true, true, false, 2.05, M::Selected},
  };
  for (const auto& c : cases) {
    controller->setCurrentTime(c.now);
    view->state().isPlaying = c.playing;
    view->state().selectedStates.clear();
    if (c.selected) view->state().selectedStates.add(k);
    k->setDisabled(c.disabled);
    EXPECT_EQ(drawnImage(), SequencerView::markerImage(c.expected).identifier()) << c.what;
  }
  view->state().isPlaying = false;
  // With animation off no marker is drawn at all.
  o->setAnimationEnabled(false);
  EXPECT_EQ(drawnImage(), 0u);
}

TEST_F(DrawingTest, GestureMarksRubberBandConnectionAndCollidingClips) {
  auto from = image(0, 1, 3), to = image(1, 1, 3);
  // The rubber band: white then black dashes, half a period apart, moving with the progress.
  view->state().isInDragSelection = true;
  view->state().dragSelectionRect = Rect(50, 20, 200, 120);
  view->state().dragSelectionProgress = 0.5f;
  auto log = recordVisible();
  QList<float> phases;
  for (const auto& r : log->ofKind(DrawingKind::StrokePath))
    if (r.path.bounds() == Rect(50, 20, 200, 120)) {
      EXPECT_EQ(r.path.lineDash(), (QVector<float>{10, 10}));
      EXPECT_FLOAT_EQ(r.lineWidth, 1.5f);
      phases << r.path.lineDashPhase();
    }
  EXPECT_EQ(phases, (QList<float>{10, 20}));
  view->state().isInDragSelection = false;

  // A connection being dragged: two red dots and a 4-point line between the press and the pointer.
  view->state().connectFromObject = from;
  view->state().connectToObject = to;
  view->state().mouseDownPoint = Point(150, 50);
  view->state().lastMouseDragPoint = Point(160, 150);
  log = recordVisible();
  const Color red = Color::deviceRGB(1, 0, 0);
  EXPECT_EQ(inColor(*log, DrawingKind::FillPath, red).size(), 2);
  const auto lines = inColor(*log, DrawingKind::StrokePath, red);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.first().path.lineWidth(), 4);
  // The target keeps its own dark colour as its outline.
  bool targetOutlined = false;
  for (const auto& r : inColor(*log, DrawingKind::StrokePath, kImageDark))
    targetOutlined |= r.path.bounds().minY() >= 106;
  EXPECT_TRUE(targetOutlined);
  view->state().connectFromObject.reset();

  // A clip in the way of a drag is shaded in translucent reds.
  view->state().objectsInTheWay.add(to);
  log = recordVisible();
  bool reddened = false;
  for (const auto& r : log->ofKind(DrawingKind::DrawGradient))
    for (const auto& stop : r.gradient.stops())
      reddened |= sameColor(stop.color, Color::deviceRGB(1.0f, 0.4f, 0.4f, 0.4f));
  EXPECT_TRUE(reddened);
}

}  // namespace
}  // namespace tvx::test
