#pragma once
// A private sound server for a benchmark: pulseaudio started on a script of its own under a
// temporary runtime folder, reached through PULSE_SERVER, stopped at the end.

#include <pulse/simple.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tvx::bench {

class PulseBenchServer {
 public:
  // Starts the server on the script's lines (the protocol module comes first) under `root`;
  // false when `probeSource` cannot be recorded within ten seconds.
  bool start(const QString& root, const QStringList& lines, const QString& probeSource) {
    const QString pa = root + "/bench.pa";
    QFile f(pa);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("load-module module-native-protocol-unix auth-anonymous=1\n");
    for (const QString& line : lines) f.write((line + "\n").toUtf8());
    f.close();
    // Each null device takes a few descriptors; the server's own limit (256) is too low for many.
    QDir().mkpath(root + "/config/pulse");
    QFile conf(root + "/config/pulse/daemon.conf");
    if (!conf.open(QIODevice::WriteOnly) || conf.write("rlimit-nofile = 4096\n") < 0) return false;
    conf.close();
    QDir().mkpath(root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("PULSE_CONFIG", (root + "/config/pulse/daemon.conf").toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + root + "/runtime/pulse/native").toUtf8());
    pid_ = fork();
    if (pid_ == 0) {
      const QByteArray script = pa.toUtf8();
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("pulseaudio", "pulseaudio", "-n", "-F", script.constData(), "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", nullptr);
      _exit(127);
    }
    // The server answers before it has run its whole script: wait for its last device.
    const QByteArray last = probeSource.toUtf8();
    for (int i = 0; i < 200; ++i) {
      int error = 0;
      pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
      if (pa_simple* s = pa_simple_new(nullptr, "bench-probe", PA_STREAM_RECORD, last.constData(), "probe", &spec,
                                       nullptr, nullptr, &error)) {
        pa_simple_free(s);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~PulseBenchServer() { stop(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace tvx::bench
