#pragma once
// Sound capture into a movie: one AudioGrabber per recorded device, each with its own sound
// channel (a record stream on the device's capture identifier, the server's source name) and
// its own sound track; SGGrabberManager drives them all through one state machine.
//
// The streams deliver on their own thread into a bounded queue per channel (four seconds);
// the manager's 0.1 s idle timer drains the queues on the main thread into WriteCallback,
// which hands each buffer to the grabbers (each takes its own channel's). The track is made
// at a grabber's first data: sound media at the stream's rate, named after the device, in
// 'sowt' for 16-bit streams and float 'lpcm' otherwise. Sound is kept from the
// manager's start on (a subclass may keep it from the channel's opening on); a pause corks the
// streams.
//
// The capture time of every frame is counted, not guessed from when its buffer arrived: the
// stream's first buffer (from the moment the channel opens, sound kept or not) fixes when its
// first frame was captured, and each later frame follows at the stream's rate. Arrival times
// say little about capture times: a source may deliver its sound in bursts of seconds, even
// ahead of time (a generator), or late (a device with a long buffer). Subclasses take each
// drained run with its first frame's capture time and decide what of it is written.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>

#include "audio/AudioDevice.h"
#include "platform/foundation/Object.h"

namespace tvx {

class MovieWriter;
class MovieTrackWriter;
class Timer;

class AudioGrabber : public Object {
  TVX_OBJECT(AudioGrabber, Object)
 public:
  // The grabber's sound channel: its stream and the queue to the main thread.
  struct Channel;

  // Error codes, logged as "AudioGrabber/Error 0x%X received.".
  enum : OSStatus {
    kErrTimeScale = 1, kErrTrack = 2, kErrMedia = 3, kErrBeginEdits = 4, kErrDescription = 5, kErrFormat = 6,
    kErrAddFixed = 7, kErrAddPacket = 8, kErrEndEdits = 0x31, kErrInsertMedia = 0x32, kErrChannel = 0x43,
    kErrRecord = 0x51, kErrChannelFormat = 0x52, kErrNoIdentifier = 0x143,
  };
  static void logError(OSStatus code);

  // Keeps the device and format; registers with the manager when the device is to be
  // captured. `movie`: the movie the track goes into (nullptr: MovieCreator's).
  static Ref<AudioGrabber> initWithRecordDevice(const Ref<AudioDevice>& device, const AudioStreamBasicDescription& asbd,
                                                MovieWriter* movie = nullptr);
  ~AudioGrabber() override;

  void initDevice();          // opens the channel (its sound dropped until the manager starts)
  virtual void doneDevice();  // closes it; the track keeps what it has
  // One buffer of channel `channel` for grabber `g`; 0, or the error code (logged).
  // `packetDescriptions`: for formats without a fixed packet size, 16-byte records (start
  // offset int64, variable frames uint32, byte size uint32).
  static OSStatus WriteToMovie(AudioGrabber* g, const void* data, size_t length, int64_t* offset, int64_t timeValue,
                               const QByteArray* packetDescriptions, const Channel* channel);
  void pauseAudioCapturing(bool pause);

  Ref<AudioDevice> device() const { return recordDevice_; }
  MovieTrackWriter* track() const { return track_; }
  void setTrack(MovieTrackWriter* track) { track_ = track; }
  MovieTrackWriter* media() const { return track_; }  // the track's media is written through it
  void setMedia(MovieTrackWriter* media) { track_ = media; }
  const Channel* audioChannel() const { return channel_.get(); }
  int audioTimeScale() const { return audioTimeScale_; }
  void setAudioTimeScale(int scale) { audioTimeScale_ = scale; }
  uint32_t audioDescriptionHandle() const { return descriptionIndex_; }  // the sample description's index
  void setAudioDescriptionHandle(uint32_t index) { descriptionIndex_ = index; }
  bool dataProcFinished() const { return dataProcFinished_; }
  void setDataProcFinished(bool finished) { dataProcFinished_ = finished; }
  AudioStreamBasicDescription asbd() const { return asbd_; }
  void setASBD(const AudioStreamBasicDescription& asbd) { asbd_ = asbd; }
  bool initialized() const { return initialized_; }
  int lastTime() const { return lastTime_; }
  MovieWriter* movie() const;  // the movie the track goes into
  // Within WriteToMovie: the Clock time at which the buffer's first frame was captured. A
  // buffer handed in directly (not from the channel's queue) is taken as arriving now.
  double bufferCaptureTime(size_t length) const;
  // The Clock time at which the latest frame the stream delivered ends (sound kept or not);
  // negative before its first buffer.
  double capturedUntil() const;
  // Waits (bounded by `seconds`) until the stream delivered frames captured up to `clockTime`;
  // false on the time-out or when the stream ended.
  bool waitForCaptureUntil(double clockTime, double seconds) const;

  // The manager's side: corks or uncorks the stream (the first uncorking starts keeping its
  // sound); hands the queued sound to WriteCallback.
  void setStreamCorked(bool corked);
  void drainQueue(bool final = false);
  // Monotonic time (current clock) at which the first kept buffer arrived; negative before.
  double firstBufferTime() const { return firstBufferTime_.load(); }
  // Whether the stream has delivered anything since the channel opened (sound kept or not), and
  // a wait (bounded by `seconds`) until it has; false on the time-out or when the stream ended.
  bool streamDelivers() const;
  bool waitForDelivery(double seconds) const;
  // Bytes the stream delivered so far; waits (bounded) until at least `bytes` have arrived.
  uint64_t receivedBytes() const;
  bool waitForReceived(uint64_t bytes, double seconds) const;
  bool streamEnded() const;

 protected:
  // Keeps the device, format and movie; registers with the manager when the device is to be
  // captured.
  static void setUp(const Ref<AudioGrabber>& grabber, const Ref<AudioDevice>& device,
                    const AudioStreamBasicDescription& asbd, MovieWriter* movie);
  // Whether the channel keeps its stream's sound from the opening on (and hands it over from the
  // manager's start on) rather than from the manager's start.
  virtual bool keepsSoundFromOpening() const { return false; }
  // Each buffer of this grabber once its track exists: the program's grabber writes all of it
  // (appendBuffer); the recorder's decides by the frames' capture times.
  virtual OSStatus takeBuffer(const uint8_t* data, size_t length, const QByteArray* packetDescriptions);
  // Appends a run of whole frames of a fixed-packet format, or the packets described.
  OSStatus appendBuffer(const uint8_t* data, size_t length, const QByteArray* packetDescriptions);

 private:
  OSStatus setUpTrack();

  Ref<AudioDevice> recordDevice_;
  MovieWriter* movie_ = nullptr;
  AudioStreamBasicDescription asbd_;
  MovieTrackWriter* track_ = nullptr;
  std::shared_ptr<Channel> channel_;
  int lastTime_ = 0;
  int timeScale_ = 0;
  int audioTimeScale_ = 0;
  uint32_t descriptionIndex_ = 0;
  bool dataProcFinished_ = true;
  bool initialized_ = false;
  std::atomic<double> firstBufferTime_{-1};
};

class SGGrabberManager {
 public:
  SGGrabberManager() = delete;
  // Requested states: 1 initialise, 2 done, 3 open the devices, 4 finish them, 6 start,
  // 7 stop, 8 pause, 9 resume.
  static void ProcessState(int state);
  static int grabberState();
  static bool seqGrab();  // whether the manager is initialised
  static bool realStart();
  static void AddInstance(const Ref<AudioGrabber>& grabber);
  static QList<Ref<AudioGrabber>> instances();
  static QList<Ref<AudioGrabber>> grabbers() { return instances(); }  // the recorder's name for them
  static void DoInitialize();
  static void DoInitDevices();
  static void DoPrepare();
  static void DoStart();
  static void DoPause();
  static void DoStop() {}
  static void DoDoneDevices();
  static void DoDone();
  static void IdleProc();
  // Hands one buffer to every grabber while recording really started; answers 0.
  static OSStatus WriteCallback(const AudioGrabber::Channel* channel, const void* data, size_t length,
                                int64_t* offset, const QByteArray* packetDescriptions, int64_t timeValue);
};

}  // namespace tvx
