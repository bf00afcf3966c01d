// When tavolux-recorder's tracks begin, splice and end, measured on the movie: a clock window on
// the test X server is what the screen track records (so every frame tells when it was read),
// and a ramp played into the test speakers is what their monitor's sound track records (so
// every sample tells its own time). The GUI program's side is the driver; the movie is read with
// ffprobe and ffmpeg. The bounds are the recording's frame interval; where a bound depends on
// the recorder's threads getting a processor at the start (the call reaching its main thread,
// the sound's first delivery, the real start's thread), it allows for the longest wait a thread
// of normal priority saw meanwhile in this process (SchedulingProbe): that is nothing on an idle
// machine, so there the bound is the interval itself.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <cmath>
#include <cstring>

#include "../../platform/movie/MovieTestSupport.h"
#include "ClockWindow.h"
#include "PulseTestSupport.h"
#include "RecorderDriver.h"
#include "RecorderProgramSupport.h"
#include "SchedulingProbe.h"
#include "TestSupport.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "library/MovieEntryDetails.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/camera/CameraDevices.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::ClockWindow;
using tvx::test::RampTone;
using tvx::test::RecorderDriver;

constexpr int kFrameRate = 20;
// The clock window's top-left corner on the test X server (1280 × 800), away from where other
// tests' windows usually go.
const QPoint kClockAt(740, 740);
constexpr double kInterval = 1.0 / kFrameRate;
// The hand-overs between threads of normal priority from the start call to the first frame
// written (see above).
constexpr int kStartHandOvers = 3;
// How long the start is measured: it is over well within this, also on a loaded machine.
constexpr double kStartSeconds = 1.5;

// A frame of the screen track: its movie time and the clock it shows (none: no clock read).
struct ShownClock {
  double movieTime;
  std::optional<uint32_t> ms;
};

// Every frame of the screen track, in order.
std::vector<ShownClock> shownClocks(const QString& path) {
  const QSize size = ClockWindow::size();
  const QByteArray times = tvx::test::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "frame=pts_time", "-of", "csv=p=0", path});
  const QByteArray pixels = tvx::test::runTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                                                "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  const QList<QByteArray> lines = times.trimmed().split('\n');
  const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
  std::vector<ShownClock> out;
  for (qsizetype i = 0; i < lines.size() && (i + 1) * frameBytes <= pixels.size(); ++i)
    out.push_back({lines[i].toDouble(), ClockWindow::read(reinterpret_cast<const uint8_t*>(pixels.constData()) +
                                                              i * frameBytes,
                                                          size.width() * 3)});
  return out;
}

// The ramp's time in each frame of the first sound track (its first channel).
std::vector<double> rampTimes(const QString& path) {
  const QByteArray pcm = tvx::test::runTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f",
                                             "s16le", "-acodec", "pcm_s16le", "-"});
  std::vector<double> out;
  for (qsizetype i = 0; i + 4 <= pcm.size(); i += 4) {
    int16_t v;
    std::memcpy(&v, pcm.constData() + i, 2);
    out.push_back(RampTone::secondsOf(v));
  }
  return out;
}

// Where the time a track shows jumps ahead of the movie's time by more than half a second: the
// movie time of the first frame after each jump, and the jump.
struct Splice {
  double at;      // movie time of the first frame after it
  double before;  // movie time of the last frame before it
  double jump;    // seconds left out
};
std::vector<Splice> splicesOf(const std::vector<std::pair<double, double>>& movieAndShown, double* largestOther) {
  std::vector<Splice> out;
  *largestOther = 0;
  for (size_t i = 1; i < movieAndShown.size(); ++i) {
    const double step = (movieAndShown[i].second - movieAndShown[i].first) -
                        (movieAndShown[i - 1].second - movieAndShown[i - 1].first);
    if (step > 0.5) out.push_back({movieAndShown[i].first, movieAndShown[i - 1].first, step});
    else *largestOther = std::max(*largestOther, std::fabs(step));
  }
  return out;
}

struct TrackSpan {
  QString type;
  double start = 0, end = 0;
};
std::vector<TrackSpan> trackSpans(const QString& path) {
  const QJsonObject probe = tvx::test::ffprobe(path);
  std::vector<TrackSpan> out;
  for (const QJsonValue& v : probe["streams"].toArray()) {
    const QJsonObject s = v.toObject();
    const double start = s["start_time"].toString().toDouble();
    out.push_back({s["codec_type"].toString(), start, start + s["duration"].toString().toDouble()});
  }
  return out;
}

class RecordingTimingTest : public ::testing::Test {
 protected:
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  RecorderDriver driver;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<ClockWindow> clock;
  std::unique_ptr<RampTone> ramp;
  QString path;

  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(driver.ok()) << "no private session bus";
    AudioHardwareSystem::setBackend(nullptr);
    domain = QStringLiteral("com.quorvel.TavoluxTests.RecordingTiming.") +
             QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), double(kFrameRate)}});
    clock = std::make_unique<ClockWindow>(kClockAt);
    ASSERT_TRUE(clock->ok());
    ramp = std::make_unique<RampTone>("test_speakers");
    ASSERT_TRUE(ramp->ok());
    driver.environment().insert("TAVOLUX_SYNTHETIC_CAMERA", "1");
    ASSERT_TRUE(driver.vend());
    ASSERT_TRUE(driver.launch());
    ASSERT_TRUE(driver.waitForAnnouncement()) << driver.output().toStdString();
  }
  void TearDown() override {
    if (HasFailure() && !path.isEmpty()) std::cerr << "recorder's output:\n" << driver.output().toStdString() << "\n";
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }

  // The clock window recorded as a fixed area, the mouse layer and the synthetic camera on, the
  // test speakers' monitor as the sound.
  QVariantMap request(double timeLimit = 0) {
    const auto main = mainScreen();
    EXPECT_TRUE(main);
    RecordRequestInputs in;
    in.tavoluxState = 1;
    const QSize size = ClockWindow::size();
    in.captureRect = QRectF(kClockAt.x(), main->frame.height() - kClockAt.y() - size.height(), size.width(), size.height());
    in.screens = {*main};
    in.audioDevices = tvx::test::testSpeakersAsTheOnlySound();
    QVariantMap m = driver.buildRequest(*defaults, in);
    m.insert(K::recordMode, qint32(2));
    m.insert(K::recordMouse, true);
    m.insert(K::recordISight, true);
    m.insert(K::cameraDeviceUniqueID, kSyntheticCameraID);
    m.insert(K::iSightSize, QVariant::fromValue(QList<double>{160, 120}));
    m.insert(K::recordTimeout, timeLimit);
    path = m.value(K::path).toString();
    return m;
  }
  void prepare(const QVariantMap& m) {
    const QDBusMessage reply = driver.prepare(m);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  void waitForTheEnd() {
    ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"), 60000)) << driver.output().toStdString();
    ASSERT_TRUE(driver.waitForExit());
    EXPECT_EQ(driver.exitCode(), 0);
  }
  // Every track (screen, mouse layer, camera, sound) starts at the movie's start and ends where
  // the others do, within a frame interval; together they last `seconds`, within `tolerance`.
  // Each bound also allows for the waits `startDelay` of the start's hand-overs (a track that
  // began later ends as much later).
  void expectTracksTogether(double seconds, double tolerance, double startDelay) {
    const std::vector<TrackSpan> spans = trackSpans(path);
    ASSERT_EQ(spans.size(), 4u);
    const double slack = kStartHandOvers * startDelay;
    for (size_t i = 0; i < spans.size(); ++i) {
      const TrackSpan& s = spans[i];
      SCOPED_TRACE(QStringLiteral("track %1 (%2)").arg(i + 1).arg(s.type).toStdString());
      SCOPED_TRACE("threads waited up to " + std::to_string(1000 * startDelay) + " ms for a processor at the start");
      EXPECT_NEAR(s.start, 0, kInterval + slack);
      EXPECT_NEAR(s.end, seconds, tolerance + slack);
      EXPECT_NEAR(s.end, spans.front().end, kInterval + slack);
    }
  }
};

// The first frame shows the screen as it was when startRecording was sent, not later than a
// frame interval after (and the start's waits for a processor); a time limit of 6 s gives 6 s
// of every track.
TEST_F(RecordingTimingTest, CaptureBeginsAtTheStartAndATimeLimitGivesItsLength) {
  prepare(request(6.0));
  tvx::test::SchedulingProbe probe(kStartSeconds);
  const uint32_t sent = ClockWindow::nowMs();
  ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  waitForTheEnd();
  probe.stop();
  const double delay = probe.longestDelay();

  const std::vector<ShownClock> frames = shownClocks(path);
  ASSERT_FALSE(frames.empty());
  EXPECT_DOUBLE_EQ(frames.front().movieTime, 0);
  ASSERT_TRUE(frames.front().ms) << "the first frame shows no clock";
  const int32_t late = int32_t(*frames.front().ms - sent);
  EXPECT_GE(late, -5) << "the first frame shows the screen before the start";  // the clock's redraw
  EXPECT_LE(late, int32_t(1000 * (kInterval + kStartHandOvers * delay)))
      << "the first frame comes " << late << " ms after the start; threads waited up to " << 1000 * delay
      << " ms for a processor meanwhile";
  expectTracksTogether(6.0, kInterval, delay);
  EXPECT_NEAR(tvx::test::ffprobe(path)["format"].toObject()["duration"].toString().toDouble(), 6.0, kInterval);
}

// Two pauses: the picture and the sound leave out the same stretches, cut where the pause began,
// and go on from where it ended; every track ends together.
TEST_F(RecordingTimingTest, PausesCutSoundAndPictureAtTheSameMomentsAndTheTracksEndTogether) {
  prepare(request());
  tvx::test::SchedulingProbe probe(kStartSeconds);
  ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  QElapsedTimer recorded;
  recorded.start();
  double paused = 0;
  auto pauseFor = [&](int ms) {
    ASSERT_EQ(driver.call(QStringLiteral("pauseRecord")).type(), QDBusMessage::ReplyMessage);
    QElapsedTimer pause;
    pause.start();
    tvx::test::pumpFor(ms);
    ASSERT_EQ(driver.call(QStringLiteral("pauseRecord")).type(), QDBusMessage::ReplyMessage);
    paused += pause.elapsed() / 1000.0;
  };
  tvx::test::pumpFor(2500);
  pauseFor(1500);
  tvx::test::pumpFor(3000);
  pauseFor(2000);
  tvx::test::pumpFor(3000);
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  const double seconds = recorded.elapsed() / 1000.0 - paused;
  waitForTheEnd();
  EXPECT_EQ(driver.pauseStates(), (QList<bool>{true, false, true, false}));

  // The picture: each frame's clock against its movie time. A frame may miss the clock (another
  // test's pointer or window passing over it); nearly all show it.
  std::vector<std::pair<double, double>> picture;
  const std::vector<ShownClock> frames = shownClocks(path);
  for (const ShownClock& f : frames)
    if (f.ms) picture.emplace_back(f.movieTime, *f.ms / 1000.0);
  EXPECT_GE(picture.size(), frames.size() * 9 / 10);
  double pictureJitter = 0;
  const std::vector<Splice> cuts = splicesOf(picture, &pictureJitter);
  // The sound: each sample's ramp time against its movie time.
  const std::vector<TrackSpan> spans = trackSpans(path);
  ASSERT_EQ(spans.size(), 4u);
  const std::vector<double> ramp = rampTimes(path);
  ASSERT_FALSE(ramp.empty());
  std::vector<std::pair<double, double>> sound;
  sound.reserve(ramp.size());
  for (size_t n = 0; n < ramp.size(); ++n) sound.emplace_back(spans[3].start + double(n) / RampTone::kRate, ramp[n]);
  double soundJitter = 0;
  const std::vector<Splice> soundCuts = splicesOf(sound, &soundJitter);

  ASSERT_EQ(cuts.size(), 2u);
  ASSERT_EQ(soundCuts.size(), 2u);
  EXPECT_LT(soundJitter, 0.005) << "the sound has a gap or a repeat outside the pauses";
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "the first pause" : "the second pause");
    // The sound's cut lies between the picture's last frame before the pause and its first
    // after (each read within a frame interval of the moment), and leaves out as much.
    EXPECT_GE(soundCuts[k].at, cuts[k].before - kInterval);
    EXPECT_LE(soundCuts[k].at, cuts[k].at + kInterval);
    EXPECT_NEAR(soundCuts[k].jump, cuts[k].jump, 2 * kInterval);
  }
  // The time recorded, as the calls' round trips allow it to be told.
  probe.stop();
  expectTracksTogether(seconds, 0.25, probe.longestDelay());
  // The library's Duration (the longest track, in whole seconds) is the picture's.
  EXPECT_NEAR(readMovieEntryDetails(path).duration, spans[0].end, 0.5 + kInterval);
}

}  // namespace
}  // namespace tvx::recorder
