#include "platform/foundation/SystemFacts.h"

#include <QDir>
#include <QFile>
#include <sys/utsname.h>
#include <unistd.h>

namespace tvx {

namespace {

QByteArray readSmallFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(64 * 1024);
}

}  // namespace

QString prettyNameFromOsRelease(const QByteArray& text) {
  for (const QByteArray& raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith("PRETTY_NAME=")) continue;
    QByteArray value = line.mid(12);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out.append(value[i]);
    }
    return QString::fromUtf8(out);
  }
  return {};
}

QString cpuTypeName(const QString& machine) {
  const QString m = machine.toLower();
  if (m == QLatin1String("x86_64") || m == QLatin1String("amd64") ||
      (m.size() == 4 && m.startsWith(QLatin1Char('i')) && m.endsWith(QLatin1String("86"))))
    return QStringLiteral("Intel");
  if (m.startsWith(QLatin1String("arm")) || m.startsWith(QLatin1String("aarch64"))) return QStringLiteral("ARM");
  if (m.startsWith(QLatin1String("ppc")) || m.startsWith(QLatin1String("powerpc"))) return QStringLiteral("PowerPC");
  return QStringLiteral("Unknown");
}

std::optional<bool> is64BitMachine(const QString& machine) {
  const QString m = machine.toLower();
  if (m.isEmpty()) return std::nullopt;
  if (m.contains(QLatin1String("64"))) return true;
  if (m.startsWith(QLatin1String("arm")) || (m.startsWith(QLatin1Char('i')) && m.endsWith(QLatin1String("86"))) ||
      m == QLatin1String("ppc") || m == QLatin1String("powerpc"))
    return false;
  return std::nullopt;
}

SystemFacts readSystemFacts(const QString& root) {
  const QDir r(root);
  SystemFacts facts;
  QByteArray osRelease = readSmallFile(r.filePath(QStringLiteral("etc/os-release")));
  if (osRelease.isEmpty()) osRelease = readSmallFile(r.filePath(QStringLiteral("usr/lib/os-release")));
  facts.productName = prettyNameFromOsRelease(osRelease);
  struct utsname u {};
  if (uname(&u) == 0) {
    facts.kernelRelease = QString::fromLocal8Bit(u.release);
    facts.machine = QString::fromLocal8Bit(u.machine);
  }
  const long cpus = sysconf(_SC_NPROCESSORS_CONF);
  facts.processorCount = cpus > 0 ? int(cpus) : 0;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) facts.physicalMemory = qint64(pages) * qint64(pageSize);
  // cpufreq gives kilohertz.
  const qint64 khz =
      readSmallFile(r.filePath(QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))).trimmed().toLongLong();
  facts.cpuMaxHz = khz > 0 ? khz * 1000 : 0;
  facts.model = QString::fromUtf8(readSmallFile(r.filePath(QStringLiteral("sys/class/dmi/id/product_name"))).trimmed());
  if (facts.model.isEmpty()) facts.model = facts.machine;
  return facts;
}

}  // namespace tvx
