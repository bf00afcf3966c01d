#include "platform/foundation/BinaryPropertyListWriter.h"

#include <cstring>
#include <string>

#include "platform/foundation/Log.h"

namespace tvx::bplist {

namespace {

int bytesFor(quint64 v) {
  if (v < (quint64(1) << 8)) return 1;
  if (v < (quint64(1) << 16)) return 2;
  if (v < (quint64(1) << 32)) return 4;
  return 8;
}

class Out {
 public:
  explicit Out(size_t reserve) { s_.reserve(reserve); }
  void byte(unsigned char b) { s_.push_back(char(b)); }
  void bytes(const char* p, size_t n) { s_.append(p, n); }
  void bigEndian(quint64 v, int size) {
    char b[8];
    for (int i = size - 1; i >= 0; --i, v >>= 8) b[i] = char(v & 0xff);
    s_.append(b, size_t(size));
  }
  void integer(qint64 v) {
    if (v < 0) {
      byte(0x13);
      bigEndian(quint64(v), 8);
      return;
    }
    const int size = bytesFor(quint64(v));
    byte(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
    bigEndian(quint64(v), size);
  }
  void marker(unsigned char type, quint64 count) {
    if (count < 15) {
      byte((type << 4) | unsigned(count));
    } else {
      byte((type << 4) | 0x0f);
      integer(qint64(count));
    }
  }
  size_t size() const { return s_.size(); }
  const std::string& text() const { return s_; }

 private:
  std::string s_;
};

}  // namespace

Writer::Ref Writer::add(Kind kind, quint32 a, quint32 b) {
  TVX_ASSERT(entries_.size() < 0xffffffffu, "a property list holds fewer than 2^32 objects");
  entries_.push_back(Entry{kind, a, b});
  return Ref(entries_.size() - 1);
}

Writer::Ref Writer::string(const QString& s) {
  auto it = strings_.constFind(s);
  if (it != strings_.constEnd()) return it.value();
  const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
  const qsizetype n = s.size();
  bool ascii = true;
  for (qsizetype i = 0; i < n && ascii; ++i) ascii = u[i] < 0x80;
  QByteArray bytes;
  if (ascii) {
    bytes.resize(n);
    for (qsizetype i = 0; i < n; ++i) bytes[i] = char(u[i]);
  } else {
    bytes.resize(n * 2);
    for (qsizetype i = 0; i < n; ++i) {
      bytes[2 * i] = char(u[i] >> 8);
      bytes[2 * i + 1] = char(u[i] & 0xff);
    }
  }
  blobs_.push_back(std::move(bytes));
  const Ref r = add(ascii ? Ascii : Utf16, quint32(blobs_.size() - 1));
  strings_.insert(s, r);
  return r;
}

Writer::Ref Writer::integer(qint64 v) {
  const quint32 found = integers_.find(quint64(v));
  if (found != FlatMap64::npos) return found;
  scalars_.push_back(quint64(v));
  const Ref r = add(Integer, quint32(scalars_.size() - 1));
  integers_.insert(quint64(v), r);
  return r;
}

Writer::Ref Writer::real(double v) {
  quint64 bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const quint32 found = reals_.find(bits);
  if (found != FlatMap64::npos) return found;
  scalars_.push_back(bits);
  const Ref r = add(Real, quint32(scalars_.size() - 1));
  reals_.insert(bits, r);
  return r;
}

Writer::Ref Writer::boolean(bool v) {
  if (v) {
    if (!haveTrue_) true_ = add(True, 0), haveTrue_ = true;
    return true_;
  }
  if (!haveFalse_) false_ = add(False, 0), haveFalse_ = true;
  return false_;
}

Writer::Ref Writer::uid(quint64 v) {
  const quint32 found = uids_.find(v);
  if (found != FlatMap64::npos) return found;
  scalars_.push_back(v);
  const Ref r = add(Uid, quint32(scalars_.size() - 1));
  uids_.insert(v, r);
  return r;
}

Writer::Ref Writer::data(const QByteArray& bytes) {
  blobs_.push_back(bytes);
  return add(Data, quint32(blobs_.size() - 1));
}

Writer::Ref Writer::date(double secondsSince2001) {
  quint64 bits = 0;
  std::memcpy(&bits, &secondsSince2001, sizeof bits);
  scalars_.push_back(bits);
  return add(Date, quint32(scalars_.size() - 1));
}

Writer::Ref Writer::array(const Ref* items, size_t count) {
  const quint32 first = quint32(children_.size());
  children_.insert(children_.end(), items, items + count);
  return add(Array, first, quint32(count));
}

Writer::Ref Writer::dictionary(const std::pair<Ref, Ref>* entries, size_t count) {
  const quint32 first = quint32(children_.size());
  for (size_t i = 0; i < count; ++i) children_.push_back(entries[i].first);
  for (size_t i = 0; i < count; ++i) children_.push_back(entries[i].second);
  return add(Dictionary, first, quint32(count));
}

QByteArray Writer::finish(Ref top) const {
  const quint64 count = entries_.size();
  const int refSize = bytesFor(count ? count - 1 : 0);
  size_t estimate = 40 + count * 10 + children_.size() * size_t(refSize);
  for (const QByteArray& b : blobs_) estimate += size_t(b.size());
  Out out(estimate);
  out.bytes("bplist00", 8);
  std::vector<quint64> offsets(count);
  for (quint64 i = 0; i < count; ++i) {
    offsets[i] = out.size();
    const Entry& e = entries_[i];
    switch (e.kind) {
      case False:
        out.byte(0x08);
        break;
      case True:
        out.byte(0x09);
        break;
      case Integer:
        out.integer(qint64(scalars_[e.a]));
        break;
      case Real:
        out.byte(0x23);
        out.bigEndian(scalars_[e.a], 8);
        break;
      case Date:
        out.byte(0x33);
        out.bigEndian(scalars_[e.a], 8);
        break;
      case Uid: {
        const int size = bytesFor(scalars_[e.a]);
        out.byte(0x80 | (size - 1));
        out.bigEndian(scalars_[e.a], size);
        break;
      }
      case Ascii:
      case Data: {
        const QByteArray& b = blobs_[e.a];
        out.marker(e.kind == Ascii ? 0x5 : 0x4, quint64(b.size()));
        out.bytes(b.constData(), size_t(b.size()));
        break;
      }
      case Utf16: {
        const QByteArray& b = blobs_[e.a];
        out.marker(0x6, quint64(b.size() / 2));
        out.bytes(b.constData(), size_t(b.size()));
        break;
      }
      case Array:
        out.marker(0xa, e.b);
        for (quint32 j = 0; j < e.b; ++j) out.bigEndian(children_[e.a + j], refSize);
        break;
      case Dictionary:
        out.marker(0xd, e.b);
        for (quint32 j = 0; j < 2 * e.b; ++j) out.bigEndian(children_[e.a + j], refSize);
        break;
    }
  }
  const quint64 table = out.size();
  const int offsetSize = bytesFor(count ? offsets.back() : 0);
  for (quint64 o : offsets) out.bigEndian(o, offsetSize);
  for (int i = 0; i < 6; ++i) out.byte(0);
  out.byte(quint8(offsetSize));
  out.byte(quint8(refSize));
  out.bigEndian(count, 8);
  out.bigEndian(top, 8);
  out.bigEndian(table, 8);
  return QByteArray(out.text().data(), qsizetype(out.size()));
}

}  // namespace tvx::bplist
