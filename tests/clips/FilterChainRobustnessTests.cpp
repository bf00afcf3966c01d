// The filter chain given effects it cannot run: unknown filter names, damaged descriptions,
// filters without a picture input, values far out of range. The picture passes such steps
// unchanged, each unknown name is reported once, and nothing fails.

#include <QImage>
#include <cmath>
#include <limits>

#include "EffectsFixtures.h"
#include "clips/FilterChain.h"
#include "platform/foundation/Log.h"

namespace tvx::test {
namespace {

constexpr float W = 64, H = 48;

Image gradientPicture() {
  QImage q(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < q.height(); ++y)
    for (int x = 0; x < q.width(); ++x) q.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  return Image::fromQImage(q);
}

class FilterChainRobustness : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    object = visible(0, 10);
    chain = std::make_unique<FilterChain>(*object, [](const CompositionBaseObject&, CompositionTime) {
      return Rect(0, 0, W, H);
    });
  }
  StateEffects effects() { return StateEffects(*object->noneAnimationState()); }
  Image apply(const Image& picture) {
    return chain->imageWithFiltersApplied(picture, Size(W, H), CompositionTime(1), Rect(0, 0, W, H));
  }
  static bool samePixels(const Image& a, const Image& b) { return a.qimage() == b.qimage(); }

  Ref<KindObject> object;
  std::unique_ptr<FilterChain> chain;
};

TEST_F(FilterChainRobustness, AnUnknownFilterPassesThePictureAndIsReportedOnce) {
  effects().setEffects({imageEffectDescription("CINoSuchFilter")});
  const Image picture = gradientPicture();
  LogCapture log;
  EXPECT_TRUE(samePixels(apply(picture), picture));
  ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.lines().first().contains("CINoSuchFilter"));
  // Drawing it again (the next frame) says nothing more.
  EXPECT_TRUE(samePixels(apply(picture), picture));
  {
    Image canvas(Size(W, H));
    ImageFocus focus(canvas);
    chain->drawImageWithFiltersApplied(picture, Size(W, H), CompositionTime(1), Rect(0, 0, W, H), 1.0f,
                                       CompositingOperation::SourceOver);
  }
  EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(FilterChainRobustness, UnknownAndDamagedStepsDoNotChangeTheOthers) {
  const Image picture = gradientPicture();
  effects().setEffects({imageEffectDescription("CIColorInvert")});
  const Image inverted = apply(picture);
  ASSERT_FALSE(samePixels(inverted, picture));
  LogCapture log;
  effects().setEffects({imageEffectDescription("CINoSuchFilter"), QVariant(5), QVariant(QStringLiteral("CIBloom")),
                        QVariantMap(), imageEffectDescription(QString()), imageEffectDescription("CIColorInvert"),
                        imageEffectDescription("CIAnotherUnknown")});
  EXPECT_TRUE(samePixels(apply(picture), inverted));
  EXPECT_TRUE(log.contains("CINoSuchFilter"));
  EXPECT_TRUE(log.contains("CIAnotherUnknown"));
}

TEST_F(FilterChainRobustness, AFilterWithoutAPictureInputIsLeftOut) {
  const auto make = [] {
    return std::make_shared<Filter>(QList<FilterAttributeDescription>{},
                                    [](const Filter&) { return FilterImage::imageWithColor(FilterColor(1, 0, 0, 1)); });
  };
  Filter::registerFilterName("TestChainGenerator", make, {{FilterAttribute::FilterDisplayName, "Generator"}});
  effects().setEffects({imageEffectDescription("TestChainGenerator")});
  const Image picture = gradientPicture();
  EXPECT_TRUE(samePixels(apply(picture), picture));
}

TEST_F(FilterChainRobustness, ValuesFarOutOfRangeRunWithinTheFiltersLimits) {
  const Image picture = gradientPicture();
  const float huge = std::numeric_limits<float>::max();
  for (const char* name : {"CIGaussianBlur", "CIColorControls", "CIPixellate", "CIBumpDistortion", "CIZoomBlur"}) {
    SCOPED_TRACE(name);
    effects().setEffects({imageEffectDescription(name)});
    const auto filter = Filter::filterWithName(name);
    for (const auto& d : filter->inputDescriptions()) {
      if (d.attributeClass != FilterAttributeClass::Number) continue;
      for (float v : {huge, -huge, 1e9f, -1e9f}) {
        effects().setFloat(v, name, d.key);
        const Image out = apply(picture);
        ASSERT_TRUE(out.isValid());
        EXPECT_EQ(out.qimage().size(), QSize(int(W), int(H)));
      }
      effects().setFloat(d.defaultValue.toFloat(), name, d.key);
    }
  }
}

}  // namespace
}  // namespace tvx::test
