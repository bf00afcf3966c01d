// The hint-sound player: the built-in sink, the decoded duration, one playback at a time, and
// the sounds of resources/sounds heard on the built-in sink's monitor only.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "AudioFakeFixture.h"
#include "PulseTestSupport.h"
#include "audio/AudioDevicesController.h"
#include "audio/BuiltInAudioPlayer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {
namespace {

using test::AudioFakeTest;

// Offers a speaker sink at 44100 Hz and a USB sink at 48000 Hz, with the USB sink as the default.
// A player that merely followed the default would therefore show up in the sink name and the rate.
class BuiltInAudioPlayerTest : public AudioFakeTest {
 protected:
  void SetUp() override {
    AudioFakeTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    speakers = FakeAudioBackend::sink("speakers", "Speakers", 2, 44100, {{"device.form_factor", "speaker"}});
    usb = FakeAudioBackend::sink("usb", "USB", 2, 48000, {{"device.bus", "usb"}});
    fake->setDevices({usb, speakers});
    fake->setDefaultOutputDevice(usb.id);
  }
  // A sine of the given length made by ffmpeg (PCM in CAF, or AAC in M4A).
  QString makeSound(const QString& name, double seconds, const QStringList& codec) {
    const QString path = dir.filePath(name);
    int exitCode = -1;
    // A failed ffmpeg run is reported by the EXPECT below but does not end the calling test, so
    // the returned path may name a file that is missing or incomplete.
    test::runTool(QStringList{"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)} +
                      codec + QStringList{path},
                  &exitCode);
    EXPECT_EQ(exitCode, 0);
    return path;
  }
  QTemporaryDir dir;
  AudioDeviceRecord speakers, usb;
};

TEST_F(BuiltInAudioPlayerTest, PlaysOnTheBuiltInSinkAndCleansUpAfterTheDecodedDuration) {
  struct Case {
    const char* file;
    QStringList codec;
    size_t frames;  // at least
  } cases[] = {
      {"pcm.caf", {"-c:a", "pcm_s16le"}, 110250},
      {"aac.m4a", {"-c:a", "aac"}, 110250},  // variable packets: the frames are counted as decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The clock is replaced before the player exists, so the 2.5 seconds pass through advance()
    // and not in real time.
    FakeClock clock;
    ScopedClock scoped(clock);
    auto player = BuiltInAudioPlayer::initWithPath(makeSound(c.file, 2.5, c.codec));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->builtInDeviceID(), speakers.id);
    EXPECT_GE(player->decodedFrames(), c.frames);
    // 2.5 s at 44100 Hz are 110250 frames. AAC comes in whole packets of 1024 frames, so its end
    // is rounded up, for example to 108 packets or 110592 frames; the margin of 4096 leaves room
    // for that.
    EXPECT_LT(player->decodedFrames(), c.frames + 4096);
    // The fake keeps its calls from one case to the next, so the counts are taken relative to this
    // value.
    const int before = fake->playCalls().size();
    player->play();
    player->play();  // while playing: nothing
    // Asserted, because last() below needs an entry to read.
    ASSERT_EQ(fake->playCalls().size(), before + 1);
    EXPECT_EQ(fake->playCalls().last().sink, "speakers");
    EXPECT_EQ(fake->playCalls().last().sampleRate, 44100);
    EXPECT_TRUE(player->currentlyPlaying());
    // The two steps lie on either side of the end: 0.01 s before it the player still counts as
    // playing, 0.01 s after it no longer.
    clock.advance(player->duration() - 0.01);
    EXPECT_TRUE(player->currentlyPlaying());
    clock.advance(0.02);
    EXPECT_FALSE(player->currentlyPlaying());
    player->play();  // idle again: plays again
    EXPECT_EQ(fake->playCalls().size(), before + 2);
  }
}

TEST_F(BuiltInAudioPlayerTest, NoFileOrNoOutputAtAllGivesNoPlayer) {
  // A sound that can be played, so that the null player at the end can only come from the missing
  // output.
  const QString path = makeSound("short.caf", 0.1, {"-c:a", "pcm_s16le"});
  EXPECT_EQ(BuiltInAudioPlayer::initWithPath(dir.filePath("missing.caf")), nullptr);
  EXPECT_EQ(BuiltInAudioPlayer::initWithPath(QString()), nullptr);
  // Our sink is both the sole device and the default, which leaves nothing to fall back to.
  fake->setDevices({ourSink()});
  fake->setDefaultOutputDevice(ourSink().id);
  LogCapture log;
  EXPECT_EQ(BuiltInAudioPlayer::initWithPath(path), nullptr) << "our own sink is no output to hear a hint on";
  EXPECT_TRUE(log.contains("built in audio device could not be determined"));
}

// Without a built-in output the hint plays where the user listens outside the recording's
// routing: the default output when it is not ours; while a recording routes the outputs into our
// sink, the default saved before the switch, never our sink (the hint would be in the movie).
TEST_F(BuiltInAudioPlayerTest, WithoutABuiltInOutputHintsPlayOnTheOutputBeforeTheRouting) {
  const QString path = makeSound("hint.caf", 0.2, {"-c:a", "pcm_s16le"});
  const auto hdmi = FakeAudioBackend::sink("hdmi", "HDMI", 2, 48000, {});
  fake->setDevices({usb, hdmi, ourSink()});
  fake->setDefaultOutputDevice(usb.id);
  FakeClock clock;
  ScopedClock scoped(clock);
  LogCapture log;
  auto player = BuiltInAudioPlayer::initWithPath(path);
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(log.contains("plays on the default output outside the recording's routing"));
  // Plays once and returns the sink that got the sound. The clock is moved past the end each time,
  // because play() does nothing while a sound is still running and the next case would then report
  // "(none)".
  const auto playOnce = [&]() -> QString {
    const int before = fake->playCalls().size();
    player->play();
    clock.advance(player->duration() + 0.01);
    EXPECT_FALSE(player->currentlyPlaying());
    return fake->playCalls().size() == before + 1 ? fake->playCalls().last().sink : QStringLiteral("(none)");
  };
  const struct {
    const char* what;
    AudioDeviceRecord defaultOutput;
    QString saved;  // the default saved when a recording routed the outputs ("": none)
    QString heard;
  } cases[] = {
      {"the default output", usb, QString(), "usb"},
      {"a recording routes the outputs into our sink", ourSink(), "usb", "usb"},
      {"the user chose another output since", hdmi, "usb", "hdmi"},
      {"routed, with the saved output gone", ourSink(), "gone", "usb"},
  };
  // One player serves all four cases, so the output has to be chosen at play() and not kept from
  // initWithPath: the same object is heard on usb, then on hdmi, then on usb again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case saved; otherwise a case with an empty `saved` would still
    // find an old default.
    QFile::remove(AudioDevicesController::savedOutputsPath());
    if (!c.saved.isEmpty()) AudioDevicesController::saveDefaultOutput(c.saved);
    fake->setDefaultOutputDevice(c.defaultOutput.id);
    EXPECT_EQ(playOnce(), c.heard);
  }
}

// A file that can be opened but not decoded still gives a player. The failure shows in the log,
// nothing reaches the sink, and the player does not stay stuck in its playing state.
TEST_F(BuiltInAudioPlayerTest, ADamagedFileLogsNumberedErrorsAndStillCleansUp) {
  const QString path = dir.filePath("damaged.caf");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  static const char damaged[] = "caff\0\1\0\0 this is not a sound";
  // The array has zero bytes in its middle, where strlen would stop after "caff". Its sizeof
  // counts them, and the subtraction leaves out the closing zero.
  f.write(damaged, sizeof damaged - 1);
  f.close();
  FakeClock clock;
  ScopedClock scoped(clock);
  LogCapture log;
  auto player = BuiltInAudioPlayer::initWithPath(path);
  ASSERT_NE(player, nullptr);
  player->play();
  EXPECT_TRUE(fake->playCalls().isEmpty());
  // Matches lines such as "#01: -50". The second kind of line looked for below is four bytes
  // between angle brackets, six characters in all.
  QRegularExpression numbered("^#\\d\\d: -?\\d+$");
  bool sawNumber = false, sawBytes = false;
  for (const QString& line : log.lines()) {
    sawNumber |= numbered.match(line).hasMatch();
    sawBytes |= line.startsWith('<') && line.endsWith('>') && line.size() == 6;
  }
  EXPECT_TRUE(sawNumber) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(sawBytes);
  clock.advance(0.001);
  EXPECT_FALSE(player->currentlyPlaying());
}

TEST(BuiltInAudioPlayerLog, StatusAndItsBytesAsTheyLieInMemory) {
  LogCapture log;
  BuiltInAudioPlayer::logErr(0);
  EXPECT_TRUE(log.lines().isEmpty());
  // fourCC puts 'd' into the highest byte, so in memory the lowest byte '?' comes first and the
  // text reads backwards.
  BuiltInAudioPlayer::logErr(OSStatus(fourCC("dta?")));
  ASSERT_EQ(log.lines().size(), 2);
  EXPECT_TRUE(log.lines()[0].endsWith(QStringLiteral(": %1").arg(OSStatus(fourCC("dta?")))));
  EXPECT_EQ(log.lines()[1], "<?atd>");  // little-endian memory
}

// ---- the private server ---------------------------------------------------------------------------

class BuiltInAudioPlayerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    AudioHardwareSystem::setBackend(nullptr);
    // The test below proves something only if the default sink is not the built-in one.
    ASSERT_EQ(test::pactl({"get-default-sink"}), "usb_headset");
  }
};

TEST_F(BuiltInAudioPlayerServerTest, HintSoundsAreHeardOnTheBuiltInSinkOnly) {
  test::MonitorListener builtIn("test_speakers.monitor"), other("usb_headset.monitor");  // usb_headset is the default
  ASSERT_TRUE(builtIn.started());
  ASSERT_TRUE(other.started());
  for (const char* name : {"RecordWillTerminate.caf", "CountdownSingleShort1.m4a", "CountdownSingleShort2.m4a",
                           "CountdownSingleShort3.m4a", "ExportDone.caf"}) {
    SCOPED_TRACE(name);
    auto player = BuiltInAudioPlayer::initWithPath(resourcePath(QStringLiteral("sounds/%1").arg(name)));
    ASSERT_NE(player, nullptr);
    EXPECT_GT(player->duration(), 0.1);
    // The tail of the previous sound must have died away before the count is taken, or it would
    // pass for the new one.
    ASSERT_TRUE(builtIn.waitForQuiet());
    const long before = builtIn.loudSamples();
    player->play();
    EXPECT_TRUE(builtIn.waitForSound(before));
    player->cleanup();
  }
  // Both listeners are stopped before the final count, which then covers the whole run of five
  // sounds.
  builtIn.stop();
  other.stop();
  EXPECT_EQ(other.loudSamples(), 0);
}

}  // namespace
}  // namespace tvx
