#pragma once
// Offline rendering of sound clips into a new sound track of an export movie.
//
// The clip's span of its source track runs through the same chain of effect units as the
// preview, with the clip's unit settings, pulled by hand ('genr') in blocks of 1024 frames on
// a thread of its own; the result is converted to the export's format (libswresample), its
// mute phases are silenced frame-exactly, and it is encoded (AudioEncoder) and written as the
// media of a new track at full volume, media time scale = the output rate. The track is placed
// at the clip's start by a leading empty edit or, with `fakeStartTimeWithMute`, starts at 0
// with encoded silence up to the clip. Its edit starts after the encoder's priming and ends at
// the last rendered frame, so the sound is as long as the clip's span to the sample.
//
// exportMix renders several clips, each exactly as exportTrack would, into ONE track from time
// 0 for a given length: at each output frame the clips that sound there are summed and the sum
// is clipped to -1..1 before it is encoded (players take only the first sound track of a movie,
// so one track per clip would leave every later clip silent). Each clip's first frame lies at
// round(start x output rate), so the timing holds to the sample. The clips are read side by
// side, each opened when the mix reaches it and let go once it has given all its frames.
//
// One export at a time per exporter; the delegate hears the end on the main thread, once:
// audioExportDone or audioExportFailed (then failureStatus holds the status). A failed export
// leaves no track in the movie. Destroying the exporter stops and joins its thread.

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <vector>

#include "clips/AudioTrackPlayer.h"
#include "platform/foundation/Dictionary.h"
#include "platform/movie/Codecs.h"

class QThread;

namespace tvx {

class MovieTrack;
class MovieTrackWriter;
class MovieWriter;
class AudioTrackExporter;

class AudioTrackExporterDelegate {
 public:
  virtual ~AudioTrackExporterDelegate() = default;
  virtual void audioExportDone(AudioTrackExporter* exporter) = 0;
  virtual void audioExportFailed(AudioTrackExporter* exporter) = 0;
};

class AudioTrackExporter : public QObject {
 public:
  static constexpr int kBlockFrames = 1024;
  // Statuses of failures found here (the others come from the steps that failed).
  static constexpr int kParameterError = -50;
  static constexpr int kFormatNotSupported = 0x666d743f;  // 'fmt?'
  static constexpr int kSourceDamaged = -2041;
  static constexpr int kWriteFailed = -2014;
  static constexpr int kEncodeFailed = -2043;

  AudioTrackExporter();
  ~AudioTrackExporter() override;

  void setDelegate(AudioTrackExporterDelegate* delegate) { delegate_ = delegate; }
  const std::vector<AudioMuteSpan>& mutePhases() const { return mutePhases_; }
  // Phases in seconds of the source; kept sorted by start.
  void setMutePhases(const std::vector<AudioMuteSpan>& phases);
  int failureStatus() const { return failureStatus_; }

  // Sets up on the caller's thread and starts rendering; answers 0, or the status of the first
  // failing step (also reported to the delegate). `startTime` is where the clip starts in the
  // export movie (seconds), `fromTrackTime`/`toTrackTime` its span of the source track.
  // `outFormat` is the export's sound format; with `autofillASBD` its unset fields (0) take
  // the encoder's defaults. `channelLayout` ("mono", "stereo"; empty: the default of the
  // format's channel count) must have the format's channel count.
  int exportTrack(const MovieTrack* track, MovieWriter* toMovie, double startTime, double fromTrackTime,
                  double toTrackTime, const AudioEncoderSettings& outFormat, const QList<QVariantMap>& effectConfigurations,
                  const Dictionary& unitConfigurations, const QString& channelLayout,
                  const std::vector<AudioMuteSpan>& mutePhases, bool autofillASBD, bool fakeStartTimeWithMute);

  // One clip of a mix.
  struct Clip {
    const MovieTrack* track = nullptr;
    double startTime = 0;  // in the export movie, seconds
    double fromTrackTime = 0, toTrackTime = 0;
    QList<QVariantMap> effectConfigurations;
    Dictionary unitConfigurations;
    std::vector<AudioMuteSpan> mutePhases;
  };
  // Renders `clips` into one new track of `length` seconds from time 0 (see above); answers 0
  // or the status of the first failing step. When a failure belongs to one clip (it could not
  // be set up, or its source broke), failedClip() names its index; the track is removed.
  int exportMix(const std::vector<Clip>& clips, MovieWriter* toMovie, double length,
                const AudioEncoderSettings& outFormat, const QString& channelLayout, bool autofillASBD);
  // The clip whose failure ended the last export (-1: none, or not one clip's).
  int failedClip() const { return failedClip_; }

  // Stops a running export; it then reports a failure.
  void cancel() { stop_ = true; }

  bool isRunning() const { return running_.load(); }
  // The track being written (nullptr before the set-up and after a failure).
  MovieTrackWriter* exportedTrack() const { return outTrack_; }

  // Tests: the next export fails at the named step (the block counts from 0).
  enum class Fault { None, Encoder, Writer, SoundDescription };
  static void injectFault(Fault fault, int atBlock = 0);

  // Fills the unset fields of a format with the encoder's defaults (44100 Hz, 2 channels,
  // 128 kbit/s, 16 bits).
  static AudioEncoderSettings filledFormat(AudioEncoderSettings format);

 private:
  struct Render;
  struct ClipStream;
  void loopConvert();
  int setUpEncoder(const AudioEncoderSettings& outFormat, const QString& channelLayout, bool autofillASBD);
  int setUpClip(const Clip& clip, int index);
  int start();
  int fail(int status, int clip = -1);
  void report();
  void joinRenderThread();

  AudioTrackExporterDelegate* delegate_ = nullptr;
  double exportedTrackStartTime_ = 0;
  MovieWriter* outMovie_ = nullptr;
  MovieTrackWriter* outTrack_ = nullptr;
  std::vector<AudioMuteSpan> mutePhases_;
  int failureStatus_ = 0;
  int failedClip_ = -1;
  bool fillASBD_ = false;
  bool fakeStartTimeWithMute_ = false;
  std::unique_ptr<Render> render_;
  QThread* thread_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::mutex endLock_;
  std::condition_variable endedCondition_;
  bool ended_ = false;
};

}  // namespace tvx
