#include "PrivateBus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tvx::test {

namespace {

std::vector<pid_t>& daemons() {
  static std::vector<pid_t> pids;
  return pids;
}

void stopDaemons() {
  for (pid_t pid : daemons()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  daemons().clear();
}

// Starts a dbus-daemon; its address, or empty with the reason.
QString startDaemon(QString* failure) {
  int out[2];
  if (::pipe(out) != 0) {
    *failure = QStringLiteral("pipe failed");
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
    *failure = QStringLiteral("fork failed");
    return {};
  }
  if (daemons().empty()) std::atexit(stopDaemons);
  daemons().push_back(pid);
  // The daemon prints its address once it listens.
  QByteArray line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.append(c);
  ::close(out[0]);
  if (line.isEmpty()) {
    *failure = QStringLiteral("dbus-daemon printed no address");
    return {};
  }
  return QString::fromLocal8Bit(line);
}

}  // namespace

QString privateSessionBus(QString* error) {
  static QString address;
  static QString failure;
  if (!address.isEmpty() || !failure.isEmpty()) {
    if (error) *error = failure;
    return address;
  }
  address = startDaemon(&failure);
  if (!address.isEmpty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit().constData(), 1);
  if (error) *error = failure;
  return address;
}

QString anotherSessionBus(QString* error) {
  QString failure;
  const QString address = startDaemon(&failure);
  if (error) *error = failure;
  return address;
}

}  // namespace tvx::test
