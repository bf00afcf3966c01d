// The sound clip in a document on a fake clock: scheduling and playhead moves, mute and effect
// edits during playback, parameter undo through the coalescing group, copies, the archive and a
// package save and reopen. Its players render to hand-pulled outputs.

#include <gtest/gtest.h>

#include <QtEndian>
#include <map>

#include "../composition/CompositionFixtures.h"
#include "../composition/PackageFixtures.h"
#include "SoundFixtures.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "clips/Effects.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CoreClasses.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/movie/MovieFile.h"

namespace tvx {
namespace {

using audio::fourCC;
constexpr uint32_t kLowPass = fourCC("lpas"), kHighPass = fourCC("hpas"), kDelay = fourCC("dely");
// A clip placed at 2 s therefore ends at 6 s, which the times in the tests below rest on.
constexpr double kClipSeconds = 4.0;

QVariantMap audioEffect(uint32_t subtype) { return audioEffectDescription(subtype, QStringLiteral("effect")); }

// Players of new clips render to pulled outputs, found again by their player.
class PulledPlayers {
 public:
  // The factory is shared by all clips and the lambda captures this object, so it must exist
  // before the first clip is made. The player owns its output; the map keeps a plain pointer to
  // it, good only as long as that player lives. Entries are not removed, but a new player at a
  // reused address replaces the old entry.
  PulledPlayers() {
    CompositionAudioTrackObject::playerFactory() = [this](const MovieTrack* t) {
      auto out = std::make_unique<PulledAudioOutput>();
      PulledAudioOutput* o = out.get();
      auto player = std::make_unique<AudioTrackPlayer>(t, std::move(out));
      outputs[player.get()] = o;
      return player;
    };
  }
  // Clears the factory, since its lambda would otherwise keep pointing at a destroyed object.
  ~PulledPlayers() { CompositionAudioTrackObject::playerFactory() = {}; }
  // The left channel of `frames` frames of the clip's player.
  std::vector<float> pull(const CompositionAudioTrackObject& clip, int frames) {
    // The output fills two channels, so the right one needs room of the same length even though it
    // is dropped. The lookup throws for a clip whose player did not come from this factory.
    std::vector<float> l(static_cast<size_t>(frames)), r(l.size());
    outputs.at(clip.player())->pull(l.data(), r.data(), frames);
    return l;
  }
  std::map<const AudioTrackPlayer*, PulledAudioOutput*> outputs;
};

// Posts "didStartPlay" and "didStopPlay" as the editor's window controller does.
class PlaybackWindow : public test::FakeWindowController {
 public:
  void startPlay() override {
    // A second start is ignored, so starts counts real changes from stopped to playing. The flag
    // is set before the post, so an observer that looks at the window during the notification sees
    // it playing.
    if (playing) return;
    playing = true;
    ++starts;
    NotificationCenter::defaultCenter().post(kDidStartPlayNotification, container.lock().get(),
                                             {{kCurrentTimeKey, now.seconds()}});
  }
  void stopPlay() override {
    // Mirrors startPlay: a stop while stopped neither posts nor counts.
    if (!playing) return;
    playing = false;
    ++stops;
    NotificationCenter::defaultCenter().post(kDidStopPlayNotification, container.lock().get(),
                                             {{kCurrentTimeKey, now.seconds()}});
  }
  // The user moves the playhead while playing.
  void movePlayhead(double t) {
    // The time is set before the post, so observers find the same time in the window and in the
    // notification. The fake clock does not move, so a pending timer cannot fire through this
    // call.
    now = CompositionTime(t);
    NotificationCenter::defaultCenter().post(kManuallyChangedTimeNotification, container.lock().get(), {{kTimeKey, t}});
  }
  // Weak, so the window does not keep the document's objects alive. It is filled in after the
  // document exists.
  std::weak_ptr<CompositionObjectsContainer> container;
  int starts = 0;
};

// The movie has to be set before the times, because the end is the start plus the clip's duration:
// a 4 s file at 2 gives 2 to 6. The clip joins the container last, when it is complete.
Ref<CompositionAudioTrackObject> makeClip(const Ref<CompositionDocument>& document, const QString& file, double start) {
  auto container = document->compositionObjectContainer();
  auto w = alloc<CompositionQTMovie>();
  w->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(file));
  auto c = alloc<CompositionAudioTrackObject>();
  c->initWithCompositionObjectsContainer(container);
  c->setMovie(w);
  c->setTrackOffset(0);
  c->setTrackIndex(0);
  c->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + c->duration()));
  container->addObject(c);
  return c;
}

// Gives NaN when the clip has no player or no such unit. NaN equals nothing, so a float comparison
// fails with a message where a null pointer would crash the run.
float parameterOf(const CompositionAudioTrackObject& clip, int unit, uint32_t id) {
  audio::EffectUnit* u = clip.player() ? clip.player()->unitAtIndex(unit) : nullptr;
  return u ? u->parameter(id) : std::nanf("");
}

class AudioClipTest : public test::DocumentFixture {
 protected:
  void SetUp() override {
    // The base class builds the document with this window in place; the container can be handed to
    // it only afterwards.
    window = playback;
    DocumentFixture::SetUp();
    playback->container = container;
    ASSERT_TRUE(dir.isValid());
    file = test::writeSoundMovie(dir.filePath("tone.mov"), 44100, 2, kClipSeconds);
  }
  void TearDown() override {
    // Lets go of the test's clips while the document still stands; the base class takes that down
    // next.
    clips.clear();
    DocumentFixture::TearDown();
  }
  // Starts at 2 s unless told otherwise. The list holds a reference, so a clip taken out of the
  // container lives on until TearDown.
  Ref<CompositionAudioTrackObject> clip(double start = 2.0) {
    auto c = makeClip(document, file, start);
    clips.append(c);
    return c;
  }
  // False also for a clip without a player.
  bool running(const Ref<CompositionAudioTrackObject>& c) const { return c->player() && c->player()->playerRunning(); }

  std::shared_ptr<PlaybackWindow> playback = std::make_shared<PlaybackWindow>();
  PulledPlayers players;
  QTemporaryDir dir;
  QString file;
  QList<Ref<CompositionAudioTrackObject>> clips;
};

// ---- scheduling -------------------------------------------------------------------------------------------

// A clip at 2 s of 4 s (to 6 s); "none" is −1.
TEST_F(AudioClipTest, PlayStartsTheClipNowOrWhenThePlayheadReachesIt) {
  // In the first case the playhead at 3 on a clip from 2 gives clip time 1. In the second, 0.5 is
  // 1.5 s early, so a timer is set. In the third the window reads 1.9 when the timer fires, and
  // the clip still begins at 0, not at −0.1. With 0.05 s or less left nothing starts; with 0.1 s
  // it does, at 3.9. A trim of 0.5 hides the first half second without shifting the rest, so sound
  // begins at 2.5 with clip time 0.5.
  struct Case {
    const char* name;
    double in, playAt;
    double startsAt;        // clip time the player starts at on play
    double delay;           // of the scheduled start
    double windowAtFire;    // the window's time when the schedule fires
    double startsAtOnFire;  // clip time then
  } cases[] = {
      {"inside", 0, 3.0, 1.0, -1, 0, -1},
      {"before", 0, 0.5, -1, 1.5, 2.0, 0.0},
      {"before, the window a little behind", 0, 0.5, -1, 1.5, 1.9, 0.0},
      {"0.05 s before the end", 0, 5.95, -1, -1, 0, -1},
      {"0.04 s before the end", 0, 5.96, -1, -1, 0, -1},
      {"0.1 s before the end", 0, 5.9, 3.9, -1, 0, -1},
      {"trimmed, at its in point", 0.5, 2.5, 0.5, -1, 0, -1},
      {"trimmed, before", 0.5, 1.0, -1, 1.5, 2.5, 0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = clip();
    if (k.in > 0) c->setMovieStartTime(k.in);
    playback->now = CompositionTime(k.playAt);
    playback->startPlay();
    // Negative expectations mean none, so the sign alone says whether the player should run; the
    // same goes for the timer below.
    EXPECT_EQ(running(c), k.startsAt >= 0);
    if (k.startsAt >= 0) { EXPECT_NEAR(c->player()->time(), k.startsAt, 1e-9); }
    EXPECT_EQ(c->hasScheduleTimer(), k.delay >= 0);
    if (k.delay >= 0) {
      EXPECT_NEAR(c->scheduledFireDate() - clock.now(), k.delay, 1e-9);
      // The window's time is set by hand before the clock moves, because advancing the clock fires
      // the timer at once and does not move the playhead.
      playback->now = CompositionTime(k.windowAtFire);
      clock.advance(k.delay);
      EXPECT_FALSE(c->hasScheduleTimer());
      ASSERT_TRUE(running(c));
      EXPECT_NEAR(c->player()->time(), k.startsAtOnFire, 1e-9);
    }
    playback->stopPlay();
    EXPECT_FALSE(running(c));
    EXPECT_FALSE(c->hasScheduleTimer());
    // The fixture's list still holds the clip, but out of the container it no longer follows
    // playback, so the next case starts with its own clip alone.
    container->removeObject(c.get());
  }
}

TEST_F(AudioClipTest, TheClipSoundsItsSourceFromThePlayheadsPlace) {
  auto c = clip();
  playback->now = CompositionTime(3.0);
  playback->startPlay();
  // The playhead at 3 is 1 s into the clip, which is frame 44100 of the file; the expected sine
  // starts there. The assertion ends the test at the first wrong sample, so a shifted start does
  // not print thousands of failures.
  const auto l = players.pull(*c, 2048);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], test::sineAt(44100 + int64_t(i)), 1e-5) << i;
}

TEST_F(AudioClipTest, PlayheadMovesDuringPlaybackRepositionOrReschedule) {
  auto c = clip();
  c->setMovieStartTime(0.5);  // sounds over [2.5, 6]
  playback->now = CompositionTime(0);
  playback->startPlay();
  // The steps build on each other. The move to 2.5 starts the player at its in point, 1.0 stops it
  // and sets a timer for 1.5 s, 3.0 drops that timer and plays from clip time 1, and 7.0 lies past
  // the end, so neither remains. Going back to 0 leaves a timer for 2.5 s, which the end of the
  // test uses.
  struct Step {
    double to;
    double startsAt;  // −1: not running
    double delay;     // −1: nothing scheduled
  } steps[] = {{2.5, 0.5, -1}, {1.0, -1, 1.5}, {3.0, 1.0, -1}, {7.0, -1, -1}, {0.0, -1, 2.5}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.to);
    playback->movePlayhead(s.to);
    EXPECT_EQ(running(c), s.startsAt >= 0);
    if (s.startsAt >= 0) { EXPECT_NEAR(c->player()->time(), s.startsAt, 1e-9); }
    EXPECT_EQ(c->hasScheduleTimer(), s.delay >= 0);
    if (s.delay >= 0) { EXPECT_NEAR(c->scheduledFireDate() - clock.now(), s.delay, 1e-9); }
  }
  // The last schedule fires when the playhead gets there.
  playback->now = CompositionTime(2.5);
  // The clock stood still through all the steps, so 2.5 s from now is exactly when the last timer
  // is due.
  clock.advance(2.5);
  ASSERT_TRUE(running(c));
  EXPECT_NEAR(c->player()->time(), 0.5, 1e-9);
}

TEST_F(AudioClipTest, MutedClipsAndClipsOnDisabledTracksStaySilent) {
  auto muted = clip(), disabled = clip(), playing = clip();
  muted->setMuted(true);
  ASSERT_TRUE(disabled->containerTrack());
  // Disabling works on a whole track, so the test means something only if the clip that should
  // sound lies on another one.
  ASSERT_NE(disabled->containerTrack(), playing->containerTrack());
  disabled->containerTrack()->setDisabled(true);
  playback->now = CompositionTime(3.0);
  playback->startPlay();
  EXPECT_FALSE(running(muted));
  EXPECT_FALSE(running(disabled));
  EXPECT_TRUE(running(playing));
  // Nor do they sound when the playhead moves.
  playback->movePlayhead(3.5);
  EXPECT_FALSE(running(muted));
  EXPECT_FALSE(running(disabled));
  EXPECT_FALSE(disabled->hasScheduleTimer());
  EXPECT_TRUE(running(playing));
  // A track turned off during playback does not keep sounding after the stop.
  playing->containerTrack()->setDisabled(true);
  playback->stopPlay();
  EXPECT_FALSE(running(playing));
}

// Adding a phase and undoing or redoing it reach the player, which silences by its list.
TEST_F(AudioClipTest, MutePhaseEditsAndTheirUndoReachThePlayer) {
  auto c = clip();
  // Closes the undo step that holds the clip's creation, so the undos below take back only the
  // phase edits.
  endPass();
  auto phase = c->addNewTriggeredStateAtGlobalStartTime(2.5, 3.0);
  ASSERT_TRUE(phase);
  ASSERT_EQ(c->player()->mutePhases().size(), 1u);
  // Phases reach the player in clip time: global 2.5 to 3.0 on a clip starting at 2 becomes 0.5 to
  // 1.0.
  EXPECT_DOUBLE_EQ(c->player()->mutePhases()[0].startTime, 0.5);
  endPass();
  // The phase itself already counts in clip time, so 1.5 arrives unchanged.
  phase->setEndTime(1.5);
  EXPECT_DOUBLE_EQ(c->player()->mutePhases()[0].endTime, 1.5);
  endPass();
  // The first undo brings the end back to 1.0, the second removes the phase, and the redo adds it
  // again. The player's list is read after each, as a right model with a stale player would still
  // sound wrong.
  um->undo();
  EXPECT_DOUBLE_EQ(c->player()->mutePhases()[0].endTime, 1.0);
  um->undo();
  EXPECT_TRUE(c->player()->mutePhases().empty());
  um->redo();
  EXPECT_EQ(c->player()->mutePhases().size(), 1u);
}

// Deleting a clip stops it and it no longer follows playback; undoing the deletion brings it
// back to playback.
TEST_F(AudioClipTest, ADeletedClipIsSilentAndItsUndeletionPlaysAgain) {
  auto c = clip();
  playback->now = CompositionTime(3.0);
  playback->startPlay();
  ASSERT_TRUE(running(c));
  // Taken while the clip is in the document. The same count after the undo shows that deleting and
  // restoring balance their use of the media entry.
  const auto users = c->movie()->mediaEntry()->usageCounter();
  endPass();
  container->removeObject(c.get());
  EXPECT_FALSE(running(c));
  // The window is still playing after the deletion, and startPlay ignores a second start, so a
  // stop has to come first.
  playback->stopPlay();
  playback->startPlay();
  EXPECT_FALSE(running(c));
  playback->stopPlay();
  // Ends the step with the deletion, so that one undo brings back exactly this clip.
  endPass();
  um->undo();
  ASSERT_TRUE(container->objects().contains(c));
  EXPECT_EQ(c->movie()->mediaEntry()->usageCounter(), users);
  playback->startPlay();
  EXPECT_TRUE(running(c));
}

// ---- edits during playback ------------------------------------------------------------------------------

TEST_F(AudioClipTest, TogglingMuteWhilePlayingRestartsThePlaybackAndUndoes) {
  auto c = clip();
  playback->now = CompositionTime(3.0);
  playback->startPlay();
  ASSERT_TRUE(running(c));
  endPass();
  // The restart shows in the window's counts: one stop and a second start. The window ends up
  // playing again while the muted clip stays silent.
  c->setMuted(true);
  EXPECT_EQ(playback->stops, 1);
  EXPECT_EQ(playback->starts, 2);
  EXPECT_TRUE(playback->playing);
  EXPECT_FALSE(running(c));
  endPass();
  c->setMuted(false);
  EXPECT_EQ(playback->starts, 3);
  EXPECT_TRUE(running(c));
  endPass();
  // Undo restarts the playback as the edit did: the first undo mutes the clip again and silences
  // it, the second lets it sound without a new call to startPlay.
  um->undo();
  EXPECT_TRUE(c->muted());
  EXPECT_FALSE(running(c));
  um->undo();
  EXPECT_FALSE(c->muted());
  EXPECT_TRUE(running(c));
}

TEST_F(AudioClipTest, EffectEditsWhilePlayingRestartPlaybackAndKeepTheOtherSettings) {
  auto c = clip();
  const CompositionTime t(3.0);
  playback->now = t;
  playback->startPlay();
  for (uint32_t subtype : {kLowPass, kDelay, kHighPass}) c->addEffect(audioEffect(subtype), t);
  // One start from the test and one restart for each of the three added effects.
  EXPECT_EQ(playback->starts, 4);
  ASSERT_EQ(c->player()->unitCount(), 3);
  // Each unit gets a value of its own under parameter 0, so the checks below can tell which
  // settings ended up where.
  c->player()->unitAtIndex(0)->setParameter(0, 1000);  // low-pass cutoff
  c->player()->unitAtIndex(1)->setParameter(0, 20);    // delay mix
  c->player()->unitAtIndex(2)->setParameter(0, 100);   // high-pass cutoff

  // With the delay gone the high-pass filter moves from place 2 to place 1 and must bring its 100
  // along, not take over the delay's 20.
  c->removeEffectAtIndex(1);
  EXPECT_EQ(playback->starts, 5);
  EXPECT_TRUE(running(c));
  ASSERT_EQ(c->player()->unitCount(), 2);
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), 1000);
  EXPECT_FLOAT_EQ(parameterOf(*c, 1, 0), 100);

  // The effect is passed as its description and the number is its new place. The checks fetch the
  // units from the player anew, since an edit may have replaced them.
  c->moveEffect(c->audioEffects().at(1), 0);
  EXPECT_EQ(playback->starts, 6);
  ASSERT_EQ(c->player()->unitCount(), 2);
  EXPECT_EQ(c->player()->unitAtIndex(0)->subtype(), kHighPass);
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), 100);
  EXPECT_FLOAT_EQ(parameterOf(*c, 1, 0), 1000);
  EXPECT_TRUE(running(c));
}

// The units of one subtype are told apart by their places: removing or moving one, and undoing
// that, leaves every unit with its own settings.
TEST_F(AudioClipTest, EffectsOfOneSubtypeKeepTheirOwnSettingsThroughEditsAndUndo) {
  auto c = clip();
  for (const char* name : {"a", "b", "c"})
    c->addEffect(audioEffectDescription(kLowPass, QString::fromLatin1(name)), CompositionTime(3));
  // Three different cutoffs are the only way to tell the units apart, as their subtypes are equal.
  const float cutoffs[] = {1000, 2000, 3000};
  for (int i = 0; i < 3; ++i) c->player()->unitAtIndex(i)->setParameter(0, cutoffs[i]);
  auto cutoffsNow = [&] {
    std::vector<float> v;
    for (int i = 0; i < c->player()->unitCount(); ++i) v.push_back(parameterOf(*c, i, 0));
    return v;
  };
  endPass();
  // Waits out the second after which a group of parameter changes closes, so the removal becomes a
  // step of its own.
  clock.advance(1.1);
  c->removeEffectAtIndex(0);
  EXPECT_EQ(cutoffsNow(), (std::vector<float>{2000, 3000}));
  endPass();
  c->moveEffect(c->audioEffects().at(1), 0);
  EXPECT_EQ(cutoffsNow(), (std::vector<float>{3000, 2000}));
  endPass();
  // Undoing the move swaps the two back. Undoing the removal also has to bring back the 1000 of a
  // unit that no longer existed in between.
  um->undo();
  EXPECT_EQ(cutoffsNow(), (std::vector<float>{2000, 3000}));
  um->undo();
  EXPECT_EQ(cutoffsNow(), (std::vector<float>{1000, 2000, 3000}));
  um->redo();
  EXPECT_EQ(cutoffsNow(), (std::vector<float>{2000, 3000}));
  // What the player's units hold now and what the clip has stored must agree after all the edits.
  EXPECT_EQ(c->unitConfigurations(), c->effectSettings());
}

TEST_F(AudioClipTest, OnlyAudioEffectsAreTakenAndTheDocumentActionRoutesThemToTheClip) {
  auto c = clip();
  const QVariant image = imageEffectDescription(QStringLiteral("CIGaussianBlur"));
  EXPECT_FALSE(c->canAddEffect(image, CompositionTime(3)));
  EXPECT_TRUE(c->canAddEffect(audioEffect(kLowPass), CompositionTime(3)));
  // The longer form of the question also takes places for a time range and must give the same
  // answers as the short one.
  CompositionTime from, to;
  EXPECT_TRUE(c->canAddEffect(audioEffect(kLowPass), CompositionTime(3), &from, &to, 0.1, nullptr));
  EXPECT_FALSE(c->canAddEffect(image, CompositionTime(3), &from, &to, 0.1, nullptr));

  // The document action takes its targets from the window's selection and its time from the
  // window, so both are set first.
  playback->selection = {c};
  playback->now = CompositionTime(3);
  auto* willAdd = count(kWillAddAudioEffectNotification, container.get());
  EXPECT_EQ(document->addEffectsToCurrentSelectionAndTime(audioEffect(kLowPass)), 1);
  EXPECT_EQ(*willAdd, 2);
  ASSERT_EQ(c->audioEffects().size(), 1);
  EXPECT_EQ(c->player()->unitCount(), 1);
  // An image effect is refused: the return value is 0 and the clip's units stay as they were.
  EXPECT_EQ(document->addEffectsToCurrentSelectionAndTime(image), 0);
  EXPECT_EQ(c->player()->unitCount(), 1);
  // The action is one undo step.
  endPass();
  um->undo();
  EXPECT_TRUE(c->audioEffects().isEmpty());
  EXPECT_EQ(c->player()->unitCount(), 0);
}

// ---- unit parameter undo ------------------------------------------------------------------------------

TEST_F(AudioClipTest, OneSliderDragIsOneUndoStep) {
  auto c = clip();
  c->addEffect(audioEffect(kLowPass), CompositionTime(3));
  endPass();
  // This pointer serves only while the list of effects stays the same. After the undos the value
  // is read through parameterOf, which looks the unit up afresh.
  audio::EffectUnit* lowPass = c->player()->unitAtIndex(0);
  const float before = lowPass->parameter(0);
  auto drag = [&](std::initializer_list<float> values) {
    for (float v : values) {
      lowPass->setParameter(0, v);
      endPass();  // each mouse move is a pass of the event loop
      // 0.2 s lies well below the one second that closes a group, so the three values of the first
      // drag fall into one undo step although each came in its own event pass.
      clock.advance(0.2);
    }
    clock.advance(1.1);  // the coalescing group closes a second after the last change
  };
  drag({5000, 3000, 1200});
  drag({800});
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), 800);
  // The steps go back from 800 to 1200 and then to the first value, skipping 5000 and 3000. The
  // redo lands on 1200, the last value of the first drag.
  um->undo();
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), 1200);
  um->undo();
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), before);
  um->redo();
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), 1200);
  // What is archived follows.
  EXPECT_EQ(c->unitConfigurations(), c->player()->unitConfigurations());
}

TEST_F(AudioClipTest, APresetChoiceIsOneUndoStep) {
  auto c = clip();
  c->addEffect(audioEffect(kLowPass), CompositionTime(3));
  endPass();
  const float before = parameterOf(*c, 0, 0);
  ASSERT_TRUE(c->unitWithIndexHasPresets(0));
  // A preset has a number of its own apart from its place in the list. Setting takes the number,
  // while the query below answers with the place, 1.
  const int number = c->presetsOfUnitAtIndex(0).at(1).value("presetNumber").toInt();
  c->setPresetForUnitAtIndex(number, 0);
  EXPECT_EQ(c->indexOfCurrentlySelectedPresetForUnitAtIndex(0), 1);
  EXPECT_NE(parameterOf(*c, 0, 0), before);
  endPass();
  // Lets the group with the preset's changes close before the undo.
  clock.advance(1.1);
  um->undo();
  EXPECT_FLOAT_EQ(parameterOf(*c, 0, 0), before);
  // −1 means that no preset is chosen, as before the choice; the undo must restore this along with
  // the parameter values.
  EXPECT_EQ(c->indexOfCurrentlySelectedPresetForUnitAtIndex(0), -1);
  // The step before it is the effect's addition.
  ASSERT_EQ(c->player()->unitCount(), 1);
  um->undo();
  EXPECT_EQ(c->player()->unitCount(), 0);
}

// ---- copies, archive, packages ---------------------------------------------------------------------------

TEST_F(AudioClipTest, ACopySoundsWithTheSameSettingsAndPhases) {
  auto c = clip();
  // Two units of one subtype with different cutoffs show that the copy matches settings by place
  // and not by subtype alone.
  for (uint32_t subtype : {kLowPass, kLowPass}) c->addEffect(audioEffect(subtype), CompositionTime(3));
  c->player()->unitAtIndex(0)->setParameter(0, 1000);
  c->player()->unitAtIndex(1)->setParameter(0, 3000);
  c->addNewTriggeredStateAtGlobalStartTime(3.5, 4.0);
  const float samples[] = {0.5f, -0.25f, 0.125f};
  // The waveform is set by hand, so the test does not have to wait for an extraction from the
  // file.
  c->setSamples(samples, 3);
  c->setWaveformExtractionDone(true);

  auto copy = std::dynamic_pointer_cast<CompositionAudioTrackObject>(c->copy());
  ASSERT_TRUE(copy);
  // The copy has to be added by hand; only then does it follow the document's playback below.
  container->addObject(copy);
  clips.append(copy);
  ASSERT_EQ(copy->player()->unitCount(), 2);
  EXPECT_FLOAT_EQ(parameterOf(*copy, 0, 0), 1000);
  EXPECT_FLOAT_EQ(parameterOf(*copy, 1, 0), 3000);
  ASSERT_EQ(copy->mutePhases().size(), 1u);
  EXPECT_EQ(copy->waveformExtents(), c->waveformExtents());
  EXPECT_TRUE(copy->waveformExtractionDone());

  // Both follow playback, and sound alike, through the phase too.
  playback->now = CompositionTime(3.0);
  playback->startPlay();
  EXPECT_TRUE(running(c));
  EXPECT_TRUE(running(copy));
  // Stopped first, so that both previews begin from the same clip time with no earlier playback in
  // between.
  playback->stopPlay();
  const double at = 1.0;
  c->player()->doStartMoviePreview(&at);
  copy->player()->doStartMoviePreview(&at);
  // The pull covers one second, clip time 1 to 2. The phase, set at global 3.5 to 4.0, is 1.5 to
  // 2.0 here, so sound and silence are both compared. Both players do the same arithmetic, so
  // exact equality is fair.
  EXPECT_EQ(players.pull(*c, 44100), players.pull(*copy, 44100));
}

// The archive's object dictionary that holds `key`.
QVariantMap archivedObjectWithKey(const QByteArray& archive, const QString& key) {
  // A keyed archive keeps all its objects in one flat list. Entries that are not dictionaries turn
  // into empty maps and are passed over; the first match wins, and an empty map means that there
  // was none.
  const QVariantList objects = PropertyList::read(archive).toMap().value("$objects").toList();
  for (const QVariant& o : objects)
    if (o.toMap().contains(key)) return o.toMap();
  return {};
}

QByteArray littleEndian(std::initializer_list<float> values) {
  QByteArray bytes;
  for (float v : values) {
    char b[4];
    // Fixes the byte order whatever the machine's own is, so the archive is compared with the same
    // bytes everywhere.
    qToLittleEndian<float>(v, b);
    bytes.append(b, 4);
  }
  return bytes;
}

TEST_F(AudioClipTest, TheArchiveHoldsSettingsMuteAndLittleEndianWaveforms) {
  auto c = clip();
  c->addEffect(audioEffect(kLowPass), CompositionTime(3));
  c->player()->unitAtIndex(0)->setParameter(0, 1000);
  c->setMuted(true);
  const float samples[] = {0.5f, -0.25f, 0.125f};
  c->setSamples(samples, 3);
  // Scale 0.5: the peak 0.5 shows as 1.5.
  EXPECT_EQ(c->waveformExtents(), (std::vector<float>{1.5f, 0.75f, 0.375f}));

  QString error;
  const QByteArray archive = archivedDataWithRootObject(c, &error);
  ASSERT_FALSE(archive.isEmpty()) << error.toStdString();
  const QVariantMap o = archivedObjectWithKey(archive, "key_trackAudioWaveFormData");
  // An empty map would make every lookup below yield an invalid value, so the test stops here if
  // the key is missing.
  ASSERT_FALSE(o.isEmpty());
  EXPECT_EQ(o.value("key_trackAudioWaveFormData").toByteArray(), littleEndian({1.5f, 0.75f, 0.375f}));
  // The scaled extents are magnitudes, −0.25 becoming 0.75; only the original samples keep the
  // sign.
  EXPECT_EQ(o.value("key_trackAudioOriginalWaveFormData").toByteArray(), littleEndian({0.5f, -0.25f, 0.125f}));
  EXPECT_EQ(o.value("key_audioTrackMuted"), QVariant(true));
  EXPECT_TRUE(o.contains("key_trackAudioUnitConfigurations"));

  // The reader needs the registered classes to turn the archived class names back into objects.
  auto back = objectFromVariant<CompositionAudioTrackObject>(unarchiveObjectWithData(archive, registerCoreClasses(), &error));
  ASSERT_TRUE(back) << error.toStdString();
  EXPECT_TRUE(back->muted());
  EXPECT_EQ(back->numberSamples(), 3u);
  EXPECT_EQ(back->originalWaveformExtents(), (std::vector<float>{0.5f, -0.25f, 0.125f}));
  // The test did not set this flag on the clip; a clip read back with its samples counts as
  // extracted.
  EXPECT_TRUE(back->waveformExtractionDone());
  EXPECT_EQ(back->unitConfigurations(), c->unitConfigurations());
}

class AudioClipPackageTest : public test::PackageFixture {
 protected:
  void SetUp() override {
    PackageFixture::SetUp();
    // One channel at 48000 Hz, unlike the file of the other fixture. The base class is set up
    // first, because path() leads into its folder.
    file = test::writeSoundMovie(path("tone.mov"), 48000, 1, kClipSeconds);
  }
  // Saving, waiting for the media copies and opening must follow in this order, or the package
  // could be opened before its sound file is complete. The opened document stays in a member, so
  // it outlives this call along with its clip. Returns null if the opening fails or the document
  // holds no sound clip.
  Ref<CompositionAudioTrackObject> reopenedClip(const QString& name) {
    EXPECT_TRUE(save(document, path(name)));
    EXPECT_TRUE(test::waitForMediaCopies());
    reopened = open(path(name));
    if (!reopened) return nullptr;
    for (const auto& o : reopened->compositionObjectContainer()->objects())
      if (auto c = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) return c;
    return nullptr;
  }
  PulledPlayers players;
  QString file;
  Ref<CompositionDocument> reopened;
};

TEST_F(AudioClipPackageTest, SaveAndReopenKeepEffectsSettingsPhasesAndWaveform) {
  auto c = makeClip(document, file, 1.0);
  // The two low-pass units are separated by the delay, so settings matched by subtype alone or by
  // place alone would show up as wrong values.
  for (uint32_t subtype : {kLowPass, kDelay, kLowPass}) c->addEffect(audioEffect(subtype), CompositionTime(2));
  c->player()->unitAtIndex(0)->setParameter(0, 1000);
  c->player()->unitAtIndex(1)->setParameter(0, 20);
  c->player()->unitAtIndex(2)->setParameter(0, 2500);
  c->addNewTriggeredStateAtGlobalStartTime(2.0, 2.5);
  // The trim hides the clip's beginning but does not shift clip time: the phase set at global 2.0
  // on a clip from 1.0 must still start at 1.0 after reopening.
  c->setMovieStartTime(0.25);
  const float samples[] = {0.25f, -0.5f};
  c->setSamples(samples, 2);

  auto back = reopenedClip("sound.tavolux");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->audioEffects(), c->audioEffects());
  ASSERT_EQ(back->player()->unitCount(), 3);
  EXPECT_FLOAT_EQ(parameterOf(*back, 0, 0), 1000);
  EXPECT_FLOAT_EQ(parameterOf(*back, 1, 0), 20);
  EXPECT_FLOAT_EQ(parameterOf(*back, 2, 0), 2500);
  ASSERT_EQ(back->mutePhases().size(), 1u);
  EXPECT_DOUBLE_EQ(back->mutePhases()[0].startTime, 1.0);
  EXPECT_DOUBLE_EQ(back->movieStartTime(), 0.25);
  EXPECT_EQ(back->waveformExtents(), c->waveformExtents());
  EXPECT_TRUE(back->waveformExtractionDone());
  // It follows playback of its document.
  NotificationCenter::defaultCenter().post(kDidStartPlayNotification, reopened->compositionObjectContainer().get(),
                                           {{kCurrentTimeKey, 2.0}});
  // The reopened document is not the one the fixture's window plays, so the notification is posted
  // by hand with its container as the sender. Time 2 on a clip from 1 gives clip time 1.
  ASSERT_TRUE(back->player()->playerRunning());
  EXPECT_NEAR(back->player()->time(), 1.0, 1e-9);
  NotificationCenter::defaultCenter().post(kDidStopPlayNotification, reopened->compositionObjectContainer().get(), {});
  EXPECT_FALSE(back->player()->playerRunning());
  // It sounds as it did, through the phase, from the package's copy of the file.
  EXPECT_TRUE(back->qtMovie()->path().startsWith(path("sound.tavolux")));
  // Starts before the phase at 1.0 to 1.5. The 88200 frames last at least 1.8 s even at 48000 a
  // second, so the comparison runs through the phase and out again.
  const double at = 0.5;
  c->player()->doStartMoviePreview(&at);
  back->player()->doStartMoviePreview(&at);
  EXPECT_EQ(players.pull(*c, 88200), players.pull(*back, 88200));
}

TEST_F(AudioClipPackageTest, AnUnknownEffectInADocumentLeavesTheClipSilentWithTheLogLines) {
  auto c = makeClip(document, file, 0);
  c->addEffect(audioEffect(kLowPass), CompositionTime(1));
  // No unit exists for this subtype. The clip still takes the effect into its list, so the trouble
  // comes when the player has to build it.
  QVariantMap unknown = audioEffect(fourCC("zzzz"));
  c->addEffect(unknown, CompositionTime(1));
  // Settings for a unit the clip does not have are skipped.
  Dictionary settings = c->unitConfigurations();
  // The settings are keyed by subtype, so the low-pass entry is stored a second time under the
  // high-pass key, which matches no effect of this clip.
  settings.insert(QVariant::fromValue<qlonglong>(kHighPass), settings.value(QVariant::fromValue<qlonglong>(kLowPass)));
  c->setEffectSettings(settings);

  // Begins after the effects were added, so the lines found below come from saving and reopening,
  // not from the edits above.
  LogCapture log;
  auto back = reopenedClip("unknown.tavolux");
  ASSERT_TRUE(back);
  // The unknown effect stays in the clip's list although it cannot sound, so the document does not
  // lose it.
  EXPECT_EQ(back->audioEffects().size(), 2);
  EXPECT_TRUE(log.contains("AUGraphNewNode failed"));
  EXPECT_TRUE(log.contains("rebuilding audio graph failed"));
  const double at = 0.5;
  back->player()->doStartMoviePreview(&at);
  // Exact zeros: the failed graph silences the whole clip, and the low-pass filter that could be
  // built does not let it through either.
  for (float v : players.pull(*back, 4096)) ASSERT_EQ(v, 0.f);
}

}  // namespace
}  // namespace tvx
