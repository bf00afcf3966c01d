#pragma once
// A picture: premultiplied ARGB pixels with a size in points. An Image is a handle: copies
// refer to the same picture (so drawing into it through one copy shows in all); `copy()` makes
// an independent picture. A default-constructed Image is "no image".
//
// The size in points is what drawing uses; the pixel size may differ (a file with a resolution
// other than 72 dpi, or an offscreen image with a scale). Source rectangles are given in points
// from the bottom-left corner of the picture, like every other geometry of the y-up plane.

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <memory>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class GraphicsContext;
enum class CompositingOperation;
struct ImageData;

class Image {
 public:
  Image() = default;
  // A new transparent picture of `size` points with `scale` pixels per point (pixel size
  // rounded up). No image when the size has no area.
  explicit Image(Size size, float scale = 1);
  // Takes the pixels (converted to premultiplied ARGB); the size in points is `pointSize`, or
  // the pixel size when that is zero.
  static Image fromQImage(const QImage& pixels, Size pointSize = {});
  // A picture over `pixels` as they are, without a copy (premultiplied ARGB; its size in points
  // is its pixel size). The caller hands the image over (std::move) and keeps the memory
  // unchanged for as long as the picture or anything drawn from it may read it, typically
  // through the image's cleanup function; any other format is converted (a copy).
  static Image wrapping(QImage pixels);
  // Reads a picture file (any format Qt reads, TIFF included). Its size in points follows the
  // file's resolution when the file states one (pixels × 72 / dpi), else its pixel size.
  // No image when the file cannot be read (logged).
  static Image fromFile(const QString& path);
  static Image fromData(const QByteArray& data);

  bool isValid() const { return bool(d_); }
  explicit operator bool() const { return isValid(); }
  Size size() const;
  // Changes the size in points (the picture is then drawn scaled); pixels are kept.
  void setSize(Size size);
  QSize pixelSize() const;
  // A flipped picture keeps its rows top to bottom in its own coordinates: drawn into a y-up
  // context it shows upside down, and its source rectangles count from the top.
  bool isFlipped() const;
  void setFlipped(bool flipped);

  // The pixels (row 0 at the top). While a context draws into the picture this is a snapshot.
  QImage qimage() const;
  // A new picture with the same pixels, size and flag.
  Image copy() const;
  // TIFF file data of the pixels; empty for no image or when TIFF cannot be written (logged).
  QByteArray tiffRepresentation() const;
  // The maker's word that every pixel is opaque (a decoded video frame): source over then
  // lays the pixels down as they are. A drawing context on the picture takes the word back.
  void setOpaque();
  bool isOpaque() const;
  // Whether this handle is the picture's only one (nothing else can see a drawing into it).
  bool isOnlyHandle() const { return d_.use_count() == 1; }
  // A number that names this picture in drawing logs; 0 for no image.
  quint64 identifier() const;

  // Makes a context that draws into the picture current (on this thread) / ends it. Calls
  // nest; every lockFocus needs its unlockFocus. While a recording context is current, the new
  // context writes to the same drawing log, with this picture's identifier as the target.
  void lockFocus();
  void unlockFocus();

  // Draws into the current context: `source` (points, zero rect = the whole picture) into
  // `destination` with the compositing operation and the fraction as extra opacity.
  void drawInRect(const Rect& destination, const Rect& source, CompositingOperation op, float fraction) const;
  void drawAtPoint(Point point, const Rect& source, CompositingOperation op, float fraction) const;

  friend bool operator==(const Image& a, const Image& b) { return a.d_ == b.d_; }
  friend bool operator!=(const Image& a, const Image& b) { return a.d_ != b.d_; }

 private:
  friend class GraphicsContext;
  std::shared_ptr<ImageData> d_;
};

// While alive, a context on the image is the current context.
class ImageFocus {
 public:
  explicit ImageFocus(Image image) : image_(std::move(image)) { image_.lockFocus(); }
  ~ImageFocus() { image_.unlockFocus(); }
  ImageFocus(const ImageFocus&) = delete;
  ImageFocus& operator=(const ImageFocus&) = delete;

 private:
  Image image_;
};

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Image)
