// The area selection, the magnifier, the countdown and the question overlay on the test X
// server, driven by XTest like a user, checked by reading the screen back. Pictures of each
// go under <build>/screenshots/area_selection for a person to look at.

#include <gtest/gtest.h>

#include <QWindow>

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "XClient.h"
#include "frontend/area/view/AreaSelectionMagnifier.h"
#include "frontend/area/view/AreaSelectionWindow.h"
#include "frontend/area/view/CaptureOverlays.h"
#include "frontend/area/view/DelayAnimation.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/Screens.h"
#include "platform/foundation/UserDefaults.h"

using namespace tvx;
using tvx::test::DisplayLock;
using tvx::test::pumpFor;
using tvx::test::waitUntil;
using tvx::test::XClient;

namespace {

// Puts the real overlay windows on an X server, sends pointer and key events through a separate X
// client, and compares the models, delegates and screen pixels with what a user should get. The
// fixture holds the display lock and lays a plain window of this colour over the main screen, so
// that shaded and clear pixels have known values. After input is sent and synced, a test has to
// pump events or wait for a condition before it looks at the result. Tests that need their own
// server come in pairs: a parent starts this program again with a variable set, and the child test
// skips without it.
constexpr quint32 kBackdrop = 0x202020;

// The main screen as the server has it, and the screen read back in server coordinates.
struct ServerScreen {
  Screen main;
  CoordinateSpace space = coordinateSpace();
  // An empty screen list gives a default Screen here; the fixture then stops at its check of the
  // width.
  ServerScreen() { main = screens().value(0); }
  QImage grab() {
    ScreenCapture capture;
    const QRect r = main.frame.toAlignedRect();
    QImage picture(r.size(), QImage::Format_RGB32);
    // The view points into the picture's own memory, so the capture writes straight into the image
    // that is returned. A failed read gives a null image.
    const PixelBufferView out{picture.width(), picture.height(), picture.bytesPerLine(), picture.bits()};
    if (!capture.read(r, out, RowOrder::TopDown)) return {};
    return picture;
  }
  quint32 at(const QImage& picture, int serverX, int serverY) const {
    // The picture starts at the screen's top-left corner, so the screen's origin is taken off
    // first. The mask drops the alpha byte, so that the result compares with plain values such as
    // 0x202020.
    return picture.pixel(serverX - main.serverFrame.x(), serverY - main.serverFrame.y()) & 0xffffff;
  }
  // Server row of a screen-local y-up pixel row.
  int serverY(int yUp) const { return main.serverFrame.y() + main.serverFrame.height() - 1 - yUp; }
};

void saveShot(const QImage& picture, const QString& name) {
  const QString dir = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Keeps a copy of the area at the moment recording starts, so a test can compare it after the
// window has changed or closed. The other two calls have no effect.
struct Delegate : AreaSelectionWindowDelegate {
  QList<Rect> started;
  void fixedAreaRecordStart(AreaSelectionWindow* w) override {
    started.append(Rect(float(w->recordXPosition()), float(w->recordYPosition()), float(w->recordWidth()),
                        float(w->recordHeight())));
  }
  void fixedAreaRecordCancelled(AreaSelectionWindow*) override {}
  void reshowAreaSelectionOnDisplayAtIndex(int, bool) override {}
};

// A window of ours that counts the presses it gets.
struct ClickTarget : QWidget {
  int presses = 0;
  // Without the window manager's frame and placement the target lies exactly at the geometry a
  // test gives it, which the click positions are computed from.
  ClickTarget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
  }
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Whether the widget's window is mapped and exposed on the server (it then takes the pointer's
// events).
bool exposed(QWidget* w) {
  // A widget has no window handle until its native window exists, so a null handle counts as not
  // exposed.
  QWindow* handle = w->window()->windowHandle();
  return handle && handle->isExposed();
}

// Presses at server pixel (sx, sy) and drags 40 pixels right and 30 up in four steps, the button
// held; false when the press started no drag.
bool pressAndDragBy40And30(XClient& x, AreaSelectionWindow& window, int sx, int sy) {
  x.fakeMotion(sx, sy);
  x.sync();
  // Gives the window time to handle the pointer's arrival before the button goes down.
  pumpFor(50);
  x.fakeButton(1, true);
  x.sync();
  if (!waitUntil([&] { return window.currentlyDragging(); })) return false;
  for (int step = 1; step <= 4; ++step) {
    // Server rows grow downwards, so moving up subtracts. Integer division makes the steps 7, 15,
    // 22 and 30 rows, which ends on exactly 30.
    x.fakeMotion(sx + 10 * step, sy - 30 * step / 4);
    x.sync();
    pumpFor(30);
  }
  // The button is still down on return, so a caller can look at the window in mid-drag; releasing
  // it is the caller's part.
  return true;
}

struct AreaX11Test : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so the lock is held before the
  // client connects and until it is gone.
  DisplayLock lock;
  XClient x;
  ServerScreen screen;
  xcb_window_t backdrop = 0;
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(x.hasXTest());
    ASSERT_GT(screen.main.frame.width(), 0);
    backdrop = x.createWindow(screen.main.serverFrame, kBackdrop);
    x.sync();
    pumpFor(100);
  }
  void TearDown() override {
    // A test that fails in mid-drag leaves the button pressed on the server, where it would
    // disturb the next test, so it is released here in each case.
    x.fakeButton(1, false);
    x.destroyWindow(backdrop);
    x.sync();
  }
  // Returns once the server has taken the events, not once a window has handled them; callers wait
  // for the effect.
  void click(int sx, int sy) {
    x.fakeMotion(sx, sy);
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    x.sync();
  }
};

TEST_F(AreaX11Test, MagnifierShowsAWindowsPixelsAsThreeByThreeBlocks) {
  // A red window with one blue pixel at server (300, 200).
  const xcb_window_t w = x.createWindow(QRect(250, 150, 100, 100), 0xff0000);
  // The rectangle is relative to the window: 250 + 50 and 150 + 50 give the server pixel (300,
  // 200).
  x.fill(w, QRect(50, 50, 1, 1), 0x0000ff);
  x.sync();
  pumpFor(100);
  auto* view = new AreaSelectionMagnificationView(QRect(0, 0, 200, 200), screen.main);
  AreaSelectionMagnificationWindow window(view, nullptr, screen.main);
  const int localX = 300 - screen.main.serverFrame.x();
  // Turns server row 200 into a y-up row of the screen: with a height of 800 and an origin of 0
  // that is 800 - 1 - 200 = 599.
  const int localY = screen.main.serverFrame.y() + screen.main.serverFrame.height() - 1 - 200;
  view->setMagnificationCenter(Point(float(localX), float(localY)));
  // The reader fetches the pixels apart from this call, so the view is grabbed after it has
  // finished.
  view->frameReader()->waitUntilIdle();
  const QImage shown = view->grab().toImage();
  auto rgb = [&](int px, int py) { return shown.pixel(px, py) & 0xffffff; };
  // The blue pixel must fill columns 100 to 102 and rows 97 to 99 of the view. The red samples at
  // columns 99 and 103 and row 100 show that the block is no larger to the left, to the right or
  // below.
  for (int dx = 0; dx < 3; ++dx)
    for (int dy = 0; dy < 3; ++dy) EXPECT_EQ(rgb(100 + dx, 97 + dy), 0x0000ffu) << dx << "," << dy;
  EXPECT_EQ(rgb(99, 98), 0xff0000u);
  EXPECT_EQ(rgb(103, 98), 0xff0000u);
  EXPECT_EQ(rgb(101, 100), 0xff0000u);
  x.destroyWindow(w);
  x.sync();
}

TEST_F(AreaX11Test, DragOutlinesTheRectangleAndRecordCarriesIt) {
  UserDefaults defaults(QStringLiteral("com.quorvel.Tavolux.area-x11"));
  Delegate delegate;
  AreaSelectionWindow window(screens(), 0, Rect(100, 100, 200, 200), &delegate, &defaults);
  // Replaces the 200 x 200 area given to the constructor, so the drag starts from a rectangle
  // whose far corner is at (500, 400).
  window.setRecordRect({100, 100, 400, 300});
  window.makeKeyAndOrderFront();
  window.startAnimation();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.inspectorPanel()->isVisible(); }));
  // Visible is the widget's own state; the server sends pointer events to the windows and shows
  // their pixels once they are exposed.
  ASSERT_TRUE(waitUntil([&] { return exposed(&window) && exposed(window.inspectorPanel()); })) << "the windows are not shown";
  saveShot(screen.grab(), QStringLiteral("area-window-idle"));

  // Press on the lower-left corner and drag it 40 right and 30 up.
  const int sx = screen.main.serverFrame.x() + 100, sy = screen.serverY(100);
  ASSERT_TRUE(pressAndDragBy40And30(x, window, sx, sy)) << "the press started no drag";
  ASSERT_TRUE(waitUntil([&] { return window.recordXPosition() == 140; }));
  ASSERT_TRUE(waitUntil([&] { return window.magnificationWindow()->isVisible(); }));
  pumpFor(300);
  saveShot(screen.grab(), QStringLiteral("area-window-dragging"));
  x.fakeButton(1, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return !window.currentlyDragging(); }));
  // The dragged corner moves from (100, 100) to (140, 130) while the opposite one stays at (500,
  // 400), hence 500 - 140 = 360 and 400 - 130 = 270.
  EXPECT_EQ(window.model().recordRect(), Rect(140, 130, 360, 270));
  pumpFor(200);

  // On the screen: shade outside, the backdrop inside, the ants on the frame (139, 129).
  const QImage after = screen.grab();
  // The first sample is at (60, 60) in the screen's y-up pixels, left of and below the new area,
  // the second at (300, 250) well inside it.
  const quint32 outside = screen.at(after, sx - 40, sy + 40);
  const quint32 inside = screen.at(after, sx + 200, sy - 150);
  EXPECT_EQ(inside, kBackdrop);
  EXPECT_NE(outside, kBackdrop);
  // The shade lightens the backdrop's 0x20 to about 0x50; the tolerance of 3 allows for rounding
  // in the blend.
  EXPECT_NEAR(int(outside & 0xff), 0x50, 3);
  int antsPixels = 0;
  // Row 129 lies just below the area's lowest row, 130. The 320 samples keep clear of both
  // corners, and more than 250 of them must be pure black or white.
  for (int dx = 20; dx < 340; ++dx) {
    const quint32 p = screen.at(after, screen.main.serverFrame.x() + 140 + dx, screen.serverY(129));
    if (p == 0xffffff || p == 0x000000) ++antsPixels;
  }
  EXPECT_GT(antsPixels, 250);

  window.startRecord();
  EXPECT_EQ(delegate.started, QList<Rect>{Rect(140, 130, 360, 270)});
  window.closeWindow();
}

TEST_F(AreaX11Test, ClicksPassThroughTheCountdownAndEscapeEndsIt) {
  ClickTarget below;
  // The target covers the whole screen, so it lies under the countdown wherever that is placed.
  below.setGeometry(screen.main.serverFrame.adjusted(0, 0, 0, 0));
  below.show();
  ASSERT_TRUE(waitUntil([&] { return below.isVisible(); }));
  QList<bool> results;
  DelayAnimation countdown(Rect::fromQt(screen.main.frame), 3, QStringLiteral("Ctrl+Shift+2"), QStringLiteral("2"),
                           screen.main);
  countdown.setTarget([&](bool finished) { results.append(finished); });
  countdown.view()->setSoundPlayer(nullptr);
  countdown.showAll();
  countdown.runDelayAnimation();
  pumpFor(500);
  saveShot(screen.grab(), QStringLiteral("countdown"));

  const QRect shown = countdown.window()->geometry();
  click(shown.center().x(), shown.center().y());
  // The press is aimed at the middle of the countdown, so its arrival at the target shows that the
  // countdown takes no pointer input.
  ASSERT_TRUE(waitUntil([&] { return below.presses == 1; }));

  // XTest sends key codes, which depend on the server's keyboard map, so the code is looked up
  // from the Escape keysym 0xff1b.
  const xcb_keycode_t escape = x.keycodeForKeysym(0xff1b);
  x.fakeKey(escape, true);
  x.fakeKey(escape, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
  // One single false: the target is told that the countdown ended without finishing. A list is
  // kept so that a second call before this check would show too.
  EXPECT_EQ(results, QList<bool>{false});
  countdown.hideAll();
}

TEST_F(AreaX11Test, RecordAreaOverlayLetsClicksThroughAndTheQuestionsButtonsTakeThem) {
  ClickTarget below;
  below.setGeometry(QRect(screen.main.serverFrame.topLeft() + QPoint(100, 100), QSize(600, 500)));
  below.show();
  ASSERT_TRUE(waitUntil([&] { return below.isVisible(); }));
  pumpFor(100);
  // The target's geometry is in server coordinates, while the overlays take their rectangles in
  // the global space, so it is converted once for both.
  const Rect belowFrame = Rect::fromQt(screen.space.toGlobal(below.geometry()));

  RecordAreaOverlayController frame;
  frame.overlayView()->setDisplayRect(belowFrame);
  frame.setCaptureRect({100, 100, 300, 200});
  frame.show();
  pumpFor(200);
  // This is the middle of the 600 x 500 target, under the overlay that was given the same frame.
  click(below.geometry().x() + 300, below.geometry().y() + 250);
  ASSERT_TRUE(waitUntil([&] { return below.presses == 1; }));
  frame.hide();

  QueryOverlayController query;
  int yes = 0, no = 0;
  query.setOkAction([&] { ++yes; });
  query.setCancelAction([&] { ++no; });
  query.queryView()->showNoWindowInfo(false);
  // The question lies over the target on purpose: a click that went through it would raise the
  // target's count to 2.
  query.queryView()->setDisplayRect({belowFrame.x() + 100, belowFrame.y() + 100, 256, 128});
  query.show();
  pumpFor(300);
  saveShot(screen.grab(), QStringLiteral("question-overlay"));
  const QRect yesButton(query.queryView()->okButton()->mapToGlobal(QPoint(0, 0)),
                        query.queryView()->okButton()->size());
  click(yesButton.center().x(), yesButton.center().y());
  ASSERT_TRUE(waitUntil([&] { return yes == 1; }));
  EXPECT_EQ(below.presses, 1);
  EXPECT_EQ(no, 0);
  query.hide();
}

// Runs in the child process, on a private server that runs openbox: the pointer is pressed on
// the dimmed part of the screen and dragged up and left, as a user draws a new area there.
TEST(AreaUnderWindowManagerChild, APressOutsideDrawsANewRectangleWithTheMagnifier) {
  // An ordinary run of the whole program also meets this test, and there it skips, as it needs the
  // private server its parent starts.
  if (qgetenv("TAVOLUX_AREA_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
  XClient x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(x.hasXTest());
  ASSERT_TRUE(test::windowManagerUp(x.connection(), x.root()));
  ServerScreen screen;
  const xcb_window_t backdrop = x.createWindow(screen.main.serverFrame, kBackdrop);
  x.sync();
  UserDefaults defaults(QStringLiteral("com.quorvel.Tavolux.area-wm"));
  Delegate delegate;
  AreaSelectionWindow window(screens(), 0, Rect(100, 100, 200, 200), &delegate, &defaults);
  window.setRecordRect({100, 100, 300, 200});
  window.makeKeyAndOrderFront();
  window.startAnimation();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.inspectorPanel()->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return exposed(&window) && exposed(window.inspectorPanel()); })) << "the windows are not shown";

  // From (900, 600) y-up to (700, 700): a 200 x 100 area whose top-left lies at server
  // (700, 800 - 700).
  // The view's y-up coordinate of a server row r is the screen's height minus r.
  const auto server = [&](int localX, int yUp) {
    // bottom() of a QRect is its last row, so one is added to get the edge: on a screen 800 high,
    // y-up 600 becomes server row 200.
    return QPoint(screen.main.serverFrame.x() + localX, screen.main.serverFrame.bottom() + 1 - yUp);
  };
  const QPoint press = server(900, 600);
  x.fakeMotion(press.x(), press.y());
  x.sync();
  pumpFor(50);
  x.fakeButton(1, true);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return window.currentlyDragging(); })) << "the press outside started nothing";
  ASSERT_TRUE(waitUntil([&] { return window.magnificationWindow()->isVisible(); }));
  EXPECT_FALSE(window.inspectorPanel()->isVisible());
  for (int step = 1; step <= 5; ++step) {
    // Five steps of 40 left and 20 up lead from (900, 600) to (700, 700).
    const QPoint p = server(900 - 40 * step, 600 + 20 * step);
    x.fakeMotion(p.x(), p.y());
    x.sync();
    pumpFor(40);
  }
  ASSERT_TRUE(waitUntil([&] { return window.recordWidth() == 200; })) << window.model().recordRect();
  pumpFor(200);
  saveShot(screen.grab(), QStringLiteral("area-window-new-rectangle"));
  // The window manager keeps the magnifier above the area window it raised for the press.
  const auto stacking = [&] {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        x.connection(), xcb_get_property(x.connection(), 0, x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024),
        nullptr);
    QList<xcb_window_t> order;
    if (p) {
      const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
      // The value's length is given in bytes and each window id takes four. Without a reply the
      // list stays empty, and the index checks below then fail the test.
      for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i) order << w[i];
      free(p);
    }
    return order;  // bottom to top
  };
  // Read while the button is still down, because the magnifier is hidden again when the drag ends.
  const QList<xcb_window_t> order = stacking();
  const qsizetype areaAt = order.indexOf(xcb_window_t(window.winId()));
  const qsizetype magnifierAt = order.indexOf(xcb_window_t(window.magnificationWindow()->winId()));
  ASSERT_GE(areaAt, 0);
  ASSERT_GE(magnifierAt, 0);
  EXPECT_GT(magnifierAt, areaAt) << "the magnifier is under the area window";
  x.fakeButton(1, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return !window.currentlyDragging(); }));
  // The origin is the lower-left corner even though the drag ran from right to left: x from 700 to
  // 900, y from 600 to 700.
  EXPECT_EQ(window.model().recordRect(), Rect(700, 600, 200, 100));
  EXPECT_FALSE(window.magnificationWindow()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return window.inspectorPanel()->isVisible(); }));
  // The panel reads the top-left corner as the desktop counts: 800 - 700 from the top.
  EXPECT_EQ(window.recordPositionX()->text(), "700");
  EXPECT_EQ(window.recordPositionY()->text(), "100");
  window.startRecord();
  EXPECT_EQ(delegate.started, QList<Rect>{Rect(700, 600, 200, 100)});
  window.closeWindow();
  x.destroyWindow(backdrop);
}

TEST(AreaUnderWindowManager, APressOutsideDrawsANewRectangleWithTheMagnifier) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const test::ChildRun run =
      test::runUnderWindowManager("AreaUnderWindowManagerChild.*", "TAVOLUX_AREA_CHILD", QSize(1280, 800));
  // A failure to run the child is reported apart from a child that ran and failed, and its output
  // goes into the message.
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  // A skipped child test also exits with 0, so the output must say that one test really passed.
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

// ---- a scaled screen ------------------------------------------------------------------------------

// Runs in the child process, on a private 1920 × 1080 server at QT_SCALE_FACTOR=2: the area
// window and the countdown cover the screen's pixels exactly, the panel lies on the screen, and
// a drag moves the selection by the pixels the pointer moved.
TEST(AreaOnAScaledScreenChild, CoversTheScreenAndDragsInItsPixels) {
  if (qgetenv("TAVOLUX_SCALED_AREA_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the scaled-screen test";
  XClient x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(x.hasXTest());
  ServerScreen screen;
  ASSERT_EQ(screen.main.serverFrame, QRect(0, 0, 1920, 1080));
  QScreen* qtScreen = QGuiApplication::primaryScreen();
  ASSERT_EQ(qtScreen->devicePixelRatio(), 2.0);
  // Qt's own geometry is in logical units, here half the server's 1920 x 1080; widget geometries
  // are compared with this rectangle and the selection with server pixels.
  const QRect logical = qtScreen->geometry();
  const xcb_window_t backdrop = x.createWindow(screen.main.serverFrame, kBackdrop);
  x.sync();

  UserDefaults defaults(QStringLiteral("com.quorvel.Tavolux.area-scaled"));
  Delegate delegate;
  AreaSelectionWindow window(screens(), 0, Rect(100, 100, 200, 200), &delegate, &defaults);
  window.setRecordRect({100, 100, 400, 300});
  window.makeKeyAndOrderFront();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.inspectorPanel()->isVisible(); }));
  EXPECT_EQ(window.geometry(), logical) << "the window covers the screen, not four times it";
  EXPECT_TRUE(logical.contains(window.inspectorPanel()->frameGeometry()));
  pumpFor(300);

  // The lower-left corner at server pixel (100, 979), dragged 40 pixels right and 30 up.
  const int sx = 100, sy = screen.serverY(100);
  ASSERT_TRUE(pressAndDragBy40And30(x, window, sx, sy)) << "the press started no drag";
  x.fakeButton(1, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return !window.currentlyDragging(); }));
  // The same result as on an unscaled screen: 40 and 30 server pixels move the corner by 40 and
  // 30, neither halved nor doubled by the scale.
  EXPECT_EQ(window.model().recordRect(), Rect(140, 130, 360, 270));
  pumpFor(200);
  // The frame's ants lie on the selection's own pixel row.
  const QImage after = screen.grab();
  saveShot(after, QStringLiteral("area-window-scale-2"));
  int antsPixels = 0;
  for (int dx = 20; dx < 340; ++dx) {
    const quint32 p = screen.at(after, 140 + dx, screen.serverY(129));
    if (p == 0xffffff || p == 0x000000) ++antsPixels;
  }
  EXPECT_GT(antsPixels, 250);
  window.closeWindow();

  DelayAnimation countdown(Rect::fromQt(screen.main.frame), 3, QStringLiteral("Ctrl+Shift+2"), QStringLiteral("2"),
                           screen.main);
  countdown.view()->setSoundPlayer(nullptr);
  countdown.showAll();
  ASSERT_TRUE(waitUntil([&] { return countdown.window()->isVisible(); }));
  EXPECT_TRUE(logical.contains(countdown.window()->geometry()));
  const QPoint off = countdown.window()->geometry().center() - logical.center();
  // Up to 2 logical pixels, both axes added, are allowed, since the centre of a QRect is rounded
  // to whole units.
  EXPECT_LE(off.manhattanLength(), 2) << "centred on the screen";
  countdown.hideAll();
  x.destroyWindow(backdrop);
  x.sync();
}

TEST(AreaOnAScaledScreen, CoversTheScreenAndDragsInItsPixels) {
  // Qt reads the factor when the application object is created, so it has to be in the environment
  // before the child starts and does not rescale this process. It is removed straight after the
  // run, so that later children start unscaled.
  qputenv("QT_SCALE_FACTOR", "2");
  const tvx::test::ChildRun run =
      tvx::test::runUnderWindowManager("AreaOnAScaledScreenChild.*", "TAVOLUX_SCALED_AREA_CHILD", QSize(1920, 1080));
  qunsetenv("QT_SCALE_FACTOR");
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

}  // namespace

