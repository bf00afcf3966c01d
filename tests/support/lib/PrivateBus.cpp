#include "PrivateBus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

namespace tvx::test {

namespace {

pid_t daemonPid = 0;

void stopDaemon() {
  if (daemonPid <= 0) return;
  ::kill(daemonPid, SIGTERM);
  ::waitpid(daemonPid, nullptr, 0);
  daemonPid = 0;
}

}  // namespace

QString privateSessionBus(QString* error) {
  static QString address;
  static QString failure;
  if (!address.isEmpty() || !failure.isEmpty()) {
    if (error) *error = failure;
    return address;
  }
  int out[2];
  if (::pipe(out) != 0) {
    failure = QStringLiteral("pipe failed");
    if (error) *error = failure;
    return {};
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The daemon ends with the suite even when the suite crashes or is killed: a daemon left
    // behind keeps the suite's output open, and ctest then waits for it until its timeout.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    failure = QStringLiteral("fork failed");
    if (error) *error = failure;
    return {};
  }
  daemonPid = pid;
  std::atexit(stopDaemon);
  // The daemon prints its address once it listens.
  QByteArray line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.append(c);
  ::close(out[0]);
  if (line.isEmpty()) {
    stopDaemon();
    failure = QStringLiteral("dbus-daemon printed no address");
    if (error) *error = failure;
    return {};
  }
  address = QString::fromLocal8Bit(line);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", line.constData(), 1);
  if (error) error->clear();
  return address;
}

}  // namespace tvx::test
