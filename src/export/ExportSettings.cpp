/*
 * Holds the export's settings rules: how settings are stored, which values are allowed, and what
 * the encoders are given. Stored settings are a tree of typed atoms; the write functions fill it,
 * bytes() serializes it, and fromBytes followed by the read functions takes the way back, refusing
 * damaged data with an error text. Presets and starting values come from small tables. On the way
 * to encoding, encoderSettingsFor passes video settings through sanitized, while
 * audioEncoderSettingsFor decides which sound formats are accepted, also for readSoundSettings.
 */
#include "export/ExportSettings.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

#include "platform/foundation/Strings.h"

namespace tvx {

// ---- atoms -------------------------------------------------------------------------------------

const QTAtom* QTAtom::child(FourCC t) const {
  // The first match wins, so later atoms of the same type are not seen. The pointer is good only
  // until the list of children changes.
  for (const auto& c : children)
    if (c.type == t) return &c;
  return nullptr;
}

QTAtom* QTAtom::child(FourCC t) {
  for (auto& c : children)
    if (c.type == t) return &c;
  return nullptr;
}

// Adding may move the whole vector, so a reference from an earlier call on the same parent must
// not be used after a new child is added.
QTAtom& QTAtom::childOrAdd(FourCC t) {
  if (QTAtom* c = child(t)) return *c;
  QTAtom a;
  a.type = t;
  children.push_back(a);
  return children.back();
}

void QTAtom::removeChildren(FourCC t) {
  std::erase_if(children, [t](const QTAtom& c) { return c.type == t; });
}

namespace {

constexpr int kContainerHeader = 12;  // 10 reserved bytes and the lock count
constexpr int kAtomHeader = 20;
constexpr int kMaximumDepth = 16;

void appendU32(QByteArray& out, uint32_t v) {
  char b[4];
  qToBigEndian(v, b);
  out.append(b, 4);
}
void appendU16(QByteArray& out, uint16_t v) {
  char b[2];
  qToBigEndian(v, b);
  out.append(b, 2);
}
uint32_t readU32(const char* p) { return qFromBigEndian<uint32_t>(p); }
uint16_t readU16(const char* p) { return qFromBigEndian<uint16_t>(p); }

// The size is unknown until the children are written, so a zero goes first and is overwritten at
// the end. It counts the header: a leaf with 14 data bytes gets size 34. An atom with children
// writes only those, and its own data is left out.
void writeAtom(QByteArray& out, const QTAtom& atom) {
  const qsizetype at = out.size();
  appendU32(out, 0);
  appendU32(out, atom.type);
  appendU32(out, atom.id);
  appendU16(out, 0);
  appendU16(out, uint16_t(atom.children.size()));
  appendU32(out, 0);
  if (atom.children.empty()) {
    out.append(atom.data);
  } else {
    for (const auto& c : atom.children) writeAtom(out, c);
  }
  qToBigEndian(uint32_t(out.size() - at), out.data() + at);
}

// Reads one atom that must lie within at and end, and sets next just behind it. The depth limit
// bounds the recursion on damaged or hostile nesting; the root is depth 0. On failure, out may be
// partly filled.
bool readAtom(const QByteArray& bytes, qsizetype at, qsizetype end, int depth, QTAtom* out, qsizetype* next,
              QString* error) {
  if (depth > kMaximumDepth) {
    *error = QStringLiteral("atoms nested too deeply");
    return false;
  }
  if (end - at < kAtomHeader) {
    *error = QStringLiteral("atom header cut off at %1").arg(at);
    return false;
  }
  const char* p = bytes.constData() + at;
  const uint32_t size = readU32(p);
  // A size below the header would let the walk stall or step back, and one beyond the end would
  // read outside the parent.
  if (size < uint32_t(kAtomHeader) || qsizetype(size) > end - at) {
    *error = QStringLiteral("atom size %1 at %2 does not fit").arg(size).arg(at);
    return false;
  }
  out->type = readU32(p + 4);
  out->id = readU32(p + 8);
  const uint16_t childCount = readU16(p + 14);
  const qsizetype bodyEnd = at + qsizetype(size);
  qsizetype pos = at + kAtomHeader;
  if (childCount == 0) {
    out->data = bytes.mid(pos, bodyEnd - pos);
  } else {
    for (uint16_t i = 0; i < childCount; ++i) {
      QTAtom c;
      // The child moves pos forward itself through the next pointer, and bodyEnd keeps it inside
      // this atom.
      if (!readAtom(bytes, pos, bodyEnd, depth + 1, &c, &pos, error)) return false;
      out->children.push_back(std::move(c));
    }
    // The children must fill the body exactly, since leftover bytes mean the count or a size is
    // wrong.
    if (pos != bodyEnd) {
      *error = QStringLiteral("atom '%1' has %2 bytes beside its children").arg(fourCCString(out->type)).arg(bodyEnd - pos);
      return false;
    }
  }
  *next = bodyEnd;
  return true;
}

}  // namespace

QTAtomContainer::QTAtomContainer() { root_.type = fourCC("sean"); }

QByteArray QTAtomContainer::bytes() const {
  QByteArray out(kContainerHeader, '\0');
  writeAtom(out, root_);
  return out;
}

// Accepts only a single root atom that reaches exactly to the last byte. The 12 header bytes are
// skipped unchecked, and the smallest input is 32 bytes. The error pointer may be null and is
// written only on failure.
std::optional<QTAtomContainer> QTAtomContainer::fromBytes(const QByteArray& bytes, QString* error) {
  QString why;
  QTAtomContainer c;
  qsizetype next = 0;
  if (bytes.size() < kContainerHeader + kAtomHeader) {
    why = QStringLiteral("%1 bytes are too few for a settings container").arg(bytes.size());
  } else if (!readAtom(bytes, kContainerHeader, bytes.size(), 0, &c.root_, &next, &why)) {
    // why is set
  } else if (c.root_.type != fourCC("sean")) {
    // Reading replaces the type set by the constructor, so it has to be checked again.
    why = QStringLiteral("the root atom is '%1', not 'sean'").arg(fourCCString(c.root_.type));
  } else if (next != bytes.size()) {
    why = QStringLiteral("%1 bytes follow the root atom").arg(bytes.size() - next);
  }
  if (!why.isEmpty()) {
    if (error) *error = why;
    return std::nullopt;
  }
  return c;
}

// ---- tables ------------------------------------------------------------------------------------

bool isExportVideoCodec(FourCC codec) {
  return codec == fourCC("avc1") || codec == fourCC("mp4v") || codec == fourCC("rle ");
}

bool codecNeedsEvenSize(FourCC codec) { return codec == fourCC("avc1") || codec == fourCC("mp4v"); }

namespace {
AudioStreamBasicDescription aacStereo(bool withPacket) {
  AudioStreamBasicDescription d;
  d.mSampleRate = 44100;
  d.mFormatID = kAudioFormatMPEG4AAC;
  d.mChannelsPerFrame = 2;
  if (withPacket) d.mFramesPerPacket = 1024;
  return d;
}
}  // namespace

VideoCompressionSettings customStartVideoSettings() { return VideoCompressionSettings{}; }

SoundCompressionSettings customStartSoundSettings() {
  SoundCompressionSettings s;
  s.asbd = aacStereo(true);
  return s;
}

// Any index other than 0 or 1, negative ones included, means preset 2, so the preset functions
// below need no range check.
int normalizedPresetIndex(int index) { return index == 0 || index == 1 ? index : 2; }

ExportSettingsSource presetSource(int index) {
  switch (normalizedPresetIndex(index)) {
    case 0: return ExportSettingsSource::Preset0;
    case 1: return ExportSettingsSource::Preset1;
    default: return ExportSettingsSource::Preset2;
  }
}

VideoCompressionSettings presetVideoSettings(int index) {
  const int i = normalizedPresetIndex(index);
  VideoCompressionSettings s;
  s.codec = fourCC("avc1");
  s.depth = 0;
  s.spatialQuality = s.temporalQuality = kCodecHighQuality;
  s.frameRate = i == 0 ? 30 : 25;
  s.keyFrameRate = 0;
  // Bytes per second, as encoderSettingsFor multiplies by 8: preset 1 gives 563200 bytes, or
  // 4505600 bits, and the others 223232 bytes.
  s.dataRate = i == 1 ? 550 * 1024 : 218 * 1024;
  // Milliseconds per frame, truncated: 33 at 30 fps and 40 at 25 fps.
  s.frameDuration = int32_t(1000.0f / s.frameRate);
  s.minSpatialQuality = s.minTemporalQuality = kCodecHighQuality;
  return s;
}

QSize presetMaximumSize(int index) {
  switch (normalizedPresetIndex(index)) {
    case 0: return QSize(640, 480);
    case 1: return QSize(1280, 720);
    default: return QSize(800, 600);
  }
}

AudioStreamBasicDescription presetSoundFormat() { return aacStereo(true); }

// Fields not set here keep the defaults of the struct.
VideoCompressionSettings videoSiteVideoSettings() {
  VideoCompressionSettings s;
  s.codec = fourCC("avc1");
  s.spatialQuality = s.temporalQuality = kCodecHighQuality;
  s.frameRate = 24;
  s.keyFrameRate = 24;
  return s;
}

AudioStreamBasicDescription videoSiteSoundFormat() { return aacStereo(false); }

// Presets switch off all three options, which makes encoderSettingsFor use a key frame interval of
// 1 whatever the key frame rate says. Other sources switch them all on.
CompressionSessionOptions sessionOptionsFor(ExportSettingsSource source) {
  CompressionSessionOptions o;
  const bool preset = source == ExportSettingsSource::Preset0 || source == ExportSettingsSource::Preset1 ||
                      source == ExportSettingsSource::Preset2;
  o.allowTemporalCompression = o.allowFrameReordering = o.allowFrameTimeChanges = !preset;
  return o;
}

// Brings each value into range instead of refusing it, so stored or entered settings can go on to
// the encoder. An unknown codec becomes the starting one.
VideoCompressionSettings sanitized(const VideoCompressionSettings& in) {
  VideoCompressionSettings s = in;
  if (!isExportVideoCodec(s.codec)) s.codec = customStartVideoSettings().codec;
  s.spatialQuality = std::min(s.spatialQuality, kCodecLosslessQuality);
  s.temporalQuality = std::min(s.temporalQuality, kCodecLosslessQuality);
  s.minSpatialQuality = std::min(s.minSpatialQuality, kCodecLosslessQuality);
  s.minTemporalQuality = std::min(s.minTemporalQuality, kCodecLosslessQuality);
  // Must come before the clamp, which cannot be relied on to remove a NaN.
  if (!std::isfinite(s.frameRate)) s.frameRate = customStartVideoSettings().frameRate;
  s.frameRate = std::clamp(s.frameRate, kMinimumExportFrameRate, kMaximumExportFrameRate);
  s.keyFrameRate = std::max(s.keyFrameRate, 0);
  s.dataRate = std::max(s.dataRate, 0);
  s.frameDuration = std::max(s.frameDuration, 0);
  return s;
}

// ---- containers --------------------------------------------------------------------------------

namespace {

QByteArray bigEndianWords(std::initializer_list<uint32_t> words) {
  QByteArray out;
  for (uint32_t w : words) appendU32(out, w);
  return out;
}

// Fixed point with 16 fraction bits: 30 fps is stored as 1966080. Rounding to the nearest step
// keeps rates such as 29.97 within a fraction of a thousandth.
int32_t toFixed(float v) { return int32_t(std::lround(double(v) * 65536.0)); }
float fromFixed(uint32_t v) { return float(int32_t(v) / 65536.0); }

// Children are cleared because writeAtom ignores the data of an atom that has any. An existing
// leaf is overwritten in place, so writing twice leaves no duplicate.
void setLeaf(QTAtom& parent, FourCC type, const QByteArray& data) {
  QTAtom& a = parent.childOrAdd(type);
  a.children.clear();
  a.data = data;
}

}  // namespace

// The field order and widths here are the format that readVideoSettings expects: 14 bytes for
// sptl, 12 for tprl and 16 for drat. Change both together.
void writeVideoSettings(QTAtomContainer& container, const VideoCompressionSettings& s) {
  QTAtom& root = container.root();
  QByteArray spatial = bigEndianWords({s.codec, 0});
  appendU16(spatial, uint16_t(s.depth));
  appendU32(spatial, s.spatialQuality);
  setLeaf(root, fourCC("sptl"), spatial);
  setLeaf(root, fourCC("tprl"), bigEndianWords({s.temporalQuality, uint32_t(toFixed(s.frameRate)), uint32_t(s.keyFrameRate)}));
  setLeaf(root, fourCC("drat"), bigEndianWords({uint32_t(s.dataRate), uint32_t(s.frameDuration), s.minSpatialQuality,
                                                s.minTemporalQuality}));
}

std::optional<VideoCompressionSettings> readVideoSettings(const QTAtomContainer& container, QString* error) {
  const QTAtom& root = container.root();
  const QTAtom* spatial = root.child(fourCC("sptl"));
  const QTAtom* temporal = root.child(fourCC("tprl"));
  const QTAtom* rate = root.child(fourCC("drat"));
  QString why;
  // The exact sizes are checked before any byte is read, as the offsets below rely on them. The
  // drat atom may be missing, but if present it must be whole.
  if (!spatial || spatial->data.size() != 14) why = QStringLiteral("no spatial settings");
  else if (!temporal || temporal->data.size() != 12) why = QStringLiteral("no temporal settings");
  else if (rate && rate->data.size() != 16) why = QStringLiteral("damaged data-rate settings");
  if (!why.isEmpty()) {
    if (error) *error = why;
    return std::nullopt;
  }
  VideoCompressionSettings s;
  const char* p = spatial->data.constData();
  s.codec = readU32(p);
  s.depth = int16_t(readU16(p + 8));
  s.spatialQuality = readU32(p + 10);
  p = temporal->data.constData();
  s.temporalQuality = readU32(p);
  s.frameRate = fromFixed(readU32(p + 4));
  s.keyFrameRate = int32_t(readU32(p + 8));
  // Without a drat atom these fields are zero, not the struct's defaults; a data rate of 0 later
  // means no bit rate is set.
  s.dataRate = 0;
  s.frameDuration = 0;
  s.minSpatialQuality = s.minTemporalQuality = 0;
  if (rate) {
    p = rate->data.constData();
    s.dataRate = int32_t(readU32(p));
    s.frameDuration = int32_t(readU32(p + 4));
    s.minSpatialQuality = readU32(p + 8);
    s.minTemporalQuality = readU32(p + 12);
  }
  // An unknown codec is refused here, whereas sanitized would quietly replace it. The other values
  // are not range-checked at this point.
  if (!isExportVideoCodec(s.codec)) {
    if (error) *error = QStringLiteral("codec '%1' is not one the export writes").arg(fourCCString(s.codec));
    return std::nullopt;
  }
  return s;
}

// The old sound atom is removed first, so none of its children can survive beside the new ones.
void writeSoundSettings(QTAtom& parent, const SoundCompressionSettings& s) {
  parent.removeChildren(fourCC("soun"));
  QTAtom& sound = parent.childOrAdd(fourCC("soun"));
  const AudioStreamBasicDescription& d = s.asbd;
  // The sample rate is stored as the bit pattern of its double, high word first. With eight more
  // words that makes the 40 bytes checked when reading.
  uint64_t rateBits = 0;
  std::memcpy(&rateBits, &d.mSampleRate, 8);
  QByteArray asbd = bigEndianWords({uint32_t(rateBits >> 32), uint32_t(rateBits), d.mFormatID, d.mFormatFlags,
                                    d.mBytesPerPacket, d.mFramesPerPacket, d.mBytesPerFrame, d.mChannelsPerFrame,
                                    d.mBitsPerChannel, d.mReserved});
  setLeaf(sound, fourCC("asbd"), asbd);
  setLeaf(sound, fourCC("clay"), bigEndianWords({s.channelLayoutTag, 0, 0}));
}

std::optional<SoundCompressionSettings> readSoundSettings(const QTAtom& parent, QString* error) {
  const QTAtom* sound = parent.child(fourCC("soun"));
  const QTAtom* asbd = sound ? sound->child(fourCC("asbd")) : nullptr;
  const QTAtom* layout = sound ? sound->child(fourCC("clay")) : nullptr;
  if (!asbd || asbd->data.size() != 40 || (layout && layout->data.size() != 12)) {
    if (error) *error = QStringLiteral("no usable sound settings");
    return std::nullopt;
  }
  SoundCompressionSettings s;
  const char* p = asbd->data.constData();
  const uint64_t rateBits = (uint64_t(readU32(p)) << 32) | readU32(p + 4);
  std::memcpy(&s.asbd.mSampleRate, &rateBits, 8);
  uint32_t* fields[] = {&s.asbd.mFormatID,      &s.asbd.mFormatFlags,      &s.asbd.mBytesPerPacket,
                        &s.asbd.mFramesPerPacket, &s.asbd.mBytesPerFrame,   &s.asbd.mChannelsPerFrame,
                        &s.asbd.mBitsPerChannel,  &s.asbd.mReserved};
  // This order must match the one in writeSoundSettings; the fields start behind the 8 bytes of
  // the sample rate.
  for (int i = 0; i < 8; ++i) *fields[i] = readU32(p + 8 + 4 * i);
  if (layout) s.channelLayoutTag = readU32(layout->data.constData());
  // The rate is tested first, so audioEncoderSettingsFor never rounds a NaN or an infinite value
  // from a file.
  if (!std::isfinite(s.asbd.mSampleRate) || s.asbd.mSampleRate < 8000 || s.asbd.mSampleRate > 192000 ||
      !audioEncoderSettingsFor(s.asbd)) {
    if (error) *error = QStringLiteral("sound format '%1' at %2 Hz is not one the export writes")
                            .arg(fourCCString(s.asbd.mFormatID)).arg(s.asbd.mSampleRate);
    return std::nullopt;
  }
  // The export writes stereo only.
  s.asbd.mChannelsPerFrame = 2;
  s.channelLayoutTag = kStereoChannelLayoutTag;
  return s;
}

QTAtomContainer buildSettingsContainer(const VideoCompressionSettings& video, const SoundCompressionSettings& sound,
                                       std::optional<QSize> size) {
  QTAtomContainer c;
  writeVideoSettings(c, video);
  setLeaf(c.root(), fourCC("envi"), QByteArray(1, '\1'));
  setLeaf(c.root(), fourCC("enso"), QByteArray(1, '\1'));
  writeSoundSettings(c.root(), sound);
  // Taken only after the other root atoms are added, because adding one could invalidate the
  // reference. Without a size the atom stays empty, and readContainerSize then answers nothing.
  QTAtom& vide = c.root().childOrAdd(fourCC("vide"));
  if (size) {
    vide.data.clear();
    setLeaf(vide, fourCC("wdth"), bigEndianWords({uint32_t(toFixed(float(size->width())))}));
    setLeaf(vide, fourCC("hegt"), bigEndianWords({uint32_t(toFixed(float(size->height())))}));
  }
  return c;
}

// Both sides must be present with 4 bytes each; half a size counts as none. Fractions are cut off
// and negative values become 0.
std::optional<QSize> readContainerSize(const QTAtomContainer& container) {
  const QTAtom* vide = container.root().child(fourCC("vide"));
  const QTAtom* w = vide ? vide->child(fourCC("wdth")) : nullptr;
  const QTAtom* h = vide ? vide->child(fourCC("hegt")) : nullptr;
  if (!w || !h || w->data.size() != 4 || h->data.size() != 4) return std::nullopt;
  return QSize(int(truncatedSide(fromFixed(readU32(w->data.constData())))),
               int(truncatedSide(fromFixed(readU32(h->data.constData())))));
}

// ---- sizes -------------------------------------------------------------------------------------

uint32_t truncatedSide(float value) {
  // The negated test sends NaN to 0 along with zero and negative values. The cap of 65535 keeps
  // the result within 16 bits and the conversion defined.
  if (!(value > 0)) return 0;
  if (value >= 65535.0f) return 65535;
  return uint32_t(value);
}

// Only shrinks, never enlarges, and keeps the proportions by using the smaller of the two ratios.
// A 1280 x 1024 canvas in 640 x 480 gives 0.46875 and so 600 x 480.
QSize exportSizeForMaximum(QSize canvas, QSizeF maximum) {
  float width = float(canvas.width()), height = float(canvas.height());
  const float maxW = float(maximum.width()), maxH = float(maximum.height());
  if (width > maxW || height > maxH) {
    const float s = std::min(maxH / height, maxW / width);
    width = width * s;
    height = height * s;
  }
  return QSize(int(truncatedSide(width)), int(truncatedSide(height)));
}

// Clears the lowest bit, so an odd side loses one pixel: 641 x 481 becomes 640 x 480. A side of 1
// becomes 0.
QSize sizeForCodec(QSize size, FourCC codec) {
  if (!codecNeedsEvenSize(codec)) return size;
  return QSize(size.width() & ~1, size.height() & ~1);
}

// Keeps the canvas proportions: width 640 on a 1280 x 1024 canvas divides by 1.25 and gives 512.
// An empty canvas answers 0 instead of dividing by zero.
uint32_t heightForWidth(uint32_t width, QSize canvas) {
  if (canvas.width() <= 0 || canvas.height() <= 0) return 0;
  const float ratio = float(canvas.width()) / float(canvas.height());
  return truncatedSide(float(width) / ratio);
}

uint32_t widthForHeight(uint32_t height, QSize canvas) {
  if (canvas.width() <= 0 || canvas.height() <= 0) return 0;
  const float ratio = float(canvas.width()) / float(canvas.height());
  return truncatedSide(float(height) * ratio);
}

// Length of a frame in 600ths of a second, the time scale encoderSettingsFor sets. It is
// truncated, so 24 fps gives 25 and 29.97 fps gives 20. A rate that is not finite is taken as 1
// before the clamp.
int32_t frameDurationInTimeScale(float frameRate) {
  const float rate = std::clamp(std::isfinite(frameRate) ? frameRate : 1.0f, kMinimumExportFrameRate,
                                kMaximumExportFrameRate);
  return int32_t(600.0f / rate);
}

// ---- descriptions ------------------------------------------------------------------------------

QString videoCodecName(FourCC codec) {
  switch (codec) {
    case fourCC("avc1"): return QStringLiteral("H.264");
    case fourCC("mp4v"): return QStringLiteral("MPEG-4 Video");
    case fourCC("rle "): return QStringLiteral("Animation");
    default: return fourCCString(codec);
  }
}

QString videoDescription(FourCC codec, float frameRate) {
  return formatString(QStringLiteral("%@, %.1f fps"), {videoCodecName(codec), double(frameRate)});
}

// Parts with a zero value are left out, and an unknown format gives an empty text, which
// soundDescription relies on.
QString soundFormatName(const AudioStreamBasicDescription& d) {
  QString name;
  switch (d.mFormatID) {
    case kAudioFormatMPEG4AAC: name = QStringLiteral("AAC"); break;
    case kAudioFormatAppleLossless: name = QStringLiteral("Apple Lossless"); break;
    case kAudioFormatLinearPCM:
      name = (d.mFormatFlags & kAudioFormatFlagIsFloat)
                 ? QStringLiteral("Linear PCM, %1-bit float").arg(d.mBitsPerChannel)
                 : QStringLiteral("Linear PCM, %1-bit integer").arg(d.mBitsPerChannel);
      break;
    default: return {};
  }
  if (d.mChannelsPerFrame > 0) name += QStringLiteral(", %1 channels").arg(d.mChannelsPerFrame);
  if (d.mSampleRate > 0) name += QStringLiteral(", %1 Hz").arg(qRound64(d.mSampleRate));
  return name;
}

// Zeroing the channels in a copy makes soundFormatName drop that part, giving for example "AAC,
// 44100 Hz".
QString soundDescription(const AudioStreamBasicDescription& asbd) {
  AudioStreamBasicDescription shown = asbd;
  shown.mChannelsPerFrame = 0;
  QString name = soundFormatName(shown);
  if (name.isEmpty()) name = localizedString(QStringLiteral("Unknown"), QStringLiteral("General"));
  return name;
}

// ---- encoders ----------------------------------------------------------------------------------

VideoEncoderSettings encoderSettingsFor(const VideoCompressionSettings& in, const CompressionSessionOptions& options,
                                        QSize size) {
  // Everything below reads the sanitized copy, so the quality fraction cannot exceed 1.0 and the
  // frame rate is in range.
  const VideoCompressionSettings s = sanitized(in);
  VideoEncoderSettings e;
  e.codec = s.codec;
  e.width = size.width();
  e.height = size.height();
  e.timeScale = 600;
  e.lossless = s.spatialQuality >= kCodecLosslessQuality;
  e.quality = double(s.spatialQuality) / double(kCodecLosslessQuality);
  // The rate buffer equals the bit rate, so it holds one second of data. At rate 0 both fields
  // keep their defaults.
  if (s.dataRate > 0) {
    e.bitRate = int64_t(s.dataRate) * 8;
    e.rateBufferBits = e.bitRate;
  }
  e.keyFrameInterval = options.allowTemporalCompression ? s.keyFrameRate : 1;
  // Reordered frames depend on other frames, so reordering is dropped when temporal compression is
  // off.
  e.allowFrameReordering = options.allowFrameReordering && options.allowTemporalCompression;
  e.expectedFrameRate = s.frameRate;
  e.alpha = false;
  return e;
}

// An empty result means the format cannot be written, and callers use that as their test. The
// channel count of the input is ignored in favour of two, and a missing sample rate becomes 44100.
std::optional<AudioEncoderSettings> audioEncoderSettingsFor(const AudioStreamBasicDescription& d) {
  AudioEncoderSettings e;
  e.channels = 2;
  e.sampleRate = int(std::lround(d.mSampleRate > 0 ? d.mSampleRate : 44100));
  switch (d.mFormatID) {
    case kAudioFormatMPEG4AAC:
      e.codec = fourCC("mp4a");
      return e;
    case kAudioFormatAppleLossless:
      e.codec = fourCC("alac");
      // Any depth other than 24 is written as 16 bits.
      e.bitsPerChannel = d.mBitsPerChannel == 24 ? 24 : 16;
      return e;
    case kAudioFormatLinearPCM: {
      // An unset depth counts as 16 bits. Float samples must be 32 bits, so float with an unset
      // depth is refused.
      const uint32_t bits = d.mBitsPerChannel == 0 ? 16 : d.mBitsPerChannel;
      if (bits != 16 && bits != 24 && bits != 32) return std::nullopt;
      e.floatSamples = (d.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
      if (e.floatSamples && bits != 32) return std::nullopt;
      e.codec = fourCC("lpcm");
      e.bitsPerChannel = int(bits);
      return e;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace tvx
