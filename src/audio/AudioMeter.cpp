#include "audio/AudioMeter.h"

#include <cmath>
#include <limits>

#include "audio/AudioLevels.h"
#include "composition/Geometry.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseStreams.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioMeter) {}

namespace {
constexpr float kMinDb = -60;
// The server's software volume is cubic in the amplitude.
float linearVolume(uint32_t steps) {
  const double v = double(steps) / kSourceVolumeNorm;
  return float(v * v * v);
}
constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();
}  // namespace

AudioMeter::~AudioMeter() {
  invalidateTimer();
  stream_.reset();
}

void AudioMeter::awakeFromNib() {
  display_.msgHidden = true;
  display_.levelControlBoxHidden = false;
  display_.peakFieldHidden = true;
  display_.peakTextRed = false;
  stream_.reset();
  levels_.reset();
  mMyIndex_ = mChannelNumber_ = 0;
  stopTimer_ = false;
  amps_[0] = amps_[1] = kNegativeInfinity;
}

void AudioMeter::redraw() {
  if (needsDisplay) needsDisplay();
}

bool AudioMeter::timerRunning() const { return updateTimer_ && updateTimer_->isValid(); }

void AudioMeter::invalidateTimer() {
  stopTimer_ = true;
  if (updateTimer_) updateTimer_->invalidate();
  updateTimer_.reset();
}

void AudioMeter::tearDown() {
  invalidateTimer();
  stream_.reset();  // no level arrives after this
  levels_.reset();
  mMyIndex_ = 0;
  levelChannel_ = 0;
  ++generation_;
}

void AudioMeter::showNoDevice() {
  currentAudioDevice_ = nullptr;
  display_.sliderEnabled = false;
  display_.msgHidden = false;
  display_.levelControlBoxHidden = true;
  display_.peakFieldHidden = true;
  display_.peakTextRed = false;
  amps_[0] = amps_[1] = kNegativeInfinity;
  redraw();
}

bool AudioMeter::setAudioDevice(const Ref<AudioDevice>& device) {
  if (device && device == currentAudioDevice_) return true;  // the running stream stays
  currentAudioDevice_ = device;
  tearDown();
  if (!device) {
    showNoDevice();
    return false;
  }
  display_.sliderEnabled = true;
  display_.msgHidden = true;
  display_.levelControlBoxHidden = false;
  display_.peakFieldHidden = false;
  display_.peakTextRed = false;
  redraw();
  stopTimer_ = false;

  // Without an identifier there is nothing to record: the no-device state, so that the slider
  // does not act on another device.
  const QString uid = device->sgUID();
  if (uid.isEmpty()) {
    showNoDevice();
    return false;
  }
  AudioRecordStreamOptions options;
  options.source = uid;
  options.fragmentFrames = 2048;  // about one update's worth: fewer wake-ups, no coarser levels
  options.streamName = QStringLiteral("Tavolux level meter");
  const uint32_t gen = generation_;
  WeakRef<AudioMeter> weak = selfAs<AudioMeter>();
  // The levels are made once the stream's format is known; the handler finds them here.
  auto holder = std::make_shared<std::atomic<AudioLevels*>>(nullptr);
  OSStatus status = kAudioNoError;
  stream_ = AudioRecordStream::open(
      options,
      [holder](const void* data, size_t bytes) {
        if (AudioLevels* l = holder->load(std::memory_order_acquire))
          l->feed(static_cast<const float*>(data), bytes / (sizeof(float) * l->channels()));
      },
      [weak, gen, name = device->deviceName()](const QString& why) {
        logLine(QStringLiteral("Level meter of '%1' ended: %2").arg(name, why));
        performOnMainThread(
            [weak, gen] {
              if (auto self = weak.lock(); self && self->generation_ == gen) self->setAudioDevice(nullptr);
            },
            false);
      },
      &status);
  if (!stream_) {
    logCallError("AudioRecordStream::open", status);
    tearDown();
    showNoDevice();
    return false;
  }
  const AudioStreamBasicDescription format = stream_->format();
  // The channel metered: a sub-device's own, else the device's first channel (when it has one:
  // without a channel there is no level to show).
  const uint32_t channels = format.mChannelsPerFrame;
  const int wanted = device->isASubDevice() ? int(device->inMonoChannel()) : mChannelNumber_;
  if (channels > 0 && wanted < int(channels)) {
    levels_ = std::make_shared<AudioLevels>(channels, format.mSampleRate);
    levelChannel_ = wanted;
    mMyIndex_ = device->isASubDevice() ? 0 : wanted;
    // The stream's handler sees the levels from now on; the stream (and with it the handler)
    // goes before levels_ does.
    AudioRecordStream::runExclusive([&] { holder->store(levels_.get(), std::memory_order_release); });
  }

  setUpGain(device, uid);
  WeakRef<AudioMeter> timerOwner = selfAs<AudioMeter>();
  updateTimer_ = Timer::scheduled(kUpdateInterval, true, [timerOwner](Timer&) {
    if (auto self = timerOwner.lock()) self->update();
  });
  return true;
}

// Gain: the source's volume per channel, as the server keeps it. The slider shows and sets
// linear factors (1: the level unchanged); the probe works in the server's own steps.
void AudioMeter::setUpGain(const Ref<AudioDevice>& device, const QString& uid) {
  masterGainOnly_ = false;
  canSetMasterGain_ = false;
  auto backend = AudioHardwareSystem::backend();
  SourceVolumeControl control;
  const OSStatus status = backend ? backend->sourceVolumeControl(uid, &control) : kAudioHardwareNotRunningError;
  if (status != kAudioNoError) logCallError("sourceVolumeControl", status);
  if (status != kAudioNoError || control.steps.empty()) {
    // One volume for the whole source at most: it can be set when the server says the source
    // has a volume control (the device's own, or the server's decibel-scaled software volume)
    // and takes changes now.
    masterGainOnly_ = true;
    canSetMasterGain_ = status == kAudioNoError && (control.hardwareVolume || control.decibelVolume) && control.writable;
    display_.gainSliderContainerHidden = !canSetMasterGain_;
    return;
  }
  display_.gainSliderContainerHidden = false;
  if (!device->isASubDevice()) {
    display_.sliderValue = linearVolume(control.steps[0]);
    return;
  }
  const size_t c = device->inMonoChannel();
  if (c >= control.steps.size()) {  // a channel the source does not have: nothing to set
    display_.sliderValue = 0;
    display_.sliderEnabled = false;
    return;
  }
  display_.sliderValue = linearVolume(control.steps[c]);
  display_.sliderEnabled = probeChannelGain(*backend, uid, c, control.steps);
}

// Whether the server lets the sub-device's channel rise: raise it alone, read the volume back,
// and write the copy taken before back whatever happened (also when the raise or the read
// failed), so that the source is left at exactly the steps it had.
//
// The gain arithmetic (raise the channel by 1.0; it can be changed when it rose by at least 0.5)
// is done on the server's volume scale with 1.0 = kSourceVolumeNorm (the server's 100 %): the
// raise is one norm of steps, clamped to the largest volume, and the channel counts as raised
// when it reads back at least half a norm higher. Steps, unlike linear factors, come back as
// they were written, so the copy restores the volume exactly, and a silent channel (0 steps,
// whose linear factor 0 would scale nothing) rises as any other.
bool AudioMeter::probeChannelGain(AudioBackend& backend, const QString& uid, size_t channel,
                                  const std::vector<uint32_t>& copy) {
  std::vector<uint32_t> raised(copy.size(), kKeepSourceChannelVolume);
  raised[channel] = uint32_t(std::min<uint64_t>(uint64_t(copy[channel]) + kSourceVolumeNorm, kSourceVolumeMax));
  bool rose = false;
  OSStatus status = backend.setSourceVolumeSteps(uid, raised);
  if (status != kAudioNoError) {
    logCallError("setSourceVolumeSteps", status);
  } else {
    SourceVolumeControl after;
    status = backend.sourceVolumeControl(uid, &after);
    if (status != kAudioNoError)
      logCallError("sourceVolumeControl", status);
    else
      rose = channel < after.steps.size() && uint64_t(after.steps[channel]) >= uint64_t(copy[channel]) + kSourceVolumeNorm / 2;
  }
  status = backend.setSourceVolumeSteps(uid, copy);
  if (status != kAudioNoError) logCallError("setSourceVolumeSteps", status);
  return rose;
}

void AudioMeter::setLevels(float averageDb, float peakDb) {
  amps_[0] = averageDb;
  amps_[1] = peakDb;
  display_.peakText = peakText(peakDb, &display_.peakTextRed);
  redraw();
}

void AudioMeter::update() {
  if (stopTimer_ || !levels_) return;  // without a metered channel no level is shown
  std::vector<float> average, peak;
  levels_->read(&average, &peak);
  setLevels(average[size_t(levelChannel_)], peak[size_t(levelChannel_)]);
}

void AudioMeter::volumeSliderChanged(float value) {
  if (!currentAudioDevice_) return;
  display_.sliderValue = value;
  auto backend = AudioHardwareSystem::backend();
  const QString uid = currentAudioDevice_->sgUID();
  if (!backend || uid.isEmpty()) return;
  if (masterGainOnly_) {
    if (!canSetMasterGain_) return;
  }
  std::vector<float> gains;
  if (backend->sourceVolume(uid, &gains) != kAudioNoError || gains.empty()) return;
  if (currentAudioDevice_->isASubDevice()) {
    std::fill(gains.begin(), gains.end(), -1.0f);  // the other channels stay
    if (currentAudioDevice_->inMonoChannel() < gains.size()) gains[currentAudioDevice_->inMonoChannel()] = value;
  } else {
    std::fill(gains.begin(), gains.end(), value);
  }
  const OSStatus status = backend->setSourceVolume(uid, gains);
  if (status != kAudioNoError) logCallError("setSourceVolume", status);
}

// ---- drawing ---------------------------------------------------------------------------------------

Rect AudioMeter::barRect(const Rect& b) {
  return {b.origin.x, b.origin.y + 16, b.size.width, b.size.height - 20};
}

float AudioMeter::fillFraction(float l) {
  if (std::isnan(l) || l < kMinDb) return 0;
  if (l > 0) return 1;
  return (l + 60) * (1.0f / 60);
}

float AudioMeter::peakWidth(float p, float barWidth) {
  if (std::isnan(p)) return 0;
  return std::clamp((p + 60) * (1.0f / 60) * barWidth, 0.0f, barWidth);
}

int AudioMeter::tickX(int db, const Rect& r) {
  return int((db + 60) / 60.0f * r.size.width + r.origin.x - 0.5f);
}

QString AudioMeter::peakText(float p, bool* red) {
  if (red) *red = p >= 0;
  if (std::isinf(p) && p < 0) return localizedString(QStringLiteral("_NEGATIVE_ININITE_DB"));
  return QString::asprintf("%.1f dB", double(p));
}

void AudioMeter::drawRect(GraphicsContext& ctx, const Rect& bounds) const {
  if (!display_.sliderEnabled) return;
  const Rect r = barRect(bounds);
  const float rx = r.origin.x, ry = r.origin.y, rw = r.size.width, rh = r.size.height;
  const float f = fillFraction(amps_[0]);
  const float pw = peakWidth(amps_[1], rw);

  const QFont font = systemFontOfSize(9);
  for (int db = -60; db <= 0; db += 10) {
    const int x = tickX(db, r);
    ctx.setFillColor(Color::blackColor());
    ctx.fillRect(Rect(x, ry - 2, 1, rh + 4), CompositingOperation::SourceOver);
    if (db < 0) ctx.drawText(QString::asprintf("%ddB", db), font, Color::blackColor(), Point(x, 0));
  }

  ctx.saveGraphicsState();
  ctx.clipToPath(bezierpathWithRoundedCornersInRect(r, rh * 0.75f));
  ctx.setFillColor(Color::deviceRGB(0, 0, 0, 0.2f));
  ctx.fillRect(Rect(rx, ry, pw, rh), CompositingOperation::SourceOver);
  ctx.setFillColor(Color::deviceRGB(1, 1, 1, 0.2f));
  ctx.fillRect(Rect(rx + pw, ry, rw - pw, rh), CompositingOperation::SourceOver);
  ctx.clipToRect(Rect(rx, ry, f * rw, rh));
  static const float kRamp[12] = {0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1};  // green, yellow, red
  static const Gradient ramp =
      Gradient::fromFunction([](float t, float rgba[4]) { functtriplergb(kRamp, t, rgba); });
  ctx.drawLinearGradient(ramp, Point(rx, ry), Point(rx + rw, ry), GradientDrawingOptions{});
  drawGlossInRect(r, ctx);
  ctx.restoreGraphicsState();

  ctx.setFillColor(Color::whiteColor());
  ctx.fillRect(Rect(rx + pw - 1, ry, 2, rh), CompositingOperation::SourceOver);

  ctx.setFillColor(Color::deviceRGB(0, 0, 0, 0.25f));
  for (int i = 0; i <= 6; ++i)
    ctx.fillRect(Rect(int(rx + i / 6.0f * rw - 0.5f), ry - 2, 1, rh + 4), CompositingOperation::SourceOver);
}

}  // namespace tvx
