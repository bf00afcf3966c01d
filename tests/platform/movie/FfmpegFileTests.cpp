// Files made by FFmpeg's own muxers open and decode through our reader: QuickTime and MP4 through
// our atom code, Matroska, WebM and AVI through libavformat. Frames are compared with what the
// ffmpeg tool decodes from the same file.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "MovieTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"

namespace tvx {
namespace {

// Encodes synthetic pictures and tones with the ffmpeg tool, opens the results through MovieFile
// and checks tracks, timing, codec names and decoded output. The parameterized test takes one
// table row at a time: it makes the file, counts its packets with ffprobe, then compares our
// pictures with the tool's own decode and measures the sound's length and loudness. Separate tests
// cover chapters and names, files that must be refused, sound-only files, AAC channel counts and
// how many samples in-order reading decodes. Each test works in its own temporary directory, so
// they share only constant tables and helpers.
struct Made {
  const char* file;
  QStringList codecArgs;
  // Expected isQuickTime(). It also decides whether sound packet counts can be compared.
  bool quickTime;
  // The codec's name as our configuration reports it, not the encoder's: libx264 in the arguments
  // gives h264 here.
  const char* videoCodec;
  const char* soundCodec;
  // True demands identical colours, false only 35 dB.
  bool exactPixels;
};

// Input 0 is the picture and input 1 the sound. The stream numbers read from ffprobe and the input
// numbers in the chapter test depend on this order.
const QStringList kInputs = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30:duration=1",
                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"};

// The ffmpeg tool's own decode of the output frames 0, 15 and 29, as native ARGB words.
QByteArray ffmpegFrames(const QString& file, const QString& out) {
  // The commas inside eq() are escaped because a bare comma would start the next filter. With
  // -vsync 0 the three chosen frames pass through as they are; otherwise the gaps between them
  // could be filled with repeats. In memory, bgra bytes form an ARGB word on a little-endian
  // machine.
  if (!test::runFfmpeg({"-i", file, "-vf", "select=eq(n\\,0)+eq(n\\,15)+eq(n\\,29)", "-vsync", "0", "-sws_flags",
                        "bicubic+accurate_rnd+full_chroma_int", "-pix_fmt", "bgra", "-f", "rawvideo", out}))
    return {};
  QFile f(out);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Peak signal-to-noise ratio in decibels over red, green and blue; alpha is left out. The rows of
// `theirs` must be packed without padding, with at least width * height words.
double psnrAgainst(const FrameBuffer& ours, const QByteArray& theirs) {
  double sum = 0;
  int n = 0;
  const auto* p = reinterpret_cast<const uint32_t*>(theirs.constData());
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      uint32_t a = ours.pixel(x, y), b = p[y * ours.width() + x];
      for (int s : {16, 8, 0}) {
        double d = double((a >> s) & 0xFF) - double((b >> s) & 0xFF);
        sum += d * d;
        ++n;
      }
    }
  // Identical pictures would divide by zero, so they get 99. One channel off by 1 among the 18432
  // of a 96x64 picture gives about 90.8, so a bound of 99 accepts only equality. The bound of 35
  // allows a mean squared error of about 20.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// Only qtrle asks for exact pixels: it stores RGB without loss, so no colour conversion or lossy
// decoding can make the two sides differ.
const Made kMade[] = {
    {"h264_aac.mov", {"-c:v", "libx264", "-bf", "2", "-g", "10", "-c:a", "aac"}, true, "h264", "aac", false},
    {"mpeg4_mp3.mp4", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, "mpeg4", "mp3", false},
    {"qtrle_pcm.mov", {"-c:v", "qtrle", "-c:a", "pcm_s16le"}, true, "qtrle", "pcm_s16le", true},
    {"h264_alac.mp4", {"-c:v", "libx264", "-c:a", "alac"}, true, "h264", "alac", false},
    {"h264_flac.mkv", {"-c:v", "libx264", "-bf", "3", "-c:a", "flac"}, false, "h264", "flac", false},
    {"vp9_opus.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}, false,
     "vp9", "opus", false},
    {"vp8_vorbis.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis"}, false, "vp8", "vorbis",
     false},
    {"mjpeg_pcm.avi", {"-c:v", "mjpeg", "-q:v", "2", "-c:a", "pcm_s16le"}, false, "mjpeg", "pcm_s16le", false},
};

// GoogleTest finds this by argument type and prints the file name for a parameter instead of its
// raw bytes.
void PrintTo(const Made& m, std::ostream* os) { *os << m.file; }

class FfmpegMadeFileTest : public ::testing::TestWithParam<Made> {};

TEST_P(FfmpegMadeFileTest, OpensAndDecodes) {
  const Made& c = GetParam();
  QTemporaryDir dir;
  QString file = dir.filePath(c.file);
  ASSERT_TRUE(test::runFfmpeg(kInputs + c.codecArgs + QStringList{"-shortest", file}));
  // Without -count_packets ffprobe would not report nb_read_packets, which the sample counts are
  // checked against.
  QJsonObject probe = test::ffprobe(file, {"-count_packets"});
  QString error;
  auto movie = MovieFile::open(file, &error);
  ASSERT_TRUE(movie) << error.toStdString();
  EXPECT_EQ(movie->isQuickTime(), c.quickTime);
  MovieTrack* video = nullptr;
  MovieTrack* sound = nullptr;
  for (size_t i = 0; i < movie->trackCount(); ++i) {
    if (movie->track(i)->kind() == TrackKind::Video && !video) video = movie->track(i);
    if (movie->track(i)->kind() == TrackKind::Sound && !sound) sound = movie->track(i);
  }
  ASSERT_TRUE(video && sound);
  EXPECT_EQ(video->dimensions(), QSizeF(96, 64));
  // The tolerance leaves room for whole packets of encoder delay and padding.
  EXPECT_NEAR(double(movie->duration()) / movie->timeScale(), 1.0, 0.1);
  QJsonObject v = test::stream(probe, 0), a = test::stream(probe, 1);
  EXPECT_EQ(int(video->sampleCount()), v["nb_read_packets"].toString().toInt());
  // Uncompressed sound in QuickTime files has one sample per frame; ffmpeg counts packets.
  if (sound->sampleDuration(1) > 1 || !c.quickTime) {
    EXPECT_EQ(int(sound->sampleCount()), a["nb_read_packets"].toString().toInt());
  }

  auto vc = video->codecConfig(1);
  ASSERT_TRUE(vc);
  EXPECT_EQ(vc->codecName(), c.videoCodec);
  auto reader = VideoFrameReader::create(*video, 1, &error);
  ASSERT_TRUE(reader) << error.toStdString();
  auto out = FrameBuffer::create(96, 64);
  // Frames 0, 15 and 29 (out of order: the reader seeks back for the last one).
  const int frameBytes = 96 * 64 * 4;
  QByteArray theirs = ffmpegFrames(file, dir.filePath("frames.raw"));
  ASSERT_EQ(theirs.size(), 3 * frameBytes);
  for (int n : {15, 0, 29}) {
    int64_t shown = -1;
    // The middle keeps rounding in the time scale from landing on a neighbour. At 600 units per
    // second frame 15 covers 300 to 320, and the formula gives 31 * 600 / 60 = 310.
    int64_t at = (int64_t(2 * n + 1) * movie->timeScale()) / 60;  // the middle of frame n
    ASSERT_TRUE(reader->frameAtTrackTime(at, out.get(), &shown, &error)) << error.toStdString() << " frame " << n;
    // The raw file holds the frames in ascending order whatever order they are requested in, so 0,
    // 15 and 29 map to slots 0, 1 and 2.
    double p = psnrAgainst(*out, theirs.mid((n == 0 ? 0 : n == 15 ? 1 : 2) * frameBytes, frameBytes));
    if (c.exactPixels)
      EXPECT_GE(p, 99) << "frame " << n;
    else
      EXPECT_GE(p, 35) << "frame " << n;
  }

  auto ac = sound->codecConfig(1);
  ASSERT_TRUE(ac);
  EXPECT_EQ(ac->codecName(), c.soundCodec);
  auto decoder = AudioDecoder::create(*ac, &error);
  ASSERT_TRUE(decoder) << error.toStdString();
  std::vector<float> pcm;
  for (uint64_t s = 1; s <= sound->sampleCount();) {
    QByteArray bytes;
    uint32_t got = 0;
    ASSERT_TRUE(sound->readSamples(s, 4096, &bytes, &got, &error)) << error.toStdString();
    decoder->decode(bytes, &pcm);
    // One call may return a run of samples, so the position moves on by the number actually read.
    s += got;
  }
  // Fetches what the decoder still holds back, which would otherwise be missing from the length
  // below.
  decoder->drain(&pcm);
  // The vector interleaves the channels, so its size is divided by the channel count as well as
  // the rate.
  double seconds = double(pcm.size()) / decoder->channels() / decoder->sampleRate();
  EXPECT_NEAR(seconds, 1.0, 0.1);
  double energy = 0;
  for (float x : pcm) energy += double(x) * x;
  // The mean square of such a sine is (1/8)² / 2, about 0.0078; silence or much weaker sound falls
  // below the bound.
  EXPECT_GT(energy / double(pcm.size()), 0.005);  // a sine of amplitude 1/8
}

INSTANTIATE_TEST_SUITE_P(Muxers, FfmpegMadeFileTest, ::testing::ValuesIn(kMade),
                         [](const ::testing::TestParamInfo<Made>& info) {
                           // Test names may not contain dots, so h264_aac.mov becomes
                           // h264_aac_mov. The cast matters because isalnum is undefined for
                           // negative values.
                           std::string name = info.param.file;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(FfmpegFileTest, ChaptersAndNamesOfForeignFiles) {
  QTemporaryDir dir;
  QString meta = dir.filePath("meta.txt");
  QFile f(meta);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\ntitle=One\n"
          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=1000\ntitle=Two\n");
  // Closing flushes the text to disk before ffmpeg reads it.
  f.close();
  QString file = dir.filePath("c.mkv");
  // The metadata file follows the two inputs of kInputs, so it is input 2. It supplies chapters
  // and tags only; the streams are mapped from 0 and 1.
  ASSERT_TRUE(test::runFfmpeg(kInputs + QStringList{"-i", meta, "-map_metadata", "2", "-map_chapters", "2", "-map", "0",
                                                    "-map", "1", "-c:v", "libx264", "-c:a", "flac",
                                                    "-metadata:s:v:0", "title=Screen", "-shortest", file}));
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  std::vector<Chapter> chapters = movie->chapters();
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[1].title, "Two");
  // Chapter times are in 600ths of a second here: 400 ms becomes 240, and the remaining 600 ms
  // becomes 360.
  EXPECT_EQ(chapters[1].start, 240);
  EXPECT_EQ(chapters[1].duration, 360);
  EXPECT_EQ(movie->track(0)->name(), "Screen");
}

TEST(FfmpegFileTest, FilesThatAreNoMovies) {
  QTemporaryDir dir;
  auto refused = [&](const QString& file, const char* why) {
    SCOPED_TRACE(file.toStdString());
    QString error;
    EXPECT_FALSE(MovieFile::open(file, &error));
    EXPECT_TRUE(error.contains(why)) << error.toStdString();
  };
  QString text = dir.filePath("text.mov");
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("this is not a movie at all, just some words in a file\n");
  f.close();
  refused(text, "");
  // Pictures under movie names, and as themselves.
  const QStringList picture = {"-f", "lavfi", "-i", "testsrc2=size=32x24", "-frames:v", "1"};
  for (const char* made : {"png", "jpg", "bmp"}) {
    QString file = dir.filePath(QStringLiteral("picture.") + made);
    ASSERT_TRUE(test::runFfmpeg(picture + QStringList{file}));
    refused(file, "not a movie");
    // The same bytes under a movie extension: the refusal has to come from the content, not the
    // name.
    QString renamed = dir.filePath(QStringLiteral("picture-%1.mov").arg(made));
    ASSERT_TRUE(QFile::copy(file, renamed));
    refused(renamed, "not a movie");
  }
  // A video track in a codec nothing here decodes.
  QString mkv = dir.filePath("unknown.mkv");
  ASSERT_TRUE(test::runFfmpeg(kInputs + QStringList{"-c:v", "libx264", "-c:a", "flac", "-shortest", mkv}));
  QFile m(mkv);
  ASSERT_TRUE(m.open(QIODevice::ReadWrite));
  QByteArray bytes = m.readAll();
  qsizetype at = bytes.indexOf("V_MPEG4/ISO/AVC");
  ASSERT_GE(at, 0);
  // The replacement is also 15 characters long, so the element sizes and offsets in the Matroska
  // file stay valid and only the codec lookup fails.
  bytes.replace(at, 15, "V_QUORV/ISO/AVC");
  // readAll left the position at the end; without the seek the changed copy would be appended
  // after the original.
  m.seek(0);
  m.write(bytes);
  m.close();
  refused(mkv, "no decoder for video track 1");
}

// Sound files are no movies but open, for import: one sound track each.
TEST(FfmpegFileTest, SoundFilesOpen) {
  QTemporaryDir dir;
  const QStringList sound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"};
  for (const char* made : {"mp3", "aac", "wav", "flac", "ogg", "aiff"}) {
    SCOPED_TRACE(made);
    QString file = dir.filePath(QStringLiteral("sound.") + made);
    ASSERT_TRUE(test::runFfmpeg(sound + QStringList{file}));
    QString error;
    auto movie = MovieFile::open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    ASSERT_EQ(movie->trackCount(), 1u);
    EXPECT_EQ(movie->track(0)->kind(), TrackKind::Sound);
    EXPECT_NEAR(double(movie->duration()) / movie->timeScale(), 1.0, 0.1);
  }
}

// The channel count of AAC comes from the stream's own configuration: MP4 writers leave the
// sample description at a placeholder of 2.
TEST(FfmpegFileTest, AacChannelsFromTheStreamConfiguration) {
  QTemporaryDir dir;
  const struct {
    const char* file;
    int channels;
  } cases[] = {{"mono.mp4", 1}, {"mono.m4a", 1}, {"mono.mov", 1}, {"stereo.mp4", 2}, {"surround.mp4", 6}};
  // The mono and six-channel files tell a real count from the placeholder; in stereo both are 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QString file = dir.filePath(c.file);
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac",
                                 QString::number(c.channels), "-c:a", "aac", file}));
    QString error;
    auto movie = MovieFile::open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    ASSERT_TRUE(movie->isQuickTime());
    MovieTrack* sound = movie->track(0);
    ASSERT_EQ(sound->kind(), TrackKind::Sound);
    // Description, configuration and decoder must all agree on the count.
    EXPECT_EQ(sound->sampleDescription(1)->channels, c.channels);
    auto config = sound->codecConfig(1);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->channels(), c.channels);
    auto decoder = AudioDecoder::create(*config, &error);
    ASSERT_TRUE(decoder) << error.toStdString();
    EXPECT_EQ(decoder->channels(), c.channels);
  }
}

// Reading a long group of pictures in order decodes each sample once, also at the end, where
// the decoder was drained and still holds the last frames in display order.
TEST(FfmpegFileTest, ReadingInOrderDecodesEachSampleOnce) {
  QTemporaryDir dir;
  const QString file = dir.filePath("one-group.mov");
  // A group limit of 300 exceeds the 90 frames, and B-frames make decoding order differ from
  // display order.
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-frames:v", "90", "-c:v",
                               "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p", file}));
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  MovieTrack* video = movie->track(0);
  ASSERT_EQ(video->sampleCount(), 90u);
  std::vector<int64_t> times;
  for (uint64_t s = 1; s <= video->sampleCount(); ++s) times.push_back(video->displayTime(s));
  // Samples are numbered in decoding order, so their display times must be sorted to ask for
  // frames as a player would.
  std::sort(times.begin(), times.end());
  auto reader = VideoFrameReader::create(*video, 1);
  ASSERT_TRUE(reader);
  auto out = FrameBuffer::create(96, 64);
  for (int64_t t : times) {
    int64_t shown = -1;
    QString error;
    ASSERT_TRUE(reader->frameAtMediaTime(t, out.get(), &shown, &error)) << error.toStdString();
    ASSERT_EQ(shown, t);
  }
  // Starting again from the sync sample for each request would decode thousands of samples: 1 + 2
  // + ... + 90 is already 4095.
  EXPECT_EQ(reader->samplesDecoded(), 90u);
}

}  // namespace
}  // namespace tvx
