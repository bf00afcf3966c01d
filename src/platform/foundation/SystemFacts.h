#pragma once
// Facts about the machine and the operating system, for the anonymous profile the update check
// may send: the system's name and kernel release, the processor's kind, count and clock, the
// memory and the hardware model. Read from uname, sysconf, /etc/os-release and /sys.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tvx {

struct SystemFacts {
  QString productName;    // os-release's PRETTY_NAME; empty when it cannot be read
  QString kernelRelease;  // uname's release
  QString machine;        // uname's machine ("x86_64", "aarch64", "ppc64le")
  int processorCount = 0;
  qint64 physicalMemory = 0;  // bytes
  qint64 cpuMaxHz = 0;        // the highest clock cpufreq reports; 0 when unknown
  QString model;              // the DMI product name, else the machine name
};

// `root` lets tests point the files at a folder of their own.
SystemFacts readSystemFacts(const QString& root = QStringLiteral("/"));

// The processor kind the profile names for a machine name: "Intel", "ARM", "PowerPC" or "Unknown".
QString cpuTypeName(const QString& machine);
// Whether a machine name is a 64-bit one; nothing when the name says nothing.
std::optional<bool> is64BitMachine(const QString& machine);
// PRETTY_NAME of an os-release text (quotes and escapes removed); empty when it has none.
QString prettyNameFromOsRelease(const QByteArray& text);

}  // namespace tvx
