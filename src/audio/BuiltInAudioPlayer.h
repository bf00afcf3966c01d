#pragma once
// Plays one sound file once on the computer's built-in output, whatever the default output is
// at the time (while recording the default may be the system-audio device): the hint sounds
// before a recording ends and the countdown shots. A computer without a built-in output (a
// desktop with a USB or HDMI output only) hears them on the output it listens on outside the
// recording's routing: the default output as it was before the routing, looked up at each play
// (during a recording the default output is the program's own sink, and a hint played there
// would end up in the movie). The sound is decoded when the player is made, and a held stream
// with the sound already queued waits on its sink, so that `play` only starts it; a one-shot
// timer on the current clock ends it after the decoded duration, and the next stream is readied
// then. The same player aimed at the default output (as it is when the player is made) plays
// the countdown sound previews of the Timer pane.

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AudioPlayback;

class BuiltInAudioPlayer : public Object {
  TVX_OBJECT(BuiltInAudioPlayer, Object)
 public:
  ~BuiltInAudioPlayer() override;
  // nullptr when the file does not exist, or when there is neither a built-in output nor any
  // other (logged). A file that cannot be decoded still gives a player; playing it logs the error.
  static Ref<BuiltInAudioPlayer> initWithPath(const QString& path);
  // The same on the default output as it is now; nullptr without one (logged) or without the file.
  static Ref<BuiltInAudioPlayer> initWithPathOnDefaultOutput(const QString& path);

  void play();     // from the beginning; nothing while playing
  void cleanup();  // stops the playback (the timer and destruction call it)
  bool currentlyPlaying() const;

  AudioDeviceID builtInDeviceID() const { return builtInDeviceID_; }  // the device played on
  double duration() const;  // seconds of decoded sound
  size_t decodedFrames() const { return frames_ ? frames_->size() / size_t(std::max(channels_, 1)) : 0; }
  // The decoded sound: interleaved float samples, their rate and channel count.
  std::shared_ptr<const std::vector<float>> decodedSamples() const { return frames_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }

  // Logs a non-zero status, numbered across all players: "#NN: status" and "<four bytes>".
  static void logErr(OSStatus status);

 private:
  static Ref<BuiltInAudioPlayer> initWithPathOnDevice(const QString& path, AudioDeviceID device);
  void decode();
  // Without a built-in output: aims the player at the output outside the routing as it is now.
  void followListenedOutput();
  void prepareNext();  // readies the held stream (lock_ held)
  void stop(bool readyNext);

  QString path_;
  AudioDeviceID builtInDeviceID_ = 0;
  QString sinkName_;
  bool followsListenedOutput_ = false;  // no built-in output: the output outside the routing
  std::shared_ptr<const std::vector<float>> frames_;
  int sampleRate_ = 44100;
  int channels_ = 2;
  OSStatus decodeStatus_ = 0;
  mutable std::mutex lock_;
  bool currentlyPlaying_ = false;
  std::unique_ptr<AudioPlayback> prepared_;  // held, not started
  std::unique_ptr<AudioPlayback> playback_;
  std::shared_ptr<Timer> cleanupTimer_;
};

}  // namespace tvx
