// The sound phase's renderer: the audio engine's offline export (AudioTrackExporter) of the
// composition's sound clips, each with its track, points, place, effects, unit settings and
// mute phases, mixed into one track.

#include <QTimer>

#include "audio/AudioTrackExporter.h"
#include "clips/CompositionAudioTrackObject.h"
#include "export/ExportRegistration.h"
#include "export/MovieExporter.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

// Adapts the audio engine's exporter to the export's renderer interface. It keeps its own status
// beside the engine's, because a request can be refused before the engine is ever asked.
class MixRenderer : public ExportAudioMixRenderer, public AudioTrackExporterDelegate {
 public:
  MixRenderer() { exporter_.setDelegate(this); }

  // Clips are checked and copied in request order, so the index i reported for a bad clip is its
  // place in the request. The first clip without a track ends the whole export; none is skipped.
  int exportTrack(const Request& r, std::function<void(int status)> finished) override {
    finished_ = std::move(finished);
    std::vector<AudioTrackExporter::Clip> clips;
    for (int i = 0; i < r.clips.size(); ++i) {
      auto clip = std::dynamic_pointer_cast<CompositionAudioTrackObject>(r.clips.at(i));
      if (!clip || !clip->track()) {
        logLine(QStringLiteral("audio export: the clip %1 has no sound track").arg(i));
        return failLater(AudioTrackExporter::kParameterError, i);
      }
      AudioTrackExporter::Clip c;
      c.track = clip->track();
      c.startTime = clip->snapStartTime().seconds();
      c.fromTrackTime = clip->movieStartTime();
      c.toTrackTime = clip->movieEndTime();
      c.effectConfigurations = clip->audioEffects();
      c.unitConfigurations = clip->unitConfigurations();
      c.mutePhases = clip->mutePhases();
      clips.push_back(std::move(c));
    }
    // The format must be one that audioEncoderSettingsFor accepts. Its settings have two channels,
    // matching the stereo layout passed below. A failure here concerns no single clip, hence -1.
    std::optional<AudioEncoderSettings> format = audioEncoderSettingsFor(r.outFormat);
    if (!r.toMovie || !format) {
      logLine(QStringLiteral("audio export: no usable output format"));
      return failLater(AudioTrackExporter::kParameterError, -1);
    }
    if (r.autofillASBD) *format = AudioTrackExporter::filledFormat(*format);
    return exporter_.exportMix(clips, r.toMovie, r.length, *format, QStringLiteral("stereo"), r.autofillASBD);
  }
  // A status recorded here wins; while it is 0 the engine's own answer is passed on. failedClip
  // follows the same test, so both describe the same failure.
  int failureStatus() const override { return status_ ? status_ : exporter_.failureStatus(); }
  int failedClip() const override { return status_ ? failedClip_ : exporter_.failedClip(); }
  void cancel() override { exporter_.cancel(); }

  void audioExportDone(AudioTrackExporter*) override { tell(0); }
  void audioExportFailed(AudioTrackExporter* e) override {
    status_ = e->failureStatus();
    failedClip_ = e->failedClip();
    // 0 means success to the callback, so a failure without a code is told as -1.
    tell(status_ ? status_ : -1);
  }

 private:
  // Returns the status at once and also tells it later through the callback, so the caller hears
  // of a refusal both ways.
  int failLater(int status, int clip) {
    status_ = status;
    failedClip_ = clip;
    // The end is told on the main thread in a later pass, as the renderer does.
    QTimer::singleShot(0, &guard_, [this] { tell(status_); });
    return status_;
  }
  // The callback is moved to a local before it runs, and no member is touched after the call.
  void tell(int status) {
    if (auto f = std::move(finished_)) f(status);
  }
  AudioTrackExporter exporter_;
  // Context object for the delayed call: if the renderer is destroyed first, the timer is dropped
  // with it and the captured this is never used.
  QObject guard_;
  std::function<void(int)> finished_;
  int status_ = 0;
  int failedClip_ = -1;
};

}  // namespace

// The casts let callers pass any composition object: one that is not an audio clip counts as not
// muted, and stopping its preview does nothing.
void registerExportAudioRenderer() {
  ExportAudioServices& services = exportAudioServices();
  services.makeRenderer = [] { return std::make_unique<MixRenderer>(); };
  services.isMuted = [](const CompositionBaseObject& o) {
    auto* clip = dynamic_cast<const CompositionAudioTrackObject*>(&o);
    return clip && clip->muted();
  };
  services.stopMoviePreview = [](CompositionBaseObject& o) {
    if (auto* clip = dynamic_cast<CompositionAudioTrackObject*>(&o)) clip->stopMoviePreview();
  };
}

}  // namespace tvx
