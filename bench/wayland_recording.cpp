// The screen recorder on a Wayland desktop's screen-cast stream, against the tests' Wayland
// client (tests/support/wayland_client) whose numbered test picture tells every frame apart:
//   bench_wayland_recording cast
//       a screen cast of mutter's monitor through mutter's own ScreenCast service on the session
//       bus (the pointer left out of the picture); prints "node <id>" once PipeWire carries it
//       and holds it until SIGTERM
//   bench_wayland_recording record <node> <fps> <seconds> <movie> <W>x<H>
//       records that stream whole, as the recorder program does with the portal's stream, from
//       the run's PipeWire (XDG_RUNTIME_DIR/pipewire-0); prints the recorder's counts and its
//       CPU seconds from the stream's opening
//   bench_wayland_recording verify <W>x<H>
//       reads decoded frames (bgra, W x H) on stdin and tells each against the client's test
//       picture: frames, distinct pictures, gaps (pictures left out between two frames), wrong
//       frames (no test picture whole: a frame mixing two pictures, a wrong pixel)
// bench/wayland_recording.sh runs them on a headless mutter and compares with GStreamer.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TestPicture.h"
#include "platform/display/ScreenCastPortal.h"
#include "platform/foundation/Clock.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/PortalScreenSource.h"
#include "recorder/ScreenRecorder.h"

using namespace tvx;
using namespace tvx::recorder;

namespace {

// Service name and interface name are the same text; the session and stream interfaces are made by
// adding .Session and .Stream to it.
const QString kScreenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");

// Receives the stream's D-Bus signal. QDBusConnection::connect finds the slot by its text
// signature, so this has to be a QObject with a real slot whose uint matches the signal's
// argument. A node of 0 means that nothing has been announced yet.
class StreamNode : public QObject {
  Q_OBJECT
 public:
  quint32 node = 0;
 public slots:
  void added(uint id) { node = id; }
};

int cast() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusInterface service(kScreenCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kScreenCast, bus);
  const QDBusReply<QDBusObjectPath> session = service.call(QStringLiteral("CreateSession"), QVariantMap{});
  if (!session.isValid()) {
    std::fprintf(stderr, "ScreenCast.CreateSession: %s\n", qPrintable(session.error().message()));
    return 1;
  }
  QDBusInterface sessionObject(kScreenCast, session.value().path(), kScreenCast + QStringLiteral(".Session"), bus);
  // The option is an unsigned 0 so that it travels as a D-Bus uint32; an int would be marshalled
  // as another type. The value 0 keeps the pointer out of the picture.
  const QDBusReply<QDBusObjectPath> stream =
      sessionObject.call(QStringLiteral("RecordMonitor"), QString(), QVariantMap{{QStringLiteral("cursor-mode"), 0u}});
  if (!stream.isValid()) {
    std::fprintf(stderr, "RecordMonitor: %s\n", qPrintable(stream.error().message()));
    return 1;
  }
  StreamNode announced;
  // Connected before Start is called, since the announcement may follow at once and a signal sent
  // before the match exists is lost.
  bus.connect(kScreenCast, stream.value().path(), kScreenCast + QStringLiteral(".Stream"),
              QStringLiteral("PipeWireStreamAdded"), &announced, SLOT(added(uint)));
  const QDBusMessage started = sessionObject.call(QStringLiteral("Start"));
  if (started.type() != QDBusMessage::ReplyMessage) {
    std::fprintf(stderr, "Start: %s\n", qPrintable(started.errorMessage()));
    return 1;
  }
  // The signal reaches the slot only while an event loop runs. The loop looks at the node every 10
  // ms and gives up after 20 s; both ways end it alike, so the node itself tells afterwards which
  // one happened.
  QEventLoop wait;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (announced.node) wait.quit();
  });
  poll.start(10);
  QTimer::singleShot(20000, &wait, &QEventLoop::quit);
  wait.exec();
  if (!announced.node) {
    std::fprintf(stderr, "mutter announced no stream\n");
    return 1;
  }
  std::printf("node %u\n", announced.node);
  // Into a pipe stdout is fully buffered, and the process now stays in its event loop, so without
  // the flush the reader would wait for the node until the cast ends.
  std::fflush(stdout);
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  QCoreApplication::exec();
  sessionObject.call(QStringLiteral("Stop"));
  return 0;
}

// Stands in for the recorder program's coordinator. It lets the recorder write to the movie as
// soon as data comes, and a request to stop is only printed: the recording still runs for its full
// time.
class Coordinator : public RecorderCoordination {
 public:
  QRectF screen;
  double origin = 0;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(StopReason reason) override {
    std::fprintf(stderr, "recorder asked to stop: %s\n", qPrintable(stopReasonName(reason)));
  }
  int recordMode() const override { return 0; }
  quint32 recordingScreen() const override { return 0; }
  QRectF recordingScreenFrame() const override { return screen; }
};

// User plus system time of the whole process, every thread included, so work on the recorder's own
// threads counts too.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// Returns a connected socket to the run's PipeWire daemon, or -1.
int pipeWireSocket() {
  const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path) return -1;
  // Copied without its terminating zero: the zeroed address supplies it, as the length check
  // leaves at least one byte free.
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int record(quint32 node, int fps, double seconds, const QString& path, QSize size) {
  // Taken before the stream is opened and read again after the movie is closed, so the figure
  // holds set-up and the finishing of the file, but not Qt's start-up.
  const double cpuStart = cpuSeconds();
  ScreenCastGrant grant;
  grant.pipeWireFd = pipeWireSocket();
  if (grant.pipeWireFd < 0) {
    std::fprintf(stderr, "no PipeWire socket\n");
    return 1;
  }
  grant.node = node;
  grant.sourceType = ScreenCastSource::Monitor;
  grant.cursorMode = ScreenCastCursor::Hidden;
  // The area starts at the origin, like the record rectangle below, so the whole stream is
  // recorded and not a part of it.
  grant.area = QRect(QPoint(0, 0), size);
  std::shared_ptr<ScreenCastStream> stream = openScreenCastStream(grant, fps);
  if (!stream) return 1;
  Coordinator c;
  c.screen = QRectF(0, 0, size.width(), size.height());
  const QRectF rect = c.screen;
  auto movie = MovieWriter::create(path);
  auto r = alloc<ScreenRecorder>();
  if (!r->initWithRecordRect(rect, 0, createScreenCastSource(stream, grant, size))) {
    std::fprintf(stderr, "the screen cannot be read\n");
    return 1;
  }
  r->setOriginalSize(rect.size());
  r->setFrameRate(fps);
  r->setRecordingCoordinator(&c);
  r->prepareForRecordWithMovie(*movie);
  if (r->failure() != StopReason::None) return 1;
  // Set before the recorder starts, because recordStartTime() hands out this value and would
  // otherwise still answer 0.
  c.origin = Clock::current().now();
  r->startProcessQueue();
  r->startRecord();
  QEventLoop loop;
  // A coarse timer may be off by about 5 percent, half a second in a 10 s run, which would blur
  // the comparison of frame counts.
  QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  // The order matters: a last frame is requested before the stop, pending frames are finished
  // before finalizing, and the movie is closed after the recorder is done with it.
  r->forceReadOneFrame();
  r->stopRecord();
  r->finishPendingFrames();
  r->finalizeRecord();
  movie->close();
  const double cpu = cpuSeconds() - cpuStart;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto counts = r->frameCounts();
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024.
  std::printf("tavolux %d fps: frames read %d, written %u, missed %u, lowest rate %d, cpu %.3f s, peak memory %ld MB\n", fps,
              r->framesRead(), counts.written, counts.missed(), r->lowestFrameRate(), cpu, u.ru_maxrss / 1024);
  std::printf("%s\n", qPrintable(r->rateSummary().logLine()));
  return 0;
}

// Whether `frame` (bgra) shows one test picture whole: its number, or -1 with the first wrong
// pixel in `why`.
int pictureOf(const uchar* frame, int w, int h, QString* why) {
  // Packs a pixel as 0xRRGGBB and drops alpha: the bytes 10 20 30 ff (hex) give 0x302010. That is
  // why the expected pixel is masked with 0xffffff before comparing.
  auto pixel = [&](int x, int y) {
    const uchar* p = frame + (qsizetype(y) * w + x) * 4;
    return quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
  };
  int number = -1;
  for (int ty = 0; ty * test::kTile < h; ++ty)
    for (int tx = 0; tx * test::kTile < w; ++tx) {
      const int x0 = tx * test::kTile, y0 = ty * test::kTile;
      const int x1 = std::min(w, x0 + test::kTile) - 1, y1 = std::min(h, y0 + test::kTile) - 1;
      // The middle and two opposite corners are compared in each tile; tiles at the right and
      // bottom edges are cut to the frame. The middle comes first, so the first tile's middle
      // gives the number that all later samples must match.
      for (const QPoint p : {QPoint((x0 + x1) / 2, (y0 + y1) / 2), QPoint(x0, y0), QPoint(x1, y1)}) {
        const quint32 got = pixel(p.x(), p.y());
        if (number < 0) number = test::testPictureNumber(got);
        if (number < 0 || got != (test::testPicturePixel(p.x(), p.y(), number) & 0xffffffu)) {
          *why = QStringLiteral("pixel (%1, %2) %3, picture %4 has %5")
                     .arg(p.x()).arg(p.y()).arg(got, 6, 16, QLatin1Char('0')).arg(number)
                     .arg(number < 0 ? 0u : test::testPicturePixel(p.x(), p.y(), number) & 0xffffffu, 6, 16, QLatin1Char('0'));
          return -1;
        }
      }
    }
  return number;
}

int verify(QSize size) {
  const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
  std::vector<uchar> frame(static_cast<size_t>(bytes));
  int frames = 0, distinct = 0, gaps = 0, wrong = 0, last = -1;
  // A short read ends the loop, so an incomplete frame at the end of the input is not counted.
  while (std::fread(frame.data(), 1, size_t(bytes), stdin) == size_t(bytes)) {
    ++frames;
    QString why;
    const int n = pictureOf(frame.data(), size.width(), size.height(), &why);
    if (n < 0) {
      // Only the first three are described, numbered from 0. A wrong frame leaves last alone, so
      // the next good frame is measured against the last good one.
      if (++wrong <= 3) std::fprintf(stderr, "frame %d shows no picture: %s\n", frames - 1, qPrintable(why));
      continue;
    }
    if (last < 0) {
      distinct = 1;
    } else {
      // Picture numbers wrap at 256: from 254 to 1 the step is (1 - 254 + 256) % 256 = 3, which
      // adds one gap, however many pictures were left out, and one distinct picture. A repeated
      // picture has step 0 and adds neither.
      const int step = (n - last + 256) % 256;
      gaps += step > 1;
      distinct += step != 0;
    }
    last = n;
  }
  // The exit status is 0 even when frames were wrong, so a caller has to read these counts.
  std::printf("frames %d distinct %d gaps %d wrong %d\n", frames, distinct, gaps, wrong);
  return 0;
}

// "1920x1080" gives 1920 by 1080; text without exactly one x gives an invalid QSize.
QSize sizeOf(const char* text) {
  const QList<QByteArray> wh = QByteArray(text).split('x');
  return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray what = argc > 1 ? argv[1] : "";
  // Needs no Qt application, as it only reads stdin and compares pixels.
  if (what == "verify" && argc > 2) return verify(sizeOf(argv[2]));
  if (what == "cast") {
    QCoreApplication app(argc, argv);
    return cast();
  }
  if (what == "record" && argc > 6) {
    // Has to be set before QGuiApplication is constructed, which picks its platform then; it
    // replaces a value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return record(quint32(atoi(argv[2])), atoi(argv[3]), atof(argv[4]), QString::fromLocal8Bit(argv[5]), sizeOf(argv[6]));
  }
  std::fprintf(stderr,
               "usage: %s cast | record <node> <fps> <seconds> <movie> <W>x<H> | verify <W>x<H>\n", argv[0]);
  // Tells wrong usage apart from a run that failed, which returns 1.
  return 2;
}

#include "wayland_recording.moc"
