#pragma once
// The non-keyed archiver: values written one after another and read back in the same order,
// without keys, for the stored values that are kept in that form (the desktop cover's colour
// in the user defaults). The keyed archiver (KeyedArchiver.h) stays the program's form for
// everything else.
//
//   "tvxseq" and the format version (one byte, 1), then items, each a type byte and its
//   payload, little-endian:
//     'C'  an object: its class name (a string) and its class version (int32); its fields
//          follow, and 'E' ends it
//     'i'  int32      'f'  float32 (finite)      's'  string: uint32 byte count, UTF-8
//
// Reading outside data: every item's type is checked against what the reader asks for, sizes
// are bounded by what is left, and any fault ends the reading with an error text, never a
// crash; after a fault every further read fails.

#include <QByteArray>
#include <QString>

namespace tvx {

class SequentialArchiver {
 public:
  SequentialArchiver();
  void beginObject(const QString& className, qint32 version);
  void endObject();
  void encodeInt32(qint32 value);
  void encodeFloat(float value);  // a value that is not finite is archived as 0
  void encodeString(const QString& value);
  const QByteArray& data() const { return data_; }

 private:
  QByteArray data_;
};

class SequentialUnarchiver {
 public:
  explicit SequentialUnarchiver(const QByteArray& data);
  // Whether the data begins as a non-keyed archive does (cheap; says nothing of the rest).
  static bool isSequentialArchive(const QByteArray& data);

  bool beginObject(QString* className, qint32* version);
  bool endObject();
  bool decodeInt32(qint32* value);
  bool decodeFloat(float* value);
  bool decodeString(QString* value);
  bool atEnd() const { return ok_ && pos_ == data_.size(); }
  bool ok() const { return ok_; }
  QString error() const { return error_; }
  void failWithError(const QString& message);

 private:
  bool take(char type, qsizetype bytes, const char** payload);
  QByteArray data_;
  qsizetype pos_ = 0;
  bool ok_ = true;
  QString error_;
};

}  // namespace tvx
