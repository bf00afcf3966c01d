// The clip audio player on the private sound server: its stream is heard on the default sink's
// monitor from the clip's start, and it stops by itself at the end of the data.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <cmath>

#include "PulseTestSupport.h"
#include "clips/AudioTrackPlayer.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {
namespace {

TEST(ClipSoundServer, TheDefaultSinkHearsAClipFromItsStart) {
  TVX_REQUIRE_PRIVATE_PULSE();
  AudioHardwareSystem::setBackend(nullptr);
  QTemporaryDir dir;
  const QString path = dir.filePath("short.mov");
  {
    // 0.25 s of a loud tone: heard at all only when the clip is heard from its start.
    AudioEncoderSettings s;
    s.codec = fourCC("sowt");
    auto enc = AudioEncoder::create(s);
    ASSERT_TRUE(enc);
    auto movie = MovieWriter::create(path);
    MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
    const uint32_t d = t->addSampleDescription(enc->sampleDescription());
    std::vector<float> pcm(size_t(44100 / 4) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i / 2) / 44100));
    std::vector<EncodedSample> out;
    ASSERT_TRUE(enc->encode(pcm.data(), int(pcm.size() / 2), &out));
    ASSERT_TRUE(enc->complete(&out));
    ASSERT_TRUE(appendEncodedSamples(t, out, d));
    ASSERT_TRUE(movie->close());
  }
  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  const QString sink = test::pactl({"get-default-sink"});
  test::MonitorListener monitor(sink + ".monitor");
  ASSERT_TRUE(monitor.started());
  ASSERT_TRUE(monitor.waitForQuiet());
  const long before = monitor.loudSamples();

  AudioTrackPlayer player(file->track(0));
  const double start = 0;
  player.doStartMoviePreview(&start);
  ASSERT_TRUE(player.playerRunning());
  EXPECT_TRUE(monitor.waitForSound(before));
  // The end of the data stops the player on the main thread.
  QDeadlineTimer deadline(10000);
  while (player.playerRunning() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_FALSE(player.playerRunning());
  monitor.stop();
}

}  // namespace
}  // namespace tvx
