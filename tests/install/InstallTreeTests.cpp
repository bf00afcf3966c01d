// The install tree as a user gets it: this build installed with `cmake --install` into a
// temporary prefix, and the programs run from there with nothing pointing them back at the
// build: their versions, the libraries they load, their resources (and the one line when those
// are missing), the desktop's files as the desktop's own checkers see them, the main window
// with its pictures on the test X server, and the recorder recording a request of the driver
// that plays the GUI program.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PrivateBus.h"
#include "RecorderDriver.h"
#include "RecordingChecks.h"
#include "Version.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace {

const QString kAppId = QStringLiteral("com.quorvel.Tavolux");

struct Outcome {
  bool finished = false;
  int exitCode = -1;
  QString out, err;
};

// The environment of a program started by a user: nothing points at the build's resources.
QProcessEnvironment userEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("TAVOLUX_RESOURCES"));
  env.remove(QStringLiteral("LD_LIBRARY_PATH"));
  return env;
}

Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = userEnvironment(),
        int timeoutMs = 120000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  Outcome r;
  r.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The value of `key` in the [Desktop Entry] group of a desktop file; null when it has none.
QString desktopEntryValue(const QString& path, const QString& key) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  bool inGroup = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) inGroup = line == QLatin1String("[Desktop Entry]");
    else if (inGroup && line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1);
  }
  return {};
}

class InstallTree : public ::testing::Test {
 protected:
  // Installs this build under a fresh prefix; `strip` takes the debugging sections out, as the
  // packages do.
  void install(bool strip = false) {
    ASSERT_TRUE(work.isValid());
    prefix = work.filePath(QStringLiteral("tree"));
    QStringList args{QStringLiteral("--install"), QStringLiteral(TAVOLUX_BUILD_DIR), QStringLiteral("--prefix"), prefix};
    if (strip) args << QStringLiteral("--strip");
    const Outcome r = run(QStringLiteral(TAVOLUX_CMAKE), args);
    ASSERT_TRUE(r.finished && r.exitCode == 0) << r.out.toStdString() << r.err.toStdString();
  }
  QString in(const QString& relative) const { return QDir(prefix).filePath(relative); }

  QTemporaryDir work;
  QString prefix;
};

TEST_F(InstallTree, ProgramsRunFromTheTreeWhereverItIsUnpacked) {
  install();
  // The tree moved elsewhere (as an update unpacks it) still finds its libraries in itself.
  const QString moved = work.filePath(QStringLiteral("elsewhere/Tavolux"));
  ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("elsewhere"))));
  ASSERT_TRUE(QDir().rename(prefix, moved));
  prefix = moved;
  struct Case {
    const char* program;
    const char* version;
  } cases[] = {{"bin/tavolux", "Tavolux " TAVOLUX_VERSION}, {"bin/tavolux-recorder", "TavoluxRecorder " TAVOLUX_VERSION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome version = run(in(QString::fromLatin1(c.program)), {QStringLiteral("--version")});
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.trimmed(), QString::fromLatin1(c.version));
    // Every library of our own comes from the tree's lib/tavolux, none from the build.
    const Outcome ldd = run(QStringLiteral("ldd"), {in(QString::fromLatin1(c.program))});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    const QString libraries = QDir(in(QStringLiteral("lib/tavolux"))).canonicalPath() + QLatin1Char('/');
    int own = 0;
    for (const QString& line : ldd.out.split(QLatin1Char('\n'))) {
      if (!line.contains(QLatin1String("libtavolux_")) && !line.contains(QLatin1String("libQuorvelMacCore"))) continue;
      ++own;
      // "\tlibx.so => /path/libx.so (0x...)"
      const QString found = line.section(QStringLiteral(" => "), 1).section(QStringLiteral(" ("), 0, 0);
      EXPECT_TRUE(QFileInfo(found).canonicalFilePath().startsWith(libraries)) << line.toStdString();
    }
    EXPECT_GE(own, 2) << ldd.out.toStdString();
  }
}

TEST_F(InstallTree, NoFileNamesTheBuildOrTheSourceTree) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer names each source file in the programs' instrumentation";
#endif
  install(true);
  const QByteArray build = QFile::encodeName(QDir(QStringLiteral(TAVOLUX_BUILD_DIR)).canonicalPath());
  const QByteArray source = QFile::encodeName(QDir(QStringLiteral(TAVOLUX_SOURCE_DIR)).canonicalPath());
  int files = 0;
  QDirIterator it(prefix, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    EXPECT_FALSE(QFileInfo(path).isSymLink()) << "update archives carry no links: " << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains(source)) << path.toStdString() << " names the source tree";
    EXPECT_FALSE(bytes.contains(build)) << path.toStdString() << " names the build folder";
    ++files;
  }
  EXPECT_GT(files, 50);
}

TEST_F(InstallTree, AMissingResourceFolderIsOneErrorLine) {
  install();
  ASSERT_TRUE(QDir().rename(in(QStringLiteral("share/tavolux")), in(QStringLiteral("share/tavolux.away"))));
  for (const char* program : {"tavolux", "tavolux-recorder"}) {
    SCOPED_TRACE(program);
    const Outcome r = run(in(QStringLiteral("bin/") + QString::fromLatin1(program)), {});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    const QStringList lines = r.err.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    EXPECT_EQ(lines[0], QString::fromLatin1(program) + QStringLiteral(": the resource folder ") +
                            in(QStringLiteral("share/tavolux")) + QStringLiteral(" is missing; install Tavolux again"));
  }
}

TEST_F(InstallTree, DesktopEntryIconAndMetadataPassTheDesktopCheckers) {
  install();
  const QString entry = in(QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"));
  const QString metainfo = in(QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
  struct Check {
    const char* tool;
    QStringList arguments;
  } checks[] = {{"desktop-file-validate", {entry}}, {"appstreamcli", {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}}};
  for (const Check& c : checks) {
    SCOPED_TRACE(c.tool);
    const Outcome r = run(QString::fromLatin1(c.tool), c.arguments);
    ASSERT_TRUE(r.finished) << c.tool << " is missing (scripts/deps installs it)";
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QLatin1String("error"), Qt::CaseInsensitive)) << r.out.toStdString();
  }

  // Only tavolux has an entry: the recorder is never started by hand.
  EXPECT_EQ(QDir(in(QStringLiteral("share/applications"))).entryList(QDir::Files), QStringList{kAppId + ".desktop"});
  const QString exec = desktopEntryValue(entry, QStringLiteral("Exec"));
  EXPECT_TRUE(QFileInfo(in(QStringLiteral("bin/") + exec.section(QLatin1Char(' '), 0, 0))).isExecutable()) << exec.toStdString();
  const QString icon = desktopEntryValue(entry, QStringLiteral("Icon"));
  EXPECT_EQ(icon, kAppId);
  struct Picture {
    const char* file;
    int size;
  } pictures[] = {{"48x48/apps/%1.png", 48}, {"256x256/apps/%1.png", 256}, {"scalable/apps/%1.svg", 0}};
  for (const Picture& p : pictures) {
    const QString path = in(QStringLiteral("share/icons/hicolor/") + QString::fromLatin1(p.file).arg(icon));
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFileInfo::exists(path));
    if (p.size == 0) {
      QFile svg(path);
      ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
      EXPECT_TRUE(svg.readAll().contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));
      continue;
    }
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(p.size, p.size));
    // The corners are clear, the middle is the picture.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(p.size / 2, p.size / 2)), 255);
  }
  QFile xml(metainfo);
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  const QByteArray text = xml.readAll();
  EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">" + kAppId.toLatin1() + ".desktop</launchable>"));
  EXPECT_TRUE(text.contains("<release version=\"" TAVOLUX_VERSION "\""));
}

// The installed program on the test X server: its main window with the record buttons'
// pictures (read from the tree's resources), and its window class the one the desktop entry
// names, so the desktop puts the window under the entry's icon.
TEST_F(InstallTree, MainWindowShowsItsPicturesFromTheTree) {
  QString why;
  if (tvx::test::privateSessionBus(&why).isEmpty()) GTEST_SKIP() << "no private session bus: " << qPrintable(why);
  install();
  tvx::test::DisplayLock display;
  tvx::test::XClient x;
  ASSERT_TRUE(x.ok());
  QProcessEnvironment env = userEnvironment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // The system-audio sink is left out: the sound suites own the test's sound server.
  env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/tavolux-test"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(in(QStringLiteral("bin/tavolux")), {});
  ASSERT_TRUE(program.waitForStarted());
  xcb_window_t window = 0;
  ASSERT_TRUE(tvx::test::waitUntil(
      [&] { return (window = tvx::test::topLevelWindowOfProcess(x, program.processId())) != 0; }, 30000));
  tvx::test::pumpFor(700);  // the first frame is drawn once the window is exposed
  const QImage shot = tvx::test::windowPicture(x, window);
  ASSERT_FALSE(shot.isNull());
  // The record buttons' pictures: the blue screens of FixedRect.png and its neighbours.
  const QImage picture(in(QStringLiteral("share/tavolux/images/FixedRect.png")));
  ASSERT_FALSE(picture.isNull());
  const QRgb blue = picture.pixel(picture.width() / 2, picture.height() / 2);
  int matching = 0;
  for (int y = 0; y < shot.height() / 3; ++y)
    for (int xPos = 0; xPos < shot.width(); ++xPos) {
      const QRgb p = shot.pixel(xPos, y);
      if (std::abs(qRed(p) - qRed(blue)) <= 12 && std::abs(qGreen(p) - qGreen(blue)) <= 12 &&
          std::abs(qBlue(p) - qBlue(blue)) <= 12)
        ++matching;
    }
  EXPECT_GT(matching, 4 * 500) << "the record buttons' pictures in the window's top third";

  const QList<QByteArray> wmClass = tvx::test::windowClass(x, window);
  ASSERT_EQ(wmClass.size(), 2);
  EXPECT_EQ(QString::fromLatin1(wmClass[1]), desktopEntryValue(in(QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop")),
                                                                        QStringLiteral("StartupWMClass")));

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
}

// The installed recorder as the GUI program starts it for a recording: from the tree's bin, with
// the tree's resources, it announces itself, takes a fixed-area request with the mouse layer,
// records until the stop (deferred to its 5 s mark) and ends with a movie that ffprobe, ffmpeg
// and our reader accept.
TEST_F(InstallTree, TheInstalledRecorderRecordsARequest) {
  install();
  tvx::test::DisplayLock display;
  qputenv("TAVOLUX_RECORDER_PROGRAM", QFile::encodeName(in(QStringLiteral("bin/tavolux-recorder"))));
  tvx::test::RecorderDriver driver;
  ASSERT_TRUE(driver.ok()) << "no private session bus";
  driver.environment().remove(QStringLiteral("TAVOLUX_RESOURCES"));
  const QString domain = QStringLiteral("com.quorvel.TavoluxTests.InstalledRecorder");
  QDir(tvx::System::defaultsFolder(domain)).removeRecursively();
  tvx::UserDefaults defaults(domain);
  defaults.registerDefaults(tvx::MouseVisualization::clickPreferenceInitialValues());
  defaults.registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 20.0}});
  const std::optional<tvx::Screen> screen = tvx::mainScreen();
  ASSERT_TRUE(screen);
  tvx::RecordRequestInputs inputs;
  inputs.tavoluxState = 1;
  inputs.captureRect = QRectF(100, 100, 320, 240);
  inputs.screens = {*screen};
  QVariantMap request = driver.buildRequest(defaults, inputs);
  request.insert(tvx::RecordRequestKey::recordMouse, true);

  ASSERT_TRUE(driver.vend());
  ASSERT_TRUE(driver.launch());
  ASSERT_TRUE(driver.waitForAnnouncement()) << driver.output().toStdString();
  EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(driver.pid())).canonicalFilePath(),
            QFileInfo(in(QStringLiteral("bin/tavolux-recorder"))).canonicalFilePath());
  const QDBusMessage prepared = driver.prepare(request);
  ASSERT_EQ(prepared.type(), QDBusMessage::ReplyMessage) << prepared.errorMessage().toStdString();
  ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  tvx::test::pumpFor(1000);
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"))) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0) << driver.output().toStdString();

  const std::optional<tvx::RecordRequest> decoded = tvx::decodeRecordRequest(request);
  ASSERT_TRUE(decoded);
  tvx::test::ExpectedRecording expected = tvx::test::expectedFor(*decoded);
  expected.recordedSeconds = 5;  // a stop before the 5 s mark waits for it
  expected.tolerance = 1.5;
  const QStringList problems =
      tvx::test::recordingProblems(request.value(tvx::RecordRequestKey::path).toString(), expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  QDir(tvx::System::defaultsFolder(domain)).removeRecursively();
}

}  // namespace
