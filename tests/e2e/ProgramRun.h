#pragma once
// The built tavolux run as a user runs it, with tavolux-recorder as its child, on the test X
// server and the private sound server of scripts/test, on a session bus of the test's own.
//
// Both programs live in one private home: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
// and XDG_RUNTIME_DIR are folders of the run, the bus and the sound server are passed by
// address. The settings are written before the start as the defaults file at the path the
// program computes for itself under that home; the movie is looked for in the recordings
// folder under it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tvx::test {

// The pids of the running processes whose parent is `parent` and whose program is `name`.
QList<qint64> childProcesses(qint64 parent, const QString& name);

// `pactl get-default-sink`.
QString defaultSink();
// Plays a sine tone of `seconds` on the default sink with paplay; answers the player.
std::unique_ptr<QProcess> playTone(const QString& folder, double frequency, double seconds);

class ProgramRun {
 public:
  ProgramRun();
  ~ProgramRun();  // ends what is still running (the recorder by its pid, then tavolux)
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Why the run cannot go ahead (no bus, no home); empty when it can.
  QString failure() const { return failure_; }
  QString home() const { return home_.path(); }
  // The defaults file of "com.quorvel.Tavolux" as the child computes it, and the recordings
  // folder.
  QString defaultsFile() const;
  QString recordingsFolder() const;
  // Writes the settings (a binary property list) before the start.
  bool writeDefaults(const QVariantMap& values, QString* error);

  // An environment variable for the programs started from here on (the recorder inherits it).
  void setEnvironment(const QString& name, const QString& value) { extraEnvironment_.insert(name, value); }
  bool start(QString* error, const QStringList& arguments = {});
  // A second start of tavolux in the same home with `arguments` (it hands them to the running
  // one and ends); answers its exit code, -1 when it did not end in time.
  int startAgain(const QStringList& arguments, int timeoutMs = 30000);
  // Ends tavolux with `signal`; answers its exit code (-1 on a crash or when it had to be
  // killed after `timeoutMs`).
  int endWithSignal(int signal, int timeoutMs = 60000);
  qint64 pid() const { return program_.processId(); }
  bool running() const { return program_.state() != QProcess::NotRunning; }
  // Everything the programs wrote on their standard output and error so far.
  QString output();
  // Ends tavolux with SIGTERM; answers its exit code (-1 on a crash or when it had to be killed).
  int terminate();

  // The recorder started by tavolux, while it runs.
  std::optional<qint64> recorder();
  // The movies in the recordings folder.
  QStringList movies() const;

 private:
  QProcessEnvironment environment() const;

  QString failure_;
  QTemporaryDir home_;
  QProcess program_;
  QString output_;
  QList<qint64> recordersSeen_;
  QProcessEnvironment extraEnvironment_;
};

}  // namespace tvx::test
