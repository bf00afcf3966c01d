#pragma once
// What the Wayland suites share: the headless session of scripts/wayland-session, the test
// client on it, a screen-cast session through a portal on a given bus, and the frames of a
// recorded movie compared with the client's pictures.

#include <QDBusConnection>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "platform/display/ScreenCastPortal.h"

namespace tvx::test {

struct WaylandSession {
  QString waylandDisplay;  // the compositor's socket
  QString xDisplay;        // XWayland
  QString xAuthority;
  // The session of scripts/wayland-session, or none with the reason (the suites skip with it).
  static std::optional<WaylandSession> fromEnvironment(QString* why);
};

// What a child of a test runs before its program: it is killed when the test process ends,
// however that ends (a crash, ctest's timeout), so no server or program outlives the test and
// keeps its output, and ctest with it, open.
std::function<void()> endsWithTheTest();
inline void endWithTheTest(QProcess& process) { process.setChildProcessModifier(endsWithTheTest()); }

// A child of the tests on the session: its X display is XWayland, its Wayland display the
// compositor's.
void useSessionDisplays(QProcessEnvironment& environment, const WaylandSession& session);

// The tests' client showing its picture at `rate` on the session; none when it did not show.
std::unique_ptr<QProcess> startTestClient(const WaylandSession& session, int rate, QString* error);

// The tests' own screen-cast backend (tests/support/portal_backend) serving a monitor of `size`
// points at `scale` stream pixels each, and the real xdg-desktop-portal in front of it, both on
// the current session bus. The portal knows of this backend alone, whatever backends the
// machine has installed: it reads its backends from a folder of the test's own that holds this
// one, under a desktop name only this backend claims, and the bus starts any later portal (a
// question asked while none runs) with the same folder and name. Stopped when it goes; both
// end with the test process.
class TestPortal {
 public:
  struct Options {
    QSize size;
    int scale = 1;
    int pictureRate = 10;
    bool refuse = false;  // every start answered as a cancelled dialog
    bool fail = false;    // every start answered as a failure of the desktop (response 2)
    int buffers = 0;      // the buffers the stream offers: that many exactly (0: 2 to 16, 8 preferred)
    int cursorRoom = 0;   // cursor metadata of exactly the size of a side x side image (0: a range)
    bool sendsPointer = true;  // false: cursor metadata offered but never filled
    double stallAfter = -1;    // seconds of streaming after which nothing more is sent and the
                               // backend keeps its buffers (negative: never)
  };
  ~TestPortal() { stop(); }
  // Empty when both answer; otherwise why not.
  QString start(const Options& options);
  void stop();
  // Whether the backend has said `line` ("started", "restored", "refused", "failed"), waiting up to `ms`.
  bool backendSaid(const QByteArray& line, int ms = 0);
  QByteArray backendOutput();

 private:
  QTemporaryDir portals_;
  QProcess backend_, portal_;
  QByteArray said_;
};

// A screen-cast session started on `bus` and answered (the event loop runs meanwhile).
struct StartedCast {
  std::unique_ptr<ScreenCastSession> session;
  ScreenCastResult result;
  int pipeWireFd = -1;
};
StartedCast startCast(QDBusConnection bus, const ScreenCastRequest& request, int timeoutMs = 30000);

// Every picture frame of the first video stream of `movie`, upright RGB32, to `frame` in order
// (decoded by ffmpeg); answers the number of frames, -1 when ffmpeg failed.
int forEachMovieFrame(const QString& movie, const std::function<void(const QImage&)>& frame);

// What a frame shows of the test picture when it was cut from the screen at `area` (X server
// coordinates): the picture's number (modulo 256), or none with the first mismatch in `why`.
std::optional<int> testPictureInFrame(const QImage& frame, const QRect& area, QString* why);

// The frames of `movie` (cut from `area`, X server coordinates) told against the test picture.
struct MoviePictures {
  int frames = -1;    // -1: ffmpeg could not decode the movie
  int distinct = 0;   // pictures seen
  int gaps = 0;       // places where pictures were left out
  QStringList gapsAt;  // the first of them: which frame, which pictures
  QStringList wrong;  // the first frames that show no test picture, and why
  QList<int> numbers;  // the pictures seen, in order, each once (modulo 256)
};
MoviePictures picturesOfMovie(const QString& movie, const QRect& area);

// The recorder's stream with TAVOLUX_TRACE_STREAM_PICTURES=1 says every picture buffer it got.
// Told against the movie, from the buffer that brought the movie's first picture to the one
// that brought its last: the pictures the compositor delivered that the movie lacks (our
// losses), and the pictures the compositor never sent (its own holes). A picture made within
// `slot` seconds of the next one shares its frame slot: the movie may show either, and lacking
// the older is no loss.
struct DeliveredPictures {
  int delivered = 0;          // pictures the stream got in that span
  int sharedSlot = 0;         // of them, pictures made within a frame slot of the next one
  int cameTogether = 0;       // pictures the stream got within 5 ms of the next, made a slot or more apart
  int lacking = 0;            // of them, pictures the movie does not show (those sharing a slot aside)
  QList<int> lackingNumbers;  // which
  int holes = 0;              // places where the compositor went on past a picture it never sent
  int neverSent = 0;          // the pictures it never sent
  double longestWait = 0;     // the longest time between two pictures the stream got (seconds)
  bool found = false;         // the trace held the movie's first and last picture
};
DeliveredPictures deliveredPictures(const QString& recorderOutput, const MoviePictures& movie, double slot = 0);
// Whether the stream has said a picture buffer that shows the test picture at its top left: the
// client's picture is on the compositor's screen, not only drawn.
bool traceShowsTestPicture(const QString& recorderOutput);
// "3, 17, 18": numbers for a failure's message.
QString numberList(const QList<int>& numbers);

// Sets these variables in the session bus's activation environment, for the services it starts
// from now on; empty when the bus took them, else what went wrong.
QString updateActivationEnvironment(const QMap<QString, QString>& variables);

// How many of a mouse layer's positions (y up, on a screen `screenHeight` high) lie off the
// line the capture tests move the pointer along: y = 200 + (x - 100) / 2 from the top left.
int positionsOffThePointersPath(const QVariantList& locations, int screenHeight);

// `request` with the started cast's stream as its "screenCast" entry (the monitor's area as the
// stream says, `fallback` where it says nothing); the cast's descriptor is closed.
QVariantMap withScreenCast(QVariantMap request, StartedCast& cast, const QRect& fallback);

}  // namespace tvx::test
