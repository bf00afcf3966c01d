#include "platform/graphics/GraphicsCodecs.h"

#include <QFont>
#include <QStringList>
#include <charconv>
#include <cmath>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/SequentialArchiver.h"
#include "platform/graphics/Color.h"

namespace tvx {

namespace {

// The components as "%.9g" numbers separated by spaces (nine digits bring a float back exactly).
QByteArray componentText(std::initializer_list<float> components) {
  char text[4 * 32];
  char* end = text;
  for (float c : components) {
    if (end != text) *end++ = ' ';
    end = std::to_chars(end, text + sizeof text, double(c), std::chars_format::general, 9).ptr;
  }
  return QByteArray(text, qsizetype(end - text));
}

// `count` numbers separated by white space, the last (alpha) optional, trailing NULs allowed;
// false for anything else.
bool parseComponents(const QByteArray& data, int count, float* out) {
  const char* p = data.constData();
  const char* end = p + data.size();
  while (end != p && end[-1] == '\0') --end;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  int n = 0;
  while (true) {
    while (p != end && space(*p)) ++p;
    if (p == end) break;
    if (n == count) return false;
    if (*p == '+') ++p;  // a sign some writers put before positive numbers
    double v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || !std::isfinite(v) || (next != end && !space(*next))) return false;
    out[n++] = float(v);
    p = next;
  }
  if (n < count - 1) return false;
  if (n == count - 1) out[n] = 1;
  return true;
}

void encodeColor(KeyedArchiver& coder, const QVariant& value) {
  const Color c = value.value<Color>();
  if (!c.isValid()) {
    coder.failWithError(QStringLiteral("no colour cannot be archived as a colour"));
    return;
  }
  if (c.isWhite()) {
    coder.encodeInt32(c.colorSpace() == ColorSpace::CalibratedWhite ? 3 : 4, QStringLiteral("NSColorSpace"));
    coder.encodeData(componentText({c.whiteComponent(), c.alphaComponent()}), QStringLiteral("NSWhite"));
  } else {
    coder.encodeInt32(c.colorSpace() == ColorSpace::CalibratedRGB ? 1 : 2, QStringLiteral("NSColorSpace"));
    coder.encodeData(componentText({c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent()}),
                     QStringLiteral("NSRGB"));
  }
}

QVariant decodeColor(KeyedUnarchiver& coder) {
  const int space = coder.decodeInt32ForKey(QStringLiteral("NSColorSpace"));
  float v[4];
  if (space == 1 || space == 2) {
    if (!parseComponents(coder.decodeDataForKey(QStringLiteral("NSRGB")), 4, v)) {
      coder.failWithError(QStringLiteral("a colour has unreadable RGB components"));
      return {};
    }
    return QVariant::fromValue(space == 1 ? Color::calibratedRGB(v[0], v[1], v[2], v[3])
                                          : Color::deviceRGB(v[0], v[1], v[2], v[3]));
  }
  if (space == 3 || space == 4) {
    if (!parseComponents(coder.decodeDataForKey(QStringLiteral("NSWhite")), 2, v)) {
      coder.failWithError(QStringLiteral("a colour has unreadable white components"));
      return {};
    }
    return QVariant::fromValue(space == 3 ? Color::calibratedWhite(v[0], v[1]) : Color::deviceWhite(v[0], v[1]));
  }
  coder.failWithError(QStringLiteral("a colour has the unknown colour space %1").arg(space));
  return {};
}

constexpr double kLargestFont = 10000;

void encodeFont(KeyedArchiver& coder, const QVariant& value) {
  const QFont f = value.value<QFont>();
  coder.encodeString(f.family(), QStringLiteral("NSName"));
  coder.encodeDouble(f.pointSizeF() > 0 ? f.pointSizeF() : 12.0, QStringLiteral("NSSize"));
  coder.encodeInt32(int(f.weight()), QStringLiteral("key_weight"));
  coder.encodeBool(f.italic(), QStringLiteral("key_italic"));
}

QVariant decodeFont(KeyedUnarchiver& coder) {
  const QString name = coder.decodeStringForKey(QStringLiteral("NSName"));
  const double size = coder.decodeDoubleForKey(QStringLiteral("NSSize"));
  if (name.isEmpty()) {
    coder.failWithError(QStringLiteral("a font has no name"));
    return {};
  }
  if (!std::isfinite(size) || size <= 0 || size > kLargestFont) {
    coder.failWithError(QStringLiteral("a font has the size %1").arg(size));
    return {};
  }
  QFont f(name);
  f.setPointSizeF(size);
  if (coder.containsValueForKey(QStringLiteral("key_weight"))) {
    const int weight = coder.decodeInt32ForKey(QStringLiteral("key_weight"));
    if (weight < 1 || weight > 1000) {
      coder.failWithError(QStringLiteral("a font has the weight %1").arg(weight));
      return {};
    }
    f.setWeight(QFont::Weight(weight));
  }
  f.setItalic(coder.decodeBoolForKey(QStringLiteral("key_italic")));
  return QVariant::fromValue(f);
}

}  // namespace

void registerGraphicsValueCodecs() {
  static const bool registered = [] {
    registerValueCodec(ValueCodec{QMetaType::fromType<Color>(), QStringLiteral("NSColor"), {}, encodeColor, decodeColor});
    registerValueCodec(ValueCodec{QMetaType::fromType<QFont>(), QStringLiteral("NSFont"), {}, encodeFont, decodeFont});
    return true;
  }();
  (void)registered;
}

namespace {
constexpr qint32 kColorArchiveVersion = 1;

qint32 spaceNumber(ColorSpace space) {
  switch (space) {
    case ColorSpace::CalibratedRGB: return 1;
    case ColorSpace::DeviceRGB: return 2;
    case ColorSpace::CalibratedWhite: return 3;
    case ColorSpace::DeviceWhite: return 4;
    case ColorSpace::None: break;
  }
  return 0;
}

Color nonKeyedColor(const QByteArray& data, QString* error) {
  SequentialUnarchiver coder(data);
  QString className;
  qint32 version = 0, space = 0, count = 0;
  float v[4] = {0, 0, 0, 1};
  if (coder.beginObject(&className, &version)) {
    if (className != QLatin1String("Color") || version != kColorArchiveVersion)
      coder.failWithError(QStringLiteral("a non-keyed archive of %1 (version %2), not of a colour").arg(className).arg(version));
  }
  if (coder.decodeInt32(&space) && coder.decodeInt32(&count)) {
    const qint32 wanted = space == 1 || space == 2 ? 4 : space == 3 || space == 4 ? 2 : 0;
    if (!wanted) coder.failWithError(QStringLiteral("a colour has the unknown colour space %1").arg(space));
    else if (count != wanted) coder.failWithError(QStringLiteral("a colour has %1 components").arg(count));
  }
  for (qint32 i = 0; coder.ok() && i < count; ++i) coder.decodeFloat(&v[i]);
  if (coder.endObject() && !coder.atEnd()) coder.failWithError(QStringLiteral("data follows the colour"));
  if (!coder.ok()) {
    if (error) *error = coder.error();
    return {};
  }
  switch (space) {
    case 1: return Color::calibratedRGB(v[0], v[1], v[2], v[3]);
    case 2: return Color::deviceRGB(v[0], v[1], v[2], v[3]);
    case 3: return Color::calibratedWhite(v[0], v[1]);
    default: return Color::deviceWhite(v[0], v[1]);
  }
}
}  // namespace

QByteArray nonKeyedArchivedColor(const Color& color) {
  if (!color.isValid()) return {};
  SequentialArchiver coder;
  coder.beginObject(QStringLiteral("Color"), kColorArchiveVersion);
  coder.encodeInt32(spaceNumber(color.colorSpace()));
  if (color.isWhite()) {
    coder.encodeInt32(2);
    coder.encodeFloat(color.whiteComponent());
  } else {
    coder.encodeInt32(4);
    coder.encodeFloat(color.redComponent());
    coder.encodeFloat(color.greenComponent());
    coder.encodeFloat(color.blueComponent());
  }
  coder.encodeFloat(color.alphaComponent());
  coder.endObject();
  return coder.data();
}

Color unarchivedColor(const QByteArray& data, QString* error) {
  if (SequentialUnarchiver::isSequentialArchive(data)) return nonKeyedColor(data, error);
  registerGraphicsValueCodecs();
  QString why;
  const QVariant v = unarchiveObjectWithData(data, {}, &why);
  if (v.metaType() == QMetaType::fromType<Color>() && v.value<Color>().isValid()) return v.value<Color>();
  if (error) *error = why.isEmpty() ? QStringLiteral("not a colour") : why;
  return {};
}

// Registered when the library loads, before any archive is read or written.
[[maybe_unused]] static const bool gCodecsRegistered = (registerGraphicsValueCodecs(), true);

}  // namespace tvx
