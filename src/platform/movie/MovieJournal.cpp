#include "platform/movie/MovieJournal.h"

#include <array>
#include <cstring>

#include "platform/movie/Atoms.h"

namespace tvx::movie_journal {

using atoms::ByteReader;
using atoms::ByteWriter;

namespace {

constexpr uint32_t kMarker = 0x54564A52;  // "TVJR"
// Records larger than this are damage, not data (the largest are recovery tails: one frame).
constexpr uint32_t kMaxRecord = 256u << 20;

const std::array<uint32_t, 256>& crcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

void putF64(ByteWriter& w, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  w.u64(bits);
}
double getF64(ByteReader& r) {
  const uint64_t bits = r.u64();
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
uint8_t flagBits(SampleFlags f) { return uint8_t((f.sync ? 1 : 0) | (f.droppable ? 2 : 0)); }
SampleFlags flagsOf(uint8_t bits) { return SampleFlags{(bits & 1) != 0, (bits & 2) != 0}; }

template <typename R>
std::optional<R> done(const ByteReader& r, R&& record) {
  if (!r.ok()) return std::nullopt;
  return std::move(record);
}

uint32_t rd32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

}  // namespace

// ---- records -------------------------------------------------------------------------------------

QByteArray Header::encode() const {
  ByteWriter w;
  w.u32(version);
  w.u32(timeScale);
  w.u64(mdatHeader);
  w.u32(processId);
  if (version >= 2) w.u32(recordingId);
  w.bytes(name);
  return w.bytes();
}
std::optional<Header> Header::decode(const QByteArray& payload) {
  ByteReader r(payload);
  Header h;
  h.version = r.u32();
  h.timeScale = r.u32();
  h.mdatHeader = r.u64();
  h.processId = r.u32();
  if (h.version >= 2) h.recordingId = r.u32();
  h.name = r.rest();
  return done(r, std::move(h));
}

QByteArray AddTrack::encode() const {
  ByteWriter w;
  w.u32(id);
  w.u8(kind);
  w.u32(timeScale);
  return w.bytes();
}
std::optional<AddTrack> AddTrack::decode(const QByteArray& payload) {
  ByteReader r(payload);
  AddTrack a;
  a.id = r.u32();
  a.kind = r.u8();
  a.timeScale = r.u32();
  return done(r, std::move(a));
}

QByteArray RemoveTrack::encode() const {
  ByteWriter w;
  w.u32(id);
  return w.bytes();
}
std::optional<RemoveTrack> RemoveTrack::decode(const QByteArray& payload) {
  ByteReader r(payload);
  RemoveTrack t;
  t.id = r.u32();
  return done(r, std::move(t));
}

QByteArray TrackHeader::encode() const {
  ByteWriter w;
  w.u32(id);
  w.u8(enabled ? 1 : 0);
  w.i16(layer);
  w.i16(alternateGroup);
  w.u16(graphicsMode.mode);
  for (uint16_t c : graphicsMode.opColor) w.u16(c);
  const Matrix& m = matrix;
  for (double v : {m.a, m.b, m.u, m.c, m.d, m.v, m.tx, m.ty, m.w}) putF64(w, v);
  putF64(w, width);
  putF64(w, height);
  putF64(w, volume);
  w.u16(language);
  w.u64(uint64_t(offset));
  w.u64(uint64_t(mediaStart));
  w.u64(uint64_t(editDuration));
  return w.bytes();
}
std::optional<TrackHeader> TrackHeader::decode(const QByteArray& payload) {
  ByteReader r(payload);
  TrackHeader h;
  h.id = r.u32();
  h.enabled = r.u8() != 0;
  h.layer = r.i16();
  h.alternateGroup = r.i16();
  h.graphicsMode.mode = r.u16();
  for (uint16_t& c : h.graphicsMode.opColor) c = r.u16();
  Matrix& m = h.matrix;
  for (double* v : {&m.a, &m.b, &m.u, &m.c, &m.d, &m.v, &m.tx, &m.ty, &m.w}) *v = getF64(r);
  h.width = getF64(r);
  h.height = getF64(r);
  h.volume = getF64(r);
  h.language = r.u16();
  h.offset = r.i64();
  h.mediaStart = r.i64();
  h.editDuration = r.i64();
  return done(r, std::move(h));
}

QByteArray UserData::encode() const {
  ByteWriter w;
  w.u32(id);
  w.u32(uint32_t(items.size()));
  for (const auto& item : items) {
    w.fourcc(item.type);
    w.u32(uint32_t(item.data.size()));
    w.bytes(item.data);
  }
  return w.bytes();
}
std::optional<UserData> UserData::decode(const QByteArray& payload) {
  ByteReader r(payload);
  UserData u;
  u.id = r.u32();
  const uint32_t count = r.u32();
  for (uint32_t k = 0; k < count && r.ok(); ++k) {  // each item takes 8 bytes at least: bounded
    UserDataItem item;
    item.type = r.u32();
    item.data = r.bytes(r.u32());
    if (r.ok()) u.items.push_back(item);
  }
  return done(r, std::move(u));
}

QByteArray References::encode() const {
  ByteWriter w;
  w.u32(id);
  w.u32(uint32_t(targets.size()));
  for (const auto& [type, target] : targets) {
    w.fourcc(type);
    w.u32(target);
  }
  return w.bytes();
}
std::optional<References> References::decode(const QByteArray& payload) {
  ByteReader r(payload);
  References refs;
  refs.id = r.u32();
  const uint32_t count = r.u32();
  for (uint32_t k = 0; k < count && r.ok(); ++k) {
    const FourCC type = r.u32();
    const uint32_t target = r.u32();
    if (r.ok()) refs.targets.push_back({type, target});
  }
  return done(r, std::move(refs));
}

QByteArray Description::encode() const {
  ByteWriter w;
  w.u32(id);
  w.bytes(entry);
  return w.bytes();
}
std::optional<Description> Description::decode(const QByteArray& payload) {
  ByteReader r(payload);
  Description d;
  d.id = r.u32();
  d.entry = r.rest();
  return done(r, std::move(d));
}

QByteArray Samples::encode() const {
  ByteWriter w;
  w.u32(id);
  w.u64(offset);
  w.u32(sizeEach);
  w.u32(count);
  w.u32(duration);
  w.u8(flagBits(flags));
  w.u32(description);
  w.i32(displayOffset);
  return w.bytes();
}
std::optional<Samples> Samples::decode(const QByteArray& payload) {
  ByteReader r(payload);
  Samples s;
  s.id = r.u32();
  s.offset = r.u64();
  s.sizeEach = r.u32();
  s.count = r.u32();
  s.duration = r.u32();
  s.flags = flagsOf(r.u8());
  s.description = r.u32();
  s.displayOffset = r.i32();
  return done(r, std::move(s));
}

QByteArray Metadata::encode() const {
  ByteWriter w;
  w.u32(id);
  w.fourcc(item.keyNamespace);
  w.u32(item.dataType);
  w.u32(item.locale);
  w.u32(uint32_t(item.key.size()));
  w.bytes(item.key);
  w.bytes(item.value);
  return w.bytes();
}
std::optional<Metadata> Metadata::decode(const QByteArray& payload) {
  ByteReader r(payload);
  Metadata m;
  m.id = r.u32();
  m.item.keyNamespace = r.u32();
  m.item.dataType = r.u32();
  m.item.locale = r.u32();
  m.item.key = r.bytes(r.u32());
  m.item.value = r.rest();
  return done(r, std::move(m));
}

QByteArray MetadataPart::encode() const {
  ByteWriter w;
  w.u32(id);
  w.u32(uint32_t(key.size()));
  w.bytes(key);
  w.bytes(part);
  return w.bytes();
}
std::optional<MetadataPart> MetadataPart::decode(const QByteArray& payload) {
  ByteReader r(payload);
  MetadataPart p;
  p.id = r.u32();
  p.key = r.bytes(r.u32());
  p.part = r.rest();
  return done(r, std::move(p));
}

QByteArray Tail::encodeHead() const {
  ByteWriter w;
  w.u32(id);
  if (set) {
    w.u8(flagBits(flags));
    w.u32(description);
    w.i32(displayOffset);
  }
  return w.bytes();
}
QByteArray Tail::encode() const { return set ? encodeHead() + data : encodeHead(); }
std::optional<Tail> Tail::decode(const QByteArray& payload) {
  ByteReader r(payload);
  Tail t;
  t.id = r.u32();
  if (r.remaining() > 0) {
    t.set = true;
    t.flags = flagsOf(r.u8());
    t.description = r.u32();
    t.displayOffset = r.i32();
    t.data = r.rest();
  }
  return done(r, std::move(t));
}

QByteArray Extent::encode() const {
  ByteWriter w;
  w.u64(uint64_t(movieTime));
  return w.bytes();
}
std::optional<Extent> Extent::decode(const QByteArray& payload) {
  ByteReader r(payload);
  Extent e;
  e.movieTime = r.i64();
  return done(r, std::move(e));
}

// ---- framing -------------------------------------------------------------------------------------

uint32_t crc32(const char* data, size_t size, uint32_t crc) {
  const auto& table = crcTable();
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ uint8_t(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void appendRecord(QByteArray& out, uint8_t type, const QByteArray& payload) {
  ByteWriter w;
  w.u32(kMarker);
  w.u32(uint32_t(payload.size() + 1));
  w.u8(type);
  w.bytes(payload);
  w.u32(crc32(w.bytes().constData() + 4, size_t(payload.size() + 5)));
  out.append(w.bytes());
}

std::pair<QByteArray, QByteArray> framing(uint8_t type, const QByteArray& head, const QByteArray& rest) {
  ByteWriter front;
  front.u32(kMarker);
  front.u32(uint32_t(head.size() + rest.size() + 1));
  front.u8(type);
  front.bytes(head);
  const uint32_t crc = crc32(rest.constData(), size_t(rest.size()),
                             crc32(front.bytes().constData() + 4, size_t(front.size() - 4)));
  ByteWriter back;
  back.u32(crc);
  return {front.bytes(), back.bytes()};
}

void appendFirstVersionRecord(QByteArray& out, uint8_t type, const QByteArray& payload) {
  ByteWriter w;
  w.u32(uint32_t(payload.size() + 1));
  w.u8(type);
  w.bytes(payload);
  w.u32(crc32(w.bytes().constData() + 4, size_t(payload.size() + 1)));
  out.append(w.bytes());
}

namespace {

std::vector<Record> readFirstVersion(const QByteArray& data, ReadStats* stats) {
  std::vector<Record> records;
  ByteReader r(data);
  bool whole = true;
  while (r.remaining() > 0) {
    whole = false;
    if (!r.has(4)) break;
    const uint32_t length = r.u32();
    if (length == 0 || length > kMaxRecord || !r.has(uint64_t(length) + 4)) break;
    const char* body = reinterpret_cast<const char*>(r.current());
    r.skip(length);
    if (r.u32() != crc32(body, length)) break;
    records.push_back({uint8_t(body[0]), QByteArray(body + 1, qsizetype(length - 1))});
    whole = true;
  }
  if (stats) stats->complete = whole;
  return records;
}

}  // namespace

std::vector<Record> readRecords(const QByteArray& data, ReadStats* stats) {
  ReadStats local;
  ReadStats& s = stats ? *stats : local;
  s = ReadStats{};
  const char* p = data.constData();
  const uint64_t size = uint64_t(data.size());
  if (size >= 4 && rd32(p) != kMarker) return readFirstVersion(data, &s);
  std::vector<Record> records;
  // Checking candidates after damage costs their length each: the checks are given a budget of
  // a few passes over the data, so that no journal keeps the reader busy for long.
  uint64_t budget = 4 * size + (64u << 20);
  uint64_t at = 0;
  bool damaged = false;  // passing over a damaged stretch
  auto nextMarker = [&](uint64_t from) -> uint64_t {
    for (uint64_t i = from; i + 4 <= size; ++i)
      if (p[i] == 'T' && rd32(p + i) == kMarker) return i;
    return size;
  };
  while (at < size) {
    bool ok = false;
    uint32_t length = 0;
    if (size - at >= 13 && rd32(p + at) == kMarker) {
      length = rd32(p + at + 4);
      if (length >= 1 && length <= kMaxRecord && uint64_t(length) + 12 <= size - at) {
        const uint64_t cost = uint64_t(length) + 4;
        if (cost > budget) break;
        budget -= cost;
        ok = rd32(p + at + 8 + length) == crc32(p + at + 4, size_t(length) + 4);
      }
    }
    if (ok) {
      records.push_back({uint8_t(p[at + 8]), QByteArray(p + at + 9, qsizetype(length - 1))});
      at += uint64_t(length) + 12;
      damaged = false;
      continue;
    }
    if (!damaged) ++s.skipped;
    damaged = true;
    at = nextMarker(at + 1);
  }
  s.complete = at == size && s.skipped == 0;
  return records;
}

}  // namespace tvx::movie_journal
