#pragma once
// Private folders for downloads and extractions, and the extraction of an update archive
// (an xz-compressed tar) with libarchive.
//
// Extraction takes regular files and folders only: an entry that is a symbolic link, a hard
// link, a device or anything else, or whose path is absolute, holds a ".." component or would
// be written through a symbolic link, stops the extraction with an error. Set-id and sticky
// bits are dropped; group and others get no write access.

#include <QString>
#include <QtGlobal>

namespace qv {

// A new folder only the user can enter (0700) under the XDG runtime folder, else the temporary
// folder, named "<prefix>-XXXXXX"; its canonical path, or empty (and `error`).
QString makePrivateFolder(const QString& prefix, QString* error = nullptr);

// Removes a folder made by makePrivateFolder with everything in it, never following a
// symbolic link out of it.
void removePrivateFolder(const QString& path);

// How much an extraction writes at most: the program's tree is a few hundred files and some
// hundred megabytes, so an archive beyond these (a compressed bomb, a damaged one) is refused.
struct ExtractionLimits {
  qint64 maxBytes = qint64(4) << 30;  // the files' sizes together (a sparse file counts whole)
  qint64 maxEntries = 100000;         // files and folders
};

// Extracts the archive into `folder` (an existing, empty, private folder). False (and `error`)
// on the first refused entry or failure, also when the archive goes beyond the limits; what was
// written until then stays for the caller to remove with the folder.
bool extractUpdateArchive(const QString& archivePath, const QString& folder, QString* error = nullptr,
                          const ExtractionLimits& limits = {});
// The same from an open archive, read from its current offset.
bool extractUpdateArchiveFd(int archiveFd, const QString& folder, QString* error = nullptr,
                            const ExtractionLimits& limits = {});

// Whether a path inside an archive is one extraction accepts: relative, not empty, no ".."
// component. "." components and empty ones are dropped from `cleaned` ("./" cleans to empty:
// the folder itself).
bool isSafeArchivePath(const QByteArray& path, QByteArray* cleaned = nullptr);

}  // namespace qv
