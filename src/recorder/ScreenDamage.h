#pragma once
// Reading only what changed: which parts of the capture area a pool buffer must be read again,
// and which rows of a frame the encoder must compare.
//
// The pool's buffers rotate, so the buffer a read fills last held an older frame (n - 3 with
// three buffers, not n - 1). Damage is therefore kept per buffer: each read is numbered, the
// buffer remembers the number of the read that filled it (FrameBuffer::contentTag), and the
// history keeps the damage reported before each of the last kDepth reads. A buffer last filled
// by read k lacks the union of the damage of reads k + 1 to n; one the history does not reach
// back to (or a new one) is read whole. (The other way, a persistent mirror of the screen that
// damage updates and that every frame is copied out of, costs a copy of the whole area per
// frame, which is what reading only the damage saves.)
//
// Coordinates are global (y up), as the screen source reports them.

#include <QList>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <deque>

#include "recorder/FrameQueue.h"

namespace tvx::recorder {

// A region that changed, or everywhere.
struct Damage {
  bool everywhere = false;
  QRegion region;

  static Damage all() { return {true, {}}; }
  bool isEmpty() const { return !everywhere && region.isEmpty(); }
  void add(const Damage& other) {
    if (everywhere) return;
    if (other.everywhere) {
      *this = all();
      return;
    }
    region += other.region;
  }
  Damage within(const QRect& area) const { return everywhere ? *this : Damage{false, region.intersected(area)}; }
};

class DamageHistory {
 public:
  static constexpr int kDepth = 16;
  // Read `read` (numbered from 1, one more than the read before) follows `since`, the damage
  // reported after the read before it.
  void recordRead(uint64_t read, const Damage& since);
  // What a buffer filled by read `held` lacks after the last recorded read: everywhere when
  // `held` is 0, not a read of this history, or older than it remembers.
  Damage lackingSince(uint64_t held) const;
  // Every buffer counts as lacking everything (the area moved, a read was skipped).
  void forget();
  uint64_t lastRead() const { return last_; }

 private:
  struct Entry {
    uint64_t read;
    Damage since;
  };
  std::deque<Entry> entries_;
  uint64_t last_ = 0;
  uint64_t forgotten_ = 0;  // buffers filled by this read or before lack everything
};

// The rectangles to read for `damage` inside `area`: at most `maxParts`, covering the damage
// (nearby parts merged where that reads least more); the whole area when the parts would
// cover most of it anyway.
QList<QRect> readPlan(const QRegion& damage, const QRect& area, int maxParts = 16);

// The rows of `area`'s picture (counted from its top) that `damage` touches.
LineRange damagedLines(const Damage& damage, const QRect& area);

}  // namespace tvx::recorder
