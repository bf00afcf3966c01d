/*
 * Runs the built program as a child process inside a temporary home, so a test meets neither the
 * user's settings nor their recordings. The constructor prepares the home and a private session
 * bus, writeDefaults stores settings there for a following start, and start and startAgain launch
 * with the same environment, which is how a second process finds the first one's files. Output
 * from both gathers in one string. recorder and movies look from outside, through /proc and the
 * recordings folder, and the destructor kills what is left running.
 */
#include "ProgramRun.h"

#include <signal.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cmath>

#include "PrivateBus.h"
#include "platform/foundation/PropertyList.h"

namespace tvx::test {

// Matches by the target of the exe link, because the kernel cuts the command name in stat to 15
// characters and "tavolux-recorder" has 16.
QList<qint64> childProcesses(qint64 parent, const QString& name) {
  QList<qint64> pids;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process can end between the folder listing and this open; it is then skipped.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) continue;
    // Two characters past the last parenthesis the state begins: "41 (a b) S 7 ..." gives
    // fields[0] = "S" and fields[1] = "7", the parent.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // A zombie has already ended and only waits to be reaped, so it does not count as running.
    if (fields.size() < 2 || fields[0] == "Z" || fields[1].toLongLong() != parent) continue;
    if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() == name) pids << pid;
  }
  return pids;
}

// Empty when pactl cannot be started or does not finish within 10 s.
QString defaultSink() {
  QProcess p;
  p.start("pactl", {"get-default-sink"});
  if (!p.waitForFinished(10000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Returns while the tone is still playing. The caller has to keep the pointer for as long as the
// sound is needed, since destroying a QProcess kills its process. Null means the file could not be
// written or paplay did not start.
std::unique_ptr<QProcess> playTone(const QString& folder, double frequency, double seconds) {
  // A 16-bit stereo WAVE file of the tone at half of full scale.
  const int rate = 44100, frames = int(rate * seconds);
  QByteArray pcm;
  pcm.reserve(frames * 4);
  for (int i = 0; i < frames; ++i) {
    const auto v = qint16(std::lround(16000 * std::sin(2 * M_PI * frequency * i / rate)));
    for (int ch = 0; ch < 2; ++ch) {
      // Low byte first, as WAVE wants it, with the same sample in both channels.
      pcm.append(char(v & 0xff));
      pcm.append(char((v >> 8) & 0xff));
    }
  }
  QByteArray wav;
  QDataStream s(&wav, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  s.writeRawData("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes, hence 36. One second
  // has 44100 * 4 = 176400 data bytes, so 176436 is written.
  s << quint32(36 + pcm.size());
  s.writeRawData("WAVEfmt ", 8);
  s << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4) << quint16(4) << quint16(16);
  s.writeRawData("data", 4);
  s << quint32(pcm.size());
  s.writeRawData(pcm.constData(), int(pcm.size()));
  const QString path = QDir(folder).filePath("tone.wav");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size()) return nullptr;
  // Flushes the buffered bytes, so that paplay reads a complete file.
  f.close();
  auto player = std::make_unique<QProcess>();
  player->setProcessChannelMode(QProcess::ForwardedChannels);
  player->start("paplay", {path});
  if (!player->waitForStarted(10000)) return nullptr;
  return player;
}

// Problems are kept in failure_ instead of ending the test here; without a home nothing further is
// set up.
ProgramRun::ProgramRun() {
  if (!home_.isValid()) {
    failure_ = QStringLiteral("no temporary home");
    return;
  }
  QString why;
  if (privateSessionBus(&why).isEmpty()) failure_ = QStringLiteral("no private session bus: ") + why;
  for (const char* sub : {".config", ".local/share", ".cache", "runtime"}) QDir(home()).mkpath(QString::fromLatin1(sub));
  // The XDG rules want the runtime folder open to its owner alone.
  QFile::setPermissions(QDir(home()).filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  program_.setProcessChannelMode(QProcess::MergedChannels);
  // Broken pipes as a launcher or a shell leaves them, whatever this test process does.
  program_.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
}

// Knows only the recorders that recorder() has returned at some time.
ProgramRun::~ProgramRun() {
  // A recorder left running (a failed test) is ended by its pid, while it is still that program.
  for (qint64 pid : recordersSeen_)
    if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() == "tavolux-recorder")
      ::kill(pid_t(pid), SIGKILL);
  if (running()) {
    program_.kill();
    program_.waitForFinished(10000);
  }
}

QString ProgramRun::defaultsFile() const {
  return QDir(home()).filePath(".config/com.quorvel.Tavolux/com.quorvel.Tavolux.plist");
}

QString ProgramRun::recordingsFolder() const {
  // The XDG videos folder of a home without user-dirs.dirs.
  return QDir(home()).filePath("Videos/Tavolux");
}

bool ProgramRun::writeDefaults(const QVariantMap& values, QString* error) {
  QDir().mkpath(QFileInfo(defaultsFile()).path());
  return PropertyList::writeFile(defaultsFile(), values, PropertyListFormat::Binary, error);
}

QProcessEnvironment ProgramRun::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The program picks its own platform plugin instead of inheriting the one set for the test
  // process.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert("HOME", home());
  env.insert("XDG_CONFIG_HOME", QDir(home()).filePath(".config"));
  env.insert("XDG_DATA_HOME", QDir(home()).filePath(".local/share"));
  env.insert("XDG_CACHE_HOME", QDir(home()).filePath(".cache"));
  env.insert("XDG_STATE_HOME", QDir(home()).filePath(".local/state"));
  env.insert("XDG_RUNTIME_DIR", QDir(home()).filePath("runtime"));
  env.insert("TAVOLUX_SYNTHETIC_CAMERA", "1");
  // Inserted last, so a test's own values win over those above.
  env.insert(extraEnvironment_);
  return env;
}

bool ProgramRun::start(QString* error, const QStringList& arguments) {
  program_.setProcessEnvironment(environment());
  program_.start(QStringLiteral(TAVOLUX_PROGRAM), arguments);
  if (!program_.waitForStarted(20000)) {
    if (error) *error = program_.errorString();
    return false;
  }
  return true;
}

QString ProgramRun::output() {
  // readAll empties the process's buffer, so the text is collected to keep earlier output
  // available.
  output_ += QString::fromLocal8Bit(program_.readAll());
  return output_;
}

// Blocks until the second process ends, so it suits a start that hands over to the running program
// and leaves. A timeout, a crash or a failed start all give -1.
int ProgramRun::startAgain(const QStringList& arguments, int timeoutMs) {
  QProcess second;
  second.setProcessEnvironment(environment());
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(QStringLiteral(TAVOLUX_PROGRAM), arguments);
  if (!second.waitForFinished(timeoutMs)) {
    second.kill();
    second.waitForFinished(5000);
    return -1;
  }
  output_ += QString::fromLocal8Bit(second.readAll());
  return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

int ProgramRun::endWithSignal(int signal, int timeoutMs) {
  if (!running()) return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
  ::kill(pid_t(program_.processId()), signal);
  if (!program_.waitForFinished(timeoutMs)) {
    program_.kill();
    program_.waitForFinished(10000);
    return -1;
  }
  output();
  return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
}

// Sends SIGTERM. An exit code comes back only if the program handles the signal and exits by
// itself; death by the signal counts as a crash and gives -1. If it has already ended, the result
// of that earlier end is returned.
int ProgramRun::terminate() {
  if (!running()) return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
  program_.terminate();
  if (!program_.waitForFinished(30000)) {
    program_.kill();
    program_.waitForFinished(10000);
    return -1;
  }
  output();
  return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
}

std::optional<qint64> ProgramRun::recorder() {
  const QList<qint64> pids = childProcesses(program_.processId(), "tavolux-recorder");
  if (pids.isEmpty()) return std::nullopt;
  // Remembered for the destructor, which may run after the program, and with it the parent link,
  // is gone.
  if (!recordersSeen_.contains(pids.first())) recordersSeen_ << pids.first();
  return pids.first();
}

QStringList ProgramRun::movies() const {
  QStringList paths;
  for (const QString& name : QDir(recordingsFolder()).entryList({"*.mov"}, QDir::Files, QDir::Name))
    paths << QDir(recordingsFolder()).filePath(name);
  return paths;
}

}  // namespace tvx::test
