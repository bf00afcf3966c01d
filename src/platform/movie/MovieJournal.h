#pragma once
// The journal of a movie being written (MovieWriter's crash safety), internal to the movie
// layer: the writer appends records, MovieRecovery replays them.
//
// A journal is a sequence of self-delimiting records, each: the marker "TVJR", u32 length of
// the type and payload, u8 type, the payload, u32 CRC-32 of the length, type and payload (all
// big-endian). A reader skips a record that is cut short or whose checksum fails and goes on at
// the next marker whose record checks: a process killed in the middle of a write, a disk that
// lost blocks or a few flipped bytes cost the records they hit, not the ones after them.
// Journals of the first version (no marker; the CRC over type and payload only) are still read,
// up to their first bad record.
//
// A journal is outside input: it is read after a crash and lies in the user's folder. Each
// record kind below has one struct with its encoding and decoding side by side; decoding only
// checks the layout, MovieRecovery checks the values against the movie file.
//
// Track ids are the journal's own, counted from 1 in the order the tracks were added.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/movie/MovieTypes.h"

namespace tvx::movie_journal {

constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersion = 1;  // no marker, no recording id

enum Type : uint8_t {
  kHeader = 1,
  kAddTrack,
  kRemoveTrack,
  kTrackHeader,
  kUserData,
  kReferences,
  kDescription,
  kSamples,
  kMetadataItem,
  kMetadataPart,
  kTail,
  kExtent,
};

// u32 version, u32 movie time scale, u64 where the 'wide' atom before 'mdat' is, u32 process id,
// (version 2 on) u32 recording id, the movie's file name (UTF-8, the rest). The recording id is
// also the movie file's 'ftyp' minor version until the movie is closed.
struct Header {
  static constexpr Type kType = kHeader;
  uint32_t version = kVersion;
  uint32_t timeScale = 0;
  uint64_t mdatHeader = 0;
  uint32_t processId = 0;
  uint32_t recordingId = 0;
  QByteArray name;
  QByteArray encode() const;
  static std::optional<Header> decode(const QByteArray& payload);
};

// u32 id, u8 kind, u32 media time scale
struct AddTrack {
  static constexpr Type kType = kAddTrack;
  uint32_t id = 0;
  uint8_t kind = 0;
  uint32_t timeScale = 0;
  QByteArray encode() const;
  static std::optional<AddTrack> decode(const QByteArray& payload);
};

// u32 id
struct RemoveTrack {
  static constexpr Type kType = kRemoveTrack;
  uint32_t id = 0;
  QByteArray encode() const;
  static std::optional<RemoveTrack> decode(const QByteArray& payload);
};

// u32 id, u8 enabled, i16 layer, i16 alternate group, u16 graphics mode and three u16 op
// colours, nine f64 matrix values, f64 width, height, volume, u16 language, i64 offset, i64
// media start (-1 automatic), i64 edit duration (-1 all)
struct TrackHeader {
  static constexpr Type kType = kTrackHeader;
  uint32_t id = 0;
  bool enabled = true;
  int16_t layer = 0;
  int16_t alternateGroup = 0;
  GraphicsMode graphicsMode;
  Matrix matrix;
  double width = 0, height = 0, volume = 0;
  uint16_t language = 0;
  int64_t offset = 0;
  int64_t mediaStart = -1;
  int64_t editDuration = -1;
  QByteArray encode() const;
  static std::optional<TrackHeader> decode(const QByteArray& payload);
};

// u32 id, u32 count, then per item u32 type, u32 size, the bytes
struct UserData {
  static constexpr Type kType = kUserData;
  uint32_t id = 0;
  std::vector<UserDataItem> items;
  QByteArray encode() const;
  static std::optional<UserData> decode(const QByteArray& payload);
};

// u32 id, u32 count, then per reference u32 type, u32 target id
struct References {
  static constexpr Type kType = kReferences;
  uint32_t id = 0;
  std::vector<std::pair<FourCC, uint32_t>> targets;
  QByteArray encode() const;
  static std::optional<References> decode(const QByteArray& payload);
};

// u32 id, the whole 'stsd' entry
struct Description {
  static constexpr Type kType = kDescription;
  uint32_t id = 0;
  QByteArray entry;
  QByteArray encode() const;
  static std::optional<Description> decode(const QByteArray& payload);
};

// u32 id, u64 file offset, u32 size of each, u32 count, u32 duration of each, u8 flags (1 sync,
// 2 droppable), u32 description index, i32 display offset
struct Samples {
  static constexpr Type kType = kSamples;
  uint32_t id = 0;
  uint64_t offset = 0;
  uint32_t sizeEach = 0;
  uint32_t count = 0;
  uint32_t duration = 0;
  SampleFlags flags;
  uint32_t description = 0;
  int32_t displayOffset = 0;
  QByteArray encode() const;
  static std::optional<Samples> decode(const QByteArray& payload);
};

// u32 id, u32 key namespace, u32 data type, u32 locale, u32 key size, the key, the value (the rest)
struct Metadata {
  static constexpr Type kType = kMetadataItem;
  uint32_t id = 0;
  MetadataItem item;
  QByteArray encode() const;
  static std::optional<Metadata> decode(const QByteArray& payload);
};

// u32 id, u32 key size, the key, the part (the rest)
struct MetadataPart {
  static constexpr Type kType = kMetadataPart;
  uint32_t id = 0;
  QByteArray key;
  QByteArray part;
  QByteArray encode() const;
  static std::optional<MetadataPart> decode(const QByteArray& payload);
};

// u32 id, then for a set tail: u8 flags, u32 description index, i32 display offset, the
// sample's bytes (the rest); nothing more for a cleared one
struct Tail {
  static constexpr Type kType = kTail;
  uint32_t id = 0;
  bool set = false;
  SampleFlags flags;
  uint32_t description = 0;
  int32_t displayOffset = 0;
  QByteArray data;
  QByteArray encode() const;
  // The payload without `data`, which follows it (a frame: appendRecord copies it only once).
  QByteArray encodeHead() const;
  static std::optional<Tail> decode(const QByteArray& payload);
};

// i64 movie time
struct Extent {
  static constexpr Type kType = kExtent;
  int64_t movieTime = 0;
  QByteArray encode() const;
  static std::optional<Extent> decode(const QByteArray& payload);
};

struct Record {
  uint8_t type = 0;
  QByteArray payload;
};

// `crc` continues the check sum of the bytes before (0 for the first).
uint32_t crc32(const char* data, size_t size, uint32_t crc = 0);
void appendRecord(QByteArray& out, uint8_t type, const QByteArray& payload);
// The record of the payload `head` followed by `rest` is its framing's first part, `rest`, then
// its second part: a large payload is written from where it lies.
std::pair<QByteArray, QByteArray> framing(uint8_t type, const QByteArray& head, const QByteArray& rest);
template <typename R>
void append(QByteArray& out, const R& record) {
  appendRecord(out, R::kType, record.encode());
}

struct ReadStats {
  bool complete = true;  // the data ended exactly after a whole record
  int skipped = 0;       // damaged stretches passed over
};
// The whole records of `data`, in order.
std::vector<Record> readRecords(const QByteArray& data, ReadStats* stats = nullptr);

// Tests: one record in the first version's layout.
void appendFirstVersionRecord(QByteArray& out, uint8_t type, const QByteArray& payload);

}  // namespace tvx::movie_journal
