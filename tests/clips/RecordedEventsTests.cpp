// Reading and preparing the recorded events of a screen recording, and the clip's lookups.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "RecordedMovieFixtures.h"
#include "clips/RecordedEventMetadata.h"
#include "composition/CompositionTriggeredStates.h"
#include "platform/foundation/KeyedArchiver.h"

#include <cmath>
#include <random>

namespace tvx {
namespace {
using test::at;
using test::tiffOf;
using test::writeRecordedMovie;

TEST(RecordedEvents, CurrentEntryByBisection) {
  struct Case {
    std::vector<double> times;
    double t;
    qsizetype index;
  };
  const Case cases[] = {
      {{}, 1.0, -1},
      {{2.0}, 0.0, 0}, {{2.0}, 2.0, 0}, {{2.0}, 9.0, 0},
      {{1.0, 2.0}, 0.5, 0}, {{1.0, 2.0}, 1.0, 0}, {{1.0, 2.0}, 1.5, 0}, {{1.0, 2.0}, 2.0, 1}, {{1.0, 2.0}, 3.0, 1},
      {{0, 1, 2, 3, 4, 5, 6}, -1, 0}, {{0, 1, 2, 3, 4, 5, 6}, 0, 0}, {{0, 1, 2, 3, 4, 5, 6}, 2.5, 2},
      {{0, 1, 2, 3, 4, 5, 6}, 5.0, 5}, {{0, 1, 2, 3, 4, 5, 6}, 5.99, 5}, {{0, 1, 2, 3, 4, 5, 6}, 6.0, 6},
      {{0, 1, 2, 3, 4, 5, 6}, 60.0, 6}, {{0, 1, 1, 1, 4}, 3.0, 3},
  };
  for (const Case& c : cases) {
    std::vector<MouseLocationEvent> list;
    for (double t : c.times) list.push_back({t, Point()});
    EXPECT_EQ(indexOfTime(c.t, list), c.index) << c.times.size() << " entries at " << c.t;
  }
}

TEST(RecordedEvents, PreparationOfClicksFocusAndKeys) {
  // Click runs: 1.0 and 1.3 form run 0; 2.0 starts run 1; a release is dropped.
  const auto clicks = preparedMouseEvents(
      {{1.0, {}, 1, 1}, {1.2, {}, 2, 1}, {1.3, {}, 1, 1}, {2.0, {}, 1, 2}});
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[0].clickID, 0u);
  EXPECT_EQ(clicks[0].clickCount, 1u);
  EXPECT_EQ(clicks[1].clickID, 0u);
  EXPECT_EQ(clicks[1].clickCount, 2u);
  EXPECT_EQ(clicks[2].clickID, 1u);
  EXPECT_EQ(clicks[2].clickCount, 1u);
  EXPECT_TRUE(preparedMouseEvents({{1.0, {}, 2, 1}}).empty());

  // Focus rectangles at 0.0, 0.2 and 0.9: the one at 0.0 goes.
  std::vector<FocusRectEvent> rects{{0.0, {}}, {0.2, {}}, {0.9, {}}};
  thinFocusRects(rects);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].time, 0.2);
  EXPECT_EQ(rects[1].time, 0.9);

  // Key codes from the UTF-8 bytes, and the symbols of the special keys.
  struct Code {
    QString text;
    quint32 code;
  };
  for (const Code& c : {Code{"a", 97}, Code{"\r", 13}, Code{"\t", 9}, Code{"\x1b", 27}, Code{" ", 32},
                        Code{"\x7f", 127}, Code{QString(QChar(0xF700)), 4286553071u},
                        Code{QString(QChar(0xF701)), 4286618607u}})
    EXPECT_EQ(keyCodeForCharacter(c.text), c.code) << c.text.toStdString();
  const auto keys = replaceMetaCharsWithKeyboardEquivalents(
      {{0.5, "a", 1}, {0.6, "a", 2}, {0.7, QString(QChar(0xF701)), 1}, {0.8, "\r", 1}});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].character, "a");
  EXPECT_EQ(keys[1].character, QString::fromUtf8("\u2193"));
  EXPECT_EQ(keys[2].character, QString::fromUtf8("\u21a9"));
  EXPECT_TRUE(replaceMetaCharsWithKeyboardEquivalents({{0.5, "a", 2}}).empty());

  // Modifier names in the order shift, control, option, command.
  EXPECT_EQ(modifiersStringFromInt(0x1300), "Shift Ctrl Super");
  EXPECT_EQ(modifiersStringFromInt(0x1b00), "Shift Ctrl Alt Super");
  EXPECT_EQ(modifiersStringFromInt(0), "");

  // Typed keys of the last three seconds.
  const std::vector<KeyEvent> typed{{0.0, "a", 1}, {1.0, "b", 1}, {2.0, "c", 1}, {4.5, "d", 1}, {5.5, "e", 1}};
  EXPECT_EQ(pressedKeysString(typed, 1.0), "a b");
  EXPECT_EQ(pressedKeysString(typed, 5.0), "c d");
  EXPECT_EQ(pressedKeysString(typed, 100.0), "");
}

TEST(RecordedEvents, DamagedListsAreCheckedSortedAndDecodedOnce) {
  QVariantMap lists;
  lists["mouseLocations"] = QVariantList{
      at(2.0, {{"point", QPointF(2, 2)}}), QVariant(QStringLiteral("not a dictionary")),
      QVariantMap{{"point", QPointF(9, 9)}},                                        // no time
      at(qQNaN(), {{"point", QPointF(9, 9)}}),                                       // not finite
      QVariantMap{{"time", QStringLiteral("1.0")}, {"point", QPointF(9, 9)}},        // a time of text
      at(1.0, {{"point", QStringLiteral("{1, 1}")}}),                                // a point of text
      at(1.0, {{"point", QPointF(1, 1)}})};
  lists["mouseClicks"] = QVariantList{at(1.0, {{"point", QPointF(1, 1)}, {"eventType", 1}, {"button", "1"}}),
                                      at(3.0, {{"point", QPointF(3, 3)}, {"eventType", 1}, {"button", 2}})};
  lists["mouseCursorImages"] = QVariantList{
      at(0.0, {{"mouseTIFFData", tiffOf(8, 8)}, {"hotspot", QPointF(1, 2)}}),
      at(1.0, {{"mouseTIFFData", tiffOf(600, 4)}}),               // too large: the arrow
      at(2.0, {{"mouseTIFFData", QByteArray("not a picture")}}),  // unreadable: the arrow
      at(3.0, {{"mouseTIFFData", QStringLiteral("text")}}),       // wrong type: dropped
      at(4.0, {{"mouseTIFFData", tiffOf(8, 8)}}),                 // the first picture again: shared
      at(5.0, {{"mouseTIFFData", QByteArray("not a picture")}})};
  lists["characters"] = QVariantList{at(1.0, {{"character", "x"}, {"eventKind", 2}})};
  const RecordedEventLists r = recordedEventListsFromPropertyLists(lists);
  ASSERT_EQ(r.mouseLocations.size(), 2u);
  EXPECT_EQ(r.mouseLocations[0].time, 1.0);  // sorted
  EXPECT_EQ(r.mouseLocations[1].point, Point(2, 2));
  ASSERT_EQ(r.mouseClicks.size(), 1u);
  EXPECT_EQ(r.mouseClicks[0].button, 2);
  ASSERT_EQ(r.mouseCursorImages.size(), 5u);
  EXPECT_EQ(r.mouseCursorImages[0].image.pixelSize(), QSize(8, 8));
  EXPECT_TRUE(r.mouseCursorImages[0].hasHotspot);
  EXPECT_FALSE(r.mouseCursorImages[1].image.isValid());
  EXPECT_FALSE(r.mouseCursorImages[2].image.isValid());
  EXPECT_EQ(r.mouseCursorImages[3].image, r.mouseCursorImages[0].image);
  EXPECT_FALSE(r.mouseCursorImages[3].hasHotspot);
  EXPECT_FALSE(r.mouseCursorImages[4].image.isValid());
  // Only key-ups: no typed keys, but the list was there.
  EXPECT_TRUE(r.pressedKeys.empty());
  EXPECT_TRUE(r.hasCharactersList);
  EXPECT_FALSE(r.hasModifiersList);
}

TEST(RecordedEvents, DamagedArchivesNeverBreakTheReader) {
  // Seeded byte flips of a real list archive: whatever decodes is read into ordered lists.
  QVariantList list;
  for (int i = 0; i < 40; ++i)
    list << at(i * 0.1, {{"point", QPointF(i, i)}, {"eventType", 1}, {"button", i % 4}, {"character", "x"},
                         {"eventKind", 1}, {"modifiers", 0x200}, {"focusRect", QRectF(0, 0, i, i)},
                         {"mouseTIFFData", i == 0 ? tiffOf(4, 4) : QByteArray()}});
  const QByteArray archive = archivedDataWithRootObject(QVariant(list));
  ASSERT_FALSE(archive.isEmpty());
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    QByteArray damaged = archive;
    for (int k = 0; k < 4; ++k) damaged[int(random() % uint32_t(damaged.size()))] = char(random());
    const QVariant decoded = unarchiveObjectWithData(damaged, {});
    QVariantMap lists;
    for (const char* key : {"mouseLocations", "mouseClicks", "mouseCursorImages", "focusRect", "modifiers", "characters"})
      lists.insert(QString::fromLatin1(key), decoded);
    const RecordedEventLists r = recordedEventListsFromPropertyLists(lists);
    for (size_t i = 1; i < r.mouseLocations.size(); ++i) ASSERT_LE(r.mouseLocations[i - 1].time, r.mouseLocations[i].time);
    for (const auto& c : r.mouseClicks) ASSERT_TRUE(std::isfinite(c.time));
  }
}

class RecordedClipTest : public test::ClipFixture {};

TEST_F(RecordedClipTest, TheRecordersListsBindToTheClipAsWritten) {
  QVariantMap lists;
  lists[recorder::kMouseLocationsKey] = QVariantList{at(0.0, {{"point", QPointF(10, 20)}}), at(1.0, {{"point", QPointF(30, 40)}})};
  lists[recorder::kMouseClicksKey] =
      QVariantList{at(0.5, {{"point", QPointF(10, 20)}, {"eventType", 1}, {"button", 1}}),
                   at(0.6, {{"point", QPointF(10, 20)}, {"eventType", 2}, {"button", 1}}),
                   at(0.8, {{"point", QPointF(10, 20)}, {"eventType", 1}, {"button", 1}})};
  lists[recorder::kMouseCursorImagesKey] = QVariantList{at(0.0, {{"mouseTIFFData", tiffOf(8, 12)}, {"hotspot", QPointF(1, 1)}})};
  lists[recorder::kFocusRectKey] = QVariantList{at(0.0, {{"focusRect", QRectF(0, 0, 80, 32)}}),
                                                at(0.1, {{"focusRect", QRectF(10, 10, 40, 20)}})};
  lists[recorder::kModifiersKey] = QVariantList{at(0.0, {{"modifiers", 0}}), at(1.0, {{"modifiers", 0x1200}})};
  lists[recorder::kCharactersKey] = QVariantList{at(0.2, {{"character", "h"}, {"eventKind", 1}}),
                                                 at(0.3, {{"character", "h"}, {"eventKind", 2}}),
                                                 at(0.4, {{"character", QString(QChar(0xF728))}, {"eventKind", 1}})};
  QTemporaryDir dir;
  const QString path = writeRecordedMovie(dir.filePath("recorded.mov"), lists);
  int rc = 0;
  const QByteArray probe = test::runTool({"ffprobe", "-v", "error", "-select_streams", "v", "-count_frames",
                                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
                                         &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(probe.trimmed().toInt(), 60);

  auto c = clip(path);
  const RecordedEventLists& e = c->recordedEvents();
  ASSERT_EQ(e.mouseLocations.size(), 2u);
  EXPECT_EQ(e.mouseLocations[1].point, Point(30, 40));
  ASSERT_EQ(e.mouseClicks.size(), 2u);
  EXPECT_EQ(e.mouseClicks[1].clickCount, 2u);
  ASSERT_EQ(e.mouseCursorImages.size(), 1u);
  EXPECT_EQ(e.mouseCursorImages[0].image.pixelSize(), QSize(8, 12));
  EXPECT_EQ(e.mouseCursorImages[0].hotspot, Point(1, 1));
  ASSERT_EQ(e.focusedWindowRects.size(), 1u);  // thinned
  EXPECT_EQ(e.focusedWindowRects[0].focusRect, Rect(10, 10, 40, 20));
  EXPECT_EQ(c->modifiersStringAtTime(1.5), "Shift Ctrl");
  EXPECT_EQ(c->modifiersStringAtTime(0.5), "");
  EXPECT_EQ(c->pressedKeysStringAtTime(1.0), QString::fromUtf8("h \u2326"));
  bool valid = false;
  EXPECT_EQ(c->mouseLocationAtTime(-1.0, &valid), Point(10, 20));  // before the first: the first
  EXPECT_TRUE(valid);
  EXPECT_TRUE(c->hasMouseClicks() && c->hasFocusWindowRects() && c->canVisualizeKeystrokes() &&
              c->canVisualizeModifiers() && c->hasRecordedMouseCursorImages());
  // What a recording brings: the inspector groups and the key overlay's style.
  EXPECT_TRUE(c->propertyNames().contains("MouseVisualization.nib"));
  EXPECT_TRUE(c->propertyNames().contains("KeyVisualization.nib"));
  EXPECT_TRUE(c->metaDataObjectForKey("modifierTextVisualization").isValid());
  EXPECT_TRUE(c->mouseVisualization());

  // Zoom phases get the clip's events; a copy's phases get the copy's.
  auto phase = std::dynamic_pointer_cast<CompositionEventTriggeredState>(c->addNewTriggeredStateAtGlobalStartTime(0, 1.5));
  ASSERT_TRUE(phase);
  EXPECT_EQ(phase->kind(), 0);
  EXPECT_EQ(phase->relevantMouseEvents().size(), 2u);
  EXPECT_EQ(phase->relevantFocusEvents().size(), 1u);
  auto copy = std::dynamic_pointer_cast<CompositionMovieTrackObject>(c->copy());
  ASSERT_TRUE(copy && copy->countOfTriggeredStates() == 1);
  auto copied = std::dynamic_pointer_cast<CompositionEventTriggeredState>(copy->triggeredStates().first());
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->object(), copy);
  EXPECT_EQ(copied->relevantMouseEvents().size(), 2u);
  EXPECT_EQ(copy->recordedEvents().mouseCursorImages.size(), 1u);  // each cursor picture once
  // Without clicks a new phase follows the focused window.
  RecordedEventLists focusOnly;
  focusOnly.focusedWindowRects = e.focusedWindowRects;
  copy->setRecordedEvents(focusOnly);
  auto window = std::dynamic_pointer_cast<CompositionEventTriggeredState>(copy->addNewTriggeredStateAtGlobalStartTime(1.0, 1.9));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind(), CompositionEventTriggeredState::kFocusZoom);

  // A clip without recorded events answers "none" everywhere.
  auto plain = clip(test::Fixture::RleOffset);
  EXPECT_EQ(plain->mouseLocationAtTime(1.0, &valid), Point());
  EXPECT_FALSE(valid);
  EXPECT_TRUE(plain->modifiersStringAtTime(1.0).isNull());
  EXPECT_FALSE(plain->hasMouseClicks() || plain->allowsAddingTriggeredStates());
}

}  // namespace
}  // namespace tvx
