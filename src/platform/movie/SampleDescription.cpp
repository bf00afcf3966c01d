/*
 * Translates between the bytes of a track's sample description entries and their fields, in both
 * directions. Parsing reads the 16-byte header common to all entries, then the fields for the
 * track's kind, then for video and sound the trailing extension atoms. For 'mp4a' it continues
 * through the 'esds' extension into the AAC configuration to correct the channel count. The
 * builders write a zero size first and patch it when the entry is complete, so the patch has to
 * remain their last write. The functions share no state between calls.
 */
#include "platform/movie/SampleDescription.h"

#include <cstring>

#include "platform/movie/Atoms.h"
#include "platform/movie/MacRoman.h"

namespace tvx {

using atoms::ByteReader;
using atoms::ByteWriter;

namespace {

// Extension atoms are read leniently: the list ends at the first atom that does not fit
// (some writers pad entries with zeros).
void readExtensions(ByteReader r, std::vector<UserDataItem>* out, int depth = 0) {
  while (r.remaining() >= 8 && out->size() < 256) {
    atoms::AtomHeader h;
    // The payload is located from the atom's start plus its header size, wherever the header
    // parser left the reader.
    uint64_t start = r.position();
    if (!atoms::readAtomHeader(r, r.remaining(), &h)) break;
    // Type 0 is padding, or the terminator that closes a 'wave' atom.
    if (h.type == 0) break;
    r.seek(start + h.headerSize);
    UserDataItem item;
    item.type = h.type;
    item.data = r.bytes(h.size - h.headerSize);
    if (!r.ok()) break;
    out->push_back(item);
  }
}

// Looks at the top level first and then inside each 'wave', where QuickTime sound entries often
// keep 'esds'. The result points into list or into waveStore, so both must outlive it; that is why
// the caller supplies the store.
const UserDataItem* findExtension(const std::vector<UserDataItem>& list, FourCC type,
                                  std::vector<UserDataItem>* waveStore) {
  for (const auto& e : list)
    if (e.type == type) return &e;
  for (const auto& e : list) {
    if (e.type != fourCC("wave")) continue;
    waveStore->clear();
    readExtensions(ByteReader(e.data), waveStore);
    for (const auto& w : *waveStore)
      if (w.type == type) return &w;
  }
  return nullptr;
}

}  // namespace

// Returns the payload without its atom header. A missing atom and an empty one both give an empty
// array.
QByteArray SampleDescription::extension(FourCC type) const {
  std::vector<UserDataItem> wave;
  const UserDataItem* e = findExtension(extensions, type, &wave);
  return e ? e->data : QByteArray();
}

// Rebuilds the atom with its header, so an empty atom can be told from a missing one, which gives
// no bytes.
QByteArray SampleDescription::extensionAtom(FourCC type) const {
  std::vector<UserDataItem> wave;
  const UserDataItem* e = findExtension(extensions, type, &wave);
  if (!e) return {};
  ByteWriter w;
  w.atom(e->type, e->data);
  return w.bytes();
}

// Expects a fresh out, since extensions are appended and fields an entry lacks keep their old
// values. On failure out may be partly filled; the reader resets it before reuse.
bool parseSampleDescription(const QByteArray& entry, TrackKind kind, SampleDescription* out, QString* error) {
  ByteReader r(entry);
  uint32_t size = r.u32();
  out->format = r.u32();
  r.skip(6);
  out->dataReferenceIndex = r.u16();
  out->kind = kind;
  out->entry = entry;
  // The stored size must match the array exactly: entry is one whole description, neither cut
  // short nor followed by the next.
  if (!r.ok() || size != uint32_t(entry.size())) {
    if (error) *error = QStringLiteral("sample description shorter than its header");
    return false;
  }
  switch (kind) {
    case TrackKind::Video: {
      r.skip(16);  // version, revision, vendor, temporal and spatial quality
      out->width = r.u16();
      out->height = r.u16();
      r.skip(14);  // resolutions, data size, frame count
      QByteArray name = r.bytes(32);
      out->depth = r.u16();
      r.skip(2);
      if (!r.ok()) {
        if (error) *error = QStringLiteral("video sample description too short");
        return false;
      }
      // The name is a length byte followed by 31 bytes of text, so a length of 200 is cut to 31.
      int n = qMin(31, int(uint8_t(name[0])));
      out->compressorName = decodeNameBytes(name.mid(1, n));
      readExtensions(r.sub(r.remaining()), &out->extensions);
      break;
    }
    case TrackKind::Sound: {
      out->soundVersion = r.u16();
      r.skip(6);  // revision, vendor
      out->channels = r.u16();
      out->bitsPerChannel = r.u16();
      r.skip(4);  // compression id, packet size
      uint32_t rate = r.u32();
      // The rate is 16.16 fixed point: 0xAC440000 / 65536 is 44100.
      out->sampleRate = rate / 65536.0;
      if (out->soundVersion == 1) {
        out->framesPerPacket = r.u32();
        out->bytesPerPacket = r.u32();
        out->bytesPerFrame = r.u32();
        r.skip(4);
        // Version 1 gives bytes per packet per channel.
        out->bytesPerPacket *= uint32_t(qMax(1, out->channels));
      } else if (out->soundVersion == 2) {
        r.skip(4);  // size of the structure
        uint64_t bits = r.u64();
        double sampleRate;
        // The eight bytes are the bit pattern of a double, so they are copied, not converted.
        std::memcpy(&sampleRate, &bits, sizeof sampleRate);
        out->sampleRate = sampleRate;
        // Clamped before the conversion, as a count above INT_MAX would turn negative.
        out->channels = int(qMin<uint32_t>(r.u32(), 1024));
        r.skip(4);
        out->bitsPerChannel = int(qMin<uint32_t>(r.u32(), 1024));
        out->lpcmFlags = r.u32();
        out->bytesPerPacket = r.u32();
        out->framesPerPacket = r.u32();
        // Only when a packet holds a single frame is the packet size also the frame size.
        if (out->framesPerPacket == 1) out->bytesPerFrame = out->bytesPerPacket;
      } else if (out->soundVersion == 0) {
        out->framesPerPacket = 1;
        // Bits are rounded up to whole bytes per channel: 20-bit stereo gives 2 * ((20 + 7) / 8) =
        // 6 bytes per frame.
        out->bytesPerFrame = uint32_t(out->channels * ((out->bitsPerChannel + 7) / 8));
        out->bytesPerPacket = out->bytesPerFrame;
      } else {
        if (error) *error = QStringLiteral("unknown sound description version %1").arg(out->soundVersion);
        return false;
      }
      // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
      if (!r.ok() || !(out->sampleRate >= 0 && out->sampleRate < 1e7)) {
        if (error) *error = QStringLiteral("sound sample description damaged");
        return false;
      }
      readExtensions(r.sub(r.remaining()), &out->extensions);
      if (out->format == fourCC("mp4a")) {
        // MP4 writers leave the description's channel count at its placeholder (2); AAC's own
        // configuration holds the real one.
        uint8_t objectType = 0;
        QByteArray dsi;
        // Without an 'esds' atom the extension is empty, parseEsds fails and the entry's own count
        // stands.
        if (parseEsds(out->extension(fourCC("esds")), &objectType, &dsi) &&
            (objectType == 0x40 || (objectType >= 0x66 && objectType <= 0x68))) {
          if (int n = aacConfigChannels(dsi); n > 0) out->channels = n;
        }
      }
      break;
    }
    case TrackKind::Text: {
      // Other formats of this kind lay out their fields differently, so only their common header
      // is read.
      if (out->format == fourCC("text")) {
        out->displayFlags = r.u32();
        out->justification = r.i32();
        r.skip(6 + 8 + 8);  // background colour, text box, reserved
        out->fontNumber = r.u16();
        out->fontFace = r.u16();
      }
      break;
    }
    default:
      break;
  }
  return true;
}

// ---- builders --------------------------------------------------------------------------------

namespace {
void entryHeader(ByteWriter& w, FourCC format) {
  w.u32(0);
  w.fourcc(format);
  w.zeros(6);
  w.u16(1);  // data reference 1: this file
}
}  // namespace

QByteArray makeVideoSampleDescription(FourCC format, int width, int height, int depth,
                                      const QString& compressorName,
                                      const std::vector<UserDataItem>& extensions) {
  ByteWriter w;
  entryHeader(w, format);
  w.u16(0);  // version
  w.u16(0);  // revision
  w.u32(0);  // vendor
  w.u32(0x200);  // temporal quality: normal
  w.u32(format == fourCC("rle ") ? 0x400 : 0x200);  // spatial quality
  w.u16(uint16_t(width));
  w.u16(uint16_t(height));
  w.fixed16_16(72);
  w.fixed16_16(72);
  w.u32(0);  // data size
  w.u16(1);  // frames per sample
  // Cutting to 31 bytes leaves room for the length byte in the 32-byte field, the same limit the
  // parser applies.
  w.pascal(utf8Prefix(compressorName, 31), 32);
  w.u16(uint16_t(depth));
  w.i16(-1);  // no colour table
  for (const auto& e : extensions) w.atom(e.type, e.data);
  w.patch32(0, uint32_t(w.size()));
  return w.bytes();
}

QByteArray makeSoundSampleDescription(const SoundDescriptionParams& p) {
  ByteWriter w;
  entryHeader(w, p.format);
  bool pcm = p.format == fourCC("lpcm") || p.format == fourCC("sowt") || p.format == fourCC("twos");
  // The 16.16 rate field cannot hold more than 65535, so higher rates need version 2. Stereo
  // 'sowt' at 48000 gets version 0, the same at 96000 gets 2, stereo 'mp4a' at 44100 gets 1, and
  // six-channel 'mp4a' gets 2.
  int version;
  if (p.format == fourCC("lpcm") || p.sampleRate > 65535 || (!pcm && p.channels > 2))
    version = 2;
  else if (pcm)
    version = 0;
  else
    version = 1;
  // Version 2 puts constants in the old fields and the real values in wider ones after them. Our
  // parser first reads 3 channels at 16 bits and a rate of 1.0, then overwrites all three.
  if (version == 2) {
    w.u16(2);
    w.u16(0);
    w.u32(0);
    w.u16(3);
    w.u16(16);
    w.i16(-2);
    w.u16(0);
    w.u32(0x00010000);
    // Counts the bytes from the entry's start through framesPerPacket: 16 of header, 20 of old
    // fields and 36 from this field on.
    w.u32(72);
    double rate = p.sampleRate;
    uint64_t bits;
    std::memcpy(&bits, &rate, sizeof bits);
    w.u64(bits);
    w.u32(uint32_t(p.channels));
    w.u32(0x7F000000);
    w.u32(pcm ? uint32_t(p.bitsPerChannel) : 0);
    w.u32(p.lpcmFlags);
    w.u32(p.bytesPerPacket);
    w.u32(p.framesPerPacket);
  } else {
    w.u16(uint16_t(version));
    w.u16(0);
    w.u32(0);
    w.u16(uint16_t(p.channels));
    w.u16(uint16_t(p.bitsPerChannel ? p.bitsPerChannel : 16));
    w.i16(version == 1 ? -2 : 0);  // compression id: variable-rate compressed
    w.u16(0);
    // The version choice guarantees a rate of at most 65535 here, so the shift stays within 32
    // bits.
    w.u32(uint32_t(qRound64(p.sampleRate)) << 16);
    if (version == 1) {
      w.u32(p.framesPerPacket);
      // Stored per channel: a 4-byte packet of two channels is written as 2, and the parser
      // multiplies it back.
      w.u32(p.bytesPerPacket / uint32_t(qMax(1, p.channels)));
      w.u32(p.bytesPerFrame);
      w.u32(2);  // bytes per sample
    }
  }
  if (!p.cookieAtoms.empty()) {
    if (p.useWave) {
      ByteWriter wave;
      // 'frma' names the real format and goes first, ahead of the decoder's own atoms.
      wave.atom(fourCC("frma"), [&] {
        ByteWriter f;
        f.fourcc(p.format);
        return f.bytes();
      }());
      for (const auto& e : p.cookieAtoms) wave.atom(e.type, e.data);
      wave.u32(8);  // terminator atom
      wave.u32(0);
      w.atom(fourCC("wave"), wave.bytes());
    } else {
      for (const auto& e : p.cookieAtoms) w.atom(e.type, e.data);
    }
  }
  // The channel layout ('chan', a full atom of the platform's AudioChannelLayout): mono or
  // stereo for one or two channels, so readers need not guess which the channels are.
  if (p.channels == 1 || p.channels == 2) {
    ByteWriter chan;
    chan.u32(0);                                                            // version, flags
    // The low 16 bits of a layout tag hold its channel count: 0x00640001 is mono, 0x00650002
    // stereo.
    chan.u32(p.channels == 1 ? (100u << 16 | 1) : (101u << 16 | 2));       // Mono, Stereo
    chan.u32(0);                                                            // channel bitmap
    chan.u32(0);                                                            // no descriptions
    w.atom(fourCC("chan"), chan.bytes());
  }
  w.patch32(0, uint32_t(w.size()));
  return w.bytes();
}

// Up to fontFace the order must stay in step with the text case of parseSampleDescription, which
// skips the colour, box and zeros as 6 + 8 + 8 bytes.
QByteArray makeTextSampleDescription(const TextDescriptionParams& p) {
  ByteWriter w;
  entryHeader(w, fourCC("text"));
  w.u32(p.displayFlags);
  w.i32(p.justification);
  for (uint16_t c : p.backgroundColor) w.u16(c);
  for (int16_t v : p.textBox) w.i16(v);
  w.zeros(8);
  w.u16(p.fontNumber);
  w.u16(p.fontFace);
  w.u8(0);
  w.u16(0);
  for (uint16_t c : p.foregroundColor) w.u16(c);
  w.pascal(p.fontName);
  w.patch32(0, uint32_t(w.size()));
  return w.bytes();
}

// ---- esds --------------------------------------------------------------------------------------

namespace {
// Seven bits of the size go in each byte, with the high bit set on all but the last: 300 becomes
// 80 80 82 2C. The body must therefore be shorter than 2^28 bytes.
void descriptor(ByteWriter& w, uint8_t tag, const QByteArray& body) {
  w.u8(tag);
  // Four-byte size form, as QuickTime writes it.
  uint32_t n = uint32_t(body.size());
  w.u8(uint8_t(0x80 | ((n >> 21) & 0x7F)));
  w.u8(uint8_t(0x80 | ((n >> 14) & 0x7F)));
  w.u8(uint8_t(0x80 | ((n >> 7) & 0x7F)));
  w.u8(uint8_t(n & 0x7F));
  w.bytes(body);
}

// Accepts sizes of one to four bytes, since other writers use the short form: a lone 2C is 44.
// Fails if the body would run past the reader, so callers can take size bytes after a true result.
bool readDescriptorHeader(ByteReader& r, uint8_t* tag, uint32_t* size) {
  *tag = r.u8();
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = r.u8();
    n = (n << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  *size = n;
  return r.ok() && r.has(n);
}
}  // namespace

QByteArray makeAudioEsds(uint8_t objectType, const QByteArray& dsi, uint32_t avgBitRate, uint32_t maxBitRate,
                         uint32_t bufferSize) {
  return makeEsds(objectType, 0x15, dsi, avgBitRate, maxBitRate, bufferSize);
}

// Each descriptor header needs the length of its body, so the nest is built from the inside out:
// 0x05 within 0x04, then 0x04 and 0x06 within 0x03.
QByteArray makeEsds(uint8_t objectType, uint8_t streamTypeByte, const QByteArray& dsi, uint32_t avgBitRate,
                    uint32_t maxBitRate, uint32_t bufferSize) {
  ByteWriter dcd;
  dcd.u8(objectType);
  dcd.u8(streamTypeByte);
  dcd.u24(bufferSize);
  dcd.u32(maxBitRate);
  dcd.u32(avgBitRate);
  // With no configuration the descriptor is left out altogether, and parseEsds reports success
  // with an empty dsi.
  if (!dsi.isEmpty()) descriptor(dcd, 0x05, dsi);
  ByteWriter es;
  es.u16(0);  // ES id
  es.u8(0);   // flags
  descriptor(es, 0x04, dcd.bytes());
  ByteWriter sl;
  sl.u8(0x02);
  descriptor(es, 0x06, sl.bytes());
  ByteWriter out;
  out.u32(0);  // version and flags
  descriptor(out, 0x03, es.bytes());
  return out.bytes();
}

int aacConfigChannels(const QByteArray& config) {
  // AudioSpecificConfig: object type (5 bits, 31 escapes to 6 more), sampling frequency index
  // (4 bits, 15 escapes to a 24-bit rate), channel configuration (4 bits).
  uint64_t bits = 0;
  // The first eight bytes are packed with the earliest bit on top, and missing ones count as zero.
  // The longest path takes 5 + 6 + 4 + 24 + 4 = 43 bits, so 64 are enough.
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | (i < config.size() ? uint8_t(config[i]) : 0);
  int at = 0;
  auto take = [&](int n) {
    uint32_t v = uint32_t((bits >> (64 - at - n)) & ((1u << n) - 1));
    at += n;
    return v;
  };
  if (config.size() < 2) return 0;
  // For the bytes 12 10 the fields are 2, 4 and 2: no escape applies, and the last gives two
  // channels.
  if (take(5) == 31) take(6);
  if (take(4) == 15) take(24);
  // Keeps the zero padding from being read as a channel configuration when an escape makes the
  // header longer than the data.
  if (at + 4 > config.size() * 8) return 0;
  static const int kChannels[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
  return kChannels[take(4)];  // 0: given by a program config element
}

// Fails only when the 0x03 or 0x04 descriptor is damaged; a missing 0x05 leaves dsi empty.
// objectType may already be written when false is returned.
bool parseEsds(const QByteArray& esds, uint8_t* objectType, QByteArray* dsi) {
  ByteReader r(esds);
  r.skip(4);
  uint8_t tag;
  uint32_t size;
  if (!readDescriptorHeader(r, &tag, &size) || tag != 0x03) return false;
  ByteReader es = r.sub(size);
  es.skip(2);
  uint8_t flags = es.u8();
  // Each flag announces an optional field, the middle one a string with a length byte. They must
  // be skipped in this order to reach the 0x04 descriptor.
  if (flags & 0x80) es.skip(2);
  if (flags & 0x40) es.skip(es.u8());
  if (flags & 0x20) es.skip(2);
  if (!readDescriptorHeader(es, &tag, &size) || tag != 0x04) return false;
  ByteReader dcd = es.sub(size);
  *objectType = dcd.u8();
  // Stream type, buffer size and the two bit rates: 1 + 3 + 4 + 4 bytes.
  dcd.skip(12);
  if (!dcd.ok()) return false;
  dsi->clear();
  if (dcd.remaining() > 0 && readDescriptorHeader(dcd, &tag, &size) && tag == 0x05) *dsi = dcd.bytes(size);
  return true;
}

}  // namespace tvx
