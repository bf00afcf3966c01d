// The level meter: its drawing rules as tables, the levels of known signals, an offscreen
// render probed by pixel and through the recording context, and on the private server a pipe
// source fed a known tone, per-channel gain, the probe of a channel's gain (a source that takes
// changes, and one whose changes the server refuses), and a device that goes away.

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <thread>
#include <unistd.h>

#include "AudioFakeFixture.h"
#include "PixelProbe.h"
#include "PulseTestSupport.h"
#include "audio/AudioLevels.h"
#include "audio/AudioMeter.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace tvx {
namespace {

// Follows sound from samples to decibels to pixels, first as plain rules, then over a fake server,
// then on a private PulseAudio server. setAudioDevice opens the metering stream and tries out
// whether the gain can be changed, update or setLevels supplies average and peak, drawRect paints
// them, and display() tells the state of the controls around the bar. Silence reads as minus
// infinity, so tests for sound look for finite values. Server volumes and loaded modules outlive a
// meter, so the tests put back or unload what they change.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AudioMeterRules, FillPeakWidthAndPeakText) {
  // The scale runs linearly from -60 dB to 0 dB and is clamped at both ends: -30 gives (60 - 30) /
  // 60 = 0.5, which is 60 of 120 points, while 3 dB stays at 1. NAN must count as empty, as a
  // plain clamp could let it through.
  const struct {
    float db, fill, peakWidth;  // peak width of a 120-point bar
  } levels[] = {{-30, 0.5f, 60}, {-70, 0, 0}, {3, 1, 120}, {-60, 0, 0}, {0, 1, 120}, {-kInf, 0, 0}, {NAN, 0, 0}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.db);
    EXPECT_FLOAT_EQ(AudioMeter::fillFraction(l.db), l.fill);
    EXPECT_FLOAT_EQ(AudioMeter::peakWidth(l.db, 120), l.peakWidth);
  }
  // Text is rounded to one decimal, and in these rows red starts at exactly 0 dB.
  const struct {
    float db;
    QString text;
    bool red;
  } texts[] = {{-kInf, localizedString("_NEGATIVE_ININITE_DB"), false},
               {0, "0.0 dB", true},
               {-12.34f, "-12.3 dB", false},
               {2.06f, "2.1 dB", true}};
  for (const auto& t : texts) {
    // Starts as the opposite of the expected value, so a result that is never written fails.
    bool red = !t.red;
    EXPECT_EQ(AudioMeter::peakText(t.db, &red), t.text);
    EXPECT_EQ(red, t.red) << t.db;
  }
  // The first row compares two lookups of one key, which would agree even if the key came back
  // untranslated.
  EXPECT_NE(localizedString("_NEGATIVE_ININITE_DB"), "_NEGATIVE_ININITE_DB");  // in the string table
}

TEST(AudioLevels, KnownSignals) {
  AudioLevels levels(2, 48000);
  std::vector<float> sine(2 * 48000);
  for (int f = 0; f < 48000; ++f) {
    // Amplitude 0.5 peaks at 20 * log10(0.5) = -6.02 dB, and its RMS of 0.5 / sqrt(2) = 0.354
    // gives -9.03 dB. A cycle takes 48 samples, so sample 12 hits the crest exactly.
    sine[2 * f] = 0.5f * std::sin(2 * M_PI * 1000 * f / 48000.0);
    sine[2 * f + 1] = 0;  // the right channel is silent
  }
  // The length is in frames, not samples: the buffer holds 96000 floats for 48000 frames.
  levels.feed(sine.data(), 48000);
  std::vector<float> average, peak;
  levels.read(&average, &peak);
  EXPECT_NEAR(average[0], -9.03, 0.05);
  EXPECT_NEAR(peak[0], -6.02, 0.05);
  EXPECT_EQ(average[1], -kInf);
  EXPECT_EQ(peak[1], -kInf);
  // The peak is held for a second, then drops out.
  std::vector<float> zeros(2 * 48000, 0.0f);
  // Half a second of silence empties the average but lies within the hold of the peak.
  levels.feed(zeros.data(), 24000);
  levels.read(&average, &peak);
  EXPECT_EQ(average[0], -kInf);
  EXPECT_NEAR(peak[0], -6.02, 0.05);
  // Now 1.5 seconds have passed since the tone, which is past the hold.
  levels.feed(zeros.data(), 48000);
  levels.read(&average, &peak);
  EXPECT_EQ(peak[0], -kInf);
}

class AudioMeterFake : public test::AudioFakeTest {};

TEST_F(AudioMeterFake, ADeviceWithoutIdentifierShowsNoDeviceAndTheSliderSetsNothing) {
  auto m = alloc<AudioMeter>();
  m->awakeFromNib();
  auto mic = FakeAudioBackend::source("mic", "Mic", 2, 48000);
  fake->setDevices({mic});
  // The source exists, but setSGUID was never called on this device, so the meter has no source
  // name to record from.
  EXPECT_FALSE(m->setAudioDevice(AudioDevice::stereo(mic.id, 2, 1, 2, "Mic", true)));
  EXPECT_EQ(m->currentAudioDevice(), nullptr);
  EXPECT_FALSE(m->display().msgHidden);
  EXPECT_TRUE(m->display().levelControlBoxHidden);
  EXPECT_FALSE(m->display().sliderEnabled);
  m->volumeSliderChanged(0.25f);
  std::vector<float> gains;
  ASSERT_EQ(fake->sourceVolume("mic", &gains), kAudioNoError);
  // The slider call above had no device to act on, so the source keeps its full gain.
  EXPECT_EQ(gains, (std::vector<float>{1, 1}));
  Image image(Size(300, 40));
  {
    GraphicsContext ctx(image);
    m->drawRect(ctx, Rect(0, 0, 300, 40));  // no device: nothing drawn
  }
  // The image starts transparent, so an alpha of 0 shows that the bar was not painted at all.
  EXPECT_EQ(test::pixelAt(image, 150, 26).alpha(), 0);
}

// With the server's volume kept in a fake: the source's name is one of the private server's,
// where the meter's stream records.
class AudioMeterGainFake : public test::AudioFakeTest {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    test::AudioFakeTest::SetUp();
    fake->setDevices({FakeAudioBackend::source("test_interface", "Four Channel Interface", 4)});
    meter = alloc<AudioMeter>();
    meter->awakeFromNib();
  }
  // The meter is released first, while the fake server it was set up with is still in place.
  void TearDown() override {
    meter = nullptr;
    test::AudioFakeTest::TearDown();
  }
  // Builds a new device at every call. Setting the identifier on the parent passes it to the four
  // sub-devices too.
  Ref<AudioDevice> interface() {
    auto d = AudioDevice::withSubDevices(AudioHardwareSystem::DeviceWithUID("test_interface", true), "test_interface",
                                         4, true, true);
    d->setSGUID("test_interface");
    return d;
  }
  Ref<AudioMeter> meter;
};

TEST_F(AudioMeterGainFake, AMasterVolumeCanBeSetOnlyWhenTheFlagsSaySoAndTheServerTakesChanges) {
  struct Case {
    // The rule behind the rows is (hardware or decibel) and writable: either volume flag will do,
    // but a server that refuses changes overrules both.
    bool hardware, decibel, writable, canSet;
  } cases[] = {
      {false, false, true, false}, {true, false, true, true}, {false, true, true, true},
      {true, true, true, true},    {true, true, false, false}, {false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hardware " << c.hardware << " decibel " << c.decibel << " writable "
                                    << c.writable);
    fake->setSourceVolumeFlags("test_interface", c.hardware, c.decibel, c.writable, false);
    // Setting a device that is already current keeps its stream, so the meter is emptied first to
    // make it read the new flags.
    meter->setAudioDevice(nullptr);
    ASSERT_TRUE(meter->setAudioDevice(interface()));
    // The whole device was set and not one of its channels, so the gain is that of the master.
    EXPECT_TRUE(meter->setMasterGainInsteadOfChannelGain());
    EXPECT_EQ(meter->canSetMasterGain(), c.canSet);
    EXPECT_EQ(meter->display().gainSliderContainerHidden, !c.canSet);
  }
}

TEST_F(AudioMeterGainFake, TheProbeWritesTheCopyBackAlsoWhenTheReadBackFails) {
  // Four different values, so a copy written back to the wrong channel would show.
  const std::vector<uint32_t> before{40000, 50000, 30000, 20000};
  ASSERT_EQ(fake->setSourceVolumeSteps("test_interface", before), kAudioNoError);
  fake->failSourceVolumeReadsAfter(1);  // the meter's first read succeeds, the read-back fails
  // The device is accepted although the probe fails: metering does not depend on a gain that can
  // be changed.
  ASSERT_TRUE(meter->setAudioDevice(interface()->subDeviceAtIndex(2)));
  // Ends the failures, as the last check needs a working read.
  fake->failSourceVolumeReadsAfter(-1);
  EXPECT_FALSE(meter->display().sliderEnabled);
  const auto writes = fake->sourceVolumeWrites();
  ASSERT_EQ(writes.size(), 3);  // the test's, the raise, the copy
  const uint32_t keep = kKeepSourceChannelVolume;
  // The raise names one channel, 30000 plus the norm, and marks the others to be kept, so the
  // probe does not disturb their volumes.
  EXPECT_EQ(writes[1], (std::vector<uint32_t>{keep, keep, 30000 + kSourceVolumeNorm, keep}));
  // The write back uses the full copy taken before the raise, so it needs no second read to know
  // the old values.
  EXPECT_EQ(writes[2], before);
  SourceVolumeControl now;
  ASSERT_EQ(fake->sourceVolumeControl("test_interface", &now), kAudioNoError);
  EXPECT_EQ(now.steps, before);
}

// ---- on the private server -------------------------------------------------------------------

class AudioMeterServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    // Takes away a fake left in place, so that the volume calls reach the private server.
    AudioHardwareSystem::setBackend(nullptr);
    meter = alloc<AudioMeter>();
    meter->awakeFromNib();
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped SetUp as well, and then there is no private server
    // for pactl to talk to.
    if (!test::privatePulseServerSkipReason().isNull()) return;
    meter = nullptr;
    // The volume belongs to the server and would carry over into the next test, which may count on
    // full volume.
    test::pactl({"set-source-volume", "test_interface", "100%"});
  }
  // Up to two channels the fourth argument is false, so a single channel of a stereo source has to
  // come from channelOf.
  static Ref<AudioDevice> device(const QString& source, uint32_t channels) {
    auto d = AudioDevice::withSubDevices(AudioHardwareSystem::DeviceWithUID(source, true), source, channels,
                                         channels > 2, true);
    d->setSGUID(source);
    return d;
  }
  // One channel of a source, as a sub-device.
  static Ref<AudioDevice> channelOf(const QString& source, uint32_t channels, int index) {
    auto d = AudioDevice::withSubDevices(AudioHardwareSystem::DeviceWithUID(source, true), source, channels, true, true);
    d->setSGUID(source);
    auto sub = d->subDeviceAtIndex(index);
    // An index past the device may give no sub-device, and null is then passed on to the caller.
    if (sub) sub->setSGUID(source);
    return sub;
  }
  // Reads the levels (bounded) until sound has been metered.
  bool updateUntilSound() {
    for (int i = 0; i < 2000000; ++i) {
      meter->update();
      if (std::isfinite(meter->average()) && std::isfinite(meter->peak())) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Counts the stream's name in the server's own list, so it sees what is really open and not what
  // the meter believes.
  static int meterStreams() { return test::pactl({"list", "source-outputs"}).count("Tavolux level meter"); }
  Ref<AudioMeter> meter;
};

TEST_F(AudioMeterServerTest, APipeSourceFedAToneReadsItsLevels) {
  ASSERT_TRUE(meter->setAudioDevice(device("test_pipe", 2)));
  EXPECT_TRUE(meter->timerRunning());
  EXPECT_FALSE(meter->display().gainSliderContainerHidden);
  // 0.5 s of a 0.5 sine, 16-bit stereo at 44.1 kHz, into the pipe.
  std::vector<int16_t> tone(2 * 22050);
  // 16384 of 32768 is amplitude 0.5, so the levels are those of the AudioLevels test. At 441 Hz a
  // cycle takes 100 frames, and frame 25 hits the crest.
  for (int f = 0; f < 22050; ++f)
    tone[2 * f] = tone[2 * f + 1] = int16_t(std::lround(16384 * std::sin(2 * M_PI * 441 * f / 44100.0)));
  const QByteArray fifo = test::pipeSourceFifo().toUtf8();
  // Opened in blocking mode, so the write below waits for the server to read when the pipe is
  // full.
  const int fd = ::open(fifo.constData(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // 44100 samples of two bytes make 88200 bytes, and a short write would cut the tone.
  EXPECT_EQ(::write(fd, tone.data(), tone.size() * 2), ssize_t(tone.size() * 2));
  ::close(fd);
  ASSERT_TRUE(updateUntilSound());
  EXPECT_NEAR(meter->average(), -9.03, 0.5);
  EXPECT_NEAR(meter->peak(), -6.02, 0.5);
  EXPECT_EQ(meter->display().peakText, AudioMeter::peakText(meter->peak(), nullptr));
}

TEST_F(AudioMeterServerTest, OffscreenRenderAndItsScale) {
  ASSERT_TRUE(meter->setAudioDevice(device("test_sine", 1)));
  ASSERT_TRUE(meter->display().sliderEnabled);
  // With the timer stopped, no reading of the real source replaces the levels that render sets.
  meter->invalidateTimer();
  const Rect bounds(0, 0, 300, 40);  // the bar: (0, 16, 300, 20)
  auto render = [&](float average, float peak) {
    meter->setLevels(average, peak);
    Image image(Size(300, 40));
    GraphicsContext ctx(image);
    meter->drawRect(ctx, bounds);
    return image;
  };
  // -0.5 dB fills 59.5 / 60 of 300 points, about 297, so the probe at 296 still lies inside the
  // fill, near its red end. Row 26 is the middle of the bar.
  const Image loud = render(-0.5f, 0);
  const QColor left = test::pixelAt(loud, 20, 26), right = test::pixelAt(loud, 296, 26);
  EXPECT_GT(left.greenF(), 0.5);
  EXPECT_LT(left.redF(), 0.35);
  EXPECT_GT(right.redF(), 0.7);
  EXPECT_LT(right.greenF(), 0.6);
  EXPECT_LT(right.blueF(), 0.35);
  const Image middle = render(-30, -15);  // the peak marker at 225
  const QColor marker = test::pixelAt(middle, 225, 26);
  EXPECT_GT(marker.redF(), 0.9);
  EXPECT_GT(marker.greenF(), 0.9);
  EXPECT_GT(marker.blueF(), 0.9);
  // -30 dB fills up to 150 and the marker stands at 225, so 200 lies between the two.
  EXPECT_LT(test::pixelAt(middle, 200, 26).alpha(), 128);  // above the fill: only a light veil

  // Text is hard to check by pixel, so the same drawing goes to a context that records its calls.
  auto log = std::make_shared<DrawingLog>();
  auto recording = GraphicsContext::makeRecording(Size(300, 40), log);
  meter->drawRect(*recording, bounds);
  QStringList labels;
  QList<int> labelX;
  for (const DrawingRecord& r : log->records)
    if (r.kind == DrawingKind::DrawText) {
      labels << r.text;
      labelX << int(r.point.x);
    }
  EXPECT_EQ(labels, (QStringList{"-60dB", "-50dB", "-40dB", "-30dB", "-20dB", "-10dB"}));  // 0 dB: a tick only
  // Ten dB are 50 points. A tick sits one point before its multiple, so -50 dB is at 49 and 0 dB
  // at 299, the last column, while -60 dB stays at 0 and not at -1.
  EXPECT_EQ(labelX, (QList<int>{0, 49, 99, 149, 199, 249}));
  EXPECT_EQ(AudioMeter::tickX(0, AudioMeter::barRect(bounds)), 299);
}

TEST_F(AudioMeterServerTest, GainOnOneChannelOfAFourChannelSourceChangesThatChannelOnly) {
  // The parent is released at the end of this line, and the sub-device must work without it.
  auto sub = device("test_interface", 4)->subDeviceAtIndex(2);
  ASSERT_TRUE(meter->setAudioDevice(sub));
  EXPECT_NEAR(meter->display().sliderValue, 1.0, 0.01);
  // The slider is linear gain while the server's steps follow its cube root, so 0.5 is stored as
  // about 0.79 of the norm.
  meter->volumeSliderChanged(0.5f);
  std::vector<float> gains;
  ASSERT_EQ(AudioHardwareSystem::backend()->sourceVolume("test_interface", &gains), kAudioNoError);
  ASSERT_EQ(gains.size(), 4u);
  EXPECT_NEAR(gains[0], 1.0, 0.01);
  EXPECT_NEAR(gains[1], 1.0, 0.01);
  EXPECT_NEAR(gains[2], 0.5, 0.01);
  EXPECT_NEAR(gains[3], 1.0, 0.01);
}

// A stream of compressed (IEC 61937 AC-3) frames held on a sink: the server then refuses every
// change of the sink's volume and of its monitor's. Nothing is written: the stream only has to
// exist.
class PassthroughStream {
 public:
  // Connects and waits until the stream exists or a step has failed. It reports no error itself,
  // so the caller must check ready().
  explicit PassthroughStream(const char* sink) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    // Once the loop's thread runs, the context and stream may be touched only with this lock held.
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "passthrough test");
    pa_context_set_state_callback(context_, &PassthroughStream::signal, loop_);
    // Without autospawn a failed connection stays a failure and does not start another server.
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // Waiting gives up the lock and sleeps until signal wakes it. The state is tested again after
    // every wake-up, and a failed state ends the loop as well.
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
      pa_format_info* format = pa_format_info_new();
      format->encoding = PA_ENCODING_AC3_IEC61937;
      pa_format_info_set_rate(format, 48000);
      stream_ = pa_stream_new_extended(context_, "passthrough", &format, 1, nullptr);
      // The stream keeps its own copy of the format, so this one can be freed whether or not the
      // stream was made.
      pa_format_info_free(format);
      if (stream_) {
        pa_stream_set_state_callback(stream_, &PassthroughStream::signal, loop_);
        // Started corked, so the stream asks for no data and can be held without writing.
        pa_stream_connect_playback(stream_, sink, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr);
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_READY)
          pa_threaded_mainloop_wait(loop_);
        ready_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~PassthroughStream() {
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      // Cleared before the disconnect, which changes the state and would otherwise call back into
      // an object being taken down.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    // The lock must be released before the stop, which waits for the loop's thread to end, and
    // that thread may need the lock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  bool ready() const { return ready_; }

 private:
  template <typename T>
  static void signal(T*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
};

TEST_F(AudioMeterServerTest, TheProbeEnablesTheSliderOfAChannelThatRisesAndLeavesTheVolumeAsItWas) {
  // Uneven volumes, so that a copy restored to the wrong channel or rounded shows.
  test::pactl({"set-source-volume", "test_interface", "41%", "63%", "77%", "12%"});
  // Both are read straight from the server, so the comparison does not depend on what the meter
  // reports.
  SourceVolumeControl before, after;
  ASSERT_EQ(AudioHardwareSystem::backend()->sourceVolumeControl("test_interface", &before), kAudioNoError);
  ASSERT_EQ(before.steps.size(), 4u);
  EXPECT_TRUE(before.decibelVolume);
  EXPECT_TRUE(before.writable);
  for (int channel : {0, 2, 3}) {
    SCOPED_TRACE(channel);
    ASSERT_TRUE(meter->setAudioDevice(device("test_interface", 4)->subDeviceAtIndex(channel)));
    EXPECT_TRUE(meter->display().sliderEnabled);
    EXPECT_FALSE(meter->display().gainSliderContainerHidden);
    EXPECT_FALSE(meter->setMasterGainInsteadOfChannelGain());
    ASSERT_EQ(AudioHardwareSystem::backend()->sourceVolumeControl("test_interface", &after), kAudioNoError);
    // Compared step by step for equality, as a copy that went through a float gain could come back
    // one step off.
    EXPECT_EQ(after.steps, before.steps);
    const double v = double(before.steps[size_t(channel)]) / kSourceVolumeNorm;
    // The slider shows linear gain, the cube of the step ratio: 77% gives 0.77 * 0.77 * 0.77,
    // about 0.457, and 12% gives about 0.0017.
    EXPECT_NEAR(meter->display().sliderValue, v * v * v, 1e-4);
  }
}

TEST_F(AudioMeterServerTest, TheProbeDisablesTheSliderOfAChannelWhoseVolumeTheServerRefusesToChange) {
  // A sink that takes compressed streams, one held on it: its monitor's volume cannot change.
  const QString module = test::pactl({"load-module", "module-null-sink", "sink_name=meter_passthrough",
                                      "formats=ac3-iec61937;pcm"});
  // pactl prints the index of the new module, so an empty answer means that it was not loaded.
  ASSERT_FALSE(module.isEmpty());
  // A failed ASSERT returns from the test at once, and the destructor unloads the module on that
  // way out too.
  struct Unload {
    QString module;
    ~Unload() { test::pactl({"unload-module", module}); }
  } unload{module};
  auto backend = AudioHardwareSystem::backend();
  SourceVolumeControl before, after;
  {
    ASSERT_EQ(backend->sourceVolumeControl("meter_passthrough.monitor", &before), kAudioNoError);
    // Checked before the stream exists, so that the refusal below is known to come from the
    // stream.
    EXPECT_TRUE(before.writable);
    PassthroughStream stream("meter_passthrough");
    ASSERT_TRUE(stream.ready());
    ASSERT_EQ(backend->sourceVolumeControl("meter_passthrough.monitor", &before), kAudioNoError);
    EXPECT_FALSE(before.writable);
    ASSERT_EQ(before.steps.size(), 2u);
    // The second channel of a stereo monitor. The device is accepted and can be metered, while its
    // slider stays disabled.
    ASSERT_TRUE(meter->setAudioDevice(channelOf("meter_passthrough.monitor", 2, 1)));
    EXPECT_FALSE(meter->display().sliderEnabled);
    ASSERT_EQ(backend->sourceVolumeControl("meter_passthrough.monitor", &after), kAudioNoError);
    EXPECT_EQ(after.steps, before.steps);
    // Emptied while the stream still holds, so that setting the channel again below starts a new
    // probe.
    meter->setAudioDevice(nullptr);
  }
  // Without the stream the same channel rises again.
  ASSERT_TRUE(meter->setAudioDevice(channelOf("meter_passthrough.monitor", 2, 1)));
  EXPECT_TRUE(meter->display().sliderEnabled);
}

TEST_F(AudioMeterServerTest, TheSameDeviceTwiceKeepsItsStreamAndAChannelPastTheDeviceShowsNoLevel) {
  auto sine = device("test_sine", 1);
  ASSERT_TRUE(meter->setAudioDevice(sine));
  EXPECT_EQ(meterStreams(), 1);
  // Setting the current device again is a success and opens no second stream.
  EXPECT_TRUE(meter->setAudioDevice(sine));
  EXPECT_EQ(meterStreams(), 1);
  auto eighth = device("test_interface", 8)->subDeviceAtIndex(7);  // the source has four channels
  // The device claims eight channels and the source has four: the call succeeds, but channel 7 has
  // no data and reads as silence.
  EXPECT_TRUE(meter->setAudioDevice(eighth));
  EXPECT_FALSE(meter->hasLevels());
  meter->update();
  EXPECT_EQ(meter->average(), -kInf);
  EXPECT_FALSE(meter->setAudioDevice(nullptr));
  // Setting no device returns false, but it does close the stream on the server.
  EXPECT_EQ(meterStreams(), 0);
}

TEST_F(AudioMeterServerTest, ADeviceThatGoesAwayLeavesTheNoDeviceState) {
  const QString module =
      test::pactl({"load-module", "module-null-source", "source_name=meter_gone", "channels=2", "description=Gone"});
  ASSERT_FALSE(module.isEmpty());
  ASSERT_TRUE(meter->setAudioDevice(device("meter_gone", 2)));
  // Started before the unload, so that the line logged at the end of the stream is caught.
  LogCapture log;
  test::pactl({"unload-module", module});
  // The end of the stream reaches the meter through the event loop, so events are processed in
  // each round. The bound keeps a notice that never comes from hanging the test.
  for (int i = 0; i < 2000000 && meter->currentAudioDevice(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::yield();
  }
  EXPECT_EQ(meter->currentAudioDevice(), nullptr);
  EXPECT_FALSE(meter->display().msgHidden);
  // Exactly one line, so the end of the stream is handled once however many rounds the loop took.
  EXPECT_EQ(log.lines().filter("Level meter of 'meter_gone' ended").size(), 1);
}

}  // namespace
}  // namespace tvx
