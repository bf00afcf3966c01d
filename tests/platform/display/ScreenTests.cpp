// Screens, their geometry and change notices on the test X server (one 1280 x 800 screen).

#include <gtest/gtest.h>

#include <xcb/randr.h>

#include "XClient.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

using namespace tvx;
using tvx::test::waitUntil;

namespace {

TEST(Screens, TheTestServerHasOneMainScreenAtTheOrigin) {
  const QList<Screen> list = screens();
  ASSERT_EQ(list.size(), 1);
  const Screen& s = list.first();
  EXPECT_TRUE(s.isMain);
  EXPECT_EQ(s.frame, QRectF(0, 0, 1280, 800));
  EXPECT_EQ(s.serverFrame, QRect(0, 0, 1280, 800));
  EXPECT_EQ(s.pixelSize(), QSize(1280, 800));
  EXPECT_NE(s.displayId, 0u);
  EXPECT_EQ(s.depth, 24);
  ASSERT_TRUE(mainScreen().has_value());
  EXPECT_EQ(screenWithDisplayId(s.displayId)->frame, s.frame);
  EXPECT_FALSE(screenWithDisplayId(s.displayId + 12345).has_value());
  EXPECT_EQ(coordinateSpace().mainScreenInServer(), QRect(0, 0, 1280, 800));
}

TEST(Screens, ArrangingPutsTheMainScreenFirstAndMeasuresFromIt) {
  Screen left, right;
  left.displayId = 7;
  left.serverFrame = QRect(0, 0, 1024, 768);
  right.displayId = 9;
  right.serverFrame = QRect(1024, 0, 1440, 900);
  right.isMain = true;
  const QList<Screen> list = arrangeScreens({left, right});
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].displayId, 9u);
  EXPECT_EQ(list[0].frame, QRectF(0, 0, 1440, 900));
  EXPECT_EQ(list[1].frame, QRectF(-1024, 132, 1024, 768));
  EXPECT_FALSE(list[1].isMain);
  // Without a primary, the screen at the root's origin is main.
  right.isMain = false;
  EXPECT_EQ(arrangeScreens({right, left}).first().displayId, 7u);
}

TEST(Screens, ChangesNameWhatHappenedToEachDisplay) {
  Screen a, b, c;
  a.displayId = 1;
  a.serverFrame = QRect(0, 0, 1280, 800);
  b.displayId = 2;
  b.serverFrame = QRect(1280, 0, 1024, 768);
  const QList<Screen> before = arrangeScreens({a, b});
  // b removed, c added, a's mode changed.
  a.serverFrame = QRect(0, 0, 1440, 900);
  c.displayId = 3;
  c.serverFrame = QRect(1440, 0, 800, 600);
  const QList<Screen> after = arrangeScreens({a, c});
  const auto changes = screenChanges(before, after);
  ASSERT_EQ(changes.size(), 3);
  EXPECT_EQ(changes[0], std::make_pair(1u, quint32(DisplayChangeSetMode)));
  EXPECT_EQ(changes[1], std::make_pair(3u, quint32(DisplayChangeAdded | DisplayChangeEnabled)));
  EXPECT_EQ(changes[2], std::make_pair(2u, quint32(DisplayChangeRemoved | DisplayChangeDisabled)));
  EXPECT_TRUE(screenChanges(after, after).isEmpty());
}

TEST(Screens, ProductNameComesFromTheEdidMonitorDescriptor) {
  QByteArray edid(128, '\0');
  const char header[] = {0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0};
  edid.replace(0, 8, QByteArray(header, 8));
  // Descriptor 2 (offset 72): monitor name "Tavo 24\n" padded with blanks.
  edid[72 + 3] = char(0xfc);
  const QByteArray name("Tavo 24\n     ");
  edid.replace(72 + 5, name.size(), name);
  auto fixChecksum = [](QByteArray& e) {
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += uchar(e[i]);
    e[127] = char((256 - sum % 256) % 256);
  };
  fixChecksum(edid);
  EXPECT_EQ(productNameFromEdid(edid), QStringLiteral("Tavo 24"));
  QByteArray broken = edid;
  broken[127] = char(broken[127] + 1);
  EXPECT_EQ(productNameFromEdid(broken), QString());  // bad checksum
  EXPECT_EQ(productNameFromEdid(edid.left(100)), QString());
  QByteArray noName = edid;
  noName[72 + 3] = char(0xfe);
  fixChecksum(noName);
  EXPECT_EQ(productNameFromEdid(noName), QString());
}

// A client-made RandR monitor is a display being added and removed, as far as the layer sees.
TEST(Screens, AddingAndRemovingAMonitorIsReportedOnTheMainThread) {
  test::DisplayLock lock;
  DisplayServer& server = DisplayServer::shared();
  if (!server.extensions().randr || server.extensions().randrMinor < 5)
    GTEST_SKIP() << "the X server has no RandR 1.5 monitors";
  std::vector<std::pair<quint32, quint32>> seen;
  const quint64 token = addDisplayReconfigurationCallback([&](quint32 id, quint32 flags) {
    EXPECT_TRUE(isMainThread());
    seen.emplace_back(id, flags);
  });
  ASSERT_NE(token, 0u);

  test::XClient x;
  const xcb_atom_t monitorName = x.addMonitor("TAVOLUX-TEST", QRect(640, 0, 640, 400));
  ASSERT_NE(monitorName, 0u);
  auto added = [&] {
    for (auto& [id, flags] : seen)
      if (id == monitorName && (flags & DisplayChangeAdded)) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(added));
  // The begin notice for the new display came before its change notice.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().second, quint32(DisplayChangeBegin));
  const QList<Screen> two = screens();
  ASSERT_EQ(two.size(), 2);
  EXPECT_TRUE(two[0].isMain);
  EXPECT_EQ(two[1].displayId, monitorName);
  // X (640, 0) 640 x 400 on an 800-high main screen: global y = 800 - 400.
  EXPECT_EQ(two[1].frame, QRectF(640, 400, 640, 400));

  seen.clear();
  x.deleteMonitor(monitorName);
  ASSERT_TRUE(waitUntil([&] {
    for (auto& [id, flags] : seen)
      if (id == monitorName && (flags & DisplayChangeRemoved)) return true;
    return false;
  }));
  EXPECT_EQ(screens().size(), 1);
  removeDisplayReconfigurationCallback(token);
}

TEST(Screens, DrawingOnTheScreenIsReportedAsRefreshedRectangles) {
  test::DisplayLock lock;
  test::XClient x;
  ASSERT_TRUE(x.ok());
  const xcb_window_t w = x.createWindow(QRect(300, 200, 100, 50), 0x202020);
  QList<QRectF> seen;
  const quint64 token = addScreenRefreshCallback([&](const QList<QRectF>& rects) {
    EXPECT_TRUE(isMainThread());
    seen.append(rects);
  });
  ASSERT_NE(token, 0u);
  DisplayServer::shared().sync();
  test::pumpFor(50);
  seen.clear();
  // A 10 x 10 square at window (20, 5): X (320, 205), global y = 800 - 205 - 10 = 585.
  x.fill(w, QRect(20, 5, 10, 10), 0xff00ff);
  const QRectF expected(320, 585, 10, 10);
  ASSERT_TRUE(waitUntil([&] {
    for (const QRectF& r : seen)
      if (r.contains(expected)) return true;
    return false;
  }));
  removeScreenRefreshCallback(token);
  seen.clear();
  x.fill(w, QRect(0, 0, 10, 10), 0x00ff00);
  test::pumpFor(100);
  EXPECT_TRUE(seen.isEmpty());  // nothing after removal
}

TEST(Screens, NoServerAnswersEmptyAndLogs) {
  LogCapture log;
  std::unique_ptr<DisplayServer> none = DisplayServer::open(":9731");
  EXPECT_FALSE(none->isConnected());
  EXPECT_TRUE(screens(*none).isEmpty());
  EXPECT_FALSE(mainScreen(*none).has_value());
  EXPECT_EQ(addDisplayReconfigurationCallback([](quint32, quint32) {}, *none), 0u);
  EXPECT_EQ(addScreenRefreshCallback([](const QList<QRectF>&) {}, *none), 0u);
  removeScreenRefreshCallback(5, *none);
  EXPECT_TRUE(log.contains("xcb_connect error"));
  EXPECT_TRUE(log.contains("screens: no X server connection"));
}

}  // namespace
