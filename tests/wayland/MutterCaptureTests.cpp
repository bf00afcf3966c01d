// Recording GNOME's compositor: mutter in its headless mode (a virtual monitor of the test X
// server's size, no X11) on the test's private bus and the run's PipeWire, its screen cast
// started through its own ScreenCast and RemoteDesktop services with the pointer as cursor
// metadata (as GNOME's portal backend starts it), the tests' Wayland client drawing its changing
// picture in shared memory, the pointer moved through RemoteDesktop. tavolux-recorder records
// the stream; every frame is told against the client's pictures and the pointer's recorded
// positions against the places it was moved to.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <cstring>

#include "RecorderDriver.h"
#include "RecordingChecks.h"
#include "SchedulingProbe.h"
#include "WaylandSupport.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieFile.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

constexpr int kClientRate = 10;  // pictures a second
constexpr int kFrameRate = 30;
const QString kScreenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");
const QString kRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

// The node of a stream mutter announces.
class StreamNode : public QObject {
  Q_OBJECT
 public:
  std::optional<quint32> node;
 public slots:
  void added(uint id) { node = id; }
};

// A connection to the run's PipeWire, as the portal hands one to the program; -1 when none.
int pipeWireSocket() {
  const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct MutterCaptureTest : ::testing::Test {
  DisplayLock lock;
  XClient x;
  std::unique_ptr<RecorderDriver> driver;
  QProcess mutter;
  QTemporaryDir logs;
  std::unique_ptr<QProcess> client;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  QRect screen;
  QString waylandDisplay;
  QString remotePath, streamPath;

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TAVOLUX_TEST_PIPEWIRE"))
      GTEST_SKIP() << "no PipeWire (scripts/wayland-session says why at the start of the run)";
    if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty()) GTEST_SKIP() << "no mutter";
    ASSERT_TRUE(x.ok()) << "no X server";
    driver = std::make_unique<RecorderDriver>();  // the private bus, for mutter too
    ASSERT_TRUE(driver->ok());
    driver->setChildSetup(endsWithTheTest());
    screen = mainScreen()->serverFrame;
    if (const QString why = startMutter(); !why.isEmpty()) GTEST_SKIP() << "mutter cannot run here: " << qPrintable(why);
    domain = QStringLiteral("com.quorvel.TavoluxTests.MutterCapture");
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults(
        {{QStringLiteral("maximumRecordingFrameRate"), double(kFrameRate)}, {QStringLiteral("captureMousePointer"), true}});
  }
  void TearDown() override {
    if (HasFailure() && driver) std::cerr << "recorder:\n" << driver->output().toStdString() << "\n";
    if (client) {
      client->terminate();
      if (!client->waitForFinished(5000)) client->kill();
    }
    if (mutter.state() != QProcess::NotRunning) {
      mutter.terminate();
      if (!mutter.waitForFinished(5000)) mutter.kill();
      mutter.waitForFinished(1000);
    }
    if (HasFailure()) {
      QFile log(logs.filePath(QStringLiteral("mutter.log")));
      if (log.open(QIODevice::ReadOnly)) std::cerr << "mutter:\n" << log.readAll().right(4000).toStdString() << "\n";
    }
    defaults.reset();
    if (!domain.isEmpty()) QDir(System::defaultsFolder(domain)).removeRecursively();
  }

  // mutter on the test's bus; empty once its screen cast answers, else why not.
  QString startMutter() {
    waylandDisplay = QStringLiteral("tavolux-mutter-%1").arg(::getpid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    mutter.setProcessEnvironment(env);
    mutter.setStandardOutputFile(logs.filePath(QStringLiteral("mutter.log")));
    mutter.setStandardErrorFile(logs.filePath(QStringLiteral("mutter.log")), QIODevice::Append);
    endWithTheTest(mutter);
    mutter.start(QStringLiteral("mutter"),
                 {QStringLiteral("--headless"), QStringLiteral("--virtual-monitor"),
                  QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QStringLiteral("--wayland"),
                  QStringLiteral("--no-x11"), QStringLiteral("--wayland-display=%1").arg(waylandDisplay)});
    if (!mutter.waitForStarted(10000)) return mutter.errorString();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const bool up = waitUntil([&] {
      return mutter.state() != QProcess::Running || bus->isServiceRegistered(kRemoteDesktop).value();
    }, 30000);
    if (!up || mutter.state() != QProcess::Running) {
      QFile log(logs.filePath(QStringLiteral("mutter.log")));
      log.open(QIODevice::ReadOnly);
      const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
      return QString::fromLocal8Bit(lines.isEmpty() ? QByteArray("no answer") : lines.last());
    }
    return {};
  }

  // A remote-desktop session with a screen cast of the monitor (the pointer as cursor
  // metadata), started; the stream's node, or none with a failure added.
  std::optional<quint32> startCast(StreamNode& announced) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface remote(kRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kRemoteDesktop, bus);
    const QDBusReply<QDBusObjectPath> session = remote.call(QStringLiteral("CreateSession"));
    if (!session.isValid()) {
      ADD_FAILURE() << "RemoteDesktop.CreateSession: " << qPrintable(session.error().message());
      return std::nullopt;
    }
    remotePath = session.value().path();
    QDBusInterface remoteSession(kRemoteDesktop, remotePath, kRemoteDesktop + QStringLiteral(".Session"), bus);
    const QString id = remoteSession.property("SessionId").toString();
    QDBusInterface cast(kScreenCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kScreenCast, bus);
    const QDBusReply<QDBusObjectPath> castSession =
        cast.call(QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}});
    if (!castSession.isValid()) {
      ADD_FAILURE() << "ScreenCast.CreateSession: " << qPrintable(castSession.error().message());
      return std::nullopt;
    }
    QDBusInterface castSessionObject(kScreenCast, castSession.value().path(), kScreenCast + QStringLiteral(".Session"), bus);
    const QDBusReply<QDBusObjectPath> stream = castSessionObject.call(
        QStringLiteral("RecordMonitor"), QString(), QVariantMap{{QStringLiteral("cursor-mode"), 2u}});
    if (!stream.isValid()) {
      ADD_FAILURE() << "ScreenCast.Session.RecordMonitor: " << qPrintable(stream.error().message());
      return std::nullopt;
    }
    streamPath = stream.value().path();
    bus.connect(kScreenCast, streamPath, kScreenCast + QStringLiteral(".Stream"), QStringLiteral("PipeWireStreamAdded"),
                &announced, SLOT(added(uint)));
    const QDBusMessage started = remoteSession.call(QStringLiteral("Start"));
    if (started.type() != QDBusMessage::ReplyMessage) {
      ADD_FAILURE() << "RemoteDesktop.Session.Start: " << qPrintable(started.errorMessage());
      return std::nullopt;
    }
    if (!waitUntil([&] { return announced.node.has_value(); }, 20000)) {
      ADD_FAILURE() << "mutter announced no stream";
      return std::nullopt;
    }
    return announced.node;
  }

  // The pointer to `p` (the monitor's pixels from its top left), through RemoteDesktop.
  void movePointer(const QPointF& p) {
    QDBusInterface remoteSession(kRemoteDesktop, remotePath, kRemoteDesktop + QStringLiteral(".Session"),
                                 QDBusConnection::sessionBus());
    remoteSession.asyncCall(QStringLiteral("NotifyPointerMotionAbsolute"), streamPath, p.x(), p.y());
  }
  // The same, answered: mutter has taken the place.
  bool placePointer(const QPointF& p) {
    QDBusInterface remoteSession(kRemoteDesktop, remotePath, kRemoteDesktop + QStringLiteral(".Session"),
                                 QDBusConnection::sessionBus());
    return remoteSession.call(QStringLiteral("NotifyPointerMotionAbsolute"), streamPath, p.x(), p.y()).type() ==
           QDBusMessage::ReplyMessage;
  }
};

// Ten seconds of the whole monitor at up to 30 frames a second: every frame shows one of the
// client's pictures whole, none of them is left out, and the mouse layer holds the places the
// pointer was moved to (mutter's cursor metadata has room for a 384 x 384 image, which our
// stream must accept to get the pointer at all).
TEST_F(MutterCaptureTest, RecordsEveryPictureOfTheClientWithThePointer) {
  WaylandSession session;
  session.waylandDisplay = waylandDisplay;
  QString why;
  client = startTestClient(session, kClientRate, &why);
  ASSERT_TRUE(client) << qPrintable(why);
  StreamNode announced;
  const std::optional<quint32> node = startCast(announced);
  ASSERT_TRUE(node);
  // The pointer starts on its path: mutter's own first place (the middle of the monitor) is off it.
  ASSERT_TRUE(placePointer(QPointF(100, 200)));

  ScreenCastGrant grant;
  grant.pipeWireFd = pipeWireSocket();
  ASSERT_GE(grant.pipeWireFd, 0) << "no PipeWire socket";
  grant.node = *node;
  grant.sourceType = ScreenCastSource::Monitor;
  grant.cursorMode = ScreenCastCursor::Metadata;
  grant.area = screen;
  driver->environment().insert("WAYLAND_DISPLAY", waylandDisplay);  // a Wayland session, as the GUI program runs in
  driver->environment().insert("TAVOLUX_TRACE_STREAM_PICTURES", "1");  // the pictures mutter sent
  ASSERT_TRUE(driver->vend());
  ASSERT_TRUE(driver->launch());
  ASSERT_TRUE(driver->waitForAnnouncement()) << driver->output().toStdString();
  RecordRequestInputs in;
  in.tavoluxState = 2;
  in.screens = {*mainScreen()};
  in.captureRect = QRectF(QPointF(0, 0), QSizeF(screen.size()));
  QVariantMap request = driver->buildRequest(*defaults, in);
  request.insert(kScreenCastRequestKey, encodeScreenCastGrant(grant));
  ::close(grant.pipeWireFd);
  ASSERT_EQ(driver->prepare(request).type(), QDBusMessage::ReplyMessage) << driver->output().toStdString();
  // Mutter's first buffers may show its background, from before the client's surface was drawn:
  // the recording starts once the stream got the client's picture.
  ASSERT_TRUE(waitUntil([&] { return traceShowsTestPicture(driver->output()); }, 30000))
      << "no picture of the client came through the stream: " << driver->output().toStdString();
  ASSERT_EQ(driver->call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  // What the machine gives the processes in the chain (client, compositor, recorder) meanwhile:
  // a picture can be left out only where a ready thread was held back half a picture's time.
  SchedulingProbe probe(12.0, 0.5 / kClientRate);
  // The pointer along a known path, ten places a second: x = 100 + 60 t, y = 200 + 30 t.
  QElapsedTimer clock;
  clock.start();
  QList<QPointF> moved;
  while (clock.elapsed() < 10500) {
    const double t = clock.elapsed() / 1000.0;
    const QPointF p(100 + 60 * t, 200 + 30 * t);
    movePointer(p);
    moved << p;
    pumpFor(100);
  }
  probe.stop();
  ASSERT_TRUE(driver->send(QStringLiteral("stopRecord")));
  ASSERT_TRUE(driver->waitForCall(QStringLiteral("recordDone"), 60000)) << driver->output().toStdString();
  ASSERT_TRUE(driver->waitForExit());
  const QStringList movies = QDir(driver->recordingsFolder()).entryList({"*.mov"}, QDir::Files);
  ASSERT_EQ(movies.size(), 1);
  const QString movie = QDir(driver->recordingsFolder()).filePath(movies.first());

  ExpectedRecording expected;
  expected.recordSize = screen.size();
  expected.recordMode = 0;
  expected.recordedSeconds = 10.5;
  expected.tolerance = 1.5;
  expected.mouseLayer = true;
  // Headless mutter sends its pointer's place but an empty image (it has no cursor renderer of a
  // seat): the image is not asked for here.
  QStringList problems = recordingProblems(movie, expected);
  problems.removeAll(QStringLiteral("no cursor image in \"mouseCursorImages\""));
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_TRUE(driver->notes().isEmpty()) << "the recording ended with notes: " << driver->notes().size();

  const MoviePictures pictures = picturesOfMovie(movie, screen);
  ASSERT_GT(pictures.frames, 0);
  EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
  // Of the pictures mutter sent, on an idle machine none is left out; on a loaded one at most one
  // for each stall the probe saw. Mutter itself leaves some out while the pointer moves (it sends
  // the pointer alone for some 300 ms, then goes on two or three pictures later): those are
  // told, not held against the recorder.
  const DeliveredPictures sent = deliveredPictures(driver->output(), pictures);
  ASSERT_TRUE(sent.found) << "the stream's trace holds the movie's first and last picture";
  EXPECT_LE(sent.lacking, probe.stalls())
      << "pictures mutter sent that the movie lacks (numbers " << qPrintable(numberList(sent.lackingNumbers))
      << "); the machine held a thread back " << probe.stalls() << " times for half a picture's time (longest "
      << probe.longestDelay() * 1000 << " ms)";
  std::cout << "pictures sent " << sent.delivered << ", left out of the movie " << sent.lacking << ", stalls "
            << probe.stalls() << "; mutter's own holes " << sent.holes << " (" << sent.neverSent
            << " pictures never sent, longest wait " << sent.longestWait * 1000 << " ms); gaps in the movie "
            << pictures.gaps << "\n";
  EXPECT_GE(pictures.distinct, 9 * kClientRate) << "pictures seen";

  QString error;
  auto file = MovieFile::open(movie, &error);
  ASSERT_TRUE(file) << qPrintable(error);
  const QVariantList locations = recorder::readEventLists(*file->track(0)).value(recorder::kMouseLocationsKey).toList();
  EXPECT_GE(locations.size(), 50) << "positions recorded";
  EXPECT_EQ(positionsOffThePointersPath(locations, screen.height()), 0) << "positions off the pointer's path";
}

}  // namespace
}  // namespace tvx::test

#include "MutterCaptureTests.moc"
