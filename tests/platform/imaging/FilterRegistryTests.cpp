// Every registered filter, table-driven: names the program asks for exist, attribute
// descriptions are sane, defaults run and change a picture, neutral settings leave it alone,
// and the result does not depend on the thread count.

#include <gtest/gtest.h>

#include <QHash>
#include <cmath>
#include <cstring>

#include "ImagingTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterThreads.h"
#include "platform/imaging/detail/ImageNode.h"

namespace tvx {
namespace {

using test::compareImages;
using test::patternImage;

// The filters the program uses by name, with the number of numeric inputs the effect panels
// expect of them (-1: not shown in a panel).
struct Expected {
  const char* name;
  // Compared with the number of attributes whose class is ClassNumber. A negative value makes the
  // panel test skip the row, so such a filter is only checked for being registered.
  int numericInputs;
};
// The table works in both directions: each row must be found in the registry, and the number of
// rows must equal the number of registered filters. Registering a new filter therefore needs a row
// here, and a repeated row would upset the count.
const Expected kExpected[] = {
    // effects library, one-value panel
    {"CIGammaAdjust", 1}, {"CIGaussianBlur", 1}, {"CIZoomBlur", 1}, {"CISharpenLuminance", 1},
    {"CICrystallize", 1}, {"CIPointillize", 1}, {"CIPixellate", 1}, {"CIHexagonalPixellate", 1},
    {"CISepiaTone", 1}, {"CIEdgeWork", 1}, {"CIExposureAdjust", 1}, {"CIColorPosterize", 1},
    {"CIEdges", 1}, {"CIHeightFieldFromMask", 1}, {"CIHueAdjust", 1},
    // two-value panel
    {"CIMotionBlur", 2}, {"CIVortexDistortion", 2}, {"CIBumpDistortion", 2}, {"CIBloom", 2}, {"CIGloom", 2},
    {"CICircularScreen", 2}, {"CICircularWrap", 2}, {"CIKaleidoscope", 2}, {"CINoiseReduction", 2},
    {"CIPinchDistortion", 2}, {"CITriangleTile", 2}, {"CIUnsharpMask", 2},
    // scale, angle and width, as the published tile has them (the two-value panel shows two)
    {"CIOpTile", 3},
    // three-value panel
    {"CITorusLensDistortion", 3}, {"CIHatchedScreen", 3}, {"CIDotScreen", 3}, {"CILineScreen", 3},
    {"CIColorControls", 3}, {"CIParallelogramTile", 3}, {"CIBumpDistortionLinear", 3},
    // no values
    {"CIComicEffect", 0}, {"CIColorInvert", 0}, {"CIMaskToAlpha", 0}, {"CIMedianFilter", 0},
    // own filters and transitions
    {"ChromaKey", 2}, {"WhiteTransition", 1},
    {"CICopyMachineTransition", -1}, {"CIPageCurlTransition", -1}, {"CIRippleTransition", -1},
};

// Settings under which a filter must visibly change the test picture, where its defaults are
// neutral (colour adjustments, transitions at time 0) or aim beside the small picture.
QVariantMap changingSettings(const QString& name) {
  // Built once, on the first call. Filters without an entry run on their default values.
  static const QHash<QString, QVariantMap> kSettings{
      {"CIColorControls", {{"inputSaturation", 0.3}, {"inputBrightness", 0.1}, {"inputContrast", 1.5}}},
      {"CIExposureAdjust", {{"inputEV", 1.0}}},
      {"CIGammaAdjust", {{"inputPower", 2.0}}},
      {"CIHueAdjust", {{"inputAngle", 1.5}}},
      {"CIBumpDistortionLinear", {{"inputCenter", QVariant::fromValue(FilterVector(48, 36))}}},
      {"ChromaKey", {{"inputColor", QVariant::fromValue(FilterColor(0.5f, 0.5f, 0.5f))}, {"inputThreshold", 0.4}}},
  };
  // An unknown name yields an empty map, and m is a copy, so the additions below never reach the
  // shared table.
  QVariantMap m = kSettings.value(name);
  // WhiteTransition is left out because its inputTime already defaults to 0.5, which
  // OwnFiltersDescribeTheirInputs checks. The others are moved to the middle of the transition,
  // over an extent that matches the 96 by 72 test pictures.
  if (name.endsWith(QLatin1String("Transition")) && name != QLatin1String("WhiteTransition")) {
    m["inputTime"] = 0.5;
    m["inputExtent"] = QVariant::fromValue(FilterVector(0, 0, 96, 72));
  }
  return m;
}

// The number is all that tells the pictures apart. The tests call this again with 1 to get the
// picture a filter was given, so equal numbers must give equal pixels.
FilterImage imageNumber(int n) { return FilterImage(patternImage(96, 72, uint32_t(n))); }

// Sets every image input: the first (the picture) to pattern 1, others to other patterns.
void setImages(Filter& f) {
  // Inputs are picked by their class, not by key, and numbered in the order of
  // inputDescriptions(). A filter with two image inputs gets patterns 1 and 2. Comparing results
  // with imageNumber(1) relies on the main picture being described first.
  int n = 1;
  for (const auto& d : f.inputDescriptions())
    if (d.attributeClass == FilterAttributeClass::Image) f.setValue(QVariant::fromValue(imageNumber(n++)), d.key);
}

// Covers exactly the size imageNumber() makes, so a rendering can be compared with the source
// pixel by pixel, whatever extent the filter's output has.
const FilterRect kPictureRect(0, 0, 96, 72);

// The registry's filters, without those the tests below register themselves.
QStringList registeredFilters() {
  QStringList names = Filter::filterNamesInCategory(QString());
  // TestRedGenerator stays registered once its test has run. It has no image input and no row in
  // kExpected, so it would fail the checks here if it ran first. Any filter a test registers needs
  // a name starting with "Test".
  names.removeIf([](const QString& n) { return n.startsWith(QLatin1String("Test")); });
  return names;
}

TEST(FilterRegistry, OffersEveryFilterTheProgramNamesAndNoOthersByAccident) {
  QStringList all = registeredFilters();
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(all.contains(QString::fromLatin1(e.name)));
    EXPECT_NE(Filter::filterWithName(QString::fromLatin1(e.name)), nullptr);
  }
  // Together with the lookups above this shows that both sets are the same: one extra registered
  // filter makes the size one larger than the table.
  EXPECT_EQ(all.size(), int(std::size(kExpected)));
  EXPECT_EQ(Filter::filterWithName(QStringLiteral("CINoSuchFilter")), nullptr);
  // A name that is not registered comes back unchanged instead of as an empty string.
  EXPECT_EQ(Filter::localizedNameForFilterName(QStringLiteral("CINoSuchFilter")), QStringLiteral("CINoSuchFilter"));
}

TEST(FilterRegistry, NumericInputsMatchWhatTheEffectPanelsShow) {
  for (const auto& e : kExpected) {
    if (e.numericInputs < 0) continue;
    SCOPED_TRACE(e.name);
    auto f = Filter::filterWithName(QString::fromLatin1(e.name));
    ASSERT_NE(f, nullptr);
    int numbers = 0;
    // attributes() mixes one map per input with plain values such as the filter's name, so the
    // type is tested before the class is looked up.
    for (const QVariant& v : f->attributes())
      if (v.typeId() == QMetaType::QVariantMap &&
          v.toMap().value(FilterAttribute::Class).toString() == QLatin1String(FilterAttribute::ClassNumber))
        ++numbers;
    EXPECT_EQ(numbers, e.numericInputs);
  }
}

TEST(FilterRegistry, AttributeDescriptionsAreSane) {
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name(), name);
    EXPECT_FALSE(f->displayName().isEmpty());
    EXPECT_FALSE(f->categories().isEmpty());
    QVariantMap attrs = f->attributes();
    EXPECT_EQ(attrs.value(FilterAttribute::FilterName).toString(), name);
    // The display name can be reached through the attributes and through the static lookup, and
    // both must agree.
    EXPECT_EQ(attrs.value(FilterAttribute::FilterDisplayName).toString(), Filter::localizedNameForFilterName(name));
    int images = 0;
    for (const auto& d : f->inputDescriptions()) {
      SCOPED_TRACE(d.key.toStdString());
      QVariantMap m = attrs.value(d.key).toMap();
      // The attribute map repeats what inputDescriptions() says. An input missing from the map
      // gives an empty class here and fails.
      EXPECT_EQ(m.value(FilterAttribute::Class).toString(), d.className());
      EXPECT_FALSE(d.displayName.isEmpty());
      switch (d.attributeClass) {
        case FilterAttributeClass::Image:
          ++images;
          // Pictures have no default, which is why a new filter has no output until setImages()
          // has run.
          EXPECT_FALSE(d.defaultValue.isValid());
          break;
        case FilterAttributeClass::Color:
          EXPECT_EQ(d.defaultValue.typeId(), qMetaTypeId<FilterColor>());
          break;
        case FilterAttributeClass::Vector:
          EXPECT_EQ(d.defaultValue.typeId(), qMetaTypeId<FilterVector>());
          break;
        case FilterAttributeClass::Number: {
          // The stored type must be exactly double: a default written as the integer 1 would fail
          // although it converts.
          ASSERT_EQ(d.defaultValue.typeId(), QMetaType::Double);
          double def = d.defaultValue.toDouble();
          // Asserted, not just expected, because the lines below dereference both optionals.
          ASSERT_TRUE(d.sliderMinimum && d.sliderMaximum);
          EXPECT_LT(*d.sliderMinimum, *d.sliderMaximum);
          EXPECT_GE(def, *d.sliderMinimum);
          EXPECT_LE(def, *d.sliderMaximum);
          EXPECT_EQ(m.value(FilterAttribute::Default).toDouble(), def);
          EXPECT_EQ(m.value(FilterAttribute::SliderMinimum).toDouble(), *d.sliderMinimum);
          // The hard limits are optional, but where given they must enclose the slider. With both
          // present the order is minimum, slider minimum, default, slider maximum, maximum, where
          // only the two slider ends must differ.
          if (d.minimum) {
            EXPECT_GE(def, *d.minimum);
            EXPECT_GE(*d.sliderMinimum, *d.minimum);
          }
          if (d.maximum) {
            EXPECT_LE(def, *d.maximum);
            EXPECT_LE(*d.sliderMaximum, *d.maximum);
          }
          // The neutral value has to respect the hard limits only; it may lie outside the slider's
          // range.
          if (d.identity.isValid()) {
            if (d.minimum) {
              EXPECT_GE(d.identity.toDouble(), *d.minimum);
            }
            if (d.maximum) {
              EXPECT_LE(d.identity.toDouble(), *d.maximum);
            }
          }
          break;
        }
      }
    }
    EXPECT_GE(images, 1);
  }
}

TEST(FilterRegistry, EveryFilterRunsAndChangesThePicture) {
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->outputImage().isNull()) << "without its images a filter has no output";
    // Created anew for each filter, after the filter itself, so the lines checked at the end come
    // from setting its values and rendering it.
    LogCapture log;
    setImages(*f);
    QVariantMap settings = changingSettings(name);
    for (auto it = settings.begin(); it != settings.end(); ++it) f->setValue(it.value(), it.key());
    FilterImage out = f->outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_FALSE(out.extent().isEmpty());
    // The output's extent need not match the picture, so a fixed rectangle is rendered instead of
    // the extent.
    QImage pixels = out.render(kPictureRect);
    ASSERT_EQ(pixels.size(), QSize(96, 72));
    auto diff = compareImages(pixels, imageNumber(1).toImage());
    // Both bounds must hold, so neither a faint change nor one confined to a few spots passes as
    // an effect.
    EXPECT_GT(diff.maxDifference, 8);
    EXPECT_GT(diff.changedFraction, 0.02);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
  }
}

TEST(FilterRegistry, NeutralSettingsLeaveThePictureUnchanged) {
  int tested = 0;
  for (const QString& name : registeredFilters()) {
    auto f = Filter::filterWithName(name);
    ASSERT_NE(f, nullptr);
    bool hasIdentity = false;
    // Only inputs that declare a neutral value are set; the rest keep their defaults, which must
    // then not alter the picture either.
    for (const auto& d : f->inputDescriptions())
      if (d.identity.isValid()) {
        f->setValue(d.identity, d.key);
        hasIdentity = true;
      }
    if (!hasIdentity) continue;
    SCOPED_TRACE(name.toStdString());
    ++tested;
    setImages(*f);
    QImage pixels = f->outputImage().render(kPictureRect);
    // One step of difference is allowed for rounding.
    EXPECT_LE(compareImages(pixels, imageNumber(1).toImage()).maxDifference, 1);
  }
  // Filters without neutral values are skipped, so without this bound the test would pass even if
  // none declared any.
  EXPECT_GE(tested, 20);
}

TEST(FilterRegistry, ResultsDoNotDependOnTheThreadCount) {
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    setImages(*f);
    QVariantMap settings = changingSettings(name);
    for (auto it = settings.begin(); it != settings.end(); ++it) f->setValue(it.value(), it.key());
    FilterImage out = f->outputImage();
    // The same output image is rendered both times, so the thread count is the only thing that
    // differs. Neither 96 columns nor 72 rows divide evenly by 5, so the shares of work cannot all
    // be equal.
    setFilterThreadCount(1);
    QImage one = out.render(kPictureRect);
    setFilterThreadCount(5);
    QImage five = out.render(kPictureRect);
    // The count is set for no particular filter, so it would stay at 5 for whatever runs next.
    setFilterThreadCount(0);
    // Exact equality, without the tolerance used for neutral settings.
    EXPECT_TRUE(one == five);
  }
}

TEST(FilterRegistry, ResultsDoNotDependOnTheVectorUnitsUsed) {
  // An odd width leaves a pixel over for the narrow kernels at the end of each wide row.
  const imaging::PixelRect rect{0, 0, 95, 72};
  for (const QString& name : registeredFilters()) {
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    setImages(*f);
    QVariantMap settings = changingSettings(name);
    for (auto it = settings.begin(); it != settings.end(); ++it) f->setValue(it.value(), it.key());
    FilterImage out = f->outputImage();
    // The working values themselves, not only their 8-bit rounding.
    const imaging::Plane wide = FilterImageAccess::renderPlane(out, rect);
    imaging::setWideVectorsEnabled(false);
    const imaging::Plane narrow = FilterImageAccess::renderPlane(out, rect);
    // Switched back before the assertion below, which leaves the function on failure and would
    // otherwise keep wide vectors off for later tests.
    imaging::setWideVectorsEnabled(true);
    ASSERT_EQ(wide.rect(), narrow.rect());
    // Compares bits, not numbers: even 0.0 against -0.0 counts as a difference. The rectangle
    // holds 95 * 72 = 6840 values.
    EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), size_t(rect.area()) * sizeof(imaging::Vec4)), 0);
  }
}

TEST(FilterRegistry, CategoriesSelectFilters) {
  QStringList transitions = Filter::filterNamesInCategory(FilterCategory::Transition);
  // The whole list is compared, including its order. WhiteTransition is absent: despite its name
  // it is not in this category.
  EXPECT_EQ(transitions, (QStringList{"CICopyMachineTransition", "CIPageCurlTransition", "CIRippleTransition"}));
  QStringList blurs = Filter::filterNamesInCategory(FilterCategory::Blur);
  EXPECT_TRUE(blurs.contains("CIGaussianBlur"));
  EXPECT_FALSE(blurs.contains("CIColorControls"));
  // The program's own filters are video and still-image filters, not built in.
  QStringList builtIns = Filter::filterNamesInCategory(FilterCategory::BuiltIn);
  EXPECT_FALSE(builtIns.contains("ChromaKey"));
  EXPECT_TRUE(Filter::filterNamesInCategories({FilterCategory::Video, FilterCategory::StillImage}).contains("ChromaKey"));
  // Several categories narrow the result: a filter must belong to all of them. Blur alone contains
  // CIGaussianBlur, so the empty list rules out a union, which the ChromaKey line above would also
  // accept.
  EXPECT_EQ(Filter::filterNamesInCategories({FilterCategory::Blur, FilterCategory::Transition}), QStringList());
}

TEST(FilterRegistry, OwnFiltersDescribeTheirInputs) {
  auto key = Filter::filterWithName("ChromaKey");
  ASSERT_NE(key, nullptr);
  QVariantMap a = key->attributes();
  EXPECT_EQ(key->displayName(), "Chroma Key");
  EXPECT_EQ(a["inputColor"].toMap()[FilterAttribute::Class].toString(), "CIColor");
  // The components are red, green, blue and alpha, so the default key colour is opaque green.
  EXPECT_EQ(a["inputColor"].toMap()[FilterAttribute::Default].value<FilterColor>(), FilterColor(0, 1, 0, 1));
  for (const char* k : {"inputThreshold", "inputSmoothing"}) {
    QVariantMap m = a[k].toMap();
    EXPECT_EQ(m[FilterAttribute::Class].toString(), "NSNumber");
    EXPECT_EQ(m[FilterAttribute::Type].toString(), FilterAttribute::TypeScalar);
    EXPECT_DOUBLE_EQ(m[FilterAttribute::Default].toDouble(), 0.1);
    EXPECT_EQ(m[FilterAttribute::Minimum].toDouble(), 0.0);
    EXPECT_EQ(m[FilterAttribute::Maximum].toDouble(), 1.0);
  }
  auto white = Filter::filterWithName("WhiteTransition");
  ASSERT_NE(white, nullptr);
  QVariantMap t = white->attributes()["inputTime"].toMap();
  EXPECT_EQ(t[FilterAttribute::Type].toString(), FilterAttribute::TypeTime);
  EXPECT_DOUBLE_EQ(t[FilterAttribute::Default].toDouble(), 0.5);
  EXPECT_EQ(white->displayName(), "White Transition");
  // The two pictures have keys of their own without the "input" prefix, which works with
  // setImages() because it goes by class.
  EXPECT_TRUE(white->inputKeys().contains("sourceImage"));
  EXPECT_TRUE(white->inputKeys().contains("destinationImage"));
}

TEST(FilterRegistry, RegisteringANameTwiceIsRefused) {
  // The filter has no inputs and its output function ignores the filter passed in, so it gives an
  // image straight away, unlike the filters tested above.
  auto make = [] {
    return std::make_shared<Filter>(QList<FilterAttributeDescription>{},
                                    [](const Filter&) { return FilterImage::imageWithColor(FilterColor(1, 0, 0, 1)); });
  };
  // Name and categories are handed over at registration, not to the Filter; the display name read
  // back below comes from here.
  QVariantMap cls{{FilterAttribute::FilterDisplayName, "Red"},
                  {FilterAttribute::FilterCategories, QStringList{FilterCategory::Generator}}};
  EXPECT_TRUE(Filter::registerFilterName("TestRedGenerator", make, cls));
  // Started after the first registration, so the two lines expected below belong to the two
  // refusals, one each.
  LogCapture log;
  EXPECT_FALSE(Filter::registerFilterName("TestRedGenerator", make, cls));
  EXPECT_FALSE(Filter::registerFilterName("CIGaussianBlur", make, cls));
  EXPECT_EQ(log.lines().size(), 2);
  auto red = Filter::filterWithName("TestRedGenerator");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->displayName(), "Red");
  EXPECT_TRUE(red->outputImage().extent().isInfinite());
  // An infinite image needs an explicit rectangle to render. Pixel (0, 0) of the result is the
  // image's point (5, 5), which shows that the colour is not limited to the origin.
  EXPECT_EQ(test::pixelAt(red->outputImage().render(FilterRect(5, 5, 2, 2)), 0, 0), qRgba(255, 0, 0, 255));
}

}  // namespace
}  // namespace tvx
