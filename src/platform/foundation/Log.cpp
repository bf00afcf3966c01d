#include "platform/foundation/Log.h"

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
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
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
