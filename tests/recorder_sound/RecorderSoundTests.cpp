// The recorder's sound: where a grabber's track starts (its first written frame, counted from
// the coordinator's time origin in 1/600 s), and on the private sound server the grabbers made
// from the record request's device list, the system-audio route and devices that give no
// sound. Movies are read back with our reader and with ffprobe/ffmpeg.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "../platform/movie/MovieTestSupport.h"
#include "../recorder/FakeCoordinator.h"
#include "PulseTestSupport.h"
#include "audio/AudioRecorder.h"
#include "audio/SoundFlowerController.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/AudioRecorder.h"
#include "recorder/GrabberRecordingSound.h"
#include "recorder/RecordingCoordinator.h"

namespace tvx::recorder {
namespace {

using HW = AudioHardwareSystem;
using test::FakeCoordinator;

void resetManager() {
  SGGrabberManager::ProcessState(4);
  SGGrabberManager::ProcessState(2);
}

AudioStreamBasicDescription pcm16Stereo() {
  AudioStreamBasicDescription f;
  f.mSampleRate = 44100;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mBytesPerPacket = f.mBytesPerFrame = 4;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = 2;
  f.mBitsPerChannel = 16;
  return f;
}

// ---- where the track starts, buffers handed in directly -------------------------------------

// Buffers of 0.1 s handed in one after the other, each as if it had just arrived (its frames
// captured in the 0.1 s before): the recorded spans decide, frame by frame, what is written, and
// the track starts at the recording time of its first written frame.
TEST(RecorderAudioGrabber, WritesTheFramesCapturedInTheRecordedSpansAndStartsAtTheFirst) {
  struct Case {
    const char* name;
    double firstArrival;  // seconds after the origin at which the first buffer arrives
    int buffers;
    bool allowed;                    // setWriteToMovie came before them
    std::optional<double> pauseAt;   // seconds after the origin, for 0.5 s
    std::optional<double> endAt;     // the recording ends this many seconds after the origin
    int64_t offset;                  // of the track, 1/600 s
    std::vector<std::pair<int, int>> kept;  // runs of the frames fed (from, count), in order
  };
  const std::vector<Case> cases = {
      {"first frame 0.4 s after the origin", 0.5, 2, true, {}, {}, 240, {{0, 8820}}},
      {"first frame 1.3 s after the origin", 1.4, 1, true, {}, {}, 780, {{0, 4410}}},
      {"begun 0.05 s before the origin: its early frames are left out", 0.05, 2, true, {}, {}, 0, {{2205, 6615}}},
      {"the first buffer wholly before the origin", -0.01, 2, true, {}, {}, 0, {{4851, 3969}}},
      {"before the real start: dropped", 0.5, 2, false, {}, {}, 0, {}},
      {"a pause from 0.25 s to 0.75 s leaves out what was captured in it", 0.1, 10, true, 0.25, {}, 0,
       {{0, 11025}, {33075, 11025}}},
      {"the end at 0.62 s: nothing after it", 0.1, 10, true, {}, 0.62, 0, {{0, 27342}}},
      {"a pause under way at the end", 0.1, 10, true, 0.7, 0.9, 0, {{0, 30870}}},
  };
  const AudioStreamBasicDescription f = pcm16Stereo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    auto movie = MovieWriter::create(dir.filePath("m.mov"));
    ASSERT_NE(movie, nullptr);
    FakeClock clock(100);
    Clock::setCurrent(&clock);
    FakeCoordinator coordinator;
    coordinator.origin = 100;
    coordinator.autoWrite = false;
    auto device = AudioDevice::placeholder("Mic", true);
    auto g = AudioGrabber::initWithRecordDevice(device, f, movie.get(), &coordinator);
    // The track as the first buffer of the channel makes it.
    MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, 44100);
    AudioEncoderSettings s;
    s.codec = fourCC("sowt");
    g->setAudioDescriptionHandle(t->addSampleDescription(AudioEncoder::create(s)->sampleDescription()));
    g->setTrack(t);
    if (c.allowed) g->setWriteToMovie();
    auto moveTo = [&clock](double t) { clock.advance(t - clock.now()); };
    // Frame n of the fed sound holds n in both channels (modulo 30000).
    for (int b = 0; b < c.buffers; ++b) {
      const double arrival = 100 + c.firstArrival + 0.1 * b;
      auto at = [&](double offset) { return 100 + offset; };
      if (c.pauseAt && clock.now() < at(*c.pauseAt) && arrival >= at(*c.pauseAt)) {
        moveTo(at(*c.pauseAt));
        coordinator.pause();
      }
      if (c.pauseAt && clock.now() < at(*c.pauseAt + 0.5) && arrival >= at(*c.pauseAt + 0.5) &&
          (!c.endAt || *c.endAt > *c.pauseAt + 0.5)) {
        moveTo(at(*c.pauseAt + 0.5));
        coordinator.resume();
      }
      if (c.endAt && clock.now() < at(*c.endAt) && arrival >= at(*c.endAt)) {
        moveTo(at(*c.endAt));
        coordinator.end();
      }
      moveTo(arrival);
      std::vector<int16_t> buffer(4410 * 2);
      for (int i = 0; i < 4410; ++i) buffer[2 * i] = buffer[2 * i + 1] = int16_t((b * 4410 + i) % 30000);
      EXPECT_EQ(AudioGrabber::WriteToMovie(g.get(), buffer.data(), buffer.size() * 2, nullptr, 0, nullptr, nullptr), 0);
    }
    // Only the first buffer reports.
    EXPECT_EQ(coordinator.grabberReports(), QList<AudioGrabber*>{g.get()});
    g->doneDevice();
    EXPECT_EQ(g->heldFrames(), 0u);
    std::vector<int16_t> expected;
    for (const auto& [from, count] : c.kept)
      for (int n = from; n < from + count; ++n) expected.insert(expected.end(), 2, int16_t(n % 30000));
    EXPECT_EQ(g->hasFirstSampleTimeValue(), !expected.empty());
    ASSERT_EQ(t->sampleCount(), expected.size() / 2);
    if (!expected.empty()) {
      EXPECT_EQ(t->offset(), c.offset);
      // What the track holds, read back through the movie's own reader.
      QString error;
      ASSERT_TRUE(movie->close(&error)) << error.toStdString();
      auto read = MovieFile::open(dir.filePath("m.mov"));
      ASSERT_NE(read, nullptr);
      QByteArray bytes;
      uint32_t count = 0;
      ASSERT_TRUE(read->track(0)->readSamples(1, uint32_t(read->track(0)->sampleCount()), &bytes, &count));
      EXPECT_TRUE(bytes == QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size() * 2)));
    }
    Clock::setCurrent(nullptr);
  }
}

// ---- on the private server -------------------------------------------------------------------

class RecorderSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    HW::setBackend(nullptr);
    resetManager();
    QFile::remove(AudioDevicesController::savedOutputsPath());
    ASSERT_EQ(tvx::test::pactl({"get-default-sink"}), "usb_headset");
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    if (!tvx::test::privatePulseServerSkipReason().isNull()) return;
    recorder.reset();
    resetManager();
    Clock::setCurrent(nullptr);
    SoundFlowerController::removeTavoluxAudioDevice();
    tvx::test::pactl({"set-default-sink", "usb_headset"});
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }

  // The device list as the server has it now (changes reach it from the server's own thread).
  static void refresh() {
    if (auto pulse = std::dynamic_pointer_cast<PulseAudioBackend>(HW::backend())) pulse->refreshNow();
  }
  // The program's record list as the user's choice goes into the request: nothing captured.
  static AudioDeviceList scannedDevices() {
    AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
    for (const auto& d : devices) {
      d->setEnableCapturing(0);
      for (const auto& sub : d->subDevices()) sub->setEnableCapturing(0);
    }
    return devices;
  }
  // A sink's monitor as a record device of the request, captured (the program lists only our
  // own sink's monitor; any other is as good for recording).
  static Ref<AudioDevice> monitorOf(const QString& sink, const QString& name) {
    const QString source = sink + ".monitor";
    auto d = AudioDevice::stereo(HW::DeviceWithUID(sink, false), 2, 1, 2, name, true);
    EXPECT_NE(d->deviceID(), 0u);
    d->setSGUID(source);
    d->setEnableCapturing(1);
    return d;
  }
  static Ref<AudioDevice> named(const AudioDeviceList& devices, const QString& name) {
    QStringList names;
    for (const auto& d : devices) {
      if (d->deviceName() == name) return d;
      names << d->deviceName();
    }
    ADD_FAILURE() << "no record device " << name.toStdString() << " among " << names.join(", ").toStdString();
    return AudioDevice::placeholder(name, true);
  }

  // Preparing as the coordinator does: component, audio recorder (from the request's form),
  // channels.
  void prepare(const AudioDeviceList& devices, const QString& name = "sound.mov") {
    path = dir.filePath(name);
    movie = MovieWriter::create(path);
    ASSERT_NE(movie, nullptr);
    QList<QVariantMap> request;
    for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) request << v.toMap();
    SGGrabberManager::DoPrepare();
    SGGrabberManager::ProcessState(1);
    recorder = AudioRecorder::initWithMovie(movie.get(), request, &coordinator);
    SGGrabberManager::ProcessState(3);
  }
  // Hands the arrived sound to the grabbers (as the idle timer does) until `done` holds; waits
  // for each next arrival, at most `seconds` in all.
  bool recordUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      SGGrabberManager::IdleProc();
      if (done()) return true;
      for (const auto& g : SGGrabberManager::grabbers()) g->waitForReceived(g->receivedBytes() + 1, 0.05);
    }
    return false;
  }
  static uint64_t samplesOf(const Ref<AudioGrabber>& g) { return g->track() ? g->track()->sampleCount() : 0; }
  // Stopping steps 9 and 13, the recorder released, the movie written.
  void finish() {
    recorder->processState(2);
    SGGrabberManager::ProcessState(7);
    SGGrabberManager::ProcessState(4);
    SGGrabberManager::ProcessState(2);
    recorder.reset();
    QString error;
    ASSERT_TRUE(movie->close(&error)) << error.toStdString();
  }
  // The loudest sample of audio stream `index`, decoded by ffmpeg.
  float peakOf(int index) const {
    const QByteArray pcm = tvx::test::runTool(
        {"ffmpeg", "-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(index), "-f", "f32le", "-"});
    float peak = 0;
    for (qsizetype i = 0; i + 4 <= pcm.size(); i += 4) {
      float x;
      std::memcpy(&x, pcm.constData() + i, 4);
      peak = std::max(peak, std::fabs(x));
    }
    return peak;
  }

  QTemporaryDir dir;
  QString path;
  std::unique_ptr<MovieWriter> movie;
  FakeCoordinator coordinator;
  std::unique_ptr<AudioRecorder> recorder;
};

TEST_F(RecorderSoundTest, AToneIntoACapturedSinkGivesANamedTrackFromTheRealStart) {
  AudioDeviceList devices = scannedDevices();
  devices << monitorOf("test_speakers", "Test Speakers");
  tvx::test::Tone tone("test_speakers");
  ASSERT_TRUE(tone.ok());
  coordinator.autoWrite = false;
  prepare(devices);
  ASSERT_EQ(recorder->audioGrabbers().size(), 1);
  const Ref<AudioGrabber> g = recorder->audioGrabbers().first();
  EXPECT_EQ(SGGrabberManager::grabbers(), QList<Ref<tvx::AudioGrabber>>{g});
  EXPECT_FALSE(recorder->tavoluxAudioInUse());
  SGGrabberManager::ProcessState(6);
  ASSERT_TRUE(recordUntil([&] { return coordinator.reports == 1; }));
  EXPECT_TRUE(g->audioDescriptionSet());  // the track exists before the real start, empty
  EXPECT_EQ(samplesOf(g), 0u);
  // The real start: the origin, then writing.
  coordinator.origin = Clock::current().now();
  g->setWriteToMovie();
  ASSERT_TRUE(recordUntil([&] { return samplesOf(g) >= 44100; }));
  ASSERT_TRUE(g->hasFirstSampleTimeValue());
  const int64_t offset = g->firstSampleTimeValue();
  EXPECT_GE(offset, 0);
  EXPECT_LT(offset, 60);  // the first frame written is one of the first captured after the origin
  finish();
  EXPECT_EQ(coordinator.reports, 1);

  auto read = MovieFile::open(path);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->trackCount(), 1u);
  EXPECT_EQ(read->track(0)->name(), "Test Speakers");
  EXPECT_EQ(read->track(0)->offset(), offset);
  const QJsonObject probe = tvx::test::ffprobe(path);
  ASSERT_EQ(probe["streams"].toArray().size(), 1);
  EXPECT_EQ(tvx::test::stream(probe, 0)["codec_type"].toString(), "audio");
  EXPECT_NEAR(tvx::test::stream(probe, 0)["start_time"].toString().toDouble(), offset / 600.0, 1e-3);
  EXPECT_GT(peakOf(0), 0.1f);
}

// The pipe source gives exactly what is fed, when it is fed, the first piece of a write (up to a
// hundredth of a second here) apart: with the clock held, the stream's first frame was captured
// as long before the arrival as that piece lasts, and the rest follows at the stream's rate
// (each case in a process of its own, as the clock is the process's).
struct FedCase {
  double arrival;  // seconds after the origin
  int64_t offset;  // of the track, 1/600 s, at most (the arrival itself)
};
void PrintTo(const FedCase& c, std::ostream* os) { *os << c.arrival << " s -> " << c.offset << "/600"; }
class FedSoundTest : public RecorderSoundTest, public ::testing::WithParamInterface<FedCase> {
 protected:
  FakeClock clock{100};  // outlives TearDown, which puts the system clock back
};

TEST_P(FedSoundTest, StartsWhereItsFirstFrameWasCapturedToTheSixHundredth) {
  const FedCase c = GetParam();
  const QString fifo = tvx::test::pipeSourceFifo();
  const int writer = ::open(fifo.toUtf8().constData(), O_WRONLY);
  ASSERT_GE(writer, 0);
  auto feed = [writer](int first, int frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) v[2 * f] = v[2 * f + 1] = int16_t((first + f) % 20000 + 1000);
    const char* bytes = reinterpret_cast<const char*>(v.data());
    for (size_t left = v.size() * 2; left > 0;) {
      const ssize_t n = ::write(writer, bytes, left);
      ASSERT_GT(n, 0);
      bytes += n;
      left -= size_t(n);
    }
  };
  Clock::setCurrent(&clock);
  coordinator.origin = 100;
  AudioDeviceList devices = scannedDevices();
  named(devices, "Pipe Input")->setEnableCapturing(1);
  prepare(devices);
  ASSERT_EQ(recorder->audioGrabbers().size(), 1);
  const Ref<AudioGrabber> g = recorder->audioGrabbers().first();
  SGGrabberManager::ProcessState(6);
  clock.advance(c.arrival);
  feed(0, 441);
  ASSERT_TRUE(g->waitForReceived(441 * 4, 10));
  feed(441, 4410 - 441);
  ASSERT_TRUE(g->waitForReceived(4410 * 4, 10));
  SGGrabberManager::IdleProc();
  EXPECT_LE(g->firstSampleTimeValue(), c.offset);
  EXPECT_GE(g->firstSampleTimeValue(), c.offset - 6);
  const int64_t offset = g->firstSampleTimeValue();
  clock.advance(0.5);
  feed(4410, 22050);
  ASSERT_TRUE(g->waitForReceived((4410 + 22050) * 4, 10));
  SGGrabberManager::IdleProc();
  finish();
  ::close(writer);

  auto read = MovieFile::open(path);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->trackCount(), 1u);
  EXPECT_EQ(read->track(0)->name(), "Pipe Input");
  EXPECT_EQ(read->track(0)->offset(), offset);
  EXPECT_EQ(read->track(0)->sampleCount(), uint64_t(4410 + 22050));
  const QJsonObject probe = tvx::test::ffprobe(path);
  EXPECT_NEAR(tvx::test::stream(probe, 0)["start_time"].toString().toDouble(), offset / 600.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Offsets, FedSoundTest, ::testing::Values(FedCase{0.5, 300}, FedCase{1.4, 840}),
                         [](const auto& info) { return "At" + std::to_string(info.param.offset); });

TEST_F(RecorderSoundTest, TwoEnabledSubDevicesGiveTwoMonoTracksInTheParentsFormat) {
  AudioDeviceList devices = scannedDevices();
  const Ref<AudioDevice> quad = named(devices, "Four Channel Interface");
  ASSERT_EQ(quad->subDevices().size(), 4);
  quad->subDevices()[0]->setEnableCapturing(1);
  quad->subDevices()[2]->setEnableCapturing(1);
  prepare(devices);
  ASSERT_EQ(recorder->audioGrabbers().size(), 2);
  EXPECT_EQ(SGGrabberManager::grabbers().size(), 2);
  for (const auto& g : recorder->audioGrabbers()) EXPECT_EQ(g->asbd().mSampleRate, quad->asbd().mSampleRate);
  SGGrabberManager::ProcessState(6);
  ASSERT_TRUE(recordUntil([&] {
    for (const auto& g : recorder->audioGrabbers())
      if (samplesOf(g) < 4410) return false;
    return true;
  }));
  finish();
  EXPECT_EQ(coordinator.reports, 2);

  auto read = MovieFile::open(path);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->trackCount(), 2u);
  EXPECT_EQ(read->track(0)->name(), "1");
  EXPECT_EQ(read->track(1)->name(), "3");
  const QJsonObject probe = tvx::test::ffprobe(path);
  ASSERT_EQ(probe["streams"].toArray().size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(tvx::test::stream(probe, i)["channels"].toInt(), 1);
    EXPECT_EQ(tvx::test::stream(probe, i)["sample_rate"].toString().toDouble(), quad->asbd().mSampleRate);
  }
}

TEST_F(RecorderSoundTest, NoCapturingDeviceMakesNoGrabberAndNoTrack) {
  prepare(scannedDevices());
  EXPECT_TRUE(recorder->audioGrabbers().isEmpty());
  EXPECT_TRUE(SGGrabberManager::grabbers().isEmpty());
  EXPECT_FALSE(recorder->tavoluxAudioInUse());
  SGGrabberManager::ProcessState(6);
  SGGrabberManager::IdleProc();
  finish();
  EXPECT_EQ(coordinator.reports, 0);
  EXPECT_EQ(tvx::test::pactl({"get-default-sink"}), "usb_headset");
  auto read = MovieFile::open(path);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->trackCount(), 0u);
}

TEST_F(RecorderSoundTest, SystemAudioIsOursWhileRecordingHeardOnTheOldOutputAndRestoredAfter) {
  ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());
  AudioDeviceList devices = scannedDevices();
  ASSERT_TRUE(devices.first()->is2ChannelSoundFlower());
  devices.first()->setEnableCapturing(1);
  prepare(devices);
  EXPECT_TRUE(recorder->tavoluxAudioInUse());
  EXPECT_EQ(tvx::test::pactl({"get-default-sink"}), "tavolux_audio");
  ASSERT_EQ(recorder->audioGrabbers().size(), 1);
  const Ref<AudioGrabber> g = recorder->audioGrabbers().first();
  {
    tvx::test::MonitorListener headsetEar("usb_headset.monitor");
    tvx::test::Tone tone(nullptr);  // what the system plays now goes to our sink
    ASSERT_TRUE(tone.ok());
    SGGrabberManager::ProcessState(6);
    ASSERT_TRUE(recordUntil([&] { return samplesOf(g) >= 22050; }));
    EXPECT_TRUE(headsetEar.waitForSound());  // and the user still hears it
  }
  finish();
  EXPECT_EQ(tvx::test::pactl({"get-default-sink"}), "usb_headset");
  auto read = MovieFile::open(path);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->trackCount(), 1u);
  EXPECT_EQ(read->track(0)->name(), devices.first()->deviceName());
  EXPECT_GT(peakOf(0), 0.1f);
}

TEST_F(RecorderSoundTest, ADeviceGoneSinceTheChoiceLeavesNoTrackAndTheNumberedLine) {
  const QString module = tvx::test::pactl({"load-module", "module-null-source", "source_name=capture_gone", "channels=2",
                                      "description=Gone"});
  ASSERT_FALSE(module.isEmpty());
  refresh();
  AudioDeviceList devices = scannedDevices();
  named(devices, "Gone")->setEnableCapturing(1);
  devices << monitorOf("test_speakers", "Test Speakers");
  tvx::test::pactl({"unload-module", module});
  refresh();
  LogCapture log;
  prepare(devices);
  EXPECT_TRUE(log.contains("AudioGrabber/Error 0x43 received."));
  ASSERT_EQ(recorder->audioGrabbers().size(), 2);
  const Ref<AudioGrabber> gone = recorder->audioGrabbers()[0], speakers = recorder->audioGrabbers()[1];
  EXPECT_FALSE(gone->initialized());
  SGGrabberManager::ProcessState(6);
  ASSERT_TRUE(recordUntil([&] { return samplesOf(speakers) >= 4410; }));
  finish();
  EXPECT_EQ(coordinator.grabberReports(), QList<AudioGrabber*>{speakers.get()});
  auto read = MovieFile::open(path);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->trackCount(), 1u);
  EXPECT_EQ(read->track(0)->name(), "Test Speakers");
}

class NoEnding : public RecordingCoordinatorDelegate {
  void stopRecord() override {}
  void doneRecording() override {}
};

TEST_F(RecorderSoundTest, TheCoordinatorWaitsForEveryGrabberThatOpenedByItsDevice) {
  NoEnding delegate;
  RecordingCoordinator coordinator(&delegate);
  auto request = [](const AudioDeviceList& devices) {
    QList<QVariantMap> out;
    for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) out << v.toMap();
    return out;
  };
  movie = MovieWriter::create(dir.filePath("sources.mov"));
  ASSERT_NE(movie, nullptr);
  // No device captures: no sound, and the component is closed again.
  EXPECT_EQ(GrabberRecordingSound::make(*movie, request(scannedDevices()), coordinator), nullptr);
  EXPECT_EQ(SGGrabberManager::grabberState(), 0);

  const QString module = tvx::test::pactl({"load-module", "module-null-source", "source_name=capture_gone",
                                           "channels=2", "description=Gone"});
  ASSERT_FALSE(module.isEmpty());
  refresh();
  AudioDeviceList devices = scannedDevices();
  named(devices, "Gone")->setEnableCapturing(1);
  named(devices, "Pipe Input")->setEnableCapturing(1);
  devices << monitorOf("test_speakers", "Pipe Input");  // a second device of the same name
  tvx::test::pactl({"unload-module", module});
  refresh();
  LogCapture log;
  auto sound = GrabberRecordingSound::make(*movie, request(devices), coordinator);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->sources(),
            (QStringList{"sound grabber of \"Pipe Input\"", "sound grabber of \"Pipe Input\" (2)"}));
  EXPECT_TRUE(log.contains("The sound grabber of \"Gone\" cannot be opened; recording without it"));
  // The streams run from preparing on (what they give before the real start is not written).
  EXPECT_EQ(SGGrabberManager::grabberState(), 6);
  sound.reset();  // ended early: the component is closed all the same
  EXPECT_EQ(SGGrabberManager::grabberState(), 0);
}

}  // namespace
}  // namespace tvx::recorder
