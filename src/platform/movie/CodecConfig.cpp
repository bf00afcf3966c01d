#include "platform/movie/CodecConfig.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>

#include "platform/movie/MovieFile.h"

namespace tvx {

namespace {

uint32_t littleEndianTag(FourCC code) {
  return ((code >> 24) & 0xFF) | ((code >> 8) & 0xFF00) | ((code << 8) & 0xFF0000) | ((code << 24) & 0xFF000000u);
}

void setExtradata(AVCodecParameters* p, const QByteArray& bytes) {
  av_freep(&p->extradata);
  p->extradata_size = 0;
  if (bytes.isEmpty()) return;
  p->extradata = static_cast<uint8_t*>(av_mallocz(size_t(bytes.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!p->extradata) return;
  std::memcpy(p->extradata, bytes.constData(), size_t(bytes.size()));
  p->extradata_size = int(bytes.size());
}

AVCodecID lookupTag(const AVCodecTag* table, FourCC format) {
  const AVCodecTag* const tables[] = {table, nullptr};
  return av_codec_get_id(tables, littleEndianTag(format));
}

AVCodecID pcmCodec(bool isFloat, bool bigEndian, bool isSigned, int bits) {
  if (isFloat) {
    if (bits == 32) return bigEndian ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
    if (bits == 64) return bigEndian ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
    return AV_CODEC_ID_NONE;
  }
  switch (bits) {
    case 8:
      return isSigned ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16:
      return bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24:
      return bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32:
      return bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

}  // namespace

CodecConfig::CodecConfig() : parameters_(avcodec_parameters_alloc()) {}

CodecConfig::~CodecConfig() { avcodec_parameters_free(&parameters_); }

std::shared_ptr<CodecConfig> CodecConfig::fromParameters(const AVCodecParameters* parameters) {
  auto c = std::make_shared<CodecConfig>();
  if (!c->parameters_ || avcodec_parameters_copy(c->parameters_, parameters) < 0) return nullptr;
  return c;
}

std::shared_ptr<CodecConfig> CodecConfig::fromDescription(const SampleDescription& d) {
  auto c = std::make_shared<CodecConfig>();
  AVCodecParameters* p = c->parameters_;
  if (!p) return nullptr;
  p->codec_tag = littleEndianTag(d.format);
  if (d.kind == TrackKind::Video) {
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->width = d.width;
    p->height = d.height;
    p->bits_per_coded_sample = d.depth;
    switch (d.format) {
      case fourCC("avc1"):
      case fourCC("avc3"):
        p->codec_id = AV_CODEC_ID_H264;
        setExtradata(p, d.extension(fourCC("avcC")));
        break;
      case fourCC("hvc1"):
      case fourCC("hev1"):
        p->codec_id = AV_CODEC_ID_HEVC;
        setExtradata(p, d.extension(fourCC("hvcC")));
        break;
      case fourCC("av01"):
        p->codec_id = AV_CODEC_ID_AV1;
        setExtradata(p, d.extension(fourCC("av1C")));
        break;
      case fourCC("mp4v"): {
        uint8_t objectType = 0;
        QByteArray dsi;
        p->codec_id = AV_CODEC_ID_MPEG4;
        if (parseEsds(d.extension(fourCC("esds")), &objectType, &dsi)) setExtradata(p, dsi);
        break;
      }
      default:
        p->codec_id = lookupTag(avformat_get_mov_video_tags(), d.format);
        break;
    }
  } else if (d.kind == TrackKind::Sound) {
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->sample_rate = int(std::lround(d.sampleRate));
    av_channel_layout_default(&p->ch_layout, qMax(1, d.channels));
    p->bits_per_coded_sample = d.bitsPerChannel;
    bool big = true;
    QByteArray enda = d.extension(fourCC("enda"));
    if (enda.size() >= 2 && enda[1] != 0) big = false;
    switch (d.format) {
      case fourCC("mp4a"): {
        uint8_t objectType = 0;
        QByteArray dsi;
        if (!parseEsds(d.extension(fourCC("esds")), &objectType, &dsi)) objectType = 0x40;
        switch (objectType) {
          case 0x40:
          case 0x66:
          case 0x67:
          case 0x68:
            p->codec_id = AV_CODEC_ID_AAC;
            break;
          case 0x69:
          case 0x6B:
            p->codec_id = AV_CODEC_ID_MP3;
            break;
          case 0xA5:
            p->codec_id = AV_CODEC_ID_AC3;
            break;
          case 0xA6:
            p->codec_id = AV_CODEC_ID_EAC3;
            break;
          case 0xAD:
            p->codec_id = AV_CODEC_ID_OPUS;
            break;
          default:
            p->codec_id = AV_CODEC_ID_NONE;
        }
        setExtradata(p, dsi);
        break;
      }
      case fourCC("alac"):
        p->codec_id = AV_CODEC_ID_ALAC;
        setExtradata(p, d.extensionAtom(fourCC("alac")));
        break;
      case fourCC("lpcm"):
        p->codec_id = pcmCodec(d.lpcmFlags & LpcmFloat, d.lpcmFlags & LpcmBigEndian, d.lpcmFlags & LpcmSignedInteger,
                               d.bitsPerChannel);
        break;
      case fourCC("sowt"):
        p->codec_id = pcmCodec(false, false, true, d.bitsPerChannel == 8 ? 8 : 16);
        break;
      case fourCC("twos"):
        p->codec_id = pcmCodec(false, true, true, d.bitsPerChannel == 8 ? 8 : 16);
        break;
      case fourCC("in24"):
        p->codec_id = pcmCodec(false, big, true, 24);
        break;
      case fourCC("in32"):
        p->codec_id = pcmCodec(false, big, true, 32);
        break;
      case fourCC("fl32"):
        p->codec_id = pcmCodec(true, big, true, 32);
        break;
      case fourCC("fl64"):
        p->codec_id = pcmCodec(true, big, true, 64);
        break;
      case fourCC("raw "):
        p->codec_id = AV_CODEC_ID_PCM_U8;
        break;
      default:
        p->codec_id = lookupTag(avformat_get_mov_audio_tags(), d.format);
        break;
    }
    if (d.bytesPerFrame > 0 && d.framesPerPacket <= 1) p->block_align = int(d.bytesPerFrame);
    if (p->codec_id >= AV_CODEC_ID_PCM_S16LE && p->codec_id < AV_CODEC_ID_ADPCM_IMA_QT) {
      int bytes = av_get_bits_per_sample(p->codec_id) / 8;
      p->block_align = bytes * qMax(1, d.channels);
      p->bits_per_coded_sample = bytes * 8;
    }
  } else {
    return nullptr;
  }
  if (p->codec_id == AV_CODEC_ID_NONE || !avcodec_find_decoder(p->codec_id)) return nullptr;
  return c;
}

QString CodecConfig::codecName() const { return QString::fromLatin1(avcodec_get_name(parameters_->codec_id)); }
bool CodecConfig::isVideo() const { return parameters_->codec_type == AVMEDIA_TYPE_VIDEO; }
bool CodecConfig::isAudio() const { return parameters_->codec_type == AVMEDIA_TYPE_AUDIO; }
int CodecConfig::width() const { return parameters_->width; }
int CodecConfig::height() const { return parameters_->height; }
int CodecConfig::sampleRate() const { return parameters_->sample_rate; }
int CodecConfig::channels() const { return parameters_->ch_layout.nb_channels; }

// The default decoder configuration of a track comes from its sample description.
std::shared_ptr<const CodecConfig> MovieTrack::codecConfig(uint32_t descriptionIndex) const {
  const SampleDescription* d = sampleDescription(descriptionIndex);
  return d ? CodecConfig::fromDescription(*d) : nullptr;
}

}  // namespace tvx
