#include "platform/foundation/Log.h"

#include <signal.h>

#include <QMutex>
#include <cstdio>
#include <cstdlib>

namespace tvx {

namespace {
QMutex gLogMutex;
LogCapture* gCapture = nullptr;
}  // namespace

void logLine(const QString& line) {
  QMutexLocker lock(&gLogMutex);
  if (gCapture) {
    gCapture->lines_.append(line);
    if (!gCapture->alsoToStderr_) return;
  }
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr) != size_t(bytes.size())) std::clearerr(stderr);
}

namespace {
void onBrokenPipe(int) {}
}  // namespace

void ignoreBrokenPipes() {
  // A handler that does nothing, not SIG_IGN: programs started from here (which get their
  // handlers reset at exec) keep the default, as a pipeline of theirs may rely on it.
  struct sigaction action = {};
  action.sa_handler = onBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
}

void logCallError(const char* call, long long code) {
  logLine(QStringLiteral("%1 error %2").arg(QString::fromUtf8(call)).arg(code));
}

LogCapture::LogCapture(bool alsoToStderr) : alsoToStderr_(alsoToStderr) {
  QMutexLocker lock(&gLogMutex);
  previous_ = gCapture;
  gCapture = this;
}

LogCapture::~LogCapture() {
  QMutexLocker lock(&gLogMutex);
  gCapture = previous_;
}

bool LogCapture::contains(const QString& fragment) const {
  for (const QString& l : lines_)
    if (l.contains(fragment)) return true;
  return false;
}

void assertionFailed(const char* condition, const QString& message, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s (%s) at %s:%d\n", message.toUtf8().constData(), condition,
               file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tvx
