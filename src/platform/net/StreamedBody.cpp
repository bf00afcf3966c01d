/*
 * Presents byte strings and opened files as one sequential, read-only device. Appending builds the
 * part list and the total length. Opening rewinds every part and the shared cursor, and each read
 * then continues from the part and offset where the last one stopped.
 */
#include "platform/net/StreamedBody.h"

#include "platform/foundation/Log.h"

namespace tvx::net {

StreamedBody::~StreamedBody() = default;

void StreamedBody::appendData(const QByteArray& data) {
  if (data.isEmpty()) return;
  Part part;
  part.data = data;
  part.length = data.size();
  total_ += part.length;
  parts_.push_back(std::move(part));
}

bool StreamedBody::appendFile(const QString& path, QString* error) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    if (error) *error = file->errorString();
    logLine(QStringLiteral("StreamedBody: open of the body file failed: %1").arg(file->errorString()));
    return false;
  }
  Part part;
  part.length = file->size();
  part.file = std::move(file);
  total_ += part.length;
  parts_.push_back(std::move(part));
  return true;
}

bool StreamedBody::open(OpenMode mode) {
  if (mode & WriteOnly) return false;
  current_ = 0;
  read_ = 0;
  for (Part& p : parts_) {
    p.done = 0;
    if (p.file) p.file->seek(0);
  }
  // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so read_ counts bytes
  // that went to the caller.
  return QIODevice::open(mode | Unbuffered);
}

void StreamedBody::close() {
  QIODevice::close();
  for (Part& p : parts_)
    if (p.file) p.file->close();
}

qint64 StreamedBody::bytesAvailable() const { return (total_ - read_) + QIODevice::bytesAvailable(); }

bool StreamedBody::atEnd() const { return read_ >= total_ && QIODevice::bytesAvailable() == 0; }

qint64 StreamedBody::readData(char* data, qint64 maxSize) {
  qint64 given = 0;
  while (given < maxSize && current_ < parts_.size()) {
    Part& p = parts_[current_];
    // With parts of 10 and 5 bytes and a maxSize of 12, the first pass copies 10, the next finds
    // nothing wanted and moves to the second part, and the last copies 2. A part of length zero is
    // skipped the same way.
    const qint64 want = std::min(maxSize - given, p.length - p.done);
    if (want <= 0) {
      ++current_;
      continue;
    }
    qint64 n;
    if (p.file) {
      n = p.file->read(data + given, want);
      if (n <= 0) {
        // The file ended before the length the body promised.
        setErrorString(QStringLiteral("the body file ended early: %1").arg(p.file->errorString()));
        logLine(QStringLiteral("StreamedBody: read of the body file failed at %1 of %2 bytes").arg(p.done).arg(p.length));
        return given > 0 ? given : -1;
      }
    } else {
      n = want;
      memcpy(data + given, p.data.constData() + p.done, size_t(n));
    }
    p.done += n;
    given += n;
  }
  read_ += given;
  return given;
}

}  // namespace tvx::net
