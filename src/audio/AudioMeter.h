#pragma once
// The level meter and input-gain control of the audio pane: given a record device, it records
// the device on a stream of its own (a sub-device: its channel; nothing is played), and every
// 0.04 s reads the metered channel's average power and peak hold in dB for a bar from -60 dB
// to 0 dB with a peak marker, a scale and the peak as text. Its slider sets the device's input
// volume, per channel; for a sub-device only when a probe shows that the server lets its channel
// change, and with only a volume for the whole source when the server says it can be set. The view that hosts it (the pane's) draws it with drawRect and shows
// what `display` says.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "audio/AudioDevice.h"
#include "platform/audio/PulseStreams.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class AudioBackend;
class AudioLevels;
class GraphicsContext;
class Timer;

class AudioMeter : public Object {
  TVX_OBJECT(AudioMeter, Object)
 public:
  static constexpr double kUpdateInterval = 0.04;
  ~AudioMeter() override;

  // What the hosting view shows besides the bar.
  struct Display {
    bool sliderEnabled = false;
    float sliderValue = 0;
    bool msgHidden = true;             // the "no device" message
    bool levelControlBoxHidden = false;
    bool peakFieldHidden = true;
    QString peakText;
    bool peakTextRed = false;
    bool gainSliderContainerHidden = false;
  };

  void awakeFromNib();
  // YES when the device is metered (also when it already was); nil or a device that cannot be
  // metered leaves the no-device state and NO.
  bool setAudioDevice(const Ref<AudioDevice>& device);
  void update();  // the timer's tick
  void volumeSliderChanged(float value);
  void invalidateTimer();
  void drawRect(GraphicsContext& ctx, const Rect& bounds) const;

  const Display& display() const { return display_; }
  Ref<AudioDevice> currentAudioDevice() const { return currentAudioDevice_; }
  float average() const { return amps_[0]; }
  float peak() const { return amps_[1]; }
  void setLevels(float averageDb, float peakDb);  // as update would read them
  bool hasLevels() const { return levels_ != nullptr; }
  int myIndex() const { return mMyIndex_; }
  bool setMasterGainInsteadOfChannelGain() const { return masterGainOnly_; }
  bool canSetMasterGain() const { return canSetMasterGain_; }
  bool timerRunning() const;
  // Called when the view should be redrawn.
  std::function<void()> needsDisplay;

  // The drawing's rules.
  static Rect barRect(const Rect& bounds);     // the bounds less the scale strip, inset
  static float fillFraction(float averageDb);  // of the bar's width
  static float peakWidth(float peakDb, float barWidth);  // clamped to [0, barWidth]
  static int tickX(int db, const Rect& bar);   // -60 … 0
  static QString peakText(float peakDb, bool* red);

 private:
  void setUpGain(const Ref<AudioDevice>& device, const QString& uid);
  static bool probeChannelGain(AudioBackend& backend, const QString& uid, size_t channel,
                               const std::vector<uint32_t>& copy);
  void tearDown();
  void showNoDevice();
  void redraw();

  Ref<AudioDevice> currentAudioDevice_;
  std::unique_ptr<AudioRecordStream> stream_;
  std::shared_ptr<AudioLevels> levels_;
  int levelChannel_ = 0;  // the stream's channel metered
  int mMyIndex_ = 0;
  int mChannelNumber_ = 0;
  float amps_[2];
  std::shared_ptr<Timer> updateTimer_;
  bool stopTimer_ = false;
  bool masterGainOnly_ = false, canSetMasterGain_ = false;
  uint32_t generation_ = 0;  // of the metering, so that a late end notice of an old stream is ignored
  Display display_;
};

}  // namespace tvx
