// The record-area frame's geometry and its lock: moves asked for while the screen recorder
// reads wait for the unlock, and the latest one wins.

#include <gtest/gtest.h>

#include <QList>
#include <memory>

#include "recorder/RecordAreaOverlayWindow.h"

namespace tvx::recorder {
namespace {

struct MoveLog : RecordAreaOverlayWindow::Surface {
  QList<QPointF>* moves;
  explicit MoveLog(QList<QPointF>* m) : moves(m) {}
  void moveTo(const QPointF& origin) override { moves->append(origin); }
};

TEST(RecordAreaOverlayTest, FrameIsTheAreaGrownByTwelve) {
  struct Case {
    QRectF area, frame;
  } cases[] = {
      {{100, 100, 640, 480}, {88, 88, 664, 504}},
      {{0, 0, 1440, 900}, {-12, -12, 1464, 924}},
      {{10.5, 20.25, 1001, 500}, {-1.5, 8.25, 1025, 524}},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordAreaOverlayWindow::frameForRecordRect(c.area), c.frame) << c.area.x();
}

TEST(RecordAreaOverlayTest, MovesAtOnceWhenUnlocked) {
  QList<QPointF> moves;
  RecordAreaOverlayWindow frame({100, 100, 640, 480}, std::make_unique<MoveLog>(&moves));
  EXPECT_EQ(frame.recordOrigin(), QPointF(100, 100));
  frame.setRecordRect({300, 50, 640, 480});
  EXPECT_EQ(moves, QList<QPointF>{QPointF(288, 38)});
  EXPECT_EQ(frame.recordOrigin(), QPointF(300, 50));
  EXPECT_EQ(frame.frame(), QRectF(288, 38, 664, 504));  // the size never changes
}

TEST(RecordAreaOverlayTest, MoveWhileLockedWaitsForTheUnlockAndTheLatestWins) {
  QList<QPointF> moves;
  RecordAreaOverlayWindow frame({100, 100, 640, 480}, std::make_unique<MoveLog>(&moves));
  frame.recordRectLock();
  frame.setRecordRect({110, 100, 640, 480});
  frame.setRecordRect({120, 105, 640, 480});
  EXPECT_TRUE(moves.isEmpty());
  EXPECT_EQ(frame.recordOrigin(), QPointF(100, 100));  // the read uses where the frame is
  frame.recordRectUnlock();
  EXPECT_EQ(moves, QList<QPointF>{QPointF(108, 93)});
  EXPECT_EQ(frame.recordOrigin(), QPointF(120, 105));

  // A lock and unlock without a move in between leaves the window alone.
  frame.recordRectLock();
  frame.recordRectUnlock();
  EXPECT_EQ(moves.size(), 1);
}

}  // namespace
}  // namespace tvx::recorder
