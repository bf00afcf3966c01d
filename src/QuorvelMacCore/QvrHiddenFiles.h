#pragma once
// Small data blobs in hidden files: "<XDG config folder>/com.quorvel/.<identifier>".
// The identifier must be one file name (not empty, no "/", not "." or ".."; others are refused
// and logged). Writing is atomic: a crash leaves the old blob or the new one, never half.

#include <QByteArray>
#include <QString>
#include <optional>

namespace qv {

class QvrHiddenFiles {
 public:
  // False when the identifier is refused, the data is empty or the file cannot be written.
  static bool writeData(const QByteArray& data, const QString& identifier);
  static std::optional<QByteArray> readDataWithIdentifier(const QString& identifier);
  // The file's path, or empty for a refused identifier.
  static QString pathForIdentifier(const QString& identifier);
};

}  // namespace qv
