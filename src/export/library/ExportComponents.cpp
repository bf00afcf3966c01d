/*
 * Holds the list of movie exporters and the settings format they exchange. A description acts as a
 * search key against the registry, and the component found opens instances that carry their own
 * settings. Settings travel between instances as atom containers, which libraryExportContainer
 * writes and readLibraryExportSettings reads back. An instance is given settings, optionally edits
 * them in a dialog, and finally hands them with the movie to transcodeMovie.
 */
#include "export/library/ExportComponents.h"

#include <QtEndian>
#include <cstring>
#include <mutex>

#include "export/library/LibraryTranscoder.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

// ---- descriptions ------------------------------------------------------------------------------

QByteArray ComponentDescription::toData() const {
  // Writes five 32-bit fields, 20 bytes, in the machine's own byte order. fromData reads them the
  // same way, so the bytes suit use on one machine rather than exchange between different ones.
  const uint32_t fields[5] = {componentType, componentSubType, componentManufacturer, componentFlags,
                              componentFlagsMask};
  return QByteArray(reinterpret_cast<const char*>(fields), sizeof fields);
}

ComponentDescription ComponentDescription::fromData(const QByteArray& data) {
  // Starting from zeros makes short input harmless: 12 bytes fill type, subtype and manufacturer
  // and leave both flag words 0. Bytes after the twentieth are ignored.
  uint32_t fields[5] = {};
  std::memcpy(fields, data.constData(), std::min<size_t>(sizeof fields, size_t(data.size())));
  return ComponentDescription{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

// This object is the key and the argument the candidate; swapping them changes the answer. A zero
// type, subtype or manufacturer in the key accepts any value. Flags are compared only in the bits
// of the key's mask, so a mask of 0 ignores them.
bool ComponentDescription::matches(const ComponentDescription& c) const {
  if (componentType && componentType != c.componentType) return false;
  if (componentSubType && componentSubType != c.componentSubType) return false;
  if (componentManufacturer && componentManufacturer != c.componentManufacturer) return false;
  return (c.componentFlags & componentFlagsMask) == (componentFlags & componentFlagsMask);
}

// Bytes run from the highest to the lowest, and those outside printable ASCII become a dollar sign
// and two hex digits. 0x6D6F7600 gives "mov$00". A zero code gives a null string, not four
// escapes.
QString OSTypeToNSString(FourCC code) {
  if (code == 0) return QString();
  QString text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t b = uint8_t(code >> shift);
    if (b >= 0x20 && b <= 0x7E) text += QChar(b);
    else text += QStringLiteral("$%1").arg(b, 2, 16, QChar('0'));
  }
  return text;
}

// ---- settings containers -----------------------------------------------------------------------

namespace {

QByteArray bigEndian32(uint32_t v) {
  char b[4];
  qToBigEndian(v, b);
  return QByteArray(b, 4);
}

// Reuses an atom of this type if there is one, so writing twice replaces the value instead of
// adding a duplicate. Children are dropped because a leaf carries data only.
void setLeaf(QTAtom& parent, FourCC type, const QByteArray& data) {
  QTAtom& a = parent.childOrAdd(type);
  a.children.clear();
  a.data = data;
}

// An atom whose data is not exactly one byte is treated as absent and yields the fallback, not an
// error.
bool readFlag(const QTAtom& root, FourCC type, bool fallback) {
  const QTAtom* a = root.child(type);
  if (!a || a->data.size() != 1) return fallback;
  return a->data.at(0) != 0;
}

// Maps a codec the exporter cannot write to avc1. For mpg4 only mp4v and avc1 come through
// unchanged; the other subtypes accept whatever isExportVideoCodec allows.
FourCC writableCodec(FourCC subType, FourCC codec) {
  if (subType == fourCC("mpg4")) return codec == fourCC("mp4v") ? codec : fourCC("avc1");
  return isExportVideoCodec(codec) ? codec : fourCC("avc1");
}

}  // namespace

// Sizes are stored as 16.16 fixed point, so a width of 1920 becomes 0x07800000. Negative values,
// such as the -1 of a default QSize, are written as 0. The integer part has 16 bits, so 65535 is
// the largest side that fits.
void setContainerSize(QTAtomContainer& container, QSize size) {
  QTAtom& vide = container.root().childOrAdd(fourCC("vide"));
  vide.data.clear();
  setLeaf(vide, fourCC("wdth"), bigEndian32(uint32_t(std::max(0, size.width())) << 16));
  setLeaf(vide, fourCC("hegt"), bigEndian32(uint32_t(std::max(0, size.height())) << 16));
}

void setContainerFlag(QTAtomContainer& container, FourCC type, bool value) {
  setLeaf(container.root(), type, QByteArray(1, value ? '\1' : '\0'));
}

// Builds a fresh container with every group present, so reading it back does not depend on the
// base settings for video, sound or the flags.
QTAtomContainer libraryExportContainer(const LibraryExportSettings& s) {
  QTAtomContainer c;
  writeVideoSettings(c, s.video);
  setContainerFlag(c, fourCC("envi"), s.enableVideo);
  setContainerFlag(c, fourCC("enso"), s.enableSound);
  writeSoundSettings(c.root(), s.sound);
  setContainerSize(c, s.size);
  return c;
}

// A new instance starts from these values, and they also fill whatever a loaded container leaves
// out, apart from the size.
LibraryExportSettings exporterDefaultSettings(FourCC subType) {
  LibraryExportSettings s;
  s.video.codec = fourCC("avc1");
  s.video.spatialQuality = s.video.temporalQuality = kCodecNormalQuality;
  s.video.frameRate = 24;
  s.video.keyFrameRate = 0;
  s.sound = customStartSoundSettings();
  if (subType == fourCC("WAVE")) {
    s.enableVideo = false;
    s.sound.asbd = AudioStreamBasicDescription{};
    s.sound.asbd.mSampleRate = 44100;
    s.sound.asbd.mFormatID = kAudioFormatLinearPCM;
    s.sound.asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    s.sound.asbd.mChannelsPerFrame = 2;
    s.sound.asbd.mBitsPerChannel = 16;
    s.sound.asbd.mFramesPerPacket = 1;
    // Two channels of 16 bits make 4 bytes per frame, and with one frame per packet the packet is
    // 4 bytes as well. These must change together with the channel count or the bit depth.
    s.sound.asbd.mBytesPerFrame = s.sound.asbd.mBytesPerPacket = 4;
  }
  return s;
}

// Groups missing from the container keep the values of base. Damaged video or sound settings give
// nullopt and a reason, with base untouched, so a caller can keep what it had.
std::optional<LibraryExportSettings> readLibraryExportSettings(const QTAtomContainer& container, FourCC subType,
                                                               const LibraryExportSettings& base, QString* error) {
  LibraryExportSettings s = base;
  const QTAtom& root = container.root();
  if (const QTAtom* spatial = root.child(fourCC("sptl")); spatial && spatial->data.size() == 14) {
    // The codec is read as the exporter writes it.
    QTAtomContainer copy = container;
    // The first four bytes hold the codec in big-endian order. They are replaced in a copy, which
    // keeps the caller's container unchanged while readVideoSettings sees a codec this exporter
    // can write.
    QTAtom* sp = copy.root().child(fourCC("sptl"));
    const FourCC codec = writableCodec(subType, qFromBigEndian<uint32_t>(sp->data.constData()));
    std::memcpy(sp->data.data(), bigEndian32(codec).constData(), 4);
    QString why;
    auto video = readVideoSettings(copy, &why);
    if (!video) {
      if (error) *error = why;
      return std::nullopt;
    }
    s.video = sanitized(*video);
  } else if (root.child(fourCC("sptl")) || root.child(fourCC("tprl"))) {
    // Reached when the spatial atom has a length other than 14, or when a temporal atom comes
    // without a spatial one. If neither exists, the video settings of base stand.
    if (error) *error = QStringLiteral("damaged video settings");
    return std::nullopt;
  }
  if (root.child(fourCC("soun"))) {
    QString why;
    auto sound = readSoundSettings(root, &why);
    if (!sound) {
      if (error) *error = why;
      return std::nullopt;
    }
    s.sound = *sound;
  }
  s.enableVideo = readFlag(root, fourCC("envi"), s.enableVideo);
  s.enableSound = readFlag(root, fourCC("enso"), s.enableSound);
  // The size is the exception to the base rule: without one in the container it becomes an invalid
  // QSize, not the size held before.
  s.size = readContainerSize(container).value_or(QSize());
  return s;
}

// ---- the exporters -----------------------------------------------------------------------------

namespace {

struct ExporterKind {
  FourCC subType;
  FourCC extension;
  TranscodeContainer container;
  bool needsSound;
};

// A video track counts only if it is enabled and has samples, so a movie with just a disabled or
// empty one has nothing to show.
bool hasVisual(const MovieFile& movie) {
  for (size_t i = 0; i < movie.trackCount(); ++i) {
    const MovieTrack& t = *movie.track(i);
    if (t.isEnabled() && t.kind() == TrackKind::Video && t.sampleCount() > 0) return true;
  }
  return false;
}

// One open exporter with its own settings and progress procedure. The component pointer is not
// owned, so the component must outlive the instance.
class TranscodingExporter : public ExportComponentInstance {
 public:
  TranscodingExporter(ExporterKind kind, const ExportComponent* component)
      : kind_(kind), component_(component), settings_(exporterDefaultSettings(kind.subType)) {}

  // The verdict goes into valid, while the return code stays kNoErr even for a refusal, so callers
  // must check both. A silent movie with a usable video track suits QuickTime and MPEG-4 but not
  // Wave.
  int validate(const MovieFile& movie, bool* valid) override {
    const bool sound = movieHasSound(movie);
    *valid = kind_.needsSound ? sound : sound || hasVisual(movie);
    return kNoErr;
  }
  int getFileNameExtension(FourCC* extension) override {
    *extension = kind_.extension;
    return kNoErr;
  }
  // The current settings serve as the base, so a partial container changes only what it names,
  // plus the size. They are replaced after the whole container has been read; a refusal leaves
  // them as they were.
  int setSettingsFromAtomContainer(const QTAtomContainer& container) override {
    QString why;
    auto s = readLibraryExportSettings(container, kind_.subType, settings_, &why);
    if (!s) {
      logLine(QStringLiteral("export settings refused: %1").arg(why));
      return kParamErr;
    }
    settings_ = *s;
    return kNoErr;
  }
  int getSettingsAsAtomContainer(QTAtomContainer* container) override {
    *container = libraryExportContainer(settings_);
    return kNoErr;
  }
  // The dialog edits a copy, so cancelling changes nothing. The codec is adjusted afterwards
  // because the choice may not fit the container: anything but mp4v or avc1 becomes avc1 for
  // MPEG-4.
  int requestSettings(const MovieFile& movie, QWidget* parent) override {
    LibraryExportSettings edited = settings_;
    if (!libraryExportDialog().run(edited, *component_, movie, parent)) return kUserCanceledErr;
    edited.video = sanitized(edited.video);
    edited.video.codec = writableCodec(kind_.subType, edited.video.codec);
    settings_ = edited;
    return kNoErr;
  }
  void setProgressProc(ProgressProc proc) override { progress_ = std::move(proc); }
  int exportToFile(const MovieFile& movie, const QString& path) override {
    TranscodeRequest r;
    r.container = kind_.container;
    r.settings = settings_;
    if (progress_)
      r.progress = [this](double fraction) {
        // Turns a fraction of 0 to 1 into the fixed-point scale of the progress procedure: 0.5
        // becomes 32768 and 1.0 becomes 65536. The clamp keeps values outside that range from
        // passing either end.
        return progress_(int32_t(std::clamp(fraction, 0.0, 1.0) * 65536.0));
      };
    QString why;
    return transcodeMovie(movie, path, r, &why);
  }

 private:
  ExporterKind kind_;
  const ExportComponent* component_;
  LibraryExportSettings settings_;
  ProgressProc progress_;
};

constexpr FourCC kSpit = fourCC("spit");
constexpr FourCC kApple = fourCC("appl");
constexpr uint32_t kExporterFlags = kCanMovieExportFiles | kCanMovieExportValidateMovie;

std::shared_ptr<const ExportComponent> makeExporter(const QString& name, ExporterKind kind, uint32_t flags) {
  auto c = std::make_shared<ExportComponent>();
  c->description = ComponentDescription{kSpit, kind.subType, kApple, flags, 0};
  c->name = name;
  // The lambda is stored inside the component, so capturing the shared pointer would form a cycle
  // that is never freed. The plain pointer avoids this, but whoever opens an instance must keep
  // the component alive.
  const ExportComponent* self = c.get();
  c->open = [kind, self] { return std::make_unique<TranscodingExporter>(kind, self); };
  return c;
}

}  // namespace

// Returned by mutable reference, so changes made by a caller affect later searches. Order matters:
// findFirstExportComponent takes the earliest match, and lists of components keep this sequence.
std::vector<std::shared_ptr<const ExportComponent>>& exportComponentRegistry() {
  static std::vector<std::shared_ptr<const ExportComponent>> registry = {
      makeExporter(QStringLiteral("QuickTime Movie"),
                   {fourCC("MooV"), fourCC("mov "), TranscodeContainer::QuickTime, false},
                   kExporterFlags | kHasMovieExportUserInterface),
      makeExporter(QStringLiteral("MPEG-4"), {fourCC("mpg4"), fourCC("mp4 "), TranscodeContainer::Mpeg4, false},
                   kExporterFlags | kHasMovieExportUserInterface),
      makeExporter(QStringLiteral("Wave"), {fourCC("WAVE"), fourCC("wav "), TranscodeContainer::Wave, true},
                   kExporterFlags),
  };
  return registry;
}

std::vector<std::shared_ptr<const ExportComponent>> findExportComponents(const ComponentDescription& key) {
  std::vector<std::shared_ptr<const ExportComponent>> found;
  for (const auto& c : exportComponentRegistry())
    if (key.matches(c->description)) found.push_back(c);
  return found;
}

std::shared_ptr<const ExportComponent> findFirstExportComponent(const ComponentDescription& key) {
  for (const auto& c : exportComponentRegistry())
    if (key.matches(c->description)) return c;
  return nullptr;
}

// With flags 0 and kComponentIsMissing as the mask, the key demands that this one bit is clear and
// ignores the other flags.
ComponentDescription quickTimeMovieExporterKey() {
  return ComponentDescription{kSpit, fourCC("MooV"), kApple, 0, kComponentIsMissing};
}

QVariantList availableComponentsForComponentSubType(FourCC subType, const MovieFile& movie) {
  QVariantList list;
  // Subtype 0 asks for every kind and manufacturer 0 for every maker. Using the same value as
  // flags and mask requires both the file export and the validation bit.
  const ComponentDescription key{kSpit, subType, 0, kExporterFlags, kExporterFlags};
  for (const auto& c : findExportComponents(key)) {
    const QString subtypeText = OSTypeToNSString(c->description.componentSubType);
    if (subtypeText == QLatin1String("TEXT") || subtypeText == QLatin1String("PICT")) continue;
    // Validation and the extension need an open instance, so one is created per candidate and
    // dropped after the pass. A component that fails a step is left out without an error, and the
    // list may end up empty.
    auto instance = c->open ? c->open() : nullptr;
    if (!instance) continue;
    bool valid = false;
    if (instance->validate(movie, &valid) != kNoErr || !valid) continue;
    FourCC extension = 0;
    if (instance->getFileNameExtension(&extension) != kNoErr) continue;
    // A name is a length-prefixed string of at most 255 bytes.
    const QString name = QString::fromUtf8(c->name.toUtf8().left(255));
    if (name.isEmpty()) continue;
    // These bytes are the ones doExportWithComponentDescriptionData takes to find the component
    // again. They include its flags, which later decide whether a settings dialog appears.
    list.append(QVariantMap{{QStringLiteral("componentDescription"), c->description.toData()},
                            {QStringLiteral("name"), name}});
  }
  return list;
}

}  // namespace tvx
