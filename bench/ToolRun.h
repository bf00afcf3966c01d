#pragma once
// A tool peer's run as /usr/bin/time reports it (the child's own wall, CPU and peak memory),
// and this process's own peak memory.

#include <sys/resource.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace tvx::bench {

struct ToolRun {
  double wall = 0;  // seconds; below 0 when the tool failed
  double cpu = 0;   // user and system seconds
  double peakMb = 0;
};

// Runs `program` under /usr/bin/time, which writes its report into `timesFile`.
inline ToolRun runTimedTool(const QString& program, const QStringList& args, const QString& timesFile) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral("/usr/bin/time"), QStringList{"-f", "%e %U %S %M", "-o", timesFile, program} + args);
  p.waitForFinished(-1);
  QFile f(timesFile);
  f.open(QIODevice::ReadOnly);
  const QStringList v = QString::fromLatin1(f.readAll()).trimmed().split(' ');
  ToolRun r;
  if (v.size() == 4) {
    r.wall = v[0].toDouble();
    r.cpu = v[1].toDouble() + v[2].toDouble();
    r.peakMb = v[3].toDouble() / 1024.0;
  }
  if (p.exitCode() != 0) r.wall = -1;
  return r;
}

// The same with the tool's start-up (`program -version`) measured and taken out.
inline ToolRun runTimedToolWithoutStartup(const QString& program, const QStringList& args, const QString& timesFile) {
  const ToolRun startup = runTimedTool(program, {QStringLiteral("-version")}, timesFile);
  ToolRun r = runTimedTool(program, args, timesFile);
  if (r.wall < 0) return r;
  r.wall = std::max(0.0, r.wall - startup.wall);
  r.cpu = std::max(0.0, r.cpu - startup.cpu);
  return r;
}

// Peak resident memory of this process (RUSAGE_SELF) or its children, in megabytes.
inline double peakMegabytes(int who) {
  rusage u;
  getrusage(who, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// The run's files in a temporary folder; `keepVariable`=1 in the environment keeps them (the
// folder is printed with `program`'s name) to look at afterwards.
inline QTemporaryDir& keptWorkDir(const char* keepVariable, const char* program) {
  static QTemporaryDir dir;
  static const bool keep = [&] {
    const bool k = qEnvironmentVariableIntValue(keepVariable) == 1;
    dir.setAutoRemove(!k);
    if (k) fprintf(stderr, "%s: files in %s\n", program, qPrintable(dir.path()));
    return k;
  }();
  (void)keep;
  return dir;
}

}  // namespace tvx::bench
