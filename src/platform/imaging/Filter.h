#pragma once
// Image filters by name, with attribute descriptions in the shape the effect model and the
// effect panels read ("CIAttributeClass", "CIAttributeDefault", "CIAttributeSliderMin", ...).
//
//   auto blur = Filter::filterWithName("CIGaussianBlur");
//   blur->setValue(FilterImage(picture), "inputImage");
//   blur->setValue(4.0, "inputRadius");
//   FilterImage out = blur->outputImage();          // a recipe; extent grown by the blur
//   QImage pixels = out.imageByCroppingToRect(FilterRect(0, 0, w, h)).toImage();
//
// Inputs are QVariants under their keys: numbers (any numeric QVariant), colours
// (FilterColor), vectors (FilterVector; QPointF and QRectF are taken too) and images
// (FilterImage; QImage is taken too). A new filter already holds its defaults; setDefaults()
// restores them. The output is computed from the inputs as they are when outputImage() is
// called; later changes of the inputs do not change an output already made.
//
// Geometry inputs (inputCenter, inputExtent, ...) are in the filter plane: y up, origin
// bottom-left, in pixels of the input image.
//
// Filter instances are used by one thread at a time; the registry and rendering are safe to
// use from any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "platform/imaging/FilterImage.h"
#include "platform/imaging/FilterTypes.h"

namespace tvx {

enum class FilterAttributeClass { Number, Color, Vector, Image };

// One input of a filter.
struct FilterAttributeDescription {
  QString key;
  FilterAttributeClass attributeClass = FilterAttributeClass::Number;
  QString type;  // FilterAttribute::Type... or empty
  QString displayName;
  QVariant defaultValue;  // double, FilterColor or FilterVector; none for images
  // Numbers only; absent where the filter sets no limit.
  std::optional<double> minimum, maximum, sliderMinimum, sliderMaximum;
  // The value at which the input has no effect, where there is one (double or FilterVector).
  QVariant identity;

  QString className() const;  // "NSNumber", "CIColor", "CIVector", "CIImage"
  // The description as a dictionary under the FilterAttribute keys.
  QVariantMap toMap() const;
};

class Filter;
using FilterRef = std::shared_ptr<Filter>;

class Filter {
 public:
  using Constructor = std::function<FilterRef()>;

  // ---- the registry
  // A new instance of the named filter, or nullptr for a name no filter is registered under.
  static FilterRef filterWithName(const QString& name);
  // Names of the filters in a category, sorted; an empty category gives every filter.
  static QStringList filterNamesInCategory(const QString& category);
  // Names of the filters that are in all of the categories.
  static QStringList filterNamesInCategories(const QStringList& categories);
  // The display name of a filter ("Gaussian Blur"); the name itself for an unknown name.
  static QString localizedNameForFilterName(const QString& name);
  // Adds a filter under `name`. The class attributes give FilterAttribute::FilterDisplayName
  // and FilterAttribute::FilterCategories; the constructor makes instances with their inputs.
  // A name that is taken is refused (false, logged).
  static bool registerFilterName(const QString& name, Constructor constructor, const QVariantMap& classAttributes);

  // Filters with a fixed set of inputs and an output function (the built-in filters).
  using OutputFunction = std::function<FilterImage(const Filter&)>;
  Filter(QList<FilterAttributeDescription> inputs, OutputFunction output);
  virtual ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // ---- one filter
  QString name() const { return name_; }
  QString displayName() const { return displayName_; }
  QStringList categories() const { return categories_; }
  // FilterName, FilterDisplayName, FilterCategories, and one dictionary per input key.
  QVariantMap attributes() const;
  const QList<FilterAttributeDescription>& inputDescriptions() const { return inputs_; }
  const FilterAttributeDescription* attributeDescription(const QString& key) const;
  QStringList inputKeys() const;
  QStringList outputKeys() const { return {QStringLiteral("outputImage")}; }

  void setDefaults();
  // Unknown keys and values of the wrong kind are logged and ignored; a null QVariant clears.
  void setValue(const QVariant& value, const QString& key);
  // The input as set (numbers as double); "outputImage" computes the output.
  QVariant value(const QString& key) const;
  // The null image when a required image input is missing.
  virtual FilterImage outputImage() const;

  // ---- inputs as output functions read them
  // The number clamped to the description's minimum and maximum; the default when unset.
  double number(const QString& key) const;
  FilterColor color(const QString& key) const;
  FilterVector vector(const QString& key) const;
  FilterImage image(const QString& key) const;

 private:
  friend class FilterRegistry;
  QString name_;
  QString displayName_;
  QStringList categories_;
  QList<FilterAttributeDescription> inputs_;
  OutputFunction output_;
  QVariantMap values_;
};

}  // namespace tvx
