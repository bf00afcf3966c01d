// The planar GBRA frame of a picture, for libavfilter peers that take the same pixels as our
// filters (converted outside the timing).
#pragma once

#include <QImage>

extern "C" {
#include <libavutil/frame.h>
}

namespace tvx::bench {

// A new frame (free it with av_frame_free) holding the premultiplied pixels of `source`, or
// nullptr when no frame could be made.
inline AVFrame* planarFrame(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  f->format = AV_PIX_FMT_GBRAP;
  f->width = image.width();
  f->height = image.height();
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* g = f->data[0] + y * f->linesize[0];
    uint8_t* b = f->data[1] + y * f->linesize[1];
    uint8_t* r = f->data[2] + y * f->linesize[2];
    uint8_t* a = f->data[3] + y * f->linesize[3];
    for (int x = 0; x < image.width(); ++x)
      g[x] = uint8_t(qGreen(s[x])), b[x] = uint8_t(qBlue(s[x])), r[x] = uint8_t(qRed(s[x])), a[x] = uint8_t(qAlpha(s[x]));
  }
  return f;
}

}  // namespace tvx::bench
