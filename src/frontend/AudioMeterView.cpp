#include "frontend/AudioMeterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <cmath>

#include "platform/foundation/Strings.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

// The bar and its scale: whatever the meter draws over the view's whole bounds.
class AudioMeterBarView : public PaintedView {
 public:
  AudioMeterBarView(AudioMeter* meter, QWidget* parent) : PaintedView(parent), meter_(meter) {
    setMinimumSize(160, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {300, 40}; }

 protected:
  void drawRect(GraphicsContext& ctx, const Rect&) override { meter_->drawRect(ctx, bounds()); }

 private:
  AudioMeter* meter_;
};

AudioMeterView::AudioMeterView(QWidget* parent) : QWidget(parent), meter_(alloc<AudioMeter>()) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  box_ = new QWidget(this);
  auto* boxLayout = new QHBoxLayout(box_);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  bar_ = new AudioMeterBarView(meter_.get(), box_);
  peakField_ = new QLabel(box_);
  peakField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for the widest value ("-60.0 dB") so that the bar does not move as the text changes.
  peakField_->setMinimumWidth(peakField_->fontMetrics().horizontalAdvance(QStringLiteral("-60.0 dB")) + 4);
  boxLayout->addWidget(bar_, 1);
  boxLayout->addWidget(peakField_);
  layout->addWidget(box_, 1);

  msg_ = new QLabel(localizedString(QStringLiteral("AudioMeterNoDeviceMessage")), this);
  msg_->setAlignment(Qt::AlignCenter);
  layout->addWidget(msg_, 1);

  sliderContainer_ = new QWidget(this);
  auto* sliderLayout = new QHBoxLayout(sliderContainer_);
  sliderLayout->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, sliderContainer_);
  slider_->setRange(0, kSliderSteps);
  slider_->setMinimumWidth(80);
  sliderLayout->addWidget(slider_);
  layout->addWidget(sliderContainer_);
  connect(slider_, &QSlider::valueChanged, this,
          [this](int value) { meter_->volumeSliderChanged(float(value) / kSliderSteps); });

  meter_->awakeFromNib();
  // The view starts as the meter does before a device is given: no device.
  meter_->needsDisplay = [this] { syncFromMeter(); };
  meter_->setAudioDevice(nullptr);
  syncFromMeter();
}

AudioMeterView::~AudioMeterView() {
  meter_->needsDisplay = nullptr;
  meter_->invalidateTimer();
  meter_->setAudioDevice(nullptr);  // closes its stream now, not whenever the last reference goes
}

QWidget* AudioMeterView::barView() const { return bar_; }

bool AudioMeterView::setAudioDevice(const Ref<AudioDevice>& device) {
  const bool metered = meter_->setAudioDevice(device);
  syncFromMeter();
  return metered;
}

void AudioMeterView::syncFromMeter() {
  const AudioMeter::Display& d = meter_->display();
  msg_->setVisible(!d.msgHidden);
  box_->setVisible(!d.levelControlBoxHidden);
  peakField_->setVisible(!d.peakFieldHidden);
  peakField_->setText(d.peakText);
  QPalette palette = peakField_->palette();
  palette.setColor(QPalette::WindowText, d.peakTextRed ? Qt::red : Qt::black);
  peakField_->setPalette(palette);
  sliderContainer_->setVisible(!d.gainSliderContainerHidden);
  slider_->setEnabled(d.sliderEnabled);
  {
    // Showing the gain is no change of it.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(int(std::lround(std::clamp(d.sliderValue, 0.0f, 1.0f) * kSliderSteps)));
  }
  bar_->setNeedsDisplayInRect(Rect());
}

}  // namespace tvx
