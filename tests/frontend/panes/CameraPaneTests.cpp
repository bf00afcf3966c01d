// The camera pane offscreen with a camera list of our own and, for the live preview, the
// synthetic camera: the search, plugging and unplugging, a camera that fails to start, no
// camera at all, and what the preview draws.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "PaneTestFixture.h"
#include "frontend/panes/CameraPane.h"

namespace tvx {
namespace {

CameraDevice camera(const char* id, const char* name, bool inUse = false) {
  CameraDevice c;
  c.uniqueID = QString::fromLatin1(id);
  c.localizedDisplayName = QString::fromLatin1(name);
  c.path = QStringLiteral("/nonexistent/") + c.uniqueID;
  c.isInUse = inUse;
  return c;
}

CameraDevice synthetic() {
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  const std::optional<CameraDevice> c = cameraDeviceWithUniqueID(kSyntheticCameraID);
  return c ? *c : CameraDevice();
}

class CameraPaneTest : public test::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    setCameraPaneDeviceSource([this] { return cameras_; });
  }
  void TearDown() override {
    setCameraPaneDeviceSource(nullptr);
    PaneTest::TearDown();
  }
  QStringList titles(const CameraPane& pane) const {
    QStringList out;
    for (int i = 0; i < pane.cameraList()->count(); ++i) out << pane.cameraList()->itemText(i);
    return out;
  }
  // The pane on the one camera, capture on, size 1 at position (p, p), fully opaque.
  std::unique_ptr<CameraPane> openPreviewing(const CameraDevice& camera, qint64 p) {
    cameras_ = {camera};
    defaults_->setBool(true, QStringLiteral("iSightCapture"));
    defaults_->setInteger(1, QStringLiteral("iSightSize"));
    defaults_->setInteger(p, QStringLiteral("iSightPositionX"));
    defaults_->setInteger(p, QStringLiteral("iSightPositionY"));
    defaults_->setDouble(1.0, QStringLiteral("cameraTransparency"));
    auto pane = open<CameraPane>();
    // At its full size: the pane is not shown, so its layout has not sized the preview.
    pane->preview()->resize(400, 300);
    return pane;
  }
  QList<CameraDevice> cameras_;
};

TEST_F(CameraPaneTest, SearchListsFreeCamerasKeepsTheChosenOneOrTakesTheFirst) {
  cameras_ = {camera("a", "Front"), camera("busy", "Busy", true), camera("b", "")};
  defaults_->setString(QStringLiteral("b"), QStringLiteral("captureDeviceUniqueID"));
  auto pane = open<CameraPane>();
  EXPECT_EQ(titles(*pane), (QStringList{"Front", "Unnamed camera"}));
  ASSERT_TRUE(pane->selectedCaptureDevice());
  EXPECT_EQ(pane->selectedCaptureDevice()->uniqueID, QStringLiteral("b"));
  EXPECT_EQ(pane->cameraList()->currentIndex(), 1);
  EXPECT_TRUE(pane->enableCamera()->isEnabled());

  // The chosen camera gone: the first is taken.
  cameras_ = {camera("a", "Front")};
  EXPECT_TRUE(pane->doCameraSearch());
  EXPECT_EQ(pane->selectedCaptureDevice()->uniqueID, QStringLiteral("a"));
  // None left: nothing chosen and the box is disabled.
  cameras_ = {camera("busy", "Busy", true)};
  EXPECT_FALSE(pane->doCameraSearch());
  EXPECT_FALSE(pane->enableCamera()->isEnabled());
}

TEST_F(CameraPaneTest, PluggingInChoosesTheNewCameraUnpluggingTheChosenOneClearsItsIdentifier) {
  cameras_ = {camera("a", "Front")};
  auto pane = open<CameraPane>();
  cameras_.append(camera("usb", "USB Camera"));
  pane->devicesFolderChanged();
  EXPECT_EQ(pane->selectedCaptureDevice()->uniqueID, QStringLiteral("usb"));
  EXPECT_EQ(pane->cameraList()->currentIndex(), 1);

  defaults_->setString(QStringLiteral("usb"), QStringLiteral("captureDeviceUniqueID"));
  cameras_.removeLast();
  pane->devicesFolderChanged();
  // The search then takes the first camera left, and stores it.
  EXPECT_EQ(pane->selectedCaptureDevice()->uniqueID, QStringLiteral("a"));
  EXPECT_EQ(defaults_->stringForKey(QStringLiteral("captureDeviceUniqueID")), QStringLiteral("a"));
  cameras_.clear();
  pane->devicesFolderChanged();
  EXPECT_FALSE(pane->selectedCaptureDevice());
  EXPECT_FALSE(defaults_->objectForKey(QStringLiteral("captureDeviceUniqueID")).isValid());
}

TEST_F(CameraPaneTest, ACameraThatFailsToStartIsForgottenWhenChosen) {
  cameras_ = {camera("a", "Front"), camera("broken", "Broken")};
  defaults_->setString(QStringLiteral("broken"), QStringLiteral("captureDeviceUniqueID"));
  auto pane = open<CameraPane>();
  EXPECT_FALSE(pane->preview()->setCamera(camera("broken", "Broken")));
  pane->cameraListSelectionChanged(1);
  EXPECT_FALSE(pane->selectedCaptureDevice());
  EXPECT_FALSE(defaults_->objectForKey(QStringLiteral("captureDeviceUniqueID")).isValid());
}

TEST_F(CameraPaneTest, NoCameraShowsTheNoCameraPictureAndSwitchesTheCameraOff) {
  defaults_->setBool(true, QStringLiteral("iSightCapture"));
  auto pane = open<CameraPane>();
  EXPECT_FALSE(defaults_->boolForKey(QStringLiteral("iSightCapture")));
  EXPECT_FALSE(pane->enableCamera()->isEnabled());
  EXPECT_FALSE(pane->enableCamera()->isChecked());
  EXPECT_EQ(pane->preview()->mode(), CameraPreviewView::NoCameraMode);
  const QImage shown = pane->preview()->renderWhole().qimage();
  // The no-camera picture's slash is red, in its square above the middle.
  bool red = false;
  for (int x = 0; x < shown.width() && !red; ++x)
    for (int y = 0; y < shown.height() / 2 && !red; ++y) {
      const QColor c = shown.pixelColor(x, y);
      red = c.red() > 150 && c.green() < 80;
    }
  EXPECT_TRUE(red);
}

TEST_F(CameraPaneTest, SyntheticCameraPreviewAndCaptureOffShowsOnlyTheDesktop) {
  const CameraDevice live = synthetic();
  ASSERT_FALSE(live.uniqueID.isEmpty());
  auto pane = openPreviewing(live, 2);
  CameraPreviewView* preview = pane->preview();
  ASSERT_TRUE(preview->isPreviewing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->cameraContent().isNull(); }, 10000));
  EXPECT_EQ(preview->cameraContent().size(), QSize(320, 240));

  // A fixed frame, so that pixels can be told apart from the desktop picture.
  QImage magenta(320, 240, QImage::Format_ARGB32_Premultiplied);
  magenta.fill(QColor(255, 0, 255));
  preview->stopPreview();
  pane->preview()->setCamera(live);
  preview->showFrame(magenta);
  // Size 1 at (2, 2) in 400 x 300: the box (171, 127, 224, 168), y up.
  QImage shown = preview->renderWhole().qimage();
  EXPECT_EQ(shown.pixelColor(171 + 112, 300 - (127 + 84)), QColor(255, 0, 255));
  EXPECT_NE(shown.pixelColor(100, 250), QColor(255, 0, 255));
  defaults_->setBool(false, QStringLiteral("iSightCapture"));
  shown = preview->renderWhole().qimage();
  EXPECT_NE(shown.pixelColor(171 + 112, 300 - (127 + 84)), QColor(255, 0, 255));
  preview->stopPreview();
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
}

// Mirroring flips the picture inside its box and never moves the box: a frame of four coloured
// quarters, sampled in each quarter of the box and just outside each of its edges.
TEST_F(CameraPaneTest, FlipsMirrorThePictureInsideTheBoxThatStaysPut) {
  const CameraDevice live = synthetic();
  ASSERT_FALSE(live.uniqueID.isEmpty());
  auto pane = openPreviewing(live, 1);
  CameraPreviewView* preview = pane->preview();
  ASSERT_TRUE(preview->isPreviewing());
  QImage quarters(320, 240, QImage::Format_ARGB32_Premultiplied);
  const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};  // top left, top right, bottom left, bottom right
  for (int q = 0; q < 4; ++q)
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) quarters.setPixelColor(x + (q % 2) * 160, y + (q / 2) * 120, colours[q]);

  // Size 1 centred in 400 x 300: the box (88, 66, 224, 168), the same y-down.
  const QRect box(88, 66, 224, 168);
  const QPoint inQuarter[4] = {box.topLeft() + QPoint(56, 42), box.topLeft() + QPoint(168, 42),
                               box.topLeft() + QPoint(56, 126), box.topLeft() + QPoint(168, 126)};
  const QPoint outside[4] = {QPoint(box.left() - 2, box.center().y()), QPoint(box.right() + 2, box.center().y()),
                             QPoint(box.center().x(), box.top() - 2), QPoint(box.center().x(), box.bottom() + 2)};
  const QPoint inside[4] = {QPoint(box.left() + 2, box.top() + 42), QPoint(box.right() - 2, box.top() + 42),
                            QPoint(box.left() + 56, box.top() + 2), QPoint(box.left() + 56, box.bottom() - 2)};
  const auto render = [&](bool h, bool v) {
    defaults_->setBool(h, QStringLiteral("iSightFlipHorz"));
    defaults_->setBool(v, QStringLiteral("iSightFlipVert"));
    preview->showFrame(quarters);
    return preview->renderWhole().qimage();
  };
  const QImage plain = render(false, false);
  QColor unflipped[4];
  for (int i = 0; i < 4; ++i) unflipped[i] = plain.pixelColor(inQuarter[i]);
  EXPECT_EQ(QSet<QRgb>({unflipped[0].rgb(), unflipped[1].rgb(), unflipped[2].rgb(), unflipped[3].rgb()}).size(), 4);

  const struct {
    bool h, v;
    int from[4];  // the unflipped quarter each quarter of the box shows
  } cases[] = {{false, false, {0, 1, 2, 3}}, {true, false, {1, 0, 3, 2}}, {false, true, {2, 3, 0, 1}}, {true, true, {3, 2, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flip h " << c.h << " v " << c.v);
    const QImage shown = render(c.h, c.v);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(shown.pixelColor(inQuarter[i]), unflipped[c.from[i]]) << "quarter " << i;
      EXPECT_EQ(shown.pixelColor(outside[i]), plain.pixelColor(outside[i])) << "outside edge " << i;
      const QColor edge = shown.pixelColor(inside[i]);
      EXPECT_TRUE(edge == unflipped[0] || edge == unflipped[1] || edge == unflipped[2] || edge == unflipped[3])
          << "inside edge " << i;
    }
  }
  preview->stopPreview();
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
}

TEST_F(CameraPaneTest, DraggingInThePreviewChoosesTheCorner) {
  cameras_ = {camera("a", "Front")};
  auto pane = open<CameraPane>();
  CameraPreviewView* preview = pane->preview();
  preview->resize(400, 300);  // the pane is not shown: its layout has not sized the preview
  QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(10, 10));         // top left: x 0, y 2
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("iSightPositionX")), 0);
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("iSightPositionY")), 2);
  QTest::mouseMove(preview, QPoint(390, 290));                            // bottom right
  QMouseEvent drag(QEvent::MouseMove, QPointF(390, 290), QPointF(390, 290), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(preview, &drag);
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("iSightPositionX")), 2);
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("iSightPositionY")), 0);
  QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(390, 290));
}

TEST(DesktopPicture, GsettingsAnswerOrNothing) {
  QTemporaryDir bin;
  EXPECT_EQ(desktopPicturePath(bin.path()), QString());  // no gsettings: the caller takes "Aurora"
  const QString picture = bin.filePath(QStringLiteral("desk.png"));
  QImage(4, 4, QImage::Format_RGB32).save(picture);
  QFile stub(bin.filePath(QStringLiteral("gsettings")));
  ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
  stub.write(QStringLiteral("#!/bin/sh\n[ \"$2 $3\" = \"org.gnome.desktop.background picture-uri\" ] && echo \"'file://%1'\"\n")
                 .arg(picture)
                 .toUtf8());
  stub.close();
  stub.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_EQ(desktopPicturePath(bin.path()), picture);
  QFile::remove(picture);
  EXPECT_EQ(desktopPicturePath(bin.path()), QString());
}

}  // namespace
}  // namespace tvx
