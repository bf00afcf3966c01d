// The record streams against the private server of scripts/test.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "PulseTestSupport.h"
#include "platform/audio/PulseStreams.h"

namespace tvx {
namespace {

// The state pactl reports for a sink ("IDLE", "RUNNING", "SUSPENDED"), empty when there is none.
QString sinkState(const QString& sink) {
  for (const QString& line : test::pactl({"list", "short", "sinks"}).split('\n')) {
    const QStringList fields = line.split('\t');
    if (fields.size() >= 5 && fields[1] == sink) return fields[4].trimmed();
  }
  return {};
}

// A capture of the monitor of a sink nobody uses gets its sound, and leaves the sink open (not
// suspended) while it runs and once it is closed.
TEST(PulseRecordStream, CapturingAnIdleSinksMonitorLeavesTheSinkOpen) {
  TVX_REQUIRE_PRIVATE_PULSE();
  const QString sink = QStringLiteral("tvx_stream_idle_sink");
  int exitCode = -1;
  const QString module = test::pactl({"load-module", "module-null-sink", "sink_name=" + sink}, &exitCode);
  ASSERT_EQ(exitCode, 0);
  struct Unload {
    QString module;
    ~Unload() { test::pactl({"unload-module", module}); }
  } unload{module};
  ASSERT_EQ(sinkState(sink), "IDLE");

  std::mutex mutex;
  std::condition_variable arrived;
  size_t bytes = 0;
  AudioRecordStreamOptions o;
  o.source = sink + ".monitor";
  o.format = AudioRecordStreamOptions::Int16IfSource16;
  o.fragmentFrames = 2048;
  o.streamName = QStringLiteral("Tavolux test capture");
  OSStatus status = -1;
  auto stream = AudioRecordStream::open(
      o,
      [&](const void*, size_t n) {
        std::lock_guard lock(mutex);
        bytes += n;
        arrived.notify_all();
      },
      [](const QString&) {}, &status);
  ASSERT_TRUE(stream) << status;
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return bytes > 0; }));
  }
  EXPECT_NE(sinkState(sink), "SUSPENDED");
  stream.reset();
  EXPECT_NE(sinkState(sink), "SUSPENDED");
}

}  // namespace
}  // namespace tvx
