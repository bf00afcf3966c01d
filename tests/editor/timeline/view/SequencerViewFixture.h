#pragma once
// A timeline view on a real document, container and window controller, sized and zoomed by the
// test, with the drawing log of a redraw and the pixels of a rendered area.

#include <gtest/gtest.h>

#include <QApplication>

#include "../../../support/lib/PixelProbe.h"
#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {

class SequencerViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    controller = alloc<CompositionMainWindowController>();
    controller->setDocument(document);
    view = std::make_unique<SequencerView>();
    view->resize(800 + 20, 400 + SequencerView::kTopMargin + 20);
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

  // What a redraw of `r` draws, record by record.
  std::shared_ptr<DrawingLog> record(const Rect& r) {
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(r.size, log);
    view->drawDocumentRect(*ctx, r);
    return log;
  }

  // A rendered document area and the colour of one of its pixels, by document coordinates.
  static QColor pixel(const Image& image, const Rect& area, float x, float y) {
    QImage img = image.qimage();
    return img.pixelColor(int(x - area.x()), int(y - area.y()));
  }

  FakeClock clock{0.0};
  ScopedClock useClock{clock};
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> controller;
  std::unique_ptr<SequencerView> view;
};

}  // namespace tvx::test
