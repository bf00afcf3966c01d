// Properties every registered filter must have, beyond the registry table: honest output
// extents of the right kind, identity at neutral values also off the origin, stronger settings
// changing more, no failure at the ends of every slider and limit, and bad input (unknown names,
// missing or wrong-kind inputs, values out of range, huge or odd extents) answered without a crash.

#include <gtest/gtest.h>

#include <QHash>
#include <cmath>
#include <limits>

#include "ImagingTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/detail/ImageNode.h"

namespace tvx {
namespace {

using test::compareImages;
using test::patternImage;

QStringList registeredFilters() {
  QStringList names = Filter::filterNamesInCategory(QString());
  names.removeIf([](const QString& n) { return n.startsWith(QLatin1String("Test")); });
  return names;
}

const QStringList kOptionalImages{"inputBacksideImage", "inputShadingImage"};

// Sets every image input: the first to `first` at `origin`, the others to another picture at
// `otherOrigin`.
void setImages(Filter& f, const QImage& first, QPointF origin = {}, QPointF otherOrigin = {}) {
  bool isFirst = true;
  for (const auto& d : f.inputDescriptions()) {
    if (d.attributeClass != FilterAttributeClass::Image) continue;
    if (isFirst)
      f.setValue(QVariant::fromValue(FilterImage(first, origin)), d.key);
    else
      f.setValue(QVariant::fromValue(FilterImage(patternImage(first.width(), first.height(), 9).mirrored(true, false),
                                                 otherOrigin)),
                 d.key);
    isFirst = false;
  }
}

// The alpha of every pixel of `img` (covering `rect`) outside the whole-pixel cover of `inside`.
int maxAlphaOutside(const QImage& img, const FilterRect& rect, const FilterRect& inside) {
  const FilterRect cover = inside.integral();
  int worst = 0;
  for (int row = 0; row < img.height(); ++row)
    for (int col = 0; col < img.width(); ++col) {
      const double x = rect.x() + col, y = rect.maxY() - 1 - row;  // the pixel's bottom-left corner
      const bool in = x >= cover.x() && x + 1 <= cover.maxX() && y >= cover.y() && y + 1 <= cover.maxY();
      if (!in) worst = std::max(worst, qAlpha(img.pixel(col, row)));
    }
  return worst;
}

// ---- extents ---------------------------------------------------------------------------------------

enum class ExtentKind {
  Same,        // the input's extent
  Grown,       // finite, holding the input's and larger (blurs)
  Infinite,    // tiles
  Holding,     // finite, holding the input's
  Finite,      // finite and not empty
  Union,       // the union of both pictures' extents (transitions)
  AtOrigin,    // the input's size from the origin
};

ExtentKind extentKind(const QString& name) {
  static const QHash<QString, ExtentKind> kinds{
      {"CIGaussianBlur", ExtentKind::Grown},          {"CIMotionBlur", ExtentKind::Grown},
      {"CIOpTile", ExtentKind::Infinite},             {"CITriangleTile", ExtentKind::Infinite},
      {"CIParallelogramTile", ExtentKind::Infinite},  {"CIKaleidoscope", ExtentKind::Holding},
      {"CICircularWrap", ExtentKind::Finite},         {"CICopyMachineTransition", ExtentKind::Union},
      {"CIPageCurlTransition", ExtentKind::Union},    {"CIRippleTransition", ExtentKind::Union},
      {"WhiteTransition", ExtentKind::AtOrigin},
  };
  return kinds.value(name, ExtentKind::Same);
}

TEST(FilterProperties, OutputExtentIsOfItsKindAndNothingShowsOutsideIt) {
  const QImage picture = patternImage(48, 36);
  const QPointF origin(-13, 7), otherOrigin(20, -9);
  const FilterRect input(origin.x(), origin.y(), 48, 36), other(otherOrigin.x(), otherOrigin.y(), 48, 36);
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    setImages(*f, picture, origin, otherOrigin);
    if (f->attributeDescription("inputTime")) f->setValue(0.5, "inputTime");
    FilterImage out = f->outputImage();
    ASSERT_FALSE(out.isNull());
    const FilterRect e = out.extent();
    switch (extentKind(name)) {
      case ExtentKind::Same: EXPECT_EQ(e, input) << e.description().toStdString(); break;
      case ExtentKind::Grown:
        EXPECT_FALSE(e.isInfinite());
        EXPECT_TRUE(e.contains(input));
        EXPECT_NE(e, input);
        break;
      case ExtentKind::Infinite: EXPECT_TRUE(e.isInfinite()); break;
      case ExtentKind::Holding:
        EXPECT_FALSE(e.isInfinite());
        EXPECT_TRUE(e.contains(input));
        break;
      case ExtentKind::Finite:
        EXPECT_FALSE(e.isInfinite());
        EXPECT_FALSE(e.isEmpty());
        break;
      case ExtentKind::Union: EXPECT_EQ(e, input.united(other)); break;
      case ExtentKind::AtOrigin: EXPECT_EQ(e, FilterRect(0, 0, 48, 36)); break;
    }
    if (e.isInfinite()) continue;
    // The extent is honest: a margin around it renders transparent.
    const FilterRect around = e.integral().insetBy(-5, -5);
    QImage pixels = out.render(around);
    ASSERT_FALSE(pixels.isNull());
    EXPECT_EQ(maxAlphaOutside(pixels, around, e), 0);
  }
}

TEST(FilterProperties, NeutralValuesKeepThePictureOffTheOriginWithItsTransparency) {
  // Half-transparent band, a transparent hole, placed off the origin.
  QImage picture = patternImage(40, 30, 3);
  for (int y = 10; y < 16; ++y)
    for (int x = 12; x < 20; ++x) picture.setPixel(x, y, 0);
  const QPointF origin(-7, 11);
  const FilterRect input(-7, 11, 40, 30);
  int tested = 0;
  for (const QString& name : registeredFilters()) {
    auto f = Filter::filterWithName(name);
    bool neutral = false;
    for (const auto& d : f->inputDescriptions())
      if (d.identity.isValid()) f->setValue(d.identity, d.key), neutral = true;
    if (!neutral) continue;
    SCOPED_TRACE(name.toStdString());
    ++tested;
    setImages(*f, picture, origin, QPointF(3, -5));
    FilterImage out = f->outputImage();
    ASSERT_FALSE(out.isNull());
    if (extentKind(name) == ExtentKind::AtOrigin) {
      EXPECT_LE(compareImages(out.render(FilterRect(0, 0, 40, 30)), picture).maxDifference, 1);
      continue;
    }
    if (extentKind(name) == ExtentKind::Same || extentKind(name) == ExtentKind::Grown) {
      EXPECT_EQ(out.extent(), input);
    }
    EXPECT_LE(compareImages(out.render(input), picture).maxDifference, 1);
  }
  EXPECT_GE(tested, 20);
}

// ---- 8-bit shortcuts ----------------------------------------------------------------------------------

// The same image as one whose pixels are made in floats (so filters over it take their float path).
FilterImage floatOnly(const FilterImage& image) {
  return FilterImageAccess::generated(image.extent(), [image](const imaging::PixelRect& r) {
    return FilterImageAccess::renderPlane(image, r);
  });
}

TEST(FilterProperties, PicturesGiveTheSamePixelsAsImagesMadeInFloats) {
  const QImage picture = patternImage(96, 72, 4), other = patternImage(96, 72, 8).mirrored(true, false);
  const QPointF origin(-9, 5);
  const FilterRect pictureRect(-9, 5, 96, 72);
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    for (bool cropped : {false, true}) {
      SCOPED_TRACE(cropped ? "cropped" : "whole");
      FilterImage a(picture, origin), b(other, origin);
      if (cropped) {
        a = a.imageByCroppingToRect(FilterRect(0.4, 10.6, 70, 50.2));
        b = b.imageByCroppingToRect(FilterRect(-20, 0, 60, 60));
      }
      auto direct = Filter::filterWithName(name), viaFloats = Filter::filterWithName(name);
      for (auto* f : {&direct, &viaFloats}) {
        if ((*f)->attributeDescription("inputTime")) (*f)->setValue(0.5, "inputTime");
        if ((*f)->attributeDescription("inputExtent"))
          (*f)->setValue(QVariant::fromValue(FilterVector(-9, 5, 96, 72)), "inputExtent");
        if ((*f)->attributeDescription("inputCenter"))
          (*f)->setValue(QVariant::fromValue(FilterVector(30, 40)), "inputCenter");
      }
      bool first = true;
      for (const auto& d : direct->inputDescriptions()) {
        if (d.attributeClass != FilterAttributeClass::Image) continue;
        const FilterImage& image = first ? a : b;
        direct->setValue(QVariant::fromValue(image), d.key);
        viaFloats->setValue(QVariant::fromValue(floatOnly(image)), d.key);
        first = false;
      }
      const FilterRect e = direct->outputImage().extent();
      const FilterRect rect = e.isInfinite() ? pictureRect.insetBy(-10, -10) : e.intersected(pictureRect.insetBy(-40, -40));
      EXPECT_EQ(viaFloats->outputImage().extent(), e);
      const QImage fast = direct->outputImage().render(rect), slow = viaFloats->outputImage().render(rect);
      ASSERT_FALSE(fast.isNull());
      EXPECT_EQ(compareImages(fast, slow).maxDifference, 0);
    }
  }
}

// Every premultiplied pixel value through the white transition at several times: the picture's
// 8-bit path gives exactly the working values' pixels (alpha 0..255 across, colour up to it).
TEST(FilterProperties, TheWhiteTransitionGivesTheWorkingValuesForEveryPixelValue) {
  QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) picture.setPixel(x, y, qRgba(std::min(x, y), std::min(x, 255 - y), x * y / 255, x));
  for (double t : {0.0, 0.1, 0.37, 0.5, 0.63, 0.9, 1.0}) {
    SCOPED_TRACE(t);
    auto direct = Filter::filterWithName(QStringLiteral("WhiteTransition"));
    auto viaFloats = Filter::filterWithName(QStringLiteral("WhiteTransition"));
    const FilterImage image(picture, QPointF(0, 0));
    for (auto* f : {&direct, &viaFloats}) (*f)->setValue(t, "inputTime");
    direct->setValue(QVariant::fromValue(image), "sourceImage");
    direct->setValue(QVariant::fromValue(image), "destinationImage");
    viaFloats->setValue(QVariant::fromValue(floatOnly(image)), "sourceImage");
    viaFloats->setValue(QVariant::fromValue(floatOnly(image)), "destinationImage");
    const FilterRect rect(-8, -8, 272, 272);  // beyond the picture too
    EXPECT_EQ(compareImages(direct->outputImage().render(rect), viaFloats->outputImage().render(rect)).maxDifference, 0);
  }
}

// ---- strength -------------------------------------------------------------------------------------------

// How far a picture is from another: the mean channel difference.
double meanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
             std::abs(qAlpha(p) - qAlpha(q));
    }
  return sum / (4.0 * a.width() * a.height());
}

// How much detail a picture has: the mean difference between neighbouring pixels.
double detail(const QImage& a) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y + 1 < a.height(); ++y)
    for (int x = 0; x + 1 < a.width(); ++x) {
      QRgb p = a.pixel(x, y);
      for (QRgb q : {a.pixel(x + 1, y), a.pixel(x, y + 1)}) {
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        ++n;
      }
    }
  return sum / double(std::max(1L, n));
}

// Change: the mean difference from the picture grows. Smoothing: the detail shrinks. Both on the
// patterned picture, or on the photo-like one for filters whose cells would line up with the
// pattern's squares.
enum class Measure { Change, ChangeOnPhoto, Smoothing };

struct StrengthCase {
  const char* filter;
  const char* key;
  std::vector<double> values;  // in order of growing strength
  Measure measure;
  QVariantMap settings = {};   // besides the defaults
};

void PrintTo(const StrengthCase& c, std::ostream* os) { *os << c.filter << "." << c.key; }

class Strength : public testing::TestWithParam<StrengthCase> {};

TEST_P(Strength, AStrongerSettingChangesMore) {
  const StrengthCase& c = GetParam();
  const QImage picture = c.measure == Measure::Change ? patternImage(64, 48, 5) : test::photoImage(64, 48);
  const bool change = c.measure != Measure::Smoothing;
  const FilterRect rect(0, 0, 64, 48);
  auto f = Filter::filterWithName(QString::fromLatin1(c.filter));
  ASSERT_NE(f, nullptr);
  setImages(*f, picture);
  for (auto it = c.settings.begin(); it != c.settings.end(); ++it) f->setValue(it.value(), it.key());
  double previous = change ? 0.0 : detail(picture);
  for (double v : c.values) {
    SCOPED_TRACE(v);
    f->setValue(v, QString::fromLatin1(c.key));
    QImage out = f->outputImage().render(rect);
    ASSERT_FALSE(out.isNull());
    if (change) {
      double d = meanDifference(out, picture);
      EXPECT_GT(d, previous * 1.05 + 0.05);
      previous = d;
    } else {
      double d = detail(out);
      EXPECT_LT(d, previous * 0.97);
      previous = d;
    }
  }
}

const QVariant kMiddle = QVariant::fromValue(FilterVector(32, 24));

INSTANTIATE_TEST_SUITE_P(
    Filters, Strength,
    testing::Values(
        StrengthCase{"CIGaussianBlur", "inputRadius", {0.7, 2, 5, 12}, Measure::Smoothing},
        StrengthCase{"CIMotionBlur", "inputRadius", {1, 3, 8, 20}, Measure::Smoothing},
        StrengthCase{"CIZoomBlur", "inputAmount", {5, 20, 60}, Measure::Smoothing, {{"inputCenter", kMiddle}}},
        StrengthCase{"CIPixellate", "inputScale", {2, 4, 8, 16}, Measure::ChangeOnPhoto},
        StrengthCase{"CIHexagonalPixellate", "inputScale", {3, 6, 12}, Measure::ChangeOnPhoto},
        StrengthCase{"CICrystallize", "inputRadius", {3, 6, 12}, Measure::ChangeOnPhoto},
        StrengthCase{"CINoiseReduction", "inputNoiseLevel", {0.02, 0.1, 0.4}, Measure::Change,
                     {{"inputSharpness", 0.0}}},
        StrengthCase{"CIUnsharpMask", "inputIntensity", {0.2, 0.5, 1, 2}, Measure::Change},
        StrengthCase{"CISharpenLuminance", "inputSharpness", {0.2, 0.5, 1, 2}, Measure::Change},
        StrengthCase{"CIBloom", "inputIntensity", {0.1, 0.3, 0.6, 1}, Measure::Change},
        StrengthCase{"CIGloom", "inputIntensity", {0.1, 0.3, 0.6, 1}, Measure::Change},
        StrengthCase{"CISepiaTone", "inputIntensity", {0.1, 0.3, 0.6, 1}, Measure::Change},
        StrengthCase{"CIExposureAdjust", "inputEV", {0.1, 0.3, 0.8, 2}, Measure::Change},
        StrengthCase{"CIExposureAdjust", "inputEV", {-0.1, -0.3, -0.8, -2}, Measure::Change},
        StrengthCase{"CIGammaAdjust", "inputPower", {1.1, 1.4, 2, 3}, Measure::Change},
        StrengthCase{"CIGammaAdjust", "inputPower", {0.9, 0.7, 0.5, 0.3}, Measure::Change},
        StrengthCase{"CIHueAdjust", "inputAngle", {0.2, 0.6, 1.5, 3}, Measure::Change},
        StrengthCase{"CIColorControls", "inputSaturation", {0.8, 0.5, 0.2, 0}, Measure::Change},
        StrengthCase{"CIColorControls", "inputBrightness", {0.05, 0.1, 0.3, 0.6}, Measure::Change},
        StrengthCase{"CIColorControls", "inputContrast", {1.2, 1.5, 2, 3}, Measure::Change},
        StrengthCase{"CIColorControls", "inputContrast", {0.8, 0.6, 0.3, 0}, Measure::Change},
        StrengthCase{"CIBumpDistortion", "inputScale", {0.1, 0.3, 0.6, 1}, Measure::Change,
                     {{"inputCenter", kMiddle}, {"inputRadius", 20.0}}},
        StrengthCase{"CIBumpDistortion", "inputScale", {-0.1, -0.3, -0.6, -1}, Measure::Change,
                     {{"inputCenter", kMiddle}, {"inputRadius", 20.0}}},
        StrengthCase{"CIPinchDistortion", "inputScale", {0.2, 0.5, 1, 2}, Measure::Change,
                     {{"inputCenter", kMiddle}, {"inputRadius", 20.0}}},
        StrengthCase{"CIVortexDistortion", "inputAngle", {0.2, 0.5, 1}, Measure::Change,
                     {{"inputCenter", kMiddle}, {"inputRadius", 20.0}}},
        StrengthCase{"CITorusLensDistortion", "inputRefraction", {1.2, 1.6, 2.5}, Measure::Change,
                     {{"inputCenter", kMiddle}, {"inputRadius", 15.0}, {"inputWidth", 12.0}}},
        StrengthCase{"ChromaKey", "inputThreshold", {0.4, 0.55, 0.7}, Measure::Change,
                     {{"inputColor", QVariant::fromValue(FilterColor(0.5f, 0.5f, 0.5f))}, {"inputSmoothing", 0.0}}},
        StrengthCase{"WhiteTransition", "inputTime", {0.1, 0.25, 0.5}, Measure::Change},
        StrengthCase{"CICopyMachineTransition", "inputTime", {0.2, 0.4, 0.6}, Measure::Change,
                     {{"inputExtent", QVariant::fromValue(FilterVector(0, 0, 64, 48))}, {"inputWidth", 10.0}}}),
    [](const auto& info) {
      std::string key = info.param.key;
      return std::string(info.param.filter) + "_" + key.substr(5) + std::to_string(info.index);
    });

// ---- extremes and bad input -------------------------------------------------------------------------------

// Renders a filter's output over its input picture's rect: never null, of the right size.
void expectRenders(const Filter& f, const FilterRect& rect) {
  FilterImage out = f.outputImage();
  ASSERT_FALSE(out.isNull());
  QImage pixels = out.render(rect);
  ASSERT_FALSE(pixels.isNull());
  EXPECT_EQ(pixels.size(), QSize(int(rect.width()), int(rect.height())));
}

// Values for a numeric input at and beyond the ends of its ranges.
std::vector<double> extremes(const FilterAttributeDescription& d) {
  std::vector<double> v{*d.sliderMinimum, *d.sliderMaximum};
  for (const auto& limit : {d.minimum, d.maximum})
    if (limit) v.push_back(*limit);
  v.push_back(d.minimum ? *d.minimum - 1e6 : -1e30);
  v.push_back(d.maximum ? *d.maximum + 1e6 : 1e30);
  v.push_back(std::numeric_limits<double>::max());
  v.push_back(-std::numeric_limits<double>::max());
  return v;
}

TEST(FilterProperties, EveryNumericInputRunsAtTheEndsOfItsRanges) {
  for (QSize size : {QSize(24, 18), QSize(1, 1)}) {
    const QImage picture = patternImage(size.width(), size.height(), 2);
    const FilterRect rect(0, 0, size.width(), size.height());
    for (const QString& name : registeredFilters()) {
      SCOPED_TRACE(name.toStdString());
      auto f = Filter::filterWithName(name);
      setImages(*f, picture);
      for (const auto& d : f->inputDescriptions()) {
        if (d.attributeClass != FilterAttributeClass::Number) continue;
        SCOPED_TRACE(d.key.toStdString());
        for (double v : extremes(d)) {
          SCOPED_TRACE(v);
          f->setValue(v, d.key);
          expectRenders(*f, rect);
        }
        f->setValue(d.defaultValue, d.key);
      }
      // Every input at one end together.
      for (int end = 0; end < 4; ++end) {
        SCOPED_TRACE(end);
        for (const auto& d : f->inputDescriptions()) {
          if (d.attributeClass != FilterAttributeClass::Number) continue;
          std::optional<double> v = end == 0 ? d.sliderMinimum : end == 1 ? d.sliderMaximum : end == 2 ? d.minimum : d.maximum;
          if (v) f->setValue(*v, d.key);
        }
        expectRenders(*f, rect);
      }
    }
  }
}

TEST(FilterProperties, UnknownNamesGiveNoFilter) {
  for (const QString& name : {QString(), QStringLiteral(" "), QStringLiteral("cigaussianblur"),
                              QStringLiteral("CIGaussianBlur "), QStringLiteral("CIGaussian\u00e9Blur"),
                              QString(QChar(0)) + QStringLiteral("CIGaussianBlur"), QString(5000, QChar('x'))}) {
    EXPECT_EQ(Filter::filterWithName(name), nullptr);
    EXPECT_EQ(Filter::localizedNameForFilterName(name), name);
  }
  EXPECT_EQ(Filter::filterNamesInCategory(QStringLiteral("CICategoryNoSuch")), QStringList());
}

TEST(FilterProperties, MissingImagesGiveNoOutputUnlessOptional) {
  const QImage picture = patternImage(20, 16);
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    QStringList images;
    const FilterRef described = Filter::filterWithName(name);
    for (const auto& d : described->inputDescriptions())
      if (d.attributeClass == FilterAttributeClass::Image) images << d.key;
    for (const QString& left : images) {
      SCOPED_TRACE(left.toStdString());
      auto f = Filter::filterWithName(name);
      setImages(*f, picture);
      f->setValue(QVariant(), left);
      if (kOptionalImages.contains(left)) {
        expectRenders(*f, FilterRect(0, 0, 20, 16));
      } else {
        EXPECT_TRUE(f->outputImage().isNull());
        EXPECT_FALSE(f->value("outputImage").isValid());
      }
    }
  }
}

TEST(FilterProperties, ValuesOfTheWrongKindOrNotFiniteAreRefusedAndLogged) {
  const QImage picture = patternImage(20, 16);
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    setImages(*f, picture);
    FilterImage before = f->outputImage();
    QImage expected = before.render(FilterRect(0, 0, 20, 16));
    LogCapture log;
    int refused = 0;
    for (const auto& d : f->inputDescriptions()) {
      SCOPED_TRACE(d.key.toStdString());
      const QVariant kept = f->value(d.key);
      for (const QVariant& wrong : {QVariant(QStringLiteral("1.5")), QVariant(QVariantList{1, 2}),
                                    QVariant(std::numeric_limits<double>::infinity()), QVariant(std::nan(""))}) {
        f->setValue(wrong, d.key);
        ++refused;
        EXPECT_TRUE(f->value(d.key) == kept);
      }
    }
    EXPECT_EQ(log.lines().size(), refused);
    EXPECT_TRUE(f->outputImage().render(FilterRect(0, 0, 20, 16)) == expected);
  }
}

TEST(FilterProperties, OddVectorsAndPlacementsDoNotBreakAFilter) {
  const QImage picture = patternImage(20, 16);
  const double huge = 1e30, nan = std::nan("");
  const FilterVector odd[] = {FilterVector(huge, -huge, huge, huge), FilterVector(-huge, huge, -huge, -huge),
                              FilterVector(1e9, 1e9, 1e9, 1e9), FilterVector(0, 0, -100, -100),
                              FilterVector(nan, 1, nan, 1), FilterVector(5)};
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    setImages(*f, picture);
    if (f->attributeDescription("inputTime")) f->setValue(0.5, "inputTime");
    for (const auto& d : f->inputDescriptions()) {
      if (d.attributeClass != FilterAttributeClass::Vector) continue;
      SCOPED_TRACE(d.key.toStdString());
      for (const FilterVector& v : odd) {
        SCOPED_TRACE(v.description().toStdString());
        f->setValue(QVariant::fromValue(v), d.key);
        expectRenders(*f, FilterRect(0, 0, 20, 16));
      }
      f->setValue(d.defaultValue, d.key);
    }
    // Pictures far from the origin, of one pixel, of one row, transparent, and infinite.
    for (const auto& [image, origin] : {std::pair{picture, QPointF(1e6, -1e6)}, std::pair{picture, QPointF(-3e8, 3e8)},
                                        std::pair{patternImage(1, 1), QPointF(0, 0)},
                                        std::pair{patternImage(300, 1), QPointF(0, 0)},
                                        std::pair{test::solidImage(20, 16, 0), QPointF(0, 0)}}) {
      SCOPED_TRACE(origin.x());
      setImages(*f, image, origin, origin);
      FilterImage out = f->outputImage();
      ASSERT_FALSE(out.isNull());
      QImage pixels = out.render(FilterRect(origin.x(), origin.y(), image.width(), image.height()));
      // Beyond the plane filters work in (2^28 pixels from the origin) nothing renders.
      EXPECT_EQ(pixels.isNull(), std::fabs(origin.x()) > 1e8);
    }
    for (const auto& d : f->inputDescriptions())
      if (d.attributeClass == FilterAttributeClass::Image)
        f->setValue(QVariant::fromValue(FilterImage::imageWithColor(FilterColor(0.2f, 0.4f, 0.6f, 0.8f))), d.key);
    FilterImage out = f->outputImage();
    // A transition to white needs a picture of finite size; every other filter takes the colour.
    if (name == QLatin1String("WhiteTransition")) {
      EXPECT_TRUE(out.isNull());
      continue;
    }
    ASSERT_FALSE(out.isNull());
    EXPECT_FALSE(out.render(FilterRect(-5, -5, 10, 10)).isNull());
  }
}

TEST(FilterProperties, RenderingHugeOrInvalidRectsFailsCleanly) {
  auto f = Filter::filterWithName("CIGaussianBlur");
  f->setValue(QVariant::fromValue(FilterImage(patternImage(20, 16))), "inputImage");
  FilterImage out = f->outputImage();
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  LogCapture log;
  EXPECT_TRUE(out.render(FilterRect(-1e300, -1e300, 2e300, 2e300)).isNull());
  EXPECT_TRUE(out.render(FilterRect(0, 0, 1e6, 1e6)).isNull());
  EXPECT_EQ(log.lines().size(), 2);
  EXPECT_TRUE(out.render(FilterRect(nan, 0, 10, 10)).isNull());
  EXPECT_TRUE(out.render(FilterRect(0, 0, nan, nan)).isNull());
  EXPECT_TRUE(out.render(FilterRect(0, 0, inf, 10)).isNull());
  EXPECT_TRUE(out.render(FilterRect(0, 0, -10, 10)).isNull());
  EXPECT_TRUE(out.imageByCroppingToRect(FilterRect(nan, nan, nan, nan)).toImage().isNull());
  EXPECT_TRUE(out.imageByCroppingToRect(FilterRect::infinite()).extent() == out.extent());
  // An infinite image cropped to a huge rect refuses to render, but a small part renders.
  FilterImage colour = FilterImage::imageWithColor(FilterColor(1, 0, 0, 1));
  EXPECT_TRUE(colour.imageByCroppingToRect(FilterRect(0, 0, 1e7, 1e7)).toImage().isNull());
  EXPECT_EQ(colour.imageByCroppingToRect(FilterRect(1e8, 1e8, 2, 2)).toImage().size(), QSize(2, 2));
}

}  // namespace
}  // namespace tvx
