// The sources the real start waits for: in order of their first data, a failed or silent one
// given up so that the others still start, and reports after the start ignored.

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "recorder/PendingSources.h"

namespace tvx::recorder {
namespace {

PendingSources sources(std::initializer_list<const char*> names) {
  PendingSources p;
  for (const char* n : names) p.add(QString::fromLatin1(n));
  return p;
}

TEST(PendingSourcesTest, TheLastFirstDataMakesTheRealStartDueOnce) {
  PendingSources p = sources({"screen", "mouse", "camera"});
  p.requestedStart(10);
  EXPECT_FALSE(p.delivered("mouse"));
  EXPECT_FALSE(p.delivered("mouse"));  // once per source
  EXPECT_FALSE(p.delivered("screen"));
  EXPECT_FALSE(p.expire(12.9));
  EXPECT_TRUE(p.delivered("camera"));
  EXPECT_TRUE(p.realStartDue());
  EXPECT_EQ(p.delivering(), (QList<QString>{"mouse", "screen", "camera"}));
  EXPECT_FALSE(p.delivered("camera"));
  EXPECT_FALSE(p.expire(100));
  EXPECT_FALSE(p.nextDeadline());
}

TEST(PendingSourcesTest, ASilentSourceIsDroppedAfterThreeSecondsAndTheStartGoesOn) {
  LogCapture log;
  PendingSources p = sources({"screen", "mouse", "camera"});
  EXPECT_FALSE(p.nextDeadline());  // not before the requested start
  EXPECT_FALSE(p.expire(1000));
  p.requestedStart(10);
  EXPECT_EQ(p.nextDeadline(), 13.0);
  p.delivered("screen");
  p.delivered("mouse");
  EXPECT_FALSE(p.expire(12.5));
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(p.expire(13.0));
  EXPECT_TRUE(p.realStartDue());
  EXPECT_EQ(p.delivering(), (QList<QString>{"screen", "mouse"}));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].startsWith("camera delivered no data 3 s after the start"));
}

TEST(PendingSourcesTest, AFailedSourceLeavesTheSet) {
  LogCapture log;
  PendingSources p = sources({"screen", "Sound 1"});
  p.requestedStart(0);
  EXPECT_FALSE(p.failed("Sound 1", "pa_stream_connect_record error 3"));
  EXPECT_EQ(p.pending(), QList<QString>{"screen"});
  EXPECT_TRUE(p.delivered("screen"));
  EXPECT_EQ(log.lines().size(), 1);
  // Everything failing still makes the start due: the recording is then stopped and removed.
  PendingSources q = sources({"screen"});
  EXPECT_TRUE(q.failed("screen", "no display"));
  EXPECT_TRUE(q.delivering().isEmpty());
}

}  // namespace
}  // namespace tvx::recorder
