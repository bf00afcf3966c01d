// Containers that are not QuickTime or MP4 (Matroska, WebM, AVI, ...) read through libavformat
// behind the MovieFile interface. The packet index is built once by reading the file; samples
// are read back by seeking to the sync sample before them and reading on.

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "platform/movie/AvSupport.h"
#include "platform/movie/CodecConfig.h"
#include "platform/movie/MovieReaders.h"

namespace tvx::movie_detail {

namespace {

// Ceiling on the packets indexed over the whole file, the tracks taken together: 50 × 1048576 =
// 52428800. load() gives up beyond it, which bounds the memory the index can take.
constexpr size_t kMaxPackets = size_t(50) << 20;

// One entry of the index; its sample number is its position in the list plus one. Times count in
// 1/den of the stream's time base with the numerator already multiplied in: at 1001/30000, a pts
// of 2 is held as 2002. A pts or dts may be AV_NOPTS_VALUE until load() has filled the gaps.
struct Packet {
  int64_t pts;
  int64_t dts;
  int64_t duration;
  uint32_t size;
  bool key;
};

// Owns one open demuxer and closes it on destruction, also when open() failed halfway. Do not copy
// it: both copies would close the same context.
struct FormatContext {
  AVFormatContext* ctx = nullptr;
  ~FormatContext() { avformat_close_input(&ctx); }
  bool open(const QString& path, QString* error) {
    QByteArray native = QFile::encodeName(path);
    int rc = avformat_open_input(&ctx, native.constData(), nullptr, nullptr);
    if (rc < 0) {
      *error = QStringLiteral("%1: %2").arg(path, avErrorText(rc));
      return false;
    }
    // Reads ahead into the file for codec parameters the header may lack, such as the picture size
    // that load() insists on.
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) {
      *error = QStringLiteral("%1: %2").arg(path, avErrorText(rc));
      return false;
    }
    return true;
  }
};

// Demuxers that make a "movie" of one picture (image2, png_pipe, jpeg_pipe, ...) or of raw bytes:
// such files are no movies. Sound-only files (mp3, ADTS AAC, WAV, FLAC, ...) stay.
bool readsPicturesOrRawBytes(const char* names) {
  // libavformat gives a demuxer's names as one comma-separated list, such as "matroska,webm", so
  // each part is compared by itself.
  for (const QByteArray& name : QByteArray(names).split(','))
    if (name == "image2" || name == "image2pipe" || name.endsWith("_pipe") || name == "rawvideo") return true;
  return false;
}

// Reverses the four bytes. libavformat keeps the first character of a tag in the lowest byte,
// FourCC in the highest: 'avc1' comes in as 0x31637661 and leaves as 0x61766331.
FourCC bigEndianTag(uint32_t tag) {
  return ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
}

// One stream as a track. load() fills the packet list, repairs its times and calls finish(), which
// derives the lookup tables; after that the lookups read them without a lock. Only readSample()
// changes state, under the mutex. Sample numbers start at 1 and 0 means "none".
class ForeignTrack final : public MovieTrack {
 public:
  ForeignTrack(const QString& path, int stream, int64_t numerator) : path_(path), stream_(stream), num_(numerator) {}
  TrackProperties& props() { return p_; }
  std::vector<Packet>& packets() { return packets_; }
  void setConfig(std::shared_ptr<const CodecConfig> c) { config_ = std::move(c); }

  // Display order, sync list and time lookups from the packet list.
  void finish() {
    syncs_.clear();
    for (size_t i = 0; i < packets_.size(); ++i) {
      if (packets_[i].key) syncs_.push_back(uint64_t(i + 1));
      // emplace keeps the first entry, so of several packets with the same pts the earliest number
      // is the one found.
      if (packets_[i].pts != AV_NOPTS_VALUE) byPts_.emplace(packets_[i].pts, uint64_t(i + 1));
    }
    // When each packet is a sync sample the two sync lookups can answer n itself without
    // searching.
    if (syncs_.size() == packets_.size()) allSync_ = true;
    order_.resize(packets_.size());
    std::iota(order_.begin(), order_.end(), uint64_t(1));
    // Stable, so packets with equal pts stay in decode order. Decode-order pts 0, 3, 1, 2 give
    // order_ 1, 3, 4, 2 and displayTimes_ 0, 1, 2, 3.
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint64_t a, uint64_t b) { return packets_[a - 1].pts < packets_[b - 1].pts; });
    displayTimes_.resize(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) displayTimes_[i] = packets_[order_[i] - 1].pts;
    // The binary search in sampleAtDecodeTime() needs these never to fall; load() guarantees that
    // by rebuilding any dts that do not rise.
    decodeTimes_.resize(packets_.size());
    for (size_t i = 0; i < packets_.size(); ++i) decodeTimes_[i] = packets_[i].dts;
  }

  uint64_t sampleCount() const override { return packets_.size(); }
  bool sampleInfo(uint64_t n, SampleInfo* info) const override {
    if (n == 0 || n > packets_.size()) return false;
    const Packet& p = packets_[n - 1];
    info->decodeTime = p.dts;
    info->displayOffset = p.pts - p.dts;
    info->duration = p.duration;
    info->size = p.size;
    // No byte position is kept, because the data comes through the demuxer in readSample().
    info->fileOffset = 0;
    // A track has a single description, the one codecConfig() answers for index 1.
    info->descriptionIndex = 1;
    info->sync = p.key;
    info->droppable = false;
    return true;
  }
  // The search finds the first sample later than `time`; its zero-based position equals the number
  // of the sample before it. With decode times 0, 10, 20 and time 15 the position is 2, so sample
  // 2. A time before the start gives sample 1, one past the end the last sample.
  uint64_t sampleAtDecodeTime(int64_t time) const override {
    if (decodeTimes_.empty()) return 0;
    auto it = std::upper_bound(decodeTimes_.begin(), decodeTimes_.end(), time);
    return it == decodeTimes_.begin() ? 1 : uint64_t(it - decodeTimes_.begin());
  }
  // Same search over the sorted display times, mapped back to a decode number through order_. With
  // pts 0, 3, 1, 2 in decode order, time 1 stops at position 2 and order_[1] gives sample 3.
  uint64_t sampleAtDisplayTime(int64_t time) const override {
    if (order_.empty()) return 0;
    auto it = std::upper_bound(displayTimes_.begin(), displayTimes_.end(), time);
    return it == displayTimes_.begin() ? order_.front() : order_[size_t(it - displayTimes_.begin()) - 1];
  }
  // The sync sample at or after n, or 0 when none follows; n = 0 counts as 1.
  uint64_t nextSyncSample(uint64_t n) const override {
    if (n == 0) n = 1;
    if (n > packets_.size()) return 0;
    if (allSync_) return n;
    auto it = std::lower_bound(syncs_.begin(), syncs_.end(), n);
    return it == syncs_.end() ? 0 : *it;
  }
  // The sync sample at or before n, or 0 when none precedes it. An n past the end is taken as the
  // last sample.
  uint64_t previousSyncSample(uint64_t n) const override {
    if (packets_.empty() || n == 0) return 0;
    n = qMin<uint64_t>(n, packets_.size());
    if (allSync_) return n;
    auto it = std::upper_bound(syncs_.begin(), syncs_.end(), n);
    return it == syncs_.begin() ? 0 : *(it - 1);
  }
  std::shared_ptr<const CodecConfig> codecConfig(uint32_t index) const override {
    return index == 1 ? config_ : nullptr;
  }

  // Reads through the track's own demuxer, opened at the first call and kept. Consecutive samples
  // are read straight on; any other n costs a seek. The lock is held for the whole call, since the
  // position in the file and cursor_ must change together. On failure `out` is emptied.
  bool readSample(uint64_t n, QByteArray* out, QString* error) const override {
    std::lock_guard lock(mutex_);
    auto fail = [&](const QString& why) {
      if (error) *error = why;
      out->clear();
      return false;
    };
    if (n == 0 || n > packets_.size()) return fail(QStringLiteral("no sample %1").arg(n));
    if (!reader_) {
      reader_ = std::make_unique<FormatContext>();
      QString why;
      if (!reader_->open(path_, &why)) {
        // Dropped so that the next call tries to open the file again rather than use a half-opened
        // reader.
        reader_.reset();
        return fail(why);
      }
      // Lets the demuxer skip the other streams' packets where it can; the loop below still checks
      // the stream index.
      for (unsigned i = 0; i < reader_->ctx->nb_streams; ++i)
        reader_->ctx->streams[i]->discard = int(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
      cursor_ = 0;
    }
    AVFormatContext* ctx = reader_->ctx;
    // With cursor_ at 4, sample 5 is simply the next packet. An unknown cursor_ of UINT64_MAX
    // wraps to 0 here, which no valid n equals, so it always leads to a seek.
    if (n != cursor_ + 1) {
      // Seek to the sync sample at or before n, then read on.
      uint64_t sync = previousSyncSample(n);
      if (sync == 0) sync = 1;
      const Packet& p = packets_[sync - 1];
      // Undoes the multiplication by the numerator, as the seek expects the stream's own time
      // base: 2002 / 1001 = 2.
      int64_t ts = (p.dts != AV_NOPTS_VALUE ? p.dts : p.pts) / num_;
      int rc = av_seek_frame(ctx, stream_, ts, AVSEEK_FLAG_BACKWARD);
      // If that seek is refused, ask for the earliest position, key frame or not, and let the loop
      // read forward from there.
      if (rc < 0) rc = av_seek_frame(ctx, stream_, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
      if (rc < 0) return fail(avFailure("av_seek_frame", rc));
      cursor_ = UINT64_MAX;  // unknown until a packet is recognised
    }
    AVPacket* pkt = av_packet_alloc();
    bool found = false;
    // Bounds the search; packets of other streams count towards the limit too.
    for (size_t guard = 0; guard < packets_.size() + 1024 && !found; ++guard) {
      int rc = av_read_frame(ctx, pkt);
      if (rc < 0) {
        av_packet_free(&pkt);
        return fail(QStringLiteral("sample %1 not found in %2").arg(n).arg(path_));
      }
      if (pkt->stream_index != stream_) {
        av_packet_unref(pkt);
        continue;
      }
      // After a seek the landing place is not known, so packets are skipped until one has a pts
      // that is in the index. From then on counting is enough, because the file yields the
      // stream's packets in the order they were indexed.
      if (cursor_ == UINT64_MAX) {
        auto it = pkt->pts != AV_NOPTS_VALUE ? byPts_.find(pkt->pts * num_) : byPts_.end();
        if (it == byPts_.end()) {
          av_packet_unref(pkt);
          continue;
        }
        cursor_ = it->second;
      } else {
        ++cursor_;
      }
      if (cursor_ == n) {
        out->resize(pkt->size);
        std::memcpy(out->data(), pkt->data, size_t(pkt->size));
        found = true;
      } else if (cursor_ > n) {
        av_packet_unref(pkt);
        av_packet_free(&pkt);
        // The seek landed behind n. Forgetting the position makes the next call seek afresh.
        cursor_ = UINT64_MAX;
        return fail(QStringLiteral("sample %1 passed while seeking").arg(n));
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (!found) return fail(QStringLiteral("sample %1 not reached").arg(n));
    return true;
  }

 private:
  QString path_;
  int stream_;
  // Numerator of the stream's time base, which converts between indexed times and the demuxer's.
  int64_t num_;
  // In the order the file delivers them, which is what sample numbers count.
  std::vector<Packet> packets_;
  std::vector<uint64_t> syncs_;
  bool allSync_ = false;
  std::vector<uint64_t> order_;
  std::vector<int64_t> displayTimes_;
  std::vector<int64_t> decodeTimes_;
  // Scaled pts to sample number, used to recognise where a seek landed.
  std::unordered_map<int64_t, uint64_t> byPts_;
  std::shared_ptr<const CodecConfig> config_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<FormatContext> reader_;
  // Number of the last packet read from reader_: 0 before the first, UINT64_MAX when unknown.
  mutable uint64_t cursor_ = 0;
};

// Handing the previous entry back to av_dict_get continues the walk until it answers null. Keys
// and values are copied, since the dictionary goes away with its context.
void copyMetadata(const AVDictionary* dict, std::vector<MetadataItem>* out) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    MetadataItem m;
    m.keyNamespace = 0;
    m.key = QByteArray(e->key);
    m.dataType = 1;
    m.value = QByteArray(e->value);
    out->push_back(m);
  }
}

// load() does all the work once: it makes the tracks, indexes the packets, repairs the times, then
// derives edits and chapters. Its demuxer closes on return; the tracks open their own when samples
// are read.
class ForeignMovie final : public MovieFile {
 public:
  bool load(const QString& path, QString* error) {
    path_ = path;
    quickTime_ = false;
    timeScale_ = 600;
    FormatContext fc;
    if (!fc.open(path, error)) return false;
    AVFormatContext* ctx = fc.ctx;
    formatName_ = QString::fromLatin1(ctx->iformat->name);
    if (readsPicturesOrRawBytes(ctx->iformat->name)) {
      *error = QStringLiteral("%1 is a picture or raw data, not a movie (%2)").arg(path, formatName_);
      return false;
    }
    // Finds the track for a packet's stream index; null marks a skipped stream. The tracks
    // themselves belong to tracks_.
    std::vector<ForeignTrack*> byStream(ctx->nb_streams, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      AVStream* st = ctx->streams[i];
      const AVCodecParameters* par = st->codecpar;
      // Cover art is stored as a video stream of one still, which would otherwise become a video
      // track.
      if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
      // The numerator is later a divisor and the denominator the time scale, so neither may be
      // zero or negative.
      if (st->time_base.num <= 0 || st->time_base.den <= 0) continue;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        // A video track that cannot be shown makes the movie unusable: say which and why.
        if (!avcodec_find_decoder(par->codec_id)) {
          *error = QStringLiteral("%1: no decoder for video track %2 (%3)")
                       .arg(path)
                       .arg(i + 1)
                       .arg(QString::fromLatin1(avcodec_get_name(par->codec_id)));
          return false;
        }
        if (par->width <= 0 || par->height <= 0) {
          *error = QStringLiteral("%1: video track %2 has no picture size").arg(path).arg(i + 1);
          return false;
        }
      }
      auto track = std::make_unique<ForeignTrack>(path, int(i), st->time_base.num);
      TrackProperties& p = track->props();
      // Follows the stream index, so skipped streams leave gaps: with cover art as the second of
      // three streams the ids are 1 and 3.
      p.trackId = uint32_t(i + 1);
      p.kind = par->codec_type == AVMEDIA_TYPE_VIDEO      ? TrackKind::Video
               : par->codec_type == AVMEDIA_TYPE_AUDIO    ? TrackKind::Sound
               : par->codec_type == AVMEDIA_TYPE_SUBTITLE ? TrackKind::Text
                                                          : TrackKind::Other;
      p.mediaType = mediaTypeForKind(p.kind);
      p.movieTimeScale = 600;
      p.mediaTimeScale = uint32_t(st->time_base.den);
      p.volume = p.kind == TrackKind::Sound ? 1.0 : 0.0;
      if (p.kind == TrackKind::Video) p.dimensions = QSizeF(par->width, par->height);
      if (const AVDictionaryEntry* t = av_dict_get(st->metadata, "title", nullptr, 0))
        p.foreignName = QString::fromUtf8(t->value);
      copyMetadata(st->metadata, &p.metadata);
      SampleDescription d;
      d.kind = p.kind;
      d.format = bigEndianTag(par->codec_tag);
      d.width = par->width;
      d.height = par->height;
      d.sampleRate = par->sample_rate;
      d.channels = par->ch_layout.nb_channels;
      d.bitsPerChannel = par->bits_per_coded_sample;
      d.compressorName = QString::fromLatin1(avcodec_get_name(par->codec_id));
      p.descriptions.push_back(d);
      track->setConfig(CodecConfig::fromParameters(par));
      byStream[i] = track.get();
      tracks_.push_back(std::move(track));
    }
    copyMetadata(ctx->metadata, &metadata_);

    // The packet index: one pass over the file.
    AVPacket* pkt = av_packet_alloc();
    size_t total = 0;
    // Ends at any negative result, a read error as well as the end of the file, and the packets
    // read so far are kept.
    while (av_read_frame(ctx, pkt) >= 0) {
      int i = pkt->stream_index;
      // A demuxer may announce further streams while reading; those have no slot in byStream and
      // are ignored.
      if (i >= 0 && unsigned(i) < byStream.size() && byStream[size_t(i)]) {
        if (++total > kMaxPackets) {
          av_packet_free(&pkt);
          *error = QStringLiteral("%1 holds too many packets").arg(path);
          return false;
        }
        int64_t num = ctx->streams[i]->time_base.num;
        // The "no time" marker is the smallest int64_t, so multiplying it would overflow and lose
        // the mark.
        auto scale = [num](int64_t v) { return v == AV_NOPTS_VALUE ? v : v * num; };
        byStream[size_t(i)]->packets().push_back(
            {scale(pkt->pts), scale(pkt->dts), pkt->duration > 0 ? pkt->duration * num : 0, uint32_t(pkt->size),
             bool(pkt->flags & AV_PKT_FLAG_KEY)});
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);

    // Times: display times from pts, decode times from dts where the container has them,
    // otherwise from the sorted display times; durations from successive decode times.
    int64_t earliest = INT64_MAX;  // in 1/1000000 s
    for (auto& t : tracks_) {
      auto* ft = static_cast<ForeignTrack*>(t.get());
      auto& ps = ft->packets();
      if (ps.empty()) continue;
      int64_t prev = 0;
      for (auto& p : ps) {
        // A packet without pts takes its dts, or else starts where the previous packet ended.
        if (p.pts == AV_NOPTS_VALUE) p.pts = p.dts != AV_NOPTS_VALUE ? p.dts : prev;
        prev = p.pts + p.duration;
      }
      bool dtsUsable = std::all_of(ps.begin(), ps.end(), [](const Packet& p) { return p.dts != AV_NOPTS_VALUE; });
      // A single missing, repeated or falling dts rejects the container's decode times for the
      // whole track.
      for (size_t k = 1; k < ps.size() && dtsUsable; ++k) dtsUsable = ps[k].dts > ps[k - 1].dts;
      if (!dtsUsable) {
        std::vector<int64_t> sorted;
        for (const auto& p : ps) sorted.push_back(p.pts);
        std::sort(sorted.begin(), sorted.end());
        int64_t shift = 0;
        // The sorted pts serve as decode times, moved back just far enough that none exceeds its
        // packet's pts. For pts 0, 3, 1, 2 the sorted list is 0, 1, 2, 3, the largest excess is 1,
        // and dts become -1, 0, 1, 2.
        for (size_t k = 0; k < ps.size(); ++k) shift = qMax(shift, sorted[k] - ps[k].pts);
        for (size_t k = 0; k < ps.size(); ++k) ps[k].dts = sorted[k] - shift;
      }
      for (size_t k = 0; k + 1 < ps.size(); ++k)
        if (ps[k + 1].dts > ps[k].dts) ps[k].duration = ps[k + 1].dts - ps[k].dts;
      // The last packet has no successor to measure against: without a duration of its own it
      // borrows the one before, or 1 if it is alone.
      if (ps.back().duration <= 0) ps.back().duration = ps.size() > 1 ? ps[ps.size() - 2].duration : 1;
      int64_t start = INT64_MAX;
      for (const auto& p : ps) start = qMin(start, p.pts);
      // Tracks have different time scales, so they are compared in microseconds.
      earliest = qMin(earliest, rescaleRound(start, 1000000, ft->props().mediaTimeScale));
      ft->finish();
    }
    // Movie time 0 is the container's time 0, or its earliest time when everything starts
    // later; what lies before time 0 (encoder priming) is left out of the edits.
    const int64_t origin = earliest == INT64_MAX ? 0 : qMax<int64_t>(0, earliest);
    for (auto& t : tracks_) {
      auto* ft = static_cast<ForeignTrack*>(t.get());
      auto& ps = ft->packets();
      if (ps.empty()) continue;
      TrackProperties& tp = ft->props();
      int64_t start = INT64_MAX, end = INT64_MIN;
      for (const auto& p : ps) {
        start = qMin(start, p.pts);
        end = qMax(end, p.pts + p.duration);
      }
      // Sound at 48000 that starts at -1024 with origin 0 gets mediaStart 0, so the first 1024
      // units are not presented.
      int64_t mediaStart = qMax(start, rescaleRound(origin, tp.mediaTimeScale, 1000000));
      tp.mediaDuration = end;
      tp.edits.clear();
      int64_t offset = rescaleRound(rescaleRound(mediaStart, 1000000, tp.mediaTimeScale) - origin, 600, 1000000);
      // Media time -1 marks an empty edit, which delays a track that starts after the origin:
      // mediaStart 24000 at 48000 with origin 0 is half a second, hence 300 units of 600.
      if (offset > 0) tp.edits.push_back(EditEntry{offset, -1, 1.0});
      // The edit's length is in movie units but its start in media units. A track that ends before
      // the origin gets no edit here.
      if (end > mediaStart) tp.edits.push_back(EditEntry{rescaleRound(end - mediaStart, 600, tp.mediaTimeScale), mediaStart, 1.0});
    }
    for (unsigned c = 0; c < ctx->nb_chapters; ++c) {
      const AVChapter* ch = ctx->chapters[c];
      Chapter chapter;
      // Chapters move by the same origin as the tracks, to stay aligned with the edits: 2.5 s with
      // an origin of 0.5 s gives 1500 - 300 = 1200.
      chapter.start =
          qMax<int64_t>(0, av_rescale_q(ch->start, ch->time_base, AVRational{1, 600}) - rescaleRound(origin, 600, 1000000));
      chapter.duration = av_rescale_q(ch->end - ch->start, ch->time_base, AVRational{1, 600});
      if (const AVDictionaryEntry* t = av_dict_get(ch->metadata, "title", nullptr, 0))
        chapter.title = QString::fromUtf8(t->value);
      chapters_.push_back(chapter);
    }
    return true;
  }

  std::vector<Chapter> chapters() const override { return chapters_; }

 private:
  std::vector<Chapter> chapters_;
};

}  // namespace

// Returns null on failure. load() writes its reason without checking the pointer, so it gets a
// local string and the caller's `error` may be null.
std::unique_ptr<MovieFile> openForeignMovie(const QString& path, QString* error) {
  installAvLogging();
  auto movie = std::make_unique<ForeignMovie>();
  QString why;
  if (!movie->load(path, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  return movie;
}

}  // namespace tvx::movie_detail
