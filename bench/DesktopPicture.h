// A screen-like picture for the movie benchmarks: flat panels, a gradient, lines of "text" and a
// window that moves by (stepX, stepY) points per frame, so delta frames have something to encode.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdint>

#include "platform/movie/FrameBuffer.h"

namespace tvx::bench {

inline void drawDesktopPicture(FrameBuffer& f, int frame, int stepX, int stepY) {
  const int w = f.width(), h = f.height();
  for (int y = 0; y < h; ++y) {
    uint32_t* row = f.scanLine(y);
    for (int x = 0; x < w; ++x) {
      uint32_t c = y < 24 ? 0xFFE0E0E0u : 0xFF204060u + uint32_t((x / 8) & 0x1F);
      if (y > 100 && y < 900 && x > 200 && x < 1400) c = ((y / 18) % 2 && (x * 7 + y) % 11 < 6) ? 0xFF202020u : 0xFFFFFFFFu;
      row[x] = c;
    }
  }
  const int wx = 300 + (frame * stepX) % 1200, wy = 200 + (frame * stepY) % 600;
  for (int y = wy; y < wy + 240 && y < h; ++y)
    for (int x = wx; x < wx + 320 && x < w; ++x)
      f.scanLine(y)[x] = 0xFF000000u | uint32_t((x * 3 + y + frame * 5) & 0xFF) << 8;
}

// The arrow cursor of the benchmarks' scenes: white with a black rim, antialiased, on
// transparency (premultiplied ARGB).
inline QImage cursorArrowImage(int size) {
  QImage cursor(size, size, QImage::Format_ARGB32_Premultiplied);
  cursor.fill(Qt::transparent);
  QPainter k(&cursor);
  k.setRenderHint(QPainter::Antialiasing);
  k.setBrush(Qt::white);
  k.setPen(QPen(Qt::black, 2));
  k.drawPolygon(QPolygon({QPoint(2, 2), QPoint(2, 26), QPoint(9, 19), QPoint(14, 30), QPoint(18, 28), QPoint(13, 17), QPoint(22, 17)}));
  return cursor;
}

}  // namespace tvx::bench
