#include "platform/foundation/BinaryPropertyListWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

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

// FNV-1a over the text's units, so that a QString and the equal ASCII bytes hash alike.
template <class Unit> quint64 hashUnits(const Unit* units, size_t length) {
  quint64 h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < length; ++i) {
    h ^= quint64(static_cast<std::make_unsigned_t<Unit>>(units[i]));
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

Writer::Ref Writer::add(Kind kind, quint32 a, quint32 b) {
  TVX_ASSERT(entries_.size() < 0xfffffff0u, "a property list holds fewer than 2^32 objects");
  entries_.push_back(Entry{kind, a, b});
  return Ref(entries_.size() - 1);
}

Writer::Ref Writer::addBytes(Kind kind, const char* bytes, size_t length) {
  TVX_ASSERT(pool_.size() + length < 0xffffffffu, "a property list holds less than 4 GB of text and data");
  const quint32 offset = quint32(pool_.size());
  pool_.append(bytes, length);
  return add(kind, offset, quint32(length));
}

template <class Unit> bool Writer::sameText(Ref r, const Unit* units, size_t length) const {
  const Entry& e = entries_[r];
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pool_.data()) + e.a;
  if (e.kind == Ascii) {
    if (e.b != length) return false;
    for (size_t i = 0; i < length; ++i)
      if (static_cast<std::make_unsigned_t<Unit>>(units[i]) != p[i]) return false;
    return true;
  }
  if (e.b != 2 * length) return false;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<std::make_unsigned_t<Unit>>(units[i]) != ((p[2 * i] << 8) | p[2 * i + 1])) return false;
  return true;
}

template <class Unit> Writer::Ref Writer::text(const Unit* units, size_t length) {
  const quint64 hash = hashUnits(units, length);
  if ((textCount_ + 1) * 2 > texts_.size()) {
    std::vector<TextSlot> old = std::move(texts_);
    texts_.assign(old.empty() ? 256 : old.size() * 2, TextSlot{});
    for (const TextSlot& s : old) {
      if (s.ref == 0xffffffffu) continue;
      size_t i = size_t(s.hash) & (texts_.size() - 1);
      while (texts_[i].ref != 0xffffffffu) i = (i + 1) & (texts_.size() - 1);
      texts_[i] = s;
    }
  }
  const size_t mask = texts_.size() - 1;
  size_t i = size_t(hash) & mask;
  for (; texts_[i].ref != 0xffffffffu; i = (i + 1) & mask)
    if (texts_[i].hash == hash && sameText(texts_[i].ref, units, length)) return texts_[i].ref;
  bool isAscii = true;
  for (size_t k = 0; k < length && isAscii; ++k) isAscii = static_cast<std::make_unsigned_t<Unit>>(units[k]) < 0x80;
  Ref r;
  if (isAscii) {
    TVX_ASSERT(pool_.size() + length < 0xffffffffu, "a property list holds less than 4 GB of text and data");
    const quint32 offset = quint32(pool_.size());
    pool_.resize(pool_.size() + length);
    for (size_t k = 0; k < length; ++k) pool_[offset + k] = char(units[k]);
    r = add(Ascii, offset, quint32(length));
  } else {
    TVX_ASSERT(pool_.size() + 2 * length < 0xffffffffu, "a property list holds less than 4 GB of text and data");
    const quint32 offset = quint32(pool_.size());
    pool_.resize(pool_.size() + 2 * length);
    for (size_t k = 0; k < length; ++k) {
      const auto u = static_cast<std::make_unsigned_t<Unit>>(units[k]);
      pool_[offset + 2 * k] = char(u >> 8);
      pool_[offset + 2 * k + 1] = char(u & 0xff);
    }
    r = add(Utf16, offset, quint32(2 * length));
  }
  texts_[i] = TextSlot{hash, r};
  ++textCount_;
  return r;
}

Writer::Ref Writer::string(const QString& s) {
  return text(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

Writer::Ref Writer::ascii(const char* t, size_t length) { return text(t, length); }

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
  constexpr quint64 kDense = quint64(1) << 24;
  if (v < kDense && v < smallUids_.size() && smallUids_[v] != 0xffffffffu) return smallUids_[v];
  if (v >= kDense) {
    const quint32 found = uids_.find(v);
    if (found != FlatMap64::npos) return found;
  }
  scalars_.push_back(v);
  const Ref r = add(Uid, quint32(scalars_.size() - 1));
  if (v < kDense) {
    if (v >= smallUids_.size()) smallUids_.resize(size_t(std::max<quint64>(v + 1, smallUids_.size() * 2)), 0xffffffffu);
    smallUids_[v] = r;
  } else {
    uids_.insert(v, r);
  }
  return r;
}

Writer::Ref Writer::data(const QByteArray& bytes) { return addBytes(Data, bytes.constData(), size_t(bytes.size())); }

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
  Out out(40 + count * 12 + children_.size() * size_t(refSize) + pool_.size());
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
      case Data:
        out.marker(e.kind == Ascii ? 0x5 : 0x4, e.b);
        out.bytes(pool_.data() + e.a, e.b);
        break;
      case Utf16:
        out.marker(0x6, e.b / 2);
        out.bytes(pool_.data() + e.a, e.b);
        break;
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
