#pragma once
// Helpers of the suites that talk to the private sound server of scripts/test. Header-only:
// the suites that include it link libpulse-simple.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace tvx::test {

// Null when PULSE_SERVER is the private server's socket, else why the suite skips.
inline QString privatePulseServerSkipReason() {
  const QString server = qEnvironmentVariable("PULSE_SERVER");
  if (server.isEmpty() || server != privatePulseServer())
    return QStringLiteral("needs the private PulseAudio server of scripts/test (PULSE_SERVER is \"%1\")").arg(server);
  return QString();
}

#define TVX_REQUIRE_PRIVATE_PULSE()                                              \
  do {                                                                           \
    const QString why = ::tvx::test::privatePulseServerSkipReason();             \
    if (!why.isNull()) GTEST_SKIP() << why.toStdString();                        \
  } while (0)

// pactl with arguments; its output.
inline QString pactl(const QStringList& arguments, int* exitCode = nullptr) {
  return QString::fromUtf8(runTool(QStringList{QStringLiteral("pactl")} + arguments, exitCode)).trimmed();
}

// Records a source (a sink's monitor) on a thread of its own and tells when sound arrives.
class MonitorListener {
 public:
  explicit MonitorListener(const QString& source) : source_(source.toUtf8()) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return started_ || failed_; });
  }
  ~MonitorListener() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool started() const { return started_; }
  // Waits (bounded) until more than `after` samples above the threshold have arrived.
  bool waitForSound(long after = 0, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return loudSamples_ > after || failed_; }) && loudSamples_ > after;
  }
  // Waits (bounded) until `chunks` pieces in a row were silent (what played before has passed).
  bool waitForQuiet(int chunks = 5, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return quietChunks_ >= chunks || failed_; }) && quietChunks_ >= chunks;
  }
  long loudSamples() const { return loudSamples_; }

 private:
  void run() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 4096};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "tavolux-test", PA_STREAM_RECORD, source_.constData(), "monitor", &spec,
                                 nullptr, &attr, &error);
    if (!s) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      cv_.notify_all();
      return;
    }
    float buffer[1024];
    while (!stop_) {
      if (pa_simple_read(s, buffer, sizeof buffer, &error) < 0) break;
      long loud = 0;
      for (float x : buffer)
        if (std::fabs(x) > 0.01f) ++loud;
      std::lock_guard lock(mutex_);
      started_ = true;
      loudSamples_ += loud;
      quietChunks_ = loud ? 0 : quietChunks_ + 1;
      cv_.notify_all();
    }
    pa_simple_free(s);
  }

  QByteArray source_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  bool failed_ = false;
  std::atomic<long> loudSamples_{0};
  int quietChunks_ = 0;
};

// Plays blocks of sound that `fill` writes (`blockBytes` each, in `spec`) on a sink (null: the
// default), on a thread of its own, until destroyed.
class SinkPlayback {
 public:
  SinkPlayback(const char* sink, const char* name, pa_sample_spec spec, size_t blockBytes,
               std::function<void(void* block)> fill) {
    int error = 0;
    s_ = pa_simple_new(nullptr, name, PA_STREAM_PLAYBACK, sink, "tone", &spec, nullptr, nullptr, &error);
    if (!s_) return;
    thread_ = std::thread([this, blockBytes, fill = std::move(fill)] {
      std::vector<unsigned char> block(blockBytes);
      while (!stop_) {
        fill(block.data());
        pa_simple_write(s_, block.data(), block.size(), nullptr);
      }
    });
  }
  ~SinkPlayback() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (s_) pa_simple_free(s_);
  }
  SinkPlayback(const SinkPlayback&) = delete;
  SinkPlayback& operator=(const SinkPlayback&) = delete;
  bool ok() const { return s_ != nullptr; }

 private:
  pa_simple* s_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Plays a 440 Hz tone on a sink (null: the default) until destroyed.
class Tone : public SinkPlayback {
 public:
  explicit Tone(const char* sink)
      : SinkPlayback(sink, "tavolux-test-tone", {PA_SAMPLE_FLOAT32LE, 48000, 2}, 2 * 960 * sizeof(float),
                     [n = long(0)](void* block) mutable {
                       float* out = static_cast<float*>(block);
                       for (size_t i = 0; i < 2 * 960; i += 2, ++n)
                         out[i] = out[i + 1] = 0.5f * std::sin(2 * M_PI * 440 * n / 48000.0);
                     }) {}
};

// Plays a tone whose every sample tells its own time: a ramp from the lowest 16-bit value to the
// highest over kPeriod seconds, in both channels of 44.1 kHz stereo, on a sink (null: the
// default) until destroyed. The server passes it on unchanged (one stream at full volume, the
// sink's own format), so a recording of the sink's monitor holds the ramp's values: where it
// jumps, sound was cut out, and by how much.
class RampTone : public SinkPlayback {
 public:
  static constexpr int kRate = 44100;
  static constexpr double kPeriod = 60.0;
  // The tone's time (seconds, modulo kPeriod) of a sample value.
  static double secondsOf(int16_t value) { return (double(value) + 32768.0) * kPeriod / 65536.0; }

  explicit RampTone(const char* sink)
      : SinkPlayback(sink, "tavolux-test-ramp", {PA_SAMPLE_S16LE, uint32_t(kRate), 2}, 2 * 441 * sizeof(int16_t),
                     [n = int64_t(0)](void* block) mutable {
                       int16_t* out = static_cast<int16_t*>(block);
                       const int64_t period = int64_t(kPeriod * kRate);
                       for (size_t i = 0; i < 2 * 441; i += 2, ++n)
                         out[i] = out[i + 1] = int16_t(-32768 + int((n % period) * 65536 / period));
                     }) {}
};

}  // namespace tvx::test
