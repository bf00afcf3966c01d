#pragma once
// One log function for the whole program: a plain line on stderr. Tests capture the lines
// with LogCapture. Platform failures are logged as "<call> error <number>".

#include <QString>
#include <QStringList>
#include <functional>

namespace tvx {

void logLine(const QString& line);
// "<call> error <code>", the one form for failed platform calls.
void logCallError(const char* call, long long code);
// A write to a pipe whose reader has gone (the log of a program started as `tavolux | tee log`
// when tee ends) fails with EPIPE instead of ending the process, and a log line that cannot be
// written is dropped. Programs started afterwards keep the default. Called at the start of
// main(), before any thread.
void ignoreBrokenPipes();

// While alive, log lines are collected here instead of (or as well as) going to stderr.
class LogCapture {
 public:
  explicit LogCapture(bool alsoToStderr = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const QStringList& lines() const { return lines_; }
  bool contains(const QString& fragment) const;
  void clear() { lines_.clear(); }

 private:
  friend void logLine(const QString&);
  QStringList lines_;
  bool alsoToStderr_;
  LogCapture* previous_;
};

// Programming errors: the message names the broken assumption. Active in every build.
[[noreturn]] void assertionFailed(const char* condition, const QString& message, const char* file, int line);

}  // namespace tvx

#define TVX_ASSERT(cond, message)                                                   \
  do {                                                                              \
    if (!(cond)) ::tvx::assertionFailed(#cond, QString(message), __FILE__, __LINE__); \
  } while (0)
