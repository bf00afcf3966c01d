// Sound capture into movies: the manager's state machine, the grabber's sample arithmetic on a
// real movie writer, the capture queue's overflow, and on the private server a pipe source fed
// known sound, read back with our reader and with ffprobe/ffmpeg.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "PulseTestSupport.h"
#include "audio/AudioCaptureQueue.h"
#include "audio/AudioGrabber.h"
#include "audio/AudioMeter.h"
#include "audio/MovieCreator.h"
#include "clips/TrackMetadata.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {
namespace {

// Leaves the manager as a new process finds it.
void resetManager() {
  // The order matters: request 4 ends the capture, and request 2 then brings the state back to 0,
  // as the last two steps of ProcessStateTable show.
  SGGrabberManager::ProcessState(4);
  SGGrabberManager::ProcessState(2);
}

// Ends a capture as the recorder does: the manager's stop (7) or none, then done, and the movie
// finished.
void finishMovie() {
  // The manager is brought down while the movie that its grabbers write to is still open;
  // DoneMovie then closes it.
  resetManager();
  MovieCreator::DoneMovie();
}
void stopAndFinishMovie() {
  SGGrabberManager::ProcessState(7);
  finishMovie();
}

// ffprobe reads the movie without an error.
void expectReadableByFfprobe(const QString& path) {
  // With "-v error" ffprobe prints nothing but errors; the exit code is what decides here.
  int exitCode = -1;
  test::runTool({"ffprobe", "-v", "error", path}, &exitCode);
  EXPECT_EQ(exitCode, 0) << path.toStdString();
}

// Walks one sequence through the manager, so a row is valid only after the rows before it. A new
// step in the middle changes the starting state of those that follow.
TEST(SGGrabberManager, ProcessStateTable) {
  resetManager();
  struct Step {
    int request, state;
    bool realStart;
  };
  // Request and resulting state differ in three rows: 9 resumes to state 6, 7 sent in state 8 also
  // gives 6 and has to be sent again to reach 7, and 2 ends in state 0. realStart turns true with
  // the first 6 and is still true after the last row, so a reset manager may carry it over until
  // request 1 clears it.
  const std::vector<Step> steps = {
      {1, 1, false}, {3, 3, false}, {6, 6, true},  {8, 8, true},  {9, 6, true}, {8, 8, true},
      {7, 6, true},  // a stop while paused resumes first
      {6, 6, true},  // the current state again: nothing
      {7, 7, true},  {5, 5, true},  {5, 5, true}, {4, 4, true},  {2, 0, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.request);
    SGGrabberManager::ProcessState(s.request);
    EXPECT_EQ(SGGrabberManager::grabberState(), s.state);
    EXPECT_EQ(SGGrabberManager::realStart(), s.realStart);
  }
  EXPECT_FALSE(SGGrabberManager::seqGrab());
}

// Drives the grabber and the manager by direct calls, without a sound server. The device is made
// by hand, but the movie is a real file, so the counts come from real tracks.
class GrabberWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager's state is static and outlives a test, so it is reset both before and after.
    resetManager();
    ASSERT_TRUE(dir.isValid());
    movie = MovieWriter::create(dir.filePath("m.mov"));
    ASSERT_NE(movie, nullptr);
  }
  // Runs before the members are destroyed, so the manager is reset while `movie` still exists; the
  // grabbers were given a plain pointer to it.
  void TearDown() override { resetManager(); }
  // A grabber whose track is made by hand, as after its first buffer.
  Ref<AudioGrabber> grabberWithTrack(const AudioStreamBasicDescription& f, bool capture = false) {
    auto device = AudioDevice::stereo(7, 2, 1, 2, "Mic", true);
    // Set before the grabber is made. Of two grabbers, one made with capturing on and one with it
    // off, the manager lists a single instance.
    device->setEnableCapturing(capture);
    auto g = AudioGrabber::initWithRecordDevice(device, f, movie.get());
    MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, 44100);
    AudioEncoderSettings s;
    s.codec = fourCC("sowt");
    // The description is that of 'sowt' whatever `f` says. The tests count samples and durations,
    // and the bytes they write are not real AAC.
    g->setAudioDescriptionHandle(t->addSampleDescription(AudioEncoder::create(s)->sampleDescription()));
    g->setTrack(t);
    g->setASBD(f);
    return g;
  }
  // Packs packets in the layout of AudioStreamPacketDescription: the start offset in bytes 0 to 7,
  // the frame count in 8 to 11 and the size in 12 to 15. The frame count is left at 0, so a
  // duration has to come from the format's frames per packet.
  static QByteArray records(const std::vector<std::pair<int64_t, uint32_t>>& packets) {
    QByteArray out;
    for (auto [start, size] : packets) {
      char r[16];
      const uint32_t frames = 0;
      std::memcpy(r, &start, 8);
      std::memcpy(r + 8, &frames, 4);
      std::memcpy(r + 12, &size, 4);
      out.append(r, 16);
    }
    return out;
  }
  QTemporaryDir dir;
  std::unique_ptr<MovieWriter> movie;
};

TEST_F(GrabberWriteTest, SampleCountsOfFixedAndVariablePackets) {
  AudioStreamBasicDescription pcm;
  pcm.mSampleRate = 44100;
  pcm.mFormatID = kAudioFormatLinearPCM;
  pcm.mBytesPerPacket = pcm.mBytesPerFrame = 4;
  pcm.mFramesPerPacket = 1;
  pcm.mChannelsPerFrame = 2;
  pcm.mBitsPerChannel = 16;
  AudioStreamBasicDescription vbr = pcm;
  vbr.mFormatID = kAudioFormatMPEG4AAC;
  // Zero means that packet sizes vary, so they have to be taken from the records.
  vbr.mBytesPerPacket = 0;
  vbr.mFramesPerPacket = 1024;
  std::vector<char> data(4096, 1);
  struct Case {
    const char* name;
    AudioStreamBasicDescription format;
    QByteArray packets;
    OSStatus status;
    uint64_t samples;
    int64_t duration;
  };
  // The buffer has 4096 bytes. As PCM that is 4096 / 4 = 1024 samples. The three records add up to
  // exactly 100 + 300 + 3696 = 4096 bytes and give three samples of 1024 frames. In the next case
  // the second record would end at 4000 + 200 = 4200, past the buffer: the first packet stays
  // written and the error is returned. Fifteen bytes hold no whole record of 16, which counts as
  // no packets and not as an error.
  const std::vector<Case> cases = {
      {"16-bit stereo", pcm, {}, 0, 1024, 1024},
      {"three packet records", vbr, records({{0, 100}, {100, 300}, {400, 3696}}), 0, 3, 3 * 1024},
      {"a record past the buffer stops it", vbr, records({{0, 100}, {4000, 200}}), AudioGrabber::kErrAddPacket, 1, 1024},
      {"a negative offset", vbr, records({{-8, 16}}), AudioGrabber::kErrAddPacket, 0, 0},
      {"records shorter than one", vbr, QByteArray(15, 0), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The cases share one movie, but each gets a track of its own, so its counts start at zero.
    auto g = grabberWithTrack(c.format);
    EXPECT_EQ(AudioGrabber::WriteToMovie(g.get(), data.data(), data.size(), nullptr, 0, &c.packets, nullptr), c.status);
    // Expected after a failed write too, so an error must not leave the data procedure marked as
    // running.
    EXPECT_TRUE(g->dataProcFinished());
    EXPECT_EQ(g->track()->sampleCount(), c.samples);
    EXPECT_EQ(g->track()->mediaDuration(), c.duration);
    // Compares two truth values: the message has to appear in the two failing cases and must be
    // absent from the other three.
    EXPECT_EQ(log.contains(QStringLiteral("AudioGrabber/Error 0x8 received.")), c.status == AudioGrabber::kErrAddPacket);
  }
}

TEST_F(GrabberWriteTest, ADeviceNotToBeRecordedGetsNoData) {
  SGGrabberManager::ProcessState(1);
  AudioStreamBasicDescription pcm;
  // One frame per packet of 4 bytes, so the 400 bytes used below are 100 samples.
  pcm.mBytesPerPacket = 4;
  pcm.mFramesPerPacket = 1;
  auto recorded = grabberWithTrack(pcm, true);
  auto other = grabberWithTrack(pcm, false);
  // The grabber of the device that is not to be recorded is not on the manager's list, which is
  // why the callback passes it by.
  ASSERT_EQ(SGGrabberManager::instances().size(), 1);
  std::vector<char> data(400, 1);
  SGGrabberManager::DoPrepare();
  SGGrabberManager::WriteCallback(nullptr, data.data(), data.size(), nullptr, nullptr, 0);
  EXPECT_EQ(recorded->track()->sampleCount(), 0u);  // before the real start nothing is written
  // From here the same callback with the same data writes to the track; the one difference is the
  // real start.
  SGGrabberManager::ProcessState(6);
  SGGrabberManager::WriteCallback(nullptr, data.data(), data.size(), nullptr, nullptr, 0);
  EXPECT_EQ(recorded->track()->sampleCount(), 100u);
  EXPECT_EQ(other->track()->sampleCount(), 0u);
}

TEST(MovieCreator, AnEmptyCaptureDeletesTheFileAndOneWithSoundIsReadableByAll) {
  QTemporaryDir dir;
  const QString empty = dir.filePath("empty.mov"), full = dir.filePath("full.mov");
  // Nothing is added to this movie, so DoneMovie removes the file and leaves no empty one behind.
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(empty));
  MovieCreator::DoneMovie();
  EXPECT_FALSE(QFile::exists(empty));
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(full));
  MovieTrackWriter* t = MovieCreator::MovieReference()->addTrack(TrackKind::Sound, 44100);
  AudioEncoderSettings s;
  s.codec = fourCC("sowt");
  t->addSampleDescription(AudioEncoder::create(s)->sampleDescription());
  // One second of silence: 44100 frames of 4 bytes, appended as 44100 samples with a duration of 1
  // each.
  std::vector<char> data(44100 * 4, 0);
  ASSERT_TRUE(t->appendSamples(data.data(), data.size(), 44100, 1));
  MovieCreator::DoneMovie();
  ASSERT_TRUE(QFile::exists(full));
  // Qt keeps the current user's rights in bits of their own beside the owner's, hence the doubled
  // flags. The mask takes in owner, user, group and others, so the comparison also fails on a
  // write right for group or others. The result corresponds to mode 0644.
  EXPECT_EQ(QFileInfo(full).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
  MovieCreator::DoneMovie();  // nothing kept: nothing happens
  EXPECT_TRUE(QFile::exists(full));
}

// Losing data must not shift what comes later. The expected output is 1000 bytes of 1, then 400
// lost and 40 gap bytes as zeros, then 200 bytes of 3, together 1640. pushedBytes counts the lost
// and the gap bytes as well, while droppedBytes counts the lost ones alone.
TEST(AudioCaptureQueue, AnOverflowComesOutAsSilenceInPlaceOfTheLostSpan) {
  AudioCaptureQueue q(1024, 4);
  std::vector<uint8_t> a(1000, 1), b(400, 2), c(200, 3);
  q.push(a.data(), a.size());
  q.push(b.data(), b.size());  // does not fit: lost
  q.push(nullptr, 40);         // a gap in the recording
  std::vector<uint8_t> out;
  // Appends, because a drain may hand its data over in several pieces.
  auto sink = [&](const void* d, size_t n) { out.insert(out.end(), (const uint8_t*)d, (const uint8_t*)d + n); };
  q.drain(sink);
  // With this push there is sound after the lost span, so the silence comes out ahead of it and
  // keeps it in its place.
  q.push(c.data(), c.size());
  q.drain(sink);
  EXPECT_EQ(q.pushedBytes(), 1640u);
  EXPECT_EQ(q.droppedBytes(), 400u);
  ASSERT_EQ(out.size(), 1640u);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 1000, [](uint8_t x) { return x == 1; }));
  EXPECT_TRUE(std::all_of(out.begin() + 1000, out.begin() + 1440, [](uint8_t x) { return x == 0; }));
  EXPECT_TRUE(std::all_of(out.begin() + 1440, out.end(), [](uint8_t x) { return x == 3; }));
  EXPECT_TRUE(q.takeOverflowNotice());
  EXPECT_FALSE(q.takeOverflowNotice());  // one notice
  q.push(a.data(), a.size());
  q.push(a.data(), a.size());  // lost at the end: only a final drain hands it out
  out.clear();
  // The queue was empty, so the first 1000 bytes fit and the second 1000 do not. The final drain
  // gives the first as they are and adds 1000 bytes for the lost ones, 2000 in all.
  q.drain(sink, true);
  EXPECT_EQ(out.size(), 2000u);
}

// ---- on the private server -------------------------------------------------------------------

// 16-bit stereo at 44.1 kHz (the pipe source's format): frame f holds a ramp that identifies it.
std::vector<int16_t> knownSound(int first, int frames) {
  std::vector<int16_t> v(size_t(frames) * 2);
  for (int f = 0; f < frames; ++f) {
    // The + 1 keeps zero out of the ramp, so silence can be told from sound. The right channel is
    // the negative of the left, which would expose swapped channels. Frame 22050 holds 22051 and
    // -22051; the ramp starts over at frame 30000.
    v[2 * f] = int16_t((first + f) % 30000 + 1);
    v[2 * f + 1] = int16_t(-((first + f) % 30000 + 1));
  }
  return v;
}

// Records from the private server's sources into a movie file. The pipe source plays whatever a
// test writes into its fifo, so the recorded samples can be compared one by one.
class CaptureServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    AudioHardwareSystem::setBackend(nullptr);
    resetManager();
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("capture.mov");
    fifo = test::pipeSourceFifo();
    // The pipe source makes up silence while no writer has the pipe open, so the test holds it
    // open from before the recording starts until it ends: then the source gives exactly what
    // was fed.
    writer = ::open(fifo.toUtf8().constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
  }
  void TearDown() override {
    if (writer >= 0) ::close(writer);
    // TearDown also runs when SetUp skipped the test. `writer` is then still -1 and the manager
    // was not used, so there is nothing more to do.
    if (!test::privatePulseServerSkipReason().isNull()) return;
    resetManager();
    // Closes a movie left open by a test that stopped at a failed ASSERT. After a test that
    // finished its movie this call does nothing.
    MovieCreator::DoneMovie();
  }
  static Ref<AudioDevice> device(const QString& source, const QString& name, uint32_t channels) {
    auto d = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID(source, true), channels, 1, 2, name, true);
    d->setSGUID(source);
    d->setEnableCapturing(1);
    return d;
  }
  // Writes the frames into the pipe source and waits (bounded) until the server has read them.
  void feed(const std::vector<int16_t>& sound) {
    const int fd = writer;
    const char* bytes = reinterpret_cast<const char*>(sound.data());
    size_t left = sound.size() * 2;
    // A pipe may take fewer bytes than offered, so the rest is written in further rounds.
    while (left > 0) {
      const ssize_t n = ::write(fd, bytes, left);
      ASSERT_GT(n, 0);
      bytes += n;
      left -= size_t(n);
    }
    // FIONREAD gives the bytes still unread in the pipe; starting at 1 lets the first check decide
    // by the ioctl's answer. An empty pipe means that the server has read the sound, not that it
    // has reached a grabber, so the tests go on to call waitForReceived.
    int queued = 1;
    for (int i = 0; i < 1000 && ioctl(fd, FIONREAD, &queued) == 0 && queued > 0; ++i) std::this_thread::yield();
  }
  QTemporaryDir dir;
  QString path, fifo;
  int writer = -1;
};

TEST_F(CaptureServerTest, APipeSourceGivesOneNamedTrackWithTheSamplesFed) {
  // The movie has to exist first: the grabbers below are given none, and their tracks end up in
  // this one.
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(path));
  SGGrabberManager::ProcessState(1);
  auto pipe = device("test_pipe", "Pipe Input", 2);
  auto quad = device("test_interface", "Four Channel Interface", 4);
  auto g = AudioGrabber::initWithRecordDevice(pipe, pipe->asbd());
  auto g2 = AudioGrabber::initWithRecordDevice(quad, quad->asbd());
  SGGrabberManager::ProcessState(3);
  SGGrabberManager::DoPrepare();
  SGGrabberManager::ProcessState(6);
  const std::vector<int16_t> sound = knownSound(0, 66150);  // 1.5 s
  feed(sound);
  // The vector counts 16-bit values, hence the factor 2: 66150 frames are 264600 bytes. Received
  // bytes are counted on arrival, before they are written to the movie.
  ASSERT_TRUE(g->waitForReceived(sound.size() * 2, 10));
  ASSERT_TRUE(g2->waitForReceived(4 * 4 * 441, 10));  // the second device's first buffers
  EXPECT_GE(g->firstBufferTime(), 0);
  SGGrabberManager::IdleProc();
  stopAndFinishMovie();

  auto movie = MovieFile::open(path);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->trackCount(), 2u);
  MovieTrack* t = movie->track(0);
  EXPECT_EQ(t->name(), "Pipe Input");
  EXPECT_EQ(movie->track(1)->name(), "Four Channel Interface");
  EXPECT_NEAR(double(t->duration()) / movie->timeScale(), 1.5, 0.05);
  QByteArray bytes;
  uint32_t count = 0;
  // Samples are numbered from 1.
  ASSERT_TRUE(t->readSamples(1, uint32_t(t->sampleCount()), &bytes, &count));
  EXPECT_EQ(count, 66150u);
  EXPECT_TRUE(bytes == QByteArray(reinterpret_cast<const char*>(sound.data()), int(sound.size() * 2)));
  // An independent reader sees the same sound.
  EXPECT_EQ(test::runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                           "-of", "csv=p=0", path}).trimmed(), "pcm_s16le");
  const QByteArray decoded = test::runTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"});
  EXPECT_TRUE(decoded == bytes);
  // The owner's bits are left out of the mask; group and others may read and not write.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup |
                                             QFileDevice::WriteGroup),
            QFileDevice::ReadOther | QFileDevice::ReadGroup);
}

TEST_F(CaptureServerTest, APauseLeavesItsSpanOut) {
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(path));
  SGGrabberManager::ProcessState(1);
  auto pipe = device("test_pipe", "Pipe Input", 2);
  auto g = AudioGrabber::initWithRecordDevice(pipe, pipe->asbd());
  // Another listener keeps the pipe source reading while our stream is corked.
  const QString loopback = test::pactl({"load-module", "module-loopback", "source=test_pipe", "sink=test_speakers"});
  ASSERT_FALSE(loopback.isEmpty());
  SGGrabberManager::ProcessState(3);
  SGGrabberManager::ProcessState(6);
  const auto a = knownSound(0, 22050), b = knownSound(22050, 22050), c = knownSound(44100, 22050);
  feed(a);
  ASSERT_TRUE(g->waitForReceived(a.size() * 2, 10));
  SGGrabberManager::ProcessState(8);
  feed(b);  // paused: not recorded
  SGGrabberManager::ProcessState(9);
  feed(c);
  // The paused part does not count as received: 22050 + 22050 frames of 4 bytes are 176400 bytes.
  ASSERT_TRUE(g->waitForReceived((a.size() + c.size()) * 2, 10));
  finishMovie();
  // The server is shared with other tests, which would otherwise go on hearing the pipe on
  // test_speakers.
  test::pactl({"unload-module", loopback});
  auto movie = MovieFile::open(path);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->trackCount(), 1u);
  QByteArray bytes;
  uint32_t count = 0;
  ASSERT_TRUE(movie->track(0)->readSamples(1, uint32_t(movie->track(0)->sampleCount()), &bytes, &count));
  // The second part follows the first without a gap. The left channel goes from 22050 in the last
  // frame of `a` straight to 14101 in the first of `c`, since 44100 % 30000 + 1 = 14101.
  QByteArray expected(reinterpret_cast<const char*>(a.data()), int(a.size() * 2));
  expected.append(reinterpret_cast<const char*>(c.data()), int(c.size() * 2));
  EXPECT_EQ(count, 44100u);
  EXPECT_TRUE(bytes == expected);
}

TEST_F(CaptureServerTest, ADeviceThatVanishesEndsItsStreamAndTheMovieStaysValid) {
  // The source comes from a module of its own, so it can be unloaded in the middle of the capture
  // without touching the others.
  const QString module = test::pactl({"load-module", "module-null-source", "source_name=capture_gone", "channels=2",
                                      "description=Gone"});
  ASSERT_FALSE(module.isEmpty());
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(path));
  SGGrabberManager::ProcessState(1);
  auto gone = device("capture_gone", "Gone", 2);
  auto g = AudioGrabber::initWithRecordDevice(gone, gone->asbd());
  SGGrabberManager::ProcessState(3);
  SGGrabberManager::ProcessState(6);
  ASSERT_TRUE(g->waitForReceived(4 * 4410, 10));  // some sound arrived
  LogCapture log;
  test::pactl({"unload-module", module});
  // This byte count cannot be reached, so the call is in effect a wait for the end of the stream,
  // limited by its second argument.
  ASSERT_TRUE(g->waitForReceived(UINT64_MAX, 10) || g->streamEnded());
  EXPECT_TRUE(g->streamEnded());
  finishMovie();
  EXPECT_EQ(log.lines().filter("Sound capture of 'Gone' ended").size(), 1);
  auto movie = MovieFile::open(path);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->trackCount(), 1u);
  // What had arrived before the source went away, 4 * 4410 bytes or 4410 frames, has to be in the
  // movie.
  EXPECT_GE(movie->track(0)->sampleCount(), 4410u);
  expectReadableByFfprobe(path);
}

TEST_F(CaptureServerTest, AMainThreadStalledPastTheQueueWritesTheLostSpanAsSilence) {
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(path));
  SGGrabberManager::ProcessState(1);
  auto pipe = device("test_pipe", "Pipe Input", 2);
  auto g = AudioGrabber::initWithRecordDevice(pipe, pipe->asbd());
  SGGrabberManager::ProcessState(3);
  SGGrabberManager::ProcessState(6);
  LogCapture log;
  // Five seconds arrive while the main thread drains nothing: the queue holds four.
  const auto stalled = knownSound(0, 5 * 44100), after = knownSound(5 * 44100, 22050);
  feed(stalled);
  // Lost bytes count as received too; otherwise this wait could not succeed with a queue smaller
  // than the sound.
  ASSERT_TRUE(g->waitForReceived(stalled.size() * 2, 20));
  // Empties the queue before more is fed, so that `after` finds room and is not lost as well.
  SGGrabberManager::IdleProc();  // the main thread is back
  feed(after);
  ASSERT_TRUE(g->waitForReceived((stalled.size() + after.size()) * 2, 10));
  stopAndFinishMovie();
  EXPECT_EQ(log.lines().filter("Sound capture of 'Pipe Input' fell behind").size(), 1);

  auto movie = MovieFile::open(path);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->trackCount(), 1u);
  QByteArray bytes;
  uint32_t count = 0;
  ASSERT_TRUE(movie->track(0)->readSamples(1, uint32_t(movie->track(0)->sampleCount()), &bytes, &count));
  // 220500 stalled frames and 22050 later ones, 242550 in all.
  ASSERT_EQ(count, 5u * 44100 + 22050);  // the track keeps its length
  const auto* got = reinterpret_cast<const int16_t*>(bytes.constData());
  // Every frame is at its own time: what was fed, or silence where sound was lost ...
  size_t kept = 0, silent = 0;
  for (size_t f = 0; f < stalled.size() / 2; ++f) {
    const bool same = got[2 * f] == stalled[2 * f] && got[2 * f + 1] == stalled[2 * f + 1];
    const bool zero = got[2 * f] == 0 && got[2 * f + 1] == 0;
    ASSERT_TRUE(same || zero) << "frame " << f;
    // Counts the unbroken run from frame 0 and stops growing at the first frame that differs,
    // whereas `silent` counts zero frames wherever they are. No frame can be both, as the ramp has
    // no zeros.
    if (same && kept == f) ++kept;
    silent += zero;
  }
  // ... the queue's four seconds (and a little it keeps for its bookkeeping) came through,
  // what did not fit is silence ...
  EXPECT_GE(kept, 4u * 44100 - 4410);
  // About one of the five seconds does not fit; half a second of silence is enough for the check.
  EXPECT_GE(silent, 44100u / 2);
  // ... and what came after the stall is as fed.
  EXPECT_TRUE(std::equal(after.begin(), after.end(), got + stalled.size()));
}

// ---- a sound server that dies -----------------------------------------------------------------

constexpr char kDyingServerVariable[] = "TAVOLUX_TEST_DYING_SERVER_PID";
constexpr char kDyingMovieVariable[] = "TAVOLUX_TEST_DYING_SERVER_MOVIE";

// Runs only as the child process of the next test, on a sound server of that test's own: a
// capture and the level meter run on its sine source until the child kills the server.
TEST(CaptureServerDiesChild, CapturesAndMetersUntilTheServerDies) {
  // In an ordinary run the variable is unset and reads as 0, so the test skips itself.
  const qint64 serverPid = qEnvironmentVariableIntValue(kDyingServerVariable);
  if (!serverPid) GTEST_SKIP() << "runs as the child process of TheServerDyingMidCaptureEndsCaptureAndMeter";
  const QString path = qEnvironmentVariable(kDyingMovieVariable);
  resetManager();
  ASSERT_TRUE(MovieCreator::CreateMovieWithName(path));
  SGGrabberManager::ProcessState(1);
  auto sine = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("dying_sine", true), 1, 0, 0, "Dying Sine", true);
  sine->setSGUID("dying_sine");
  sine->setEnableCapturing(1);
  auto g = AudioGrabber::initWithRecordDevice(sine, sine->asbd());
  auto meter = alloc<AudioMeter>();
  meter->awakeFromNib();
  ASSERT_TRUE(meter->setAudioDevice(sine));
  SGGrabberManager::ProcessState(3);
  SGGrabberManager::ProcessState(6);
  ASSERT_TRUE(g->waitForReceived(2 * 4410, 10));  // a tenth of a second arrived
  // Writes the sound received so far into the movie while the server is still alive.
  SGGrabberManager::IdleProc();
  LogCapture log;
  // SIGKILL gives the server no chance to close its connections in an orderly way.
  ASSERT_EQ(::kill(pid_t(serverPid), SIGKILL), 0);
  ASSERT_TRUE(g->waitForReceived(UINT64_MAX, 10) || g->streamEnded());
  EXPECT_TRUE(g->streamEnded());
  // The meter hears of it on the main thread and shows that it has no device.
  QElapsedTimer waited;
  waited.start();
  while (meter->currentAudioDevice() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(meter->currentAudioDevice(), nullptr);
  EXPECT_FALSE(meter->display().msgHidden);
  stopAndFinishMovie();
  EXPECT_EQ(log.lines().filter("Sound capture of 'Dying Sine' ended").size(), 1);
  EXPECT_EQ(log.lines().filter("Level meter of 'Dying Sine' ended").size(), 1);
}

// The parent starts a server and runs this same test program again as a client of it. The client
// kills the server and finishes its movie; the parent then examines the file. A separate process
// is used so that PULSE_SERVER can point at the server that will die.
TEST(CaptureServerDies, TheServerDyingMidCaptureEndsCaptureAndMeterAndTheMovieStaysValid) {
  if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "needs the pulseaudio program";
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkpath("runtime"));
  QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString socket = root.filePath("native"), script = root.filePath("dying.pa");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                           "load-module module-sine-source source_name=dying_sine rate=44100 frequency=440\n")
                .arg(socket).toUtf8());
  }
  // The server lives in a home of its own, apart from the test run's.
  QProcessEnvironment serverEnv = QProcessEnvironment::systemEnvironment();
  serverEnv.insert("HOME", root.path());
  serverEnv.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
  serverEnv.insert("XDG_CONFIG_HOME", root.filePath("config"));
  serverEnv.remove("PULSE_SERVER");
  QProcess server;
  server.setProcessEnvironment(serverEnv);
  server.setStandardOutputFile(QProcess::nullDevice());
  server.setStandardErrorFile(QProcess::nullDevice());
  // "-n" keeps the default script from loading, so the server has just the two modules of the
  // script above. Without the idle setting it could exit before a client connects, and without a
  // pid file it can run next to another server.
  server.start("pulseaudio", {"-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                              "--disable-shm=yes"});
  ASSERT_TRUE(server.waitForStarted(10000));
  bool up = false;
  QElapsedTimer waited;
  waited.start();
  // A started process is not yet a server that answers. The loop asks until the sine source is
  // listed, and gives up after ten seconds or when the server has exited.
  while (!up && waited.elapsed() < 10000 && server.state() == QProcess::Running) {
    int code = -1;
    test::runTool({"pactl", "-s", "unix:" + socket, "list", "short", "sources"}, &code);
    up = code == 0 && test::runTool({"pactl", "-s", "unix:" + socket, "list", "short", "sources"}).contains("dying_sine");
  }
  ASSERT_TRUE(up) << "the test's own sound server did not come up";

  const QString path = root.filePath("dying.mov");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", "unix:" + socket);
  env.insert(kDyingServerVariable, QString::number(server.processId()));
  env.insert(kDyingMovieVariable, path);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CaptureServerDiesChild.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  // Done before the child's result is asserted. A child that failed early has not killed the
  // server, which would otherwise still be running when the test returns.
  if (server.state() != QProcess::NotRunning) {
    server.kill();
    server.waitForFinished(10000);
  }
  ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
  // Exit code 0 is not enough: a child whose test skipped itself would return it too, but would
  // report 0 tests passed.
  ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

  // The movie is finished and readable, with the sound from before the server died.
  auto movie = MovieFile::open(path);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->trackCount(), 1u);
  EXPECT_EQ(movie->track(0)->name(), "Dying Sine");
  EXPECT_GE(movie->track(0)->sampleCount(), 4410u);
  expectReadableByFfprobe(path);
}

}  // namespace
}  // namespace tvx
