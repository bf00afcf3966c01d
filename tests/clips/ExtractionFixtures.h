#pragma once
// A document listed by the document controller whose window records the extraction progress,
// with the extraction queue installed, its lists emptied and the movie library's idle flag
// written into a log ("busy", "idle"), for the tests of the queue and of waveforms.

#include "../composition/PackageFixtures.h"
#include "MovieClipFixtures.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/ExtractionQueue.h"
#include "composition/CompositionDocumentController.h"

namespace tvx::test {

class ProgressWindowController : public ViewStateWindowController {
 public:
  void prepareToShowAudioExtractionProgress() override {
    ++progressPrepared;
    audioProgress.clear();
  }
  void showAudioExtractionProgress(double value) override { audioProgress.append(value); }
  int progressPrepared = 0;
  QList<double> audioProgress;
};

class ExtractionFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    CompositionExtractionQueue::clear();
    compositionServices().makeWindowController = [this](CompositionDocument&) { return view; };
    document = create<CompositionDocument>();
    document->makeWindowControllers();
    container = document->compositionObjectContainer();
    CompositionDocumentController::sharedDocumentController()->addDocument(document);
    CompositionExtractionQueue::install();
    compositionServices().setMovieLibraryCurrentlyIdling = [this](bool idle) {
      log.append(idle ? QStringLiteral("idle") : QStringLiteral("busy"));
    };
  }
  void TearDown() override {
    // Every worker has ended and handed its clip back before the next test.
    EXPECT_TRUE(runEventsUntil([] {
      return CompositionTrackObject::currentlyExtractingTrack() == nullptr &&
             CompositionAudioTrackObject::runningExtractions() == 0;
    }));
    drainEvents();
    CompositionExtractionQueue::clear();
    CompositionDocumentController::sharedDocumentController()->removeDocument(document);
    trackClipServices() = TrackClipServices();
    DocumentFixture::TearDown();
  }
  // What the media import does after it queued its clips.
  void startWork() { container->waveformExtractionDone(nullptr); }
  bool ended() const { return !log.isEmpty() && log.last() == QStringLiteral("idle"); }
  bool waitForEnd() { return runEventsUntil([this] { return ended(); }); }

  std::shared_ptr<ProgressWindowController> view = std::make_shared<ProgressWindowController>();
  QStringList log;
};

}  // namespace tvx::test
