// The recorder's line on what a recording's screen track holds, as the GUI program reads it back.

#include <gtest/gtest.h>

#include "frontend/hotkeys/RecordingSummary.h"

namespace tvx {
namespace {

// Checks that a recording's rate summary survives a trip through its log line: logLine() writes
// the fields as one sentence and fromLogLine() rebuilds them. One summary pins the exact wording,
// then six go out and back field by field. Last, altered or foreign lines must give no summary.
TEST(RecordingRateSummary, TheLineReadsBackAndNoOtherLineDoes) {
  RecordingRateSummary lowered;
  // Has more decimals than the line keeps: 41.036 is printed as 41.04, so the value read back
  // differs from the one set here.
  lowered.achieved = 41.036;
  lowered.rate = 60;
  lowered.lowest = 31;
  lowered.slowdown = RecordingRateSummary::SlowCapture;
  lowered.written = 822;
  lowered.offered = 1200;
  lowered.notAsked = 375;
  lowered.captureBusy = 3;
  EXPECT_EQ(lowered.logLine(),
            "recording: 822 of 1200 frames the screen offered at 60 fps recorded (41.04 fps achieved); 378 missing: "
            "375 not asked for (rate lowered from 60 to 31 fps because capture could not keep up), 3 while capture "
            "was busy, 0 while encoding and writing fell behind, 0 after a failure");
  // A rate that was never lowered, with the two causes left at 0 above: 301 offered less 299
  // written leaves 2 missing, 1 for backlog and 1 for failed.
  RecordingRateSummary held;
  held.achieved = 29.9;
  held.rate = held.lowest = 30;
  held.written = 299;
  held.offered = 301;
  held.backlog = 1;
  held.failed = 1;
  RecordingRateSummary both = lowered;
  // The slowdown causes are flags that can be combined, so the line must name both for the reader
  // to restore the same value.
  both.slowdown = RecordingRateSummary::SlowCapture | RecordingRateSummary::SlowPipeline;
  RecordingRateSummary pipeline = lowered;
  pipeline.slowdown = RecordingRateSummary::SlowPipeline;
  RecordingRateSummary disk = lowered;
  disk.slowdown = RecordingRateSummary::SlowDisk;
  RecordingRateSummary captureAndDisk = lowered;
  captureAndDisk.slowdown = RecordingRateSummary::SlowCapture | RecordingRateSummary::SlowDisk;
  EXPECT_TRUE(disk.logLine().contains(QStringLiteral("because the disk could not keep up"))) << disk.logLine().toStdString();
  for (const RecordingRateSummary& s : {lowered, held, both, pipeline, disk, captureAndDisk}) {
    // The added newline shows that the reader accepts a line with its ending still attached.
    const auto back = RecordingRateSummary::fromLogLine(s.logLine() + "\n");
    ASSERT_TRUE(back) << s.logLine().toStdString();
    EXPECT_DOUBLE_EQ(back->achieved, QString::number(s.achieved, 'f', 2).toDouble());
    EXPECT_EQ(back->rate, s.rate);
    EXPECT_EQ(back->lowest, s.lowest);
    EXPECT_EQ(back->slowdown, s.slowdown);
    EXPECT_EQ(back->written, s.written);
    EXPECT_EQ(back->offered, s.offered);
    EXPECT_EQ(back->notAsked, s.notAsked);
    EXPECT_EQ(back->captureBusy, s.captureBusy);
    EXPECT_EQ(back->backlog, s.backlog);
    EXPECT_EQ(back->failed, s.failed);
    EXPECT_EQ(back->missing(), s.missing());
  }
  const QString line = lowered.logLine();
  // Each entry breaks one thing: 377 no longer equals 375 + 3, and "from 50" contradicts the 60
  // fps stated earlier in the line.
  for (const QString& other : {
           QStringLiteral("recorder ScreenRecorder: 287 frames in 9.51 s (30.16 fps), rate 30 fps (lowest 30 fps)"),
           QStringLiteral("recording: 29.46 fps achieved of 30 fps, 3 of 301 requested frames missed"),
           QStringLiteral("xx ") + line,
           QString(line).replace(QStringLiteral("378 missing"), QStringLiteral("377 missing")),  // the causes disagree
           QString(line).replace(QStringLiteral("from 60 to"), QStringLiteral("from 50 to")),
           QString(line).replace(QStringLiteral("because capture"), QStringLiteral("because the network")),
           QString(),
       })
    EXPECT_FALSE(RecordingRateSummary::fromLogLine(other)) << other.toStdString();
}

}  // namespace
}  // namespace tvx
