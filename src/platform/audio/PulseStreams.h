#pragma once
// Record and playback streams on the sound server for real-time work (pass-through, level
// meter, sound capture). They live on a PulseAudio client of their own, apart from the device
// layer's, so that a device-list refresh never delays a buffer; every handler runs on that
// client's thread and must not block. Destroying a stream disconnects it: no handler of it
// runs after the destructor returns (so a handler must not destroy its own stream).

#include <QString>
#include <functional>
#include <memory>

#include "platform/audio/AudioTypes.h"

namespace tvx {

struct AudioRecordStreamOptions {
  QString source;  // the server's source name (a sink's monitor included)
  // Float32: 32-bit float at `sampleRate` with `channels`. Int16IfSource16: the source's own
  // rate and channels (no remixing), 16-bit when the source is 16-bit, else 32-bit float.
  enum Format { Float32, Int16IfSource16 } format = Float32;
  // The format an Int16IfSource16 stream delivers for a source of format `source`.
  static AudioStreamBasicDescription int16IfSource16(const AudioStreamBasicDescription& source);
  double sampleRate = 0;  // Float32: 0 takes the source's
  uint32_t channels = 0;  // Float32: 0 takes the source's (no remixing)
  uint32_t fragmentFrames = 512;
  bool startCorked = false;
  QString streamName = QStringLiteral("Tavolux");
};

class AudioRecordStream {
 public:
  // `bytes` of whole frames; `data` null: a gap in the recording, to be taken as silence.
  using DataHandler = std::function<void(const void* data, size_t bytes)>;
  // The stream ended without being destroyed (its device or the server went away): once.
  using EndHandler = std::function<void(const QString& why)>;
  // nullptr and a status when the source does not exist or the stream does not start.
  static std::unique_ptr<AudioRecordStream> open(const AudioRecordStreamOptions& options, DataHandler data,
                                                 EndHandler ended, OSStatus* status = nullptr);
  virtual ~AudioRecordStream() = default;
  virtual AudioStreamBasicDescription format() const = 0;  // of the delivered frames
  virtual void setCorked(bool corked) = 0;  // waits for the server, except from a handler
  // Runs `fn` while no handler of any stream runs (as if it were one).
  static void runExclusive(const std::function<void()>& fn);
};

class AudioPlaybackStream {
 public:
  // Fill `bytes` (zeroed, whole frames of 32-bit float) with what to play next.
  using FillHandler = std::function<void(float* data, size_t bytes)>;
  using EndHandler = AudioRecordStream::EndHandler;
  static std::unique_ptr<AudioPlaybackStream> open(const QString& sink, double sampleRate, uint32_t channels,
                                                   uint32_t bufferFrames, FillHandler fill, EndHandler ended,
                                                   OSStatus* status = nullptr);
  virtual ~AudioPlaybackStream() = default;
  virtual void setCorked(bool corked) = 0;  // waits for the server, except from a handler
};

}  // namespace tvx
