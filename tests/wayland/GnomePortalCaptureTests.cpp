// Recording GNOME's desktop through its real ScreenCast portal: mutter in its headless mode (a
// virtual monitor of the test X server's size, no X11), xdg-desktop-portal-gnome and
// xdg-desktop-portal on the test's private bus and the run's PipeWire, the portal pinned to the
// GNOME backend alone. The session is asked for as the GUI program asks for it; the backend's
// dialog is answered with the keyboard through mutter's RemoteDesktop service, as a person at
// the desktop would answer it. tavolux-recorder records the granted stream with the pointer as
// cursor metadata while the tests' Wayland client draws its changing picture in shared memory
// and the pointer is moved through RemoteDesktop; every frame is told against the client's
// pictures and the pointer's recorded places against the places it was moved to.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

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
const QString kBackendName = QStringLiteral("org.freedesktop.impl.portal.desktop.gnome");
const QString kBackend = QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome");
const QString kPortal = QStringLiteral("/usr/libexec/xdg-desktop-portal");

// X keysyms of the keys the dialog is answered with.
constexpr quint32 kTab = 0xff09, kSpace = 0x20, kAltLeft = 0xffe9, kLetterS = 0x73;

class StreamNode : public QObject {
  Q_OBJECT
 public:
  std::optional<quint32> node;
 public slots:
  void added(uint id) { node = id; }
};

void stopProcess(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(1000);
}

QString lastLine(const QString& path) {
  QFile log(path);
  if (!log.open(QIODevice::ReadOnly)) return QStringLiteral("no log");
  const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
  return QString::fromLocal8Bit(lines.isEmpty() ? QByteArray("no answer") : lines.last());
}

struct GnomePortalCaptureTest : ::testing::Test {
  DisplayLock lock;
  XClient x;
  std::unique_ptr<RecorderDriver> driver;
  QTemporaryDir work;
  QProcess mutter, backend, portal;
  std::unique_ptr<QProcess> client;
  QByteArray clientSaid;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  QRect screen;
  QString waylandDisplay;
  QString inputSession, inputStream;  // mutter's remote-desktop session the test types and points through

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TAVOLUX_TEST_PIPEWIRE"))
      GTEST_SKIP() << "no PipeWire (scripts/wayland-session says why at the start of the run)";
    if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty()) GTEST_SKIP() << "no mutter";
    for (const QString& program : {kBackend, kPortal})
      if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "no " << qPrintable(program);
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(work.isValid());
    driver = std::make_unique<RecorderDriver>();  // the private bus, for mutter and the portal too
    ASSERT_TRUE(driver->ok());
    driver->setChildSetup(endsWithTheTest());
    screen = mainScreen()->serverFrame;
    if (const QString why = startMutter(); !why.isEmpty()) GTEST_SKIP() << "mutter cannot run here: " << qPrintable(why);
    const QString why = startPortal();
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
    domain = QStringLiteral("com.quorvel.TavoluxTests.GnomePortalCapture");
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults(
        {{QStringLiteral("maximumRecordingFrameRate"), double(kFrameRate)}, {QStringLiteral("captureMousePointer"), true}});
  }
  void TearDown() override {
    if (HasFailure() && driver) std::cerr << "recorder:\n" << driver->output().toStdString() << "\n";
    if (client) stopProcess(*client);
    for (QProcess* p : {&portal, &backend, &mutter}) stopProcess(*p);
    if (HasFailure())
      for (const char* name : {"mutter.log", "backend.log", "portal.log"}) {
        QFile log(work.filePath(QLatin1String(name)));
        if (log.open(QIODevice::ReadOnly)) std::cerr << name << ":\n" << log.readAll().right(3000).toStdString() << "\n";
      }
    defaults.reset();
    if (!domain.isEmpty()) QDir(System::defaultsFolder(domain)).removeRecursively();
  }

  void logTo(QProcess& p, const char* name) {
    p.setStandardOutputFile(work.filePath(QLatin1String(name)));
    p.setStandardErrorFile(work.filePath(QLatin1String(name)), QIODevice::Append);
    endWithTheTest(p);
  }

  // mutter on the test's bus; empty once its services answer, else why not.
  QString startMutter() {
    waylandDisplay = QStringLiteral("tavolux-gnome-%1").arg(::getpid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    mutter.setProcessEnvironment(env);
    logTo(mutter, "mutter.log");
    mutter.start(QStringLiteral("mutter"),
                 {QStringLiteral("--headless"), QStringLiteral("--virtual-monitor"),
                  QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QStringLiteral("--wayland"),
                  QStringLiteral("--no-x11"), QStringLiteral("--wayland-display=%1").arg(waylandDisplay)});
    if (!mutter.waitForStarted(10000)) return mutter.errorString();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const bool up = waitUntil([&] {
      return mutter.state() != QProcess::Running ||
             (bus->isServiceRegistered(kRemoteDesktop).value() && bus->isServiceRegistered(kScreenCast).value());
    }, 30000);
    if (!up || mutter.state() != QProcess::Running) return lastLine(work.filePath(QStringLiteral("mutter.log")));
    return {};
  }

  // GNOME's portal backend on mutter's display, then the portal with a folder of backends that
  // holds that one alone; the bus starts whatever it starts later (the permission store, a
  // portal asked while none runs) with the same folder and desktop.
  QString startPortal() {
    QDir(work.path()).mkpath(QStringLiteral("portals"));
    QDir(work.path()).mkpath(QStringLiteral("data"));
    QFile file(work.filePath(QStringLiteral("portals/gnome.portal")));
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("no portal folder");
    file.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
               "Interfaces=org.freedesktop.impl.portal.ScreenCast;org.freedesktop.impl.portal.RemoteDesktop;\n"
               "UseIn=GNOME\n");
    file.close();
    const QMap<QString, QString> pinned = {
        {QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), work.filePath(QStringLiteral("portals"))},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
        {QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay},
        {QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory")},
        {QStringLiteral("GIO_USE_VFS"), QStringLiteral("local")}};
    if (const QString refused = updateActivationEnvironment(pinned); !refused.isEmpty()) return refused;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    for (auto i = pinned.begin(); i != pinned.end(); ++i) env.insert(i.key(), i.value());
    // The data folder goes only to what the test starts itself: in the bus's activation
    // environment it would outlive the test for every service the bus starts later (the file
    // manager's metadata store of the other suites among them).
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));  // no accessibility bus for the dialog
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    backend.setProcessEnvironment(env);
    logTo(backend, "backend.log");
    backend.start(kBackend, {QStringLiteral("-r")});
    if (!backend.waitForStarted(10000)) return QStringLiteral("the GNOME backend did not start: ") + backend.errorString();
    if (!waitUntil([&] { return backend.state() != QProcess::Running || bus->isServiceRegistered(kBackendName).value(); },
                   30000) ||
        backend.state() != QProcess::Running)
      return QStringLiteral("the GNOME backend took no name: ") + lastLine(work.filePath(QStringLiteral("backend.log")));
    portal.setProcessEnvironment(env);
    logTo(portal, "portal.log");
    portal.start(kPortal, {QStringLiteral("-r")});
    if (!portal.waitForStarted(10000)) return QStringLiteral("the portal did not start: ") + portal.errorString();
    // Asked only once it owns its name: a question before would have the bus start another.
    if (!waitUntil([&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value(); }, 30000))
      return QStringLiteral("the portal took no name: ") + lastLine(work.filePath(QStringLiteral("portal.log")));
    if (!waitUntil([&] { return readScreenCastOffer().offers(ScreenCastSource::Monitor); }, 30000))
      return QStringLiteral("the portal offers no monitor: ") + lastLine(work.filePath(QStringLiteral("portal.log")));
    return {};
  }

  // A remote-desktop session of mutter's own, with a stream of the monitor that nobody reads
  // (absolute pointer places are given on a stream): the test's keyboard and pointer.
  bool startInput() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface remote(kRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kRemoteDesktop, bus);
    const QDBusReply<QDBusObjectPath> session = remote.call(QStringLiteral("CreateSession"));
    if (!session.isValid()) {
      ADD_FAILURE() << "RemoteDesktop.CreateSession: " << qPrintable(session.error().message());
      return false;
    }
    inputSession = session.value().path();
    QDBusInterface remoteSession(kRemoteDesktop, inputSession, kRemoteDesktop + QStringLiteral(".Session"), bus);
    const QString id = remoteSession.property("SessionId").toString();
    QDBusInterface cast(kScreenCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kScreenCast, bus);
    const QDBusReply<QDBusObjectPath> castSession =
        cast.call(QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}});
    if (!castSession.isValid()) {
      ADD_FAILURE() << "ScreenCast.CreateSession: " << qPrintable(castSession.error().message());
      return false;
    }
    QDBusInterface castSessionObject(kScreenCast, castSession.value().path(), kScreenCast + QStringLiteral(".Session"), bus);
    const QDBusReply<QDBusObjectPath> stream =
        castSessionObject.call(QStringLiteral("RecordMonitor"), QString(), QVariantMap{{QStringLiteral("cursor-mode"), 0u}});
    if (!stream.isValid()) {
      ADD_FAILURE() << "ScreenCast.Session.RecordMonitor: " << qPrintable(stream.error().message());
      return false;
    }
    inputStream = stream.value().path();
    const QDBusMessage started = remoteSession.call(QStringLiteral("Start"));
    if (started.type() != QDBusMessage::ReplyMessage) {
      ADD_FAILURE() << "RemoteDesktop.Session.Start: " << qPrintable(started.errorMessage());
      return false;
    }
    return true;
  }
  QDBusMessage input(const QString& method, const QVariantList& arguments) {
    QDBusMessage m = QDBusMessage::createMethodCall(kRemoteDesktop, inputSession, kRemoteDesktop + QStringLiteral(".Session"),
                                                    method);
    m.setArguments(arguments);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
  }
  bool key(quint32 keysym, bool pressed) {
    const QDBusMessage r = input(QStringLiteral("NotifyKeyboardKeysym"), {keysym, pressed});
    if (r.type() != QDBusMessage::ReplyMessage) ADD_FAILURE() << "NotifyKeyboardKeysym: " << qPrintable(r.errorMessage());
    return r.type() == QDBusMessage::ReplyMessage;
  }
  bool type(quint32 keysym) { return key(keysym, true) && key(keysym, false); }
  // The pointer to `p` (the monitor's pixels from its top left).
  void movePointer(const QPointF& p) {
    QDBusMessage m = QDBusMessage::createMethodCall(kRemoteDesktop, inputSession, kRemoteDesktop + QStringLiteral(".Session"),
                                                    QStringLiteral("NotifyPointerMotionAbsolute"));
    m.setArguments({inputStream, p.x(), p.y()});
    QDBusConnection::sessionBus().asyncCall(m);
  }
  // The same, answered: mutter has taken the place.
  bool placePointer(const QPointF& p) {
    QDBusMessage m = QDBusMessage::createMethodCall(kRemoteDesktop, inputSession, kRemoteDesktop + QStringLiteral(".Session"),
                                                    QStringLiteral("NotifyPointerMotionAbsolute"));
    m.setArguments({inputStream, p.x(), p.y()});
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
  }

  bool clientSays(const QByteArray& line, int ms) {
    return waitUntil([&] {
      clientSaid += client->readAllStandardOutput();
      return clientSaid.contains(line);
    }, ms);
  }

  // A session through the portal as the GUI program asks for one; where `answerDialog`, the
  // backend's dialog is answered once it has taken the keyboard from the client.
  StartedCast startPortalCast(const ScreenCastRequest& request, bool answerDialog, QString* dialog) {
    StartedCast cast;
    cast.session = std::make_unique<ScreenCastSession>(QDBusConnection::sessionBus());
    bool answered = false;
    clientSaid.clear();
    cast.session->start(readScreenCastOffer(), request, [&](const ScreenCastResult& r) {
      cast.result = r;
      answered = true;
    });
    if (answerDialog) {
      // The dialog is up once the client lost the keyboard to it. It opens with the focus on
      // "Remember this selection" and the monitor list below it: Tab moves the focus into the
      // list, which selects its one monitor, and Alt+S ("_Share") shares it wherever the focus
      // is then. Keys that came before the dialog read them are typed again.
      if (!clientSays("active 0", 30000)) {
        *dialog = QStringLiteral("no dialog took the keyboard from the client");
        return cast;
      }
      for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        type(kTab);
        type(kTab);
        key(kAltLeft, true);
        type(kLetterS);
        key(kAltLeft, false);
        waitUntil([&] { return answered; }, 5000);
      }
    }
    waitUntil([&] { return answered; }, 30000);
    if (answered && cast.result.outcome == ScreenCastOutcome::Started) cast.pipeWireFd = cast.session->takePipeWireFd();
    return cast;
  }

  // What one recording through the dialog's grant left.
  struct Recording {
    QString movie;
    QString token;      // the restore token of the grant
    int stalls = 0;     // times the machine held a ready thread back half a picture's time
    double longest = 0;  // the longest it held one back (seconds)
    int clientSkipped = 0;  // pictures the client itself left out
  };
  // Ten seconds of the whole monitor at up to 30 frames a second through GNOME's portal, granted
  // in its dialog, the pointer moved along x = 100 + 60 t, y = 200 + 30 t meanwhile.
  void recordThroughTheDialog(Recording& out) {
    WaylandSession session;
    session.waylandDisplay = waylandDisplay;
    QString why;
    client = startTestClient(session, kClientRate, &why);
    ASSERT_TRUE(client) << qPrintable(why);
    ASSERT_TRUE(startInput());
    ScreenCastRequest request;  // a monitor, the pointer as metadata where offered
    QString dialog;
    StartedCast cast = startPortalCast(request, true, &dialog);
    ASSERT_TRUE(dialog.isEmpty()) << qPrintable(dialog);
    ASSERT_EQ(cast.result.outcome, ScreenCastOutcome::Started) << qPrintable(cast.result.message);
    ASSERT_EQ(cast.result.streams.size(), 1);
    EXPECT_EQ(cast.result.cursorMode, ScreenCastCursor::Metadata);
    out.token = cast.result.restoreToken;
    ASSERT_TRUE(clientSays("active 1", 10000)) << "the dialog went, the client has the keyboard again";
    // The pointer starts on its path: mutter's own first place (the middle of the monitor) is off it.
    ASSERT_TRUE(placePointer(QPointF(100, 200)));

    driver->environment().insert("WAYLAND_DISPLAY", waylandDisplay);  // a Wayland session, as the GUI program runs in
    driver->environment().insert("TAVOLUX_TRACE_STREAM_PICTURES", "1");  // the pictures mutter sent
    ASSERT_TRUE(driver->vend());
    ASSERT_TRUE(driver->launch());
    ASSERT_TRUE(driver->waitForAnnouncement()) << driver->output().toStdString();
    RecordRequestInputs in;
    in.tavoluxState = 2;
    in.screens = {*mainScreen()};
    in.captureRect = QRectF(QPointF(0, 0), QSizeF(screen.size()));
    const QVariantMap m = withScreenCast(driver->buildRequest(*defaults, in), cast, screen);
    ASSERT_EQ(driver->prepare(m).type(), QDBusMessage::ReplyMessage) << driver->output().toStdString();
    client->readAllStandardOutput();
    clientSaid.clear();
    // Mutter's first buffers may show its background, from before the client's surface was drawn:
    // the recording starts once the stream got the client's picture.
    ASSERT_TRUE(waitUntil([&] { return traceShowsTestPicture(driver->output()); }, 30000))
        << "no picture of the client came through the stream: " << driver->output().toStdString();
    ASSERT_EQ(driver->call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
    // What the machine gives the processes in the chain (client, compositor, recorder) meanwhile.
    SchedulingProbe probe(12.0, 0.5 / kClientRate);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10500) {
      const double t = clock.elapsed() / 1000.0;
      movePointer(QPointF(100 + 60 * t, 200 + 30 * t));
      pumpFor(100);
    }
    probe.stop();
    out.stalls = probe.stalls();
    out.longest = probe.longestDelay();
    // The client draws by the clock and makes up no late picture: those it never drew.
    clientSaid += client->readAllStandardOutput();
    int last = -1;
    for (const QByteArray& line : clientSaid.split('\n')) {
      if (!line.startsWith("painted ")) continue;
      const int n = line.split(' ').value(1).toInt();
      if (last >= 0 && n > last + 1) ++out.clientSkipped;
      last = n;
    }
    ASSERT_TRUE(driver->send(QStringLiteral("stopRecord")));
    ASSERT_TRUE(driver->waitForCall(QStringLiteral("recordDone"), 60000)) << driver->output().toStdString();
    ASSERT_TRUE(driver->waitForExit());
    cast.session->close();
    const QStringList movies = QDir(driver->recordingsFolder()).entryList({"*.mov"}, QDir::Files);
    ASSERT_EQ(movies.size(), 1);
    out.movie = QDir(driver->recordingsFolder()).filePath(movies.first());
  }
};

// Through the dialog's grant: every frame shows one of the client's pictures whole, nine in ten
// of them at least are in the movie, and the mouse layer holds the places the pointer was moved
// to (GNOME's cursor metadata has room for a 384 x 384 image). A second session started with the
// grant's restore token starts without a dialog.
TEST_F(GnomePortalCaptureTest, RecordsThePicturesAndThePointerThroughTheDialogsGrant) {
  Recording r;
  recordThroughTheDialog(r);
  ASSERT_FALSE(HasFatalFailure());
  ExpectedRecording expected;
  expected.recordSize = screen.size();
  expected.recordMode = 0;
  expected.recordedSeconds = 10.5;
  expected.tolerance = 1.5;
  expected.mouseLayer = true;
  // Headless mutter sends its pointer's place but an empty image (it has no cursor renderer of a
  // seat): the image is not asked for here.
  QStringList problems = recordingProblems(r.movie, expected);
  problems.removeAll(QStringLiteral("no cursor image in \"mouseCursorImages\""));
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_TRUE(driver->notes().isEmpty()) << "the recording ended with notes: " << driver->notes().size();

  const MoviePictures pictures = picturesOfMovie(r.movie, screen);
  ASSERT_GT(pictures.frames, 0);
  EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
  EXPECT_GE(pictures.distinct, 9 * kClientRate) << "pictures seen";
  std::cout << "pictures left out " << pictures.gaps << ", stalls " << r.stalls << ", the client's own "
            << r.clientSkipped << "\n";

  QString error;
  auto file = MovieFile::open(r.movie, &error);
  ASSERT_TRUE(file) << qPrintable(error);
  const QVariantList locations = recorder::readEventLists(*file->track(0)).value(recorder::kMouseLocationsKey).toList();
  EXPECT_GE(locations.size(), 50) << "positions recorded";
  EXPECT_EQ(positionsOffThePointersPath(locations, screen.height()), 0) << "positions off the pointer's path";

  // The choice was remembered: a session with the token starts without a dialog (the client
  // keeps the keyboard throughout).
  ASSERT_FALSE(r.token.isEmpty()) << "GNOME's portal keeps the choice: it answers a restore token";
  ScreenCastRequest again;
  again.restoreToken = r.token;
  QString dialog;
  StartedCast restored = startPortalCast(again, false, &dialog);
  EXPECT_EQ(restored.result.outcome, ScreenCastOutcome::Started) << qPrintable(restored.result.message);
  EXPECT_EQ(restored.result.streams.size(), 1);
  EXPECT_FALSE(clientSaid.contains("active 0")) << "a dialog took the keyboard";
  if (restored.pipeWireFd >= 0) ::close(restored.pipeWireFd);
}

// The same recording: a picture mutter sent is left out of the movie only where the machine
// held a ready thread back half a picture's time. Mutter's own holes (while the pointer moves it
// sends the pointer alone for some 300 ms and goes on two or three pictures later, the client
// having drawn every one) are told, not held against the recorder.
TEST_F(GnomePortalCaptureTest, LeavesOutAPictureOnlyWhereTheMachineStalled) {
  Recording r;
  recordThroughTheDialog(r);
  ASSERT_FALSE(HasFatalFailure());
  const MoviePictures pictures = picturesOfMovie(r.movie, screen);
  ASSERT_GT(pictures.frames, 0);
  EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
  const DeliveredPictures sent = deliveredPictures(driver->output(), pictures);
  ASSERT_TRUE(sent.found) << "the stream's trace holds the movie's first and last picture";
  EXPECT_GE(sent.delivered, 5 * kClientRate) << "pictures mutter sent";
  EXPECT_LE(sent.lacking, r.stalls) << "pictures mutter sent that the movie lacks (numbers "
                                    << qPrintable(numberList(sent.lackingNumbers)) << "); the machine held a thread back "
                                    << r.stalls << " times for half a picture's time (longest " << r.longest * 1000
                                    << " ms)";
  std::cout << "pictures sent " << sent.delivered << ", left out of the movie " << sent.lacking << ", stalls " << r.stalls
            << "; mutter's own holes " << sent.holes << " (" << sent.neverSent << " pictures never sent, longest wait "
            << sent.longestWait * 1000 << " ms); gaps in the movie " << pictures.gaps << ", the client's own "
            << r.clientSkipped << "\n";
}

}  // namespace
}  // namespace tvx::test

#include "GnomePortalCaptureTests.moc"
