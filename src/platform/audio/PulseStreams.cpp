#include "platform/audio/PulseStreams.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/audio/PulseFormat.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

constexpr double kConnectTimeoutSeconds = 5.0;
// The least sound a playback stream keeps queued on the server.
constexpr double kMinQueuedSeconds = 0.02;

// The streams' own client: one threaded main loop; a failed context is replaced at the next
// stream opened.
class StreamHost {
 public:
  static StreamHost& shared() {
    static StreamHost* host = new StreamHost;  // lives to the end of the process
    return *host;
  }
  pa_threaded_mainloop* loop() const { return loop_; }

  // With the loop locked: a ready context, connecting when needed (bounded); nullptr without.
  pa_context* context() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavolux streams");
    pa_context_set_state_callback(context_, &StreamHost::onState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    bool timedOut = false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(kConnectTimeoutSeconds * PA_USEC_PER_SEC));
    struct Flag {
      StreamHost* host;
      bool* flag;
    } flag{this, &timedOut};
    pa_time_event* timer = api->time_new(
        api, &tv,
        [](pa_mainloop_api* a, pa_time_event* e, const struct timeval*, void* userdata) {
          auto* f = static_cast<Flag*>(userdata);
          *f->flag = true;
          a->time_free(e);
          pa_threaded_mainloop_signal(f->host->loop_, 0);
        },
        &flag);
    while (!timedOut && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
           pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (!timedOut) api->time_free(timer);
    return pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
  }
  OSStatus status() const {
    const int e = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
    return e ? OSStatus(e) : kAudioHardwareNotRunningError;
  }

  // Runs an operation to its end (loop locked).
  bool run(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

 private:
  StreamHost() {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(loop_, "tavolux-streams");
    if (pa_threaded_mainloop_start(loop_) < 0) logCallError("pa_threaded_mainloop_start", -1);
  }
  static void onState(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<StreamHost*>(userdata)->loop_, 0);
  }
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Locks the streams' loop, unless already on its thread (where it is held).
class HostLock {
 public:
  HostLock() : loop_(StreamHost::shared().loop()), owned_(!pa_threaded_mainloop_in_thread(loop_)) {
    if (owned_) pa_threaded_mainloop_lock(loop_);
  }
  ~HostLock() {
    if (owned_) pa_threaded_mainloop_unlock(loop_);
  }

 private:
  pa_threaded_mainloop* loop_;
  bool owned_;
};

// What a source is: its sample spec and channel map, and the sink it is the monitor of when
// nobody records it (PA_INVALID_INDEX when it is no monitor or is in use).
bool sourceSpec(pa_context* c, const QByteArray& name, pa_sample_spec* spec, pa_channel_map* map,
                uint32_t* unusedMonitorOf) {
  struct Answer {
    pa_sample_spec spec;
    pa_channel_map map;
    uint32_t monitorOf = PA_INVALID_INDEX;
    bool found = false;
  } answer;
  auto callback = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* a = static_cast<Answer*>(userdata);
    if (!eol && info) {
      a->spec = info->sample_spec;
      a->map = info->channel_map;
      if (info->state == PA_SOURCE_IDLE) a->monitorOf = info->monitor_of_sink;
      a->found = true;
    }
    pa_threaded_mainloop_signal(StreamHost::shared().loop(), 0);
  };
  StreamHost::shared().run(pa_context_get_source_info_by_name(c, name.constData(), callback, &answer));
  if (!answer.found) return false;
  *spec = answer.spec;
  *map = answer.map;
  *unusedMonitorOf = answer.monitorOf;
  return true;
}

// Whether a sink is open with nothing playing to it.
bool sinkIsIdle(pa_context* c, uint32_t sink) {
  bool idle = false;
  auto callback = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (!eol && info) *static_cast<bool*>(userdata) = info->state == PA_SINK_IDLE;
    pa_threaded_mainloop_signal(StreamHost::shared().loop(), 0);
  };
  StreamHost::shared().run(pa_context_get_sink_info_by_index(c, sink, callback, &idle));
  return idle;
}

// Suspends a sink and resumes it at once (loop locked). A sink that renders on a timer (a null
// sink) keeps, while idle, the longest block it can, and a newly asked short latency only takes
// effect once that block has run out (up to 2 s); resuming restarts its clock at the present,
// so a capture of its monitor gets its first sound within its own fragment.
void restartSink(pa_context* c, uint32_t sink) {
  auto done = [](pa_context*, int, void*) { pa_threaded_mainloop_signal(StreamHost::shared().loop(), 0); };
  StreamHost::shared().run(pa_context_suspend_sink_by_index(c, sink, 1, done, nullptr));
  StreamHost::shared().run(pa_context_suspend_sink_by_index(c, sink, 0, done, nullptr));
}

// The part record and playback streams share: connection state and the end report.
class StreamBase {
 protected:
  // Waits (loop locked) until the stream is ready or has failed.
  OSStatus waitReady() {
    while (true) {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) return kAudioNoError;
      if (!PA_STREAM_IS_GOOD(s)) return StreamHost::shared().status();
      pa_threaded_mainloop_wait(StreamHost::shared().loop());
    }
  }
  void close() {
    HostLock lock;
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  // Off the streams' thread this waits for the server's answer, so that no buffer recorded
  // after a pause arrives once it returns; on it (from a handler) it does not wait.
  void cork(bool corked) {
    HostLock lock;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    pa_operation* op = pa_stream_cork(stream_, corked, &StreamBase::onCorked, nullptr);
    if (!op) return;
    if (pa_threaded_mainloop_in_thread(StreamHost::shared().loop())) pa_operation_unref(op);
    else StreamHost::shared().run(op);
  }
  static void onCorked(pa_stream*, int, void*) { pa_threaded_mainloop_signal(StreamHost::shared().loop(), 0); }
  static void onState(pa_stream* s, void* userdata) {
    auto* self = static_cast<StreamBase*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->ready_ && !self->endReported_) {
      self->endReported_ = true;
      const int error = pa_context_errno(pa_stream_get_context(s));
      if (self->ended_) self->ended_(QString::fromUtf8(pa_strerror(error)));
    }
    pa_threaded_mainloop_signal(StreamHost::shared().loop(), 0);
  }
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool endReported_ = false;
  AudioRecordStream::EndHandler ended_;
};

class PulseRecordStream : public AudioRecordStream, StreamBase {
 public:
  ~PulseRecordStream() override { close(); }
  AudioStreamBasicDescription format() const override { return format_; }
  void setCorked(bool corked) override { cork(corked); }

  OSStatus open(const AudioRecordStreamOptions& o, DataHandler data, EndHandler ended) {
    data_ = std::move(data);
    ended_ = std::move(ended);
    HostLock lock;
    pa_context* c = StreamHost::shared().context();
    if (!c) return StreamHost::shared().status();
    const QByteArray source = o.source.toUtf8();
    pa_sample_spec spec;
    pa_channel_map map;
    uint32_t idleMonitorOf = PA_INVALID_INDEX;
    if (!sourceSpec(c, source, &spec, &map, &idleMonitorOf)) return kAudioHardwareBadDeviceError;
    // Only a sink nobody plays to and nobody records is restarted: no one hears or records the gap.
    const bool wakeSink = !o.startCorked && idleMonitorOf != PA_INVALID_INDEX && sinkIsIdle(c, idleMonitorOf);
    if (o.format == AudioRecordStreamOptions::Float32) {
      if (o.sampleRate > 0) spec.rate = uint32_t(o.sampleRate);
      if (o.channels > 0 && o.channels != spec.channels) {
        spec.channels = uint8_t(o.channels);
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
      }
      spec.format = PA_SAMPLE_FLOAT32LE;
    } else {
      spec.format = (spec.format == PA_SAMPLE_S16LE || spec.format == PA_SAMPLE_S16BE) ? PA_SAMPLE_S16LE
                                                                                      : PA_SAMPLE_FLOAT32LE;
    }
    if (!pa_sample_spec_valid(&spec)) return kAudioHardwareBadPropertySizeError;
    format_ = formatForSampleSpec(spec);
    const QByteArray name = o.streamName.toUtf8();
    stream_ = pa_stream_new(c, name.constData(), &spec, &map);
    if (!stream_) return StreamHost::shared().status();
    pa_stream_set_state_callback(stream_, &StreamBase::onState, static_cast<StreamBase*>(this));
    pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(o.fragmentFrames * pa_frame_size(&spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_NO_REMIX_CHANNELS |
                                         PA_STREAM_NO_REMAP_CHANNELS | (o.startCorked ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_record(stream_, source.constData(), &attr, flags) < 0) return StreamHost::shared().status();
    const OSStatus st = waitReady();
    ready_ = st == kAudioNoError;
    if (ready_ && wakeSink) restartSink(c, idleMonitorOf);
    return st;
  }

 private:
  static void onRead(pa_stream* s, size_t, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const void* data = nullptr;
    size_t n = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) == 0 && n > 0) {
      if (self->data_) self->data_(data, n);  // null data: a hole
      pa_stream_drop(s);
    }
  }
  DataHandler data_;
  AudioStreamBasicDescription format_;
};

class PulsePlaybackStream : public AudioPlaybackStream, StreamBase {
 public:
  ~PulsePlaybackStream() override { close(); }
  void setCorked(bool corked) override { cork(corked); }

  OSStatus open(const QString& sink, double sampleRate, uint32_t channels, uint32_t bufferFrames, FillHandler fill,
                EndHandler ended) {
    fill_ = std::move(fill);
    ended_ = std::move(ended);
    HostLock lock;
    pa_context* c = StreamHost::shared().context();
    if (!c) return StreamHost::shared().status();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channels)};
    if (!pa_sample_spec_valid(&spec)) return kAudioHardwareBadPropertySizeError;
    stream_ = pa_stream_new(c, "Tavolux pass-through", &spec, nullptr);
    if (!stream_) return StreamHost::shared().status();
    scratch_.reserve(size_t(bufferFrames) * channels * 8);
    pa_stream_set_state_callback(stream_, &StreamBase::onState, static_cast<StreamBase*>(this));
    pa_stream_set_write_callback(stream_, &PulsePlaybackStream::onWrite, this);
    const uint32_t bufferBytes = uint32_t(bufferFrames * pa_frame_size(&spec));
    // The server asks for one buffer at a time and keeps at least two, and whole buffers of at
    // least kMinQueuedSeconds, queued: what absorbs a late wake-up of our thread. A short cycle
    // then means a finer fetch (a shorter delay behind the input), not a thinner queue.
    const uint32_t minQueuedFrames = uint32_t(std::ceil(kMinQueuedSeconds * sampleRate));
    const uint32_t queuedBuffers = std::max<uint32_t>(2, (minQueuedFrames + bufferFrames - 1) / std::max(bufferFrames, 1u));
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = queuedBuffers * bufferBytes;
    attr.prebuf = bufferBytes;
    attr.minreq = bufferBytes;
    attr.fragsize = uint32_t(-1);
    const QByteArray device = sink.toUtf8();
    if (pa_stream_connect_playback(stream_, device.constData(), &attr,
                                   pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE), nullptr,
                                   nullptr) < 0)
      return StreamHost::shared().status();
    const OSStatus st = waitReady();
    ready_ = st == kAudioNoError;
    return st;
  }

 private:
  static void onWrite(pa_stream* s, size_t nbytes, void* userdata) {
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    const size_t frame = pa_frame_size(pa_stream_get_sample_spec(s));
    nbytes -= nbytes % frame;
    if (!nbytes) return;
    // Grows only when the server asks for more than ever before (the first requests).
    if (self->scratch_.size() < nbytes / sizeof(float)) self->scratch_.resize(nbytes / sizeof(float));
    std::fill_n(self->scratch_.data(), nbytes / sizeof(float), 0.0f);
    if (self->fill_) self->fill_(self->scratch_.data(), nbytes);
    pa_stream_write(s, self->scratch_.data(), nbytes, nullptr, 0, PA_SEEK_RELATIVE);
  }
  FillHandler fill_;
  std::vector<float> scratch_;
};

}  // namespace

AudioStreamBasicDescription AudioRecordStreamOptions::int16IfSource16(const AudioStreamBasicDescription& source) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(source.mSampleRate), uint8_t(source.mChannelsPerFrame)};
  const bool integer = source.mFormatID == kAudioFormatLinearPCM && !(source.mFormatFlags & kAudioFormatFlagIsFloat);
  if (integer && source.mBitsPerChannel == 16) spec.format = PA_SAMPLE_S16LE;
  return formatForSampleSpec(spec);
}

void AudioRecordStream::runExclusive(const std::function<void()>& fn) {
  HostLock lock;
  fn();
}

std::unique_ptr<AudioRecordStream> AudioRecordStream::open(const AudioRecordStreamOptions& options, DataHandler data,
                                                           EndHandler ended, OSStatus* status) {
  auto stream = std::make_unique<PulseRecordStream>();
  const OSStatus st = stream->open(options, std::move(data), std::move(ended));
  if (status) *status = st;
  if (st != kAudioNoError) return nullptr;
  return stream;
}

std::unique_ptr<AudioPlaybackStream> AudioPlaybackStream::open(const QString& sink, double sampleRate,
                                                               uint32_t channels, uint32_t bufferFrames,
                                                               FillHandler fill, EndHandler ended, OSStatus* status) {
  auto stream = std::make_unique<PulsePlaybackStream>();
  const OSStatus st = stream->open(sink, sampleRate, channels, bufferFrames, std::move(fill), std::move(ended));
  if (status) *status = st;
  if (st != kAudioNoError) return nullptr;
  return stream;
}

}  // namespace tvx
