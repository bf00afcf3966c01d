// tavolux-recorder killed outright in the middle of a recording, with every track it records:
// the movie the library scan rebuilds plays in ffprobe and ffmpeg, each of its tracks lacks at
// most the last checkpoint interval and a frame, and they end within a frame of each other, with
// the screen, the mouse layer, the camera, the sound, the chapter marks and the recorded events
// up to there.

#include <gtest/gtest.h>
#include <signal.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "PrivateBus.h"
#include "PulseTestSupport.h"
#include "RecorderDriver.h"
#include "RecorderProgramSupport.h"
#include "RecordingChecks.h"
#include "SchedulingProbe.h"
#include "TestSupport.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "library/MovieLibraryFolder.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/camera/CameraDevices.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::RecorderDriver;

// The kill moments, seconds after the real start: drawn once from std::mt19937 seeded with 64,
// uniform on [5, 25) s and rounded to the hundredth, and kept here as drawn, so that a failure
// is repeated with the same moments whatever the standard library.
constexpr unsigned kSeed = 64;
constexpr double kKillMoments[] = {20.44, 16.04, 22.25, 11.50, 17.31, 22.28, 19.35, 23.70, 21.64, 15.45,
                                   24.08, 16.31, 7.53,  24.35, 23.87, 24.22, 21.12, 18.00, 11.08, 21.64};
// Recordings killed at the same time, each on a bus of its own with hot keys of its own.
constexpr int kAtOnce = 4;

// Control + option with: pause, stop, lock mouse, chapter mark (virtual key codes), and the X
// key symbol of the chapter mark's letter. No chapter key is the default one (K), which a
// recorder of another suite on the same X server may hold.
struct SlotKeys {
  RecorderHotKeys hotKeys;
  quint32 chapterKeySym;
};
const SlotKeys kSlotKeys[kAtOnce] = {
    {{{35, 0x1800}, {8, 0x1800}, {37, 0x1800}, {16, 0x1800}}, XKB_KEY_y},   // P C L Y
    {{{31, 0x1800}, {9, 0x1800}, {11, 0x1800}, {38, 0x1800}}, XKB_KEY_j},   // O V B J
    {{{34, 0x1800}, {7, 0x1800}, {45, 0x1800}, {4, 0x1800}}, XKB_KEY_h},    // I X N H
    {{{32, 0x1800}, {6, 0x1800}, {46, 0x1800}, {5, 0x1800}}, XKB_KEY_g},    // U Z M G
};

// The recorder's checkpoint interval (RecordingCoordinator).
constexpr double kCheckpointInterval = 1.0;

struct Outcome {
  double killAt = 0;    // seconds after the real start, as drawn
  // Seconds from the requested start to the kill: more than was recorded, since the real start
  // comes once every source has delivered.
  double recorded = 0;
  // Seconds from the real start, as the driver noticed it (a little after it), to the kill:
  // less than was recorded.
  double sinceStart = 0;
  double movie = -1;    // the rebuilt movie's duration
  double spread = 0;  // between the earliest and the latest end of its tracks
  double late = 0;    // what the machine held a ready thread back at most during the recording
  // How much later than the driver noticed the recording's time began, from the first chapter
  // mark (the recorder's time of it less the driver's of its key): at most that much more was
  // recorded than `sinceStart` (the key's way to the recorder makes it an upper bound).
  std::optional<double> startNoticedLate{};
  std::vector<std::pair<QString, double>> shortBy{};  // each track's end short of the kill
  qint64 fileBytes = 0, journalBytes = 0;  // as the kill left them
  int marks = 0;  // chapter marks the recorder took before the rebuilt movie's end
  QStringList problems{};
};

class RecorderCrashTest : public ::testing::Test {
 protected:
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  QString domain = QStringLiteral("com.quorvel.TavoluxTests.RecorderCrash");
  std::unique_ptr<UserDefaults> defaults;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    defaults = tvx::test::freshRecordingDefaults(domain);
  }
  void TearDown() override {
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }
};

// One recording from its launch to its kill.
struct Slot {
  int index = 0;
  std::unique_ptr<RecorderDriver> driver;
  QVariantMap request;
  QString path;
  QElapsedTimer requested;  // since the requested start
  QElapsedTimer recorded;   // since the real start, as the driver noticed it
  qsizetype pausesBefore = 0;
  bool typed = false;
  int markKeysTyped = 0;
  double lastMarkKeyAt = 0;
  double firstMarkKeyAt = 0;
  size_t kill = 0;  // which of the moments
  std::unique_ptr<tvx::test::SchedulingProbe> probe;  // from the launch to the kill
  // Checking: killed, its movie checked; the driver (whose home holds the recordings folder and
  // whose name on the bus is the slot's) stays until the checks end.
  enum class Step { Free, WaitingForStart, Recording, Checking } step = Step::Free;
};

TEST_F(RecorderCrashTest, AKilledRecordingIsRebuiltWithEveryTrackShortOfAtMostACheckpointAndAFrame) {
  TVX_REQUIRE_PRIVATE_PULSE();
  // TAVOLUX_KILL_AT="6.30,19.86" repeats chosen moments alone.
  std::vector<Outcome> outcomes;
  for (const QString& at : qEnvironmentVariable("TAVOLUX_KILL_AT").split(',', Qt::SkipEmptyParts))
    outcomes.push_back({at.toDouble()});
  if (outcomes.empty())
    for (const double at : kKillMoments) outcomes.push_back({at});

  // The sound the system plays into the test speakers, through their monitor; the synthetic camera.
  const QList<QVariantMap> audioDevices = tvx::test::testSpeakersAsTheOnlySound();
  tvx::test::Tone tone("test_speakers");
  ASSERT_TRUE(tone.ok());

  // A window in the recorded area (100, 100, 320 x 240, y up) whose colour changes all the time,
  // and the pointer going round inside it: the screen and the mouse layer never rest.
  const QRectF screen = mainScreen()->frame;
  const xcb_window_t window = x.createWindow(QRect(120, int(screen.height()) - 320, 280, 200), 0x204060);
  x.sync();

  Slot running[kAtOnce];
  QString buses[kAtOnce];
  for (int i = 0; i < kAtOnce; ++i) {
    running[i].index = i;
    QString why;
    buses[i] = tvx::test::anotherSessionBus(&why);
    ASSERT_FALSE(buses[i].isEmpty()) << why.toStdString();
  }
  size_t next = 0, done = 0;
  auto begin = [&](Slot& s) {
    s.probe = std::make_unique<tvx::test::SchedulingProbe>();
    s.driver = std::make_unique<RecorderDriver>(nullptr, buses[s.index]);
    ASSERT_TRUE(s.driver->ok());
    s.driver->environment().insert("TAVOLUX_SYNTHETIC_CAMERA", "1");
    ASSERT_TRUE(s.driver->vend());
    ASSERT_TRUE(s.driver->launch());
    ASSERT_TRUE(s.driver->waitForAnnouncement()) << s.driver->output().toStdString();
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(100, 100, 320, 240);
    in.screens = {*mainScreen()};
    in.audioDevices = audioDevices;
    in.hotKeys = kSlotKeys[s.index].hotKeys;
    s.request = s.driver->buildRequest(*defaults, in);
    s.request.insert(K::recordMode, qint32(2));
    s.request.insert(K::recordMouse, true);
    s.request.insert(K::recordNormalKeys, true);
    s.request.insert(K::recordISight, true);
    s.request.insert(K::cameraDeviceUniqueID, kSyntheticCameraID);
    s.request.insert(K::iSightSize, QVariant::fromValue(QList<double>{160, 120}));
    s.path = s.request.value(K::path).toString();
    const QDBusMessage reply = s.driver->prepare(s.request);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(s.driver->call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
    s.requested.start();
    s.kill = next++;
    s.typed = false;
    s.markKeysTyped = 0;
    s.pausesBefore = s.driver->pauseStates().size();
    s.step = Slot::Step::WaitingForStart;
  };
  // The recorder is gone: the library's rebuild, then the movie against what was recorded. The
  // checks take seconds (the rebuild, ffprobe, a strict decode): they run on a thread of their
  // own, so that the recordings still running are killed at their moments meanwhile.
  struct Killed {
    Slot* slot;
    std::thread checks;
    std::atomic<bool> done{false};
  };
  std::list<Killed> killed;
  struct JoinChecks {
    std::list<Killed>& killed;
    ~JoinChecks() {
      for (Killed& k : killed)
        if (k.checks.joinable()) k.checks.join();
    }
  } joinChecks{killed};
  auto check = [&outcomes](size_t kill, const QString path, const QString folder, const QVariantMap request,
                           const QString output, const double firstMarkKeyAt) {
    Outcome& o = outcomes[kill];
    const InterruptedRecordings found = recoverInterruptedRecordings(folder);
    if (found.rebuilt != QStringList{path}) o.problems << QStringLiteral("the library did not rebuild the movie");
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    if (left != QStringList{QFileInfo(path).fileName()})
      o.problems << QStringLiteral("the recordings folder holds [%1]").arg(left.join(", "));
    const std::optional<RecordRequest> decoded = decodeRecordRequest(request);
    tvx::test::ExpectedRecording expected = tvx::test::expectedFor(*decoded, "Tavolux Test Camera");
    // Every track, and the movie, at most 5 s short of what was recorded (the checks of a whole
    // recording); held tighter below.
    expected.recordedSeconds = o.recorded - 2.5;
    expected.tolerance = 2.5 + 0.05;
    expected.soundDevices = {"Test Speakers"};
    QString error;
    if (auto movie = MovieFile::open(path, &error)) {
      o.movie = double(movie->duration()) / movie->timeScale();
      // What the design gives: each track short of what was recorded by the time since the last
      // checkpoint (one interval) and one frame, and the tracks ending within a frame of each
      // other, the camera's too (its encoder holds no frame back). What was recorded is more than
      // the time since the start the driver noticed. On a loaded machine the recorder's
      // checkpoint timer may come late, and the last frame before it may still be on its way to
      // the disk: each by at most what the machine held a ready thread back during this
      // recording, which the probe beside it measured.
      const double frame = 1.0 / std::max(1, decoded->frameRate);
      double first = o.movie, last = 0;
      for (size_t i = 0; i < movie->trackCount(); ++i) {
        const MovieTrack* t = movie->track(i);
        const double end = double(t->duration()) / movie->timeScale();
        first = std::min(first, end);
        last = std::max(last, end);
        o.shortBy.push_back({t->name(), o.sinceStart - end});
        if (end < o.sinceStart - (kCheckpointInterval + frame + 2 * o.late))
          o.problems << QStringLiteral("the track \"%1\" ends %2 s before the kill, more than a checkpoint interval, a "
                                       "frame and twice %3 s the machine held a thread back")
                            .arg(t->name())
                            .arg(o.sinceStart - end, 0, 'f', 3)
                            .arg(o.late, 0, 'f', 3);
      }
      o.spread = last - first;
      // The movie's time unit is 1/600 s: a frame's end may round to the next.
      if (o.spread > frame + 1.0 / 600)
        o.problems << QStringLiteral("the tracks end %1 s apart, more than a frame").arg(o.spread, 0, 'f', 3);
    }
    // The marks the recorder logged, each at the recording time it took it: those before the
    // rebuilt movie's end are in it. A busy recorder may take a key late, so a mark can fall in
    // the last seconds that a kill may lose.
    static const QRegularExpression markLine(QStringLiteral("chapter mark \\d+ at ([0-9.]+) s"));
    for (auto it = markLine.globalMatch(output); it.hasNext();) {
      const double at = it.next().captured(1).toDouble();
      if (!o.startNoticedLate) o.startNoticedLate = at - firstMarkKeyAt;
      if (at < o.movie - 0.002) ++o.marks;
    }
    expected.chapterMarks = o.marks;
    // The "a" typed before the chapter key was taken before such a mark; without one the
    // recorder may not have read it before the movie's end.
    if (o.marks > 0) expected.typedCharacters = {"a"};
    o.problems += tvx::test::recordingProblems(path, expected);
    if (const QString p = tvx::test::strictDecodeProblem(path); !p.isEmpty()) o.problems << p;
    if (!o.problems.isEmpty()) {
      o.problems << QStringLiteral("the recorder said:\n%1").arg(output.right(2000));
      // Kept for a look after the test.
      const QString kept = QDir::temp().filePath(QStringLiteral("tavolux-killed-at-%1.mov").arg(o.killAt, 0, 'f', 2));
      QFile::remove(kept);
      if (QFile::copy(path, kept)) o.problems << QStringLiteral("the movie is kept as %1").arg(kept);
    }
  };
  auto finish = [&](Slot& s) {
    Outcome& o = outcomes[s.kill];
    ASSERT_TRUE(s.driver->waitForExit());
    const QString folder = s.driver->recordingsFolder();
    o.fileBytes = QFileInfo(s.path).size();
    o.journalBytes = QFileInfo(QDir(folder).filePath(MovieWriter::journalNameFor(QFileInfo(s.path).fileName()))).size();
    Killed& k = killed.emplace_back();
    k.slot = &s;
    k.checks = std::thread([&k, check, kill = s.kill, path = s.path, folder, request = s.request,
                            output = s.driver->output(), at = s.firstMarkKeyAt] {
      check(kill, path, folder, request, output, at);
      k.done = true;
    });
    s.step = Slot::Step::Checking;
  };
  // The checks that have ended, and their drivers with them.
  auto reap = [&] {
    for (auto it = killed.begin(); it != killed.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->checks.join();
      it->slot->driver.reset();
      it->slot->step = Slot::Step::Free;
      it = killed.erase(it);
      ++done;
    }
  };

  // The window's colour and the pointer move on a connection and thread of their own, so that
  // the checks of a killed recording, which take seconds, leave no still stretch in the movies
  // still being recorded (a still screen writes no frames, and a long gap in one stream makes
  // ffmpeg's stream probe give up on another).
  std::atomic<bool> stopAnimation{false};
  std::thread animation([&] {
    tvx::test::XClient own;
    if (!own.ok()) return;
    for (int frame = 1; !stopAnimation; ++frame) {
      own.fill(window, QRect(0, 0, 280, 200), (quint32(frame) * 0x3a5f17u) & 0xFFFFFF);
      const double a = frame * 0.3;
      own.fakeMotion(int(260 + 100 * std::cos(a)), int(screen.height() - 220 + 70 * std::sin(a)));
      own.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } join{stopAnimation, animation};
  while (done < outcomes.size()) {
    for (Slot& s : running) {
      if (s.step == Slot::Step::Free && next < outcomes.size()) begin(s);
      if (HasFatalFailure()) return;
      if (s.step == Slot::Step::WaitingForStart) {
        // Started once a pause is accepted (each is reported); the pause is undone at once.
        s.driver->call(QStringLiteral("pauseRecord"));
        if (s.driver->pauseStates().size() > s.pausesBefore) {
          s.driver->call(QStringLiteral("pauseRecord"));
          s.recorded.start();
          s.step = Slot::Step::Recording;
        }
      }
      if (s.step != Slot::Step::Recording) continue;
      const double t = s.recorded.elapsed() / 1000.0;
      if (!s.typed && t > 0.3) {
        x.typeKey(XKB_KEY_a);
        s.typed = true;
      } else if (s.markKeysTyped == 0 ? t > 0.6
                                       : s.markKeysTyped < 2 && t > s.lastMarkKeyAt + 1.0 &&
                                             t < outcomes[s.kill].killAt - 1.5 &&
                                             !s.driver->output().contains(QStringLiteral("chapter mark "))) {
        x.typeKey(kSlotKeys[s.index].chapterKeySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L});
        if (++s.markKeysTyped == 1) s.firstMarkKeyAt = t;
        s.lastMarkKeyAt = t;
      }
      if (t >= outcomes[s.kill].killAt) {
        s.driver->signal(SIGKILL);
        s.probe->stop();
        outcomes[s.kill].late = s.probe->longestDelay();
        outcomes[s.kill].recorded = s.requested.elapsed() / 1000.0;
        outcomes[s.kill].sinceStart = s.recorded.elapsed() / 1000.0;
        finish(s);
        if (HasFatalFailure()) return;
      }
    }
    tvx::test::pumpFor(20);
    reap();
  }

  std::cout << "moment  recorded  since start  movie   short by  at most  spread  held back  file bytes  journal bytes"
               "  marks  short by, each track"
            << std::endl;
  int withMarks = 0;
  std::map<QString, std::vector<double>> byTrack;
  std::vector<double> byKill, byKillAtMost;
  for (const Outcome& o : outcomes) {
    if (o.marks > 0) ++withMarks;
    QStringList tracks;
    for (const auto& [name, by] : o.shortBy) {
      tracks << QStringLiteral("%1 %2").arg(name).arg(by, 0, 'f', 3);
      byTrack[name].push_back(by);
    }
    const double atMost = o.sinceStart + o.startNoticedLate.value_or(0) - o.movie;
    if (o.movie >= 0) {
      byKill.push_back(o.sinceStart - o.movie);
      if (o.startNoticedLate) byKillAtMost.push_back(atMost);
    }
    std::cout << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9  %10  %11  %12")
                     .arg(o.killAt, 6, 'f', 2)
                     .arg(o.recorded, 8, 'f', 2)
                     .arg(o.sinceStart, 11, 'f', 2)
                     .arg(o.movie, 6, 'f', 2)
                     .arg(o.sinceStart - o.movie, 8, 'f', 2)
                     .arg(o.startNoticedLate ? QString::number(atMost, 'f', 2) : QStringLiteral("-"), 7)
                     .arg(o.spread, 6, 'f', 3)
                     .arg(o.late, 9, 'f', 3)
                     .arg(o.fileBytes, 10)
                     .arg(o.journalBytes, 13)
                     .arg(o.marks, 6)
                     .arg(tracks.join(", "))
                     .toStdString()
              << std::endl;
    EXPECT_TRUE(o.problems.isEmpty()) << "killed at " << o.recorded << " s (drawn " << o.killAt << " s, seed " << kSeed
                                      << "):\n" << o.problems.join('\n').toStdString();
  }
  // Median and longest of what a kill lost, of the movie and of each track.
  auto summary = [](const QString& what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::cout << QStringLiteral("short by, %1: median %2 s, longest %3 s over %4 kills")
                     .arg(what)
                     .arg(median, 0, 'f', 3)
                     .arg(v.back(), 0, 'f', 3)
                     .arg(v.size())
                     .toStdString()
              << std::endl;
  };
  summary(QStringLiteral("the movie"), byKill);
  summary(QStringLiteral("the movie, at most (by the recorder's time of the first chapter mark)"), byKillAtMost);
  for (const auto& [name, v] : byTrack) summary(QStringLiteral("\"%1\"").arg(name), v);
  // The chapter marks' and the keys' journalling is checked in most of the recordings, whatever
  // the load.
  EXPECT_GE(withMarks, int(outcomes.size()) / 2) << "recordings with a chapter mark in the rebuilt movie";
}

}  // namespace
}  // namespace tvx::recorder
