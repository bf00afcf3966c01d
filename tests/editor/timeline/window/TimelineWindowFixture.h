#pragma once
// The editor window on the test X server, opened on a package with a recording of 3 s at 0.5 s
// (its clip on lane 0, its sound a dependent clip on lane 1), for the timeline's window tests:
// the session and the timeline view with points on it in global coordinates.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../../../support/editor/EditorWindowFixture.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {

class TimelineWindowFixture : public EditorWindowFixture {
 protected:
  // Writes the recording of `spec` (its screen size and frames set here), lets `addMore` add to
  // the document, saves it as `name` and opens it in the editor window, which gets the focus.
  // Call it through ASSERT_NO_FATAL_FAILURE.
  void openRecording(const QString& name, RecordingSpec spec,
                     const std::function<void(CompositionDocument&)>& addMore = {}) {
    ASSERT_NO_FATAL_FAILURE(prepare(name));
    spec.screenSize = QSize(160, 120);
    spec.frames = 30;
    const QString recording = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();
    auto document = create<CompositionDocument>();
    document->compositionObjectContainer()->setCanvasSize(QSizeF(640, 480));
    ASSERT_EQ(document->addMovieFromPath(recording, CompositionTime(0.5), false).size(), 2);
    if (addMore) addMore(*document);
    ASSERT_TRUE(savePackageAndClose(document, package));

    ASSERT_NO_FATAL_FAILURE(openSession(session));
    view = window->hostView(EditorPaneKind::Timeline)->findChild<SequencerView*>();
    ASSERT_NE(view, nullptr);
    container = session->document()->compositionObjectContainer();
    for (const auto& o : container->objects()) {
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) movie = m;
      if (auto a = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) sound = a;
    }
    ASSERT_TRUE(movie && sound);
    ASSERT_NO_FATAL_FAILURE(focus(window));
  }
  void TearDown() override { session.reset(); }

  QPoint global(Point p) const { return view->viewport()->mapToGlobal(view->viewportPoint(p).toPoint()); }
  // A point inside an object's clip body, clear of its edges and title.
  Point bodyPoint(const CompositionBaseObject& o) const {
    const Rect body = view->geometry().rectForObject(o, true);
    return Point(body.x() + 20, body.y() + 30);
  }

  std::unique_ptr<EditorWindowSession> session;
  SequencerView* view = nullptr;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMovieTrackObject> movie;
  Ref<CompositionAudioTrackObject> sound;
};

}  // namespace tvx::test
