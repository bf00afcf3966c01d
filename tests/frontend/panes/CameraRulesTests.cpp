// The camera preview's geometry: the picture's box for sizes and positions, the thirds a drag
// point chooses, the desktop picture's crop, and the list image's cell.

#include <gtest/gtest.h>

#include "frontend/panes/core/CameraRules.h"

namespace tvx::panes {
namespace {

// Fixed tables of inputs go through pure geometry functions, with no window or camera involved.
// The boxes pin the scale and a margin of 5: size 1 shrinks 320 x 240 to 224 x 168, and position 2
// puts it at 400 - 224 - 5 = 171 and 300 - 168 - 5 = 127. Size 7 with x 5 and y -1 gives the
// unscaled frame at the origin.
TEST(CameraRules, PictureBoxForSizeAndPosition) {
  const QSizeF view(400, 300), frame(320, 240);
  const struct {
    qint64 size, x, y;
    QRectF box;
  } cases[] = {{1, 2, 2, QRectF(171, 127, 224, 168)},
               {0, 0, 0, QRectF(5, 5, 128, 96)},
               {2, 1, 1, QRectF(40, 30, 320, 240)},
               {7, 5, -1, QRectF(0, 0, 320, 240)}};
  for (const auto& c : cases) EXPECT_EQ(cameraPictureBox(view, frame, c.size, c.x, c.y), c.box) << c.size << c.x << c.y;
}

// Each axis is judged alone, and its last coordinate already counts as outside: in a width of 400,
// x 398 is in the last third while 399 gives no choice.
TEST(CameraRules, DragPointChoosesThirdsAndLeavesAnAxisOutsideUnchanged) {
  const QSizeF view(400, 301);  // thirds of 133 and 100
  const struct {
    QPointF p;
    std::optional<int> x, y;
  } cases[] = {{{0, 0}, 0, 0},          {{132.9, 99.5}, 0, 0},        {{133, 100}, 1, 1},
               {{266, 200}, 2, 2},      {{398, 299}, 2, 2},           {{399, 300}, std::nullopt, std::nullopt},
               {{-1.5, 150}, std::nullopt, 1}, {{200, -3}, 1, std::nullopt}};
  for (const auto& c : cases) {
    const CameraPositionChoice choice = cameraPositionForPoint(c.p, view);
    EXPECT_EQ(choice.x, c.x) << c.p.x();
    EXPECT_EQ(choice.y, c.y) << c.p.y();
  }
}

TEST(CameraRules, DesktopPictureCropNoCameraSquareAndImageCell) {
  // The wider picture keeps its height: 900 * 4 / 3 = 1200 wide, with (1600 - 1200) / 2 = 200 cut
  // from either side.
  EXPECT_EQ(centredCropWithAspectOf(QSizeF(1600, 900), QSizeF(400, 300)), QRectF(200, 0, 1200, 900));
  EXPECT_EQ(centredCropWithAspectOf(QSizeF(800, 800), QSizeF(400, 300)), QRectF(0, 100, 800, 600));
  EXPECT_EQ(noCameraPictureRect(QSizeF(400, 300)), QRectF(125, 160, 140, 140));
  EXPECT_EQ(imageCellRect(QRectF(10, 20, 100, 80)), QRectF(20, 30, 80, 60));
}

}  // namespace
}  // namespace tvx::panes
