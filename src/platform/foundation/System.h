#pragma once
// System facts the program asks at run time: its version (this system answers as Mac OS X 10.7
// or later), whether it runs in a sandbox (inside Flatpak), and its standard folders.

#include <QString>

namespace tvx {

inline const char* const kTavoluxBundleIdentifier = "com.quorvel.Tavolux";
inline const char* const kRecorderBundleIdentifier = "com.quorvel.TavoluxRecorder";

struct SystemVersion {
  int major = 10;
  int minor = 7;
  int bugfix = 0;
  bool atLeast(int maj, int min) const { return major > maj || (major == maj && minor >= min); }
};

namespace System {
SystemVersion version();
bool isAtLeast(int major, int minor);
bool isSandboxed();  // running inside Flatpak

// ~/Videos/Tavolux (the XDG videos folder + "/Tavolux").
QString recordingsFolder();
// XDG cache, data and config folders under a bundle identifier (Tavolux's by default).
QString cachesFolder(const QString& bundleId = QString::fromLatin1(kTavoluxBundleIdentifier));
QString applicationSupportFolder(const QString& bundleId = QString::fromLatin1(kTavoluxBundleIdentifier));
QString defaultsFolder(const QString& bundleId = QString::fromLatin1(kTavoluxBundleIdentifier));
// Creates the folder (and its parents) when missing; false when it cannot be created.
bool ensureFolder(const QString& path);
}  // namespace System

}  // namespace tvx
