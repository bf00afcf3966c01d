// Video encoders: Animation ('rle ', our own AnimationEncoder), H.264 ('avc1', libx264 through
// libavcodec) and MPEG-4 Part 2 ('mp4v', libavcodec's mpeg4).

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/movie/AnimationEncoder.h"
#include "platform/movie/AvSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/Atoms.h"
#include "platform/movie/Yuv420Converter.h"

namespace tvx {

using movie_detail::avFailure;
using movie_detail::installAvLogging;

// Turns pictures into timed samples, through our own Animation coder or through libavcodec, and
// passes finished samples to a track writer. A picture enters through encode(), which hands it to
// the Animation coder or converts it to 4:2:0 and goes on to encodePicture(); both paths end in
// Impl::queue(). That holds one sample back, because its duration is known only from the decode
// time of the sample after it, so a call can give out samples of earlier frames, or none. Frame
// times must strictly rise across the calls, and complete() comes last to drain the encoder and
// let the held sample go.
bool appendEncodedSamples(MovieTrackWriter* track, const std::vector<EncodedSample>& samples, uint32_t description) {
  for (const auto& s : samples) {
    // A run of several samples goes over as one block with one duration; its sync and droppable
    // flags and display offset are not passed on that path.
    bool ok = s.count > 1 ? track->appendSamples(s.data.constData(), size_t(s.data.size()), s.count, s.duration, description)
                          : track->appendSample(s.data, s.duration, {s.sync, s.droppable}, description, s.displayOffset());
    // The samples before the refused one have already been passed to the track.
    if (!ok) return false;
  }
  return true;
}

namespace {

// NAL units of an Annex B stream (start codes 00 00 01 or 00 00 00 01).
std::vector<std::pair<const uint8_t*, size_t>> splitAnnexB(const uint8_t* p, size_t n) {
  // The units point into the input, so they are usable only while that buffer lives and is
  // unchanged.
  std::vector<std::pair<const uint8_t*, size_t>> units;
  // SIZE_MAX means that no start code was seen yet; bytes before the first one belong to no unit.
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= n) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if (start != SIZE_MAX) {
        // Example: in 00 00 01 67 AA 00 00 00 01 the second start code matches at index 6, and
        // stepping back over the zero at index 5 leaves the unit 67 AA.
        size_t end = i;
        while (end > start && p[end - 1] == 0) --end;  // trailing zeros belong to the next start code
        units.push_back({p + start, end - start});
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The last unit runs to the end of the data. A start code with nothing after it adds no unit
  // here, but two in a row give an empty one above, which the callers skip.
  if (start != SIZE_MAX && start < n) units.push_back({p + start, n - start});
  return units;
}

// Looks only at the opening bytes; takePackets() copies a packet without a start code there as it
// is.
bool isAnnexB(const uint8_t* p, size_t n) {
  return (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) || (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1);
}

// avcC from the SPS and PPS of an Annex B header.
QByteArray makeAvcC(const uint8_t* p, size_t n) {
  std::vector<QByteArray> sps, pps;
  for (auto [unit, size] : splitAnnexB(p, n)) {
    if (size == 0) continue;
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, a sequence
    // parameter set, and 0x68 gives 8, a picture parameter set.
    int type = unit[0] & 0x1F;
    if (type == 7) sps.emplace_back(reinterpret_cast<const char*>(unit), qsizetype(size));
    if (type == 8) pps.emplace_back(reinterpret_cast<const char*>(unit), qsizetype(size));
  }
  // Bytes 1 to 3 of the first SPS are read below, hence the least size of 4. The empty result is
  // what create() reports as missing parameter sets.
  if (sps.empty() || pps.empty() || sps[0].size() < 4) return {};
  atoms::ByteWriter w;
  w.u8(1);
  // Profile, compatibility flags and level, copied from the SPS so that the header agrees with the
  // stream.
  w.u8(uint8_t(sps[0][1]));
  w.u8(uint8_t(sps[0][2]));
  w.u8(uint8_t(sps[0][3]));
  w.u8(0xFF);  // four-byte NAL lengths
  // The upper three bits are reserved ones and the lower five hold the count, so one SPS gives
  // 0xE1.
  w.u8(uint8_t(0xE0 | sps.size()));
  for (const auto& s : sps) w.u16(uint16_t(s.size())), w.bytes(s);
  w.u8(uint8_t(pps.size()));
  for (const auto& s : pps) w.u16(uint16_t(s.size())), w.bytes(s);
  int profile = uint8_t(sps[0][1]);
  // The avcC layout has these extra fields only for the High family of profiles. The fixed values
  // hold because open() asks for 8-bit YUV420P.
  if (profile == 100 || profile == 110 || profile == 122 || profile == 144 || profile == 244) {
    w.u8(0xFD);  // 4:2:0
    w.u8(0xF8);  // 8-bit luma
    w.u8(0xF8);  // 8-bit chroma
    w.u8(0);
  }
  return w.bytes();
}

// The wall-clock time of a call, whichever way it returns.
struct Timed {
  // Written by the destructor, so the target must outlive this object.
  double& into;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  ~Timed() { into = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }
};

}  // namespace

// create() sets up either ctx, pkt and converter, or animation alone; the methods tell the two
// paths apart by which of them is set.
struct VideoEncoder::Impl {
  // A copy of the caller's settings, with width and height rounded down to even for the libavcodec
  // codecs; frame sizes are checked against these values.
  VideoEncoderSettings s;
  double lastEncodeSeconds = 0;
  bool h264 = false;
  bool mpeg4 = false;
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  std::unique_ptr<Yuv420Converter> converter;  // of encode(); convertPicture() may run beside encoding
  std::shared_ptr<Yuv420Picture> picture;       // encode()'s own picture
  std::unique_ptr<AnimationEncoder> animation;  // 'rle '
  QByteArray description;
  bool finished = false;
  int64_t framesIn = 0;
  // Time of the last accepted frame; the start value lets a first frame have a negative time.
  int64_t lastPts = INT64_MIN;
  bool havePending = false;
  // The sample held back by queue(), meaningful only while havePending is true.
  EncodedSample pending;

  ~Impl() {
    avcodec_free_context(&ctx);
    av_packet_free(&pkt);
  }

  // Needs a non-null error. On failure ctx may stay allocated, and the destructor frees it.
  bool open(QString* error) {
    avcodec_free_context(&ctx);
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
      *error = QStringLiteral("out of memory for the encoder");
      return false;
    }
    ctx->width = s.width;
    ctx->height = s.height;
    // One tick is 1/timeScale second, so display times go in and packet times come out without
    // conversion: at a scale of 600, time 300 is half a second.
    ctx->time_base = AVRational{1, int(s.timeScale)};
    ctx->framerate = av_d2q(s.expectedFrameRate > 0 ? s.expectedFrameRate : 30, 100000);
    ctx->thread_count = s.threads;
    if (h264 || mpeg4) {
      ctx->pix_fmt = AV_PIX_FMT_YUV420P;
      ctx->gop_size = s.keyFrameInterval > 0 ? s.keyFrameInterval : 250;
      // MPEG-4 Part 2 keeps its frames in display order: with B-frames, decoding these files
      // through libavcodec showed frames two places late.
      ctx->max_b_frames = s.allowFrameReordering && h264 ? 3 : 0;
      // Puts the parameter sets into extradata, from which create() builds the sample description;
      // without it there would be nothing there to read.
      ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      // H.264 states BT.709 in its stream; MPEG-4 Part 2 states nothing, and decoders read it
      // as BT.601.
      ctx->colorspace = h264 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
      ctx->color_primaries = h264 ? AVCOL_PRI_BT709 : AVCOL_PRI_BT470BG;
      ctx->color_trc = h264 ? AVCOL_TRC_BT709 : AVCOL_TRC_GAMMA28;
      ctx->color_range = AVCOL_RANGE_MPEG;
      if (s.bitRate > 0) {
        ctx->bit_rate = s.bitRate;
        if (s.rateBufferBits > 0) {
          // The field is an int, so a larger buffer size is clamped before the cast.
          ctx->rc_buffer_size = int(qMin<int64_t>(s.rateBufferBits, INT_MAX));
          ctx->rc_max_rate = s.bitRate;
        }
      }
    }
    if (mpeg4 && s.bitRate <= 0) {
      // Constant quantiser: 1 (finest) at the highest quality up to 21 at the lowest.
      const double q = s.lossless ? 1.0 : qBound(0.0, s.quality, 1.0);
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      // Quality 0.5 gives quantiser 11, stored in lambda units as 11 * 118 = 1298. encodePicture()
      // copies this value into each frame.
      ctx->global_quality = int(FF_QP2LAMBDA * (1.0 + 20.0 * (1.0 - q)));
    }
    if (h264) {
      QByteArray preset = s.preset.isEmpty() ? QByteArray("medium") : s.preset.toLatin1();
      av_opt_set(ctx->priv_data, "preset", preset.constData(), 0);
      if (s.lossless) {
        av_opt_set_int(ctx->priv_data, "qp", 0, 0);  // libx264's lossless mode
      } else if (s.bitRate <= 0) {
        // A lower rate factor is finer: quality 1 gives 6, 0.5 gives 23 and 0 gives 40.
        double crf = 40.0 - 34.0 * qBound(0.0, s.quality, 1.0);
        av_opt_set_double(ctx->priv_data, "crf", crf, 0);
      }
      // Makes a forced I-frame an IDR frame, so that decoding can start at a frame sent with
      // forceKeyFrame.
      av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
      // A negative maxFrameDelay takes neither branch and leaves the look-ahead to the preset.
      if (s.maxFrameDelay == 0) {
        // No look-ahead, no B-frames, threads over slices of one frame instead of over frames.
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        ctx->max_b_frames = 0;
      } else if (s.maxFrameDelay > 0) {
        // libx264 holds back its look-ahead and one frame more (to choose the B-frames of a run
        // at most as long): slices, not frames, go to the threads (each frame thread holds a
        // frame more).
        ctx->max_b_frames = std::min(ctx->max_b_frames, s.maxFrameDelay - 1);
        // A delay of 4 frames gives a look-ahead of 3 and at most 3 B-frames; a delay of 1 gives 0
        // for both.
        av_opt_set_int(ctx->priv_data, "rc-lookahead", s.maxFrameDelay - 1, 0);
        av_opt_set(ctx->priv_data, "x264-params", "sync-lookahead=0:sliced-threads=1", 0);
      }
    }
    // The encoder reads the private options when it opens, so they must all be set before this
    // call.
    int rc = avcodec_open2(ctx, codec, nullptr);
    if (rc < 0) {
      *error = avFailure("avcodec_open2", rc);
      return false;
    }
    return true;
  }

  // Takes out whatever is ready after a frame went in. With look-ahead or B-frames that may be
  // nothing for several frames, and several packets when draining.
  void takePackets(std::vector<EncodedSample>* out) {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      EncodedSample e;
      e.displayTime = pkt->pts;
      e.decodeTime = pkt->dts == AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      e.sync = pkt->flags & AV_PKT_FLAG_KEY;
      e.droppable = pkt->flags & AV_PKT_FLAG_DISPOSABLE;
      if (h264 && isAnnexB(pkt->data, size_t(pkt->size))) {
        // MP4/QuickTime samples hold length-prefixed NAL units.
        atoms::ByteWriter w;
        bool anySlice = false, allUnreferenced = true;
        for (auto [unit, size] : splitAnnexB(pkt->data, size_t(pkt->size))) {
          if (size == 0) continue;
          int type = unit[0] & 0x1F;
          // Types 1 and 5 are coded slices; other units, such as parameter sets, say nothing about
          // whether the picture is referenced.
          if (type == 1 || type == 5) {
            anySlice = true;
            // These two bits are nal_ref_idc, zero when no other picture refers to this one: 0x01
            // gives 0, 0x41 gives 2.
            if ((unit[0] >> 5) & 3) allUnreferenced = false;
          }
          // The length takes four bytes because makeAvcC() declares that size; the two must change
          // together.
          w.u32(uint32_t(size));
          w.bytes(unit, qsizetype(size));
        }
        e.data = w.bytes();
        // Only ever adds the flag, so one set from the packet stays. Without a slice there is no
        // evidence, hence anySlice.
        if (anySlice && allUnreferenced) e.droppable = true;
      } else {
        e.data = QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size);
      }
      // The units above point into the packet, so it is released only after their bytes were
      // copied.
      av_packet_unref(pkt);
      queue(std::move(e), out);
    }
  }

  // Holds a sample back until the next one gives its decode duration.
  void queue(EncodedSample e, std::vector<EncodedSample>* out) {
    if (havePending) {
      // Durations are counted in decode time, which differs from display time when B-frames
      // reorder: decode times -100 and 0 give 100. Times that run backwards give 0 rather than a
      // negative duration.
      pending.duration = qMax<int64_t>(0, e.decodeTime - pending.decodeTime);
      out->push_back(std::move(pending));
    }
    pending = std::move(e);
    havePending = true;
  }
  // An Animation sample, coded or repeated, shown from `displayTime`.
  bool queueAnimation(EncodedSample e, int64_t displayTime, std::vector<EncodedSample>* out) {
    // Returns before any state changes, so the same display time can be tried again.
    if (e.data.isEmpty()) return false;
    // Animation frames are not reordered, so both times are the same.
    e.decodeTime = e.displayTime = displayTime;
    ++framesIn;
    lastPts = displayTime;
    queue(std::move(e), out);
    return true;
  }
};

VideoEncoder::VideoEncoder() : d(std::make_unique<Impl>()) {}
VideoEncoder::~VideoEncoder() = default;

// Each later step runs only while `why` is still empty, so the first reason is the one reported.
std::unique_ptr<VideoEncoder> VideoEncoder::create(const VideoEncoderSettings& settings, QString* error) {
  installAvLogging();
  QString why;
  std::unique_ptr<VideoEncoder> e(new VideoEncoder);
  Impl& d = *e->d;
  d.s = settings;
  if (settings.width <= 0 || settings.height <= 0 || settings.timeScale == 0) {
    why = QStringLiteral("invalid encoder size %1x%2").arg(settings.width).arg(settings.height);
  } else if (settings.codec == fourCC("avc1")) {
    d.h264 = true;
    // 4:2:0 needs even sizes; an odd last row or column is left out.
    d.s.width &= ~1;
    d.s.height &= ~1;
    d.codec = avcodec_find_encoder_by_name("libx264");
    if (!d.codec) why = QStringLiteral("this libavcodec has no libx264 encoder");
  } else if (settings.codec == fourCC("mp4v")) {
    d.mpeg4 = true;
    // 641x481 becomes 640x480. encode() still accepts the 641x481 frame, since it asks only for at
    // least this size.
    d.s.width &= ~1;
    d.s.height &= ~1;
    d.codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!d.codec) why = QStringLiteral("this libavcodec has no MPEG-4 encoder");
  } else if (settings.codec == fourCC("rle ")) {
    d.animation = AnimationEncoder::create(settings.width, settings.height, settings.alpha,
                                           settings.keyFrameInterval > 0 ? settings.keyFrameInterval : 30, &why);
    if (d.animation) d.animation->setThreadCount(settings.threads);
  } else {
    why = QStringLiteral("no video encoder for '%1'").arg(fourCCString(settings.codec));
  }
  const bool viaAvcodec = d.h264 || d.mpeg4;
  if (why.isEmpty() && viaAvcodec) d.open(&why);
  if (why.isEmpty() && viaAvcodec) {
    d.pkt = av_packet_alloc();
    if (!d.pkt) why = QStringLiteral("out of memory for the encoder");
    // The matrix must match the colour space that open() states for the codec, or decoders would
    // show shifted colours.
    d.converter = std::make_unique<Yuv420Converter>(d.s.width, d.s.height,
                                                    d.mpeg4 ? Yuv420Converter::Matrix::Bt601 : Yuv420Converter::Matrix::Bt709);
  }
  if (why.isEmpty()) {
    if (d.h264) {
      // The extradata exists only once open() has succeeded.
      QByteArray avcc = makeAvcC(d.ctx->extradata, size_t(d.ctx->extradata_size));
      if (avcc.isEmpty()) {
        why = QStringLiteral("the H.264 encoder gave no parameter sets");
      } else {
        d.description = makeVideoSampleDescription(fourCC("avc1"), d.s.width, d.s.height, 24, "H.264",
                                                   {{fourCC("avcC"), avcc}});
      }
    } else if (d.mpeg4) {
      QByteArray config(reinterpret_cast<const char*>(d.ctx->extradata), d.ctx->extradata_size);
      if (config.isEmpty()) {
        why = QStringLiteral("the MPEG-4 encoder gave no configuration");
      } else {
        const uint32_t rate = uint32_t(qMax<int64_t>(0, d.s.bitRate));
        d.description = makeVideoSampleDescription(
            fourCC("mp4v"), d.s.width, d.s.height, 24, "MPEG-4 Video",
            {{fourCC("esds"), makeEsds(0x20, 0x11, config, rate, rate, 0)}});
      }
    } else {
      d.description = makeVideoSampleDescription(fourCC("rle "), d.s.width, d.s.height, d.s.alpha ? 32 : 24,
                                                 "Animation");
    }
  }
  if (!why.isEmpty()) {
    if (error) *error = why;
    return nullptr;
  }
  return e;
}

const VideoEncoderSettings& VideoEncoder::settings() const { return d->s; }
// The converter exists only for the libavcodec codecs, so this also tells whether makePicture()
// and convertPicture() can work.
bool VideoEncoder::takesPictures() const { return bool(d->converter); }

std::shared_ptr<Yuv420Picture> VideoEncoder::makePicture() const {
  return d->converter ? Yuv420Picture::create(d->s.width, d->s.height) : nullptr;
}

bool VideoEncoder::convertPicture(const FrameBuffer& frame, Yuv420Picture& picture) const {
  return d->converter && d->converter->convert(frame, picture);
}
QByteArray VideoEncoder::sampleDescription() const { return d->description; }

// The changed rows serve the Animation coder only; the other codecs convert and code the whole
// picture.
bool VideoEncoder::encode(const FrameBuffer& buffer, int64_t displayTime, bool forceKeyFrame,
                          std::vector<EncodedSample>* out, int firstChangedRow, int endChangedRow) {
  Impl& m = *d;
  // Still alive during the call to encodePicture() below, so the time covers conversion and coding
  // together. encodePicture() called directly measures nothing.
  Timed timed{m.lastEncodeSeconds};
  if (m.finished) return false;
  if (displayTime <= m.lastPts) {
    logLine(QStringLiteral("VideoEncoder: frame time %1 not after %2").arg(displayTime).arg(m.lastPts));
    return false;
  }
  if (buffer.width() < m.s.width || buffer.height() < m.s.height) {
    logLine(QStringLiteral("VideoEncoder: frame %1x%2 smaller than %3x%4")
                .arg(buffer.width()).arg(buffer.height()).arg(m.s.width).arg(m.s.height));
    return false;
  }
  if (m.animation) {
    EncodedSample e;
    e.data = m.animation->encode(buffer, forceKeyFrame, &e.sync, firstChangedRow, endChangedRow);
    return m.queueAnimation(std::move(e), displayTime, out);
  }
  // Made at the first use and then kept, so a caller that brings its own pictures to
  // encodePicture() does not cause this allocation.
  if (!m.picture) m.picture = Yuv420Picture::create(m.s.width, m.s.height);
  if (!m.picture || !m.converter->convert(buffer, *m.picture)) {
    logLine(QStringLiteral("VideoEncoder: no pixel converter"));
    return false;
  }
  return encodePicture(*m.picture, displayTime, forceKeyFrame, out);
}

bool VideoEncoder::repeatsWithoutPicture() const { return bool(d->animation); }

bool VideoEncoder::isUnchanged(const FrameBuffer& frame, int firstChangedRow, int endChangedRow) const {
  return d->animation && !d->finished && d->animation->isUnchanged(frame, firstChangedRow, endChangedRow);
}

// Adds a sample without a new picture. Only the Animation path has this, and the new time must
// still lie after the last one.
bool VideoEncoder::encodeRepeat(int64_t displayTime, std::vector<EncodedSample>* out) {
  Impl& m = *d;
  Timed timed{m.lastEncodeSeconds};
  if (!m.animation || m.finished || displayTime <= m.lastPts) return false;
  EncodedSample e;
  e.data = m.animation->repeat(&e.sync);
  return m.queueAnimation(std::move(e), displayTime, out);
}

bool VideoEncoder::encodePicture(Yuv420Picture& picture, int64_t displayTime, bool forceKeyFrame,
                                 std::vector<EncodedSample>* out) {
  Impl& m = *d;
  // ctx is null for Animation, which therefore takes no 4:2:0 pictures.
  if (m.finished || !m.ctx) return false;
  if (displayTime <= m.lastPts) {
    logLine(QStringLiteral("VideoEncoder: frame time %1 not after %2").arg(displayTime).arg(m.lastPts));
    return false;
  }
  // Unlike encode(), which takes larger frames, this needs the exact size, as the picture goes to
  // the encoder as it is.
  if (picture.width() != m.s.width || picture.height() != m.s.height) {
    logLine(QStringLiteral("VideoEncoder: picture %1x%2 is not %3x%4")
                .arg(picture.width()).arg(picture.height()).arg(m.s.width).arg(m.s.height));
    return false;
  }
  AVFrame* frame = picture.frame();
  frame->pts = displayTime;
  // Set on every call, because a reused picture would otherwise keep the forced type of an earlier
  // frame.
  frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  // A constant quantiser is taken from each frame (MPEG-4): without it libavcodec's encoder
  // falls back to its finest.
  frame->quality = m.ctx->flags & AV_CODEC_FLAG_QSCALE ? m.ctx->global_quality : 0;
  const int rc = avcodec_send_frame(m.ctx, frame);
  // A refused frame leaves lastPts as it was, so its time remains free for another try.
  if (rc < 0) {
    avFailure("avcodec_send_frame", rc);
    return false;
  }
  ++m.framesIn;
  m.lastPts = displayTime;
  m.takePackets(out);
  return true;
}

double VideoEncoder::lastEncodeSeconds() const { return d->lastEncodeSeconds; }

// Points into the encoder's own state: the next call that queues or releases a sample changes what
// it shows.
const EncodedSample* VideoEncoder::heldSample() const { return d->havePending ? &d->pending : nullptr; }

// Lets the held sample go before the next frame is coded. Held at 100 with the next frame at 250,
// it gets duration 150. That frame should then come at exactly 250, because queue() no longer has
// the sample to correct.
bool VideoEncoder::releaseHeldBefore(int64_t nextDisplayTime, std::vector<EncodedSample>* out) {
  Impl& m = *d;
  // The next time must lie after the last frame, which also keeps the duration above zero.
  if (!m.animation || m.finished || !m.havePending || nextDisplayTime <= m.lastPts) return false;
  m.pending.duration = nextDisplayTime - m.pending.decodeTime;
  out->push_back(std::move(m.pending));
  m.pending = EncodedSample();
  m.havePending = false;
  return true;
}

bool VideoEncoder::complete(int64_t nextDisplayTime, std::vector<EncodedSample>* out) {
  Impl& m = *d;
  if (m.finished) return true;
  // Set before draining, so that no further frame is accepted even when the drain fails.
  m.finished = true;
  if (m.ctx) {
    // A null frame tells libavcodec that the input has ended, after which takePackets() gets the
    // frames it had delayed.
    int rc = avcodec_send_frame(m.ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
      avFailure("avcodec_send_frame", rc);
      return false;
    }
    m.takePackets(out);
  }
  if (m.havePending) {
    // The last sample's decode duration reaches to where the last frame stops being shown, so
    // that the media's decode end is its display end (with reordering the decode times start
    // before the display times).
    int64_t end = qMax<int64_t>(nextDisplayTime, m.lastPts + 1);
    // With a decode time of 700 and an end of 1000 the duration is 300. An end not after the last
    // frame is moved to one tick past it, and the duration is at least 1.
    m.pending.duration = qMax<int64_t>(1, end - m.pending.decodeTime);
    out->push_back(std::move(m.pending));
    m.havePending = false;
  }
  return true;
}

}  // namespace tvx
