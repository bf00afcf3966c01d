#include "platform/imaging/Filter.h"

#include <QColor>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumber.h"
#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx {

using namespace imaging;

// ---- attribute descriptions ---------------------------------------------------------------------

QString FilterAttributeDescription::className() const {
  switch (attributeClass) {
    case FilterAttributeClass::Number: return QString::fromLatin1(FilterAttribute::ClassNumber);
    case FilterAttributeClass::Color: return QString::fromLatin1(FilterAttribute::ClassColor);
    case FilterAttributeClass::Vector: return QString::fromLatin1(FilterAttribute::ClassVector);
    case FilterAttributeClass::Image: return QString::fromLatin1(FilterAttribute::ClassImage);
  }
  return QString();
}

QVariantMap FilterAttributeDescription::toMap() const {
  QVariantMap m;
  m.insert(QString::fromLatin1(FilterAttribute::Class), className());
  if (!type.isEmpty()) m.insert(QString::fromLatin1(FilterAttribute::Type), type);
  if (!displayName.isEmpty()) m.insert(QString::fromLatin1(FilterAttribute::DisplayName), displayName);
  if (defaultValue.isValid()) m.insert(QString::fromLatin1(FilterAttribute::Default), defaultValue);
  if (minimum) m.insert(QString::fromLatin1(FilterAttribute::Minimum), *minimum);
  if (maximum) m.insert(QString::fromLatin1(FilterAttribute::Maximum), *maximum);
  if (sliderMinimum) m.insert(QString::fromLatin1(FilterAttribute::SliderMinimum), *sliderMinimum);
  if (sliderMaximum) m.insert(QString::fromLatin1(FilterAttribute::SliderMaximum), *sliderMaximum);
  if (identity.isValid()) m.insert(QString::fromLatin1(FilterAttribute::Identity), identity);
  return m;
}

// ---- registry -----------------------------------------------------------------------------------

class FilterRegistry {
 public:
  struct Entry {
    Filter::Constructor constructor;
    QString displayName;
    QStringList categories;
  };

  static FilterRegistry& shared() {
    static FilterRegistry* registry = new FilterRegistry();
    return *registry;
  }

  bool add(const QString& name, Filter::Constructor constructor, const QVariantMap& classAttributes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!constructor || name.isEmpty() || entries_.contains(name)) {
      logLine(QStringLiteral("registerFilterName: the name \"%1\" is taken or the constructor is missing").arg(name));
      return false;
    }
    Entry e;
    e.constructor = std::move(constructor);
    e.displayName = classAttributes.value(QString::fromLatin1(FilterAttribute::FilterDisplayName), name).toString();
    e.categories = classAttributes.value(QString::fromLatin1(FilterAttribute::FilterCategories)).toStringList();
    entries_.insert(name, std::move(e));
    return true;
  }

  std::optional<Entry> entry(const QString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.constFind(name);
    if (it == entries_.constEnd()) return std::nullopt;
    return *it;
  }

  QStringList names(const QStringList& categories) {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList out;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
      bool all = std::all_of(categories.begin(), categories.end(),
                             [&](const QString& c) { return c.isEmpty() || it->categories.contains(c); });
      if (all) out << it.key();
    }
    out.sort();
    return out;
  }

 private:
  FilterRegistry() {
    QList<FilterSpec> specs;
    addBlurFilters(specs);
    addColorFilters(specs);
    addStylizeFilters(specs);
    addHalftoneFilters(specs);
    addDistortionFilters(specs);
    addTileFilters(specs);
    addTransitionFilters(specs);
    addOwnFilters(specs);
    for (const FilterSpec& spec : specs) {
      auto shared = std::make_shared<FilterSpec>(spec);
      Entry e;
      e.constructor = [shared] { return std::make_shared<Filter>(shared->inputs, shared->output); };
      e.displayName = spec.displayName;
      e.categories = spec.categories;
      TVX_ASSERT(!entries_.contains(spec.name), QStringLiteral("filter %1 described twice").arg(spec.name));
      entries_.insert(spec.name, std::move(e));
    }
  }

  std::mutex mutex_;
  QHash<QString, Entry> entries_;
};

FilterRef Filter::filterWithName(const QString& name) {
  auto e = FilterRegistry::shared().entry(name);
  if (!e) return nullptr;
  FilterRef f = e->constructor();
  if (!f) return nullptr;
  f->name_ = name;
  f->displayName_ = e->displayName;
  f->categories_ = e->categories;
  f->setDefaults();
  return f;
}

QStringList Filter::filterNamesInCategory(const QString& category) {
  return FilterRegistry::shared().names(category.isEmpty() ? QStringList() : QStringList{category});
}

QStringList Filter::filterNamesInCategories(const QStringList& categories) {
  return FilterRegistry::shared().names(categories);
}

QString Filter::localizedNameForFilterName(const QString& name) {
  auto e = FilterRegistry::shared().entry(name);
  return e ? e->displayName : name;
}

bool Filter::registerFilterName(const QString& name, Constructor constructor, const QVariantMap& classAttributes) {
  return FilterRegistry::shared().add(name, std::move(constructor), classAttributes);
}

// ---- one filter ---------------------------------------------------------------------------------

Filter::Filter(QList<FilterAttributeDescription> inputs, OutputFunction output)
    : inputs_(std::move(inputs)), output_(std::move(output)) {}

Filter::~Filter() = default;

QVariantMap Filter::attributes() const {
  QVariantMap m;
  m.insert(QString::fromLatin1(FilterAttribute::FilterName), name_);
  m.insert(QString::fromLatin1(FilterAttribute::FilterDisplayName), displayName_);
  m.insert(QString::fromLatin1(FilterAttribute::FilterCategories), categories_);
  for (const auto& d : inputs_) m.insert(d.key, d.toMap());
  return m;
}

const FilterAttributeDescription* Filter::attributeDescription(const QString& key) const {
  for (const auto& d : inputs_)
    if (d.key == key) return &d;
  return nullptr;
}

QStringList Filter::inputKeys() const {
  QStringList keys;
  for (const auto& d : inputs_) keys << d.key;
  return keys;
}

void Filter::setDefaults() {
  for (const auto& d : inputs_) {
    if (d.defaultValue.isValid())
      values_.insert(d.key, d.defaultValue);
    else if (d.attributeClass != FilterAttributeClass::Image)
      values_.remove(d.key);
  }
}

namespace {

std::optional<double> asNumber(const QVariant& v) { return finiteNumberOf(v); }

}  // namespace

void Filter::setValue(const QVariant& value, const QString& key) {
  const FilterAttributeDescription* d = attributeDescription(key);
  if (!d) {
    logLine(QStringLiteral("%1: no input named %2").arg(name_, key));
    return;
  }
  if (!value.isValid()) {
    values_.remove(key);
    return;
  }
  QVariant stored;
  switch (d->attributeClass) {
    case FilterAttributeClass::Number:
      if (auto n = asNumber(value)) stored = *n;
      break;
    case FilterAttributeClass::Color:
      if (value.canConvert<FilterColor>() && value.typeId() == qMetaTypeId<FilterColor>()) {
        stored = value;
      } else if (value.typeId() == QMetaType::QColor) {
        QColor c = value.value<QColor>().toRgb();
        stored = QVariant::fromValue(FilterColor(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())));
      }
      break;
    case FilterAttributeClass::Vector:
      if (value.typeId() == qMetaTypeId<FilterVector>()) stored = value;
      else if (value.typeId() == QMetaType::QPointF || value.typeId() == QMetaType::QPoint)
        stored = QVariant::fromValue(FilterVector::fromPoint(value.toPointF()));
      else if (value.typeId() == QMetaType::QRectF || value.typeId() == QMetaType::QRect)
        stored = QVariant::fromValue(FilterVector::fromRect(value.toRectF()));
      break;
    case FilterAttributeClass::Image:
      if (value.typeId() == qMetaTypeId<FilterImage>()) stored = value;
      else if (value.typeId() == QMetaType::QImage) stored = QVariant::fromValue(FilterImage(value.value<QImage>()));
      break;
  }
  if (!stored.isValid()) {
    logLine(QStringLiteral("%1: a value of type %2 does not fit input %3")
                .arg(name_, QString::fromLatin1(value.typeName()), key));
    return;
  }
  values_.insert(key, stored);
}

QVariant Filter::value(const QString& key) const {
  if (key == QLatin1String("outputImage")) {
    FilterImage out = outputImage();
    return out.isNull() ? QVariant() : QVariant::fromValue(out);
  }
  return values_.value(key);
}

FilterImage Filter::outputImage() const { return output_ ? output_(*this) : FilterImage(); }

double Filter::number(const QString& key) const {
  const FilterAttributeDescription* d = attributeDescription(key);
  QVariant v = values_.value(key);
  if (!v.isValid() && d) v = d->defaultValue;
  double x = v.toDouble();
  if (!std::isfinite(x)) x = 0;
  if (d && d->minimum) x = std::max(x, *d->minimum);
  if (d && d->maximum) x = std::min(x, *d->maximum);
  return x;
}

FilterColor Filter::color(const QString& key) const {
  QVariant v = values_.value(key);
  if (!v.isValid())
    if (const auto* d = attributeDescription(key)) v = d->defaultValue;
  return v.value<FilterColor>();
}

FilterVector Filter::vector(const QString& key) const {
  QVariant v = values_.value(key);
  if (!v.isValid())
    if (const auto* d = attributeDescription(key)) v = d->defaultValue;
  FilterVector vec = v.value<FilterVector>();
  for (int i = 0; i < vec.count(); ++i)
    if (!std::isfinite(vec.valueAtIndex(i))) return FilterVector(0, 0, 0, 0);
  return vec;
}

FilterImage Filter::image(const QString& key) const { return values_.value(key).value<FilterImage>(); }

// ---- description builders -----------------------------------------------------------------------

namespace imaging {

FilterAttributeDescription imageInput(const char* key, const char* displayName) {
  FilterAttributeDescription d;
  d.key = QString::fromLatin1(key);
  d.attributeClass = FilterAttributeClass::Image;
  d.displayName = QString::fromLatin1(displayName);
  return d;
}

FilterAttributeDescription numberInput(const char* key, const char* type, const char* displayName, double def,
                                       Limit min, Limit max, double sliderMin, double sliderMax, QVariant identity) {
  FilterAttributeDescription d;
  d.key = QString::fromLatin1(key);
  d.attributeClass = FilterAttributeClass::Number;
  d.type = QString::fromLatin1(type);
  d.displayName = QString::fromLatin1(displayName);
  d.defaultValue = def;
  d.minimum = min;
  d.maximum = max;
  d.sliderMinimum = sliderMin;
  d.sliderMaximum = sliderMax;
  d.identity = identity;
  return d;
}

FilterAttributeDescription vectorInput(const char* key, const char* type, const char* displayName,
                                       const FilterVector& def, QVariant identity) {
  FilterAttributeDescription d;
  d.key = QString::fromLatin1(key);
  d.attributeClass = FilterAttributeClass::Vector;
  d.type = QString::fromLatin1(type);
  d.displayName = QString::fromLatin1(displayName);
  d.defaultValue = QVariant::fromValue(def);
  d.identity = identity;
  return d;
}

FilterAttributeDescription colorInput(const char* key, const char* displayName, const FilterColor& def,
                                      const char* type) {
  FilterAttributeDescription d;
  d.key = QString::fromLatin1(key);
  d.attributeClass = FilterAttributeClass::Color;
  d.type = QString::fromLatin1(type);
  d.displayName = QString::fromLatin1(displayName);
  d.defaultValue = QVariant::fromValue(def);
  return d;
}

FilterAttributeDescription centerInput(double x, double y) {
  return vectorInput("inputCenter", FilterAttribute::TypePosition, "Center", FilterVector(x, y));
}

QStringList builtIn(std::initializer_list<const char*> categories) {
  QStringList out;
  for (const char* c : categories) out << QString::fromLatin1(c);
  out << QString::fromLatin1(FilterCategory::Video) << QString::fromLatin1(FilterCategory::StillImage)
      << QString::fromLatin1(FilterCategory::BuiltIn);
  return out;
}

}  // namespace imaging

}  // namespace tvx
