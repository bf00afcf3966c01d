// main() of every test suite: an application object of the kind the suite needs, then GoogleTest.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include "lib/TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef TAVOLUX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the suite's
// memory, the calling thread stopped, until it execs. The thread sanitizer's clone interceptor
// treats every clone as a fork and runs its after-fork work in the child, which then lands in
// the suite's own state: the suite counts as a process after a multi-threaded fork (it dies at
// its next new thread) and the calling thread's accesses go unchecked. A child that shares the
// memory and execs at once needs none of that work, so such clones go to the C library's clone
// directly; every other clone (a real fork) still goes through the sanitizer.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list more;
  va_start(more, arg);
  pid_t* parentTid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  pid_t* childTid = va_arg(more, pid_t*);
  va_end(more);
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const Clone sanitized = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  static const Clone plain = [] {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? reinterpret_cast<Clone>(dlsym(libc, "clone")) : Clone(nullptr);
  }();
  const bool vforkLike = (flags & CLONE_VM) && (flags & CLONE_VFORK);
  return (vforkLike && plain ? plain : sanitized)(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace {

// Each suite process gets a home of its own under the one it was given. Settings, caches and
// data live under the home in test mode, and ctest runs suites side by side: with a shared home
// one suite's user defaults (a test server's address, say) were merged into another's file.
// Children the tests start (a suite that runs itself as the child half, too) inherit and keep
// it. The folder is removed when the suite ends.
class ProcessHome {
 public:
  ProcessHome() {
    if (!qEnvironmentVariableIsEmpty(kMarker)) return;
    const QByteArray parent = qEnvironmentVariableIsEmpty("HOME") ? QByteArray("/tmp") : qgetenv("HOME");
    std::string pattern = parent.toStdString() + "/suite-XXXXXX";
    if (char* made = mkdtemp(pattern.data())) {
      path_ = QString::fromStdString(made);
      qputenv("HOME", QByteArray(made));
      qputenv(kMarker, QByteArray(made));
    }
  }
  ~ProcessHome() {
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
  }
  // The variable every process started from this suite inherits ("" when an outer suite made it).
  std::string marker() const { return path_.isEmpty() ? std::string() : std::string(kMarker) + "=" + path_.toStdString(); }

 private:
  static constexpr const char* kMarker = "TAVOLUX_TEST_SUITE_HOME";
  QString path_;
};

// Every process started from the suite (servers, helpers, the recorder, and what they start in
// turn, such as a bus's activated services) ends with it, however the suite ends: one left
// behind keeps the suite's output open, and ctest then waits for it until its timeout instead
// of reporting the suite's own result. A watchdog process, made before the suite starts
// anything, waits for the suite's end (the pipe it reads closes with the suite, also when the
// suite is killed), then asks every process that carries the suite's marker in its environment
// to end (SIGTERM) and, two seconds later, ends the rest (SIGKILL). It holds none of the suite's
// files (its output goes nowhere), leaves the suite's session (a terminal's Ctrl+C to the suite
// does not end it before it did its work) and uses system calls only.
class ChildrenEndWithTheSuite {
 public:
  explicit ChildrenEndWithTheSuite(const std::string& marker) {
    if (marker.empty()) return;  // an outer suite's watchdog looks after this one
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      watch(fds[0], marker);
    }
    ::close(fds[0]);
    if (pid < 0) ::close(fds[1]);
    // The write end stays open, unused, until the suite's process ends.
  }

 private:
  [[noreturn]] static void watch(int pipe, const std::string& marker) {
    ::setsid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    const long open = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < open; ++fd)
      if (fd != pipe) ::close(fd);
    for (char c;;) {
      const ssize_t n = ::read(pipe, &c, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    // NUL-separated, so that one variable's value cannot match another's start.
    std::string entry = marker;
    entry.push_back('\0');
    for (int round = 0; round < 40; ++round) {
      if (!signalAll(entry, round < 20 ? SIGTERM : SIGKILL)) break;
      ::usleep(100 * 1000);
    }
    ::_exit(0);
  }

  // Signals every process whose environment holds `entry`; false when there is none.
  static bool signalAll(const std::string& entry, int sig) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    const pid_t self = ::getpid();
    bool any = false;
    std::vector<char> env(1 << 16);
    while (dirent* d = ::readdir(proc)) {
      const pid_t pid = pid_t(std::atoi(d->d_name));
      if (pid <= 0 || pid == self) continue;
      const std::string path = std::string("/proc/") + d->d_name + "/environ";
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      size_t size = 1;  // a leading NUL: the first variable is matched like the others
      env[0] = '\0';
      for (ssize_t n; size < env.size() && (n = ::read(fd, env.data() + size, env.size() - size)) > 0;) size += size_t(n);
      ::close(fd);
      const std::string needle = std::string(1, '\0') + entry;
      if (memmem(env.data(), size, needle.data(), needle.size())) {
        any = true;
        ::kill(pid, sig);
      }
    }
    ::closedir(proc);
    return any;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A suite given a sound server of its own (and the children it starts) talks to that one.
  {
    const QString own = tvx::test::privatePulseServer();
    const QString shared = QStringLiteral("unix:%1/pulse/native").arg(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!own.isEmpty() && qEnvironmentVariable("PULSE_SERVER") == shared) qputenv("PULSE_SERVER", own.toLocal8Bit());
  }
  ProcessHome home;
  ChildrenEndWithTheSuite children(home.marker());
  // Tests never touch the developer's own folders.
  QStandardPaths::setTestModeEnabled(true);
#ifdef TAVOLUX_TEST_OFFSCREEN
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
