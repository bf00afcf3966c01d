/*
 * Starts and checks what the Wayland tests run against: a nested client, a screen-cast backend
 * with its portal, and the movie a recorder wrote. TestPortal brings up the backend before the
 * portal, startCast opens a session through them, and withScreenCast moves the session's
 * descriptor into a recorder request. For checking, forEachMovieFrame decodes the movie,
 * testPictureInFrame reads the number painted in a frame, picturesOfMovie makes a sequence of
 * these, and deliveredPictures lays that sequence against the PipeWire lines in the recorder's
 * output. Picture numbers go round at 256, so steps between them are taken modulo 256.
 */
#include "WaylandSupport.h"

#include <signal.h>
#include <cmath>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include "TestPicture.h"
#include "TestSupport.h"
#include "XClient.h"

namespace tvx::test {

// Both display names are required. The authority file may be empty, and useSessionDisplays then
// leaves XAUTHORITY as it finds it.
std::optional<WaylandSession> WaylandSession::fromEnvironment(QString* why) {
  WaylandSession s;
  s.waylandDisplay = qEnvironmentVariable("TAVOLUX_TEST_WAYLAND_DISPLAY");
  s.xDisplay = qEnvironmentVariable("TAVOLUX_TEST_XWAYLAND_DISPLAY");
  s.xAuthority = qEnvironmentVariable("TAVOLUX_TEST_XWAYLAND_AUTHORITY");
  if (s.waylandDisplay.isEmpty() || s.xDisplay.isEmpty()) {
    if (why) *why = QStringLiteral("no headless Wayland session (scripts/wayland-session says why at the start of the run)");
    return std::nullopt;
  }
  return s;
}

// The pid is taken here, in the test, while the returned function has to run in the child: there
// getppid() still gives the test as long as it lives, and another process once the child has been
// orphaned.
std::function<void()> endsWithTheTest() {
  return [parent = ::getpid()] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // _exit and not exit: the child must not run the exit handlers or flush the buffers it copied
    // from the test.
    if (::getppid() != parent) ::_exit(127);  // the test ended before the signal was asked for
  };
}

void useSessionDisplays(QProcessEnvironment& environment, const WaylandSession& session) {
  environment.insert("DISPLAY", session.xDisplay);
  if (!session.xAuthority.isEmpty()) environment.insert("XAUTHORITY", session.xAuthority);
  environment.insert("WAYLAND_DISPLAY", session.waylandDisplay);
}

// Returns the client only once it has printed "shown ", so a caller can count on its window. On
// failure the QProcess goes out of scope, which kills a client that is still running.
std::unique_ptr<QProcess> startTestClient(const WaylandSession& session, int rate, QString* error) {
  auto client = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "wayland");
  env.insert("WAYLAND_DISPLAY", session.waylandDisplay);
  env.remove("DISPLAY");
  client->setProcessEnvironment(env);
  client->setProcessChannelMode(QProcess::SeparateChannels);
  endWithTheTest(*client);
  client->start(QStringLiteral(TAVOLUX_WAYLAND_CLIENT), {QString::number(rate)});
  if (!client->waitForStarted(10000)) {
    if (error) *error = client->errorString();
    return nullptr;
  }
  QElapsedTimer t;
  t.start();
  QByteArray out;
  // Output is gathered in `out` because a read may end in the middle of the word. A client that
  // exits ends the wait before the 20 seconds are over.
  while (t.elapsed() < 20000 && client->state() == QProcess::Running) {
    client->waitForReadyRead(100);
    out += client->readAllStandardOutput();
    if (out.contains("shown ")) return client;
  }
  if (error) *error = QStringLiteral("the client showed nothing: ") + QString::fromLocal8Bit(client->readAllStandardError());
  return nullptr;
}

QString updateActivationEnvironment(const QMap<QString, QString>& variables) {
  // Without this registration the map has no D-Bus signature and cannot be sent as the call's
  // argument.
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QDBusMessage activation = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
      QStringLiteral("UpdateActivationEnvironment"));
  activation << QVariant::fromValue(variables);
  // This reaches only services the bus starts from now on. Processes already running, and those
  // the test starts itself, do not get these variables.
  const QDBusMessage activated = QDBusConnection::sessionBus().call(activation, QDBus::Block, 10000);
  if (activated.type() != QDBusMessage::ReplyMessage)
    return QStringLiteral("the bus keeps its activation environment: ") + activated.errorMessage();
  return {};
}

// The expected path is y = 200 + (x - 100) / 2 from the top left, while the points count y from
// the bottom. On a screen 800 high, (300, 500) becomes sy = 300, and 200 + 200 / 2 is 300 too: on
// the path. Only the height is compared, with 2.5 pixels of play. An empty list gives 0, so a
// caller must check separately that there were positions.
int positionsOffThePointersPath(const QVariantList& locations, int screenHeight) {
  int off = 0;
  for (const QVariant& v : locations) {
    const QPointF p = v.toMap().value(QStringLiteral("point")).toPointF();
    const double sx = p.x(), sy = screenHeight - p.y();  // from the top left
    if (std::abs(sy - (200 + (sx - 100) / 2)) > 2.5) ++off;
  }
  return off;
}

namespace {
// Whether the portal answers that it shares monitors and windows. Asked with a time-out and
// asked again: a portal just started has been seen to leave such a question unanswered for good
// (our own reading of its offer waits as long as the portal takes), which held the test until
// ctest's time-out.
bool portalSharesMonitorsAndWindows() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.portal.ScreenCast") << QStringLiteral("AvailableSourceTypes");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // The property is a bit mask, 1 for monitors and 2 for windows, and D-Bus wraps it in a variant
  // of its own.
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() == 3;
}
}  // namespace

// Returns an empty string on success, otherwise what went wrong. A failure leaves running what was
// started before it, for stop() to end.
QString TestPortal::start(const Options& o) {
  // An earlier backend's "ready " left in here would end the wait below before the new backend is
  // up.
  said_.clear();
  // The portal's backends: this one alone, under a desktop name no other backend claims. The
  // bus starts any portal it starts later with the same folder and name (as it would start the
  // machine's own portal with the machine's backends for a question asked while none runs).
  QFile file(portals_.filePath(QStringLiteral("tavoluxtest.portal")));
  if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("no portal folder");
  file.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.tavoluxtest\n"
             "Interfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=tavoluxtest\n");
  // Closing writes the text out, so it is on disk before a portal looks in the folder.
  file.close();
  // Used twice, for the bus's activation and for the portal started below, so that both see the
  // same folder and desktop name.
  const QMap<QString, QString> pinned = {{QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals_.path()},
                                         {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("tavoluxtest")},
                                         {QStringLiteral("GIO_USE_VFS"), QStringLiteral("local")}};
  if (const QString refused = updateActivationEnvironment(pinned); !refused.isEmpty()) return refused;

  // Only the error output is passed on. Standard output stays with the QProcess, where
  // backendOutput() reads it.
  backend_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  backend_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  endWithTheTest(backend_);
  QStringList arguments = {QString::number(o.size.width()), QString::number(o.size.height()), QString::number(o.scale),
                           QString::number(o.pictureRate)};
  if (o.refuse) arguments << QStringLiteral("refuse");
  if (o.fail) arguments << QStringLiteral("fail");
  if (o.buffers > 0) arguments << QStringLiteral("buffers=%1").arg(o.buffers);
  if (o.cursorRoom > 0) arguments << QStringLiteral("cursor=%1").arg(o.cursorRoom);
  if (!o.sendsPointer) arguments << QStringLiteral("nocursor");
  // Zero is a real value here and a negative one means no stall, unlike `buffers` and
  // `cursorRoom`, where zero leaves the argument out.
  if (o.stallAfter >= 0) arguments << QStringLiteral("stall=%1").arg(o.stallAfter);
  backend_.start(QStringLiteral(TAVOLUX_PORTAL_BACKEND), arguments);
  if (!backend_.waitForStarted(10000)) return QStringLiteral("the backend did not start: ") + backend_.errorString();
  // A backend that exits ends the wait at once. The second look for "ready " then tells the two
  // endings apart.
  if (!waitUntil([&] { return backendSaid("ready ") || backend_.state() != QProcess::Running; }, 20000) ||
      !backendSaid("ready "))
    return QStringLiteral("the backend is not ready: ") + QString::fromLocal8Bit(said_);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto i = pinned.begin(); i != pinned.end(); ++i) env.insert(i.key(), i.value());
  portal_.setProcessEnvironment(env);
  portal_.setProcessChannelMode(QProcess::ForwardedChannels);
  endWithTheTest(portal_);
  // With -r the new portal takes the name over from one that already owns it.
  portal_.start(QStringLiteral("/usr/libexec/xdg-desktop-portal"), {QStringLiteral("-r")});
  if (!portal_.waitForStarted(10000)) return QStringLiteral("the portal did not start: ") + portal_.errorString();
  // Asked only once it owns its name: a question before would have the bus start the
  // desktop's own portal beside it.
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!waitUntil([&] { return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value(); }, 20000))
    return QStringLiteral("the portal took no name");
  if (!waitUntil(portalSharesMonitorsAndWindows, 20000)) return QStringLiteral("the portal did not answer");
  return {};
}

// The portal goes first, so it never runs without its backend. A process that ignores terminate()
// for 5 seconds is killed, and the last wait lets QProcess notice the end, since start() needs
// both objects idle.
void TestPortal::stop() {
  for (QProcess* p : {&portal_, &backend_})
    if (p->state() != QProcess::NotRunning) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(1000);
    }
}

// Reading empties the QProcess's buffer, so everything is added to `said_` and can be searched
// again. What a finished backend left unread is still fetched.
QByteArray TestPortal::backendOutput() {
  if (backend_.state() != QProcess::NotRunning || backend_.bytesAvailable()) said_ += backend_.readAllStandardOutput();
  return said_;
}

// Finds the text anywhere in the output since start(), not just as a whole line. Without a time it
// looks once.
bool TestPortal::backendSaid(const QByteArray& line, int ms) {
  if (ms <= 0) return backendOutput().contains(line);
  return waitUntil([&] { return backendOutput().contains(line); }, ms);
}

// The descriptor is taken only from a cast that started, and the caller then owns it until
// withScreenCast closes it. After a refusal or a time-out the caller has to go by `result`.
StartedCast startCast(QDBusConnection bus, const ScreenCastRequest& request, int timeoutMs) {
  StartedCast cast;
  cast.session = std::make_unique<ScreenCastSession>(bus);
  bool answered = false;
  const ScreenCastOffer offer = readScreenCastOffer(bus);
  cast.session->start(offer, request, [&](const ScreenCastResult& r) {
    cast.result = r;
    answered = true;
  });
  waitUntil([&] { return answered; }, timeoutMs);
  if (answered && cast.result.outcome == ScreenCastOutcome::Started) cast.pipeWireFd = cast.session->takePipeWireFd();
  return cast;
}

// Returns the number of frames, or -1 if the movie cannot be probed or decoded. `frame` may
// already have been called for some frames when -1 comes back.
int forEachMovieFrame(const QString& movie, const std::function<void(const QImage&)>& frame) {
  const QByteArray probe = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=width,height", "-of", "csv=p=0", movie});
  const QList<QByteArray> wh = probe.trimmed().split(',');
  if (wh.size() != 2) return -1;
  const int w = wh[0].toInt(), h = wh[1].toInt();
  if (w <= 0 || h <= 0) return -1;
  QProcess ffmpeg;
  // With passthrough ffmpeg neither repeats nor drops frames to even out the rate; otherwise the
  // gaps and repeats counted later could be ffmpeg's own.
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", movie, "-map", "0:v:0", "-vsync", "passthrough", "-f", "rawvideo",
                          "-pix_fmt", "bgra", "-"});
  if (!ffmpeg.waitForStarted(10000)) return -1;
  // Widened before multiplying, so a large frame does not overflow int. 1280 x 800 gives 4,096,000
  // bytes.
  const qsizetype bytes = qsizetype(w) * h * 4;
  QByteArray pending;
  int frames = 0;
  auto take = [&] {
    // A read can end inside a frame; the rest waits in `pending` for the next one.
    while (pending.size() >= bytes) {
      QImage image(reinterpret_cast<const uchar*>(pending.constData()), w, h, w * 4, QImage::Format_ARGB32);
      // The image only borrows the memory of `pending`, which the next line shifts, so the
      // callback gets a copy it may keep.
      frame(image.copy());
      pending.remove(0, bytes);
      ++frames;
    }
  };
  while (ffmpeg.state() == QProcess::Running || ffmpeg.bytesAvailable() > 0) {
    ffmpeg.waitForReadyRead(200);
    pending += ffmpeg.readAllStandardOutput();
    take();
    if (ffmpeg.state() != QProcess::Running && ffmpeg.bytesAvailable() == 0) break;
  }
  pending += ffmpeg.readAllStandardOutput();
  take();
  ffmpeg.waitForFinished(30000);
  return ffmpeg.exitCode() == 0 ? frames : -1;
}

// `area` is in screen coordinates and its top left is the frame's pixel (0, 0). The first sample
// sets the number, and each later one must have exactly the colour that picture has at its place,
// so a frame mixed from two pictures fails.
std::optional<int> testPictureInFrame(const QImage& frame, const QRect& area, QString* why) {
  std::optional<int> number;
  // The middle of every tile, and a pixel next to each tile edge inside the frame.
  for (int ty = area.top() / kTile; ty * kTile <= area.bottom(); ++ty) {
    for (int tx = area.left() / kTile; tx * kTile <= area.right(); ++tx) {
      // Tiles cut by the area's edge are clipped to it, which keeps the samples inside the area.
      const QRect tile = QRect(tx * kTile, ty * kTile, kTile, kTile) & area;
      for (const QPoint p : {tile.center(), tile.topLeft(), tile.bottomRight()}) {
        const QPoint in = p - area.topLeft();
        if (in.x() >= frame.width() || in.y() >= frame.height()) continue;
        const quint32 got = frame.pixel(in) & 0xffffffu;
        const int n = testPictureNumber(got);
        if (!number) number = n;
        const quint32 want = testPicturePixel(p.x(), p.y(), number.value_or(0)) & 0xffffffu;
        if (n < 0 || got != want) {
          if (why)
            *why = QStringLiteral("screen pixel (%1, %2): %3 where picture %4 has %5")
                       .arg(p.x()).arg(p.y()).arg(got, 6, 16, QLatin1Char('0')).arg(*number).arg(want, 6, 16, QLatin1Char('0'));
          return std::nullopt;
        }
      }
    }
  }
  return number;
}

// Frames that show no single picture are left out of the sequence. `wrong` and `gapsAt` stop at
// five entries to keep messages short, while `gaps` counts them all.
MoviePictures picturesOfMovie(const QString& movie, const QRect& area) {
  MoviePictures m;
  QList<int> numbers;
  m.frames = forEachMovieFrame(movie, [&](const QImage& frame) {
    QString why;
    if (const std::optional<int> n = testPictureInFrame(frame, area, &why))
      numbers << *n;
    else if (m.wrong.size() < 5)
      m.wrong << why;
  });
  // In order, none left out (the numbers go round at 256). The first frames (the track's
  // lead-in) hold the picture read while the recording was prepared; the recording proper
  // begins with the newest picture at its start, and what came between the two is no part of
  // it: that first step is no gap.
  m.distinct = numbers.isEmpty() ? 0 : 1;
  for (int i = 1; i < numbers.size(); ++i) {
    // From 255 to 0 is a step of 1, a repeated picture 0. A step back by one comes out as 255 and
    // so counts as a gap.
    const int step = (numbers[i] - numbers[i - 1] + 256) % 256;
    // `distinct` is still 1 at the first change, which exempts it. For 7, 7, 12, 13, 15 the step
    // from 7 to 12 is no gap but 13 to 15 is, giving one gap and four distinct pictures. Hence
    // `distinct` may only be raised after this line.
    const bool gap = step > 1 && m.distinct > 1;
    if (gap && m.gapsAt.size() < 5)
      m.gapsAt << QStringLiteral("frame %1: picture %2 after %3").arg(i).arg(numbers[i]).arg(numbers[i - 1]);
    m.gaps += gap;
    m.distinct += step != 0;
  }
  for (int i = 0; i < numbers.size(); ++i)
    if (i == 0 || numbers[i] != numbers[i - 1]) m.numbers << numbers[i];
  return m;
}

// Sorts the pictures PipeWire delivered during the movie by whether the movie shows them. `slot`
// is in seconds, like the times in the log. `found` stays false when the movie's first and last
// pictures cannot be located in the log, and the counts then mean nothing.
DeliveredPictures deliveredPictures(const QString& recorderOutput, const MoviePictures& movie, double slot) {
  DeliveredPictures d;
  static const QRegularExpression line(
      QStringLiteral("PipeWire: picture buffer at ([0-9.]+) s, made at ([0-9.]+) s, top left pixel ([0-9a-f]{6})"));
  QList<int> numbers;
  QList<double> at, made;
  for (auto it = line.globalMatch(recorderOutput); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const int n = testPictureNumber(m.captured(3).toUInt(nullptr, 16));
    if (!numbers.isEmpty() && numbers.last() == n) continue;  // the same picture again
    numbers << n;
    at << m.captured(1).toDouble();
    made << m.captured(2).toDouble();
  }
  if (movie.numbers.isEmpty()) return d;
  // Only the stretch between the movie's own first and last picture is judged; deliveries before
  // and after it are not the movie's to show.
  const qsizetype first = numbers.indexOf(movie.numbers.first());
  const qsizetype last = numbers.lastIndexOf(movie.numbers.last());
  if (first < 0 || last < first) return d;
  d.found = true;
  const QSet<int> shown(movie.numbers.begin(), movie.numbers.end());
  for (qsizetype i = first; i <= last; ++i) {
    ++d.delivered;
    // Made at least a slot apart but received within 5 ms: with a slot of 0.04, pictures made at
    // 1.00 and 1.05 that arrive at 1.100 and 1.103 count.
    if (i < last && made[i + 1] - made[i] >= slot && at[i + 1] - at[i] < 0.005) ++d.cameTogether;
    // The next picture was made within the same slot's length, so the movie need not show this
    // one: it is never counted as lacking, whether shown or not.
    if (i < last && made[i + 1] - made[i] < slot) {
      ++d.sharedSlot;
    } else if (!shown.contains(numbers[i])) {
      ++d.lacking;
      d.lackingNumbers << numbers[i];
    }
    if (i > first) {
      // A jump from 14 to 17 is one hole with two pictures never sent, which the recorder cannot
      // be blamed for.
      const int step = (numbers[i] - numbers[i - 1] + 256) % 256;
      if (step > 1) {
        ++d.holes;
        d.neverSent += step - 1;
      }
      d.longestWait = std::max(d.longestWait, at[i] - at[i - 1]);
    }
  }
  return d;
}

bool traceShowsTestPicture(const QString& recorderOutput) {
  static const QRegularExpression line(
      QStringLiteral("PipeWire: picture buffer at [0-9.]+ s, made at [0-9.]+ s, top left pixel ([0-9a-f]{6})"));
  for (auto it = line.globalMatch(recorderOutput); it.hasNext();) {
    const quint32 pixel = it.next().captured(1).toUInt(nullptr, 16);
    const int n = testPictureNumber(pixel);
    // The number is turned back into the colour of pixel (0, 0) and must match, so a colour that
    // merely yields a number does not count.
    if ((testPicturePixel(0, 0, n) & 0xffffffu) == pixel) return true;
  }
  return false;
}

QString numberList(const QList<int>& numbers) {
  QStringList texts;
  for (const int n : numbers) texts << QString::number(n);
  return texts.join(QStringLiteral(", "));
}

// Needs a started cast with at least one stream, and can be used once per cast because it closes
// the descriptor. Position and size fall back separately: a stream of 1280 x 800 without a
// position, with a fallback at (100, 50), gives that size at (100, 50).
QVariantMap withScreenCast(QVariantMap request, StartedCast& cast, const QRect& fallback) {
  const ScreenCastStreamInfo& stream = cast.result.streams.first();
  ScreenCastGrant grant;
  grant.pipeWireFd = cast.pipeWireFd;
  grant.node = stream.node;
  grant.sourceType = cast.result.sourceType;
  grant.cursorMode = cast.result.cursorMode;
  grant.area = QRect(stream.position.value_or(fallback.topLeft()), stream.size.value_or(fallback.size()));
  request.insert(kScreenCastRequestKey, encodeScreenCastGrant(grant));
  ::close(cast.pipeWireFd);
  // The number may soon belong to another open file, so it must not be used or closed again.
  cast.pipeWireFd = -1;
  return request;
}

}  // namespace tvx::test
