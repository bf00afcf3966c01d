#pragma once
// A document and its window controller for the editor's logic tests (no window): the services
// the editor registers at start-up that those tests need (the document's window controller,
// background extraction that reports nothing, the media import, the effects), then a new
// document bound to a new controller. `tearDown` undoes it all. `EditorDocumentFixture` is the
// base of the suites that use it.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <utility>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "clips/ExtractionQueue.h"
#include "clips/MediaImport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"

namespace tvx::test {

struct EditorDocumentSetup {
  Ref<CompositionMainWindowController> controller;
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;

  void setUp() {
    compositionServices().makeWindowController = [this](CompositionDocument&) { return controller; };
    compositionServices().queueWaveformExtractionDone = [](CompositionBaseObject*) {};
    compositionServices().queueThumbnailGenerationDone = [](CompositionBaseObject*) {};
    CompositionExtractionQueue::install();
    CompositionMediaImport::install();
    installEffectSupport();
    controller = alloc<CompositionMainWindowController>();
    document = create<CompositionDocument>();
    document->makeWindowControllers();
    controller->setDocument(document);
    container = document->compositionObjectContainer();
  }
  // Imports a recording with its sound at t: the movie clip "Recording" on track `movieTrack`,
  // its sound "Recording sound", a dependent of it, on track `soundTrack`. Nulls on failure.
  std::pair<Ref<CompositionMovieTrackObject>, Ref<CompositionAudioTrackObject>> importRecordingWithSound(
      const QString& path, CompositionTime t, int movieTrack, int soundTrack) {
    const auto made = document->addMovieFromPath(path, t, false);
    if (made.size() != 2) return {};
    auto movie = std::dynamic_pointer_cast<CompositionMovieTrackObject>(made.at(0));
    auto sound = std::dynamic_pointer_cast<CompositionAudioTrackObject>(made.at(1));
    if (!movie || !sound || sound->owningTrack() != movie) return {};
    movie->setName(QStringLiteral("Recording"));
    sound->setName(QStringLiteral("Recording sound"));
    movie->setContainerTrack(container->trackByNumber(movieTrack));
    sound->setContainerTrack(container->trackByNumber(soundTrack));
    return {movie, sound};
  }

  // Points a stand-in host of the editor's logic at the document: its objects, its window
  // controller and its undo manager.
  template <class Host> void bind(Host& host) const {
    host.container_ = container;
    host.window_ = controller;
    host.undo = document->undoManager();
  }

  void tearDown() {
    if (controller) controller->close();
    CompositionExtractionQueue::clear();
    compositionServices() = CompositionServices();
  }
};

// The base of the editor's logic suites: a fake clock at 0 s, a temporary folder and the setup,
// whose document, window controller and objects go by their short names. The suite calls
// setup.setUp() and setup.tearDown() in its own SetUp and TearDown.
class EditorDocumentFixture : public ::testing::Test {
 protected:
  FakeClock clock{0.0};
  ScopedClock useClock{clock};
  QTemporaryDir dir;
  EditorDocumentSetup setup;
  Ref<CompositionMainWindowController>& controller = setup.controller;
  Ref<CompositionDocument>& document = setup.document;
  Ref<CompositionObjectsContainer>& container = setup.container;
};

}  // namespace tvx::test
