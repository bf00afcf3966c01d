#include "platform/graphics/Image.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <atomic>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageData.h"

namespace tvx {

namespace {
std::atomic<quint64> gNextImageId{1};

std::shared_ptr<ImageData> makeData(QImage pixels, Size size) {
  auto d = std::make_shared<ImageData>();
  d->pixels = std::move(pixels);
  d->pixels.setDotsPerMeterX(kPointsDotsPerMeter);
  d->pixels.setDotsPerMeterY(kPointsDotsPerMeter);
  d->size = size;
  d->scaleX = size.width > 0 ? d->pixels.width() / double(size.width) : 1;
  d->scaleY = size.height > 0 ? d->pixels.height() / double(size.height) : 1;
  d->id = gNextImageId++;
  return d;
}

// The size in points of a picture read from a file: by its resolution when it states one.
Size pointSizeOf(const QImage& img) {
  static const int defaultDpm = QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX();
  double w = img.width(), h = img.height();
  if (img.dotsPerMeterX() > 0 && img.dotsPerMeterX() != defaultDpm) w = w * kPointsDotsPerMeter / img.dotsPerMeterX();
  if (img.dotsPerMeterY() > 0 && img.dotsPerMeterY() != defaultDpm) h = h * kPointsDotsPerMeter / img.dotsPerMeterY();
  return {float(w), float(h)};
}

Image readFrom(QImageReader& reader) {
  reader.setAutoTransform(false);
  QImage img = reader.read();
  if (img.isNull()) {
    logCallError("QImageReader::read", long(reader.error()));
    return {};
  }
  return Image::fromQImage(img, pointSizeOf(img));
}
}  // namespace

Image::Image(Size size, float scale) {
  if (!(size.width > 0) || !(size.height > 0) || !(scale > 0)) return;
  int w = int(std::ceil(double(size.width) * scale - 1e-4));
  int h = int(std::ceil(double(size.height) * scale - 1e-4));
  QImage pixels(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
  if (pixels.isNull()) {
    logCallError("QImage allocation", long(w) * h);
    return;
  }
  pixels.fill(Qt::transparent);
  d_ = makeData(std::move(pixels), size);
  d_->scaleX = d_->scaleY = scale;
}

Image Image::fromQImage(const QImage& pixels, Size pointSize) {
  if (pixels.isNull()) return {};
  Image img;
  QImage converted = pixels.format() == QImage::Format_ARGB32_Premultiplied
                         ? pixels
                         : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Size size = pointSize;
  if (!(size.width > 0) || !(size.height > 0)) size = Size(float(pixels.width()), float(pixels.height()));
  img.d_ = makeData(std::move(converted), size);
  return img;
}

Image Image::wrapping(QImage pixels) {
  if (pixels.isNull()) return {};
  if (pixels.format() != QImage::Format_ARGB32_Premultiplied) return fromQImage(pixels);
  // At 72 dpi already, the picture's own resolution needs no change, which would copy an image
  // that is shared or over memory it does not own.
  pixels.setDotsPerMeterX(kPointsDotsPerMeter);
  pixels.setDotsPerMeterY(kPointsDotsPerMeter);
  const Size size(float(pixels.width()), float(pixels.height()));
  Image img;
  img.d_ = makeData(std::move(pixels), size);
  return img;
}

Image Image::fromFile(const QString& path) {
  QImageReader reader(path);
  return readFrom(reader);
}

Image Image::fromData(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return readFrom(reader);
}

Size Image::size() const { return d_ ? d_->size : Size(); }

void Image::setSize(Size size) {
  if (!d_ || !(size.width > 0) || !(size.height > 0)) return;
  d_->size = size;
  d_->scaleX = d_->pixels.width() / double(size.width);
  d_->scaleY = d_->pixels.height() / double(size.height);
}

QSize Image::pixelSize() const { return d_ ? d_->pixels.size() : QSize(); }
bool Image::isFlipped() const { return d_ && d_->flipped; }
void Image::setFlipped(bool flipped) {
  if (d_) d_->flipped = flipped;
}

void Image::setOpaque() {
  if (d_ && d_->drawingContexts == 0) d_->opaque = true;
}
bool Image::isOpaque() const { return d_ && d_->opaque; }

QImage Image::qimage() const {
  if (!d_) return {};
  return d_->drawingContexts > 0 ? d_->pixels.copy() : d_->pixels;
}

Image Image::copy() const {
  if (!d_) return {};
  Image img;
  img.d_ = makeData(d_->pixels.copy(), d_->size);
  img.d_->scaleX = d_->scaleX;
  img.d_->scaleY = d_->scaleY;
  img.d_->flipped = d_->flipped;
  img.d_->opaque = d_->opaque;
  return img;
}

QByteArray Image::tiffRepresentation() const {
  if (!d_) return {};
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  // LZW (Qt's compression 1), which every TIFF reader opens: the same pixels in a fraction of
  // the bytes (a 1080p preview falls from 8 MB to a few hundred KB).
  writer.setCompression(1);
  if (!writer.write(qimage())) {
    logCallError("QImageWriter::write tiff", long(writer.error()));
    return {};
  }
  return data;
}

quint64 Image::identifier() const { return d_ ? d_->id : 0; }

void Image::lockFocus() {
  if (!d_) {
    logLine(QStringLiteral("Image lockFocus on no image"));
    return;
  }
  auto ctx = std::make_unique<GraphicsContext>(*this);
  if (GraphicsContext* outer = GraphicsContext::current(); outer && outer->log())
    ctx->setLog(outer->log(), d_->id);
  GraphicsContext::pushCurrent(ctx.get());
  d_->focus.push_back(std::move(ctx));
}

void Image::unlockFocus() {
  if (!d_ || d_->focus.empty()) {
    logLine(QStringLiteral("Image unlockFocus without lockFocus"));
    return;
  }
  if (GraphicsContext::current() != d_->focus.back().get()) {
    logLine(QStringLiteral("Image unlockFocus: its context is not the current one"));
  } else {
    GraphicsContext::popCurrent();
  }
  d_->focus.pop_back();
}

void Image::drawInRect(const Rect& destination, const Rect& source, CompositingOperation op, float fraction) const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->drawImage(*this, destination, source, op, fraction);
}

void Image::drawAtPoint(Point point, const Rect& source, CompositingOperation op, float fraction) const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->drawImageAtPoint(*this, point, source, op, fraction);
}

}  // namespace tvx
