// Video decoding through libavcodec, and random access to the frames of a track.

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <set>

#include "platform/movie/AnimationDecoder.h"
#include "platform/movie/AvSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

using movie_detail::installAvLogging;

namespace {

// A buffer the decoder hands out: the references outside are counted, so that it is written
// again only once every holder has let go, their last read ordered before the next write.
struct HandedOut {
  FrameBufferRef picture;
  std::shared_ptr<std::atomic<int>> holders = std::make_shared<std::atomic<int>>(0);

  bool held() const { return holders->load(std::memory_order_acquire) != 0; }
  FrameBufferRef share() const {
    holders->fetch_add(1, std::memory_order_relaxed);
    return FrameBufferRef(picture.get(), [picture = picture, holders = holders](FrameBuffer*) {
      holders->fetch_sub(1, std::memory_order_release);
    });
  }
};

// Animation pictures decoded by our own decoder: each sample is applied to the picture of the
// frame before it, in a buffer that nobody else holds. The frame handed out last stays as it is
// for as long as someone holds it; the next frame is then made in another buffer, which is
// brought up to date by copying only the lines that changed since it last held a frame.
class AnimationPictures {
 public:
  AnimationPictures(int width, int height, int depth) : decoder_(width, height, depth) {}

  void setOpaque(bool opaque) {
    if (opaque == opaque_) return;
    opaque_ = opaque;
    restart();  // the pictures held have the other alpha
  }
  bool opaque() const { return opaque_; }

  // Applies one sample; false (with the reason) when it is damaged, and nothing changes then.
  bool decode(const uint8_t* data, size_t size, QString* error) {
    AnimationDecoder::Lines lines;
    if (!decoder_.check(data, size, &lines, error)) return false;
    Buffer* target = current_ >= 0 && !buffers_[size_t(current_)].out.held() ? &buffers_[size_t(current_)] : nullptr;
    if (!target) target = catchUp();
    if (!target) {
      if (error) *error = QStringLiteral("out of memory for a %1x%2 picture").arg(decoder_.width()).arg(decoder_.height());
      return false;
    }
    decoder_.apply(data, size, *target->out.picture, opaque_);
    target->frame = ++frames_;
    changes_.push_back({frames_, lines});
    while (changes_.size() > kRememberedChanges) changes_.pop_front();
    current_ = int(target - buffers_.data());
    return true;
  }

  // Decoding starts again from a sync sample: no picture holds a usable frame any more.
  void restart() {
    current_ = -1;
    changes_.clear();
    for (Buffer& b : buffers_) b.frame = 0;
  }

  // The current frame for a holder outside.
  FrameBufferRef current() const { return current_ >= 0 ? buffers_[size_t(current_)].out.share() : nullptr; }
  // The current frame to read here.
  const FrameBuffer* currentPicture() const { return current_ >= 0 ? buffers_[size_t(current_)].out.picture.get() : nullptr; }
  QSize size() const { return QSize(decoder_.width(), decoder_.height()); }

 private:
  struct Buffer {
    HandedOut out;
    uint64_t frame = 0;  // the frame it holds (0: none)
  };
  // Buffers kept for reuse; more are made while all are held, and the extra ones go with their holders.
  static constexpr size_t kKeptBuffers = 3;
  static constexpr size_t kRememberedChanges = 16;

  // A buffer nobody holds, holding the current frame (or the start picture after a restart).
  Buffer* catchUp() {
    Buffer* free = nullptr;
    for (Buffer& b : buffers_)
      if (&b - buffers_.data() != current_ && !b.out.held() && (!free || b.frame > free->frame)) free = &b;
    if (!free) {
      auto picture = FrameBuffer::create(decoder_.width(), decoder_.height());
      if (!picture) return nullptr;
      if (buffers_.size() >= kKeptBuffers) {
        // Every kept buffer is held: the oldest is left to its holders.
        auto oldest = std::min_element(buffers_.begin(), buffers_.end(), [&](const Buffer& a, const Buffer& b) {
          return (&a - buffers_.data() == current_ ? UINT64_MAX : a.frame) < (&b - buffers_.data() == current_ ? UINT64_MAX : b.frame);
        });
        *oldest = Buffer{HandedOut{std::move(picture)}, 0};
        free = &*oldest;
      } else {
        buffers_.push_back(Buffer{HandedOut{std::move(picture)}, 0});
        free = &buffers_.back();
      }
    }
    if (current_ < 0) {
      // The start picture: black, opaque or transparent as the frames are.
      free->out.picture->fill(opaque_ ? 0xff000000u : 0u);
      return free;
    }
    const FrameBuffer& from = *buffers_[size_t(current_)].out.picture;
    // The lines changed after the frame the free buffer holds, when they are all remembered.
    int first = 0, end = decoder_.height();
    if (free->frame > 0 && !changes_.empty() && changes_.front().first <= free->frame + 1) {
      first = end;
      end = 0;
      for (const auto& [frame, lines] : changes_)
        if (frame > free->frame && !lines.isEmpty()) first = std::min(first, lines.first), end = std::max(end, lines.end);
    }
    const size_t rowBytes = size_t(decoder_.width()) * 4;
    for (int y = first; y < end; ++y) std::memcpy(free->out.picture->scanLine(y), from.scanLine(y), rowBytes);
    return free;
  }

  AnimationDecoder decoder_;
  bool opaque_ = false;
  std::vector<Buffer> buffers_;
  int current_ = -1;
  uint64_t frames_ = 0;
  std::deque<std::pair<uint64_t, AnimationDecoder::Lines>> changes_;  // lines each recent frame changed
};

}  // namespace

struct VideoDecoder::Impl {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;    // what the decoder gives next
  AVFrame* current = nullptr;  // the last whole frame it gave; kept until another one comes
  AVBufferRef* space = nullptr;  // the next sample's bytes, reused while the decoder holds no reference
  int spaceSize = 0;
  mutable SwsContext* sws = nullptr;
  std::unique_ptr<AnimationPictures> animation;  // Animation at 24 and 32 bits: our own decoder
  bool animationPending = false;                 // a decoded frame not yet received
  int64_t animationTime = 0;
  bool haveFrame = false;
  bool full = false;
  uint64_t errors = 0;
  mutable QString lastError;

  ~Impl() {
    avcodec_free_context(&ctx);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&current);
    av_buffer_unref(&space);
    sws_freeContext(sws);
  }

  // A sample or frame the decoder refused: counted, so that the reader knows a picture is missing.
  void decodeFailed(const QString& why) {
    lastError = why;
    ++errors;
  }
};

namespace {
// A frame that can be converted: a known pixel format, a size and its picture planes.
bool isWholePicture(const AVFrame* f) {
  return f->format >= 0 && f->width > 0 && f->height > 0 && f->data[0] && f->linesize[0] != 0;
}
}  // namespace

VideoDecoder::VideoDecoder() : d(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::create(const CodecConfig& config, int threads, QString* error) {
  const AVCodecParameters* par = config.parameters();
  if (par && par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_QTRLE &&
      AnimationDecoder::handlesDepth(par->bits_per_coded_sample) && par->width > 0 && par->height > 0 &&
      par->width <= 65535 && par->height <= 65535) {
    std::unique_ptr<VideoDecoder> dec(new VideoDecoder);
    dec->d->animation = std::make_unique<AnimationPictures>(par->width, par->height, par->bits_per_coded_sample);
    return dec;
  }
  return createWithLibavcodec(config, threads, error);
}

std::unique_ptr<VideoDecoder> VideoDecoder::createWithLibavcodec(const CodecConfig& config, int threads, QString* error) {
  auto fail = [&](const QString& why) -> std::unique_ptr<VideoDecoder> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<VideoDecoder> dec(new VideoDecoder);
  Impl& m = *dec->d;
  movie_detail::AvDecoderParts parts;
  const QString why =
      movie_detail::openAvDecoder(config.parameters(), AVMEDIA_TYPE_VIDEO, config.codecName(), threads, &parts);
  m.ctx = parts.ctx;
  m.pkt = parts.pkt;
  m.frame = parts.frame;
  if (!why.isEmpty()) return fail(why);
  m.current = av_frame_alloc();
  if (!m.current) return fail(QStringLiteral("out of memory for the decoder"));
  return dec;
}

bool VideoDecoder::send(const QByteArray& sample, int64_t displayTime, int64_t decodeTime) {
  char* space = sampleSpace(uint32_t(sample.size()));
  if (!space) {
    d->full = false;
    d->decodeFailed(d->lastError);
    return false;
  }
  std::memcpy(space, sample.constData(), size_t(sample.size()));
  return sendSample(displayTime, decodeTime);
}

char* VideoDecoder::sampleSpace(uint32_t size) {
  Impl& m = *d;
  constexpr uint64_t kLargest = uint64_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE;
  if (size > kLargest) {
    m.lastError = QStringLiteral("a sample of %1 bytes is too large").arg(size);
    return nullptr;
  }
  const size_t need = size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE;
  // The decoder may still hold the last sample (it had frames to give first): then a new buffer.
  if (!m.space || m.space->size < need || !av_buffer_is_writable(m.space)) {
    av_buffer_unref(&m.space);
    // Some headroom, so that samples growing a little do not each allocate again.
    const size_t room = std::min<size_t>(size_t(kLargest) + AV_INPUT_BUFFER_PADDING_SIZE, need + need / 4);
    m.space = av_buffer_alloc(room);
    if (!m.space) {
      m.lastError = QStringLiteral("out of memory for a sample of %1 bytes").arg(size);
      return nullptr;
    }
  }
  std::memset(m.space->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  m.spaceSize = int(size);
  return reinterpret_cast<char*>(m.space->data);
}

bool VideoDecoder::sendSample(int64_t displayTime, int64_t decodeTime) {
  Impl& m = *d;
  m.full = false;
  if (!m.space) {
    m.decodeFailed(QStringLiteral("no sample to send"));
    return false;
  }
  if (m.animation) {
    // One frame out for each sample in: the frame not taken yet fills the queue.
    if (m.animationPending) {
      m.full = true;
      return false;
    }
    QString why;
    if (!m.animation->decode(m.space->data, size_t(m.spaceSize), &why)) {
      m.decodeFailed(why);
      return false;
    }
    m.animationPending = true;
    m.animationTime = displayTime;
    return true;
  }
  av_packet_unref(m.pkt);
  // A reference, not a copy: the decoder keeps its own reference only while it needs the bytes.
  m.pkt->buf = av_buffer_ref(m.space);
  if (!m.pkt->buf) {
    m.decodeFailed(QStringLiteral("out of memory for a sample reference"));
    return false;
  }
  m.pkt->data = m.space->data;
  m.pkt->size = m.spaceSize;
  m.pkt->pts = displayTime;
  m.pkt->dts = decodeTime;
  int rc = avcodec_send_packet(m.ctx, m.pkt);
  av_packet_unref(m.pkt);
  if (rc == AVERROR(EAGAIN)) {
    // The caller did not take the frames out first; the frame queue is full.
    m.full = true;
    return false;
  }
  if (rc < 0) {
    m.decodeFailed(QStringLiteral("avcodec_send_packet error %1 (%2)").arg(rc).arg(movie_detail::avErrorText(rc)));
    return false;
  }
  return true;
}

void VideoDecoder::releaseFrame() {
  // Our Animation pictures are never written while held: nothing to let go.
  if (!d->animation) av_frame_unref(d->current);
  d->haveFrame = false;
}

bool VideoDecoder::isFull() const { return d->full; }

bool VideoDecoder::sendEnd() {
  if (d->animation) return true;
  int rc = avcodec_send_packet(d->ctx, nullptr);
  return rc == 0 || rc == AVERROR_EOF;
}

bool VideoDecoder::receive(int64_t* displayTime) {
  Impl& m = *d;
  if (m.animation) {
    if (!m.animationPending) return false;
    m.animationPending = false;
    m.haveFrame = true;
    if (displayTime) *displayTime = m.animationTime;
    return true;
  }
  int rc = avcodec_receive_frame(m.ctx, m.frame);
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
  if (rc < 0) {
    m.decodeFailed(QStringLiteral("avcodec_receive_frame error %1 (%2)").arg(rc).arg(movie_detail::avErrorText(rc)));
    return false;
  }
  if (!isWholePicture(m.frame)) {
    av_frame_unref(m.frame);
    m.decodeFailed(QStringLiteral("the decoder gave a frame without a picture"));
    return false;
  }
  // The frame before stays the current one until this one is known to be whole.
  av_frame_unref(m.current);
  av_frame_move_ref(m.current, m.frame);
  m.haveFrame = true;
  int64_t t = m.current->pts != AV_NOPTS_VALUE ? m.current->pts : m.current->best_effort_timestamp;
  if (displayTime) *displayTime = t;
  return true;
}

uint64_t VideoDecoder::errorCount() const { return d->errors; }
QString VideoDecoder::lastError() const { return d->lastError; }

QSize VideoDecoder::frameSize() const {
  if (d->animation) {
    return d->animation->size();
  }
  if (d->haveFrame) return QSize(d->current->width, d->current->height);
  return QSize(d->ctx->width, d->ctx->height);
}

void VideoDecoder::flush() {
  if (d->animation) {
    d->animation->restart();
    d->animationPending = false;
  } else {
    avcodec_flush_buffers(d->ctx);
    av_frame_unref(d->current);
  }
  d->haveFrame = false;
  d->full = false;
}

namespace {
uint32_t loadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Animation's pixels into native ARGB words, exactly: 32-bit ones are bytes A, R, G, B (a byte
// swap; `opaque` sets A to 255), 24-bit ones bytes R, G, B.
void argbRow(const uint8_t* s, uint32_t* d, int width, bool opaque) {
  const uint32_t alpha = opaque ? 0xff000000u : 0;
  for (int x = 0; x < width; ++x) d[x] = __builtin_bswap32(loadWord(s + 4 * x)) | alpha;
}
void rgbRow(const uint8_t* s, uint32_t* d, int width) {
  int x = 0;
  // Four bytes at a time while a byte past the pixel lies inside the row.
  for (; x + 1 < width; ++x) d[x] = 0xff000000u | (__builtin_bswap32(loadWord(s + 3 * x)) >> 8);
  for (; x < width; ++x) d[x] = 0xff000000u | uint32_t(s[3 * x]) << 16 | uint32_t(s[3 * x + 1]) << 8 | s[3 * x + 2];
}
}  // namespace

void VideoDecoder::setOpaqueFrames(bool opaque) {
  if (d->animation) d->animation->setOpaque(opaque);
}

FrameBufferRef VideoDecoder::sharedFrame() const {
  return d->animation && d->haveFrame ? d->animation->current() : nullptr;
}

bool VideoDecoder::convert(FrameBuffer* out, bool opaque) const {
  const Impl& m = *d;
  if (!out) return false;
  if (!m.haveFrame) {
    m.lastError = QStringLiteral("no decoded frame to show");
    return false;
  }
  const int w = out->width(), h = out->height();
  if (m.animation) {
    const FrameBuffer* picture = m.animation->currentPicture();
    if (!picture) {
      m.lastError = QStringLiteral("no decoded frame to show");
      return false;
    }
    const uint32_t alpha = opaque && !m.animation->opaque() ? 0xff000000u : 0;
    if (picture->size() == out->size()) {
      for (int y = 0; y < h; ++y) {
        const uint32_t* s = picture->scanLine(y);
        uint32_t* o = out->scanLine(y);
        if (alpha) {
          for (int x = 0; x < w; ++x) o[x] = s[x] | alpha;
        } else {
          std::memcpy(o, s, size_t(w) * 4);
        }
      }
      return true;
    }
    // Scaled: our words are libswscale's RGB32.
    m.sws = sws_getCachedContext(m.sws, picture->width(), picture->height(), AV_PIX_FMT_RGB32, w, h, AV_PIX_FMT_RGB32,
                                 SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!m.sws) {
      m.lastError = QStringLiteral("no pixel scaler to %1x%2").arg(w).arg(h);
      return false;
    }
    const uint8_t* src[4] = {picture->data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {picture->bytesPerRow(), 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out->scanLine(0)), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out->isBottomUp() ? -out->bytesPerRow() : out->bytesPerRow(), 0, 0, 0};
    sws_scale(m.sws, src, srcStride, 0, picture->height(), dst, dstStride);
    if (alpha)
      for (int y = 0; y < h; ++y) {
        uint32_t* o = out->scanLine(y);
        for (int x = 0; x < w; ++x) o[x] |= alpha;
      }
    return true;
  }
  const AVFrame* f = m.current;
  // Unscaled Animation pictures: one exact pass straight into the buffer.
  if ((f->format == AV_PIX_FMT_ARGB || f->format == AV_PIX_FMT_RGB24) && f->width == w && f->height == h) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = f->data[0] + ptrdiff_t(y) * f->linesize[0];
      if (f->format == AV_PIX_FMT_ARGB) {
        argbRow(s, out->scanLine(y), w, opaque);
      } else {
        rgbRow(s, out->scanLine(y), w);
      }
    }
    return true;
  }
  const auto format = AVPixelFormat(f->format);
  if (!sws_isSupportedInput(format)) {
    m.lastError = QStringLiteral("no pixel converter from %1").arg(QString::fromLatin1(av_get_pix_fmt_name(format)));
    return false;
  }
  m.sws = sws_getCachedContext(m.sws, f->width, f->height, format, w, h, AV_PIX_FMT_RGB32,
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!m.sws) {
    m.lastError = QStringLiteral("no pixel converter from %1 at %2x%3")
                      .arg(QString::fromLatin1(av_get_pix_fmt_name(format)))
                      .arg(f->width)
                      .arg(f->height);
    return false;
  }
  int space = SWS_CS_DEFAULT;
  switch (f->colorspace) {
    case AVCOL_SPC_BT709:
      space = SWS_CS_ITU709;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      space = SWS_CS_ITU601;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      space = SWS_CS_BT2020;
      break;
    default:
      space = f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
  int fullRange = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
                  f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
  sws_setColorspaceDetails(m.sws, sws_getCoefficients(space), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out->scanLine(0)), nullptr, nullptr, nullptr};
  int stride[4] = {out->isBottomUp() ? -out->bytesPerRow() : out->bytesPerRow(), 0, 0, 0};
  sws_scale(m.sws, f->data, f->linesize, 0, f->height, dst, stride);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (opaque && desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
    for (int y = 0; y < h; ++y) {
      uint32_t* row = out->scanLine(y);
      for (int x = 0; x < w; ++x) row[x] |= 0xff000000u;
    }
  }
  return true;
}

// ---- frame reader --------------------------------------------------------------------------------

struct VideoFrameReader::Impl {
  using Present = std::function<bool(uint64_t target, QString* error)>;
  bool reach(int64_t mediaTime, const Present& present, int64_t* shownAt, QString* error);

  const MovieTrack* track = nullptr;
  int threads = 1;
  std::unique_ptr<VideoDecoder> decoder;
  uint32_t description = 0;  // of the decoder
  uint64_t nextFeed = 0;     // next sample to feed, decode order
  bool drained = false;      // everything was fed; the decoder gives out what it still holds
  int64_t lastOut = INT64_MIN;  // display time of the last frame out of the decoder
  bool haveCurrent = false;     // that frame is still held (it is let go before the next sample)
  bool keepFrames = false;      // hold every frame while feeding
  bool opaque = false;
  uint64_t decoded = 0;
  // Samples that failed since decoding started from the sync sample, by display time, and
  // whether the decoder failed on a frame it cannot name (frame threads report late).
  std::set<int64_t> failedTimes;
  bool failedUnnamed = false;
  uint64_t errorsSeen = 0;
  std::set<uint64_t> logged;  // samples whose failure was logged
  HandedOut converted;        // shared frames of codecs that keep no pictures of their own

  bool ensureDecoder(uint32_t desc, QString* error) {
    if (decoder && desc == description) return true;
    auto config = track->codecConfig(desc);
    if (!config) {
      *error = QStringLiteral("no decoder for the track's samples");
      return false;
    }
    decoder = VideoDecoder::create(*config, threads, error);
    if (decoder) decoder->setOpaqueFrames(opaque);
    description = desc;
    haveCurrent = false;
    errorsSeen = 0;
    return bool(decoder);
  }

  void restartAt(uint64_t sample) {
    if (decoder) decoder->flush();
    nextFeed = sample;
    drained = false;
    lastOut = INT64_MIN;
    haveCurrent = false;
    failedTimes.clear();
    failedUnnamed = false;
  }

  // Reads a sample into the decoder's sample buffer.
  bool read(uint64_t sample, QString* error) {
    return track->readSampleInto(
        sample, [this](uint32_t size) { return decoder->sampleSpace(size); }, error);
  }

  // Feeds the sample read last; false when it must be fed again after frames were taken out.
  // A frame before the wanted one is let go first, so that a decoder drawing over its last
  // picture need not copy it.
  bool feed(const SampleInfo& si) {
    if (haveCurrent && !keepFrames) {
      decoder->releaseFrame();
      haveCurrent = false;
    }
    const bool taken = decoder->sendSample(si.displayTime(), si.decodeTime);
    if (!taken && !decoder->isFull()) failedTimes.insert(si.displayTime());
    errorsSeen = decoder->errorCount();
    return taken || !decoder->isFull();
  }

  // The next frame out of the decoder, which becomes the current one.
  bool take(int64_t* shown) {
    const bool got = decoder->receive(shown);
    if (got) {
      haveCurrent = true;
      lastOut = *shown;
    } else if (decoder->errorCount() != errorsSeen) {
      failedUnnamed = true;
    }
    errorsSeen = decoder->errorCount();
    return got;
  }

  // Whether the frame shown at `time` failed to decode, rather than being shown under another time.
  bool failed(int64_t time) const { return failedUnnamed || failedTimes.count(time); }

  // A frame that cannot be decoded or converted fails its own request with the decoder's reason;
  // each sample's failure is logged once.
  QString failure(uint64_t sample, const char* what) {
    QString why = QStringLiteral("frame of sample %1 cannot be %2: %3").arg(sample).arg(what, decoder->lastError());
    if (logged.size() < 4096 && logged.insert(sample).second) logLine(QStringLiteral("VideoFrameReader: ") + why);
    return why;
  }
};

VideoFrameReader::VideoFrameReader() : d(std::make_unique<Impl>()) {}
VideoFrameReader::~VideoFrameReader() = default;

std::unique_ptr<VideoFrameReader> VideoFrameReader::create(const MovieTrack& track, int threads, QString* error) {
  std::unique_ptr<VideoFrameReader> r(new VideoFrameReader);
  r->d->track = &track;
  r->d->threads = threads;
  QString why;
  if (track.kind() != TrackKind::Video || track.sampleCount() == 0) {
    why = QStringLiteral("not a video track with samples");
  } else {
    r->d->ensureDecoder(track.descriptionIndex(1), &why);
  }
  if (!why.isEmpty()) {
    if (error) *error = why;
    return nullptr;
  }
  return r;
}

QSize VideoFrameReader::frameSize() const {
  const SampleDescription* desc = d->track->sampleDescription(d->description);
  if (desc && desc->width > 0) return QSize(desc->width, desc->height);
  return d->decoder ? d->decoder->frameSize() : QSize();
}

uint64_t VideoFrameReader::samplesDecoded() const { return d->decoded; }

void VideoFrameReader::setOpaque(bool opaque) {
  if (opaque == d->opaque) return;
  d->opaque = opaque;
  if (d->decoder) d->decoder->setOpaqueFrames(opaque);
  d->restartAt(0);  // frames decoded so far have the other alpha
}

bool VideoFrameReader::frameAtTrackTime(int64_t trackTime, FrameBuffer* out, int64_t* shownAt, QString* error) {
  int64_t media = d->track->mediaTimeForTrackTime(trackTime);
  if (media < 0) {
    if (error) *error = QStringLiteral("no media at track time %1").arg(trackTime);
    return false;
  }
  return frameAtMediaTime(media, out, shownAt, error);
}

// Decodes up to the frame shown at `mediaTime`, then hands the decoder's current frame to
// `present` with the sample it belongs to; its answer is the answer.
bool VideoFrameReader::Impl::reach(int64_t mediaTime, const Present& present, int64_t* shownAt, QString* error) {
  Impl& m = *this;
  const MovieTrack& t = *m.track;
  QString why;
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  uint64_t target = t.sampleAtDisplayTime(mediaTime);
  SampleInfo info;
  if (!t.sampleInfo(target, &info)) return fail(QStringLiteral("no sample at %1").arg(mediaTime));
  const int64_t wanted = info.displayTime();
  // Shows the decoder's current frame (displayed from `at`).
  auto show = [&](int64_t at) {
    if (!present(target, error)) return false;
    if (shownAt) *shownAt = at;
    return true;
  };
  // A frame came out at or after the wanted time.
  auto arrived = [&](int64_t shown) {
    if (shown > wanted && m.failed(wanted)) return fail(m.failure(target, "decoded"));
    return show(shown);
  };
  if (m.haveCurrent && m.lastOut == wanted) return show(wanted);
  if (!m.ensureDecoder(info.descriptionIndex, &why)) return fail(why);

  // Go on from where decoding stands when the frame lies ahead and no sync sample is nearer;
  // that includes a decoder that was drained at the end and still holds frames.
  uint64_t sync = t.previousSyncSample(target);
  if (sync == 0) sync = 1;
  bool ahead = m.nextFeed != 0 && m.lastOut < wanted && (target < m.nextFeed || sync <= m.nextFeed);
  if (!ahead) m.restartAt(sync);

  const uint64_t count = t.sampleCount();
  for (int guard = 0; guard < 1 << 24; ++guard) {
    int64_t shown;
    while (m.take(&shown))
      if (shown >= wanted) return arrived(shown);
    if (m.nextFeed > count) {
      if (m.drained) {
        // The wanted frame never came: show the last one before it, unless it was lost.
        if (m.failed(wanted)) return fail(m.failure(target, "decoded"));
        if (m.haveCurrent) return show(m.lastOut);
        if (m.lastOut != INT64_MIN && !m.keepFrames) {
          // That frame was let go when the next sample went in: decode up to it once more, this
          // time holding every frame.
          m.keepFrames = true;
          const bool ok = reach(m.lastOut, present, shownAt, error);
          m.keepFrames = false;
          return ok;
        }
        return fail(QStringLiteral("the decoder gave no frame for sample %1").arg(target));
      }
      m.decoder->sendEnd();
      m.drained = true;
      continue;
    }
    uint64_t s = m.nextFeed++;
    SampleInfo si;
    if (!t.sampleInfo(s, &si)) continue;
    // Samples nothing depends on are decoded only when they are shown.
    if (s != target && si.droppable && si.displayTime() < wanted) continue;
    if (si.descriptionIndex != m.description) {
      // A new sample description starts a new decoder at this sample.
      if (!m.ensureDecoder(si.descriptionIndex, &why)) return fail(why);
      m.restartAt(s + 1);
    }
    if (!m.read(s, &why)) return fail(why);
    ++m.decoded;
    if (m.feed(si)) continue;
    // A full frame queue: take frames out first, then feed this sample again.
    bool took = false;
    while (m.take(&shown)) {
      took = true;
      if (shown >= wanted) {
        m.nextFeed = s;  // not fed yet
        --m.decoded;
        return arrived(shown);
      }
    }
    if (took) m.feed(si);
  }
  return fail(QStringLiteral("decoding did not reach sample %1").arg(target));
}

bool VideoFrameReader::frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString* error) {
  Impl& m = *d;
  return m.reach(
      mediaTime,
      [&](uint64_t target, QString* why) {
        if (m.decoder->convert(out, m.opaque)) return true;
        const QString text = m.failure(target, "converted");
        if (why) *why = text;
        return false;
      },
      shownAt, error);
}

FrameBufferRef VideoFrameReader::sharedFrameAtMediaTime(int64_t mediaTime, int64_t* shownAt, QString* error) {
  Impl& m = *d;
  FrameBufferRef frame;
  const bool ok = m.reach(
      mediaTime,
      [&](uint64_t target, QString* why) {
        frame = m.decoder->sharedFrame();
        if (frame) return true;
        // Another codec: converted into the reader's own buffer, a new one while the last is held.
        const QSize size = frameSize();
        if (!m.converted.picture || m.converted.held() || m.converted.picture->size() != size)
          m.converted = HandedOut{FrameBuffer::create(size.width(), size.height())};
        if (m.decoder->convert(m.converted.picture.get(), m.opaque)) {
          frame = m.converted.share();
          return true;
        }
        const QString text = m.failure(target, "converted");
        if (why) *why = text;
        return false;
      },
      shownAt, error);
  return ok ? frame : nullptr;
}

}  // namespace tvx
