// The recorder's line on the rate a recording achieved, as the GUI program reads it back.

#include <gtest/gtest.h>

#include "frontend/hotkeys/RecordingSummary.h"

namespace tvx {
namespace {

TEST(RecordingRateSummary, TheLineReadsBackAndNoOtherLineDoes) {
  RecordingRateSummary s;
  s.achieved = 29.456;
  s.rate = 30;
  s.missed = 3;
  s.requested = 301;
  EXPECT_EQ(s.logLine(), "recording: 29.46 fps achieved of 30 fps, 3 of 301 requested frames missed");
  const auto back = RecordingRateSummary::fromLogLine(s.logLine() + "\n");
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->achieved, 29.46);
  EXPECT_EQ(back->rate, 30);
  EXPECT_EQ(back->missed, 3u);
  EXPECT_EQ(back->requested, 301u);
  for (const char* other : {
           "recorder ScreenRecorder: 287 frames in 9.51 s (30.16 fps), rate 30 fps (lowest 30 fps)",
           "recording: fps achieved of 30 fps, 3 of 301 requested frames missed",
           "xx recording: 29.46 fps achieved of 30 fps, 3 of 301 requested frames missed",
           "",
       })
    EXPECT_FALSE(RecordingRateSummary::fromLogLine(QString::fromLatin1(other))) << other;
}

}  // namespace
}  // namespace tvx
