// The sound phase's renderer: the audio engine's offline export of one sound clip
// (AudioTrackExporter), with the clip's track, points, effects, unit settings and mute phases.

#include <QTimer>

#include "audio/AudioTrackExporter.h"
#include "clips/CompositionAudioTrackObject.h"
#include "export/ExportRegistration.h"
#include "export/MovieExporter.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

class ClipRenderer : public ExportAudioClipRenderer, public AudioTrackExporterDelegate {
 public:
  ClipRenderer() { exporter_.setDelegate(this); }

  int exportTrack(const Request& r, std::function<void(int status)> finished) override {
    finished_ = std::move(finished);
    auto clip = std::dynamic_pointer_cast<CompositionAudioTrackObject>(r.clip);
    std::optional<AudioEncoderSettings> format = audioEncoderSettingsFor(r.outFormat);
    if (!clip || !clip->track() || !r.toMovie || !format) {
      logLine(QStringLiteral("audio export: %1").arg(!clip || !clip->track() ? QStringLiteral("the clip has no sound track")
                                                                              : QStringLiteral("no usable output format")));
      status_ = AudioTrackExporter::kParameterError;
      // The end is told on the main thread in a later pass, as the renderer does.
      QTimer::singleShot(0, &guard_, [this] { tell(status_); });
      return status_;
    }
    if (r.autofillASBD) *format = AudioTrackExporter::filledFormat(*format);
    return exporter_.exportTrack(clip->track(), r.toMovie, r.startTime, clip->movieStartTime(), clip->movieEndTime(),
                                 *format, clip->audioEffects(), clip->unitConfigurations(), QStringLiteral("stereo"),
                                 clip->mutePhases(), r.autofillASBD, r.fakeStartTimeWithMute);
  }
  int failureStatus() const override { return status_ ? status_ : exporter_.failureStatus(); }

  void audioExportDone(AudioTrackExporter*) override { tell(0); }
  void audioExportFailed(AudioTrackExporter* e) override {
    status_ = e->failureStatus();
    tell(status_ ? status_ : -1);
  }

 private:
  void tell(int status) {
    if (auto f = std::move(finished_)) f(status);
  }
  AudioTrackExporter exporter_;
  QObject guard_;
  std::function<void(int)> finished_;
  int status_ = 0;
};

}  // namespace

void registerExportAudioRenderer() {
  ExportAudioServices& services = exportAudioServices();
  services.makeRenderer = [] { return std::make_unique<ClipRenderer>(); };
  services.isMuted = [](const CompositionBaseObject& o) {
    auto* clip = dynamic_cast<const CompositionAudioTrackObject*>(&o);
    return clip && clip->muted();
  };
  services.stopMoviePreview = [](CompositionBaseObject& o) {
    if (auto* clip = dynamic_cast<CompositionAudioTrackObject*>(&o)) clip->stopMoviePreview();
  };
}

}  // namespace tvx
