// The tavolux-recorder program: started by tavolux for one recording and driven by it over the
// session bus; it ends when the movie is written.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "ProgramInfoTables.h"
#include "Version.h"
#include "platform/display/DisplayCheck.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramInfo.h"
#include "platform/foundation/Strings.h"
#include "recorder/FrameQueue.h"
#include "recorder/OutputGuard.h"
#include "recorder/RecorderClasses.h"
#include "recorder/TavoluxRecorderAppDelegate.h"

namespace {

// SIGTERM, SIGHUP and SIGINT reach the event loop through a socket pair; the handler only writes.
int gSignalPipe[2] = {-1, -1};
void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

void routeTerminationSignals(tvx::recorder::TavoluxRecorderAppDelegate& delegate) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
    tvx::logCallError("socketpair", errno);
    return;
  }
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &delegate);
  QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] {
    char bytes[16];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    tvx::logLine(QStringLiteral("tavolux-recorder: asked to terminate"));
    delegate.terminationRequested();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    if (::sigaction(signal, &action, nullptr) != 0) tvx::logCallError("sigaction", errno);
}

// The first line of standard input: the token of a sandboxed GUI program, written at our start.
QString readToken() {
  pollfd in = {STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 5000) <= 0) {
    tvx::logLine(QStringLiteral("No token arrived on standard input"));
    return {};
  }
  char line[256] = {};
  if (!std::fgets(line, sizeof line, stdin)) return {};
  return QString::fromLatin1(line).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
  // The guard of the default output, started by a recorder (OutputGuard.h).
  if (argc == 3 && std::strcmp(argv[1], tvx::recorder::OutputGuard::kArgument) == 0)
    return tvx::recorder::OutputGuard::runGuard(QString::fromUtf8(argv[2]));
  // The GUI program's log reader may die with it: the recording goes on and is saved.
  tvx::ignoreBrokenPipes();
  QCoreApplication::setApplicationName(QStringLiteral("TavoluxRecorder"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVOLUX_VERSION));
  QCommandLineParser parser;
  if (const auto status = tvx::parseCommandLine(
          {QStringLiteral("tavolux-recorder"), QStringLiteral("TavoluxRecorder " TAVOLUX_VERSION),
           QStringLiteral("The capture program of Tavolux; tavolux starts it for each recording."), {}},
          tvx::commandLineArguments(argc, argv), parser))
    return *status;
  // The screen, the pointer and the keys are read from an X server, whatever platform the
  // environment names for Qt.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // Without its resources (the pointer pictures among them) a recording would lack parts: it
  // says so and ends.
  if (const QString reason = tvx::missingResourcesReason(); !reason.isEmpty()) {
    std::fprintf(stderr, "tavolux-recorder: %s\n", qPrintable(reason));
    return 1;
  }
  if (const QString reason = tvx::displayUnavailableReason(); !reason.isEmpty()) {
    std::fprintf(stderr, "tavolux-recorder: %s\n", qPrintable(reason));
    return 1;
  }

  // TAVOLUX_FAIL_ENCODING_THREADS=1 (for tests): no encoding thread can be made, as when the
  // system has no thread to give.
  if (qgetenv("TAVOLUX_FAIL_ENCODING_THREADS") == "1")
    tvx::recorder::FrameQueue::setThreadStarterForTests([](std::function<void()>) -> std::thread {
      throw std::system_error(EAGAIN, std::generic_category());
    });

  QApplication app(argc, argv);
  tvx::recorder::OutputGuard::setGuardProgram(QFile::encodeName(QCoreApplication::applicationFilePath()));
  app.setQuitOnLastWindowClosed(false);
  tvx::setMainInfoDictionary(tvx::generated::tavoluxRecorderInfo());
  tvx::recorder::registerRecorderClasses();

  auto identity = tvx::recorder::TavoluxRecorderAppDelegate::currentIdentity();
  if (identity.sandboxed) identity.token = readToken();
  tvx::recorder::TavoluxRecorderAppDelegate delegate(identity);
  QObject::connect(&delegate, &tvx::recorder::TavoluxRecorderAppDelegate::terminate, &app,
                   [](int status) { QCoreApplication::exit(status); }, Qt::QueuedConnection);
  routeTerminationSignals(delegate);
  if (!delegate.awakeFromNib()) return 1;
  // Refused at launch (no Tavolux runs, or not the one that started this recorder): status 1.
  if (!delegate.applicationDidFinishLaunching()) return 1;
  return app.exec();
}
