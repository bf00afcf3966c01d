// The canvas ruler's numbers as they are painted, at the screen scales 1 and 2 and at the
// canvas zooms a reduced 1920-wide canvas gets: every number stands apart from the next, with
// room between them, however close the 100-unit marks come.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "editor/canvas/view/PreviewView.h"
#include "editor/canvas/view/PreviewRulers.h"

namespace tvx::test {
namespace {

// The runs of columns in the label band (above the marks, rows up to `endRow`) that hold bright
// label pixels, in device pixels; runs closer than `joinBelow` (the room between a number's
// digits) are one.
QList<QPair<int, int>> labelRuns(const QImage& picture, int endRow, int joinBelow) {
  QList<QPair<int, int>> runs;
  int start = -1;
  for (int x = 0; x <= picture.width(); ++x) {
    bool bright = false;
    for (int y = 0; x < picture.width() && y < endRow && !bright; ++y)
      bright = qGray(picture.pixel(x, y)) > 120;
    if (bright && start < 0) start = x;
    if (!bright && start >= 0) {
      if (!runs.isEmpty() && start - runs.last().second < joinBelow)
        runs.last().second = x;
      else
        runs.append({start, x});
      start = -1;
    }
  }
  return runs;
}

TEST(PreviewRulerLabels, NumbersNeverRunIntoEachOther) {
  struct Case {
    float zoom;  // points per canvas unit
    qreal dpr;
  } cases[] = {{1.0f, 1}, {0.5f, 1}, {0.3f, 2}, {0.22f, 2}, {0.15f, 2}, {0.08f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at scale " << c.dpr);
    PreviewRulerView ruler;
    const float length = 1920 * c.zoom;
    ruler.setDocumentSize(length);
    ruler.setScalingFactor(c.zoom);
    ruler.resize(int(length) + 4, PreviewRulerView::kThickness);
    QImage picture(ruler.size() * c.dpr, QImage::Format_RGB32);
    picture.setDevicePixelRatio(c.dpr);
    picture.fill(Qt::black);
    ruler.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QDir().mkpath(TAVOLUX_SCREENSHOT_DIR);
    picture.save(QDir(TAVOLUX_SCREENSHOT_DIR).filePath(QStringLiteral("ruler-%1-x%2.png").arg(c.zoom).arg(c.dpr)));

    // Beside the marks (7 points long, at the canvas's edge) lie the numbers only.
    const QList<QPair<int, int>> runs =
        labelRuns(picture, picture.height() - int(8 * c.dpr), int(3 * c.dpr));
    ASSERT_GE(runs.size(), 2) << "fewer than two numbers on the ruler";
    // The widest number ("1900" or less) is some 30 points: a longer run is two run together.
    const int widest = int(32 * c.dpr);
    for (int i = 0; i < runs.size(); ++i) {
      EXPECT_LE(runs[i].second - runs[i].first, widest) << "numbers run together at " << runs[i].first;
      if (i > 0) {
        EXPECT_GE(runs[i].first - runs[i - 1].second, int(3 * c.dpr)) << "no room before " << runs[i].first;
      }
    }
  }
}

}  // namespace
}  // namespace tvx::test
