#pragma once
// The sound clip of the timeline: one sound track of a movie file, placed in time like every
// track clip. It owns the player that sounds it while the composition plays, its mute flag and
// mute phases (triggered states of class CompositionAudioTrackMutePhase), its audio effects (the
// effect entries of its one effect state, the none-animation state) with the settings of their
// units, and the waveform shown in its timeline lane.
//
// Times: clip time = composition time − startTime (the base object's currentMovieTime is kept
// as that object time); the clip sounds over [snapStartTime, snapEndTime]. The player is always
// positioned in clip time (seconds of the source).
//
// Playback: "didStartPlay" and "didStopPlay" from the clip's container start, schedule and stop
// the player; a playhead move during playback (setCurrentMovieTime) re-positions it. A start
// that lies ahead is a one-shot Timer on the current clock.
//
// Undo: "effectSettings" and "muted" are undo key paths. Each parameter change of a unit
// reaches registerForUndoWithPreviousConfiguration, which registers through the document's
// coalescing group, so one slider drag is one undo step. effectSettings is kept as the snapshot
// of the current effect list's settings: every list change through the clip records the new
// snapshot in the same undo step, and whenever the list changes (undo and redo included) the
// player's units get the snapshot, so each unit keeps its own settings.
//
// Archive keys (after the track clip's): "key_trackAudioUnitConfigurations" (the unit
// configurations, keyed by the "filter" numbers), "key_audioTrackMuted",
// "key_trackAudioWaveFormData" and "key_trackAudioOriginalWaveFormData" (32-bit floats,
// little-endian).
//
// Main thread only.

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "clips/AudioTrackPlayer.h"
#include "clips/CompositionTrackObject.h"
#include "clips/ExtractionQueue.h"
#include "composition/CompositionNotifications.h"
#include "platform/foundation/Dictionary.h"

namespace tvx {

class CompositionWindowController;
class Timer;
struct Notification;

// kWaveformGeneratedNotification (CompositionNotifications.h) is posted on the main thread when
// a clip's waveform is done: object = the clip's container, user info {"track": the clip}.

class CompositionAudioTrackObject : public CompositionTrackObject,
                                   public AudioTrackPlayer::Delegate,
                                   public WaveformQueueClient {
  TVX_OBJECT(CompositionAudioTrackObject, CompositionTrackObject)
 public:
  // Makes the player of a clip for its track; empty means a player on the sound server. Tests
  // give players with a hand-pulled output.
  using PlayerFactory = std::function<std::unique_ptr<AudioTrackPlayer>(const MovieTrack* track)>;
  static PlayerFactory& playerFactory();

  CompositionAudioTrackObject();
  ~CompositionAudioTrackObject() override;

  // ---- life cycle
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  void setObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void prepareForDeletion() override;
  void awakeAfterUndelete() override;
  // A decoded clip binds its track and gets its points back; the player follows both.
  void loadResources() override;

  // ---- copying
  // The track clip's copy with this clip's unit settings and waveform; the copy's player is
  // built with the settings applied.
  Ref<CompositionBaseObject> copy() const override;
  void setupAfterCopy();
  // New arrays of `count` values with copies of both, the two extents and the flag.
  void setNumberSamples(uint32_t count, const float* extents, const float* originalExtents, float maxExtent,
                        float minExtent, bool extractionDone);

  // ---- fixed answers of the kind
  bool drawsInPreviewView() const override { return false; }
  bool transitionsToOtherObjects() const override { return false; }
  bool allowsAddingTriggeredStates() const override { return true; }
  bool needsToDrawAtTime(CompositionTime) const override { return false; }
  bool canEnableAnimations() const override { return false; }
  bool acceptsAnimationGroups() const override { return false; }
  void toggleAnimationEnabled() override {}
  const ClassInfo& triggeredStateClass() const override;
  void sequencerLightColor(Color* light, Color* dark) const override;
  QStringList undoKeyPaths() const override;

  // ---- the track and the player
  // The track clip's binding; then a new player for the track with this clip as its delegate,
  // the out and in points, the settings still to be applied (from decoding or copying) and the
  // mute phases.
  void setTrackIndex(unsigned index) override;
  AudioTrackPlayer* player() const { return player_.get(); }

  // ---- effects (composition times)
  bool canAddEffect(const QVariant& effect, CompositionTime t) const;
  // The timeline's drag check: only audio effects are accepted.
  bool canAddEffect(const QVariant& effect, CompositionTime t, CompositionTime* from, CompositionTime* to,
                    double tolerance, Ref<CompositionBaseState>* doubleInState) const;
  // Adds when canAddEffect allows it, announced by "Tavolux_WillAddAudioEffectNotification"
  // before and after; a playing document stops before and plays again after.
  void addEffect(const QVariant& effect, CompositionTime t);
  void setEffects(const QVariantList& effects);
  void removeEffectAtIndex(qsizetype index);
  void moveEffect(const QVariant& effect, qsizetype index);
  // The audio effects of the clip's effect state, in list order.
  QList<QVariantMap> audioEffects() const;

  // The unit settings: applied to the player (a playing document stops first and plays again).
  void setEffectSettings(const Dictionary& settings);
  Dictionary effectSettings() const { return effectSettings_; }
  // The player's settings now; the stored ones while there is no player.
  Dictionary unitConfigurations() const;

  // ---- presets and editor views of the units (forwarded to the player)
  // An undoable change of "effectSettings".
  void setPresetForUnitAtIndex(int presetNumber, unsigned index);
  QList<QVariantMap> presetsOfUnitAtIndex(int index) const;
  int indexOfCurrentlySelectedPresetForUnitAtIndex(int index) const;
  bool unitWithIndexHasPresets(int index) const { return !presetsOfUnitAtIndex(index).isEmpty(); }
  QObject* propertiesViewForEffectAtIndex(int index) const;
  // A unit parameter changed (the player calls it on the main thread): one coalescing undo
  // registration that puts `previous` back.
  void registerForUndoWithPreviousConfiguration(const Dictionary& previous) override;

  // ---- mute
  bool muted() const { return muted_; }
  // A playing document stops, the flag is stored and the clip invalidated, and it plays again.
  void setMuted(bool muted);
  Ref<CompositionBaseTriggeredState> addNewTriggeredStateAtGlobalStartTime(double globalStart,
                                                                          double globalEnd) override;
  // The mute phases in clip time, sorted by start.
  std::vector<AudioMuteSpan> mutePhases() const;

  // Passes the effects, the mute phases and the points to the player, then the base invalidate.
  bool invalidate() override;

  // ---- playback
  void didStartPlay(const Notification& notification);
  void didStopPlay(const Notification& notification);
  void scheduledPlay();
  void stopMoviePreview();
  void setCurrentMovieTime(ObjectTime t) override;
  bool hasScheduleTimer() const { return scheduleTimer_ != nullptr; }
  // When the scheduled start comes (clock seconds); 0 without a schedule.
  double scheduledFireDate() const;

  // ---- waveform (one value per 1/100 s)
  uint32_t numberSamples() const { return numberSamples_; }
  const std::vector<float>& waveformExtents() const { return waveformExtents_; }
  const std::vector<float>& originalWaveformExtents() const { return originalWaveformExtents_; }
  bool waveformExtractionDone() const override { return waveformExtractionDone_; }
  void setWaveformExtractionDone(bool done) { waveformExtractionDone_ = done; }
  float maxWaveExtent() const { return maxWaveExtent_; }
  float minWaveExtent() const { return minWaveExtent_; }
  double lastPromotedExtractionProgress() const { return lastPromotedExtractionProgress_; }
  void setLastPromotedExtractionProgress(double p) { lastPromotedExtractionProgress_ = p; }
  // Stores extracted samples and shows them at scale 0.5.
  void setSamples(const float* samples, uint32_t count);
  // The displayed values for a scale s: 0.75 × |sample| ÷ (s × peak); all 0 without a peak.
  void rescaleSamplesWithScale(float scale);
  void setAudioScale(float scale) override;
  // Starts the background extraction of the waveform (main thread): nothing while another clip
  // extracts. A track that cannot be decoded, or has more than two channels, is given up: the
  // clip is marked (silent in playback) and done, and the queue moves on.
  void extractWaveFormAndNotify() override;
  // Main thread, after the worker: stores the values (unless the extraction was cancelled),
  // marks the clip done, ends the extraction and reports to the container on a later turn.
  void finishExtraction(std::vector<float> samples, bool cancelled);
  // Waveform workers that have not handed their clip back yet.
  static int runningExtractions();
  // The band in the clip's timeline lane (size and origin of the visible lane part, the
  // composition time at its left edge, its width in seconds, the timeline's scale).
  void drawPointsWithSize(Size size, double fromSecond, double duration, double pixelsPerSecond, Point origin) const;
  // Adopts the waveform of the clip this one was copied from, once that one's is done.
  void otherTrackGeneratedWaveform(const Notification& notification);
  void setWaveFormInOtherTrack(CompositionAudioTrackObject& other) const;

 private:
  void doExtract(std::shared_ptr<class WaveformPeakReader> reader);
  void observeContainer(const Ref<CompositionObjectsContainer>& container);
  void stopObservingContainer();
  void observeWaveformNotification();
  void cancelScheduleTimer();
  void scheduleStartAfter(double seconds);
  void startPlayerAt(double clipTime);
  void passPointsToPlayer();
  void passEffectsAndPhasesToPlayer();
  // Stores a new snapshot as an undoable change of "effectSettings" and applies it.
  void recordEffectSettings(const Dictionary& settings);
  bool trackDisabled() const;
  // The main window controller of the clip's document; none outside a document.
  std::shared_ptr<CompositionWindowController> windowController() const;
  // Runs `change` with the document's playback stopped around it (when it plays).
  void withPlaybackStopped(const std::function<void()>& change);
  void postWillAddAudioEffect();

  std::unique_ptr<AudioTrackPlayer> player_;
  std::shared_ptr<Timer> scheduleTimer_;
  Dictionary effectSettings_;
  bool hasPendingSettings_ = false;  // effectSettings_ waits to be applied to a new player
  bool muted_ = false;
  std::vector<float> waveformExtents_;
  std::vector<float> originalWaveformExtents_;
  uint32_t numberSamples_ = 0;
  bool waveformExtractionDone_ = false;
  float maxWaveExtent_ = 0, minWaveExtent_ = 0;
  double lastPromotedExtractionProgress_ = -1.0;

  void observeEffectList();
  void stopObservingEffectList();
  void observeMutePhaseList();
  bool observingMutePhases_ = false;
  WeakRef<CompositionBaseState> observedEffectState_;
  const Object* observedContainer_ = nullptr;
  bool observingWaveforms_ = false;
  bool choosingPreset_ = false;
};

}  // namespace tvx
