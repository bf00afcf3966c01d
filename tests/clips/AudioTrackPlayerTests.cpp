// The clip audio player on a hand-pulled output, over sound tracks written by our movie writer.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <thread>

#include "SoundFixtures.h"
#include "clips/AudioTrackPlayer.h"
#include "clips/Effects.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {
namespace {

using audio::fourCC;

using test::writeSoundMovie;
float expectedAt(int64_t frame) { return test::sineAt(frame); }

class PlayerTest : public ::testing::Test {
 protected:
  void open(int rate = 44100, int channels = 2, double seconds = 2.0) {
    file = MovieFile::open(writeSoundMovie(dir.filePath(QStringLiteral("s%1.mov").arg(rate)), rate, channels, seconds));
    ASSERT_TRUE(file);
    auto out = std::make_unique<PulledAudioOutput>();
    output = out.get();
    player = std::make_unique<AudioTrackPlayer>(file->track(0), std::move(out));
  }
  // Pulls `blocks` blocks of 512 frames; answers the left channel.
  std::vector<float> pull(int blocks) {
    std::vector<float> l(size_t(blocks * kPlayerBlockFrames)), r(l.size());
    output->pull(l.data(), r.data(), int(l.size()));
    return l;
  }
  static bool silentBlock(const std::vector<float>& l, int block) {
    for (int i = 0; i < kPlayerBlockFrames; ++i)
      if (l[size_t(block * kPlayerBlockFrames + i)] != 0) return false;
    return true;
  }
  static QVariantMap effect(const char (&code)[5]) { return audioEffectDescription(fourCC(code), QString::fromLatin1(code)); }

  QTemporaryDir dir;
  std::unique_ptr<MovieFile> file;
  PulledAudioOutput* output = nullptr;
  std::unique_ptr<AudioTrackPlayer> player;
};

TEST_F(PlayerTest, WithoutEffectsPlaysTheSourceFromTheStartTime) {
  open();
  const double start = 0.5;
  player->doStartMoviePreview(&start);
  ASSERT_TRUE(player->playerRunning());
  const auto l = pull(10);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], expectedAt(22050 + int64_t(i)), 1e-5) << i;
}

TEST_F(PlayerTest, SourcesAtOtherRatesAndMonoComeOutAt44100OnBothChannels) {
  for (auto [rate, channels] : {std::pair{48000, 2}, std::pair{48000, 1}, std::pair{22050, 1}}) {
    SCOPED_TRACE(rate);
    open(rate, channels);
    const double start = 1.0;
    player->doStartMoviePreview(&start);
    std::vector<float> l(22050), r(22050);
    output->pull(l.data(), r.data(), 22050);
    // Past the resampler's settling, the sine of the source at full level, in place.
    double worst = 0;
    for (size_t i = 1000; i < l.size(); ++i) {
      worst = std::max(worst, double(std::fabs(l[i] - expectedAt(44100 + int64_t(i)))));
      ASSERT_EQ(l[i], r[i]);
    }
    EXPECT_LT(worst, 0.01);
  }
}

// Whole blocks of silence: the block that starts at or past a phase start still sounds; the
// first block that starts at or past the phase end is the last silent one. Block k starts at
// source frame start × 44100 + 512 k, whatever the rate of the source.
TEST_F(PlayerTest, MutePhasesSilenceWholeBlocks) {
  struct Case {
    double start;
    std::vector<AudioMuteSpan> phases;
    int firstSilent, lastSilent;  // blocks
  } cases[] = {
      {0.5, {{1.0, 1.5}}, 45, 87},   // before the phase: 22050 + 512·44 ≥ 44100 sounds, 45 is silent
      {1.2, {{1.0, 1.5}}, 0, 26},    // inside: silent from the first block
      {0.0, {{0.0, 0.1}}, 1, 9},     // a phase at the very start: the first block sounds
      {1.6, {{1.0, 1.5}}, -1, -1},   // after it: nothing silent
  };
  for (int rate : {44100, 48000}) {
    open(rate);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << rate << " start " << c.start);
      player->setMutePhases(c.phases);
      player->doStartMoviePreview(&c.start);
      const auto l = pull(100);
      player->doStopMoviePreview();
      for (int b = 0; b < 100 && (c.start + (b + 1) * 512 / 44100.0) < 2.0; ++b) {
        const bool silent = b >= c.firstSilent && b <= c.lastSilent;
        EXPECT_EQ(silentBlock(l, b), silent) << "block " << b;
      }
    }
  }
}

TEST_F(PlayerTest, MutePhasesChangedWhilePlayingApplyWithoutStopping) {
  open();
  const double start = 0.0;
  player->doStartMoviePreview(&start);
  pull(4);
  player->setMutePhases({{0.0, 1.9}});
  const auto l = pull(4);
  EXPECT_TRUE(silentBlock(l, 0));  // inside the new phase at once
  EXPECT_TRUE(player->playerRunning());
}

TEST_F(PlayerTest, TheOutPointStopsExactlyAndTheMediaEndEndsSilently) {
  open();
  LogCapture log;
  const double start = 0.5;
  player->setTrackInternalEndTime(1.0);
  player->doStartMoviePreview(&start);
  auto l = pull(60);
  EXPECT_NE(l[22049], 0);
  for (size_t i = 22050; i < l.size(); ++i) ASSERT_EQ(l[i], 0) << i;
  QCoreApplication::processEvents();
  EXPECT_FALSE(player->playerRunning());

  // The media (2 s) ends before the out point (5 s): the end without a word.
  player->setTrackInternalEndTime(5.0);
  const double late = 1.9;
  player->doStartMoviePreview(&late);
  l = pull(20);
  EXPECT_NE(l[4000], 0);
  for (size_t i = 4410 + 1; i < l.size(); ++i) ASSERT_EQ(l[i], 0) << i;
  QCoreApplication::processEvents();
  EXPECT_FALSE(player->playerRunning());
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(PlayerTest, ASecondStartOrStopDoesNothing) {
  open();
  const double start = 0.5, other = 1.5;
  player->doStopMoviePreview();  // while stopped
  EXPECT_FALSE(player->playerRunning());
  player->doStartMoviePreview(&start);
  pull(2);
  player->doStartMoviePreview(&other);  // ignored: reading goes on from 0.5
  const auto l = pull(1);
  EXPECT_NEAR(l[0], expectedAt(22050 + 1024), 1e-5);
  player->doStopMoviePreview();
  player->doStopMoviePreview();
  EXPECT_FALSE(player->playerRunning());
  // A start without a time goes on where reading stopped.
  player->doStartMoviePreview(nullptr);
  EXPECT_NEAR(pull(1)[0], expectedAt(22050 + 1536), 1e-5);
}

TEST_F(PlayerTest, EffectSettingsSurviveListChangesAndRebuildsKeepSounding) {
  open();
  player->setEffectDictionaries({effect("lpas"), effect("pmeq"), effect("dely"), effect("lpas")});
  ASSERT_EQ(player->unitCount(), 4);
  player->unitAtIndex(0)->setParameter(0, 1234);
  player->unitAtIndex(1)->setParameter(2, 7);
  player->unitAtIndex(2)->setParameter(1, 0.3f);
  player->unitAtIndex(3)->setParameter(0, 555);  // the second unit of a subtype keeps its own
  const Dictionary configurations = player->unitConfigurations();
  EXPECT_TRUE(configurations.contains(QVariant::fromValue<qlonglong>(fourCC("lpas"))));
  EXPECT_TRUE(configurations.contains(QStringLiteral("%1#1").arg(fourCC("lpas"))));

  const double start = 0.2;
  player->doStartMoviePreview(&start);
  pull(4);
  // The same list again: no rebuild.
  audio::EffectUnit* first = player->unitAtIndex(0);
  player->setEffectDictionaries(player->effectDictionaries());
  EXPECT_EQ(player->unitAtIndex(0), first);
  // Removing one keeps the others' settings, and the sound goes on.
  player->setEffectDictionaries({effect("lpas"), effect("dely"), effect("lpas")});
  EXPECT_EQ(player->unitAtIndex(0)->parameter(0), 1234);
  EXPECT_FLOAT_EQ(player->unitAtIndex(1)->parameter(1), 0.3f);
  EXPECT_EQ(player->unitAtIndex(2)->parameter(0), 555);
  const auto l = pull(8);
  double sum = 0;
  for (float v : l) sum += std::fabs(v);
  EXPECT_GT(sum, 100);
  EXPECT_TRUE(player->playerRunning());

  // Settings for a unit the list does not have are skipped.
  Dictionary other = configurations;
  other.insert(QVariant::fromValue<qlonglong>(fourCC("mrev")), QVariantMap{});
  player->configureUnitsFromDictionary(other);
  EXPECT_EQ(player->unitAtIndex(0)->parameter(0), 1234);
}

TEST_F(PlayerTest, AnUnknownSubtypeFailsTheBuildAndTheClipIsSilent) {
  open();
  LogCapture log;
  QVariantMap unknown = effect("lpas");
  unknown["filter"] = fourCC("zzzz");
  player->setEffectDictionaries({unknown});
  EXPECT_TRUE(log.contains("AUGraphNewNode failed"));
  EXPECT_TRUE(log.contains("rebuilding audio graph failed"));
  const double start = 0.2;
  player->doStartMoviePreview(&start);
  const auto l = pull(4);
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(silentBlock(l, b));
}

TEST_F(PlayerTest, TheChainLatencyIsMadeUp) {
  open();
  player->setEffectDictionaries({effect("lmtr")});  // 30 ms of look-ahead, no limiting at -6 dBFS
  EXPECT_GT(player->latencyFrames(), 1000);
  const double start = 0.5;
  player->doStartMoviePreview(&start);
  const auto l = pull(10);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], expectedAt(22050 + int64_t(i)), 1e-4) << i;
}

// Chains of other latencies swapped in while playing keep the sound on time: the new chain is
// fed from the frame that is due, and its latency is made up again.
TEST_F(PlayerTest, AChainSwappedInWhilePlayingMakesUpItsOwnLatency) {
  open();
  const double start = 0.5;
  player->doStartMoviePreview(&start);
  int64_t at = 22050;
  for (const QList<QVariantMap>& chain : {QList<QVariantMap>{effect("lmtr")}, QList<QVariantMap>{},
                                          QList<QVariantMap>{effect("lmtr"), effect("lmtr")}}) {
    player->setEffectDictionaries(chain);
    SCOPED_TRACE(player->latencyFrames());
    const auto l = pull(6);
    for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], expectedAt(at + int64_t(i)), 1e-4) << i;
    at += int64_t(l.size());
  }
}

// Read ahead by the chain's latency, the source's last frames are still inside the chain when it
// ends: they come out before the end is reported, so the out point is exact with effects too.
TEST_F(PlayerTest, TheChainGivesItsLastFramesBeforeTheEnd) {
  open();
  player->setEffectDictionaries({effect("lmtr")});
  player->setTrackInternalEndTime(1.0);
  const double start = 0.5;
  player->doStartMoviePreview(&start);
  std::vector<float> heard;
  // Block by block, with the main thread's events in between, as a sound server pulls.
  for (int b = 0; b < 100 && player->playerRunning(); ++b) {
    const auto l = pull(1);
    heard.insert(heard.end(), l.begin(), l.end());
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(player->playerRunning());
  ASSERT_GE(heard.size(), 22050u);
  for (size_t i = 0; i < 22050; ++i) ASSERT_NEAR(heard[i], expectedAt(22050 + int64_t(i)), 1e-4) << i;
  for (size_t i = 22050; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
  EXPECT_LT(heard.size(), 22050u + 2 * kPlayerBlockFrames);
}

// The output's own thread renders while the main thread hands over mute phases and chains and
// serves the end of the data: nothing waits on the other side (run under --tsan as well).
TEST_F(PlayerTest, RenderingOnItsOwnThreadTakesHandoversAndEndsWithoutWaiting) {
  open();
  player->setTrackInternalEndTime(1.5);
  const double start = 0.0;
  player->doStartMoviePreview(&start);
  std::atomic<bool> done{false};
  std::thread renderer([&] {
    std::vector<float> l(kPlayerBlockFrames), r(kPlayerBlockFrames);
    while (!done) output->pull(l.data(), r.data(), kPlayerBlockFrames);
  });
  QElapsedTimer bound;
  bound.start();
  for (int step = 0; player->playerRunning() && bound.elapsed() < 60000; ++step) {
    if (step % 3 == 0) player->setMutePhases({{0.1 * (step % 10), 0.1 * (step % 10) + 0.05}});
    if (step % 50 == 0) player->setEffectDictionaries(step % 100 ? QList<QVariantMap>{effect("lpas")} : QList<QVariantMap>{});
    // Waits for the end-of-data call (or a short while) before the next handover.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
  }
  done = true;
  renderer.join();
  EXPECT_FALSE(player->playerRunning());
}

class UndoRecorder : public AudioTrackPlayer::Delegate {
 public:
  void registerForUndoWithPreviousConfiguration(const Dictionary& previous) override { registrations.append(previous); }
  QList<Dictionary> registrations;
};

TEST_F(PlayerTest, EachParameterChangeRegistersOneUndoWithTheSettingsFromBefore) {
  open();
  UndoRecorder undo;
  player->setDelegate(&undo);
  player->setEffectDictionaries({effect("pmeq")});
  EXPECT_TRUE(undo.registrations.isEmpty());  // building and restoring register nothing
  const Dictionary before = player->unitConfigurations();
  player->unitAtIndex(0)->setParameter(2, 5);
  ASSERT_EQ(undo.registrations.size(), 1);
  EXPECT_EQ(undo.registrations[0], before);
  player->unitAtIndex(0)->setParameter(2, 5);  // no change, no step
  player->unitAtIndex(0)->setParameter(2, 6);
  ASSERT_EQ(undo.registrations.size(), 2);
  // Undo: the previous settings go back without registering.
  player->configureUnitsFromDictionary(undo.registrations[0]);
  EXPECT_EQ(player->unitAtIndex(0)->parameter(2), 0);
  EXPECT_EQ(undo.registrations.size(), 2);
  // A preset is one step.
  player->setPresetAtUnitIndex(0, 0);
  EXPECT_EQ(undo.registrations.size(), 3);
}

TEST_F(PlayerTest, PresetsAreListedChosenIndexedAndRestored) {
  open();
  player->setEffectDictionaries({effect("dely")});
  const auto presets = player->presetsOfUnitAtIndex(0);
  ASSERT_GE(presets.size(), 2);
  EXPECT_EQ(player->indexOfCurrentlySelectedPresetForUnitAtIndex(0), -1);
  EXPECT_TRUE(player->presetDataForUnitAtIndex(0).isEmpty());
  const int number = presets[1].value("presetNumber").toInt();
  player->setPresetAtUnitIndex(number, 0);
  EXPECT_EQ(player->indexOfCurrentlySelectedPresetForUnitAtIndex(0), 1);
  const QByteArray data = player->presetDataForUnitAtIndex(0);
  ASSERT_EQ(data.size(), 8);
  EXPECT_EQ(qFromLittleEndian<qint32>(data.constData()), number);
  EXPECT_EQ(data.mid(4), QByteArray(4, 0));  // no pointer value in documents
  const Dictionary saved = player->unitConfigurations();
  // A fresh player gets settings and preset back.
  auto out = std::make_unique<PulledAudioOutput>();
  AudioTrackPlayer other(file->track(0), std::move(out));
  other.setEffectDictionaries({effect("dely")});
  other.configureUnitsFromDictionary(saved);
  EXPECT_EQ(other.indexOfCurrentlySelectedPresetForUnitAtIndex(0), 1);
  EXPECT_FLOAT_EQ(other.unitAtIndex(0)->parameter(1), player->unitAtIndex(0)->parameter(1));
  LogCapture log;
  player->setPresetAtUnitIndex(99, 0);
  EXPECT_TRUE(log.contains("error setting preset, 99"));
}

TEST_F(PlayerTest, ADamagedTrackEndsTheSoundAtTheDamageWithOneLogLine) {
  const QString path =
      writeSoundMovie(dir.filePath("damaged.mov"), 44100, 2, 2.0, /*fastStart=*/true);
  file = MovieFile::open(path);
  ASSERT_TRUE(file);
  {
    // The second half of the samples goes after the movie was opened (a file cut short).
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
  }
  auto out = std::make_unique<PulledAudioOutput>();
  output = out.get();
  player = std::make_unique<AudioTrackPlayer>(file->track(0), std::move(out));
  LogCapture log;
  const double start = 0.0;
  player->doStartMoviePreview(&start);
  const auto l = pull(200);  // 2.3 s
  EXPECT_NE(l[1000], 0);
  EXPECT_TRUE(silentBlock(l, 199));
  QCoreApplication::processEvents();
  EXPECT_FALSE(player->playerRunning());
  // One line of ours (the file layer logs its own failed read as well).
  EXPECT_EQ(log.lines().filter("sound track damaged").size(), 1) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace tvx
