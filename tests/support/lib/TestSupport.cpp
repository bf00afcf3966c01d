/*
 * Two ways of reaching outside the test code: running a shell command for its output, and working
 * out from the environment where the suite's sound server keeps its socket and FIFO.
 */
#include "TestSupport.h"

#include <cstdio>
#include <sys/wait.h>

namespace tvx::test {

void drainEvents() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QByteArray runTool(const QStringList& commandAndArguments, int* exitCode) {
  QByteArray command;
  for (const QString& part : commandAndArguments) {
    QByteArray quoted = part.toLocal8Bit();
    // A single quote ends the quoted part, adds an escaped quote and opens a new one, so it's
    // reaches the shell as 'it'\''s' and stays one argument.
    quoted.replace('\'', "'\\''");
    command += '\'' + quoted + "' ";
  }
  command += "2>/dev/null";
  QByteArray out;
  FILE* pipe = popen(command.constData(), "r");
  if (!pipe) {
    if (exitCode) *exitCode = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, qsizetype(n));
  const int status = pclose(pipe);
  // A tool ended by a signal gives -1, the same value as a failed popen.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

namespace {
// The runtime folder of the suite's sound server (scripts/test starts each in its own).
QString pulseRuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return QString();
  const QString name = qEnvironmentVariable("TAVOLUX_TEST_PULSE");
  // With runtime folder /r and name a, the socket becomes unix:/r/pulse-a/pulse/native.
  return name.isEmpty() ? runtime : runtime + QStringLiteral("/pulse-") + name;
}
}  // namespace

QString privatePulseServer() {
  const QString folder = pulseRuntimeFolder();
  return folder.isEmpty() ? QString() : QStringLiteral("unix:%1/pulse/native").arg(folder);
}

QString pipeSourceFifo() {
  const QString folder = pulseRuntimeFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/pipe-input");
}

}  // namespace tvx::test
