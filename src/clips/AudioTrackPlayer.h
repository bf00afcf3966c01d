#pragma once
// Plays the sound of one audio clip through its chain of effect units.
//
// The track is read by sample number, decoded and converted to the internal format (planar
// float, 44100 Hz, stereo; mono on both channels at full level). The chain is the clip's effect
// units in list order, ended by an output: the sound server ('def ') or one pulled by hand
// ('genr', export and tests). Mute phases silence whole 512-frame blocks.
//
// Threads: every method runs on the main thread. The output's thread renders; it never waits
// for the main thread: a new chain or new mute phases are handed over through a slot it takes
// when it can, and the end of the data reaches the main thread as a queued call.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/effects/EffectUnit.h"
#include "platform/foundation/Dictionary.h"

namespace tvx {

class MovieTrack;

inline constexpr int kPlayerBlockFrames = 512;
inline constexpr double kPlayerSampleRate = 44100.0;

// A mute phase in seconds of the source.
struct AudioMuteSpan {
  double startTime = 0;
  double endTime = 0;
};

// The end of the chain. start() hands over the function that renders one block; the output
// calls it from its own thread (or, for the hand-pulled output, from pull()).
class AudioChainOutput {
 public:
  using Render = std::function<void(float* left, float* right, int frames)>;
  virtual ~AudioChainOutput() = default;
  virtual bool start(Render render) = 0;
  // After stop() returns no render is running or will run.
  virtual void stop() = 0;
};

// 'genr': rendered only when pulled.
class PulledAudioOutput : public AudioChainOutput {
 public:
  bool start(Render render) override;
  void stop() override;
  // Renders `frames` (silence while stopped); answers whether it was running.
  bool pull(float* left, float* right, int frames);

 private:
  std::mutex mutex_;
  Render render_;
};

// 'def ': one PulseAudio playback stream, filled by its own thread at most 100 ms ahead.
std::unique_ptr<AudioChainOutput> makeSoundServerOutput(const QString& streamName);

// Reads a sound track as planar float stereo (mono on both channels at full level) at the
// internal rate, or at the track's own rate (`outputRate` 0), from any position.
class TrackSoundReader {
 public:
  explicit TrackSoundReader(const MovieTrack* track, int outputRate = int(kPlayerSampleRate));
  ~TrackSoundReader();
  bool valid() const;
  int sampleRate() const;  // of the frames read() gives
  int sourceChannels() const;
  // Frames read() gave since the last seek.
  int64_t framesRead() const;
  // The data ended early at a packet that could not be read or decoded.
  bool damaged() const;
  // Positions at a source time (seconds); the data ends at `endSeconds` exactly.
  void seek(double seconds, double endSeconds);
  // Fills up to `frames`; fewer (down to 0) when the data ended.
  int read(float* left, float* right, int frames);
  bool ended() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// The source format and decoder set-up of a sound track, from its codec configuration.
struct TrackExtractionParameters {
  int sampleRate = 0;
  int channels = 0;
  QString channelLayout;   // "mono", "stereo", ...
  QByteArray cookie;       // the decoder's extra data
  QByteArray description;  // the sample description
  uint32_t codec = 0;
};
int GetTrackExtractionParameters(const MovieTrack* track, TrackExtractionParameters* out);

class AudioTrackPlayer : public QObject {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // A parameter of an effect unit changed: the configurations from before the change.
    virtual void registerForUndoWithPreviousConfiguration(const Dictionary& previous) = 0;
  };

  // The output defaults to the sound server.
  AudioTrackPlayer(const MovieTrack* track, std::unique_ptr<AudioChainOutput> output = nullptr);
  ~AudioTrackPlayer() override;

  void setDelegate(Delegate* delegate) { delegate_ = delegate; }
  bool playerRunning() const { return running_; }
  bool graphInitialized() const { return graphInitialized_; }

  void setEffectDictionaries(const QList<QVariantMap>& effects);
  const QList<QVariantMap>& effectDictionaries() const { return effects_; }
  void setMutePhases(const std::vector<AudioMuteSpan>& phases);
  const std::vector<AudioMuteSpan>& mutePhases() const { return mutePhases_; }
  void setTrackInternalStartTime(double seconds) { inPoint_ = seconds; }
  void setTrackInternalEndTime(double seconds) { outPoint_ = seconds; }

  // The reading position for the next start (seconds of the source).
  void setTime(double seconds);
  // Where the next start without a time reads from; the start time while running.
  double time() const { return position_; }
  void setStartTime(double seconds) { setTime(seconds); }
  // Starts at a source time, or with nullptr where reading stands.
  void doStartMoviePreview(const double* seconds);
  void doStopMoviePreview();
  // Builds the chain for the effect list; `settings`, when given, go into its units before the
  // chain is handed to the render thread.
  bool rebuildAudioGraph(const Dictionary* settings = nullptr);

  // Frames by which the chain's output lags its input; compensated at every start.
  int latencyFrames() const;
  // The track reader (offline rendering reads its count and end on the thread that pulls).
  const TrackSoundReader& reader() const;
  int unitCount() const { return int(units_.size()); }
  audio::EffectUnit* unitAtIndex(int index) const;

  Dictionary unitConfigurations() const;
  void configureUnitsFromDictionary(const Dictionary& configurations);
  QByteArray presetDataForUnitAtIndex(int index) const;
  void setPresetDataForUnitAtIndex(const QByteArray& data, int index);

  // Factory presets: { "presetNumber", "presetName" } entries; empty when the unit has none.
  QList<QVariantMap> presetsOfUnitAtIndex(int index) const;
  int indexOfCurrentlySelectedPresetForUnitAtIndex(int index) const;
  void setPresetAtUnitIndex(int presetNumber, int index);

  // The editor view of a unit, made by the factory the user interface registers at start-up;
  // nullptr without one.
  using ViewFactory = std::function<QObject*(audio::EffectUnit* unit)>;
  static void setViewFactory(ViewFactory factory);
  QObject* propertiesViewForUnitAtIndex(int index) const;

  // The key under which the k-th (0-based) unit of a subtype keeps its settings: the "filter"
  // number for the first, "<filter>#k" for further ones.
  static QVariant configurationKey(uint32_t subtype, int k);

 private:
  struct Chain;
  struct RenderState;
  void render(float* left, float* right, int frames);
  void configurationChanged();
  void publish();
  void dataEnded();

  const MovieTrack* track_;
  std::unique_ptr<AudioChainOutput> output_;
  Delegate* delegate_ = nullptr;
  QList<QVariantMap> effects_;
  std::vector<audio::EffectUnit*> units_;  // of chain_
  std::shared_ptr<Chain> chain_;
  std::vector<AudioMuteSpan> mutePhases_;
  double inPoint_ = 0, outPoint_ = -1;
  double position_ = 0;
  bool running_ = false;
  bool graphInitialized_ = false;
  bool changePending_ = false;
  bool restoring_ = false;
  Dictionary currentUnitConfigurations_;
  std::unique_ptr<RenderState> state_;
};

}  // namespace tvx
