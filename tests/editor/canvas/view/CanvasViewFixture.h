#pragma once
// The canvas pane on a real document, container and window controller: the container, the
// canvas and its rulers offscreen at a size the test gives, objects placed on lanes, and the
// drawing log of one frame.

#include <gtest/gtest.h>

#include <QApplication>

#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "editor/canvas/core/CompositionPreviewViewController.h"
#include "editor/canvas/view/CanvasPane.h"
#include "editor/canvas/view/PreviewRulers.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {

class CanvasViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    controller = alloc<CompositionMainWindowController>();
    pane = create<CompositionPreviewViewController>();
    controller->createPanes([this](EditorPaneKind kind) -> std::shared_ptr<EditorPane> {
      if (kind == EditorPaneKind::Canvas) return pane;
      return extraPane ? extraPane(kind) : nullptr;
    });
    controller->setDocument(document);
    widget = std::make_unique<CanvasPaneWidget>(controller, pane);
    resizePane(1000, 800);
    widget->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    widget.reset();
    controller->close();
    controller.reset();
  }

  void resizePane(int w, int h) {
    widget->resize(w, h);
    QApplication::processEvents();
  }
  PreviewView& view() { return *widget->previewView(); }

  Ref<CompositionImageObject> image(int lane, const Rect& rect, double start = 0, double end = 10) {
    auto o = alloc<CompositionImageObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setName(QStringLiteral("image %1").arg(lane));
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setContainerTrack(container->trackByNumber(lane));
    container->addObjectAndAssignFreeTrackID(o, false);
    o->setRectForTime(rect, CompositionTime(start));
    return o;
  }

  // One whole frame of the canvas into a recording context at the view's scale.
  std::shared_ptr<DrawingLog> drawFrame() {
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(view().boundsSize(), log);
    view().drawCanvas(*ctx);
    return log;
  }

  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> controller;
  Ref<CompositionPreviewViewController> pane;
  std::unique_ptr<CanvasPaneWidget> widget;
  // Panes of the other kinds a test wants (none by default).
  std::function<std::shared_ptr<EditorPane>(EditorPaneKind)> extraPane;
};

}  // namespace tvx::test
