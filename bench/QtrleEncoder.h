#pragma once
// libavcodec's Animation (qtrle) encoder as the yardstick of our own: one thread, 32-bit ARGB
// input, time base 1/600. Frames are converted from our buffers before the timing.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QtEndian>

#include "platform/movie/FrameBuffer.h"

namespace tvx::bench {

struct QtrleEncoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = av_packet_alloc();

  // `gop` 1 makes every frame a key frame.
  QtrleEncoder(int width, int height, int gop) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
    ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) return;
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, 600};
    ctx->pix_fmt = AV_PIX_FMT_ARGB;
    ctx->gop_size = gop;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  }
  ~QtrleEncoder() {
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  QtrleEncoder(const QtrleEncoder&) = delete;
  QtrleEncoder& operator=(const QtrleEncoder&) = delete;

  // A frame of the encoder's size in its ARGB bytes (our native 0xAARRGGBB words, big-endian).
  AVFrame* newFrame() const {
    AVFrame* av = av_frame_alloc();
    av->format = AV_PIX_FMT_ARGB;
    av->width = ctx->width;
    av->height = ctx->height;
    av_frame_get_buffer(av, 0);
    return av;
  }
  static void convert(const FrameBuffer& from, AVFrame* to) {
    av_frame_make_writable(to);
    for (int y = 0; y < to->height; ++y) {
      const uint32_t* s = from.scanLine(y);
      uint8_t* d = to->data[0] + ptrdiff_t(y) * to->linesize[0];
      for (int x = 0; x < to->width; ++x) qToBigEndian(s[x], d + 4 * x);
    }
  }
  // Encodes the frame shown from `pts`; answers the bytes of the packets it gave.
  size_t encode(AVFrame* frame, int64_t pts) {
    frame->pts = pts;
    size_t bytes = 0;
    avcodec_send_frame(ctx, frame);
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      bytes += size_t(pkt->size);
      av_packet_unref(pkt);
    }
    return bytes;
  }
};

}  // namespace tvx::bench
