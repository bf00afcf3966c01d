#pragma once
// Reading pixels of a picture by y-up coordinates, for drawing tests.

#include <QColor>
#include <QImage>
#include <cmath>

#include "platform/graphics/Image.h"

namespace tvx::test {

// Unpremultiplied colour of the pixel whose lower-left corner is (x, y) on the y-up plane.
inline QColor pixelAt(const Image& image, int x, int y) {
  QImage img = image.qimage();
  return img.pixelColor(x, img.height() - 1 - y);
}

// Premultiplied components 0…1 of the pixel at (x, y), y up.
struct Premultiplied {
  double r, g, b, a;
};
inline Premultiplied premultipliedAt(const Image& image, int x, int y) {
  QImage img = image.qimage();
  QRgb p = reinterpret_cast<const QRgb*>(img.constScanLine(img.height() - 1 - y))[x];
  return {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0, qAlpha(p) / 255.0};
}

inline bool near(double a, double b, double tolerance = 2.5 / 255) { return std::abs(a - b) <= tolerance; }

}  // namespace tvx::test
