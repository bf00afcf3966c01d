#pragma once
// While a recording routes the system's sound into our sink, the default output is ours: a
// recorder that died with the GUI program (both killed, the session gone) would leave nothing
// audible on the computer. The guard is a small process of its own session, started when the
// route takes the default output: it waits on a pipe that only this recorder holds, and when
// the pipe closes without the recorder having given the output back (its death, whatever
// killed it), it makes the output before the recording the default again, if the default is
// still our sink. The recorder's own restore releases it first.

#include <QByteArray>
#include <QString>

namespace tvx::recorder {

class OutputGuard {
 public:
  // Starts the guard for `previousOutput` (the server's name of the sink that was the default);
  // nothing happens for an empty name or when the guard cannot be started (logged).
  explicit OutputGuard(const QString& previousOutput);
  // Releases the guard (the output has been given back): it ends without acting.
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  // The program that runs the guard: tavolux-recorder sets itself at its start. Without one (the
  // recorder's parts inside another program, as in tests) no guard is started.
  static void setGuardProgram(const QByteArray& path);

  // The argument that makes tavolux-recorder the guard: `tavolux-recorder <it> <sink name>`,
  // with the pipe as standard input. Answers the process's exit status.
  static constexpr const char* kArgument = "--restore-default-output-when-orphaned";
  static int runGuard(const QString& previousOutput);

 private:
  int pipe_ = -1;  // the write end
};

}  // namespace tvx::recorder
