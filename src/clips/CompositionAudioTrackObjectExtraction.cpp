// The sound clip's waveform extraction: one clip at a time in the program, on a worker thread
// that holds the clip; the values reach the clip on the main thread. Drawing of the band.

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <thread>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/WaveformExtraction.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/MovieFile.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

namespace {
std::atomic<int> gRunningExtractions{0};
constexpr double kProgressStep = 0.05;

// Runs `fn` on the main thread on a later turn of its event loop, also when called there.
void onLaterTurn(std::function<void()> fn) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, handedOff(std::move(fn)), Qt::QueuedConnection);
}
}  // namespace

int CompositionAudioTrackObject::runningExtractions() { return gRunningExtractions.load(); }

void CompositionAudioTrackObject::extractWaveFormAndNotify() {
  if (waveformExtractionDone_ || !becomeCurrentlyExtractingTrack()) return;
  extractionOK_ = true;
  lastPromotedExtractionProgress_ = -1.0;
  TrackExtractionParameters parameters;
  int status = GetTrackExtractionParameters(track(), &parameters);
  std::shared_ptr<WaveformPeakReader> reader;
  if (status != 0) {
    logLine(QStringLiteral("GetTrackExtractionParameters error %1").arg(status));
  } else if (parameters.channels > 2) {
    logLine(QStringLiteral("waveform: %1 channels (%2) are not extracted").arg(parameters.channels).arg(parameters.channelLayout));
    status = -50;
  } else {
    reader = std::make_shared<WaveformPeakReader>(track());
    if (!reader->valid()) {
      status = -50;
      logLine(QStringLiteral("AudioConverterNew error %1").arg(status));
    }
  }
  auto self = selfAs<CompositionAudioTrackObject>();
  if (status != 0) {
    // Given up: silent in playback, done, and the queue goes on.
    codecWarningShown_ = true;
    waveformExtractionDone_ = true;
    setCurrentlyExtractingTrack(nullptr);
    onLaterTurn([self] {
      if (auto container = self->objectsContainer()) container->waveformExtractionDone(self.get());
    });
    return;
  }
  ++gRunningExtractions;
  std::thread([self, reader]() mutable {
    self->doExtract(std::move(reader));
    // Released on the main thread: the clip's last owner may be this thread.
    performOnMainThread([clip = std::move(self)]() mutable { clip.reset(); }, false);
    --gRunningExtractions;
  }).detach();
}

void CompositionAudioTrackObject::doExtract(std::shared_ptr<WaveformPeakReader> reader) {
  const MovieTrack* t = track();
  const uint32_t expected = t ? expectedWaveformSampleCount(*t) : 200;
  std::vector<float> samples;
  samples.reserve(expected);
  double promoted = -1.0;
  auto container = objectsContainer();
  bool warned = false;
  while (extractionOK_.load()) {
    const double progress = double(samples.size()) / double(expected);
    if (progress - promoted > kProgressStep) {
      promoted = progress;
      performOnMainThread(
          [container, progress] {
            if (container) container->takeAudioExtractionProgress(progress);
          },
          false);
    }
    const bool more = reader->readValues(kWaveformValuesPerSecond, &samples);
    if (samples.size() > expected && !warned) {
      logLine(QStringLiteral("more samples than expected!"));
      warned = true;
    }
    if (!more) break;
  }
  const bool cancelled = !extractionOK_.load();
  auto self = selfAs<CompositionAudioTrackObject>();
  performOnMainThread(
      [self, &samples, cancelled, promoted] {
        self->lastPromotedExtractionProgress_ = promoted;
        self->finishExtraction(std::move(samples), cancelled);
      },
      true);
}

void CompositionAudioTrackObject::finishExtraction(std::vector<float> samples, bool cancelled) {
  // Stored here, on the main thread, where the scale changes too.
  if (!cancelled) setSamples(samples.data(), uint32_t(samples.size()));
  waveformExtractionDone_ = true;
  if (currentlyExtractingTrack() == this) setCurrentlyExtractingTrack(nullptr);
  auto self = selfAs<CompositionAudioTrackObject>();
  onLaterTurn([self] {
    if (auto container = self->objectsContainer()) container->waveformExtractionDone(self.get());
  });
}

void CompositionAudioTrackObject::drawPointsWithSize(Size size, double fromSecond, double duration,
                                                     double pixelsPerSecond, Point origin) const {
  drawWaveformBand(waveformExtents_, size, fromSecond, duration, pixelsPerSecond, origin, startTime().seconds());
}

}  // namespace tvx
