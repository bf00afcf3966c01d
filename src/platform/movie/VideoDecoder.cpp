// Video decoding through libavcodec, and random access to the frames of a track.

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/movie/AvSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

using movie_detail::avFailure;
using movie_detail::installAvLogging;

struct VideoDecoder::Impl {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  mutable SwsContext* sws = nullptr;
  bool haveFrame = false;
  bool errorLogged = false;

  ~Impl() {
    avcodec_free_context(&ctx);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    sws_freeContext(sws);
  }
};

VideoDecoder::VideoDecoder() : d(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::create(const CodecConfig& config, int threads, QString* error) {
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
  return dec;
}

bool VideoDecoder::send(const QByteArray& sample, int64_t displayTime, int64_t decodeTime) {
  Impl& m = *d;
  av_packet_unref(m.pkt);
  if (av_new_packet(m.pkt, int(sample.size())) < 0) return false;
  std::memcpy(m.pkt->data, sample.constData(), size_t(sample.size()));
  m.pkt->pts = displayTime;
  m.pkt->dts = decodeTime;
  int rc = avcodec_send_packet(m.ctx, m.pkt);
  if (rc == AVERROR(EAGAIN)) {
    // The caller did not take the frames out first; the frame queue is full.
    return false;
  }
  if (rc < 0) {
    if (!m.errorLogged) avFailure("avcodec_send_packet", rc);
    m.errorLogged = true;
    return false;
  }
  return true;
}

bool VideoDecoder::sendEnd() {
  int rc = avcodec_send_packet(d->ctx, nullptr);
  return rc == 0 || rc == AVERROR_EOF;
}

bool VideoDecoder::receive(int64_t* displayTime) {
  Impl& m = *d;
  int rc = avcodec_receive_frame(m.ctx, m.frame);
  if (rc < 0) return false;
  m.haveFrame = true;
  int64_t t = m.frame->pts != AV_NOPTS_VALUE ? m.frame->pts : m.frame->best_effort_timestamp;
  if (displayTime) *displayTime = t;
  return true;
}

QSize VideoDecoder::frameSize() const {
  if (d->haveFrame) return QSize(d->frame->width, d->frame->height);
  return QSize(d->ctx->width, d->ctx->height);
}

void VideoDecoder::flush() {
  avcodec_flush_buffers(d->ctx);
  d->haveFrame = false;
}

bool VideoDecoder::convert(FrameBuffer* out) const {
  const Impl& m = *d;
  if (!m.haveFrame || !out) return false;
  const AVFrame* f = m.frame;
  const int w = out->width(), h = out->height();
  // Animation's 32-bit pixels are bytes A, R, G, B: a byte swap into native words, exactly.
  if (f->format == AV_PIX_FMT_ARGB && f->width == w && f->height == h) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = f->data[0] + ptrdiff_t(y) * f->linesize[0];
      uint32_t* dst = out->scanLine(y);
      for (int x = 0; x < w; ++x)
        dst[x] = (uint32_t(s[4 * x]) << 24) | (uint32_t(s[4 * x + 1]) << 16) | (uint32_t(s[4 * x + 2]) << 8) |
                 s[4 * x + 3];
    }
    return true;
  }
  m.sws = sws_getCachedContext(m.sws, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGB32,
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!m.sws) {
    logLine(QStringLiteral("VideoDecoder: no pixel converter from %1").arg(f->format));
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
  return true;
}

// ---- frame reader --------------------------------------------------------------------------------

struct VideoFrameReader::Impl {
  const MovieTrack* track = nullptr;
  int threads = 1;
  std::unique_ptr<VideoDecoder> decoder;
  uint32_t description = 0;  // of the decoder
  uint64_t nextFeed = 0;     // next sample to feed, decode order
  bool drained = false;
  int64_t lastOut = INT64_MIN;  // display time of the current frame
  bool haveCurrent = false;
  uint64_t decoded = 0;

  bool ensureDecoder(uint32_t desc, QString* error) {
    if (decoder && desc == description) return true;
    auto config = track->codecConfig(desc);
    if (!config) {
      *error = QStringLiteral("no decoder for the track's samples");
      return false;
    }
    decoder = VideoDecoder::create(*config, threads, error);
    description = desc;
    haveCurrent = false;
    return bool(decoder);
  }

  void restartAt(uint64_t sample) {
    if (decoder) decoder->flush();
    nextFeed = sample;
    drained = false;
    lastOut = INT64_MIN;
    haveCurrent = false;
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

bool VideoFrameReader::frameAtTrackTime(int64_t trackTime, FrameBuffer* out, int64_t* shownAt, QString* error) {
  int64_t media = d->track->mediaTimeForTrackTime(trackTime);
  if (media < 0) {
    if (error) *error = QStringLiteral("no media at track time %1").arg(trackTime);
    return false;
  }
  return frameAtMediaTime(media, out, shownAt, error);
}

bool VideoFrameReader::frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString* error) {
  Impl& m = *d;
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
  if (m.haveCurrent && m.lastOut == wanted) {
    if (shownAt) *shownAt = wanted;
    return m.decoder->convert(out);
  }
  if (!m.ensureDecoder(info.descriptionIndex, &why)) return fail(why);

  // Go on from where decoding stands when the frame lies ahead and no sync sample is nearer.
  uint64_t sync = t.previousSyncSample(target);
  if (sync == 0) sync = 1;
  bool ahead = m.nextFeed != 0 && !m.drained && m.lastOut < wanted && (target < m.nextFeed || sync <= m.nextFeed);
  if (!ahead) m.restartAt(sync);

  const uint64_t count = t.sampleCount();
  QByteArray bytes;
  for (int guard = 0; guard < 1 << 24; ++guard) {
    int64_t shown;
    while (m.decoder->receive(&shown)) {
      m.haveCurrent = true;
      m.lastOut = shown;
      if (shown >= wanted) {
        if (shownAt) *shownAt = shown;
        return m.decoder->convert(out);
      }
    }
    if (m.nextFeed > count) {
      if (m.drained) {
        // The wanted frame never came; show the last one before it.
        if (m.haveCurrent) {
          if (shownAt) *shownAt = m.lastOut;
          return m.decoder->convert(out);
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
    if (!t.readSample(s, &bytes, &why)) return fail(why);
    ++m.decoded;
    if (!m.decoder->send(bytes, si.displayTime(), si.decodeTime)) {
      // A full frame queue: take frames out first, then feed this sample again.
      int64_t shown2;
      bool took = false;
      while (m.decoder->receive(&shown2)) {
        took = true;
        m.haveCurrent = true;
        m.lastOut = shown2;
        if (shown2 >= wanted) {
          m.nextFeed = s;  // not fed yet
          if (shownAt) *shownAt = shown2;
          return m.decoder->convert(out);
        }
      }
      if (took) m.decoder->send(bytes, si.displayTime(), si.decodeTime);
    }
  }
  return fail(QStringLiteral("decoding did not reach sample %1").arg(target));
}

}  // namespace tvx
