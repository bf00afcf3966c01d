// Sound encoders (AAC, ALAC, linear PCM) and decoders through libavcodec.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>

#include "platform/movie/Atoms.h"
#include "platform/movie/AvSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {

using movie_detail::avFailure;
using movie_detail::installAvLogging;

namespace {

// Full scale is 2^(bits−1), as the decoders read it, so integer sound read and written again
// keeps its bits; +1.0 clips to the largest value.
int32_t toInt(float v, int bits) {
  const double full = double(int64_t(1) << (bits - 1));
  const double x = std::nearbyint(double(qBound(-1.0f, v, 1.0f)) * full);
  return int32_t(qBound(-full, x, full - 1));
}

}  // namespace

struct AudioEncoder::Impl {
  AudioEncoderSettings s;
  enum class Kind { Pcm, Aac, Alac } kind = Kind::Pcm;
  // PCM layout.
  int bytesPerChannel = 2;
  bool bigEndian = false;
  bool floatSamples = false;
  // Compressed.
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::vector<float> pending;  // interleaved frames not yet encoded
  int64_t framesSent = 0;
  bool finished = false;
  QByteArray description;

  ~Impl() {
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }

  void takePackets(std::vector<EncodedSample>* out) {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      EncodedSample e;
      e.data = QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size);
      e.displayTime = e.decodeTime = pkt->pts;
      e.duration = pkt->duration > 0 ? pkt->duration : ctx->frame_size;
      e.sync = true;
      out->push_back(std::move(e));
      av_packet_unref(pkt);
    }
  }

  bool sendFrame(const float* interleaved, int frames, std::vector<EncodedSample>* out) {
    frame->nb_samples = frames;
    int rc = av_frame_make_writable(frame);
    if (rc < 0) {
      avFailure("av_frame_make_writable", rc);
      return false;
    }
    const int ch = s.channels;
    for (int c = 0; c < ch; ++c) {
      if (ctx->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        float* dst = reinterpret_cast<float*>(frame->data[c]);
        for (int i = 0; i < frames; ++i) dst[i] = interleaved[i * ch + c];
      } else if (ctx->sample_fmt == AV_SAMPLE_FMT_S16P) {
        int16_t* dst = reinterpret_cast<int16_t*>(frame->data[c]);
        for (int i = 0; i < frames; ++i) dst[i] = int16_t(toInt(interleaved[i * ch + c], 16));
      } else {  // S32P with 24 significant bits
        int32_t* dst = reinterpret_cast<int32_t*>(frame->data[c]);
        for (int i = 0; i < frames; ++i) dst[i] = toInt(interleaved[i * ch + c], 24) * 256;
      }
    }
    frame->pts = framesSent;
    framesSent += frames;
    rc = avcodec_send_frame(ctx, frame);
    if (rc < 0) {
      avFailure("avcodec_send_frame", rc);
      return false;
    }
    takePackets(out);
    return true;
  }
};

AudioEncoder::AudioEncoder() : d(std::make_unique<Impl>()) {}
AudioEncoder::~AudioEncoder() = default;

std::unique_ptr<AudioEncoder> AudioEncoder::create(const AudioEncoderSettings& settings, QString* error) {
  installAvLogging();
  std::unique_ptr<AudioEncoder> e(new AudioEncoder);
  Impl& m = *e->d;
  m.s = settings;
  QString why;
  auto fail = [&](const QString& text) -> std::unique_ptr<AudioEncoder> {
    if (error) *error = text;
    return nullptr;
  };
  if (settings.sampleRate <= 0 || settings.channels <= 0 || settings.channels > 64)
    return fail(QStringLiteral("invalid sound format"));
  const FourCC codec = settings.codec;
  if (codec == fourCC("lpcm") || codec == fourCC("sowt") || codec == fourCC("twos")) {
    m.kind = Impl::Kind::Pcm;
    int bits = settings.floatSamples ? 32 : settings.bitsPerChannel;
    if (bits != 16 && bits != 24 && bits != 32) return fail(QStringLiteral("PCM of %1 bits not supported").arg(bits));
    FourCC format = codec;
    if ((codec != fourCC("lpcm") && (bits != 16 || settings.floatSamples)) || settings.sampleRate > 65535)
      format = fourCC("lpcm");
    m.s.codec = format;
    m.bytesPerChannel = bits / 8;
    m.bigEndian = format == fourCC("twos");
    m.floatSamples = settings.floatSamples;
    SoundDescriptionParams p;
    p.format = format;
    p.sampleRate = settings.sampleRate;
    p.channels = settings.channels;
    p.bitsPerChannel = bits;
    p.framesPerPacket = 1;
    p.bytesPerFrame = p.bytesPerPacket = uint32_t(m.bytesPerChannel * settings.channels);
    if (format == fourCC("lpcm"))
      p.lpcmFlags = (settings.floatSamples ? LpcmFloat : LpcmSignedInteger) | LpcmPacked;
    m.description = makeSoundSampleDescription(p);
    return e;
  }
  const AVCodec* c = nullptr;
  if (codec == fourCC("mp4a") || codec == fourCC("aac ")) {
    m.kind = Impl::Kind::Aac;
    m.s.codec = fourCC("mp4a");
    c = avcodec_find_encoder(AV_CODEC_ID_AAC);
  } else if (codec == fourCC("alac")) {
    m.kind = Impl::Kind::Alac;
    c = avcodec_find_encoder(AV_CODEC_ID_ALAC);
  } else {
    return fail(QStringLiteral("no sound encoder for '%1'").arg(fourCCString(codec)));
  }
  if (!c) return fail(QStringLiteral("this libavcodec has no encoder for '%1'").arg(fourCCString(codec)));
  m.ctx = avcodec_alloc_context3(c);
  m.frame = av_frame_alloc();
  m.pkt = av_packet_alloc();
  if (!m.ctx || !m.frame || !m.pkt) return fail(QStringLiteral("out of memory for the encoder"));
  m.ctx->sample_rate = settings.sampleRate;
  av_channel_layout_default(&m.ctx->ch_layout, settings.channels);
  m.ctx->time_base = AVRational{1, settings.sampleRate};
  m.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (m.kind == Impl::Kind::Aac) {
    m.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.ctx->bit_rate = settings.bitRate > 0 ? settings.bitRate : 128000;
  } else {
    bool deep = settings.bitsPerChannel > 16;
    m.ctx->sample_fmt = deep ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
    m.ctx->bits_per_raw_sample = deep ? 24 : 16;
  }
  int rc = avcodec_open2(m.ctx, c, nullptr);
  if (rc < 0) return fail(avFailure("avcodec_open2", rc));
  m.frame->format = m.ctx->sample_fmt;
  av_channel_layout_copy(&m.frame->ch_layout, &m.ctx->ch_layout);
  m.frame->sample_rate = settings.sampleRate;
  m.frame->nb_samples = m.ctx->frame_size > 0 ? m.ctx->frame_size : 4096;
  rc = av_frame_get_buffer(m.frame, 0);
  if (rc < 0) return fail(avFailure("av_frame_get_buffer", rc));
  QByteArray extradata(reinterpret_cast<const char*>(m.ctx->extradata), m.ctx->extradata_size);
  SoundDescriptionParams p;
  p.sampleRate = settings.sampleRate;
  p.channels = settings.channels;
  p.bitsPerChannel = m.kind == Impl::Kind::Alac ? m.ctx->bits_per_raw_sample : 16;
  p.framesPerPacket = uint32_t(m.frame->nb_samples);
  p.bytesPerPacket = 0;
  p.bytesPerFrame = 0;
  if (m.kind == Impl::Kind::Aac) {
    p.format = fourCC("mp4a");
    uint32_t rate = uint32_t(m.ctx->bit_rate);
    p.cookieAtoms = {{fourCC("mp4a"), QByteArray(4, '\0')},
                     {fourCC("esds"), makeAudioEsds(0x40, extradata, rate, rate, 6144 * uint32_t(settings.channels))}};
  } else {
    p.format = fourCC("alac");
    if (extradata.size() < 36) return fail(QStringLiteral("the ALAC encoder gave no magic cookie"));
    // The encoder's cookie is a whole 'alac' atom; keep its payload.
    p.cookieAtoms = {{fourCC("alac"), extradata.mid(8)}};
  }
  m.description = makeSoundSampleDescription(p);
  return e;
}

const AudioEncoderSettings& AudioEncoder::settings() const { return d->s; }
QByteArray AudioEncoder::sampleDescription() const { return d->description; }
uint32_t AudioEncoder::timeScale() const { return uint32_t(d->s.sampleRate); }
int64_t AudioEncoder::primingFrames() const { return d->ctx ? d->ctx->initial_padding : 0; }

bool AudioEncoder::encode(const float* interleaved, int frames, std::vector<EncodedSample>* out) {
  Impl& m = *d;
  if (m.finished || frames < 0) return false;
  if (frames == 0) return true;
  const int ch = m.s.channels;
  if (m.kind == Impl::Kind::Pcm) {
    EncodedSample e;
    e.data.resize(qsizetype(frames) * ch * m.bytesPerChannel);
    auto* p = reinterpret_cast<uint8_t*>(e.data.data());
    for (qsizetype i = 0; i < qsizetype(frames) * ch; ++i) {
      uint32_t bits;
      if (m.floatSamples) {
        float f = interleaved[i];
        std::memcpy(&bits, &f, 4);
      } else {
        bits = uint32_t(toInt(interleaved[i], m.bytesPerChannel * 8));
      }
      for (int b = 0; b < m.bytesPerChannel; ++b) {
        int shift = m.bigEndian ? (m.bytesPerChannel - 1 - b) * 8 : b * 8;
        *p++ = uint8_t(bits >> shift);
      }
    }
    e.count = uint32_t(frames);
    e.duration = 1;
    e.displayTime = e.decodeTime = m.framesSent;
    m.framesSent += frames;
    out->push_back(std::move(e));
    return true;
  }
  m.pending.insert(m.pending.end(), interleaved, interleaved + qsizetype(frames) * ch);
  const int size = m.ctx->frame_size > 0 ? m.ctx->frame_size : 4096;
  size_t used = 0;
  while ((m.pending.size() - used) / size_t(ch) >= size_t(size)) {
    if (!m.sendFrame(m.pending.data() + used, size, out)) return false;
    used += size_t(size) * size_t(ch);
  }
  m.pending.erase(m.pending.begin(), m.pending.begin() + qsizetype(used));
  return true;
}

bool AudioEncoder::complete(std::vector<EncodedSample>* out) {
  Impl& m = *d;
  if (m.finished) return true;
  m.finished = true;
  if (m.kind == Impl::Kind::Pcm) return true;
  const int ch = m.s.channels;
  if (!m.pending.empty() && !m.sendFrame(m.pending.data(), int(m.pending.size() / size_t(ch)), out)) return false;
  m.pending.clear();
  int rc = avcodec_send_frame(m.ctx, nullptr);
  if (rc < 0 && rc != AVERROR_EOF) {
    avFailure("avcodec_send_frame", rc);
    return false;
  }
  m.takePackets(out);
  return true;
}

// ---- decoder -------------------------------------------------------------------------------------

struct AudioDecoder::Impl {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* swr = nullptr;
  int swrFormat = -1, swrRate = 0, swrChannels = 0;
  bool errorLogged = false;

  ~Impl() {
    avcodec_free_context(&ctx);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    swr_free(&swr);
  }

  bool takeFrames(std::vector<float>* out) {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const int ch = frame->ch_layout.nb_channels;
      if (!swr || swrFormat != frame->format || swrRate != frame->sample_rate || swrChannels != ch) {
        swr_free(&swr);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, ch);
        int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (rc < 0 || swr_init(swr) < 0) {
          avFailure("swr_init", rc);
          swr_free(&swr);
          return false;
        }
        swrFormat = frame->format, swrRate = frame->sample_rate, swrChannels = ch;
      }
      size_t at = out->size();
      out->resize(at + size_t(frame->nb_samples) * size_t(ch));
      uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out->data() + at)};
      int got = swr_convert(swr, dst, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                            frame->nb_samples);
      out->resize(at + size_t(qMax(0, got)) * size_t(ch));
      av_frame_unref(frame);
    }
    return true;
  }
};

AudioDecoder::AudioDecoder() : d(std::make_unique<Impl>()) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::create(const CodecConfig& config, QString* error) {
  auto fail = [&](const QString& why) -> std::unique_ptr<AudioDecoder> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<AudioDecoder> dec(new AudioDecoder);
  Impl& m = *dec->d;
  movie_detail::AvDecoderParts parts;
  const QString why =
      movie_detail::openAvDecoder(config.parameters(), AVMEDIA_TYPE_AUDIO, config.codecName(), -1, &parts);
  m.ctx = parts.ctx;
  m.pkt = parts.pkt;
  m.frame = parts.frame;
  if (!why.isEmpty()) return fail(why);
  return dec;
}

int AudioDecoder::sampleRate() const { return d->ctx->sample_rate; }
int AudioDecoder::channels() const { return d->ctx->ch_layout.nb_channels; }

bool AudioDecoder::decode(const QByteArray& packet, std::vector<float>* out) {
  Impl& m = *d;
  av_packet_unref(m.pkt);
  if (av_new_packet(m.pkt, int(packet.size())) < 0) return false;
  std::memcpy(m.pkt->data, packet.constData(), size_t(packet.size()));
  int rc = avcodec_send_packet(m.ctx, m.pkt);
  if (rc < 0) {
    if (!m.errorLogged) avFailure("avcodec_send_packet", rc);
    m.errorLogged = true;
    return false;
  }
  return m.takeFrames(out);
}

bool AudioDecoder::drain(std::vector<float>* out) {
  avcodec_send_packet(d->ctx, nullptr);
  return d->takeFrames(out);
}

void AudioDecoder::flush() { avcodec_flush_buffers(d->ctx); }

}  // namespace tvx
