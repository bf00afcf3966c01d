#pragma once
// Helpers every suite may use.

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>

namespace tvx::test {

// Runs the Qt event loop until no more events are pending (ends the current "pass").
void drainEvents();

// Runs a tool (ffprobe, ffmpeg, ...) and answers what it wrote to standard output. Goes through
// popen rather than QProcess, whose own process spawning the thread sanitizer cannot follow.
QByteArray runTool(const QStringList& commandAndArguments, int* exitCode = nullptr);

// The socket of the private sound server scripts/test gives this suite, as PULSE_SERVER names
// it: the shared one in the runtime folder, or, for a suite with the lock "pulseaudio-<name>"
// (TAVOLUX_TEST_PULSE=<name>), the one of that name beside it. Null outside scripts/test.
QString privatePulseServer();
// The FIFO of that server's pipe source ("test_pipe"): what is written to it is what the source
// records. Null outside scripts/test.
QString pipeSourceFifo();

}  // namespace tvx::test
