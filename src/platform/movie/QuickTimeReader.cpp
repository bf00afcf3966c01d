// Our own reader of QuickTime and MP4 files: the top-level atoms are scanned with bounded reads,
// the movie atom is read whole and parsed into a size-checked tree, and each track's tables are
// kept as the runs the file stores.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/movie/Atoms.h"
#include "platform/movie/MacRoman.h"
#include "platform/movie/MovieReaders.h"
#include "platform/movie/SampleTable.h"

namespace tvx::movie_detail {

using atoms::Atom;
using atoms::ByteReader;

namespace {

// The movie atom is loaded into memory in one piece, so load refuses anything over this bound (512
// MiB) before it sizes the buffer.
constexpr uint64_t kMaxMovieAtom = uint64_t(512) << 20;
// Applied before the caller is asked for space, so a damaged size field cannot trigger a huge
// allocation.
constexpr uint32_t kMaxSampleBytes = 512u << 20;
// Target for one readSamples call, not a hard limit: a single sample larger than this is still
// read, up to kMaxSampleBytes.
constexpr uint64_t kMaxRangeBytes = uint64_t(64) << 20;
constexpr size_t kMaxTracks = 4096;
constexpr size_t kMaxItems = 4096;

// Owns the descriptor. The movie and its tracks share one handle through shared_ptr, so the file
// stays open until the last of them is gone. Don't copy the struct: each copy would close the same
// descriptor.
struct FileHandle {
  int fd = -1;
  uint64_t size = 0;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Delivers exactly the requested bytes or fails. The bound is tested by subtraction because at +
// size could wrap: with a 100-byte file, at 90 and size 20, the test is 20 > 10 and the read is
// refused.
bool readAt(const FileHandle& f, uint64_t at, uint64_t size, char* out, QString* error) {
  if (at > f.size || size > f.size - at) {
    if (error) *error = QStringLiteral("sample data lies beyond the end of the file");
    return false;
  }
  uint64_t done = 0;
  while (done < size) {
    // pread takes its own offset, so tracks sharing the descriptor do not move each other's
    // position. It may return fewer bytes than asked, hence the loop.
    ssize_t n = ::pread(f.fd, out + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of zero means the file ended before the size noted at opening, for instance after
      // being truncated. errno is not set in that case, so EIO stands in for it.
      int err = n < 0 ? errno : EIO;
      logCallError("pread", err);
      if (error) *error = QStringLiteral("read error: %1").arg(QString::fromLocal8Bit(strerror(err)));
      return false;
    }
    done += uint64_t(n);
  }
  return true;
}

// Sample lookups go straight to the table; this class adds the reading of bytes from the shared
// file. parseTrack fills it through props() and table() before the movie is handed out.
class QuickTimeTrack final : public MovieTrack {
 public:
  QuickTimeTrack(std::shared_ptr<FileHandle> file) : file_(std::move(file)) {}

  TrackProperties& props() { return p_; }
  SampleTable& table() { return table_; }
  // Stays true when the track has no readable data reference; otherwise parseTrack takes it from
  // the first one. When false, offsets refer to some other file and must not be applied to this
  // one.
  bool selfContained = true;

  uint64_t sampleCount() const override { return table_.count(); }
  bool sampleInfo(uint64_t sample, SampleInfo* info) const override { return table_.info(sample, info); }
  uint64_t sampleAtDecodeTime(int64_t time) const override { return table_.atDecodeTime(time); }
  uint64_t sampleAtDisplayTime(int64_t time) const override { return table_.atDisplayTime(time); }
  uint64_t nextSyncSample(uint64_t sample) const override { return table_.nextSync(sample); }
  uint64_t previousSyncSample(uint64_t sample) const override { return table_.previousSync(sample); }

  bool readSample(uint64_t sample, QByteArray* out, QString* error) const override {
    const bool ok = readSampleInto(
        sample,
        [out](uint32_t size) {
          out->resize(qsizetype(size));
          return out->data();
        },
        error);
    // A failed read can leave the array already resized and partly filled, so it is emptied.
    if (!ok) out->clear();
    return ok;
  }

  // All refusals that need no memory come first; space is called last, once, with the exact size.
  // It returns the destination, or null to decline, and must provide at least that many bytes.
  bool readSampleInto(uint64_t sample, const SampleSpace& space, QString* error) const override {
    SampleInfo info;
    if (!table_.info(sample, &info)) {
      if (error) *error = QStringLiteral("no sample %1").arg(sample);
      return false;
    }
    if (!selfContained) {
      if (error) *error = QStringLiteral("the track's data is in another file");
      return false;
    }
    if (info.size > kMaxSampleBytes) {
      if (error) *error = QStringLiteral("sample of %1 bytes refused").arg(info.size);
      return false;
    }
    char* out = space(info.size);
    if (!out) {
      if (error) *error = QStringLiteral("no room for a sample of %1 bytes").arg(info.size);
      return false;
    }
    return readAt(*file_, info.fileOffset, info.size, out, error);
  }

  // Fetches a run of samples inside one chunk with a single read. The count may come back smaller
  // than maxCount, so callers must loop from first + count. A maxCount of 0 succeeds with a count
  // of 0 and leaves out untouched.
  bool readSamples(uint64_t first, uint32_t maxCount, QByteArray* out, uint32_t* count,
                   QString* error) const override {
    *count = 0;
    SampleInfo a, b;
    if (maxCount == 0) return true;
    uint64_t n = qMin<uint64_t>(maxCount, table_.contiguousInChunk(first));
    if (n == 0 || !table_.info(first, &a)) {
      if (error) *error = QStringLiteral("no sample %1").arg(first);
      return false;
    }
    // Keep one read bounded.
    if (a.size > 0) n = qMin<uint64_t>(n, qMax<uint64_t>(1, kMaxRangeBytes / a.size));
    // The cap above assumes the whole run has the first sample's size: 1 MiB gives at most 64
    // samples, and 100 MiB gives 0, raised to 1. The real length is measured here, from the start
    // of the first sample to the end of the last.
    table_.info(first + n - 1, &b);
    uint64_t bytes = b.fileOffset + b.size - a.fileOffset;
    // Sizes may grow after the first sample, so the measured span can still be too long, or run
    // backwards in a damaged table. Then just the first sample is read, and the count becomes 1
    // only if that succeeds.
    if (b.fileOffset < a.fileOffset || bytes > kMaxRangeBytes + kMaxSampleBytes) return readSample(first, out, error) && (*count = 1);
    if (!selfContained) {
      if (error) *error = QStringLiteral("the track's data is in another file");
      return false;
    }
    out->resize(qsizetype(bytes));
    if (!readAt(*file_, a.fileOffset, bytes, out->data(), error)) {
      out->clear();
      return false;
    }
    *count = uint32_t(n);
    return true;
  }

 private:
  std::shared_ptr<FileHandle> file_;
  SampleTable table_;
};

// Meant for one load on a fresh object, since load appends to its lists. moov_ holds the raw atom
// bytes while the parsers run and is released on success.
class QuickTimeMovie final : public MovieFile {
 public:
  bool load(const QString& path, QString* error, bool* notQuickTime);

 private:
  bool parseTrack(const Atom& trak, QuickTimeTrack* track, QString* error);
  std::shared_ptr<FileHandle> file_;
  QByteArray moov_;
};

// Tested on the first atom of a file only, to tell a foreign format from a damaged movie. Later
// atoms of unknown type are simply stepped over.
bool looksLikeAtomType(FourCC t) {
  switch (t) {
    case fourCC("ftyp"):
    case fourCC("moov"):
    case fourCC("mdat"):
    case fourCC("wide"):
    case fourCC("free"):
    case fourCC("skip"):
    case fourCC("pnot"):
    case fourCC("uuid"):
    case fourCC("junk"):
    case fourCC("PICT"):
      return true;
    default:
      return false;
  }
}

void parseUserData(const Atom& udta, std::vector<UserDataItem>* out) {
  for (const Atom& a : udta.children) {
    if (out->size() >= kMaxItems) break;
    if (a.type == fourCC("meta")) continue;  // metadata is read on its own
    out->push_back({a.type, a.payloadBytes()});
  }
}

// Handles two forms. With a 'keys' atom, an item's type is a 1-based index into that list; without
// one, the type itself is the key. Results are appended, so calls for several 'meta' atoms of one
// owner add up, and kMaxItems bounds their total.
void parseMetadata(const Atom& meta, std::vector<MetadataItem>* out) {
  std::vector<std::pair<FourCC, QByteArray>> keys;
  bool haveKeys = false;
  if (const Atom* k = meta.child(fourCC("keys"))) {
    haveKeys = true;
    ByteReader r = k->reader();
    r.skip(4);
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok() && keys.size() < kMaxItems; ++i) {
      // An entry's size counts its own four bytes and the namespace, so 8 is the minimum. A size
      // of 20 leaves 12 bytes of name. A bad entry ends the list, but the keys before it keep
      // their indices.
      uint32_t size = r.u32();
      if (size < 8 || !r.has(size - 4)) break;
      FourCC ns = r.u32();
      keys.push_back({ns, r.bytes(size - 8)});
    }
  }
  const Atom* ilst = meta.child(fourCC("ilst"));
  if (!ilst) return;
  for (const Atom& item : ilst->children) {
    // One item may hold several 'data' atoms, such as translations; each becomes its own entry
    // under the same key.
    for (const Atom& data : item.children) {
      if (data.type != fourCC("data") || out->size() >= kMaxItems) continue;
      ByteReader r = data.reader();
      uint32_t typeWord = r.u32();
      uint32_t locale = r.u32();
      if (!r.ok()) continue;
      MetadataItem m;
      if (haveKeys) {
        // Type 1 means keys[0]. Zero, or an index past the keys that were read, has no name, so
        // the value is dropped.
        if (item.type == 0 || item.type > keys.size()) continue;
        m.keyNamespace = keys[item.type - 1].first;
        m.key = keys[item.type - 1].second;
      } else {
        // Item lists without keys name their items by type (the iTunes style).
        m.keyNamespace = 0;
        // Most significant byte first, so 0x64657363 becomes "desc" on any host.
        char k[4] = {char(item.type >> 24), char(item.type >> 16), char(item.type >> 8), char(item.type)};
        m.key = QByteArray(k, 4);
      }
      m.dataType = typeWord & 0x00FFFFFF;
      m.locale = locale;
      m.value = r.rest();
      out->push_back(std::move(m));
    }
  }
}

// The order matters: the handler must set the kind before descriptions are parsed, and the first
// description must be known before the sample table. Missing 'tkhd' or 'mdhd' atoms are fatal,
// while a missing 'stbl' leaves the table unparsed. error must not be null.
bool QuickTimeMovie::parseTrack(const Atom& trak, QuickTimeTrack* track, QString* error) {
  TrackProperties& p = track->props();
  p.movieTimeScale = timeScale_;
  const Atom* tkhd = trak.child(fourCC("tkhd"));
  if (!tkhd) {
    *error = QStringLiteral("track without header");
    return false;
  }
  {
    ByteReader r = tkhd->reader();
    uint8_t version = r.u8();
    uint32_t flags = r.u24();
    if (version == 1) {
      // Version 1 stores creation and modification times in 8 bytes each rather than 4, hence 16
      // against 8 here and in the media and movie headers.
      r.skip(16);
      p.trackId = r.u32();
      r.skip(4);
      // Clamped because a 64-bit field of all ones would otherwise turn into -1.
      p.headerDuration = int64_t(qMin<uint64_t>(r.u64(), INT64_MAX));
    } else {
      r.skip(8);
      p.trackId = r.u32();
      r.skip(4);
      p.headerDuration = r.u32();
    }
    r.skip(8);
    p.layer = r.i16();
    p.alternateGroup = r.i16();
    p.volume = r.fixed8_8();
    r.skip(2);
    p.matrix = r.matrix();
    double w = r.fixed16_16();
    double h = r.fixed16_16();
    p.dimensions = QSizeF(w, h);
    p.enabled = flags & 1;
    // The fields are read without separate checks; this one test covers them all, so it must stay
    // after the last read.
    if (!r.ok()) {
      *error = QStringLiteral("track header too short");
      return false;
    }
  }
  if (const Atom* elst = trak.path({fourCC("edts"), fourCC("elst")})) {
    ByteReader r = elst->reader();
    uint8_t version = r.u8();
    r.skip(3);
    uint32_t n = r.u32();
    // An entry is 8 + 8 + 4 bytes in version 1 and 4 + 4 + 4 otherwise. Multiplying in 64 bits
    // keeps a huge count from wrapping past the check; three short entries need 36 bytes.
    uint64_t entrySize = version == 1 ? 20 : 12;
    if (!r.ok() || uint64_t(n) * entrySize > r.remaining()) {
      *error = QStringLiteral("edit list damaged");
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      EditEntry e;
      if (version == 1) {
        e.trackDuration = int64_t(qMin<uint64_t>(r.u64(), INT64_MAX));
        e.mediaTime = r.i64();
      } else {
        e.trackDuration = r.u32();
        e.mediaTime = r.i32();
      }
      e.rate = r.fixed16_16();
      // A media time of -1 marks an empty edit, so other negative values are folded into it.
      if (e.mediaTime < -1) e.mediaTime = -1;
      p.edits.push_back(e);
    }
  }
  if (const Atom* tref = trak.child(fourCC("tref"))) {
    for (const Atom& ref : tref->children) {
      std::vector<uint32_t> ids;
      ByteReader r = ref.reader();
      while (r.remaining() >= 4 && ids.size() < kMaxTracks) ids.push_back(r.u32());
      p.references.push_back({ref.type, ids});
    }
  }
  const Atom* mdia = trak.child(fourCC("mdia"));
  const Atom* mdhd = mdia ? mdia->child(fourCC("mdhd")) : nullptr;
  // Past this check mdia is known to be non-null too, which the lines below rely on.
  if (!mdhd) {
    *error = QStringLiteral("track without media header");
    return false;
  }
  {
    ByteReader r = mdhd->reader();
    uint8_t version = r.u8();
    r.skip(3);
    if (version == 1) {
      r.skip(16);
      p.mediaTimeScale = r.u32();
      p.mediaDuration = int64_t(qMin<uint64_t>(r.u64(), INT64_MAX));
    } else {
      r.skip(8);
      p.mediaTimeScale = r.u32();
      p.mediaDuration = r.u32();
    }
    p.language = r.u16();
    // The scale is the divisor that turns media times into seconds, so zero is refused.
    if (!r.ok() || p.mediaTimeScale == 0) {
      *error = QStringLiteral("media header damaged");
      return false;
    }
  }
  if (const Atom* hdlr = mdia->child(fourCC("hdlr"))) {
    ByteReader r = hdlr->reader();
    r.skip(8);  // version, flags, component type
    p.mediaType = r.u32();
    p.kind = kindForMediaType(p.mediaType);
  }
  const Atom* minf = mdia->child(fourCC("minf"));
  if (minf) {
    if (const Atom* vmhd = minf->child(fourCC("vmhd"))) {
      ByteReader r = vmhd->reader();
      r.skip(4);
      GraphicsMode g;
      g.mode = r.u16();
      for (auto& c : g.opColor) c = r.u16();
      if (r.ok()) p.graphicsMode = g;
    }
    if (const Atom* dref = minf->path({fourCC("dinf"), fourCC("dref")})) {
      ByteReader r = dref->reader();
      r.skip(4);
      uint32_t n = r.u32();
      // The 12 bytes are the first reference's size, type, and version with flags. Bit 0 of the
      // flags says the data is in this same file, and this one reference decides for the whole
      // track.
      if (n >= 1 && r.remaining() >= 12) {
        r.skip(8);
        uint32_t flags = r.u32() & 0xFFFFFF;
        track->selfContained = flags & 1;
      }
    }
  }
  const Atom* stbl = minf ? minf->child(fourCC("stbl")) : nullptr;
  uint32_t bytesPerFrame = 0;
  if (stbl) {
    if (const Atom* stsd = stbl->child(fourCC("stsd"))) {
      ByteReader r = stsd->reader();
      r.skip(4);
      uint32_t n = r.u32();
      // Each entry has at least a 16-byte header, so an impossible count is caught before the
      // loop.
      if (uint64_t(n) * 16 > r.remaining()) {
        *error = QStringLiteral("sample description table holds fewer entries than it counts");
        return false;
      }
      for (uint32_t i = 0; i < n && p.descriptions.size() < kMaxItems; ++i) {
        // A copy of the reader looks at the size, leaving r at the entry's start:
        // parseSampleDescription expects the size field to be part of the bytes.
        ByteReader peek = r;
        uint32_t size = peek.u32();
        if (size < 16 || size > r.remaining()) {
          *error = QStringLiteral("sample description overruns its table");
          return false;
        }
        QByteArray entry = r.bytes(size);
        SampleDescription d;
        QString why;
        if (!parseSampleDescription(entry, p.kind, &d, &why)) {
          // Keep what the header says so that the track still lists the format.
          d = SampleDescription();
          ByteReader h(entry);
          h.skip(4);
          d.format = h.u32();
          d.kind = p.kind;
          d.entry = entry;
        }
        // Entries that fail to parse are added as well, because the sample-to-chunk table refers
        // to descriptions by position and dropping one would shift the rest.
        p.descriptions.push_back(std::move(d));
      }
    }
    if (p.kind == TrackKind::Sound && !p.descriptions.empty()) {
      const SampleDescription& d = p.descriptions.front();
      // Passed on only for sound with one frame per packet: 16-bit stereo gives 4, while 8-bit
      // mono or a packet of 1024 frames leaves it at 0.
      if (d.framesPerPacket <= 1 && d.bytesPerFrame > 1 && d.bytesPerFrame < 4096) bytesPerFrame = d.bytesPerFrame;
    }
    QString why;
    if (!track->table().parse(*stbl, file_->size, bytesPerFrame, &why)) {
      *error = QStringLiteral("track %1: %2").arg(p.trackId).arg(why);
      return false;
    }
  }
  if (const Atom* udta = trak.child(fourCC("udta"))) {
    parseUserData(*udta, &p.userData);
    if (const Atom* meta = udta->child(fourCC("meta"))) parseMetadata(*meta, &p.metadata);
  }
  if (const Atom* meta = trak.child(fourCC("meta"))) parseMetadata(*meta, &p.metadata);
  return true;
}

// Fills the movie or returns false with a message in error, which must not be null. notQuickTime
// is raised for an unfamiliar first atom or a fragmented movie and is never cleared here, so the
// caller has to start it at false.
bool QuickTimeMovie::load(const QString& path, QString* error, bool* notQuickTime) {
  path_ = path;
  quickTime_ = true;
  file_ = std::make_shared<FileHandle>();
  QByteArray native = QFile::encodeName(path);
  file_->fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (file_->fd < 0) {
    // Saved at once, since building the message may change errno.
    int err = errno;
    *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(err)));
    return false;
  }
  struct stat st;
  // The scan and every bounded read depend on a meaningful file size, which pipes and devices do
  // not give.
  if (::fstat(file_->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = QStringLiteral("%1 is not a regular file").arg(path);
    return false;
  }
  file_->size = uint64_t(st.st_size);

  // Top-level atoms: only their headers are read, until the movie atom is found.
  uint64_t at = 0, moovAt = 0, moovSize = 0;
  bool first = true;
  FourCC majorBrand = 0;
  int steps = 0;
  // The step limit stops a file packed with tiny atoms from costing one read per 8 bytes without
  // end.
  while (at + 8 <= file_->size && ++steps < 1000000) {
    char head[16];
    // Sixteen bytes cover the 8-byte header plus the 64-bit size that large atoms use. Near the
    // end of the file fewer may remain.
    uint64_t avail = file_->size - at;
    QString why;
    if (!readAt(*file_, at, qMin<uint64_t>(16, avail), head, &why)) {
      *error = why;
      return false;
    }
    ByteReader r(reinterpret_cast<const uint8_t*>(head), qMin<uint64_t>(16, avail));
    atoms::AtomHeader h;
    bool ok = atoms::readAtomHeader(r, avail, &h);
    if (first) {
      first = false;
      if (!ok || !looksLikeAtomType(h.type)) {
        *notQuickTime = true;
        *error = QStringLiteral("not a QuickTime or MP4 file");
        return false;
      }
    }
    if (!ok) {
      // A truncated last atom (an interrupted recording's 'mdat') ends the scan.
      break;
    }
    // A size of 12 is the header plus the four brand bytes, so the value read here belongs to the
    // atom.
    if (h.type == fourCC("ftyp") && h.size >= 12) majorBrand = r.u32();
    if (h.type == fourCC("moov")) {
      moovAt = at;
      moovSize = h.size;
      break;
    }
    // Stepping by the declared size passes over the media data without reading it.
    at += h.size;
  }
  // Older QuickTime files have no 'ftyp' at all, so a missing brand counts as QuickTime; a brand
  // such as 'isom' gives MPEG-4.
  formatName_ = (majorBrand == 0 || majorBrand == fourCC("qt  ")) ? QStringLiteral("QuickTime") : QStringLiteral("MPEG-4");
  if (moovSize == 0) {
    *error = QStringLiteral("no movie atom in %1 (the file may be incomplete)").arg(path);
    return false;
  }
  if (moovSize > kMaxMovieAtom) {
    *error = QStringLiteral("movie atom of %1 bytes refused").arg(moovSize);
    return false;
  }
  moov_.resize(qsizetype(moovSize));
  if (!readAt(*file_, moovAt, moovSize, moov_.data(), error)) return false;
  std::vector<Atom> tree;
  QString why;
  if (!atoms::parseAtoms(reinterpret_cast<const uint8_t*>(moov_.constData()), moovSize, moovAt, &tree, &why) ||
      tree.size() != 1) {
    *error = QStringLiteral("damaged movie atom: %1").arg(why);
    return false;
  }
  const Atom& moov = tree.front();
  if (moov.child(fourCC("mvex"))) {
    // Fragmented files keep their samples in movie fragments, which libavformat reads.
    *notQuickTime = true;
    *error = QStringLiteral("fragmented movie");
    return false;
  }
  // Tested before the header, because a compressed movie atom has no plain 'mvhd' and would be
  // reported as lacking one.
  if (moov.child(fourCC("cmov"))) {
    *error = QStringLiteral("compressed movie atoms are not supported");
    return false;
  }
  const Atom* mvhd = moov.child(fourCC("mvhd"));
  if (!mvhd) {
    *error = QStringLiteral("movie without header");
    return false;
  }
  {
    ByteReader r = mvhd->reader();
    uint8_t version = r.u8();
    r.skip(3);
    if (version == 1) {
      r.skip(16);
      timeScale_ = r.u32();
      duration_ = int64_t(qMin<uint64_t>(r.u64(), INT64_MAX));
    } else {
      r.skip(8);
      timeScale_ = r.u32();
      duration_ = r.u32();
    }
    rate_ = r.fixed16_16();
    volume_ = r.fixed8_8();
    r.skip(10);
    matrix_ = r.matrix();
    // Tracks copy timeScale_, so the movie header has to be accepted before the loop below.
    if (!r.ok() || timeScale_ == 0) {
      *error = QStringLiteral("movie header damaged");
      return false;
    }
  }
  // One unreadable track fails the whole movie, while tracks beyond kMaxTracks are left out
  // silently.
  for (const Atom* trak : moov.all(fourCC("trak"))) {
    if (tracks_.size() >= kMaxTracks) break;
    auto track = std::make_unique<QuickTimeTrack>(file_);
    if (!parseTrack(*trak, track.get(), error)) return false;
    tracks_.push_back(std::move(track));
  }
  if (const Atom* udta = moov.child(fourCC("udta"))) {
    parseUserData(*udta, &userData_);
    if (const Atom* meta = udta->child(fourCC("meta"))) parseMetadata(*meta, &metadata_);
  }
  if (const Atom* meta = moov.child(fourCC("meta"))) parseMetadata(*meta, &metadata_);
  // Everything needed was copied out of the atom; the raw bytes are not kept.
  moov_ = QByteArray();
  return true;
}

}  // namespace

// The caller's error may be null, so load gets a local string it can write to unconditionally.
// notQuickTime is passed through and must point to a bool.
std::unique_ptr<MovieFile> openQuickTimeMovie(const QString& path, QString* error, bool* notQuickTime) {
  auto movie = std::make_unique<QuickTimeMovie>();
  QString why;
  if (!movie->load(path, &why, notQuickTime)) {
    if (error) *error = why;
    return nullptr;
  }
  return movie;
}

}  // namespace tvx::movie_detail
