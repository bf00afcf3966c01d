// tavolux-recorder run as a program, with the driver in the GUI program's place: the launch and
// its checks, a whole recording over the connection, and the ends a recording can meet (the
// GUI program's death, signals, quitting before the start, bad requests).

#include <gtest/gtest.h>
#include <signal.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "RecorderDriver.h"
#include "TestSupport.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieFile.h"
#include "recorder/RecordedMovie.h"
#include "recorder/TavoluxRecorderAppDelegate.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::pumpFor;
using tvx::test::RecorderDriver;
using tvx::test::waitUntil;

struct Probe {
  QJsonArray streams;
  QJsonArray chapters;
  QJsonObject format;
};

Probe ffprobe(const QString& path) {
  const QByteArray json = tvx::test::runTool(
      {"ffprobe", "-v", "error", "-show_streams", "-show_chapters", "-show_format", "-of", "json", path});
  const QJsonObject o = QJsonDocument::fromJson(json).object();
  return {o.value("streams").toArray(), o.value("chapters").toArray(), o.value("format").toObject()};
}

// ffmpeg decodes every stream of the movie without a message.
void expectDecodesCleanly(const QString& path) {
  int exitCode = -1;
  const QByteArray errors = tvx::test::runTool(
      {"sh", "-c", "ffmpeg -nostdin -v error -i '" + path + "' -map 0 -fps_mode passthrough -f null - 2>&1"}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
}

class RecorderProgramTest : public ::testing::Test {
 protected:
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  RecorderDriver driver;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  QRectF screenFrame;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(driver.ok()) << "no private session bus";
    const auto main = mainScreen();
    ASSERT_TRUE(main);
    screenFrame = main->frame;
    domain = QStringLiteral("com.quorvel.TavoluxTests.RecorderProgram.") +
             QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 20.0}});
  }
  void TearDown() override {
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }

  // A fixed-area recording of 320 × 240 at (100, 100), as the GUI program asks for it.
  QVariantMap request() const {
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(100, 100, 320, 240);
    in.screens = {*mainScreen()};
    return driver.buildRequest(*defaults, in);
  }
  void launchAndAnnounce() {
    ASSERT_TRUE(driver.vend());
    ASSERT_TRUE(driver.launch());
    ASSERT_TRUE(driver.waitForAnnouncement()) << driver.output().toStdString();
  }
  void prepare(const QVariantMap& m) {
    const QDBusMessage reply = driver.prepare(m);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  // The recording has really started once a pause is accepted (each is reported); the pause
  // is resumed at once.
  bool waitForRealStart() {
    const qsizetype before = driver.pauseStates().size();
    const bool started = waitUntil(
        [&] {
          driver.call(QStringLiteral("pauseRecord"));
          return driver.pauseStates().size() > before;
        },
        15000);
    if (!started) return false;
    driver.call(QStringLiteral("pauseRecord"));
    return driver.pauseStates().size() == before + 2;
  }
  QStringList movies() const { return QDir(driver.recordingsFolder()).entryList(QDir::Files); }
  void type(std::initializer_list<quint32> held, quint32 keySym) {
    std::vector<xcb_keycode_t> codes;
    for (quint32 s : held) codes.push_back(x.keycodeForKeysym(s));
    const xcb_keycode_t k = x.keycodeForKeysym(keySym);
    for (auto c : codes) x.fakeKey(c, true);
    x.fakeKey(k, true);
    x.fakeKey(k, false);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) x.fakeKey(*it, false);
    x.sync();
  }
  // The movie: one file in the recordings folder, at the request's path, complete for ffprobe.
  void expectCompleteMovie(const QString& path) {
    EXPECT_EQ(movies(), QStringList{QFileInfo(path).fileName()});
    const Probe probe = ffprobe(path);
    ASSERT_FALSE(probe.streams.isEmpty()) << qPrintable(path);
    EXPECT_EQ(probe.streams.at(0).toObject().value("codec_name").toString(), "qtrle");
    EXPECT_EQ(probe.streams.at(0).toObject().value("time_base").toString(), "1/600");
    expectDecodesCleanly(path);
  }
};

// A whole recording over the connection: prepared, started, paused twice by the recorder's
// own hot key, typed into, stopped by the GUI program; the movie is complete and the recorder
// ends after telling the GUI program.
TEST_F(RecorderProgramTest, RecordsAMovieOverTheConnection) {
  launchAndAnnounce();
  EXPECT_TRUE(driver.announcementInfo().isEmpty());  // no token outside a sandbox
  QVariantMap m = request();
  m.insert(K::recordMode, qint32(2));
  m.insert(K::showRecordArea, true);
  m.insert(K::recordMouse, true);
  m.insert(K::recordNormalKeys, true);
  const QString path = m.value(K::path).toString();
  ASSERT_TRUE(path.startsWith(driver.recordingsFolder() + "/")) << qPrintable(path);
  prepare(m);
  ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(waitForRealStart());
  EXPECT_FALSE(driver.call(QStringLiteral("isPaused")).arguments().value(0).toBool());

  x.fakeMotion(250, int(screenFrame.height()) - 200);
  type({}, XKB_KEY_a);
  type({}, XKB_KEY_b);
  // control + option + P twice: the recorder's pause hot key, reported each time.
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  ASSERT_TRUE(waitUntil([&] { return driver.pauseStates().size() == 3; }));
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  ASSERT_TRUE(waitUntil([&] { return driver.pauseStates().size() == 4; }));
  EXPECT_EQ(driver.pauseStates(), (QList<bool>{true, false, true, false}));

  pumpFor(5000);
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"))) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0) << driver.output().toStdString();
  EXPECT_EQ(driver.receivedCalls().filter("remotePauseStateChanged").size(), 4);
  EXPECT_EQ(driver.receivedCalls().mid(driver.receivedCalls().size() - 2),
            (QStringList{"showFinishingRecord", "recordDone"}));

  expectCompleteMovie(path);
  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->track(0)->name(), kScreenTrackName);
  EXPECT_EQ(file->track(0)->dimensions(), QSizeF(320, 240));
  const QVariantList characters = readEventLists(*file->track(0)).value(kCharactersKey).toList();
  QStringList typed;
  for (const QVariant& c : characters) typed << c.toMap().value("character").toString();
  EXPECT_EQ(typed, (QStringList{"a", "a", "b", "b"}));  // down and up; the hot keys left out
}

}  // namespace
}  // namespace tvx::recorder
