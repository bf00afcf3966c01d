// The filter chain: an object's picture drawn through the effects of the key frame that governs
// the time, probed pixel by pixel; masks, centres, output placement, filter configuration.

#include <QImage>
#include <cmath>

#include "EffectsFixtures.h"
#include "clips/FilterChain.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {
namespace {

constexpr float W = 200, H = 100;

// Black on the left half, white on the right half, opaque.
Image edgePicture(int w = int(W), int h = int(H)) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) q.setPixel(x, y, x < w / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return Image::fromQImage(q);
}

Image solidPicture(QRgb colour, int w = int(W), int h = int(H)) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(colour);
  return Image::fromQImage(q);
}

// The pixel at (x, y) of the y-up plane (row 0 of the picture is its top).
QRgb at(const Image& image, int x, int y) {
  const QImage q = image.qimage();
  return q.pixel(x, q.height() - 1 - y);
}

int maxDifference(const Image& a, const Image& b) {
  const QImage qa = a.qimage(), qb = b.qimage();
  if (qa.size() != qb.size()) return 256;
  int worst = 0;
  for (int y = 0; y < qa.height(); ++y)
    for (int x = 0; x < qa.width(); ++x) {
      const QRgb p = qa.pixel(x, y), q = qb.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

class FilterChainTest : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    object = visible(0, 10);
    chain = std::make_unique<FilterChain>(*object, [this](const CompositionBaseObject&, CompositionTime) { return objectRect; });
  }
  StateEffects effects() { return StateEffects(*object->noneAnimationState()); }
  void addEffect(const QVariantMap& description) { ObjectEffects(*object).addEffect(description, CompositionTime(1)); }
  // The object drawn at t into a canvas of the picture's size, over `background`.
  Image draw(const Image& picture, float opacity = 1, QRgb background = qRgba(0, 0, 0, 0),
             CompositingOperation op = CompositingOperation::SourceOver) {
    Image canvas = solidPicture(background, int(W), int(H));
    ImageFocus focus(canvas);
    chain->drawImageWithFiltersApplied(picture, Size(W, H), CompositionTime(1), Rect(0, 0, W, H), opacity, op);
    return canvas;
  }

  Ref<KindObject> object;
  Rect objectRect{0, 0, W, H};
  std::unique_ptr<FilterChain> chain;
};

TEST_F(FilterChainTest, WithoutEffectsThePictureIsDrawnWithItsOpacity) {
  const Image picture = edgePicture();
  EXPECT_EQ(maxDifference(draw(picture), picture), 0);
  const Image faded = draw(picture, 0.5f, qRgb(255, 0, 0));
  EXPECT_NEAR(qRed(at(faded, 20, 50)), 128, 1);  // half black over red
  EXPECT_NEAR(qGreen(at(faded, 150, 50)), 128, 1);
  // Animation on with no key frame governing: unchanged as well.
  object->enableAnimations();
  object->setStates({});
  EXPECT_EQ(maxDifference(draw(picture), picture), 0);
}

TEST_F(FilterChainTest, BlurSoftensTheEdgeInPlace) {
  addEffect(blur());
  effects().setFloat(4, "CIGaussianBlur", "inputRadius");
  const Image out = draw(edgePicture());
  const int left = qRed(at(out, 99, 50)), right = qRed(at(out, 100, 50));
  EXPECT_GT(left, 40);
  EXPECT_LT(right, 215);
  EXPECT_NEAR(left + right, 255, 3) << "the edge stays where it was: the grown output is cropped, not shifted";
  EXPECT_EQ(at(out, 40, 50), qRgb(0, 0, 0));
  EXPECT_EQ(at(out, 160, 50), qRgb(255, 255, 255));
}

TEST_F(FilterChainTest, ColourControlsChangeAProbePixel) {
  addEffect(colorControls());
  const Image grey = solidPicture(qRgb(128, 128, 128));
  effects().setFloat(0.25f, "CIColorControls", "inputBrightness");
  EXPECT_GT(qRed(at(draw(grey), 10, 10)), 170);
  effects().setFloat(0, "CIColorControls", "inputBrightness");
  effects().setFloat(0, "CIColorControls", "inputSaturation");
  const QRgb p = at(draw(solidPicture(qRgb(220, 20, 20))), 10, 10);
  EXPECT_NEAR(qRed(p), qGreen(p), 2) << "no saturation: grey";
  EXPECT_NEAR(qGreen(p), qBlue(p), 2);
}

TEST_F(FilterChainTest, EffectsAtNoStrengthLeaveThePictureAlone) {
  struct Case {
    const char* filter;
    const char* attribute;
    float value;
  } cases[] = {
      {"CIGaussianBlur", "inputRadius", 0},   {"CISepiaTone", "inputIntensity", 0},
      {"CIBloom", "inputIntensity", 0},       {"CIColorControls", "inputBrightness", 0},
      {"CIExposureAdjust", "inputEV", 0},     {"CIHueAdjust", "inputAngle", 0},
      {"CIZoomBlur", "inputAmount", 0},       {"CIBumpDistortion", "inputScale", 0},
  };
  QImage q(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < q.height(); ++y)
    for (int x = 0; x < q.width(); ++x) q.setPixel(x, y, qRgb((x * 5) % 256, (y * 7) % 256, (x * y) % 256));
  const Image picture = Image::fromQImage(q);
  for (const auto& c : cases) {
    effects().setEffects({});
    addEffect(imageEffectDescription(c.filter));
    effects().setFloat(c.value, c.filter, c.attribute);
    EXPECT_LE(maxDifference(draw(picture), picture), 1) << c.filter;
  }
}

TEST_F(FilterChainTest, EachEffectTakesThePreviousOutput) {
  const Image picture = solidPicture(qRgb(200, 60, 20));
  addEffect(imageEffectDescription("CIColorInvert"));
  addEffect(colorControls());
  effects().setFloat(0.2f, "CIColorControls", "inputBrightness");
  // Inverted, then brightened: 255 - c + 51; brightened, then inverted: 255 - (c + 51).
  const QRgb invertedThenBrighter = at(draw(picture), 10, 10);
  effects().moveEffect("CIColorControls", 0);
  const QRgb brighterThenInverted = at(draw(picture), 10, 10);
  EXPECT_NEAR(qGreen(invertedThenBrighter), 255 - 60 + 51, 2);
  EXPECT_NEAR(qGreen(brighterThenInverted), 255 - (60 + 51), 2);
  // Two inversions give the picture back.
  effects().setEffects({});
  addEffect(imageEffectDescription("CIColorInvert"));
  effects().setEffects({imageEffectDescription("CIColorInvert"), imageEffectDescription("CIColorInvert")});
  EXPECT_LE(maxDifference(draw(edgePicture()), edgePicture()), 1);
}

TEST_F(FilterChainTest, MaskLimitsTheEffect) {
  addEffect(imageEffectDescription("CIColorInvert"));
  const Image picture = solidPicture(qRgb(40, 80, 120));
  // The default mask: everywhere.
  EXPECT_EQ(at(draw(picture), 10, 50), qRgb(215, 175, 135));
  effects().setMask(QRectF(0.5, 0, 0.5, 1), "CIColorInvert");
  const Image out = draw(picture);
  EXPECT_EQ(at(out, 10, 50), qRgb(40, 80, 120)) << "left of the mask: the input";
  EXPECT_EQ(at(out, 99, 50), qRgb(40, 80, 120));
  EXPECT_EQ(at(out, 100, 50), qRgb(215, 175, 135)) << "inside: filtered";
  EXPECT_EQ(at(out, 190, 50), qRgb(215, 175, 135));
  // A mask on the lower half (y up).
  effects().setMask(QRectF(0, 0, 1, 0.5), "CIColorInvert");
  const Image lower = draw(picture);
  EXPECT_EQ(at(lower, 10, 10), qRgb(215, 175, 135));
  EXPECT_EQ(at(lower, 10, 90), qRgb(40, 80, 120));
}

TEST_F(FilterChainTest, MaskedAndWholeStepsFollowEachOther) {
  const Image picture = solidPicture(qRgb(40, 80, 120));
  const QRgb inverted = qRgb(215, 175, 135);
  struct Case {
    bool invertMasked, saturationMasked;
    QRgb left, right;  // probes at x = 20 and x = 180
  } cases[] = {
      {false, true, inverted, 0},   // whole inversion, then grey on the right half
      {true, false, 0, 0},          // inversion on the right half, then grey everywhere
      {true, true, qRgb(40, 80, 120), 0},
  };
  for (const auto& c : cases) {
    effects().setEffects({});
    addEffect(imageEffectDescription("CIColorInvert"));
    addEffect(colorControls());
    effects().setFloat(0, "CIColorControls", "inputSaturation");
    if (c.invertMasked) effects().setMask(QRectF(0.5, 0, 0.5, 1), "CIColorInvert");
    if (c.saturationMasked) effects().setMask(QRectF(0.5, 0, 0.5, 1), "CIColorControls");
    const Image out = draw(picture);
    const QRgb left = at(out, 20, 50), right = at(out, 180, 50);
    if (c.left) EXPECT_EQ(left, c.left) << c.invertMasked << c.saturationMasked;
    else EXPECT_NEAR(qRed(left), qBlue(left), 2) << "grey " << c.invertMasked << c.saturationMasked;
    EXPECT_NEAR(qRed(right), qBlue(right), 2) << "grey " << c.invertMasked << c.saturationMasked;
    EXPECT_GT(qRed(right), 150) << "grey of the inverted colour " << c.invertMasked << c.saturationMasked;
  }
}

TEST_F(FilterChainTest, ChromaKeyLetsTheBackgroundThrough) {
  addEffect(chromaKey());
  QImage q(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
  q.fill(qRgb(0, 255, 0));
  for (int y = 0; y < q.height(); ++y)
    for (int x = 0; x < 50; ++x) q.setPixel(x, y, qRgb(30, 30, 200));
  const Image out = draw(Image::fromQImage(q), 1, qRgb(255, 0, 0));
  EXPECT_EQ(at(out, 150, 50), qRgb(255, 0, 0)) << "the green is keyed out";
  EXPECT_EQ(at(out, 10, 50), qRgb(30, 30, 200));
}

// A filter whose output is the lower-left quarter of its input, at the origin.
void registerQuarterFilter() {
  static bool done = [] {
    auto make = [] {
      FilterAttributeDescription image;
      image.key = "inputImage";
      image.attributeClass = FilterAttributeClass::Image;
      return std::make_shared<Filter>(QList<FilterAttributeDescription>{image}, [](const Filter& f) {
        const FilterImage in = f.image("inputImage");
        const FilterRect e = in.extent();
        return in.imageByCroppingToRect(FilterRect(0, 0, e.width() / 2, e.height() / 2));
      });
    };
    return Filter::registerFilterName("TestQuarterFilter", make,
                                      {{FilterAttribute::FilterDisplayName, "Quarter"},
                                       {FilterAttribute::FilterCategories, QStringList{FilterCategory::Video}}});
  }();
  (void)done;
}

TEST_F(FilterChainTest, SmallerOutputIsDrawnCentred) {
  registerQuarterFilter();
  addEffect(imageEffectDescription("TestQuarterFilter"));
  QImage q(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < q.height(); ++y)
    for (int x = 0; x < q.width(); ++x) q.setPixel(x, y, qRgb(x, 255 - (q.height() - 1 - y), 0));
  const Image picture = Image::fromQImage(q);
  const Image out = draw(picture);
  // The quarter (0, 0, 100, 50) lands at (50, 25); outside it nothing is drawn.
  EXPECT_EQ(at(out, 60, 30), at(picture, 10, 5));
  EXPECT_EQ(at(out, 149, 74), at(picture, 99, 49));
  EXPECT_EQ(qAlpha(at(out, 40, 50)), 0);
  EXPECT_EQ(qAlpha(at(out, 100, 80)), 0);
}

TEST_F(FilterChainTest, CentreIsHandedToTheFilterInPictureUnits) {
  addEffect(imageEffectDescription("CIBumpDistortion"));
  effects().setCenter(QPointF(0.25, 0.75), "CIBumpDistortion");
  const Image picture = edgePicture();
  chain->imageFromFilterNamed("CIBumpDistortion", CompositionTime(1), Size(W, H), picture, Rect(0, 0, W, H));
  FilterRef filter = ObjectEffects(*object).filterWithName("CIBumpDistortion");
  EXPECT_EQ(filter->value("inputCenter").value<FilterVector>(), FilterVector(50, 75));
  // A screen rect away from the origin: measured from its origin.
  chain->imageFromFilterNamed("CIBumpDistortion", CompositionTime(1), Size(W, H), picture, Rect(10, 20, W, H));
  EXPECT_EQ(filter->value("inputCenter").value<FilterVector>(), FilterVector(40, 55));
  // A picture twice the size of the screen rect: the centre scales with it.
  chain->imageFromFilterNamed("CIBumpDistortion", CompositionTime(1), Size(2 * W, 2 * H), edgePicture(400, 200),
                              Rect(0, 0, W, H));
  EXPECT_EQ(filter->value("inputCenter").value<FilterVector>(), FilterVector(100, 150));
  EXPECT_TRUE(chain->effectWithNameHasCenter("CIBumpDistortion"));
  EXPECT_FALSE(chain->effectWithNameHasCenter("CIColorInvert"));
}

TEST_F(FilterChainTest, ConfigurationTakesOnlyTheFiltersOwnInputs) {
  object->enableAnimations();
  ObjectEffects(*object).addEffect(bloom(), CompositionTime(0));  // into the first key frame
  auto first = object->states().first();
  StateEffects(*first).setEffectValuesForEffectNamed(
      {{"inputRadius", 4.0f}, {"inputBogus", 3.0f}, {kEffectEnabledKey, true}, {kEffectMaskKey, "{{0, 0}, {1, 1}}"}},
      "CIBloom");
  auto second = keyFrame(object, 4);
  StateEffects(*second).setEffectValuesForEffectNamed({{"inputRadius", 8.0f}, {"inputIntensity", 0.5f}}, "CIBloom");
  EXPECT_EQ(chain->configuredAttributesForFilterWithName("CIBloom", CompositionTime(2)),
            (QStringList{kEffectMaskKey, "inputBogus", "inputRadius", "inputIntensity"}));
  EXPECT_EQ(chain->configuredAttributesForFilterWithName("CIBloom", CompositionTime(5)),
            (QStringList{"inputIntensity", "inputRadius"}));
  FilterRef filter = ObjectEffects(*object).filterWithName("CIBloom");
  filter->setValue(0.3, "inputIntensity");
  // Between the two: the radius interpolates, the intensity too (the first key frame lacks it,
  // so it reads the filter default 1 there).
  LogCapture log;
  chain->filterWithNameForTime("CIBloom", CompositionTime(2));
  EXPECT_DOUBLE_EQ(filter->value("inputRadius").toDouble(), 6);
  EXPECT_DOUBLE_EQ(filter->value("inputIntensity").toDouble(), 0.75);
  EXPECT_TRUE(log.lines().isEmpty()) << "unknown keys are skipped, not set: " << log.lines().join("; ").toStdString();
  // A time where no key frame holds the intensity... none here; a fresh object shows it:
  auto other = visible(0, 10);
  FilterChain otherChain(*other, [](const CompositionBaseObject&, CompositionTime) { return Rect(0, 0, 10, 10); });
  StateEffects(*other->noneAnimationState()).setEffectValuesForEffectNamed({{"inputRadius", 2.0f}}, "CIBloom");
  FilterRef kept = ObjectEffects(*other).filterWithName("CIBloom");
  kept->setValue(0.3, "inputIntensity");
  otherChain.filterWithNameForTime("CIBloom", CompositionTime(1));
  EXPECT_DOUBLE_EQ(kept->value("inputIntensity").toDouble(), 0.3) << "what no key frame holds keeps its value";
  EXPECT_DOUBLE_EQ(kept->value("inputRadius").toDouble(), 2);
  EXPECT_EQ(otherChain.filterWithNameForTime("CIBloom", CompositionTime(1)), kept) << "the same instance each time";
}

TEST_F(FilterChainTest, ObjectUnitsConvertThroughTheRectangle) {
  addEffect(bloom());
  chain->setNormalizedMask(Rect(20, 10, 100, 50), "CIBloom", CompositionTime(1));
  const QRectF stored = effects().maskForEffectNamed("CIBloom");
  EXPECT_FLOAT_EQ(float(stored.x()), 0.1f);
  EXPECT_FLOAT_EQ(float(stored.y()), 0.1f);
  EXPECT_FLOAT_EQ(float(stored.width()), 0.5f);
  EXPECT_FLOAT_EQ(float(stored.height()), 0.5f);
  EXPECT_EQ(chain->normalizedMaskEffect("CIBloom", CompositionTime(1)), Rect(20, 10, 100, 50));
  EXPECT_EQ(chain->normalizedMaskEffect("CIBloom", Rect(100, 100, 20, 10), CompositionTime(1)), Rect(102, 101, 10, 5));
  EXPECT_TRUE(chain->hasMaskForEffectNamed("CIBloom", CompositionTime(1)));
  chain->setNormalizedEffectCenter(Point(50, 75), "CIBloom", CompositionTime(1));
  EXPECT_EQ(effects().centerForEffectNamed("CIBloom"), QPointF(0.25, 0.75));
  EXPECT_EQ(chain->normalizedCenterForEffect("CIBloom", CompositionTime(1)), Point(50, 75));
  // An object without area has no fractions: nothing is stored.
  objectRect = Rect(0, 0, 0, 0);
  chain->setNormalizedEffectCenter(Point(5, 5), "CIBloom", CompositionTime(1));
  chain->setNormalizedMask(Rect(0, 0, 5, 5), "CIBloom", CompositionTime(1));
  EXPECT_EQ(effects().centerForEffectNamed("CIBloom"), QPointF(0.25, 0.75));
  EXPECT_FLOAT_EQ(float(effects().maskForEffectNamed("CIBloom").width()), 0.5f);
}

TEST_F(FilterChainTest, HugeOutputSkipsTheStep) {
  addEffect(imageEffectDescription("CIColorInvert"));
  const Image wide = solidPicture(qRgb(10, 20, 30), 50001, 1);
  const Image out = chain->imageFromFilterNamed("CIColorInvert", CompositionTime(1), Size(50001, 1), wide, Rect(0, 0, 50001, 1));
  EXPECT_EQ(out, wide) << "the picture passes unchanged";
  const Image fits = solidPicture(qRgb(10, 20, 30), 50000, 1);
  EXPECT_NE(chain->imageFromFilterNamed("CIColorInvert", CompositionTime(1), Size(50000, 1), fits, Rect(0, 0, 50000, 1)), fits);
}

TEST_F(FilterChainTest, AudioAndUnknownEffectsAreLeftOut) {
  effects().setEffects({reverb(), imageEffectDescription("CIFromTheFuture"), imageEffectDescription("CIColorInvert")});
  LogCapture log;
  const Image out = draw(solidPicture(qRgb(40, 80, 120)));
  EXPECT_EQ(at(out, 10, 10), qRgb(215, 175, 135));
  EXPECT_TRUE(log.contains("Filter was nil!"));
}

TEST_F(FilterChainTest, PictureOfAnotherSizeIsReadAtTheGivenSize) {
  addEffect(imageEffectDescription("CIColorInvert"));
  // A picture half the size asked for (an image object drawn at its natural size, say).
  const Image small = edgePicture(100, 50);
  const Image out = chain->imageWithFiltersApplied(small, Size(W, H), CompositionTime(1), Rect(0, 0, W, H));
  EXPECT_EQ(out.size(), Size(W, H));
  EXPECT_EQ(at(out, 20, 50), qRgb(255, 255, 255));
  EXPECT_EQ(at(out, 180, 50), qRgb(0, 0, 0));
  // With a mask, the part outside shows the input at the same size.
  effects().setMask(QRectF(0.5, 0, 0.5, 1), "CIColorInvert");
  const Image masked = chain->imageWithFiltersApplied(small, Size(W, H), CompositionTime(1), Rect(0, 0, W, H));
  EXPECT_EQ(at(masked, 20, 50), qRgb(0, 0, 0));
  EXPECT_EQ(at(masked, 180, 50), qRgb(0, 0, 0));
}

TEST_F(FilterChainTest, EffectsFollowTheKeyFrames) {
  object->enableAnimations();
  auto k = keyFrame(object, 5);
  StateEffects(*k).addEffect(imageEffectDescription("CIColorInvert"));
  const Image picture = solidPicture(qRgb(40, 80, 120));
  auto drawAt = [&](double t) {
    Image canvas = solidPicture(qRgba(0, 0, 0, 0));
    ImageFocus focus(canvas);
    chain->drawImageWithFiltersApplied(picture, CompositionTime(t), Rect(0, 0, W, H), 1);
    return at(canvas, 10, 10);
  };
  EXPECT_EQ(drawAt(4), qRgb(40, 80, 120));
  EXPECT_EQ(drawAt(6), qRgb(215, 175, 135));
}

}  // namespace
}  // namespace tvx::test

// ---- visible objects ------------------------------------------------------------------------------

namespace tvx::test {
namespace {

// A visible kind that draws its picture with the object's look and its effects.
class EffectsPictureObject : public CompositionRectangularObject {
  TVX_OBJECT(EffectsPictureObject, CompositionRectangularObject)
 protected:
  bool drawPictureWithEffectsAtTime(const Image& picture, const Rect& destination, CompositionTime t, float opacity,
                                    CompositingOperation operation) override {
    return drawPictureWithEffects(*this, picture, picture.size(), destination, t, opacity, operation);
  }
};
TVX_DEFINE_CLASS(EffectsPictureObject) {}

class VisibleObjectEffects : public EffectsFixture {
 protected:
  Ref<EffectsPictureObject> place() {
    auto o = alloc<EffectsPictureObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    o->setRectForTime(Rect(0, 0, W, H), CompositionTime(0));
    container->addObject(o);
    return o;
  }
  Image render(const Ref<EffectsPictureObject>& o, const Image& picture, int mode, bool forExport = false) {
    Image canvas = solidPicture(qRgba(0, 0, 0, 0));
    ImageFocus focus(canvas);
    o->drawPictureAtTime(picture, o->rectForTime(CompositionTime(1)), CompositionTime(1), forExport, mode,
                         CompositingOperation::SourceOver);
    return canvas;
  }
};

TEST_F(VisibleObjectEffects, DrawingAppliesTheEffectsAtFullQualityOnly) {
  auto o = place();
  const Image picture = solidPicture(qRgb(40, 80, 120));
  EXPECT_EQ(at(render(o, picture, CompositionRectangularObject::kFullQualityMode), 10, 10), qRgb(40, 80, 120));
  ObjectEffects(*o).addEffect(imageEffectDescription("CIColorInvert"), CompositionTime(1));
  EXPECT_EQ(at(render(o, picture, CompositionRectangularObject::kFullQualityMode), 10, 10), qRgb(215, 175, 135));
  EXPECT_EQ(at(render(o, picture, CompositionRectangularObject::kFastPreviewMode), 10, 10), qRgb(40, 80, 120));
  EXPECT_EQ(at(render(o, picture, CompositionRectangularObject::kFastPreviewMode, true), 10, 10), qRgb(215, 175, 135));
  EXPECT_EQ(ObjectEffects(*o).localizedNameForEffect("CIColorInvert"), "Color Invert");
}

TEST_F(VisibleObjectEffects, ObjectUnitsComeFromTheObjectsRectangle) {
  auto o = place();
  o->setRectForTime(Rect(30, 40, 200, 100), CompositionTime(0));
  FilterChain chain(*o);
  ObjectEffects(*o).addEffect(imageEffectDescription("CIBumpDistortion"), CompositionTime(1));
  chain.setNormalizedEffectCenter(Point(50, 75), "CIBumpDistortion", CompositionTime(1));
  EXPECT_EQ(StateEffects(*o->noneAnimationState()).centerForEffectNamed("CIBumpDistortion"), QPointF(0.25, 0.75));
  chain.setNormalizedMask(Rect(20, 10, 100, 50), "CIBumpDistortion", CompositionTime(1));
  EXPECT_EQ(chain.normalizedMaskEffect("CIBumpDistortion", CompositionTime(1)), Rect(20, 10, 100, 50));
  // The new effect has the filter's defaults in the visible object's key frame.
  EXPECT_FLOAT_EQ(ObjectEffects(*o).floatForEffectNamed("CIBumpDistortion", "inputScale", CompositionTime(1)), 0.5f);
}

}  // namespace
}  // namespace tvx::test
