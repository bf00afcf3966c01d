#include "clips/Effects.h"

#include <QHash>
#include <QMetaType>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "composition/CompositionEditorInterface.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/imaging/Filter.h"

namespace tvx {

// ---- audio effect units ----------------------------------------------------------------------------

const QList<AudioEffectUnit>& audioEffectUnits() {
  static const QList<AudioEffectUnit> units{
      {"LowPassFilter", fourCharCode("lpas")},     {"HighPassFilter", fourCharCode("hpas")},
      {"LowShelfFilter", fourCharCode("lshf")},    {"HighShelfFilter", fourCharCode("hshf")},
      {"ParametricEQ", fourCharCode("pmeq")},      {"GraphicEQ", fourCharCode("greq")},
      {"PeakLimiter", fourCharCode("lmtr")},       {"DynamicsProcessor", fourCharCode("dcmp")},
      {"MultiBandCompressor", fourCharCode("mcmp")}, {"Distortion", fourCharCode("dist")},
      {"Reverb", fourCharCode("mrev")},            {"Filter", fourCharCode("filt")},
      {"Pitch", fourCharCode("tmpt")},             {"Delay", fourCharCode("dely")},
  };
  return units;
}

const QStringList& effectsLibraryFilterNames() {
  static const QStringList names{
      "CIGammaAdjust",        "CIGaussianBlur",     "CIZoomBlur",         "CISharpenLuminance",
      "CIUnsharpMask",        "CICrystallize",      "CIPointillize",      "CIPixellate",
      "CIHexagonalPixellate", "CIKaleidoscope",     "CIBumpDistortionLinear", "CIBloom",
      "CIGloom",              "CISepiaTone",        "CIEdgeWork",         "CIComicEffect",
      "CIColorInvert",        "CIColorControls",    "CIExposureAdjust",   "CIColorPosterize",
      "CICircularScreen",     "CIDotScreen",        "CIHatchedScreen",    "CILineScreen",
      "CIMedianFilter",       "CINoiseReduction",   "CIMaskToAlpha",      "CIEdges",
      "CIHeightFieldFromMask", "CIHueAdjust",
  };
  return names;
}

// ---- descriptions -----------------------------------------------------------------------------------

QVariantMap imageEffectDescription(const QString& filterName) { return {{kEffectNameKey, filterName}}; }

QVariantMap audioEffectDescription(quint32 subtype, const QString& displayName) {
  // Four-character codes are kept as 32-bit integers, as the platform stores them.
  return {{kEffectFilterKey, qint32(subtype)},
          {kEffectAudioUnitTypeKey, qint32(kAudioUnitTypeEffect)},
          {kEffectDisplayNameKey, displayName},
          {kEffectAudioKey, true},
          {kEffectNameKey, displayName}};
}

QVariantMap audioEffectDescription(const AudioEffectUnit& unit) {
  return audioEffectDescription(unit.subtype,
                                localizedString(QString::fromLatin1(unit.key), QStringLiteral("AudioFilterNames")));
}

bool isAudioEffect(const QVariant& description) {
  return description.toMap().value(kEffectAudioKey).toBool();
}

QString effectName(const QVariant& description) {
  const QVariant name = description.toMap().value(kEffectNameKey);
  return name.typeId() == QMetaType::QString ? name.toString() : QString();
}

// ---- value forms ----------------------------------------------------------------------------------------

QVariant effectNumberValue(float value) { return QVariant(value); }

FilterColor filterColorFromColor(const Color& color) {
  if (!color.isValid()) return FilterColor(0, 0, 0, 0);
  return FilterColor(color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent());
}

Color colorFromFilterColor(const FilterColor& c) { return Color::calibratedRGB(c.red, c.green, c.blue, c.alpha); }

QVariant effectColorValue(const Color& color) { return QVariant::fromValue(filterColorFromColor(color)); }

Color colorFromEffectValue(const QVariant& value) {
  if (value.typeId() == qMetaTypeId<FilterColor>()) return colorFromFilterColor(value.value<FilterColor>());
  if (value.typeId() == qMetaTypeId<Color>()) return value.value<Color>();
  return {};
}

namespace {

// The double whose shortest text is the float's shortest text, so that stored fractions read
// as "0.1" rather than as the float's binary expansion.
double tidy(float f) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
  if (result.ec != std::errc()) return double(f);
  return QByteArray(buffer, int(result.ptr - buffer)).toDouble();
}

bool finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

QVariant effectMaskValue(const QRectF& r) {
  return stringFromRect(QRectF(tidy(float(r.x())), tidy(float(r.y())), tidy(float(r.width())), tidy(float(r.height()))));
}

QVariant effectCenterValue(const QPointF& p) { return stringFromPoint(QPointF(tidy(float(p.x())), tidy(float(p.y())))); }

std::optional<QRectF> maskFromEffectValue(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  QRectF r;
  if (!rectFromString(value.toString(), &r) || !finite(r)) return std::nullopt;
  return r;
}

std::optional<QPointF> centerFromEffectValue(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  QPointF p;
  if (!pointFromString(value.toString(), &p) || !std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
  return p;
}

// ---- filter descriptions --------------------------------------------------------------------------------

namespace {

std::mutex gAttributesMutex;
QHash<QString, QVariantMap>& attributeTable() {
  static QHash<QString, QVariantMap> table;
  return table;
}

}  // namespace

QVariantMap effectFilterAttributes(const QString& filterName) {
  if (filterName.isEmpty()) return {};
  {
    std::lock_guard lock(gAttributesMutex);
    auto it = attributeTable().constFind(filterName);
    if (it != attributeTable().constEnd()) return it.value();
  }
  // Attribute descriptions belong to the filter's kind, so one instance describes them all.
  FilterRef filter = Filter::filterWithName(filterName);
  QVariantMap attributes = filter ? filter->attributes() : QVariantMap();
  std::lock_guard lock(gAttributesMutex);
  attributeTable().insert(filterName, attributes);
  return attributes;
}

bool isKnownEffectFilter(const QString& filterName) { return !effectFilterAttributes(filterName).isEmpty(); }

QVariantMap effectAttributeDescription(const QString& attributeName, const QString& filterName) {
  const QVariant entry = effectFilterAttributes(filterName).value(attributeName);
  return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
}

QString effectAttributeClass(const QString& attributeName, const QString& filterName) {
  return effectAttributeDescription(attributeName, filterName).value(QString::fromLatin1(FilterAttribute::Class)).toString();
}

QVariant effectAttributeDefault(const QString& attributeName, const QString& filterName) {
  return effectAttributeDescription(attributeName, filterName).value(QString::fromLatin1(FilterAttribute::Default));
}

QStringList effectAttributeNamesOfClass(const QString& className, const QString& filterName, bool localized) {
  const QVariantMap attributes = effectFilterAttributes(filterName);
  QStringList keys = attributes.keys();
  std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  QStringList names;
  for (const QString& key : keys) {
    const QVariant entry = attributes.value(key);
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap d = entry.toMap();
    if (d.value(QString::fromLatin1(FilterAttribute::Class)).toString() != className) continue;
    const QString display = d.value(QString::fromLatin1(FilterAttribute::DisplayName)).toString();
    names.append(localized && !display.isEmpty() ? display : key);
  }
  return names;
}

// ---- inspector panels --------------------------------------------------------------------------------------

namespace {

struct PanelRow {
  QStringList filters;
  const char* className;
  const char* nibName;
};

const QList<PanelRow>& panelRows() {
  static const QList<PanelRow> rows{
      {{"CIMotionBlur", "CIVortexDistortion", "CIBumpDistortion", "CIBloom", "CIGloom", "CICircularScreen",
        "CICircularWrap", "CIKaleidoscope", "CINoiseReduction", "CIPinchDistortion", "CITriangleTile",
        "CIUnsharpMask"},
       "SimpleEffectTwoValuesViewController",
       "SimpleEffectTwoValues"},
      {{"CITorusLensDistortion", "CIHatchedScreen", "CIDotScreen", "CILineScreen", "CIColorControls",
        "CIParallelogramTile", "CIBumpDistortionLinear", "CIOpTile"},
       "SimpleEffectThreeValuesViewController",
       "SimpleEffectThreeValues"},
      {{"CIComicEffect", "CIColorInvert", "CIMaskToAlpha", "CIMedianFilter"},
       "EffectGroupViewController",
       "SimpleEffectNoValues"},
      {{"ChromaKey"}, "ChromaKeySettingsViewController", "ChromaKeySettings"},
  };
  return rows;
}

const PanelRow* panelRowFor(const QString& filterName) {
  for (const PanelRow& row : panelRows())
    if (row.filters.contains(filterName, Qt::CaseSensitive)) return &row;
  return nullptr;
}

}  // namespace

QString propertyInspectorClassNameForEffectNamed(const QString& filterName) {
  const PanelRow* row = panelRowFor(filterName);
  return QString::fromLatin1(row ? row->className : "SimpleEffectOneValueViewController");
}

QString nibNameForEffectNamed(const QString& filterName) {
  const PanelRow* row = panelRowFor(filterName);
  return QString::fromLatin1(row ? row->nibName : "SimpleEffectOneValue");
}

// ---- support ---------------------------------------------------------------------------------------------------

namespace {

void encodeFilterColor(KeyedArchiver& coder, const QVariant& value) {
  const FilterColor c = value.value<FilterColor>();
  for (float component : {c.red, c.green, c.blue, c.alpha})
    if (!std::isfinite(component)) {
      coder.failWithError(QStringLiteral("a filter colour with components that are not numbers cannot be archived"));
      return;
    }
  coder.encodeFloat(c.red, QStringLiteral("red"));
  coder.encodeFloat(c.green, QStringLiteral("green"));
  coder.encodeFloat(c.blue, QStringLiteral("blue"));
  coder.encodeFloat(c.alpha, QStringLiteral("alpha"));
}

QVariant decodeFilterColor(KeyedUnarchiver& coder) {
  FilterColor c;
  float* components[] = {&c.red, &c.green, &c.blue, &c.alpha};
  const char* keys[] = {"red", "green", "blue", "alpha"};
  for (int i = 0; i < 4; ++i) {
    const QString key = QString::fromLatin1(keys[i]);
    if (!coder.containsValueForKey(key)) {
      coder.failWithError(QStringLiteral("a filter colour lacks its %1 component").arg(key));
      return {};
    }
    const float v = coder.decodeFloatForKey(key);
    if (coder.hasError()) return {};
    if (!std::isfinite(v)) {
      coder.failWithError(QStringLiteral("a filter colour has a component that is not a number"));
      return {};
    }
    *components[i] = v;
  }
  return QVariant::fromValue(c);
}

}  // namespace

void installEffectSupport() {
  static std::once_flag once;
  std::call_once(once, [] {
    QMetaType::registerConverter<FilterColor, Color>(colorFromFilterColor);
    QMetaType::registerConverter<Color, FilterColor>(filterColorFromColor);
    registerValueCodec(ValueCodec{QMetaType::fromType<FilterColor>(), QStringLiteral("CIColor"), {},
                                  encodeFilterColor, decodeFilterColor});
  });
  // The model's hook may have been reset (tests replace the services), so it is set each time.
  auto& services = compositionServices();
  if (!services.attributeDescription) services.attributeDescription = effectAttributeDescription;
}

}  // namespace tvx
