#pragma once
// The desktop's file manager as the program reaches it: a folder's custom icon, kept by the
// desktop's file metadata service (GIO's "metadata::custom-icon", which file managers show).

#include <QString>

namespace tvx::workspace {

// Gives `path` the picture at `imagePath` as its icon. Where no metadata service runs (no
// session bus, no gvfs) nothing is set: one log line says so, and the answer is false.
bool setIconForFile(const QString& imagePath, const QString& path);

// The icon `path` has been given, as the picture's URI; empty when none (or no service).
QString customIconOfFile(const QString& path);

}  // namespace tvx::workspace
