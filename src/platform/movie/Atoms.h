#pragma once
// Big-endian byte building and bounded reading, and the size-checked atom tree of QuickTime
// and MP4 files. Internal to the movie layer.
//
// Reading rule: every size, count and offset taken from a file is checked against the bytes
// that hold it before it is used; a reader that runs out of bytes turns "not ok" and answers
// zeros from then on, so a damaged atom ends as an error, never as a read past its end.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/movie/MovieTypes.h"

namespace tvx::atoms {

// ---- writing ---------------------------------------------------------------------------------

class ByteWriter {
 public:
  QByteArray& bytes() { return buf_; }
  const QByteArray& bytes() const { return buf_; }
  qsizetype size() const { return buf_.size(); }

  void u8(uint8_t v) { buf_.append(char(v)); }
  void u16(uint16_t v) {
    char b[2] = {char(v >> 8), char(v)};
    buf_.append(b, 2);
  }
  void u24(uint32_t v) {
    char b[3] = {char(v >> 16), char(v >> 8), char(v)};
    buf_.append(b, 3);
  }
  void u32(uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    buf_.append(b, 4);
  }
  void u64(uint64_t v) {
    u32(uint32_t(v >> 32));
    u32(uint32_t(v));
  }
  void i16(int16_t v) { u16(uint16_t(v)); }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void fourcc(FourCC v) { u32(v); }
  void zeros(int n) { buf_.append(n, '\0'); }
  void bytes(const QByteArray& b) { buf_.append(b); }
  void bytes(const void* p, qsizetype n) { buf_.append(static_cast<const char*>(p), n); }
  void fixed16_16(double v) { i32(int32_t(qRound64(v * 65536.0))); }
  void fixed8_8(double v) { i16(int16_t(qRound(v * 256.0))); }
  void fixed2_30(double v) { i32(int32_t(qRound64(v * 1073741824.0))); }
  void matrix(const Matrix& m) {
    fixed16_16(m.a), fixed16_16(m.b), fixed2_30(m.u);
    fixed16_16(m.c), fixed16_16(m.d), fixed2_30(m.v);
    fixed16_16(m.tx), fixed16_16(m.ty), fixed2_30(m.w);
  }
  // A Pascal string of at most 255 bytes, optionally padded to a fixed field length.
  void pascal(const QByteArray& s, int fieldLength = 0);

  // Atoms nest: begin writes a size placeholder and the type, end patches the size.
  qsizetype begin(FourCC type) {
    qsizetype at = buf_.size();
    u32(0);
    u32(type);
    return at;
  }
  qsizetype beginFull(FourCC type, uint8_t version, uint32_t flags) {
    qsizetype at = begin(type);
    u8(version);
    u24(flags);
    return at;
  }
  void end(qsizetype at) { patch32(at, uint32_t(buf_.size() - at)); }
  void patch32(qsizetype at, uint32_t v) {
    buf_[at] = char(v >> 24), buf_[at + 1] = char(v >> 16), buf_[at + 2] = char(v >> 8), buf_[at + 3] = char(v);
  }
  // A whole atom from a payload.
  void atom(FourCC type, const QByteArray& payload) {
    u32(uint32_t(payload.size() + 8));
    u32(type);
    buf_.append(payload);
  }

 private:
  QByteArray buf_;
};

// ---- reading -----------------------------------------------------------------------------------

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, uint64_t size) : p_(data), size_(size) {}
  explicit ByteReader(const QByteArray& b)
      : p_(reinterpret_cast<const uint8_t*>(b.constData())), size_(uint64_t(b.size())) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  uint64_t position() const { return pos_; }
  uint64_t size() const { return size_; }
  uint64_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool has(uint64_t n) const { return ok_ && n <= size_ - pos_; }
  const uint8_t* current() const { return p_ + pos_; }

  bool skip(uint64_t n) {
    if (!has(n)) return ok_ = false;
    pos_ += n;
    return true;
  }
  bool seek(uint64_t at) {
    if (!ok_ || at > size_) return ok_ = false;
    pos_ = at;
    return true;
  }
  uint8_t u8() { return has(1) ? p_[pos_++] : fail0(); }
  uint16_t u16() {
    if (!has(2)) return fail0();
    uint16_t v = uint16_t((p_[pos_] << 8) | p_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t u24() {
    if (!has(3)) return fail0();
    uint32_t v = (uint32_t(p_[pos_]) << 16) | (uint32_t(p_[pos_ + 1]) << 8) | p_[pos_ + 2];
    pos_ += 3;
    return v;
  }
  uint32_t u32() {
    if (!has(4)) return fail0();
    uint32_t v = (uint32_t(p_[pos_]) << 24) | (uint32_t(p_[pos_ + 1]) << 16) | (uint32_t(p_[pos_ + 2]) << 8) |
                 p_[pos_ + 3];
    pos_ += 4;
    return v;
  }
  uint64_t u64() {
    uint64_t hi = u32();
    uint64_t lo = u32();
    return (hi << 32) | lo;
  }
  int16_t i16() { return int16_t(u16()); }
  int32_t i32() { return int32_t(u32()); }
  int64_t i64() { return int64_t(u64()); }
  double fixed16_16() { return i32() / 65536.0; }
  double fixed8_8() { return i16() / 256.0; }
  double fixed2_30() { return i32() / 1073741824.0; }
  Matrix matrix() {
    Matrix m;
    m.a = fixed16_16(), m.b = fixed16_16(), m.u = fixed2_30();
    m.c = fixed16_16(), m.d = fixed16_16(), m.v = fixed2_30();
    m.tx = fixed16_16(), m.ty = fixed16_16(), m.w = fixed2_30();
    return m;
  }
  QByteArray bytes(uint64_t n) {
    if (!has(n)) {
      ok_ = false;
      return {};
    }
    QByteArray b(reinterpret_cast<const char*>(p_ + pos_), qsizetype(n));
    pos_ += n;
    return b;
  }
  QByteArray rest() { return bytes(remaining()); }
  // A Pascal string (length byte, then the bytes) inside the remaining bytes.
  QByteArray pascal() {
    uint8_t n = u8();
    return bytes(n);
  }
  // A sub-reader over the next n bytes; this reader moves past them.
  ByteReader sub(uint64_t n) {
    if (!has(n)) {
      ok_ = false;
      ByteReader r;
      r.ok_ = false;
      return r;
    }
    ByteReader r(p_ + pos_, n);
    pos_ += n;
    return r;
  }

 private:
  uint8_t fail0() {
    ok_ = false;
    return 0;
  }
  const uint8_t* p_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

// ---- atom tree ---------------------------------------------------------------------------------

// One atom of a tree read from memory. `payload` points into the buffer that was parsed, which
// must outlive the tree.
struct Atom {
  FourCC type = 0;
  uint64_t fileOffset = 0;  // where the atom's header starts in the file
  uint64_t size = 0;        // header and payload
  const uint8_t* payload = nullptr;
  uint64_t payloadSize = 0;
  std::vector<Atom> children;

  ByteReader reader() const { return ByteReader(payload, payloadSize); }
  QByteArray payloadBytes() const {
    return QByteArray(reinterpret_cast<const char*>(payload), qsizetype(payloadSize));
  }
  const Atom* child(FourCC t) const;
  const Atom* path(std::initializer_list<FourCC> types) const;
  std::vector<const Atom*> all(FourCC t) const;
};

// Atom headers: 32-bit size and type, size 1 = a 64-bit size follows, size 0 = to the end of
// the enclosing bytes. Answers false when the header does not fit or claims more bytes than
// `available` (counted from the header's start).
struct AtomHeader {
  FourCC type = 0;
  uint64_t size = 0;
  uint32_t headerSize = 8;
};
bool readAtomHeader(ByteReader& r, uint64_t available, AtomHeader* header);

// Parses the atoms in [data, data + size), descending into the container types the movie layer
// reads (moov, trak, mdia, minf, stbl, dinf, edts, tref, udta, meta, ilst, gmhd, wave, ...).
// A damaged tree answers false with a message. `fileOffset` is the file position of data[0].
bool parseAtoms(const uint8_t* data, uint64_t size, uint64_t fileOffset, std::vector<Atom>* out,
                QString* error);

constexpr int kMaxAtomDepth = 16;

}  // namespace tvx::atoms
