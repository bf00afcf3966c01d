#pragma once
// How the built-in filters are described: one FilterSpec per filter, collected by family.

#include <QList>
#include <optional>

#include "platform/imaging/Filter.h"
#include "platform/imaging/detail/ImageNode.h"

namespace tvx::imaging {

struct FilterSpec {
  QString name;
  QString displayName;
  QStringList categories;
  QList<FilterAttributeDescription> inputs;
  Filter::OutputFunction output;
};

using Limit = std::optional<double>;
inline constexpr std::nullopt_t none = std::nullopt;

FilterAttributeDescription imageInput(const char* key = "inputImage", const char* displayName = "Image");
FilterAttributeDescription numberInput(const char* key, const char* type, const char* displayName, double def,
                                       Limit min, Limit max, double sliderMin, double sliderMax,
                                       QVariant identity = QVariant());
FilterAttributeDescription vectorInput(const char* key, const char* type, const char* displayName,
                                       const FilterVector& def, QVariant identity = QVariant());
FilterAttributeDescription colorInput(const char* key, const char* displayName, const FilterColor& def,
                                      const char* type = "");
// "inputCenter" at (150, 150), the usual default.
FilterAttributeDescription centerInput(double x = 150, double y = 150);

// The built-in categories plus the family's.
QStringList builtIn(std::initializer_list<const char*> categories);

void addBlurFilters(QList<FilterSpec>& out);
void addColorFilters(QList<FilterSpec>& out);
void addStylizeFilters(QList<FilterSpec>& out);
void addHalftoneFilters(QList<FilterSpec>& out);
void addDistortionFilters(QList<FilterSpec>& out);
void addTileFilters(QList<FilterSpec>& out);
void addTransitionFilters(QList<FilterSpec>& out);
void addOwnFilters(QList<FilterSpec>& out);

// ---- helpers shared by the filter families

// The output of a per-pixel colour function over the input: same extent. (A template, so the
// function is compiled into the pixel loop.)
template <class F> FilterImage mapImage(const FilterImage& input, F f) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(input.extent(), [input, f](const PixelRect& r) {
    Plane in = FilterImageAccess::renderPlane(input, r);
    Plane out(r, Plane::Uninitialized);
    mapPixels(in, out, f);
    return out;
  });
}

// A geometric warp: each output pixel shows the input at map(point), sampled bilinearly
// (transparent outside the input). The input is rendered only over the bounding box of the
// points the output rect maps to.
using PointMap = std::function<void(double x, double y, double& sx, double& sy)>;
FilterImage warpImage(const FilterImage& input, const FilterRect& outputExtent, PointMap map);

// Separable Gaussian of standard deviation `sigma` over the plane `in`, written for `out`'s rect.
// Pixels outside `in` count as transparent.
void gaussianBlur(const Plane& in, Plane& out, double sigma);
// How far a Gaussian of `sigma` reaches (3 sigma, rounded up).
int gaussianReach(double sigma);

}  // namespace tvx::imaging
