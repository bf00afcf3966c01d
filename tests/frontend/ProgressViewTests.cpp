// The finishing overlay: its layout on the y-up plane, its drawing and that it keeps every
// click from what lies under it.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "frontend/ProgressView.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GraphicsContext.h"
#include "../support/lib/TestSupport.h"

namespace tvx {
namespace {

// Opens up drawRect so that a test can draw into a context of its own, without showing the widget.
struct DrawableProgressView : ProgressView {
  using ProgressView::drawRect;
  using ProgressView::ProgressView;
};

// A y-up frame of a child of `view`, read back from its Qt geometry.
Rect yUpFrame(const QWidget& child) {
  const QRect g = child.geometry();
  // Qt measures y from the parent's top to the child's top, the y-up plane from the bottom to the
  // child's lower edge. For the spinner that is 300 - 118 - 32 = 150.
  return {float(g.x()), float(child.parentWidget()->height() - g.y() - g.height()), float(g.width()),
          float(g.height())};
}

void expectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x(), x);
  EXPECT_FLOAT_EQ(r.y(), y);
  EXPECT_FLOAT_EQ(r.width(), w);
  EXPECT_FLOAT_EQ(r.height(), h);
}

TEST(ProgressViewTest, SpinnerAndMessageOn400By300) {
  ProgressView view(Rect(0, 0, 400, 300));
  ASSERT_NE(view.progressIndicator(), nullptr);
  // The spinner's lower left corner, not its centre, lies at half the view's size: 400 / 2 = 200
  // and 300 / 2 = 150.
  expectRect(view.indicatorFrame(), 200, 150, 32, 32);
  expectRect(yUpFrame(*view.progressIndicator()), 200, 150, 32, 32);
  EXPECT_EQ(view.progressIndicator()->geometry(), QRect(200, 118, 32, 32)) << "y-up converted once to Qt's y-down";

  // A message 200 wide is centred at (400 - 200) / 2 = 100. Its origin at 202 is 20 above the
  // spinner's upper edge, 150 + 32 = 182.
  const Point origin = ProgressView::messageOrigin(Size(400, 300), Size(200, 24));
  EXPECT_FLOAT_EQ(origin.x, 100);
  EXPECT_FLOAT_EQ(origin.y, 202);
  EXPECT_FALSE(view.text().isEmpty()) << "the localised waiting message";
  // A text equal to the key would mean that the message had not been looked up.
  EXPECT_NE(view.text(), QStringLiteral("WaitWhileFinish"));
}

TEST(ProgressViewTest, DrawsTheDarkLayerAndTheShadowedMessage) {
  DrawableProgressView view(Rect(0, 0, 400, 300));
  view.setText(QStringLiteral("Finishing"));
  auto log = std::make_shared<DrawingLog>();
  // The recording context keeps a list of drawing operations, so the colour, font and shadow can
  // be checked exactly instead of through pixels.
  auto ctx = GraphicsContext::makeRecording(Size(400, 300), log);
  view.drawRect(*ctx, view.bounds());

  const auto fills = log->ofKind(DrawingKind::FillPath);
  // This has to be an assertion that stops the test, because first() must not be called on an
  // empty list.
  ASSERT_FALSE(fills.isEmpty()) << log->describe().toStdString();
  EXPECT_FLOAT_EQ(fills.first().color.alphaComponent(), 0.6f);
  // The mask drops the alpha byte, which rgb() always reports as opaque, and leaves only red,
  // green and blue.
  EXPECT_EQ(fills.first().color.toQColor().rgb() & 0xffffff, 0u) << "black";
  const auto texts = log->ofKind(DrawingKind::DrawText);
  ASSERT_EQ(texts.size(), 1);
  const DrawingRecord& t = texts.first();
  EXPECT_EQ(t.text, QStringLiteral("Finishing"));
  EXPECT_TRUE(t.font.bold());
  EXPECT_DOUBLE_EQ(t.font.pointSizeF(), 20.0);
  EXPECT_EQ(t.color.toQColor(), QColor(Qt::white));
  // The width of the text depends on the fonts present, so the expected origin is computed from
  // the measured size instead of being fixed.
  const Point expected =
      ProgressView::messageOrigin(Size(400, 300), GraphicsContext::sizeOfText(t.text, ProgressView::messageFont()));
  EXPECT_FLOAT_EQ(t.point.x, expected.x);
  EXPECT_FLOAT_EQ(t.point.y, expected.y);
  ASSERT_TRUE(t.shadow.has_value());
  EXPECT_FLOAT_EQ(t.shadow->blurRadius, 4);
  EXPECT_FLOAT_EQ(t.shadow->offset.width, 2);
  EXPECT_FLOAT_EQ(t.shadow->offset.height, -2);
  EXPECT_FALSE(ctx->shadow().has_value()) << "the shadow does not outlive the message";
}

TEST(ProgressViewTest, HeightResizeKeepsTheSpinnerAtItsRelativeHeight) {
  // At a height of 600 the free space is 568, and the spinner goes to 150 / 268 × 568, about 318.
  // A height of 32 leaves no free space and gives 0. The width follows the same rule with 200 of
  // 368.
  const std::pair<int, int> sizes[] = {{400, 600}, {400, 100}, {400, 32}, {700, 300}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    // Each size starts from a new view, so rounding to whole pixels in one resize cannot carry
    // over into the next. The tolerance of 1 allows for that rounding.
    ProgressView view(Rect(0, 0, 400, 300));
    view.show();  // a hidden widget gets its resize event only when shown
    view.resize(w, h);
    const Rect f = yUpFrame(*view.progressIndicator());
    EXPECT_FLOAT_EQ(f.width(), 32);
    EXPECT_FLOAT_EQ(f.height(), 32);
    // The free space below the spinner keeps its share: 150 of 268 at the start.
    EXPECT_NEAR(f.y(), 150.0 / 268.0 * (h - 32), 1.0);
    EXPECT_NEAR(f.x(), 200.0 / 368.0 * (w - 32), 1.0);
  }
}

TEST(ProgressViewTest, FollowsItsParentInHeightOnly) {
  QWidget window;
  window.resize(500, 300);
  ProgressView view(Rect(0, 0, 400, 300), &window);
  EXPECT_EQ(view.geometry(), QRect(0, 0, 400, 300));
  window.show();
  window.resize(600, 400);
  // The window grew by 100 both ways. The overlay took up the height, from 300 to 400, and kept
  // its width of 400.
  EXPECT_EQ(view.size(), QSize(400, 400));
}

TEST(ProgressViewTest, NoClickReachesAButtonUnderneath) {
  QWidget window;
  window.resize(400, 300);
  auto* button = new QPushButton(QStringLiteral("Record"), &window);
  button->setGeometry(180, 130, 80, 40);  // under the spinner and beside it
  // The overlay is made after the button with the same parent, so it is stacked above it.
  auto* view = new ProgressView(Rect(0, 0, 400, 300), &window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy clicked(button, &QPushButton::clicked);

  // All three points lie on the button, which covers x from 180 to 259 and y from 130 to 169.
  for (const QPoint p : {QPoint(190, 150), QPoint(210, 160), QPoint(250, 140)}) {
    SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
    EXPECT_EQ(window.childAt(p), view) << "the overlay answers every hit";
    // The click goes to the window, not to a widget, so that Qt itself finds out which widget is
    // hit. Sending it to the button directly would pass the overlay by.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, p);
  }
  // Events still waiting are handled first, so that a late click would be counted before the
  // check.
  test::drainEvents();
  EXPECT_EQ(clicked.count(), 0);

  view->hide();  // the same click without the overlay does reach the button
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 150));
  // This also proves that the count of zero above was due to the overlay and not to clicks that
  // missed the button.
  EXPECT_EQ(clicked.count(), 1);

  view->show();
  QProgressBar* bar = view->showDeterminateProgressBar();
  ASSERT_EQ(view->progressIndicator(), bar);
  EXPECT_EQ(bar->maximum(), 100);
  // The bar replaces the spinner as the indicator at the same y of 150, and spans the width less
  // 20 on each side: 400 - 40 = 360.
  expectRect(yUpFrame(*bar), 20, 150, 360, 16);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 150));
  EXPECT_EQ(clicked.count(), 1) << "nor with the bar";
}

}  // namespace
}  // namespace tvx
