// The program's own filters as the model uses them: the chroma key as an effect and the white
// transition's picture.

#include <QImage>

#include "EffectsFixtures.h"
#include "clips/OwnFilters.h"
#include "platform/imaging/Filter.h"

namespace tvx::test {
namespace {

QImage solid(int w, int h, QRgb colour) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(colour);
  return q;
}

TEST(OwnFilters, AreRegisteredAsVideoAndStillImageFilters) {
  for (const QString& name : {kChromaKeyFilterName, kWhiteTransitionFilterName}) {
    FilterRef f = Filter::filterWithName(name);
    ASSERT_NE(f, nullptr) << name.toStdString();
    EXPECT_TRUE(f->categories().contains(FilterCategory::Video));
    EXPECT_TRUE(f->categories().contains(FilterCategory::StillImage));
    EXPECT_NE(Filter::filterWithName(name), f) << "each request makes a new instance";
  }
  EXPECT_EQ(Filter::localizedNameForFilterName(kChromaKeyFilterName), "Chroma Key");
  EXPECT_EQ(Filter::localizedNameForFilterName(kWhiteTransitionFilterName), "White Transition");
  // What the effect model reads: classes of the inputs.
  EXPECT_EQ(effectAttributeClass(kChromaKeyColorKey, kChromaKeyFilterName), "CIColor");
  EXPECT_EQ(effectAttributeClass(kChromaKeyThresholdKey, kChromaKeyFilterName), "NSNumber");
  EXPECT_EQ(effectAttributeClass(kChromaKeySmoothingKey, kChromaKeyFilterName), "NSNumber");
  EXPECT_EQ(effectAttributeClass(kWhiteTransitionTimeKey, kWhiteTransitionFilterName), "NSNumber");
}

TEST(OwnFilters, ChromaKeyClosenessAndSoftness) {
  struct Case {
    QRgb pixel;
    double threshold, smoothing;
    int minAlpha, maxAlpha;
  } cases[] = {
      {qRgb(0, 255, 0), 0.1, 0.1, 0, 0},          // the key colour
      {qRgb(0, 255, 0), 0, 0, 0, 0},              // exactly the key, no closeness at all
      {qRgb(13, 242, 13), 0.1, 0.1, 0, 0},        // within the threshold
      {qRgb(40, 230, 30), 0.1, 0.3, 1, 254},      // in the soft edge
      {qRgb(40, 230, 30), 0.1, 0.0, 255, 255},    // beyond a hard edge
      {qRgb(200, 30, 40), 0.1, 0.1, 255, 255},    // far from it
  };
  for (const auto& c : cases) {
    const QImage out =
        chromaKeyImage(FilterImage(solid(4, 4, c.pixel)), FilterColor(0, 1, 0, 1), c.threshold, c.smoothing).toImage();
    const int a = qAlpha(out.pixel(1, 1));
    EXPECT_GE(a, c.minAlpha) << std::hex << c.pixel << " " << c.threshold << " " << c.smoothing;
    EXPECT_LE(a, c.maxAlpha) << std::hex << c.pixel << " " << c.threshold << " " << c.smoothing;
  }
}

TEST(OwnFilters, WhiteTransitionGoesThroughWhiteFromTheOrigin) {
  const FilterImage source(solid(20, 10, qRgb(255, 0, 0)), QPointF(30, 40));
  const FilterImage destination(solid(20, 10, qRgb(0, 0, 255)));
  struct Case {
    double time;
    QRgb pixel;
  } cases[] = {{0, qRgb(255, 0, 0)}, {0.5, qRgb(255, 255, 255)}, {1, qRgb(0, 0, 255)}};
  for (const auto& c : cases) {
    const FilterImage out = whiteTransitionImage(source, destination, c.time);
    EXPECT_EQ(out.extent(), FilterRect(0, 0, 20, 10)) << c.time;
    EXPECT_EQ(out.toImage().pixel(5, 5), c.pixel) << c.time;
  }
  EXPECT_TRUE(whiteTransitionImage(FilterImage(), destination, 0.5).isNull());
}

}  // namespace
}  // namespace tvx::test
