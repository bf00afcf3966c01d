#include "platform/foundation/BinaryPropertyListReader.h"

#include <cstring>

#include "platform/foundation/PropertyListNode.h"

namespace tvx::bplist {

namespace {

inline quint64 readBigEndian(const unsigned char* p, int size) {
  switch (size) {
    case 1:
      return p[0];
    case 2:
      return quint64(p[0]) << 8 | p[1];
    case 4:
      return quint64(p[0]) << 24 | quint64(p[1]) << 16 | quint64(p[2]) << 8 | p[3];
    default: {
      quint64 v = 0;
      for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
      return v;
    }
  }
}

}  // namespace

bool Reader::open(const QByteArray& data, QString* error) {
  plistnode::BinaryTrailer t;
  if (!plistnode::checkTrailer(data.constData(), size_t(data.size()), &t, error)) return false;
  bytes_ = data;  // shares the bytes, which stay unchanged while read
  data_ = reinterpret_cast<const unsigned char*>(bytes_.constData());
  offsetSize_ = t.offsetSize;
  refSize_ = t.refSize;
  count_ = t.count;
  top_ = t.top;
  table_ = t.tableOffset;
  end_ = table_;
  return true;
}

quint64 Reader::bigEndian(quint64 at, int size) const { return readBigEndian(data_ + at, size); }

quint64 Reader::ref(quint64 at) const { return readBigEndian(data_ + at, refSize_); }

Reader::Node Reader::node(quint64 object) const {
  Node h;
  if (object >= count_) return h;
  const quint64 offset = readBigEndian(data_ + table_ + object * quint64(offsetSize_), offsetSize_);
  if (offset < 8 || offset >= end_) return h;
  quint64 at = offset;
  h.marker = data_[at++];
  quint64 length = h.marker & 0x0f;
  const int kind = h.marker >> 4;
  const bool counted = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0xa || kind == 0xc || kind == 0xd;
  if (counted && length == 0x0f) {
    if (at >= end_) return h;
    const unsigned char intMarker = data_[at++];
    const int bytes = 1 << (intMarker & 0x0f);
    if ((intMarker >> 4) != 0x1 || bytes > 8 || at + quint64(bytes) > end_) return h;
    length = readBigEndian(data_ + at, bytes);
    at += quint64(bytes);
  }
  const quint64 room = end_ - at;
  auto fits = [&](quint64 n, quint64 unit) { return unit == 0 || n <= room / unit; };
  switch (kind) {
    case 0x0:
      if (h.marker == 0x00) h.type = Null;
      else if (h.marker == 0x08 || h.marker == 0x09) h.type = Boolean;
      break;
    case 0x1:
      if (length <= 4 && fits(quint64(1) << length, 1)) h.type = Integer;
      break;
    case 0x2:
      if ((length == 2 || length == 3) && fits(quint64(1) << length, 1)) h.type = Real;
      break;
    case 0x3:
      if (h.marker == 0x33 && fits(8, 1)) h.type = Date;
      break;
    case 0x4:
      if (fits(length, 1)) h.type = Data;
      break;
    case 0x5:
      if (fits(length, 1)) h.type = String;
      break;
    case 0x6:
      if (fits(length, 2)) h.type = String;
      break;
    case 0x8:
      if (length < 8 && fits(length + 1, 1)) h.type = Uid;
      break;
    case 0xa:
    case 0xc:
      if (fits(length, quint64(refSize_))) h.type = kind == 0xa ? Array : Set;
      break;
    case 0xd:
      if (fits(length, 2 * quint64(refSize_))) h.type = Dictionary;
      break;
    default:
      break;
  }
  h.length = length;
  h.at = at;
  return h;
}

bool Reader::boolean(quint64 object) const { return boolean(node(object)); }

qint64 Reader::integer(const Node& h) const {
  if (h.type != Integer) return 0;
  const int size = 1 << h.length;
  // 16-byte integers: the low eight bytes.
  return qint64(size == 16 ? bigEndian(h.at + 8, 8) : bigEndian(h.at, size));
}
qint64 Reader::integer(quint64 object) const { return integer(node(object)); }

double Reader::real(const Node& h) const {
  if (h.type == Integer) return double(integer(h));
  if (h.type == Boolean) return boolean(h) ? 1 : 0;
  if (h.type != Real) return 0;
  if (h.length == 2) {
    const quint32 bits = quint32(bigEndian(h.at, 4));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  const quint64 bits = bigEndian(h.at, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
double Reader::real(quint64 object) const { return real(node(object)); }

double Reader::date(quint64 object) const {
  const Node h = node(object);
  if (h.type != Date) return 0;
  const quint64 bits = bigEndian(h.at, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

quint64 Reader::uid(const Node& h) const { return h.type == Uid ? bigEndian(h.at, int(h.length) + 1) : 0; }
quint64 Reader::uid(quint64 object) const { return uid(node(object)); }

QString Reader::string(const Node& h) const {
  if (h.type != String) return {};
  const char* p = reinterpret_cast<const char*>(data_ + h.at);
  if ((h.marker >> 4) == 0x5) return QString::fromUtf8(p, qsizetype(h.length));
  QString s(qsizetype(h.length), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(s.data());
  for (quint64 i = 0; i < h.length; ++i) out[i] = char16_t((data_[h.at + 2 * i] << 8) | data_[h.at + 2 * i + 1]);
  return s;
}
QString Reader::string(quint64 object) const { return string(node(object)); }

QByteArray Reader::data(const Node& h) const {
  if (h.type != Data) return {};
  return QByteArray(reinterpret_cast<const char*>(data_ + h.at), qsizetype(h.length));
}
QByteArray Reader::data(quint64 object) const { return data(node(object)); }

const char* Reader::ascii(quint64 object, size_t* length) const {
  const Header h = header(object);
  if (h.type != String || (h.marker >> 4) != 0x5) return nullptr;
  *length = size_t(h.length);
  return reinterpret_cast<const char*>(data_ + h.at);
}

bool Reader::stringEquals(quint64 object, const char* latin1, size_t length) const {
  const Header h = header(object);
  if (h.type != String || h.length != length) return false;
  if ((h.marker >> 4) == 0x5) return std::memcmp(data_ + h.at, latin1, length) == 0;
  for (size_t i = 0; i < length; ++i)
    if (data_[h.at + 2 * i] != 0 || data_[h.at + 2 * i + 1] != static_cast<unsigned char>(latin1[i])) return false;
  return true;
}

bool Reader::asciiEquals(quint64 object, const char* latin1, size_t length) const {
  // ASCII strings, the usual keys, compared in place: marker, length, bytes.
  if (object >= count_) return false;
  const quint64 offset = readBigEndian(data_ + table_ + object * quint64(offsetSize_), offsetSize_);
  if (offset < 8 || offset >= end_) return false;
  const unsigned char marker = data_[offset];
  if ((marker >> 4) != 0x5) return stringEquals(object, latin1, length);  // UTF-16 or not a string
  quint64 at = offset + 1;
  quint64 stored = marker & 0x0f;
  if (stored == 0x0f) {
    if (at >= end_) return false;
    const unsigned char intMarker = data_[at++];
    const int bytes = 1 << (intMarker & 0x0f);
    if ((intMarker >> 4) != 0x1 || bytes > 8 || at + quint64(bytes) > end_) return false;
    stored = readBigEndian(data_ + at, bytes);
    at += quint64(bytes);
  }
  return stored == length && length <= end_ - at && std::memcmp(data_ + at, latin1, length) == 0;
}

quint64 Reader::count(quint64 object) const {
  const Header h = header(object);
  return h.type == Array || h.type == Set || h.type == Dictionary ? h.length : 0;
}

quint64 Reader::element(quint64 array, quint64 index) const { return element(header(array), index); }

quint64 Reader::element(const Node& h, quint64 index) const {
  if ((h.type != Array && h.type != Set) || index >= h.length) return npos;
  return ref(h.at + index * quint64(refSize_));
}

quint64 Reader::key(quint64 dictionary, quint64 index) const { return key(header(dictionary), index); }

quint64 Reader::key(const Node& h, quint64 index) const {
  if (h.type != Dictionary || index >= h.length) return npos;
  return ref(h.at + index * quint64(refSize_));
}

quint64 Reader::value(quint64 dictionary, quint64 index) const { return value(header(dictionary), index); }

quint64 Reader::value(const Node& h, quint64 index) const {
  if (h.type != Dictionary || index >= h.length) return npos;
  return ref(h.at + (h.length + index) * quint64(refSize_));
}

quint64 Reader::find(quint64 dictionary, const char* latin1, size_t length, quint64* keyObject) const {
  return find(header(dictionary), latin1, length, keyObject);
}

quint64 Reader::find(const Node& h, const char* latin1, size_t length, quint64* keyObject) const {
  if (h.type != Dictionary) return npos;
  for (quint64 i = 0; i < h.length; ++i) {
    const quint64 key = ref(h.at + i * quint64(refSize_));
    if (!asciiEquals(key, latin1, length)) continue;
    if (keyObject) *keyObject = key;
    return ref(h.at + (h.length + i) * quint64(refSize_));
  }
  return npos;
}

quint64 Reader::findKeyObject(quint64 dictionary, quint64 keyObject) const {
  return findKeyObject(header(dictionary), keyObject);
}

quint64 Reader::findKeyObject(const Node& h, quint64 keyObject) const {
  if (h.type != Dictionary) return npos;
  for (quint64 i = 0; i < h.length; ++i)
    if (ref(h.at + i * quint64(refSize_)) == keyObject) return ref(h.at + (h.length + i) * quint64(refSize_));
  return npos;
}

quint64 Reader::findKeyObject(const Node& h, quint64 keyObject, quint64* hint) const {
  if (h.type != Dictionary) return npos;
  quint64 i = *hint < h.length && ref(h.at + *hint * quint64(refSize_)) == keyObject ? *hint : npos;
  for (quint64 j = 0; i == npos && j < h.length; ++j)
    if (ref(h.at + j * quint64(refSize_)) == keyObject) i = j;
  if (i == npos) return npos;
  *hint = i + 1;
  return ref(h.at + (h.length + i) * quint64(refSize_));
}

quint64 Reader::find(quint64 dictionary, const char* latin1) const { return find(dictionary, latin1, strlen(latin1)); }

}  // namespace tvx::bplist
