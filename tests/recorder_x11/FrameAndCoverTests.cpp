// The record-area frame and the desktop cover as the screen shows them, read back with
// ScreenCapture: on the shared test X server (no window manager) and on a private one running
// openbox; the cover as the user defaults make it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QStandardPaths>

#include "XClient.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowLevels.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsCodecs.h"
#include "recorder/DesktopOverlay.h"
#include "recorder/RecordAreaOverlayWindow.h"

namespace tvx::recorder {
namespace {

using tvx::test::waitUntil;

bool isRed(quint32 p) { return (p & 0xffffff) == 0xff0000; }

// A read of a global rectangle, addressed by global coordinates.
struct Grab {
  QRect rect;
  PixelBuffer buffer;
  explicit Grab(const QRect& r) : rect(r), buffer(r.width(), r.height()) {}
  bool read() {
    ScreenCapture capture;
    return capture.read(rect, buffer.view());
  }
  quint32 at(int gx, int gy) { return buffer.view().pixel(gx - rect.x(), gy - rect.y()) & 0xffffff; }
};

// The server rectangle of a global one on a screen `height` high.
QRect serverRect(const QRect& global, int height) {
  return QRect(global.x(), height - global.y() - global.height(), global.width(), global.height());
}

struct FrameAndCoverTest : ::testing::Test {
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  int height = 0;
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    auto main = mainScreen();
    ASSERT_TRUE(main);
    height = int(main->frame.height());
  }
};

TEST_F(FrameAndCoverTest, TheRedBandLiesElevenOutsideTheAreaAndNothingInside) {
  const QRect area(100, 100, 640, 480);
  x.createWindow(serverRect(area.adjusted(-30, -30, 30, 30), height), 0x00ff00);
  x.sync();
  RecordAreaOverlayWindow frame(area);
  ASSERT_TRUE(frame.isValid());
  EXPECT_EQ(frame.frame(), QRectF(88, 88, 664, 504));

  Grab g(area.adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(g.read());
  // The ring of pixels 11 outside the area (its outer edge 11 points away) is red all round.
  const QRect ring11 = area.adjusted(-11, -11, 11, 11);
  for (int gx = ring11.left(); gx <= ring11.right(); ++gx) {
    ASSERT_TRUE(isRed(g.at(gx, ring11.top()))) << gx;
    ASSERT_TRUE(isRed(g.at(gx, ring11.bottom()))) << gx;
  }
  for (int gy = ring11.top(); gy <= ring11.bottom(); ++gy) {
    ASSERT_TRUE(isRed(g.at(ring11.left(), gy))) << gy;
    ASSERT_TRUE(isRed(g.at(ring11.right(), gy))) << gy;
  }
  // Nothing red inside the area or more than 12 outside, and the window beneath shows through.
  const QRect outer = area.adjusted(-12, -12, 12, 12);
  const QRect inner = area.adjusted(-9, -9, 9, 9);
  for (int gy = g.rect.top(); gy <= g.rect.bottom(); ++gy)
    for (int gx = g.rect.left(); gx <= g.rect.right(); ++gx) {
      const QPoint p(gx, gy);
      if (inner.contains(p) || !outer.contains(p)) { ASSERT_FALSE(isRed(g.at(gx, gy))) << gx << "," << gy; }
    }
  EXPECT_EQ(g.at(400, 300), 0x00ff00u);

  // A move lands before setRecordRect returns.
  frame.setRecordRect(QRectF(300, 150, 640, 480));
  Grab moved(QRect(289, 139, 1, 1));
  ASSERT_TRUE(moved.read());
  EXPECT_TRUE(isRed(moved.at(289, 139)));
}

QByteArray colourArchive(float r, float g, float b) {
  registerGraphicsValueCodecs();
  return archivedDataWithRootObject(QVariant::fromValue(Color::deviceRGB(r, g, b)));
}

// A window of another program, made before or after the cover, stays in front of it.
void expectWindowsOverTheCover(tvx::test::XClient& x, int height, bool managed) {
  const QRect covered(300, 200, 400, 300);
  const QRect before(320, 220, 60, 60), after(500, 300, 60, 60);
  const xcb_window_t w1 = x.createWindow(serverRect(before, height), 0x00ff00);
  x.sync();
  DesktopOverlay cover(covered, DesktopOverlay::decodeFillColor(colourArchive(0, 0, 1)), true);
  ASSERT_TRUE(cover.isValid());
  EXPECT_EQ(cover.rgb(), 0x0000ffu);
  const xcb_window_t w2 = x.createWindow(serverRect(after, height), 0xffff00);
  x.sync();
  // Where a window manager placed the windows (it may move them for their frames).
  auto origin = [&](xcb_window_t w) {
    xcb_connection_t* c = x.connection();
    tvx::XcbReply<xcb_translate_coordinates_reply_t> r(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, x.root(), 0, 0), nullptr));
    return r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
  };
  auto pixelAtServer = [&](QPoint s) {
    Grab g(QRect(s.x(), height - s.y() - 1, 1, 1));
    return g.read() ? g.at(s.x(), height - s.y() - 1) : 0xdeadu;
  };
  auto settled = [&] {
    return pixelAtServer(origin(w1) + QPoint(30, 30)) == 0x00ff00u &&
           pixelAtServer(origin(w2) + QPoint(30, 30)) == 0xffff00u &&
           pixelAtServer(serverRect(covered, height).topLeft() + QPoint(150, 250)) == 0x0000ffu;
  };
  // Under a window manager the windows are mapped by it, a little later.
  EXPECT_TRUE(managed ? waitUntil(settled, 5000) : settled())
      << std::hex << pixelAtServer(origin(w1) + QPoint(30, 30)) << " " << pixelAtServer(origin(w2) + QPoint(30, 30))
      << " " << pixelAtServer(serverRect(covered, height).topLeft() + QPoint(150, 250));
}

TEST_F(FrameAndCoverTest, WindowsStayInFrontOfTheCoverWithoutAWindowManager) {
  expectWindowsOverTheCover(x, height, false);
}

// Runs in the child process, on the private server that runs openbox.
TEST(CoverUnderWindowManagerChild, WindowsStayInFrontOfTheCover) {
  if (qgetenv("TAVOLUX_COVER_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
  tvx::test::XClient x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(windowManagerRunning(x.connection(), x.root()));
  auto main = mainScreen();
  ASSERT_TRUE(main);
  expectWindowsOverTheCover(x, int(main->frame.height()), true);
}

// The cover made from the user defaults shows the stored colour: the non-keyed archive the
// settings keep, a keyed one that an earlier version stored, and black without one.
TEST_F(FrameAndCoverTest, TheCoverOfTheUserDefaultsShowsTheirColour) {
  UserDefaults& d = UserDefaults::standardUserDefaults();
  const QString colourKey = QStringLiteral("desktopBackgroundColor"), iconsKey = QStringLiteral("hideDesktopIcons");
  struct Restore {
    UserDefaults& d;
    QStringList keys;
    ~Restore() {
      for (const QString& k : keys) d.removeObjectForKey(k);
    }
  } restore{d, {colourKey, iconsKey}};
  const QRect covered(200, 150, 300, 200);
  struct Case {
    const char* name;
    QByteArray stored;  // empty: no key
    bool hideIcons;
    quint32 pixel;
  } cases[] = {
      {"non-keyed", nonKeyedArchivedColor(Color::deviceRGB(1, 0.5f, 0)), true, 0xff8000},
      {"non-keyed white space", nonKeyedArchivedColor(Color::calibratedWhite(0.25f)), false, 0x404040},
      {"keyed, from an earlier version", colourArchive(0, 1, 1), false, 0x00ffff},
      {"no key", {}, false, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored.isEmpty())
      d.removeObjectForKey(colourKey);
    else
      d.setData(c.stored, colourKey);
    d.setBool(c.hideIcons, iconsKey);
    DesktopOverlay cover(covered);
    ASSERT_TRUE(cover.isValid());
    EXPECT_EQ(cover.rgb(), c.pixel);
    Grab g(covered);
    ASSERT_TRUE(g.read());
    EXPECT_EQ(g.at(covered.center().x(), covered.center().y()), c.pixel);
  }
}

TEST(CoverUnderWindowManager, WindowsStayInFrontOfTheCover) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const tvx::test::ChildRun run =
      tvx::test::runUnderWindowManager("CoverUnderWindowManagerChild.*", "TAVOLUX_COVER_CHILD", QSize(1024, 768));
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

}  // namespace
}  // namespace tvx::recorder
