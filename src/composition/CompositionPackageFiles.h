#pragma once
// File operations of the document package that must never leave a half-written file under a
// name a document refers to: every file is written under a temporary name beside its final
// one, flushed to the disk, and then renamed over it, so a reader sees the old file or the new
// one, never a part. Temporary names start with ".tvx-" (names the model never makes), so that
// what an interrupted save left behind can be found and removed.
//
// Failures of the system calls are logged as "<call> error <errno>" and answered as the error
// number (0 on success). Any thread may call these; they touch nothing but the files named.

#include <QSet>
#include <QString>
#include <functional>

class QByteArray;

namespace tvx {

inline const QString kPackageTemporaryPrefix = QStringLiteral(".tvx-");

// Progress of a copy: bytes written so far and the source's size.
using FileCopyProgress = std::function<void(qint64 done, qint64 total)>;

// Copies `source` to `destination` through a temporary file in the destination's folder; the
// destination is replaced only by a complete copy. `progress` (may be empty) is called after
// each written block. `temporary` names the file written first (a new name from
// temporarySiblingPath when empty). Answers 0 or the error number.
int copyFileAtomically(const QString& source, const QString& destination, const FileCopyProgress& progress = {},
                       const QString& temporary = {});
// Writes `data` to `path` the same way.
int writeFileAtomically(const QString& path, const QByteArray& data);
// Flushes a folder's entries (after renames in it) to the disk.
int syncFolder(const QString& path);
// Moves the folder or file `from` to `to`. When `to` exists, the two are exchanged in one step
// where the file system can (then `from` holds the old `to`); otherwise `to` is moved aside,
// `from` put in its place, and the old one left at `from`. `*replaced` tells whether an old `to`
// now lies at `from`.
int replacePath(const QString& from, const QString& to, bool* replaced);
// Removes a file or a folder with everything in it; true when nothing is left.
bool removePath(const QString& path);
// A name made by the functions above for a file being written.
bool isPackageTemporaryName(const QString& fileName);
// Removes the temporary files an interrupted save left directly inside `folder`, except those
// in `keep` (full paths of writes still running).
void removeStaleTemporaries(const QString& folder, const QSet<QString>& keep = {});
// A new temporary path beside `path` (not created): its folder, temporaryPrefixFor(its file
// name) and a random part; the name stays within 255 bytes.
QString temporarySiblingPath(const QString& path);
// How the temporary names of `fileName` begin: the prefix, the file name (cut where the whole
// name would pass 255 bytes) and a hyphen.
QString temporaryPrefixFor(const QString& fileName);

// The most bytes a file name may hold, and `text` cut by whole characters to at most `bytes`
// bytes of UTF-8.
constexpr qsizetype kMaximumFileNameBytes = 255;
QString truncatedToUtf8Bytes(const QString& text, qsizetype bytes);

}  // namespace tvx
