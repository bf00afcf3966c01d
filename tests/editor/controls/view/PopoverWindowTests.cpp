// Pop-overs on the real editor window under the test X server: opened in each direction,
// pushing the window aside near the screen's edge and bringing it back, following the window,
// closed with a real click on the close widget. Pictures of each pop-over on the screen go to
// <build>/screenshots/editor_controls/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "../../../support/editor/EditorWindowFixture.h"
#include "editor/controls/view/GeneralMessagePopupWindow.h"
#include "editor/controls/view/PXInspectorWindow.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx::test {

// Saves what the screen shows in `globalRect`.
inline QString saveScreen(const QRect& globalRect, const QString& name) {
  const QString dir = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  QScreen* screen = QGuiApplication::primaryScreen();
  screen->grabWindow(0, globalRect.x(), globalRect.y(), globalRect.width(), globalRect.height()).save(path);
  return path;
}

namespace {

// A pop-over with a plain 200 × 100 content view and the close widget shown.
class TestInspector : public PXInspectorWindow {
 public:
  using PXInspectorWindow::PXInspectorWindow;
  QString nibName() const override { return QStringLiteral("TestInspector"); }
  static void registerIt() {
    PXInspectorWindow::registerNib(QStringLiteral("TestInspector"), [](PXInspectorWindow&) {
      auto* root = new QLabel(QStringLiteral("Pop-over"));
      root->setStyleSheet(QStringLiteral("color: white"));
      root->setAlignment(Qt::AlignCenter);
      root->resize(200, 100);
      return root;
    });
  }
};

class PopoverWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Fixture.tavolux")));
    TestInspector::registerIt();
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    window->resize(800, 600);
    moveWindow(QPoint(100, 100));
    ASSERT_TRUE(waitUntil([&] { return window->width() == 800; }));
    closedCount = 0;
    NotificationCenter::defaultCenter().addObserver(this, kTavoluxInspectorClosedNotificationName, nullptr,
                                                    [this](const Notification&) { ++closedCount; });
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    session.reset();
  }

  QPointer<TestInspector> open(QPoint globalPoint, int direction) {
    QPointer<TestInspector> w =
        PXInspectorWindow::create<TestInspector>(window, screen::fromQt(globalPoint), direction);
    if (!w) return w;
    w->inspectorContentView()->setDrawsCloseWidget(true);
    w->addAsChildToWindow(window);
    waitUntil([&] { return w && w->isVisible() && QTest::qWaitForWindowExposed(w); });
    QTest::qWait(100);
    return w;
  }

  // Moves the editor window and waits until the X server has reported the move back (a late
  // report of an older place would otherwise look like a user's move).
  void moveWindow(QPoint to) {
    window->move(to);
    ASSERT_TRUE(waitUntil([&] { return window->pos() == to; }));
    QTest::qWait(250);
    ASSERT_TRUE(waitUntil([&] { return window->pos() == to; }));
  }

  // A real click at a global point.
  void click(QPoint global) {
    x.fakeMotion(global.x(), global.y());
    x.sync();
    QTest::qWait(20);
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    x.sync();
  }

  QPoint closeWidgetCentre(TestInspector* w) {
    auto* view = w->inspectorContentView();
    return view->mapToGlobal(view->toWidget(view->disclosureWidgetRect()).center());
  }

  std::unique_ptr<EditorWindowSession> session;
  int closedCount = 0;
};

TEST_F(PopoverWindowTest, OpensInEachDirectionAtAPointOfTheWindow) {
  const QPoint point = window->mapToGlobal(QPoint(400, 300));
  for (int direction : {1, 2, 3, 4}) {
    SCOPED_TRACE(direction);
    QPointer<TestInspector> w = open(point, direction);
    ASSERT_TRUE(w);
    const Rect expected = popover::windowFrame({200, 100}, screen::fromQt(point), direction);
    EXPECT_EQ(w->frame(), expected);
    EXPECT_EQ(w->theContentView()->size(), QSize(188, 88));
    EXPECT_EQ(window->pos(), QPoint(100, 100));
    saveScreen(w->geometry().adjusted(-30, -30, 30, 30), QStringLiteral("popover-direction-%1").arg(direction));
    w->closeCurrentInspector(nullptr);
    EXPECT_TRUE(waitUntil([&] { return w.isNull(); }));
  }
  EXPECT_EQ(closedCount, 4);
  EXPECT_EQ(window->pos(), QPoint(100, 100));
}

TEST_F(PopoverWindowTest, NearTheRightEdgeTheWindowMakesRoomAndComesBack) {
  const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
  moveWindow(QPoint(screenRect.right() - 820, 100));
  const QPoint start = window->pos();
  const QPoint point = window->mapToGlobal(QPoint(760, 300));
  QPointer<TestInspector> w = open(point, 4);
  ASSERT_TRUE(w);
  // Clipped by more than half its width minus 36: the window moves left by clip + 20.
  const float clip = w->mySize().width - float(screenRect.right() + 1 - point.x());
  ASSERT_GT(clip, 0);
  const int moved = int(std::lround(clip + 20));
  EXPECT_TRUE(waitUntil([&] { return window->pos() == start - QPoint(moved, 0); })) << window->x();
  EXPECT_LE(w->geometry().right(), screenRect.right());
  saveScreen(w->geometry().adjusted(-30, -30, 30, 30), QStringLiteral("popover-right-edge"));
  // The pop-over did not follow the window's move that it made itself.
  EXPECT_EQ(w->x(), point.x() - moved);

  // Close widget hidden: a click there does nothing.
  w->inspectorContentView()->setDrawsCloseWidget(false);
  click(closeWidgetCentre(w));
  QTest::qWait(100);
  ASSERT_TRUE(w);
  w->inspectorContentView()->setDrawsCloseWidget(true);
  click(closeWidgetCentre(w));
  EXPECT_TRUE(waitUntil([&] { return w.isNull(); }));
  EXPECT_EQ(closedCount, 1);
  EXPECT_TRUE(waitUntil([&] { return window->pos() == start; })) << window->x();
}

TEST_F(PopoverWindowTest, AWindowMovedMeanwhileStaysWhereTheUserPutIt) {
  const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
  moveWindow(QPoint(screenRect.right() - 820, 100));
  const QPoint start = window->pos();
  QPointer<TestInspector> w = open(window->mapToGlobal(QPoint(760, 300)), 4);
  ASSERT_TRUE(w);
  ASSERT_TRUE(waitUntil([&] { return window->x() < start.x() && !window->findChild<QPropertyAnimation*>(); }));
  // The user moves the window (as a window manager would).
  const QPoint userPlace = window->pos() + QPoint(0, 40);
  const QPoint popoverBefore = w->pos();
  window->move(userPlace);
  ASSERT_TRUE(waitUntil([&] { return window->pos() == userPlace; }));
  // The pop-over follows the user's move.
  EXPECT_TRUE(waitUntil([&] { return w && w->pos() == popoverBefore + QPoint(0, 40); }));
  QTest::qWait(250);
  click(closeWidgetCentre(w));
  ASSERT_TRUE(waitUntil([&] { return w.isNull(); }));
  QTest::qWait(300);
  EXPECT_EQ(window->pos(), userPlace);
}

TEST_F(PopoverWindowTest, FollowsItsMovedParent) {
  QPointer<TestInspector> w = open(window->mapToGlobal(QPoint(400, 300)), 1);
  ASSERT_TRUE(w);
  const QPoint before = w->pos();
  window->move(window->pos() + QPoint(40, 25));
  EXPECT_TRUE(waitUntil([&] { return w->pos() == before + QPoint(40, 25); })) << w->x() << "," << w->y();
  w->closeCurrentInspector(nullptr);
}

TEST_F(PopoverWindowTest, MessageBubbleNarrowerThanItsFieldStaysCentred) {
  const QPoint point = window->mapToGlobal(QPoint(400, 300));
  QPointer<GeneralMessagePopupWindow> bubble =
      PXInspectorWindow::create<GeneralMessagePopupWindow>(window, screen::fromQt(point), 1, QStringLiteral("No"));
  ASSERT_TRUE(bubble);
  bubble->addAsChildToWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble));
  QTest::qWait(150);
  EXPECT_LT(bubble->width(), 200);
  EXPECT_NEAR(bubble->frame().midX(), float(point.x()), 1.0f);
  EXPECT_EQ(bubble->messageTextField()->text(), QStringLiteral("No"));
  // The field, and the text drawn on the screen, sit in the middle of the bubble's body.
  const QRect body = bubble->contentView()->toWidget(bubble->contentView()->contentFrame());
  const QLabel* field = bubble->messageTextField();
  const QPointF fieldCentre = QRectF(field->mapTo(bubble.data(), QPoint(0, 0)), field->size()).center();
  EXPECT_NEAR(fieldCentre.x(), QRectF(body).center().x(), 1.0);
  EXPECT_NEAR(fieldCentre.y(), QRectF(body).center().y(), 1.0);
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, bubble->x() + body.x(), bubble->y() + body.y(), body.width(), body.height())
                          .toImage();
  // Dark (text) pixels in the rows around the middle, clear of the rounded corners and the red rim.
  int inkLeft = shot.width(), inkRight = -1;
  for (int y = shot.height() / 2 - 5; y <= shot.height() / 2 + 5; ++y)
    for (int x = 3; x < shot.width() - 3; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) < 110) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
    }
  ASSERT_GE(inkRight, inkLeft) << "no text in the bubble's middle";
  EXPECT_NEAR((inkLeft + inkRight + 1) / 2.0, shot.width() / 2.0, 2.0) << inkLeft << ".." << inkRight << " of " << shot.width();
  saveScreen(bubble->geometry().adjusted(-30, -30, 30, 30), QStringLiteral("message-bubble"));
  bubble->closeCurrentInspector(nullptr);
}

}  // namespace
}  // namespace tvx::test
