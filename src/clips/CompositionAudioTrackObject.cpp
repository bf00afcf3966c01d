// The sound clip: binding to a track and its player, effects and their unit settings, mute,
// playback in step with the editor, coding and copying. The waveform's storage and scaling live
// in CompositionAudioTrackObjectWaveForm.cpp.

#include "clips/CompositionAudioTrackObject.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <map>

#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "clips/EffectsState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"

namespace tvx {


namespace {
const QString kUnitConfigurationsKey = QStringLiteral("key_trackAudioUnitConfigurations");
const QString kMutedKey = QStringLiteral("key_audioTrackMuted");
const QString kWaveFormDataKey = QStringLiteral("key_trackAudioWaveFormData");
const QString kOriginalWaveFormDataKey = QStringLiteral("key_trackAudioOriginalWaveFormData");
const QString kEffectSettingsKey = QStringLiteral("effectSettings");
const QString kMutedProperty = QStringLiteral("muted");

// Marks the clip's own observations of its effect and mute-phase lists.
int gEffectListContext = 0;

// A play start this close before the clip's end does not start it.
constexpr double kEndMargin = 0.05;

QByteArray floatsToLittleEndian(const std::vector<float>& values) {
  QByteArray bytes(qsizetype(values.size() * 4), Qt::Uninitialized);
  for (size_t i = 0; i < values.size(); ++i) qToLittleEndian<float>(values[i], bytes.data() + i * 4);
  return bytes;
}

std::vector<float> floatsFromLittleEndian(const QByteArray& bytes) {
  std::vector<float> values(size_t(bytes.size() / 4));
  for (size_t i = 0; i < values.size(); ++i) values[i] = qFromLittleEndian<float>(bytes.constData() + i * 4);
  return values;
}
}  // namespace

using C = CompositionAudioTrackObject;
TVX_DEFINE_CLASS(CompositionAudioTrackObject) {
  b.computed(
       "effectSettings", [](const C& o) { return QVariant::fromValue(o.effectSettings()); },
       [](C& o, const QVariant& v) { o.setEffectSettings(v.value<Dictionary>()); })
      .computed(
          "muted", [](const C& o) { return QVariant(o.muted()); }, [](C& o, const QVariant& v) { o.setMuted(v.toBool()); })
      .computed("waveformExtractionDone", [](const C& o) { return QVariant(o.waveformExtractionDone()); });
}

CompositionAudioTrackObject::PlayerFactory& CompositionAudioTrackObject::playerFactory() {
  static PlayerFactory factory;
  return factory;
}

CompositionAudioTrackObject::CompositionAudioTrackObject() = default;

CompositionAudioTrackObject::~CompositionAudioTrackObject() {
  stopObservingEffectList();
  if (observingMutePhases_) removeObserver(this, QStringLiteral("triggeredStates"), &gEffectListContext);
  NotificationCenter::defaultCenter().removeObserver(this);
  if (scheduleTimer_) scheduleTimer_->invalidate();
  if (player_) player_->doStopMoviePreview();
}

// ---- life cycle -------------------------------------------------------------------------------------------

void CompositionAudioTrackObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  CompositionTrackObject::initWithCompositionObjectsContainer(container);
  setPropertyNames({QStringLiteral("AudioTrackMuteProperty.nib")});
  observeContainer(container);
  numberSamples_ = 0;
  waveformExtractionDone_ = false;
  muted_ = false;
  observeWaveformNotification();
}

void CompositionAudioTrackObject::observeContainer(const Ref<CompositionObjectsContainer>& container) {
  stopObservingContainer();
  if (!container) return;
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kDidStartPlayNotification, container.get(), [this](const Notification& n) { didStartPlay(n); });
  center.addObserver(this, kDidStopPlayNotification, container.get(), [this](const Notification& n) { didStopPlay(n); });
  observedContainer_ = container.get();
}

void CompositionAudioTrackObject::stopObservingContainer() {
  if (!observedContainer_) return;
  auto& center = NotificationCenter::defaultCenter();
  center.removeObserver(this, kDidStartPlayNotification, observedContainer_);
  center.removeObserver(this, kDidStopPlayNotification, observedContainer_);
  observedContainer_ = nullptr;
}

void CompositionAudioTrackObject::observeWaveformNotification() {
  if (observingWaveforms_) return;
  auto container = objectsContainer();
  if (!container) return;
  observingWaveforms_ = true;
  NotificationCenter::defaultCenter().addObserver(this, kWaveformGeneratedNotification, container.get(),
                                                  [this](const Notification& n) { otherTrackGeneratedWaveform(n); });
}

void CompositionAudioTrackObject::setObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  observeContainer(container);
  CompositionTrackObject::setObjectsContainer(container);
}

void CompositionAudioTrackObject::prepareForDeletion() {
  NotificationCenter::defaultCenter().removeObserver(this);
  observedContainer_ = nullptr;
  observingWaveforms_ = false;
  cancelScheduleTimer();
  if (player_) player_->doStopMoviePreview();
  // The container calls awakeAfterUndelete when undo brings the clip back; registering it here
  // too would run it twice (and count the clip twice as a user of its media).
  CompositionTrackObject::prepareForDeletion();
}

void CompositionAudioTrackObject::awakeAfterUndelete() {
  CompositionTrackObject::awakeAfterUndelete();
  observeContainer(objectsContainer());
}

void CompositionAudioTrackObject::loadResources() {
  CompositionTrackObject::loadResources();
  // The binding reset the points to the track's length; the decoded ones are back now.
  passPointsToPlayer();
}

// ---- the kind ------------------------------------------------------------------------------------------------

const ClassInfo& CompositionAudioTrackObject::triggeredStateClass() const {
  return CompositionAudioTrackMutePhase::staticClass();
}

void CompositionAudioTrackObject::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::calibratedRGB(0.4f, 0.8f, 0.4f, 1.0f);
  if (dark) *dark = Color::calibratedRGB(0.2f, 0.7f, 0.2f, 1.0f);
}

QStringList CompositionAudioTrackObject::undoKeyPaths() const {
  static const QStringList paths = CompositionTrackObject::undoKeyPaths() + QStringList{kEffectSettingsKey, kMutedProperty};
  return paths;
}

// ---- track and player -------------------------------------------------------------------------------------

void CompositionAudioTrackObject::setTrackIndex(unsigned index) {
  CompositionTrackObject::setTrackIndex(index);
  if (player_) player_->doStopMoviePreview();
  player_.reset();
  const MovieTrack* t = track();
  if (auto& factory = playerFactory())
    player_ = factory(t);
  else
    player_ = std::make_unique<AudioTrackPlayer>(t);
  if (!player_) return;
  player_->setDelegate(this);
  observeEffectList();
  observeMutePhaseList();
  passPointsToPlayer();
  // The settings from decoding or copying, or the snapshot of a clip bound again; from here on
  // effectSettings_ is the snapshot that undo restores.
  player_->setEffectDictionaries(audioEffects());
  player_->configureUnitsFromDictionary(effectSettings_);
  hasPendingSettings_ = false;
  player_->setMutePhases(mutePhases());
}

void CompositionAudioTrackObject::observeEffectList() {
  auto state = noneAnimationState();
  if (state.get() == observedEffectState_.lock().get()) return;
  stopObservingEffectList();
  if (!state) return;
  // Undo and redo put the list back through its indexed operations, which invalidate nothing;
  // the player follows every change of the list from here.
  state->addObserver(this, QStringLiteral("effects"), ObservingNew, &gEffectListContext,
                     [this](const QString&, Object*, const KeyValueChange& change, void*) {
                       if (!change.isPrior) passEffectsAndPhasesToPlayer();
                     });
  observedEffectState_ = state;
}

void CompositionAudioTrackObject::observeMutePhaseList() {
  if (observingMutePhases_) return;
  observingMutePhases_ = true;
  // Also undo and redo of a phase's addition or removal, which invalidate nothing.
  addObserver(this, QStringLiteral("triggeredStates"), ObservingNew, &gEffectListContext,
              [this](const QString&, Object*, const KeyValueChange& change, void*) {
                if (!change.isPrior && player_) player_->setMutePhases(mutePhases());
              });
}

void CompositionAudioTrackObject::stopObservingEffectList() {
  if (auto state = observedEffectState_.lock()) state->removeObserver(this, QStringLiteral("effects"), &gEffectListContext);
  observedEffectState_.reset();
}

void CompositionAudioTrackObject::passPointsToPlayer() {
  if (!player_) return;
  player_->setTrackInternalEndTime(movieEndTime());
  player_->setTrackInternalStartTime(movieStartTime());
}

void CompositionAudioTrackObject::passEffectsAndPhasesToPlayer() {
  if (!player_) return;
  const QList<QVariantMap> effects = audioEffects();
  const bool changed = effects != player_->effectDictionaries();
  player_->setEffectDictionaries(effects);
  // The snapshot belongs to the list it was taken with: an undone or redone list change puts
  // back the snapshot first and then the list, so the units get their own settings again.
  if (changed && !hasPendingSettings_) player_->configureUnitsFromDictionary(effectSettings_);
  player_->setMutePhases(mutePhases());
}

void CompositionAudioTrackObject::recordEffectSettings(const Dictionary& settings) {
  willChangeValueForKey(kEffectSettingsKey);
  effectSettings_ = settings;
  didChangeValueForKey(kEffectSettingsKey);
  if (player_) player_->configureUnitsFromDictionary(settings);
}

namespace {
// The settings of the units of `before`, keyed again for their places in a new list:
// `order[n]` is the index in `before` of the n-th unit of the new list.
Dictionary rekeyedSettings(const QList<QVariantMap>& before, const Dictionary& settings, const std::vector<int>& order) {
  auto subtypeOf = [](const QVariantMap& e) { return e.value(kEffectFilterKey).toUInt(); };
  std::vector<QVariant> keys;
  std::map<uint32_t, int> seen;
  for (const QVariantMap& e : before) keys.push_back(AudioTrackPlayer::configurationKey(subtypeOf(e), seen[subtypeOf(e)]++));
  Dictionary out;
  std::map<uint32_t, int> seenAfter;
  for (int j : order) {
    if (j < 0 || j >= int(keys.size())) continue;
    const uint32_t subtype = subtypeOf(before.at(j));
    const QVariant key = AudioTrackPlayer::configurationKey(subtype, seenAfter[subtype]++);
    if (settings.contains(keys[size_t(j)])) out.insert(key, settings.value(keys[size_t(j)]));
  }
  return out;
}

// The places in the audio-effect list of the state-list entries in `stateOrder` (indexes into
// the state list `list`), leaving out the entries that are not audio effects.
std::vector<int> audioOrder(const QVariantList& list, const std::vector<int>& stateOrder) {
  std::vector<int> audioIndex(size_t(list.size()), -1);
  for (int i = 0, n = 0; i < int(list.size()); ++i)
    if (isAudioEffect(list.at(i))) audioIndex[size_t(i)] = n++;
  std::vector<int> order;
  for (int i : stateOrder)
    if (audioIndex[size_t(i)] >= 0) order.push_back(audioIndex[size_t(i)]);
  return order;
}
}  // namespace

bool CompositionAudioTrackObject::invalidate() {
  passEffectsAndPhasesToPlayer();
  // Trimming and its undo both end here, so the player's out point follows every change.
  passPointsToPlayer();
  return CompositionTrackObject::invalidate();
}

// ---- effects -------------------------------------------------------------------------------------------------

QList<QVariantMap> CompositionAudioTrackObject::audioEffects() const {
  QList<QVariantMap> list;
  auto state = noneAnimationState();
  if (!state) return list;
  for (const QVariant& e : state->effects())
    if (isAudioEffect(e)) list.append(e.toMap());
  return list;
}

bool CompositionAudioTrackObject::canAddEffect(const QVariant& effect, CompositionTime t) const {
  if (!isAudioEffect(effect)) return false;
  auto state = ObjectEffects(const_cast<C&>(*this)).stateForEffectsAtTime(objectTimeFor(t));
  return state && StateEffects(*state).canAddEffect(effect);
}

bool CompositionAudioTrackObject::canAddEffect(const QVariant& effect, CompositionTime t, CompositionTime* from,
                                               CompositionTime* to, double tolerance,
                                               Ref<CompositionBaseState>* doubleInState) const {
  if (!isAudioEffect(effect)) return false;
  // The base check refuses audio effects; it answers the span and the doubles for an image
  // effect of the same name, which an audio effect never has.
  auto state = ObjectEffects(const_cast<C&>(*this)).stateForEffectsAtTime(objectTimeFor(t));
  if (!state || !StateEffects(*state).canAddEffect(effect)) {
    if (doubleInState) *doubleInState = state;
    return false;
  }
  (void)tolerance;
  if (from) *from = snapStartTime();
  if (to) *to = snapEndTime();
  return true;
}

void CompositionAudioTrackObject::postWillAddAudioEffect() {
  NotificationCenter::defaultCenter().post(kWillAddAudioEffectNotification, objectsContainer().get(), {});
}

void CompositionAudioTrackObject::withPlaybackStopped(const std::function<void()>& change) {
  auto wc = windowController();
  const bool playing = wc && wc->isPlaying();
  if (playing) wc->stopPlay();
  change();
  if (playing) wc->startPlay();
}

void CompositionAudioTrackObject::addEffect(const QVariant& effect, CompositionTime t) {
  if (!canAddEffect(effect, t)) return;
  auto state = ObjectEffects(*this).stateForEffectsAtTime(objectTimeFor(t));
  withPlaybackStopped([&] {
    // The list and the settings change as one undo step.
    UndoGrouping group(undoManager());
    postWillAddAudioEffect();
    StateEffects(*state).addEffect(effect);
    invalidate();
    if (player_) recordEffectSettings(player_->unitConfigurations());
    postWillAddAudioEffect();
  });
}

void CompositionAudioTrackObject::setEffects(const QVariantList& effects) {
  auto state = noneAnimationState();
  if (!state) return;
  UndoGrouping group(undoManager());
  postWillAddAudioEffect();
  StateEffects(*state).setEffects(effects);
  passEffectsAndPhasesToPlayer();
  if (player_) recordEffectSettings(player_->unitConfigurations());
  postWillAddAudioEffect();
}

void CompositionAudioTrackObject::removeEffectAtIndex(qsizetype index) {
  auto state = noneAnimationState();
  if (!state || index < 0 || index >= state->countOfEffects()) return;
  withPlaybackStopped([&] {
    UndoGrouping group(undoManager());
    const QVariantList list = state->effects();
    const QList<QVariantMap> before = audioEffects();
    std::vector<int> kept;
    for (int i = 0; i < int(list.size()); ++i)
      if (i != index) kept.push_back(i);
    const Dictionary settings = rekeyedSettings(before, unitConfigurations(), audioOrder(list, kept));
    StateEffects(*state).removeEffectAtIndex(index);
    passEffectsAndPhasesToPlayer();
    recordEffectSettings(settings);
  });
}

void CompositionAudioTrackObject::moveEffect(const QVariant& effect, qsizetype index) {
  auto state = noneAnimationState();
  if (!state) return;
  withPlaybackStopped([&] {
    // Audio effects are found by their place in the list, not by a name.
    const QVariantList list = state->effects();
    const qsizetype from = list.indexOf(effect);
    if (from < 0) {
      logLine(QStringLiteral("effect not found."));
      return;
    }
    if (index < 0 || index > list.size()) return;
    UndoGrouping group(undoManager());
    QVariantList moved = list;
    std::vector<int> order(size_t(list.size()));
    for (int i = 0; i < int(order.size()); ++i) order[size_t(i)] = i;
    const qsizetype to = index > from ? index - 1 : index;
    moved.move(from, to);
    const int place = order[size_t(from)];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, place);
    const Dictionary settings = rekeyedSettings(audioEffects(), unitConfigurations(), audioOrder(list, order));
    StateEffects(*state).setEffects(moved);
    passEffectsAndPhasesToPlayer();
    recordEffectSettings(settings);
  });
}

Dictionary CompositionAudioTrackObject::unitConfigurations() const {
  if (player_ && !hasPendingSettings_) return player_->unitConfigurations();
  return effectSettings_;
}

void CompositionAudioTrackObject::setEffectSettings(const Dictionary& settings) {
  withPlaybackStopped([&] {
    willChangeValueForKey(kEffectSettingsKey);
    effectSettings_ = settings;
    didChangeValueForKey(kEffectSettingsKey);
    if (player_) {
      player_->configureUnitsFromDictionary(settings);
      hasPendingSettings_ = false;
    } else {
      hasPendingSettings_ = true;
    }
    invalidate();
  });
}

// ---- presets, views and undo ------------------------------------------------------------------------------

void CompositionAudioTrackObject::setPresetForUnitAtIndex(int presetNumber, unsigned index) {
  if (!player_) return;
  // The settings from before the choice are what undo restores.
  effectSettings_ = player_->unitConfigurations();
  willChangeValueForKey(kEffectSettingsKey);
  choosingPreset_ = true;
  player_->setPresetAtUnitIndex(presetNumber, int(index));
  choosingPreset_ = false;
  effectSettings_ = player_->unitConfigurations();
  didChangeValueForKey(kEffectSettingsKey);
}

QList<QVariantMap> CompositionAudioTrackObject::presetsOfUnitAtIndex(int index) const {
  return player_ ? player_->presetsOfUnitAtIndex(index) : QList<QVariantMap>();
}

int CompositionAudioTrackObject::indexOfCurrentlySelectedPresetForUnitAtIndex(int index) const {
  return player_ ? player_->indexOfCurrentlySelectedPresetForUnitAtIndex(index) : -1;
}

QObject* CompositionAudioTrackObject::propertiesViewForEffectAtIndex(int index) const {
  return player_ ? player_->propertiesViewForUnitAtIndex(index) : nullptr;
}

void CompositionAudioTrackObject::registerForUndoWithPreviousConfiguration(const Dictionary& previous) {
  // A preset choice is recorded as one change of "effectSettings" by setPresetForUnitAtIndex.
  if (choosingPreset_) return;
  auto* um = dynamic_cast<CompositionUndoManager*>(undoManager());
  TVX_ASSERT(um != nullptr, "undoManager was nil!");
  auto self = selfAs<CompositionAudioTrackObject>();
  um->customUndoGroupPrepareWithInvocationTarget(self, [self, previous] { self->setEffectSettings(previous); });
  if (player_) effectSettings_ = player_->unitConfigurations();
}

// ---- mute --------------------------------------------------------------------------------------------------------

void CompositionAudioTrackObject::setMuted(bool muted) {
  withPlaybackStopped([&] {
    setAndNotify(muted_, muted, kMutedProperty);
    invalidate();
  });
}

Ref<CompositionBaseTriggeredState> CompositionAudioTrackObject::addNewTriggeredStateAtGlobalStartTime(double globalStart,
                                                                                                     double globalEnd) {
  auto state = CompositionTrackObject::addNewTriggeredStateAtGlobalStartTime(globalStart, globalEnd);
  invalidate();
  return state;
}

std::vector<AudioMuteSpan> CompositionAudioTrackObject::mutePhases() const {
  std::vector<AudioMuteSpan> spans;
  for (const ObjectRef& o : triggeredStates())
    if (auto* s = dynamic_cast<const CompositionBaseTriggeredState*>(o.get()))
      if (std::isfinite(s->startTime()) && std::isfinite(s->endTime())) spans.push_back({s->startTime(), s->endTime()});
  std::stable_sort(spans.begin(), spans.end(),
                   [](const AudioMuteSpan& a, const AudioMuteSpan& b) { return a.startTime < b.startTime; });
  return spans;
}

// ---- playback ----------------------------------------------------------------------------------------------

std::shared_ptr<CompositionWindowController> CompositionAudioTrackObject::windowController() const {
  auto container = objectsContainer();
  auto document = container ? container->document() : nullptr;
  return document ? document->compositionMainWindowController() : nullptr;
}

bool CompositionAudioTrackObject::trackDisabled() const {
  auto t = containerTrack();
  return t && t->isDisabled();
}

void CompositionAudioTrackObject::cancelScheduleTimer() {
  if (!scheduleTimer_) return;
  scheduleTimer_->invalidate();
  scheduleTimer_.reset();
}

double CompositionAudioTrackObject::scheduledFireDate() const { return scheduleTimer_ ? scheduleTimer_->fireDate() : 0; }

void CompositionAudioTrackObject::scheduleStartAfter(double seconds) {
  cancelScheduleTimer();
  std::weak_ptr<Object> weak = weak_from_this();
  scheduleTimer_ = Timer::scheduled(std::max(0.0, seconds), false, [weak](Timer&) {
    if (auto self = std::static_pointer_cast<CompositionAudioTrackObject>(weak.lock())) self->scheduledPlay();
  });
}

void CompositionAudioTrackObject::startPlayerAt(double clipTime) {
  if (!player_) return;
  player_->doStopMoviePreview();
  player_->doStartMoviePreview(&clipTime);
}

void CompositionAudioTrackObject::didStartPlay(const Notification& notification) {
  if (muted_ || codecWarningShown() || trackDisabled()) return;
  const CompositionTime now(notification.userInfo.value(kCurrentTimeKey).toDouble());
  CompositionTrackObject::setCurrentMovieTime(objectTimeFor(now));
  cancelScheduleTimer();
  if (!(now + kEndMargin < snapEndTime())) return;
  if (snapStartTime() > now)
    scheduleStartAfter(snapStartTime() - now);
  else
    startPlayerAt(now - startTime());
}

void CompositionAudioTrackObject::scheduledPlay() {
  if (!scheduleTimer_) return;
  cancelScheduleTimer();
  auto wc = windowController();
  // Without a window the playhead is where the schedule expected it.
  const CompositionTime now = wc ? wc->currentTime() : snapStartTime();
  CompositionTrackObject::setCurrentMovieTime(objectTimeFor(now));
  startPlayerAt(std::max(0.0, now - startTime()));
}

void CompositionAudioTrackObject::didStopPlay(const Notification&) {
  // Stopped whatever the flags say now: a track disabled during playback must not keep sounding.
  stopMoviePreview();
}

void CompositionAudioTrackObject::stopMoviePreview() {
  cancelScheduleTimer();
  if (player_) player_->doStopMoviePreview();
}

void CompositionAudioTrackObject::setCurrentMovieTime(ObjectTime t) {
  CompositionTrackObject::setCurrentMovieTime(t);
  if (muted_) return;
  cancelScheduleTimer();
  if (!player_) return;
  player_->doStopMoviePreview();
  // A clip that stays silent when playback starts stays silent when the playhead moves.
  if (codecWarningShown() || trackDisabled()) return;
  const double c = t.seconds();
  player_->setTime(c);
  const CompositionTime now = compositionTimeFor(t);
  if (snapStartTime() <= now && now < snapEndTime())
    player_->doStartMoviePreview(&c);
  else if (snapStartTime() > now)
    scheduleStartAfter(snapStartTime() - now);
}

// ---- coding and copying ----------------------------------------------------------------------------------

void CompositionAudioTrackObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionTrackObject::encodeWithCoder(coder);
  coder.encodeDictionary(unitConfigurations(), kUnitConfigurationsKey);
  coder.encodeBool(muted_, kMutedKey);
  coder.encodeData(floatsToLittleEndian(waveformExtents_), kWaveFormDataKey);
  coder.encodeData(floatsToLittleEndian(originalWaveformExtents_), kOriginalWaveFormDataKey);
}

bool CompositionAudioTrackObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionTrackObject::initWithCoder(coder)) return false;
  const Dictionary settings = coder.decodeKeyValueDictionaryForKey(kUnitConfigurationsKey);
  const bool muted = coder.decodeBoolForKey(kMutedKey);
  const QByteArray shown = coder.decodeDataForKey(kWaveFormDataKey);
  const QByteArray original = coder.decodeDataForKey(kOriginalWaveFormDataKey);
  if (coder.hasError()) return false;
  effectSettings_ = settings;
  hasPendingSettings_ = true;
  muted_ = muted;
  waveformExtents_ = floatsFromLittleEndian(shown);
  originalWaveformExtents_ = floatsFromLittleEndian(original);
  // One count serves both arrays, so neither is read past its end (no original: no waveform).
  numberSamples_ = uint32_t(std::min(waveformExtents_.size(), originalWaveformExtents_.size()));
  waveformExtents_.resize(numberSamples_);
  originalWaveformExtents_.resize(numberSamples_);
  waveformExtractionDone_ = true;
  observeContainer(objectsContainer());
  return true;
}

Ref<CompositionBaseObject> CompositionAudioTrackObject::copy() const {
  // The track clip's copy binds the track; the copy's own binding below builds its player.
  auto made = std::dynamic_pointer_cast<CompositionAudioTrackObject>(CompositionTrackObject::copy());
  if (!made) return nullptr;
  made->effectSettings_ = unitConfigurations();
  made->hasPendingSettings_ = true;
  made->setNumberSamples(numberSamples_, waveformExtents_.data(), originalWaveformExtents_.data(), maxWaveExtent_,
                         minWaveExtent_, waveformExtractionDone_);
  made->muted_ = muted_;
  made->setTrackIndex(trackIndex());
  made->setMovieStartTimeMovieEndTime(movieStartTime(), movieEndTime());
  made->setupAfterCopy();
  return made;
}

void CompositionAudioTrackObject::setupAfterCopy() {
  setPropertyNames({QStringLiteral("AudioTrackMuteProperty.nib")});
  observeContainer(objectsContainer());
  observeWaveformNotification();
  passPointsToPlayer();
  if (player_) player_->setMutePhases(mutePhases());
}

}  // namespace tvx
