// Image objects: pictures of every format Qt reads with their pixels as stored, the natural
// size, usage counts of the media entry through copies and deletions, and the drawing (by
// pixels): rounded corners, the frame centred on the edge, the shadow at full quality only, and
// the compositing operation.

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "PackageFixtures.h"
#include "platform/foundation/KeyedArchiver.h"
#include "composition/CompositionArchiving.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {
namespace {

using ImageObjectTest = PackageFixture;

// The pixel at (x, y) of the y-up plane.
QColor pixelAt(const Image& image, int x, int y) {
  QImage img = image.qimage();
  return img.pixelColor(x, img.height() - 1 - y);
}

bool near(const QColor& c, QColor expected, int tolerance = 3) {
  return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance &&
         std::abs(c.blue() - expected.blue()) <= tolerance && std::abs(c.alpha() - expected.alpha()) <= tolerance;
}

// The object drawn at t = 1 into a transparent 200 × 200 canvas (or onto `background`).
Image render(const Ref<CompositionImageObject>& o, bool forExport, int mode, QColor background = Qt::transparent) {
  Image canvas(Size(200, 200));
  ImageFocus focus(canvas);
  if (background.alpha() > 0) {
    GraphicsContext::current()->setFillColor(Color::fromQColor(background));
    GraphicsContext::current()->fillRect(Rect(0, 0, 200, 200));
  }
  const CompositionTime t(1);
  EXPECT_TRUE(o->renderToCompositionRectForExport(o->rectForTime(t), t, forExport, mode, false));
  return canvas;
}

TEST_F(ImageObjectTest, NewObject) {
  auto image = alloc<CompositionImageObject>();
  image->initWithCompositionObjectsContainer(document->compositionObjectContainer());
  EXPECT_EQ(image->name(), QStringLiteral("Image"));
  EXPECT_EQ(image->rop(), 2u);
  EXPECT_EQ(image->propertyNames(),
            (QStringList{"TranslationPropertiesView.nib", "ObjectScaling.nib", "ObjectFramePropertiesView.nib",
                         "ObjectFrameDrawingPropertiesView.nib", "ObjectCornerRadiusPropertyView.nib",
                         "ObjectFrameShadowPropertiesView.nib", "ImagePropertiesView.nib"}));
  EXPECT_FALSE(image->image().isValid());
  EXPECT_TRUE(image->alsoWantsEndSetWhenMovingInTime());
  Color light, dark;
  image->sequencerLightColor(&light, &dark);
  EXPECT_EQ(light, Color::calibratedWhite(0.7f, 1));
  EXPECT_EQ(dark, Color::calibratedWhite(0.5f, 1));

  auto entry = document->mediaManager()->entryForResourceWithFileSystemPath(writePicture(path("p.png"), 30, 20));
  image->setStartTimeEndTime(CompositionTime(2), CompositionTime(12));
  image->setImageFromMediaEntry(entry);
  EXPECT_EQ(entry->usageCounter(), 1u);
  EXPECT_EQ(image->originalImageSize(), Size(30, 20));
  EXPECT_EQ(image->rectForTime(CompositionTime(5)), Rect(0, 0, 30, 20));
  EXPECT_DOUBLE_EQ(image->xScalingFactorForTime(CompositionTime(5)), 1.0);
}

TEST_F(ImageObjectTest, ReadsEveryFormatQtReads) {
  for (const char* format : {"png", "jpg", "bmp", "tiff", "ppm", "webp", "xpm"}) {
    if (!QImageWriter::supportedImageFormats().contains(format)) continue;
    const QString file = writePicture(path(QStringLiteral("p.") + QLatin1String(format)), 30, 20);
    auto image = addImage(document, file);
    ASSERT_TRUE(image->image().isValid()) << format;
    EXPECT_EQ(image->image().pixelSize(), QSize(30, 20)) << format;
    // The natural size is the picture's size in points (by its resolution, when it states one).
    EXPECT_EQ(image->originalImageSize(), image->image().size()) << format;
  }
  // GIF is read only: a one-pixel red picture.
  const QByteArray gif = QByteArray::fromHex(
      "47494638396101000100800000ff000000000021f90400000000002c00000000010001000002024401003b");
  writeBytes(path("red.gif"), gif);
  auto image = addImage(document, path("red.gif"));
  ASSERT_TRUE(image->image().isValid());
  EXPECT_EQ(image->image().qimage().pixelColor(0, 0), QColor(255, 0, 0));
}

TEST_F(ImageObjectTest, PixelsAsStoredWhateverTheOrientationTag) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  {
    QPainter p(&picture);
    p.fillRect(0, 0, 20, 20, Qt::red);
  }
  ASSERT_TRUE(picture.save(path("plain.jpg")));
  // An EXIF block whose orientation tag says "turn 90 degrees clockwise" (6), after the start.
  QByteArray jpeg = fileBytes(path("plain.jpg"));
  const QByteArray exif = QByteArray::fromHex(
      "ffe100224578696600004d4d002a00000008000101120003000000010006000000000000");
  jpeg.insert(2, exif);
  writeBytes(path("turned.jpg"), jpeg);
  QImageReader check(path("turned.jpg"));
  check.setAutoTransform(true);
  ASSERT_EQ(check.read().size(), QSize(20, 40)) << "the orientation tag is not seen";
  auto image = addImage(document, path("turned.jpg"));
  ASSERT_TRUE(image->image().isValid());
  EXPECT_EQ(image->image().pixelSize(), QSize(40, 20));
  EXPECT_EQ(image->originalImageSize(), image->image().size());
  const QImage pixels = image->image().qimage();
  EXPECT_GT(pixels.pixelColor(5, 10).red(), 200);
  EXPECT_GT(pixels.pixelColor(35, 10).blue(), 200);
}

TEST_F(ImageObjectTest, UnreadablePictureDrawsOnlyTheFrame) {
  writeBytes(path("broken.png"), "not a picture");
  auto image = addImage(document, path("broken.png"));
  EXPECT_FALSE(image->image().isValid());
  EXPECT_EQ(image->originalImageSize(), Size(0, 0));
  image->setRectForTime(Rect(50, 50, 100, 50), CompositionTime(1));
  EXPECT_EQ(render(image, true, 1).qimage().convertToFormat(QImage::Format_ARGB32).pixelColor(100, 200 - 1 - 75).alpha(), 0);
  image->setDrawsFrameForTime(true, CompositionTime(1));
  image->setFrameThicknessForTime(4, CompositionTime(1));
  image->setFrameColorForTime(Color::deviceRGB(1, 0, 0), CompositionTime(1));
  const Image drawn = render(image, true, 1);
  EXPECT_TRUE(near(pixelAt(drawn, 50, 75), QColor(255, 0, 0)));
  EXPECT_EQ(pixelAt(drawn, 100, 75).alpha(), 0);
  // Once a size is set, the picture that never loads still keeps it.
  image->setOriginalImageSize(Size(64, 32));
  EXPECT_EQ(image->originalSize(), Size(64, 32));
}

TEST_F(ImageObjectTest, NaturalSizeFromTheArchive) {
  const QString file = writePicture(path("small.png"), 72, 48);
  auto stated = alloc<CompositionImageObject>();
  stated->initWithCompositionObjectsContainer(document->compositionObjectContainer());
  stated->setOriginalImageSize(Size(3000, 2000));
  stated->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(file));
  document->compositionObjectContainer()->addObject(stated);
  auto unknown = addImage(document, file);
  unknown->setOriginalImageSize(Size());  // archived as unknown
  ASSERT_TRUE(save(document, path("doc")));
  auto read = open(path("doc"));
  ASSERT_TRUE(read);
  const auto objects = read->compositionObjectContainer()->objects();
  ASSERT_EQ(objects.size(), 2);
  EXPECT_EQ(std::dynamic_pointer_cast<CompositionImageObject>(objects.at(0))->originalImageSize(), Size(3000, 2000));
  EXPECT_EQ(std::dynamic_pointer_cast<CompositionImageObject>(objects.at(1))->originalImageSize(), Size(72, 48));
  // Both share one entry, counted twice.
  EXPECT_EQ(read->mediaManager()->mediaEntries().size(), 1);
  EXPECT_EQ(read->mediaManager()->mediaEntries().first()->usageCounter(), 2u);
}

TEST_F(ImageObjectTest, CopiesCountTwiceAndDeletionsOnce) {
  auto image = addImage(document, writePicture(path("p.png"), 10, 10));
  auto entry = image->mediaEntry();
  auto container = document->compositionObjectContainer();
  EXPECT_EQ(entry->usageCounter(), 1u);
  auto first = std::dynamic_pointer_cast<CompositionImageObject>(image->copy());
  auto second = std::dynamic_pointer_cast<CompositionImageObject>(image->copy());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->mediaEntry(), entry);
  EXPECT_EQ(first->rop(), image->rop());
  EXPECT_EQ(first->originalImageSize(), image->originalImageSize());
  EXPECT_TRUE(first->image().isValid());
  EXPECT_EQ(entry->usageCounter(), 5u);
  container->addObject(first);
  container->addObject(second);
  container->removeObject(first.get());
  container->removeObject(second.get());
  EXPECT_EQ(entry->usageCounter(), 3u);  // two higher than before the copies
}

TEST_F(ImageObjectTest, ClearOperationErasesUnderTheRectangle) {
  auto image = addImage(document, writePicture(path("p.png"), 40, 40, QColor(0, 255, 0)));
  image->setRectForTime(Rect(50, 50, 40, 40), CompositionTime(1));
  image->setROP(0);
  const Image drawn = render(image, false, 1, QColor(0, 0, 255));
  EXPECT_EQ(pixelAt(drawn, 70, 70).alpha(), 0);
  EXPECT_TRUE(near(pixelAt(drawn, 20, 20), QColor(0, 0, 255)));
  image->setROP(2);
  EXPECT_TRUE(near(pixelAt(render(image, false, 1, QColor(0, 0, 255)), 70, 70), QColor(0, 255, 0)));
}

TEST_F(ImageObjectTest, FrameIsCentredOnTheEdge) {
  auto image = addImage(document, writePicture(path("p.png"), 100, 50, QColor(0, 255, 0)));
  image->setRectForTime(Rect(50, 50, 100, 50), CompositionTime(1));
  image->setDrawsFrameForTime(true, CompositionTime(1));
  image->setFrameThicknessForTime(4, CompositionTime(1));
  image->setFrameColorForTime(Color::deviceRGB(1, 0, 0), CompositionTime(1));
  const Image drawn = render(image, true, 1);
  struct Probe {
    int x, y;
    QColor expected;
  } probes[] = {
      {48, 75, QColor(255, 0, 0)},   // the outer half, outside the rectangle
      {51, 75, QColor(255, 0, 0)},   // the inner half, over the picture
      {53, 75, QColor(0, 255, 0)},   // the picture
      {100, 48, QColor(255, 0, 0)},  {100, 101, QColor(255, 0, 0)}, {151, 75, QColor(255, 0, 0)},
      {100, 75, QColor(0, 255, 0)},
  };
  for (const Probe& p : probes) EXPECT_TRUE(near(pixelAt(drawn, p.x, p.y), p.expected)) << p.x << "," << p.y;
  for (auto [x, y] : {std::pair{45, 75}, std::pair{100, 45}, std::pair{154, 75}})
    EXPECT_EQ(pixelAt(drawn, x, y).alpha(), 0) << x << "," << y;
}

TEST_F(ImageObjectTest, RoundedCorners) {
  auto image = addImage(document, writePicture(path("p.png"), 40, 40, QColor(0, 255, 0)));
  image->setRectForTime(Rect(50, 50, 40, 40), CompositionTime(1));
  image->setCornerRadiusForTime(12, CompositionTime(1));
  const Image drawn = render(image, false, 1);
  for (auto [x, y] : {std::pair{50, 50}, std::pair{89, 50}, std::pair{50, 89}, std::pair{89, 89}})
    EXPECT_EQ(pixelAt(drawn, x, y).alpha(), 0) << x << "," << y;
  EXPECT_TRUE(near(pixelAt(drawn, 70, 70), QColor(0, 255, 0)));
  EXPECT_TRUE(near(pixelAt(drawn, 70, 50), QColor(0, 255, 0)));  // the straight edge stays
}

TEST_F(ImageObjectTest, ShadowOnlyAtFullQuality) {
  auto image = addImage(document, writePicture(path("p.png"), 40, 40, QColor(0, 255, 0)));
  image->setRectForTime(Rect(80, 80, 40, 40), CompositionTime(1));
  image->setDrawsShadowForTime(true, CompositionTime(1));
  image->setShadowDistanceForTime(20, CompositionTime(1));
  image->setShadowAngleForTime(180, CompositionTime(1));  // straight below
  image->setShadowRadiusForTime(1, CompositionTime(1));
  image->setShadowOpacityForTime(1, CompositionTime(1));
  image->setShadowColorForTime(Color::deviceRGB(0, 0, 0), CompositionTime(1));
  const Image preview = render(image, false, 0);
  EXPECT_EQ(pixelAt(preview, 100, 70).alpha(), 0);
  const Image full = render(image, true, 1);
  EXPECT_GT(pixelAt(full, 100, 70).alpha(), 200);
  EXPECT_LT(pixelAt(full, 100, 70).green(), 40);
  EXPECT_EQ(pixelAt(full, 100, 130).alpha(), 0);  // nothing above
  EXPECT_TRUE(near(pixelAt(full, 100, 100), QColor(0, 255, 0)));
  // Mode 1 without export draws it too.
  EXPECT_GT(pixelAt(render(image, false, 1), 100, 70).alpha(), 200);
}

}  // namespace
}  // namespace tvx::test
