#pragma once
// The picture the tests' Wayland client shows, and how a recorded frame is told from it: tiles
// of kTile x kTile pixels whose red and green name the tile's column and row and whose blue is
// the picture's number (modulo 256). A frame read back from a movie names the picture it shows
// and where on the screen it was cut from, and a frame that mixes two pictures is seen.

#include <QPoint>
#include <QtGlobal>
#include <QRect>
#include <optional>

namespace tvx::test {

constexpr int kTile = 60;

inline quint32 testPictureColour(int tileX, int tileY, int number) {
  return 0xff000000u | (quint32(tileX * 8 % 256) << 16) | (quint32(tileY * 14 % 256) << 8) | quint32(number * 37 % 256);
}
// The pixel at screen pixel (x, y) of picture `number`.
inline quint32 testPicturePixel(int x, int y, int number) { return testPictureColour(x / kTile, y / kTile, number); }
// The picture's number modulo 256 from the blue of one of its pixels.
inline int testPictureNumber(quint32 pixel) {
  for (int n = 0; n < 256; ++n)
    if (quint32(n * 37 % 256) == (pixel & 0xff)) return n;
  return -1;
}

}  // namespace tvx::test
