#pragma once
// The audio pane's level meter as the user sees it: the bar with its scale (drawn by the
// meter), the peak value beside it and the gain slider; with no device, a message in their
// place. The view follows the meter's display state whenever the meter asks for a redraw, and
// hands slider moves to the meter as the device's input gain.

#include <QWidget>

#include "audio/AudioMeter.h"

class QLabel;
class QSlider;

namespace tvx {

class AudioMeterBarView;

class AudioMeterView : public QWidget {
  Q_OBJECT
 public:
  // Slider positions per unit of gain (the slider runs from 0 to 1).
  static constexpr int kSliderSteps = 1000;

  explicit AudioMeterView(QWidget* parent = nullptr);
  ~AudioMeterView() override;

  AudioMeter* meter() const { return meter_.get(); }
  // The meter's setAudioDevice, with the view brought up to date after it.
  bool setAudioDevice(const Ref<AudioDevice>& device);

  // The parts, for the pane's layout and for tests.
  QWidget* levelControlBox() const { return box_; }
  QWidget* barView() const;
  QLabel* peakDBField() const { return peakField_; }
  QLabel* message() const { return msg_; }
  QWidget* gainSliderContainerView() const { return sliderContainer_; }
  QSlider* volumeSlider() const { return slider_; }

 private:
  void syncFromMeter();

  Ref<AudioMeter> meter_;
  QWidget* box_ = nullptr;
  AudioMeterBarView* bar_ = nullptr;
  QLabel* peakField_ = nullptr;
  QLabel* msg_ = nullptr;
  QWidget* sliderContainer_ = nullptr;
  QSlider* slider_ = nullptr;
};

}  // namespace tvx
