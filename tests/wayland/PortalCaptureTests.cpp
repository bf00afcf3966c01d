// Recording a Wayland session's screen through the real ScreenCast portal: the headless sway of
// scripts/wayland-session with the wlroots portal backend, PipeWire and WirePlumber, the tests'
// Wayland client showing a numbered picture ten times a second, tavolux-recorder driven as the
// GUI program drives it with the stream of a portal session. Each movie is checked with ffprobe
// and frame by frame against the client's pictures.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include "RecorderDriver.h"
#include "RecordingChecks.h"
#include "WaylandSupport.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "recorder/PixelBufferRecorder.h"

namespace tvx::test {
namespace {

namespace K = RecordRequestKey;

// The bus of scripts/test, where the portal runs; the recorder driver moves the process to a
// bus of its own before the tests run.
const QString kPortalBusAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
constexpr int kClientRate = 10;  // pictures a second
constexpr int kFrameRate = 30;
constexpr QSize kOutput(1920, 1080);

struct PortalCaptureTest : ::testing::Test {
  std::optional<WaylandSession> session;
  std::unique_ptr<QProcess> client;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;

  void SetUp() override {
    QString why;
    session = WaylandSession::fromEnvironment(&why);
    if (!session) GTEST_SKIP() << qPrintable(why);
    // xdg-desktop-portal-wlr 0.7 starts a cast only where wlroots offers a DMA-BUF format, which
    // takes a DRM render node; the pixman renderer of a machine without one offers memory only.
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
      GTEST_SKIP() << "no DRM render node: xdg-desktop-portal-wlr 0.7 casts nothing from the pixman renderer";
    client = startTestClient(*session, kClientRate, &why);
    ASSERT_TRUE(client) << qPrintable(why);
    domain = QStringLiteral("com.quorvel.TavoluxTests.PortalCapture");
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), double(kFrameRate)}});
  }
  void TearDown() override {
    if (client) {
      client->terminate();
      client->waitForFinished(5000);
    }
    defaults.reset();
    if (!domain.isEmpty()) QDir(System::defaultsFolder(domain)).removeRecursively();
  }
  QDBusConnection portalBus() const { return QDBusConnection::connectToBus(kPortalBusAddress, QStringLiteral("portal")); }
};

// Full screen and a cropped area, each 5 s: every frame is one of the client's pictures, cut
// from the right place, the pictures follow one another without a gap, and there are as many
// frames as the rate allows at most.
TEST_F(PortalCaptureTest, RecordsTheMonitorAndACroppedAreaOfIt) {
  struct Case {
    const char* name;
    int state;      // the GUI program's: 2 full screen, 1 fixed area
    QRect area;     // X server coordinates (top left, y down)
  } cases[] = {{"full screen", 2, QRect(QPoint(0, 0), kOutput)}, {"cropped area", 1, QRect(200, 150, 640, 360)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDBusConnection bus = portalBus();
    ASSERT_TRUE(bus.isConnected()) << "the portal's bus";
    const ScreenCastOffer offer = readScreenCastOffer(bus);
    ASSERT_TRUE(offer.available) << qPrintable(offer.why);
    // The wlroots backend: monitors only, the cursor hidden or in the picture.
    EXPECT_EQ(offer.sourceTypes, ScreenCastSource::Monitor);
    EXPECT_FALSE(offer.offersCursorMetadata());
    ScreenCastRequest request;
    request.acceptedCursorModes = ScreenCastCursor::Hidden;
    StartedCast cast = startCast(bus, request);
    ASSERT_EQ(cast.result.outcome, ScreenCastOutcome::Started) << qPrintable(cast.result.message);
    ASSERT_EQ(cast.result.streams.size(), 1);
    EXPECT_EQ(cast.result.cursorMode, ScreenCastCursor::Hidden);

    RecorderDriver driver;
    ASSERT_TRUE(driver.ok());
    driver.setChildSetup(endsWithTheTest());
    useSessionDisplays(driver.environment(), *session);
    ASSERT_TRUE(driver.vend());
    ASSERT_TRUE(driver.launch());
    ASSERT_TRUE(driver.waitForAnnouncement()) << driver.output().toStdString();

    RecordRequestInputs in;
    in.tavoluxState = c.state;
    Screen screen;
    screen.serverFrame = QRect(QPoint(0, 0), kOutput);
    screen.frame = QRectF(0, 0, kOutput.width(), kOutput.height());
    screen.isMain = true;
    in.screens = {screen};
    // The area in the screen's own coordinates (y up).
    in.captureRect = QRectF(c.area.x(), kOutput.height() - c.area.bottom() - 1, c.area.width(), c.area.height());
    const QVariantMap m = withScreenCast(driver.buildRequest(*defaults, in), cast, QRect(QPoint(0, 0), kOutput));
    ASSERT_EQ(driver.prepare(m).type(), QDBusMessage::ReplyMessage) << driver.output().toStdString();
    ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
    pumpFor(6000);  // the recording's own length, past its 5 s minimum
    ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
    ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"), 60000)) << driver.output().toStdString();
    ASSERT_TRUE(driver.waitForExit());
    const QString output = driver.output();
    EXPECT_TRUE(output.contains("screen-cast stream")) << output.toStdString();
    const QStringList movies = QDir(driver.recordingsFolder()).entryList({"*.mov"}, QDir::Files);
    ASSERT_EQ(movies.size(), 1) << output.toStdString();
    const QString movie = QDir(driver.recordingsFolder()).filePath(movies.first());

    ExpectedRecording expected;
    expected.recordSize = c.area.size();
    expected.recordMode = c.state == 2 ? 0 : 2;
    expected.recordedSeconds = 6.0;
    expected.tolerance = 1.5;
    expected.mouseLayer = false;  // the pointer is in the picture: no layer of its own
    const QStringList problems = probeProblems(movie, expected);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    const MoviePictures pictures = picturesOfMovie(movie, c.area);
    ASSERT_GT(pictures.frames, 0) << "ffmpeg could not decode " << movie.toStdString();
    EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
    EXPECT_EQ(pictures.gaps, 0) << "pictures left out";
    EXPECT_GE(pictures.distinct, 5 * kClientRate) << "pictures seen";
    const int frames = pictures.frames, distinct = pictures.distinct;
    // A still picture gives no frames past the track's lead-in (whose slots each hold a
    // sample): at most one frame per picture, and never more than the rate.
    EXPECT_LE(frames, distinct + 3 + recorder::PixelBufferRecorder::kLeadInSlots);
    EXPECT_LE(frames, int(7.5 * kFrameRate));
  }
}

}  // namespace
}  // namespace tvx::test
