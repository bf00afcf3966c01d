// The timeline's drawing pass: lanes, separators and time lines, read from the drawing log of a
// redraw and from the pixels of a rendered area.

#include "SequencerViewFixture.h"

namespace tvx::test {
namespace {

using DrawingTest = SequencerViewFixture;

// The y values of the horizontal 1-point lines a log strokes across the whole view.
QList<float> separatorYs(const DrawingLog& log) {
  QList<float> ys;
  for (const auto& r : log.ofKind(DrawingKind::StrokePath)) {
    const Rect b = r.path.bounds();
    if (b.height() == 0 && b.minX() == 0 && b.width() > 100) ys.append(b.minY());
  }
  return ys;
}

TEST_F(DrawingTest, SeparatorsCoverTheLastRowOfEachLaneTheRedrawReaches) {
  struct Case {
    Rect area;
    QList<float> expected;
  };
  const Case cases[] = {
      {Rect(0, 0, 300, 50), {}},
      {Rect(0, 100, 300, 150), {105.5f, 211.5f}},
      {Rect(0, 0, 300, 106), {}},
      {Rect(0, 0, 300, 107), {105.5f}},
  };
  for (const auto& c : cases) {
    const auto log = record(c.area);
    EXPECT_EQ(separatorYs(*log), c.expected) << c.area.y() << "+" << c.area.height();
  }
  // On the screen: the last row of lane 0 is the separator colour, the row above the background.
  const Rect area(0, 100, 300, 150);
  const Image image = view->renderDocumentRect(area);
  EXPECT_NEAR(pixel(image, area, 50, 105.5f).redF(), 0.475, 0.01);
  EXPECT_NEAR(pixel(image, area, 50, 104.5f).redF(), 0.95, 0.01);
  EXPECT_NEAR(pixel(image, area, 50, 211.5f).redF(), 0.475, 0.01);
}

TEST_F(DrawingTest, ThePlayheadStandsOnTheMiddleOfItsWholePixel) {
  controller->setCurrentTime(1.26);
  const auto log = record(Rect(0, 0, 400, 212));
  bool found = false;
  for (const auto& r : log->ofKind(DrawingKind::StrokePath)) {
    const Rect b = r.path.bounds();
    if (b.width() == 0 && r.color.redComponent() == 1 && r.color.greenComponent() == 0) {
      EXPECT_FLOAT_EQ(b.minX(), 126.5f);
      EXPECT_FLOAT_EQ(r.color.alphaComponent(), 0.75f);
      found = true;
    }
  }
  EXPECT_TRUE(found) << log->describe().toStdString();
}

}  // namespace
}  // namespace tvx::test
