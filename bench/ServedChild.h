#pragma once
// A benchmark's child processes: a tool run to its end with its output discarded, the time it and
// this process use, and the loopback server: this same program started with "--serve" and the
// given arguments, so neither side's CPU time holds the server's. The server prints
// "<port> <certificate path>" on its first line once it listens.

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/net/HttpClient.h"

extern char** environ;

namespace tvx::bench {

// Runs a tool to its end, output discarded; answers its exit status (-1: it did not start or
// did not exit).
inline int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wall clock and the CPU seconds of this process and of its children that have ended, at one
// moment: a side's time is the difference of two.
struct Usage {
  double wall = 0, self = 0, children = 0;
  static Usage now() {
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    Usage u;
    u.wall = Clock::system().now();
    rusage s {}, c {};
    getrusage(RUSAGE_SELF, &s);
    getrusage(RUSAGE_CHILDREN, &c);
    u.self = seconds(s.ru_utime) + seconds(s.ru_stime);
    u.children = seconds(c.ru_utime) + seconds(c.ru_stime);
    return u;
  }
};

// A tool's start-up: the wall and CPU seconds of `args` on an empty input, the least of five runs.
inline std::pair<double, double> startup(const std::vector<std::string>& args) {
  double wall = 1e9, cpu = 1e9;
  for (int i = 0; i < 5; ++i) {
    const Usage a = Usage::now();
    run(args);
    const Usage b = Usage::now();
    wall = std::min(wall, b.wall - a.wall);
    cpu = std::min(cpu, b.children - a.children);
  }
  return {wall, cpu};
}

// The server side's last step: tells the parent "<port> <certificate path>" on its first line and
// serves until the parent ends it.
template <class Server>
int announceAndServe(const Server& server) {
  std::printf("%d %s\n", int(server.port()), qPrintable(Server::certificatePath()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

// Has `client` trust the certificate in the file `certificate` (the served child's test CA) alone.
inline void trustCertificate(net::HttpClient& client, const QString& certificate) {
  QFile file(certificate);
  file.open(QIODevice::ReadOnly);
  client.setCaCertificates(QSslCertificate::fromData(file.readAll()));
}

struct ServedChild {
  pid_t pid = 0;
  int port = 0;
  QString certificate;  // the test CA's certificate file, in a folder the child made
  QString error;        // empty once the child listens

  void start(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      error = QStringLiteral("no pipe to the server");
      return;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--serve")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    FILE* in = fdopen(pipeFds[0], "r");
    // The read end stays open: the child may print more, and a closed pipe would end it.
    char line[256] = {};
    if (in && fgets(line, sizeof line, in)) {
      char path[200] = {};
      if (sscanf(line, "%d %199s", &port, path) == 2) certificate = QString::fromLocal8Bit(path);
    }
    if (!port) error = QStringLiteral("the server did not start");
  }
  void stop() {
    if (pid) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    pid = 0;
  }
};

}  // namespace tvx::bench
