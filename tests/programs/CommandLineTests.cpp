// The two programs as a user starts them: their command lines and a start without a display.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "Version.h"

namespace {

struct Run {
  int exitCode = -1;
  QString out, err;
};

// Runs a program with `arguments`; `environment` changes (a null value removes the variable).
Run run(const QString& program, const QStringList& arguments, const QList<QPair<QString, QString>>& environment) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : environment) {
    if (value.isNull())
      env.remove(name);
    else
      env.insert(name, value);
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  Run r;
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.exitCode = p.exitCode();
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

struct Case {
  const char* what;
  QStringList arguments;
  QList<QPair<QString, QString>> environment;
  int exitCode;
  const char* stdoutHas;  // nullptr: no check
  const char* stderrHas;
};

const QList<QPair<QString, QString>> offscreen = {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}};
const QList<QPair<QString, QString>> noDisplay = {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                                  {QStringLiteral("DISPLAY"), QString()},
                                                  {QStringLiteral("WAYLAND_DISPLAY"), QString()}};
const QList<QPair<QString, QString>> deadDisplay = {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                                    {QStringLiteral("DISPLAY"), QStringLiteral(":4095")}};

void check(const QString& program, const QString& name, const QList<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2 (%3)").arg(name, c.arguments.join(QLatin1Char(' ')), QLatin1String(c.what)).toStdString());
    const Run r = run(program, c.arguments, c.environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    if (c.stdoutHas) {
      EXPECT_TRUE(r.out.contains(QLatin1String(c.stdoutHas))) << r.out.toStdString();
    }
    if (c.stderrHas) {
      EXPECT_TRUE(r.err.contains(QLatin1String(c.stderrHas))) << r.err.toStdString();
      // One clear line, not Qt's abort with its advice about plugins.
      EXPECT_EQ(r.err.trimmed().count(QLatin1Char('\n')), c.exitCode == 2 ? 1 : 0) << r.err.toStdString();
    }
  }
}

QList<Case> commonCases(const char* name, const char* versionLine) {
  static QByteArray usage;
  usage = QByteArray("Usage: ") + name;
  return {
      {"help", {QStringLiteral("--help")}, offscreen, 0, usage.constData(), nullptr},
      {"help needs no display", {QStringLiteral("-h")}, noDisplay, 0, "--version", nullptr},
      {"version", {QStringLiteral("--version")}, noDisplay, 0, versionLine, nullptr},
      {"unknown option", {QStringLiteral("--frobnicate")}, offscreen, 2, nullptr, "Unknown option 'frobnicate'"},
      {"no display", {}, noDisplay, 1, nullptr, "DISPLAY is not set"},
      {"display that does not answer", {}, deadDisplay, 1, nullptr, "cannot connect to the X display \":4095\""},
  };
}

TEST(Programs, TavoluxCommandLine) {
  QList<Case> cases = commonCases("tavolux", "Tavolux " TAVOLUX_VERSION);
  cases.append({"starts and quits", {QStringLiteral("--quit-after-start")}, offscreen, 0, nullptr, nullptr});
  // One package opens; a second argument is one too many.
  cases.append({"a second argument", {QStringLiteral("a.tavolux"), QStringLiteral("stray")}, offscreen, 2, nullptr,
                "unexpected argument 'stray'"});
  check(QStringLiteral(TAVOLUX_PROGRAM), QStringLiteral("tavolux"), cases);
}

TEST(Programs, RecorderCommandLine) {
  QList<Case> cases = commonCases("tavolux-recorder", "TavoluxRecorder " TAVOLUX_VERSION);
  // It records from the X server whatever platform Qt is told, and refuses to run (status 1)
  // when no Tavolux runs.
  cases.append({"quits without Tavolux", {}, offscreen, 1, nullptr, "Tavolux not running. Quitting."});
  cases.append({"unexpected argument", {QStringLiteral("stray")}, offscreen, 2, nullptr, "unexpected argument 'stray'"});
  check(QStringLiteral(TAVOLUX_RECORDER_PROGRAM), QStringLiteral("tavolux-recorder"), cases);
}

}  // namespace

// A second start of tavolux hands its package to the one that runs and ends at once; the first
// opens it, keeps running, and ends cleanly on SIGTERM.
TEST(Programs, SecondStartReopensTheFirst) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(TAVOLUX_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted());
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  const QString name = QStringLiteral("com.quorvel.Tavolux");
  QElapsedTimer waited;
  waited.start();
  while (!bus.interface()->isServiceRegistered(name).value() && waited.elapsed() < 30000) first.waitForFinished(50);
  ASSERT_TRUE(bus.interface()->isServiceRegistered(name).value()) << first.readAllStandardError().toStdString();

  const QString package = QStringLiteral("/nonexistent/Second Start.tavolux");
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(TAVOLUX_PROGRAM), {package});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

  // The first tried to open the package (it cannot be read, and it says so), and still runs.
  QByteArray firstErr;
  waited.restart();
  while (!firstErr.contains(package.toUtf8()) && waited.elapsed() < 30000) {
    first.waitForReadyRead(100);
    firstErr += first.readAllStandardError();
  }
  EXPECT_TRUE(firstErr.contains(package.toUtf8())) << firstErr.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

// A defaults file that cannot be read: the program starts all the same (on the initial values)
// and says so once.
TEST(Programs, DamagedDefaultsStartWithOneLogLine) {
  const QString home = qEnvironmentVariable("HOME") + QStringLiteral("/damaged-defaults");
  const QString folder = home + QStringLiteral("/.config/com.quorvel.Tavolux");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + QStringLiteral("/com.quorvel.Tavolux.plist"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("bplist00 this is not a property list");
  file.close();
  const auto r = run(QStringLiteral(TAVOLUX_PROGRAM), {QStringLiteral("--quit-after-start")},
                    {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                     {QStringLiteral("HOME"), home},
                     {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")}});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.err.count(QStringLiteral("could not be read")), 1) << r.err.toStdString();
}
