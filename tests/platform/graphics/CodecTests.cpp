// Archive forms of colours and fonts: round trips and malformed fields.

#include <gtest/gtest.h>

#include <QFont>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {
namespace {

// Writes chosen fields; archived under a seven-letter class name that the tests rename to
// "NSColor" (or the six-letter one to "NSFont") in the bytes, so that the fields are read by
// the real codecs.
class HGColor : public Object {
  TVX_OBJECT(HGColor, Object)
 public:
  std::function<void(KeyedArchiver&)> write;
  void encodeWithCoder(KeyedArchiver& coder) const override { write(coder); }
};
class HGFont : public Object {
  TVX_OBJECT(HGFont, Object)
 public:
  std::function<void(KeyedArchiver&)> write;
  void encodeWithCoder(KeyedArchiver& coder) const override { write(coder); }
};
TVX_DEFINE_CLASS(HGColor) {}
TVX_DEFINE_CLASS(HGFont) {}

QVariant roundTrip(const QVariant& value, QString* error = nullptr) {
  QByteArray data = archivedDataWithRootObject(value, error);
  if (data.isEmpty()) return {};
  return unarchiveObjectWithData(data, {}, error);
}

template <class Writer>
QVariant decodeForged(const char* fakeName, const char* realName, std::function<void(KeyedArchiver&)> write,
                      QString* error) {
  auto w = create<Writer>();
  w->write = std::move(write);
  QByteArray data = archivedDataWithRootObject(w);
  EXPECT_FALSE(data.isEmpty());
  data.replace(fakeName, realName);
  return unarchiveObjectWithData(data, {}, error);
}

TEST(GraphicsCodecs, ColoursKeepTheirSpaceAndComponents) {
  registerGraphicsValueCodecs();
  const Color colours[] = {
      Color::calibratedRGB(0.1f, 0.2f, 0.3f, 0.4f), Color::deviceRGB(1, 0.5f, 0, 1),
      Color::calibratedWhite(0.25f, 0.5f), Color::deviceWhite(0.75f, 1),
  };
  for (const Color& c : colours) {
    QString error;
    QVariant back = roundTrip(QVariant::fromValue(c), &error);
    ASSERT_EQ(back.metaType(), QMetaType::fromType<Color>()) << error.toStdString();
    EXPECT_EQ(back.value<Color>(), c);
  }
  // Components are written as "%.9g" text, which brings every float back exactly.
  const Color awkward = Color::calibratedRGB(1.0f / 3.0f, 1e-7f, 0.5f, 1);
  const QByteArray data = archivedDataWithRootObject(QVariant::fromValue(awkward));
  EXPECT_TRUE(data.contains("0.333333343 1.00000001e-07 0.5 1"));
  EXPECT_EQ(unarchiveObjectWithData(data, {}).value<Color>(), awkward);
  QString error;
  EXPECT_TRUE(archivedDataWithRootObject(QVariant::fromValue(Color()), &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST(GraphicsCodecs, FontsKeepFamilySizeAndStyle) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(13.5);
  f.setWeight(QFont::Bold);
  f.setItalic(true);
  QString error;
  QVariant back = roundTrip(QVariant::fromValue(f), &error);
  ASSERT_EQ(back.metaType(), QMetaType::fromType<QFont>()) << error.toStdString();
  const QFont g = back.value<QFont>();
  EXPECT_EQ(g.family(), QStringLiteral("DejaVu Sans"));
  EXPECT_DOUBLE_EQ(g.pointSizeF(), 13.5);
  EXPECT_EQ(g.weight(), QFont::Bold);
  EXPECT_TRUE(g.italic());
}

TEST(GraphicsCodecs, ColourFieldsFromOtherWritersAndMalformedOnes) {
  registerGraphicsValueCodecs();
  struct Case {
    int space;
    const char* key;
    QByteArray text;
    bool ok;
  } cases[] = {
      {1, "NSRGB", "0.5 0.25 1", true},  // alpha left out
      {2, "NSRGB", QByteArray("1 0 0 0.5\0", 10), true},
      {3, "NSWhite", "0.5", true},
      {9, "NSRGB", "1 1 1 1", false},
      {1, "NSRGB", "1 1", false},
      {1, "NSRGB", "1 nan 1 1", false},
      {1, "NSRGB", " 0.5\t0.25  1e0 \n", true},
      {1, "NSRGB", "1 1 1 1 1", false},
      {1, "NSRGB", "1 0.5x 1", false},
      {4, "NSWhite", "", false},
  };
  for (const Case& c : cases) {
    QString error;
    QVariant v = decodeForged<HGColor>("HGColor", "NSColor", [&](KeyedArchiver& a) {
      a.encodeInt32(c.space, QStringLiteral("NSColorSpace"));
      a.encodeData(c.text, QString::fromLatin1(c.key));
    }, &error);
    EXPECT_EQ(v.metaType() == QMetaType::fromType<Color>(), c.ok) << c.text.constData() << ": " << error.toStdString();
    EXPECT_EQ(error.isEmpty(), c.ok) << c.text.constData();
  }
  QString error;
  QVariant half = decodeForged<HGColor>("HGColor", "NSColor", [](KeyedArchiver& a) {
    a.encodeInt32(1, QStringLiteral("NSColorSpace"));
    a.encodeData("0.5 0.25 1", QStringLiteral("NSRGB"));
  }, &error);
  EXPECT_EQ(half.value<Color>(), Color::calibratedRGB(0.5f, 0.25f, 1, 1));
}

TEST(GraphicsCodecs, MalformedFonts) {
  registerGraphicsValueCodecs();
  struct Case {
    const char* name;
    double size;
    int weight;
    bool ok;
  } cases[] = {{"DejaVu Sans", 12, 400, true},     {"", 12, 400, false},
               {"DejaVu Sans", 0, 400, false},     {"DejaVu Sans", std::nan(""), 400, false},
               {"DejaVu Sans", 1e9, 400, false},   {"DejaVu Sans", 12, 5000, false}};
  for (const Case& c : cases) {
    QString error;
    QVariant v = decodeForged<HGFont>("HGFont", "NSFont", [&](KeyedArchiver& a) {
      a.encodeString(QString::fromLatin1(c.name), QStringLiteral("NSName"));
      a.encodeDouble(c.size, QStringLiteral("NSSize"));
      a.encodeInt32(c.weight, QStringLiteral("key_weight"));
    }, &error);
    EXPECT_EQ(v.metaType() == QMetaType::fromType<QFont>(), c.ok) << c.name << " " << c.size;
    EXPECT_EQ(error.isEmpty(), c.ok) << error.toStdString();
  }
}

}  // namespace
}  // namespace tvx
