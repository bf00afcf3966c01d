#pragma once
// A timeline view on a real document, container and window controller, sized and zoomed by the
// test, with the clip kinds the timeline draws, the drawing log of a redraw and the pixels of a
// rendered area.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "../../../support/lib/PixelProbe.h"
#include "../../../support/lib/TestSupport.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {

class SequencerViewFixture : public ::testing::Test {
 protected:
  static constexpr int kViewportWidth = 800;
  static constexpr int kViewportHeight = 400;

  void SetUp() override {
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    controller = alloc<CompositionMainWindowController>();
    controller->setDocument(document);
    view = std::make_unique<SequencerView>();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(kViewportWidth, kViewportHeight + SequencerView::kTopMargin);
    view->show();  // the viewport takes its size when shown (offscreen)
    view->setDocument(document, controller);
    view->setPixelsPerSecond(100);
  }
  void TearDown() override {
    view.reset();
    controller->close();
    controller.reset();
  }

  // Puts an object on a lane, from `start` to `end` seconds.
  template <class T> Ref<T> place(const Ref<T>& o, int lane, double start, double end) {
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setContainerTrack(container->trackByNumber(lane));
    container->addObjectAndAssignFreeTrackID(o, false);
    return o;
  }
  Ref<CompositionImageObject> image(int lane, double start, double end, const QString& name = QStringLiteral("image")) {
    auto o = alloc<CompositionImageObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setName(name);
    return place(o, lane, start, end);
  }
  // A movie clip from `start` whose visible part is its source from `in` to `out`.
  Ref<CompositionMovieTrackObject> movie(int lane, double start, double in, double out) {
    auto o = alloc<CompositionMovieTrackObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setName(QStringLiteral("movie"));
    place(o, lane, start, start + out);
    o->setMovieStartTimeMovieEndTime(in, out);
    container->recacheObjectsAndTransitions();
    return o;
  }
  Ref<CompositionAudioTrackObject> audio(int lane, double start, double in, double out) {
    auto o = alloc<CompositionAudioTrackObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setName(QStringLiteral("sound"));
    place(o, lane, start, start + out);
    o->setMovieStartTimeMovieEndTime(in, out);
    container->recacheObjectsAndTransitions();
    return o;
  }
  Ref<CompositionTransition> transition(const Ref<CompositionRectangularObject>& from,
                                        const Ref<CompositionRectangularObject>& to) {
    auto t = alloc<CompositionTransition>();
    t->initWithStartObjectAndEndObject(from, to, container);
    t->setContainerTrack(from->containerTrack());
    container->addObjectAndAssignFreeTrackID(t, false);
    t->setupTimes();
    container->recacheObjectsAndTransitions();
    return t;
  }

  // What a redraw of `r` draws, record by record.
  std::shared_ptr<DrawingLog> record(const Rect& r) {
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(r.size, log);
    view->drawDocumentRect(*ctx, r);
    return log;
  }
  std::shared_ptr<DrawingLog> recordVisible() { return record(view->documentVisibleRect()); }

  // The colour of a pixel of a rendered document area, by document coordinates.
  static QColor pixel(const Image& image, const Rect& area, float x, float y) {
    return image.qimage().pixelColor(int(x - area.x()), int(y - area.y()));
  }

  void startPlaying() { NotificationCenter::defaultCenter().post(kDidStartPlayNotification, container.get()); }
  void stopPlaying() { NotificationCenter::defaultCenter().post(kDidStopPlayNotification, container.get()); }

  FakeClock clock{0.0};
  ScopedClock useClock{clock};
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> controller;
  std::unique_ptr<SequencerView> view;
};

// Colour helpers for reading logs.
inline bool sameColor(const Color& a, const Color& b, float tolerance = 0.002f) {
  float x[4], y[4];
  a.getRGBA(x);
  b.getRGBA(y);
  for (int i = 0; i < 4; ++i)
    if (std::abs(x[i] - y[i]) > tolerance) return false;
  return true;
}

// The records of a kind drawn in a colour.
inline QList<DrawingRecord> inColor(const DrawingLog& log, DrawingKind kind, const Color& color) {
  QList<DrawingRecord> out;
  for (const auto& r : log.ofKind(kind))
    if (sameColor(r.color, color)) out.append(r);
  return out;
}

}  // namespace tvx::test
