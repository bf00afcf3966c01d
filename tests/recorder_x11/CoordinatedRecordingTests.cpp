// Recordings made by the coordinator with the real recorders on the test X server, as the
// recorder program makes them from a decoded record request: the movie read back by our reader,
// ffprobe and ffmpeg; the hot keys acting on the recording; the red frame kept out of the
// picture while the area follows the mouse.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "RecordingChecks.h"
#include "TestSupport.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "frontend/hotkeys/RecordingSummary.h"
#include "platform/camera/CameraDevices.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieFile.h"
#include "recorder/HotKeysController.h"
#include "recorder/RecordedMovie.h"
#include "recorder/RecordingCoordinator.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::pumpFor;
using tvx::test::waitUntil;

// The recorder program's side as it will drive the coordinator: the hot keys act on it, the end
// unregisters them.
class Session : public RecordingCoordinatorDelegate {
 public:
  std::unique_ptr<RecordingCoordinator> coordinator = std::make_unique<RecordingCoordinator>(this);
  std::unique_ptr<HotKeysController> hotKeys;
  bool paused = false;
  int pauseReports = 0;
  bool done = false, finishing = false;

  void registerHotKeys(const RecordRequest& request) {
    hotKeys = std::make_unique<HotKeysController>(
        HotKeysController::presetsOf(request),
        [this](HotKeyTable&) {
          paused = !paused;
          coordinator->promotePaused(paused);
        },
        [this](HotKeyTable&) { coordinator->toggleMouseFollowLock(); },
        [this](HotKeyTable&) { coordinator->stopRecording(); });
    hotKeys->registerHotkeys();
    hotKeys->registerChapterMarkHotkey([this](HotKeyTable&) { coordinator->addChapterMark(); });
    coordinator->setHotKeyFilter([this](quint32 code, quint32 modifiers) {
      return hotKeys && hotKeys->isRegisteredCombination(code, modifiers);
    });
  }
  void remotePauseStateChanged() override { ++pauseReports; }
  void showFinishingRecord() override { finishing = true; }
  void stopRecord() override { coordinator->stopRecording(); }
  void doneRecording() override {
    if (hotKeys) {
      hotKeys->unregisterHotkeys();
      hotKeys->unregisterChapterMarkHotkey();
    }
    done = true;
  }
};

struct CoordinatedRecordingTest : ::testing::Test {
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  QTemporaryDir folder;
  QString domain = QStringLiteral("com.quorvel.TavoluxTests.CoordinatedRecording");
  std::unique_ptr<UserDefaults> defaults;
  QRectF screenFrame;
  QVariantMap request;
  Session session;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(x.hasXTest()) << "the test X server has no XTest";
    auto main = mainScreen();
    ASSERT_TRUE(main);
    screenFrame = main->frame;
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 20.0}});
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(100, 100, 320, 240);
    in.screens = {*main};
    in.date = QDateTime::currentDateTime();
    in.recordingsFolder = folder.path();
    request = buildRecordRequest(*defaults, in).request;
    ASSERT_FALSE(request.isEmpty());
    session.coordinator->setRecordingsFolder(folder.path());
  }
  void TearDown() override {
    session.coordinator.reset();
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }
  static QVariant rect(double x, double y, double w, double h) { return QVariant::fromValue(QList<double>{x, y, w, h}); }
  QPoint server(QPointF global) const { return QPoint(int(global.x()), int(screenFrame.height() - global.y())); }
  void type(std::initializer_list<quint32> held, quint32 keySym) { x.typeKey(keySym, held); }

  // Prepares the request, registers the hot keys and starts; answers when the recording really
  // started.
  void start(const QVariantMap& m) {
    QString error;
    ASSERT_TRUE(session.coordinator->prepareWithInfoDictionary(m, &error)) << qPrintable(error);
    session.registerHotKeys(session.coordinator->plan().request);
    session.coordinator->startRecording();
    ASSERT_TRUE(waitUntil([&] { return session.coordinator->realStartComplete(); }));
  }
  // Stops once the 5 s minimum has passed and waits for the end.
  void stop() {
    ASSERT_TRUE(waitUntil([&] { return *session.coordinator->recordingTimeNow() >= 5.1; }, 15000));
    session.coordinator->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return session.done; }, 20000));
  }
  QString path() const { return session.coordinator->moviePath(); }
};

TEST_F(CoordinatedRecordingTest, EveryRecorderInOneMovieReadByUsAndByFfprobe) {
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  QVariantMap m = request;
  const QRectF area(100, 100, 320, 240);
  m.insert(K::recordMode, qint32(2));
  m.insert(K::recordRect, rect(area.x(), area.y(), area.width(), area.height()));
  m.insert(K::showRecordArea, true);
  m.insert(K::recordMouse, true);
  m.insert(K::recordISight, true);
  m.insert(K::cameraDeviceUniqueID, kSyntheticCameraID);
  m.insert(K::iSightSize, QVariant::fromValue(QList<double>{160, 120}));
  m.insert(K::recordNormalKeys, true);
  m.insert(K::recordMetaKeys, true);
  m.insert(K::hotkeys, QVariantMap{});  // control + option with P, L, I and K
  // A window of a known colour inside the area.
  const QRect window(150, int(screenFrame.height()) - 300, 100, 80);
  x.createWindow(window, 0x3366cc);
  x.sync();
  start(m);
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
  // The pointer moves inside the area and clicks; "ab" typed; control + option + K sets a
  // chapter mark, control + option + P pauses and resumes.
  const QPointF rest(250, 200);
  const QPoint at = server(rest);
  x.fakeMotion(at.x(), at.y());
  x.fakeButton(1, true);
  x.fakeButton(1, false);
  type({}, XKB_KEY_a);
  type({}, XKB_KEY_b);
  pumpFor(300);
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_k);
  ASSERT_TRUE(waitUntil([&] { return *session.coordinator->recordingTimeNow() > 1.5; }));
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  ASSERT_TRUE(waitUntil([&] { return session.coordinator->isPaused(); }));
  pumpFor(1500);
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  ASSERT_TRUE(waitUntil([&] { return !session.coordinator->isPaused(); }));
  EXPECT_EQ(session.pauseReports, 2);
  ASSERT_TRUE(waitUntil([&] { return *session.coordinator->recordingTimeNow() >= 5.1; }, 15000));
  const double recorded = *session.coordinator->recordingTimeNow();
  stop();
  EXPECT_TRUE(session.finishing);
  EXPECT_FALSE(session.hotKeys->pauseHotKey().isRegistered());

  test::ExpectedRecording expected = test::expectedFor(session.coordinator->plan().request, "Tavolux Test Camera");
  expected.recordedSeconds = recorded;  // the 1.5 s pause is not in it
  expected.tolerance = 0.6;
  expected.chapterMarks = 1;
  expected.typedCharacters = {"a", "b"};
  expected.hotKeyLetters = {"k", "p"};
  expected.pointerAt = {test::relativeToRecordArea(rest, area)};
  expected.clicked = true;
  expected.window = test::ExpectedWindow{test::pictureRect(window, area, screenFrame.height()), 0x3366cc, 1.0};
  const QStringList problems = test::recordingProblems(path(), expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(CoordinatedRecordingTest, AFullScreenRecordingKeepsTheFrontWindowAndTheScreenInPlace) {
  QVariantMap m = request;
  m.insert(K::recordMode, qint32(0));
  m.insert(K::recordRect, rect(0, 0, screenFrame.width(), screenFrame.height()));
  m.insert(K::recordMouse, true);
  const QRect window(300, 200, 160, 120);
  x.focus(x.createWindow(window, 0xd04020));
  x.sync();
  start(m);
  const QPointF rest(400, 300);
  const QPoint at = server(rest);
  x.fakeMotion(at.x(), at.y());
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return *session.coordinator->recordingTimeNow() >= 5.1; }, 15000));
  const double recorded = *session.coordinator->recordingTimeNow();
  LogCapture log;
  stop();
  // The end logs the rate the screen's frames achieved and the frames missed, for the GUI.
  std::optional<RecordingRateSummary> summary;
  for (const QString& line : log.lines())
    if (!summary) summary = RecordingRateSummary::fromLogLine(line);
  ASSERT_TRUE(summary) << log.lines().join('\n').toStdString();
  EXPECT_EQ(summary->rate, 20);
  EXPECT_GT(summary->achieved, 0.0);
  EXPECT_EQ(summary->written + summary->missing(), summary->offered);

  test::ExpectedRecording expected = test::expectedFor(session.coordinator->plan().request);
  expected.recordedSeconds = recorded;
  expected.tolerance = 0.6;
  expected.pointerAt = {rest};
  expected.pointerStaysInside = true;
  expected.window = test::ExpectedWindow{window, 0xd04020, recorded - 0.5};
  const QStringList problems = test::recordingProblems(path(), expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(CoordinatedRecordingTest, TheFollowingAreaNeverHoldsItsRedFrame) {
  // A grey desktop, so that the frame would show if it were read.
  x.createWindow(QRect(0, 0, int(screenFrame.width()), int(screenFrame.height())), 0x808080);
  x.sync();
  QVariantMap m = request;
  m.insert(K::recordMode, qint32(3));
  const QRectF area(100, screenFrame.height() - 400, 320, 240);
  m.insert(K::recordRect, rect(area.x(), area.y(), area.width(), area.height()));
  m.insert(K::showRecordArea, true);
  const QPoint centre = server(area.center());
  x.fakeMotion(centre.x(), centre.y());
  start(m);
  // The pointer jumps 500 points to the right: the area and its frame follow.
  const QPoint jumped = server(area.center() + QPointF(500, 0));
  x.fakeMotion(jumped.x(), jumped.y());
  ASSERT_TRUE(waitUntil([&] { return session.coordinator->recordRect().x() > area.x() + 450; }, 10000));
  stop();

  auto file = MovieFile::open(path());
  ASSERT_TRUE(file);
  // Every recorded frame, decoded by ffmpeg at its own time.
  int exitCode = -1;
  const QByteArray pixels = tvx::test::runTool({"sh", "-c", "ffmpeg -nostdin -v error -i '" + path() +
                                                                "' -map 0:0 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -"},
                                               &exitCode);
  ASSERT_EQ(exitCode, 0);
  // Reads that found the grey desktop again are no frames of their own: a read that held the
  // red frame would be a picture of its own in the movie.
  const int frameBytes = 320 * 240 * 3;
  ASSERT_GE(pixels.size(), frameBytes);
  int red = 0, grey = 0;
  for (qsizetype i = 0; i + 2 < pixels.size(); i += 3) {
    const int r = quint8(pixels[i]), g = quint8(pixels[i + 1]), b = quint8(pixels[i + 2]);
    if (r > 160 && g < 80 && b < 80) ++red;
    if (std::abs(r - 0x80) < 8 && std::abs(g - 0x80) < 8) ++grey;
  }
  EXPECT_EQ(red, 0);
  EXPECT_GT(grey, pixels.size() / 3 / 2);  // the picture is the desktop
}

TEST_F(CoordinatedRecordingTest, AMouseAreaStartsAroundThePointerFromTheFirstFrame) {
  // A blue desktop with a green window where the pointer rests, far from the area chosen last.
  x.createWindow(QRect(0, 0, int(screenFrame.width()), int(screenFrame.height())), 0x3050c0);
  const QRect green(int(screenFrame.width()) - 500, int(screenFrame.height()) - 420, 460, 380);
  x.createWindow(green, 0x30c050);
  x.sync();
  QVariantMap m = request;
  m.insert(K::recordMode, qint32(3));
  const QRectF area(100, screenFrame.height() - 400, 320, 240);
  m.insert(K::recordRect, rect(area.x(), area.y(), area.width(), area.height()));
  const QPoint pointer = green.center();
  x.fakeMotion(pointer.x(), pointer.y());
  x.sync();
  pumpFor(200);
  start(m);
  // Around the pointer at once (global coordinates, y up), not gliding there.
  const QRectF placed = session.coordinator->recordRect();
  EXPECT_NEAR(placed.center().x(), pointer.x(), 1.0);
  EXPECT_NEAR(placed.center().y(), screenFrame.height() - pointer.y(), 1.0);
  EXPECT_EQ(placed.size(), area.size());
  stop();

  // The movie's first frame is the green window.
  int exitCode = -1;
  const QByteArray pixels = tvx::test::runTool(
      {"sh", "-c", "ffmpeg -nostdin -v error -i '" + path() + "' -map 0:0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -"},
      &exitCode);
  ASSERT_EQ(exitCode, 0);
  ASSERT_EQ(pixels.size(), 320 * 240 * 3);
  int greenPixels = 0;
  for (qsizetype i = 0; i + 2 < pixels.size(); i += 3)
    if (quint8(pixels[i + 1]) > 150 && quint8(pixels[i]) < 90 && quint8(pixels[i + 2]) < 120) ++greenPixels;
  EXPECT_GT(greenPixels, 320 * 240 * 9 / 10) << "the first frame is not the area around the pointer";
}

}  // namespace
}  // namespace tvx::recorder
