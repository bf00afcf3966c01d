#include "platform/movie/MovieJournal.h"

#include <array>

#include "platform/movie/Atoms.h"

namespace tvx::movie_journal {

namespace {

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

}  // namespace

uint32_t crc32(const char* data, size_t size) {
  const auto& table = crcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ uint8_t(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void appendRecord(QByteArray& out, uint8_t type, const QByteArray& payload) {
  atoms::ByteWriter w;
  w.u32(uint32_t(payload.size() + 1));
  w.u8(type);
  w.bytes(payload);
  w.u32(crc32(w.bytes().constData() + 4, size_t(payload.size() + 1)));
  out.append(w.bytes());
}

std::vector<Record> readRecords(const QByteArray& data, bool* complete) {
  std::vector<Record> records;
  atoms::ByteReader r(data);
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
  if (complete) *complete = whole;
  return records;
}

}  // namespace tvx::movie_journal
