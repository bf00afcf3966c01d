// The test main's watchdog: a process a suite leaves behind, detached from it and holding its
// output, ends with the suite, so that ctest sees the suite's output close when the suite ends.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kChildHalf = "TAVOLUX_TEST_LEAVE_A_PROCESS_BEHIND";

TEST(SuiteChildren, AProcessLeftBehindHoldingTheOutputEndsWithTheSuite) {
  if (qEnvironmentVariableIsSet(kChildHalf)) {
    // The suite run by the test below: a process in a session of its own that keeps this
    // suite's output, its id printed, and the suite ends at once.
    std::fflush(stdout);
    const int rc = std::system("setsid sleep 600 & echo \"left $!\"");
    ASSERT_EQ(rc, 0);
    return;
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t suite = ::fork();
  ASSERT_GE(suite, 0);
  if (suite == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv(kChildHalf, "1", 1);
    ::unsetenv("TAVOLUX_TEST_SUITE_HOME");  // a suite of its own, as ctest starts it
    ::execl("/proc/self/exe", "suite", "--gtest_filter=SuiteChildren.AProcessLeftBehindHoldingTheOutputEndsWithTheSuite",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(suite, &status, 0), suite);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The output closes soon after the suite's end (the watchdog asks at once), not when the
  // process left behind would have ended by itself.
  QByteArray text;
  QElapsedTimer waited;
  waited.start();
  bool closed = false;
  while (!closed && waited.elapsed() < 20000) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) text.append(buffer, n);
    else closed = n == 0;
  }
  ::close(out[0]);
  EXPECT_TRUE(closed) << "the suite's output stayed open " << waited.elapsed() << " ms after its end";
  const qsizetype at = text.indexOf("left ");
  ASSERT_GE(at, 0) << text.constData();
  const pid_t left = pid_t(text.mid(at + 5).split('\n').first().trimmed().toInt());
  ASSERT_GT(left, 0);
  // Gone, or a zombie nobody has reaped yet (the container's first process may not). A process
  // closes its files before it becomes a zombie: on a busy machine the output can close while
  // the process is still on its way out, so its end is waited for.
  auto stateOf = [left]() -> char {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(left));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
  };
  QElapsedTimer ending;
  ending.start();
  char state = stateOf();
  while (state != 0 && state != 'Z' && ending.elapsed() < 20000) {
    ::usleep(10000);
    state = stateOf();
  }
  if (state != 0 && state != 'Z') {
    ::kill(left, SIGKILL);
    ADD_FAILURE() << "the process left behind still runs (state " << state << ") " << ending.elapsed()
                  << " ms after the suite's output closed";
  }
}

}  // namespace
