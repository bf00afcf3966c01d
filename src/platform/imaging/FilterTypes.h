#pragma once
// Small value types of the image-filter layer: a vector of up to four numbers, a colour of four
// floats, and an extent rectangle that may be infinite. All geometry is in the filter plane:
// y grows upward, the origin is bottom-left (the same convention as the model's geometry).
//
// Also the key strings of attribute descriptions and the filter category names, in the form
// the rest of the program reads them from `Filter::attributes()`.

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <array>
#include <limits>

namespace tvx {

// A vector of 1 to 4 numbers: points (x, y), rectangles (x, y, width, height) and the like.
class FilterVector {
 public:
  FilterVector() = default;
  explicit FilterVector(double x) : v_{x, 0, 0, 0}, count_(1) {}
  FilterVector(double x, double y) : v_{x, y, 0, 0}, count_(2) {}
  FilterVector(double x, double y, double z) : v_{x, y, z, 0}, count_(3) {}
  FilterVector(double x, double y, double z, double w) : v_{x, y, z, w}, count_(4) {}
  static FilterVector fromPoint(const QPointF& p) { return FilterVector(p.x(), p.y()); }
  static FilterVector fromRect(const QRectF& r) { return FilterVector(r.x(), r.y(), r.width(), r.height()); }

  int count() const { return count_; }
  // Components beyond count() read as 0.
  double valueAtIndex(int i) const { return i >= 0 && i < count_ ? v_[size_t(i)] : 0.0; }
  double x() const { return v_[0]; }
  double y() const { return v_[1]; }
  double z() const { return v_[2]; }
  double w() const { return v_[3]; }
  QPointF toPoint() const { return QPointF(v_[0], v_[1]); }
  // (x, y, z, w) read as (x, y, width, height).
  QRectF toRect() const { return QRectF(v_[0], v_[1], v_[2], v_[3]); }
  QString description() const;  // "[x y ...]"

  bool operator==(const FilterVector& o) const;
  bool operator!=(const FilterVector& o) const { return !(*this == o); }

 private:
  std::array<double, 4> v_{0, 0, 0, 0};
  int count_ = 0;
};

// A colour as four unpremultiplied components, each nominally 0..1.
struct FilterColor {
  float red = 0, green = 0, blue = 0, alpha = 1;

  FilterColor() = default;
  FilterColor(float r, float g, float b, float a = 1.0f) : red(r), green(g), blue(b), alpha(a) {}
  QString description() const;  // "(r g b a)"
  bool operator==(const FilterColor& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
  bool operator!=(const FilterColor& o) const { return !(*this == o); }
};

// An extent in the filter plane (y up). `infinite()` is the extent of generators and tiles; it
// reports a width and height larger than any finite size, so size checks treat it as too large.
class FilterRect {
 public:
  FilterRect() = default;
  FilterRect(double x, double y, double width, double height) : x_(x), y_(y), w_(width), h_(height) {}
  explicit FilterRect(const QRectF& r) : FilterRect(r.x(), r.y(), r.width(), r.height()) {}
  static FilterRect infinite();
  static FilterRect null() { return FilterRect(); }

  double x() const { return x_; }
  double y() const { return y_; }
  double width() const { return w_; }
  double height() const { return h_; }
  double maxX() const { return x_ + w_; }
  double maxY() const { return y_ + h_; }
  bool isInfinite() const { return w_ >= kHuge && h_ >= kHuge; }
  bool isEmpty() const { return !(w_ > 0) || !(h_ > 0); }
  QRectF toRectF() const { return QRectF(x_, y_, w_, h_); }

  // Both empty-aware: the intersection of disjoint rects is empty, a union with an empty rect
  // is the other rect; infinite rects behave as the whole plane.
  FilterRect intersected(const FilterRect& o) const;
  FilterRect united(const FilterRect& o) const;
  FilterRect insetBy(double dx, double dy) const;  // negative values grow the rect
  // The smallest rectangle of whole pixels covering this one.
  FilterRect integral() const;
  bool contains(const FilterRect& o) const;
  QString description() const;

  bool operator==(const FilterRect& o) const {
    return x_ == o.x_ && y_ == o.y_ && w_ == o.w_ && h_ == o.h_;
  }
  bool operator!=(const FilterRect& o) const { return !(*this == o); }

  static constexpr double kHuge = std::numeric_limits<double>::max() / 4;

 private:
  double x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// Keys of a filter's `attributes()` dictionary.
namespace FilterAttribute {
// Per filter.
inline constexpr char FilterName[] = "CIAttributeFilterName";
inline constexpr char FilterDisplayName[] = "CIAttributeFilterDisplayName";
inline constexpr char FilterCategories[] = "CIAttributeFilterCategories";
// Per input: a dictionary under the input's key.
inline constexpr char Class[] = "CIAttributeClass";
inline constexpr char Type[] = "CIAttributeType";
inline constexpr char Default[] = "CIAttributeDefault";
inline constexpr char Minimum[] = "CIAttributeMin";
inline constexpr char Maximum[] = "CIAttributeMax";
inline constexpr char SliderMinimum[] = "CIAttributeSliderMin";
inline constexpr char SliderMaximum[] = "CIAttributeSliderMax";
inline constexpr char Identity[] = "CIAttributeIdentity";
inline constexpr char DisplayName[] = "CIAttributeDisplayName";
// Values of Class.
inline constexpr char ClassNumber[] = "NSNumber";
inline constexpr char ClassColor[] = "CIColor";
inline constexpr char ClassVector[] = "CIVector";
inline constexpr char ClassImage[] = "CIImage";
// Values of Type.
inline constexpr char TypeScalar[] = "CIAttributeTypeScalar";
inline constexpr char TypeDistance[] = "CIAttributeTypeDistance";
inline constexpr char TypeAngle[] = "CIAttributeTypeAngle";
inline constexpr char TypeTime[] = "CIAttributeTypeTime";
inline constexpr char TypeInteger[] = "CIAttributeTypeInteger";
inline constexpr char TypeCount[] = "CIAttributeTypeCount";
inline constexpr char TypePosition[] = "CIAttributeTypePosition";
inline constexpr char TypeOffset[] = "CIAttributeTypeOffset";
inline constexpr char TypeRectangle[] = "CIAttributeTypeRectangle";
inline constexpr char TypeOpaqueColor[] = "CIAttributeTypeOpaqueColor";
}  // namespace FilterAttribute

// Filter category names (for `Filter::filterNamesInCategory`).
namespace FilterCategory {
inline constexpr char DistortionEffect[] = "CICategoryDistortionEffect";
inline constexpr char GeometryAdjustment[] = "CICategoryGeometryAdjustment";
inline constexpr char CompositeOperation[] = "CICategoryCompositeOperation";
inline constexpr char HalftoneEffect[] = "CICategoryHalftoneEffect";
inline constexpr char ColorAdjustment[] = "CICategoryColorAdjustment";
inline constexpr char ColorEffect[] = "CICategoryColorEffect";
inline constexpr char Transition[] = "CICategoryTransition";
inline constexpr char TileEffect[] = "CICategoryTileEffect";
inline constexpr char Generator[] = "CICategoryGenerator";
inline constexpr char Gradient[] = "CICategoryGradient";
inline constexpr char Stylize[] = "CICategoryStylize";
inline constexpr char Sharpen[] = "CICategorySharpen";
inline constexpr char Blur[] = "CICategoryBlur";
inline constexpr char Video[] = "CICategoryVideo";
inline constexpr char StillImage[] = "CICategoryStillImage";
inline constexpr char BuiltIn[] = "CICategoryBuiltIn";
}  // namespace FilterCategory

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::FilterVector)
Q_DECLARE_METATYPE(tvx::FilterColor)
Q_DECLARE_METATYPE(tvx::FilterRect)
