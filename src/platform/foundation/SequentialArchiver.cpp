#include "platform/foundation/SequentialArchiver.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace tvx {

namespace {
constexpr char kMagic[] = "tvxseq";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr char kVersion = 1;

void appendUInt32(QByteArray& out, quint32 v) {
  char bytes[4];
  qToLittleEndian(v, bytes);
  out.append(bytes, 4);
}
}  // namespace

SequentialArchiver::SequentialArchiver() {
  data_.append(kMagic, kMagicSize);
  data_.append(kVersion);
}

void SequentialArchiver::beginObject(const QString& className, qint32 version) {
  data_.append('C');
  encodeString(className);
  encodeInt32(version);
}

void SequentialArchiver::endObject() { data_.append('E'); }

void SequentialArchiver::encodeInt32(qint32 value) {
  data_.append('i');
  appendUInt32(data_, quint32(value));
}

void SequentialArchiver::encodeFloat(float value) {
  if (!std::isfinite(value)) value = 0;
  quint32 bits;
  std::memcpy(&bits, &value, 4);
  data_.append('f');
  appendUInt32(data_, bits);
}

void SequentialArchiver::encodeString(const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  data_.append('s');
  appendUInt32(data_, quint32(utf8.size()));
  data_.append(utf8);
}

bool SequentialUnarchiver::isSequentialArchive(const QByteArray& data) {
  return data.size() > kMagicSize && std::memcmp(data.constData(), kMagic, kMagicSize) == 0;
}

SequentialUnarchiver::SequentialUnarchiver(const QByteArray& data) : data_(data) {
  if (!isSequentialArchive(data_)) {
    failWithError(QStringLiteral("not a non-keyed archive"));
  } else if (data_.at(kMagicSize) != kVersion) {
    failWithError(QStringLiteral("a non-keyed archive of the unknown format %1").arg(int(data_.at(kMagicSize))));
  } else {
    pos_ = kMagicSize + 1;
  }
}

void SequentialUnarchiver::failWithError(const QString& message) {
  if (!ok_) return;
  ok_ = false;
  error_ = message;
}

bool SequentialUnarchiver::take(char type, qsizetype bytes, const char** payload) {
  if (!ok_) return false;
  if (pos_ >= data_.size()) {
    failWithError(QStringLiteral("the archive ends before its last value"));
    return false;
  }
  if (data_.at(pos_) != type) {
    failWithError(QStringLiteral("the archive holds '%1' where '%2' belongs")
                      .arg(QChar::fromLatin1(data_.at(pos_)))
                      .arg(QChar::fromLatin1(type)));
    return false;
  }
  if (bytes > data_.size() - pos_ - 1) {
    failWithError(QStringLiteral("the archive ends inside a value"));
    return false;
  }
  *payload = data_.constData() + pos_ + 1;
  pos_ += 1 + bytes;
  return true;
}

bool SequentialUnarchiver::beginObject(QString* className, qint32* version) {
  const char* p;
  if (!take('C', 0, &p)) return false;
  return decodeString(className) && decodeInt32(version);
}

bool SequentialUnarchiver::endObject() {
  const char* p;
  return take('E', 0, &p);
}

bool SequentialUnarchiver::decodeInt32(qint32* value) {
  const char* p;
  if (!take('i', 4, &p)) return false;
  *value = qint32(qFromLittleEndian<quint32>(p));
  return true;
}

bool SequentialUnarchiver::decodeFloat(float* value) {
  const char* p;
  if (!take('f', 4, &p)) return false;
  const quint32 bits = qFromLittleEndian<quint32>(p);
  float v;
  std::memcpy(&v, &bits, 4);
  if (!std::isfinite(v)) {
    failWithError(QStringLiteral("the archive holds a number that is not finite"));
    return false;
  }
  *value = v;
  return true;
}

bool SequentialUnarchiver::decodeString(QString* value) {
  const char* p;
  if (!take('s', 4, &p)) return false;
  const quint32 size = qFromLittleEndian<quint32>(p);
  if (qsizetype(size) > data_.size() - pos_) {
    failWithError(QStringLiteral("the archive ends inside a string"));
    return false;
  }
  *value = QString::fromUtf8(data_.constData() + pos_, qsizetype(size));
  pos_ += qsizetype(size);
  return true;
}

}  // namespace tvx
