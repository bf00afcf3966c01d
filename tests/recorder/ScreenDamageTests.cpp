// Reading only what changed: what a rotating buffer lacks after the reads it missed, which parts
// of the area to read for a damaged region, and which rows of the picture that makes.

#include <gtest/gtest.h>

#include "recorder/ScreenDamage.h"

namespace tvx::recorder {
namespace {

Damage in(std::initializer_list<QRect> rects) {
  Damage d;
  for (const QRect& r : rects) d.region += r;
  return d;
}

TEST(DamageHistory, ABufferLacksTheDamageOfEveryReadAfterItsOwn) {
  DamageHistory h;
  const QRect a(0, 0, 10, 10), b(50, 50, 5, 5), c(100, 0, 20, 1);
  h.recordRead(1, Damage::all());
  h.recordRead(2, in({a}));
  h.recordRead(3, in({b}));
  h.recordRead(4, in({c}));
  struct Case {
    uint64_t held;
    bool everywhere;
    QRegion region;
  } cases[] = {
      {4, false, QRegion()},                      // filled by the last read: up to date
      {3, false, QRegion(c)},                     // the buffer before it
      {1, false, QRegion(a) + QRegion(b) + c},    // three reads back (three buffers rotating)
      {0, true, QRegion()},                       // a new buffer
      {5, true, QRegion()},                       // not a read of this history
  };
  for (const Case& k : cases) {
    const Damage d = h.lackingSince(k.held);
    EXPECT_EQ(d.everywhere, k.everywhere) << k.held;
    if (!k.everywhere) { EXPECT_EQ(d.region, k.region) << k.held; }
  }
  // A read whose damage was everywhere makes every older buffer lack everything.
  h.recordRead(5, Damage::all());
  EXPECT_TRUE(h.lackingSince(4).everywhere);
  h.recordRead(6, in({a}));
  EXPECT_EQ(h.lackingSince(5).region, QRegion(a));
  // Forgetting (the area moved, a skipped read): every buffer so far lacks everything.
  h.forget();
  EXPECT_TRUE(h.lackingSince(6).everywhere);
  h.recordRead(7, in({b}));
  EXPECT_TRUE(h.lackingSince(6).everywhere);
  EXPECT_EQ(h.lackingSince(7).region, QRegion());
}

TEST(DamageHistory, ABufferOlderThanTheHistoryIsReadWhole) {
  DamageHistory h;
  for (uint64_t r = 1; r <= uint64_t(DamageHistory::kDepth) + 5; ++r) h.recordRead(r, in({QRect(int(r), 0, 1, 1)}));
  const uint64_t last = h.lastRead();
  EXPECT_FALSE(h.lackingSince(last - DamageHistory::kDepth).everywhere);  // just within reach
  EXPECT_EQ(h.lackingSince(last - DamageHistory::kDepth).region.rectCount(), 1);  // joined into one band
  EXPECT_TRUE(h.lackingSince(last - DamageHistory::kDepth - 1).everywhere);
}

TEST(ReadPlan, PartsCoverTheDamageInsideTheArea) {
  const QRect area(100, 100, 400, 300);
  struct Case {
    const char* what;
    QRegion damage;
    QList<QRect> plan;
  } cases[] = {
      {"nothing", QRegion(), {}},
      {"outside the area", QRegion(QRect(0, 0, 50, 50)), {}},
      {"cut to the area", QRegion(QRect(90, 90, 30, 30)), {QRect(100, 100, 20, 20)}},
      {"two apart", QRegion(QRect(110, 110, 10, 10)) + QRect(400, 300, 20, 20),
       {QRect(110, 110, 10, 10), QRect(400, 300, 20, 20)}},
      {"most of the area", QRegion(QRect(100, 100, 400, 200)), {area}},
  };
  for (const Case& c : cases) EXPECT_EQ(readPlan(c.damage, area), c.plan) << c.what;
}

TEST(ReadPlan, ManyPartsAreMergedWhereThatReadsLeastMore) {
  const QRect area(0, 0, 1920, 1080);
  // Forty small squares in two tight clusters far apart: two parts, one around each cluster.
  QRegion damage;
  for (int i = 0; i < 20; ++i) {
    damage += QRect(100 + (i % 5) * 12, 100 + (i / 5) * 12, 8, 8);
    damage += QRect(1500 + (i % 5) * 12, 900 + (i / 5) * 12, 8, 8);
  }
  const QList<QRect> plan = readPlan(damage, area, 2);
  ASSERT_EQ(plan.size(), 2);
  QRegion covered;
  for (const QRect& r : plan) covered += r;
  EXPECT_TRUE(damage.subtracted(covered).isEmpty());
  EXPECT_EQ(covered.boundingRect(), damage.boundingRect());
  qint64 area2 = 0;
  for (const QRect& r : plan) area2 += qint64(r.width()) * r.height();
  EXPECT_LE(area2, 2 * 56 * 44);
  // The default cap keeps at most 16 parts, every damaged pixel inside one of them.
  const QList<QRect> capped = readPlan(damage, area);
  EXPECT_LE(capped.size(), 16);
  QRegion all;
  for (const QRect& r : capped) all += r;
  EXPECT_TRUE(damage.subtracted(all).isEmpty());
}

TEST(DamagedLines, RowsCountFromTheTopOfTheArea) {
  // y up: the area spans y 100..399, its picture's row 0 is y = 399.
  const QRect area(0, 100, 640, 300);
  EXPECT_EQ(damagedLines(Damage::all(), area), LineRange::all(300));
  EXPECT_TRUE(damagedLines(Damage(), area).isEmpty());
  EXPECT_EQ(damagedLines(in({QRect(10, 390, 5, 10)}), area), (LineRange{0, 10}));   // the top rows
  EXPECT_EQ(damagedLines(in({QRect(10, 100, 5, 1)}), area), (LineRange{299, 300}));  // the bottom row
  EXPECT_EQ(damagedLines(in({QRect(0, 200, 5, 50), QRect(300, 350, 5, 5)}), area), (LineRange{45, 200}));
  EXPECT_EQ(damagedLines(in({QRect(0, 0, 5, 150)}), area), (LineRange{250, 300}));  // cut to the area
}

}  // namespace
}  // namespace tvx::recorder
