#pragma once
// File and folder sizes on disk and their display strings.
//   fileSizeForFileAtPath   allocated blocks × 512 of one file (0 when it cannot be read)
//   fileSizeAtPath          a folder with contents: the sum over every file below it (links are
//                           counted as themselves, never followed); else the path's own size
//   fileSizeStringForFileSize  "%d bytes" up to 1023, then "%.1f KB", "%.1f MB", "%.1f GB"

#include <QString>
#include <QtGlobal>

namespace qv {

class QvrFiles {
 public:
  static quint64 fileSizeForFileAtPath(const QString& path);
  static quint64 fileSizeAtPath(const QString& path);
  static QString fileSizeStringForFileSize(quint64 size);
  static QString fileSizeStringForFileAtPath(const QString& path);
};

}  // namespace qv
