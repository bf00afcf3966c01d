#pragma once
// The journal of a movie being written (MovieWriter's crash safety), internal to the movie
// layer: the writer appends records, MovieRecovery replays them.
//
// A journal is a sequence of records, each: u32 length of what follows up to the checksum,
// u8 type, the payload, u32 CRC-32 of type and payload (big-endian). A reader stops at the
// first record that is cut short or whose checksum fails: a process killed in the middle of
// a write, or a disk that lost the last blocks, leaves a journal whose whole records still count.
//
// Payloads (track ids are the journal's own, counted from 1 in the order the tracks were added):
//   Header       u32 version, u32 movie time scale, u64 where the 'wide' atom before 'mdat' is,
//                u32 process id, the movie's file name (UTF-8, the rest)
//   AddTrack     u32 id, u8 kind, u32 media time scale
//   RemoveTrack  u32 id
//   TrackHeader  u32 id, u8 enabled, i16 layer, i16 alternate group, u16 graphics mode and three
//                u16 op colours, nine f64 matrix values, f64 width, height, volume, u16 language,
//                i64 offset, i64 media start (-1 automatic), i64 edit duration (-1 all)
//   UserData     u32 id, u32 count, then per item u32 type, u32 size, the bytes
//   References   u32 id, u32 count, then per reference u32 type, u32 target id
//   Description  u32 id, the whole 'stsd' entry
//   Samples      u32 id, u64 file offset, u32 size of each, u32 count, u32 duration of each,
//                u8 flags (1 sync, 2 droppable), u32 description index, i32 display offset
//   MetadataItem u32 id, u32 key namespace, u32 data type, u32 locale, u32 key size, the key,
//                the value (the rest)
//   MetadataPart u32 id, u32 key size, the key, the part (the rest)
//   Tail         u32 id, then for a set tail: u8 flags, u32 description index, i32 display
//                offset, the sample's bytes (the rest); nothing more for a cleared one
//   Extent       i64 movie time

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace tvx::movie_journal {

constexpr uint32_t kVersion = 1;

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

struct Record {
  uint8_t type = 0;
  QByteArray payload;
};

uint32_t crc32(const char* data, size_t size);
void appendRecord(QByteArray& out, uint8_t type, const QByteArray& payload);
// The whole records from the start of `data`; `complete` says whether the data ended exactly
// after the last of them.
std::vector<Record> readRecords(const QByteArray& data, bool* complete = nullptr);

}  // namespace tvx::movie_journal
