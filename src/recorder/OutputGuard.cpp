#include "recorder/OutputGuard.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Log.h"

namespace tvx::recorder {

namespace {
constexpr char kReleased = 'r';
QByteArray& guardProgram() {
  static QByteArray path;
  return path;
}
}  // namespace

void OutputGuard::setGuardProgram(const QByteArray& path) { guardProgram() = path; }

namespace {
// The variables of a process's environment that say which sound server it talks to.
QByteArrayList soundServerOf(const QByteArray& environ) {
  QByteArrayList found;
  for (const QByteArray& entry : environ.split('\0'))
    if (entry.startsWith("PULSE_SERVER=") || entry.startsWith("XDG_RUNTIME_DIR=")) found << entry;
  std::sort(found.begin(), found.end());
  return found;
}

QByteArray readProcFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether another process runs this program on the same sound server (a recorder of a newer
// recording, which then owns the default output and gives it back itself). Recorders of other
// sessions or users, on other servers, are no concern of this one.
bool anotherRecorderRuns() {
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  const QString selfPid = QString::number(::getpid());
  const QByteArrayList server = soundServerOf(readProcFile(QStringLiteral("/proc/self/environ")));
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (pid == selfPid || !pid.front().isDigit()) continue;
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != self) continue;
    // Not another guard: a guard's standard input is its pipe.
    if (readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(OutputGuard::kArgument)) continue;
    if (soundServerOf(readProcFile(QStringLiteral("/proc/%1/environ").arg(pid))) != server) continue;
    return true;
  }
  return false;
}
}  // namespace

OutputGuard::OutputGuard(const QString& previousOutput) {
  const QByteArray program = guardProgram();
  if (program.isEmpty() || previousOutput.isEmpty() || previousOutput == QLatin1String(kSystemAudioSinkName)) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    logCallError("pipe2", errno);
    return;
  }
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  const QByteArray name = previousOutput.toUtf8();
  const char* const argv[] = {"tavolux-recorder", kArgument, name.constData(), nullptr};
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own session: a signal to the recorder's process group does not reach it. No
    // descriptor of the recorder stays open in it (the GUI program reads the recorder's end
    // from its output).
    ::setsid();
    ::dup2(fds[0], STDIN_FILENO);
    if (devNull >= 0) {
      ::dup2(devNull, STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
    }
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::execv(program.constData(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  if (devNull >= 0) ::close(devNull);
  ::close(fds[0]);
  if (pid < 0) {
    logCallError("fork", errno);
    ::close(fds[1]);
    return;
  }
  pipe_ = fds[1];
}

OutputGuard::~OutputGuard() {
  if (pipe_ < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(pipe_, &kReleased, 1);
  ::close(pipe_);
}

int OutputGuard::runGuard(const QString& previousOutput) {
  char byte = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && byte == kReleased) return 0;  // the recorder gave the output back
  // The recorder is gone without it.
  if (anotherRecorderRuns()) return 0;
  PulseAudioBackend backend(QString(), QStringLiteral("Tavolux output guard"));
  auto snap = backend.snapshot();
  const AudioDeviceRecord* current = snap->device(snap->defaultOutput);
  if (!current || current->name != QLatin1String(kSystemAudioSinkName)) return 0;  // given back already
  const AudioDeviceRecord* previous = snap->sinkNamed(previousOutput);
  if (!previous) return 0;
  return backend.setDefaultOutput(previous->id) == kAudioNoError ? 0 : 1;
}

}  // namespace tvx::recorder
