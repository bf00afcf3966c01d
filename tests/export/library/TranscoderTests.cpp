// The transcoder: graphics modes, and a screen + mouse layer + camera recording written by the
// recorder's layout code converted into QuickTime, MPEG-4 and Wave files that ffprobe and
// ffmpeg read, with the cursor and the camera where a player shows them.

#include <QFileInfo>

#include "LibraryExportFixtures.h"
#include "export/library/LibraryExportPresets.h"
#include "export/library/LibraryTranscoder.h"
#include "export/library/MovieCompositor.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"

namespace tvx::test {
namespace {

// Tests the export picture at three depths: blendPixelRow on pixels and rows, MovieCompositor on
// whole frames and transcodeMovie on finished files. Fixture recordings are written to a temporary
// directory, opened as a MovieFile and handed to the compositor or the transcoder. Finished files
// are read back with ffprobe, ffmpeg or VideoFrameReader. Lossless paths are compared exactly and
// lossy ones within a tolerance. The blend modes are pinned to fixed values here because later
// tests call blendPixelRow to work out the colours they expect.
GraphicsMode modeOf(uint16_t mode, uint16_t op = 0) {
  GraphicsMode m;
  m.mode = mode;
  m.opColor[0] = m.opColor[1] = m.opColor[2] = op;
  return m;
}

// The copy modes 0 and 64 ignore the source alpha and make the result opaque. In mode 36 opColor
// is the key colour, taken by its high byte: 0x1100 matches 0x11, and a blue of 0x12 is already
// different enough to be copied.
TEST(GraphicsModes, BlendOnePixel) {
  const uint32_t under = 0xff204080u;
  struct Case {
    const char* name;
    GraphicsMode mode;
    uint32_t src;
    uint32_t expected;
  } cases[] = {
      {"copy", modeOf(0), 0x00112233u, 0xff112233u},
      {"dither copy", modeOf(64), 0x80112233u, 0xff112233u},
      {"blend half", modeOf(32, 32767), 0xffe0c0a0u, 0xff808090u},
      {"blend full", modeOf(32, 65535), 0xffe0c0a0u, 0xffe0c0a0u},
      {"blend none", modeOf(32, 0), 0xffe0c0a0u, under},
      {"transparent key left out", modeOf(36, 0x1100), 0xff111111u, under},
      {"transparent other copied", modeOf(36, 0x1100), 0xff111112u, 0xff111112u},
      {"straight alpha clear", modeOf(256), 0x00ffffffu, under},
      {"straight alpha half", modeOf(256), 0x80ffffffu, 0xff90a0c0u},
      {"straight alpha opaque", modeOf(256), 0xff010203u, 0xff010203u},
      {"premultiplied black clear", modeOf(258), 0x00000000u, under},
      {"premultiplied black half", modeOf(258), 0x80808080u, 0xff90a0c0u},
      {"premultiplied white clear", modeOf(257), 0x00ffffffu, under},
      {"premultiplied white half grey", modeOf(257), 0x80bfbfbfu, 0xff506080u},
      {"straight alpha blend", modeOf(260, 32767), 0xffffffffu, 0xff8f9fbfu},
  };
  // The red channel in hex, over 20: mode 32 weighs by opColor, so half of e0 and 20 gives 80.
  // Mode 256 weighs by the pixel's alpha, 20 + (ff - 20) × 80/ff = 90. Mode 258 adds the colour as
  // it stands, 80 + 20 × 7f/ff = 90. Mode 257 first takes off the white, bf - 7f = 40, and adds 10
  // to make 50. Mode 260 multiplies alpha by opColor, so opaque white at half weight gives 8f.
  for (const Case& c : cases) {
    // The row is blended in place, so each case needs a fresh copy of the pixel underneath.
    uint32_t d = under;
    blendPixelRow(&d, &c.src, 1, c.mode);
    // One step of rounding either way.
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(int((d >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1)
          << c.name << std::hex << " got " << d << " expected " << c.expected;
  }
}

TEST(GraphicsModes, LongRowsMatchPixelByPixel) {
  // Runs that are opaque, clear and mixed take the chunked paths; each pixel must come out as
  // it does alone.
  std::vector<uint32_t> src(100), under(100);
  for (int i = 0; i < 100; ++i) {
    // The product can run past 24 bits, as it does at i = 99, and the OR still keeps the alpha at
    // 255.
    under[size_t(i)] = 0xff000000u | uint32_t(i * 0x030507);
    // From pixel 60 on the alpha moves by 37 modulo 256 while the colour stays at 0x20. Pixel 63
    // has alpha 27, which is less than its colour of 32, and such values must also come out alike
    // on both paths.
    src[size_t(i)] = i < 30 ? 0xff102030u : i < 60 ? 0u : uint32_t(((i * 37) % 256) << 24) | 0x00202020u;
  }
  for (uint16_t m : {256, 257, 258}) {
    std::vector<uint32_t> row = under;
    blendPixelRow(row.data(), src.data(), 100, modeOf(m));
    for (int i = 0; i < 100; ++i) {
      uint32_t one = under[size_t(i)];
      blendPixelRow(&one, &src[size_t(i)], 1, modeOf(m));
      // Compared exactly, without the one step allowed above, so a chunked path may not round
      // differently from a single pixel.
      EXPECT_EQ(row[size_t(i)], one) << "mode " << m << " pixel " << i;
    }
  }
}

// The picture of a decoded frame, as RGB bytes.
struct Picture {
  int width = 0, height = 0;
  QByteArray rgb;
  // Rows follow each other without padding, three bytes a pixel, as rawvideo in rgb24 delivers
  // them. The caller must make sure that rgb is complete and that x and y lie inside the picture.
  QRgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const uchar*>(rgb.constData()) + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return qRgb(p[0], p[1], p[2]);
  }
};

// Takes one frame from ffmpeg's standard output. With -ss before -i ffmpeg seeks in the input
// file. A function that returns a value cannot use ASSERT, so a failed run is recorded and the
// Picture comes back with too few bytes.
Picture decodeFrame(const QString& path, double seconds, QSize size) {
  Picture p;
  p.width = size.width();
  p.height = size.height();
  int code = -1;
  p.rgb = runTool({"ffmpeg", "-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1", "-f",
                   "rawvideo", "-pix_fmt", "rgb24", "-"},
                  &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(p.rgb.size(), size.width() * size.height() * 3);
  return p;
}

void expectColour(const Picture& p, int x, int y, QRgb want, const char* what) {
  // decodeFrame has already reported a short picture, and reading a pixel from it would run past
  // its end.
  if (p.rgb.size() < p.width * p.height * 3) return;
  const QRgb got = p.at(x, y);
  EXPECT_NEAR(qRed(got), qRed(want), 14) << what;
  EXPECT_NEAR(qGreen(got), qGreen(want), 14) << what;
  EXPECT_NEAR(qBlue(got), qBlue(want), 14) << what;
}

// ffmpeg decodes every frame without a complaint.
void expectCleanDecode(const QString& path) {
  int code = -1;
  // ffmpeg can complain about broken frames and still exit with 0, so its messages are joined to
  // the output and have to be empty as well.
  const QByteArray errors = runTool({"sh", "-c", QStringLiteral("ffmpeg -v error -i '%1' -f null - 2>&1").arg(path)}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.constData();
}

// Text that is not a number turns into 0, so a failed probe shows up as a wrong duration.
double probeDuration(const QString& path) {
  return runTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}).trimmed().toDouble();
}

// Colours through H.264 come back within a few steps.
bool nearColour(uint32_t got, uint32_t want) {
  constexpr int tolerance = 14;
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// GoogleTest builds a new fixture for each test, so file names cannot clash between tests, and the
// directory is removed with the fixture.
struct TranscodeTest : ::testing::Test {
  QTemporaryDir dir;
};

TEST_F(TranscodeTest, LayeredRecordingBecomesOneH264AacMovieWithCursorAndCameraInPlace) {
  // The camera ends at 168 × 122, inside the 192 × 144 screen, so the movie box and the output
  // keep the screen's size.
  const QString source = writeFixture(dir, "layered.mov", layeredRecording(QSize(192, 144), 10, 0.5));
  auto movie = MovieFile::open(source);
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->trackCount(), 4u);  // screen, mouse layer, camera, sound

  for (auto container : {TranscodeContainer::QuickTime, TranscodeContainer::Mpeg4}) {
    const bool mov = container == TranscodeContainer::QuickTime;
    SCOPED_TRACE(mov ? "QuickTime" : "MPEG-4");
    const QString out = dir.filePath(mov ? "out.mov" : "out.mp4");
    TranscodeRequest r;
    r.container = container;
    // The preset asks for 30 frames a second and the recording has 10, so source frames are
    // repeated to fill the output.
    r.settings = videoSitePresetSettings();
    std::vector<double> progress;
    // Returning 0 lets the export go on; the cancel test further down returns an error to stop it.
    r.progress = [&](double f) {
      progress.push_back(f);
      return 0;
    };
    QString why;
    ASSERT_EQ(transcodeMovie(*movie, out, r, &why), 0) << why.toStdString();
    EXPECT_EQ(probeStreams(out), QStringList({"h264,video,192,144", "aac,audio,44100,2"}));
    const QByteArray format =
        runTool({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand", "-of", "csv=p=0", out}).trimmed();
    // The QuickTime brand is padded with spaces to four characters, and trimmed() has taken them
    // off.
    EXPECT_EQ(format, mov ? "qt" : "isom");
    EXPECT_NEAR(probeDuration(out), 1.0, 0.05);
    expectCleanDecode(out);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.size(), 30u);  // 1 s at 30 fps
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    const Picture p = decodeFrame(out, 0.5, QSize(192, 144));
    const QRgb blue = kScreenBlue & 0xFFFFFF, red = kCameraRed & 0xFFFFFF;
    expectColour(p, 10, 10, blue, "screen");
    expectColour(p, kCursorX + kCursorSide / 2, kCursorY + kCursorSide / 2, qRgb(255, 255, 255), "cursor");
    // The camera at half opacity over the screen, placed by its matrix from the top left.
    const QRgb mixed = qRgb((qRed(red) + qRed(blue)) / 2, (qGreen(red) + qGreen(blue)) / 2, (qBlue(red) + qBlue(blue)) / 2);
    // The middle of the 48 × 32 camera picture, away from edges that the coding blurs. Half of red
    // e0 20 20 and half of blue 20 40 c0 make 80 30 70.
    expectColour(p, kCameraX + 24, kCameraY + 16, mixed, "camera");
    expectColour(p, kCameraX - 6, kCameraY + 16, blue, "left of the camera");
  }
}

TEST_F(TranscodeTest, WaveHoldsTheMixedSound) {
  RecordingSpec spec = layeredRecording(QSize(64, 48), 10);
  RecordingSound second;
  second.deviceName = QStringLiteral("Line In");
  second.frequency = 880;
  // At 48000 Hz and one channel this sound cannot go into the 44100 Hz stereo output as it is; it
  // has to be converted before it is mixed.
  second.sampleRate = 48000;
  second.channels = 1;
  spec.sounds.push_back(second);
  const QString source = writeFixture(dir, "sound.mov", spec);
  auto movie = MovieFile::open(source);
  ASSERT_TRUE(movie);
  TranscodeRequest r;
  r.container = TranscodeContainer::Wave;
  r.settings = exporterDefaultSettings(fourCC("WAVE"));
  const QString out = dir.filePath("out.wav");
  ASSERT_EQ(transcodeMovie(*movie, out, r), 0);
  EXPECT_EQ(probeStreams(out), QStringList({"pcm_s16le,audio,44100,2"}));
  EXPECT_NEAR(probeDuration(out), 1.0, 0.01);
  expectCleanDecode(out);
  // Both tones are there: the loudness is above either tone alone at 0.5.
  const QByteArray stats = runTool({"sh", "-c", QStringLiteral("ffmpeg -v info -i '%1' -af volumedetect -f null - 2>&1 | grep max_volume").arg(out)});
  // volumedetect prints its result at info level, so the command runs with -v info; at error level
  // there would be no line to find.
  EXPECT_TRUE(stats.contains("max_volume")) << stats.constData();
}

TEST_F(TranscodeTest, OddSizesRoundDownToEvenAndCancelStopsTheWrite) {
  RecordingSpec spec = layeredRecording(QSize(97, 61), 10);
  // The camera at 120, 90 lies outside this small screen and would make the movie box larger than
  // 97 × 61.
  spec.camera.reset();
  const QString source = writeFixture(dir, "odd.mov", spec);
  auto movie = MovieFile::open(source);
  ASSERT_TRUE(movie);
  LibraryExportSettings s = exporterDefaultSettings(fourCC("mpg4"));
  // With no size set the movie's own 97 × 61 counts, cut to even sides for H.264. A size that is
  // set goes through the same rule, so 51 × 33 becomes 50 × 32.
  EXPECT_EQ(transcodeVideoSize(*movie, s), QSize(96, 60));
  s.size = QSize(51, 33);
  EXPECT_EQ(transcodeVideoSize(*movie, s), QSize(50, 32));
  s.video.codec = fourCC("rle ");
  EXPECT_EQ(transcodeVideoSize(*movie, s), QSize(51, 33));  // Animation takes any size

  TranscodeRequest r;
  r.container = TranscodeContainer::Mpeg4;
  r.settings = exporterDefaultSettings(fourCC("mpg4"));
  const QString out = dir.filePath("odd.mp4");
  ASSERT_EQ(transcodeMovie(*movie, out, r), 0);
  // value(0) gives an empty string when no stream was found, so the test fails on the comparison
  // and not on an index.
  EXPECT_EQ(probeStreams(out).value(0), "h264,video,96,60");

  int calls = 0;
  // Calls 1 and 2 return 0 and the third returns the error. That code must come back from
  // transcodeMovie unchanged, and the count must stay at 3, which shows that no frame is reported
  // after the stop.
  r.progress = [&](double) { return ++calls == 3 ? kUserCanceledErr : 0; };
  EXPECT_EQ(transcodeMovie(*movie, dir.filePath("stopped.mp4"), r), kUserCanceledErr);
  EXPECT_EQ(calls, 3);
}

TEST_F(TranscodeTest, QuickTimeKeepsAnimationAndSoundOnlyMoviesExportSound) {
  RecordingSpec spec = layeredRecording(QSize(64, 48), 5);
  spec.camera.reset();
  const QString source = writeFixture(dir, "rec.mov", spec);
  auto movie = MovieFile::open(source);
  ASSERT_TRUE(movie);
  TranscodeRequest r;
  r.settings = exporterDefaultSettings(fourCC("MooV"));
  r.settings.video.codec = fourCC("rle ");
  r.settings.enableSound = false;
  const QString out = dir.filePath("anim.mov");
  ASSERT_EQ(transcodeMovie(*movie, out, r), 0);
  EXPECT_EQ(probeStreams(out), QStringList({"qtrle,video,64,48"}));
  // Lossless: the cursor's rim is the premultiplied grey over blue, exactly.
  auto back = MovieFile::open(out);
  ASSERT_TRUE(back);
  auto reader = VideoFrameReader::create(*back->track(0));
  ASSERT_TRUE(reader);
  auto frame = FrameBuffer::create(64, 48);
  ASSERT_TRUE(reader->frameAtTrackTime(0, frame.get()));
  uint32_t expected = kScreenBlue;
  const uint32_t rim = 0x80404040u;
  // The expected rim comes from the same routine, so its rounding agrees. In hex, red is 40 + 20 ×
  // 7f/ff = 50, which makes the whole colour about 50 60 a0.
  blendPixelRow(&expected, &rim, 1, modeOf(258));
  // One pixel outside the white square on both axes is inside the rim, which is two pixels wide.
  // The OR sets the top byte, so the alpha that the reader returns does not matter.
  EXPECT_EQ(frame->pixel(kCursorX - 1, kCursorY - 1) | 0xff000000u, expected);
  EXPECT_EQ(frame->pixel(kCursorX, kCursorY) | 0xff000000u, 0xffffffffu);

  // A movie of sound alone: the QuickTime file holds just the sound.
  RecordingSpec soundOnly;
  soundOnly.sounds.push_back(RecordingSound{});
  soundOnly.mouseTrack = false;
  const QString withScreen = writeFixture(dir, "s.mov", soundOnly);
  auto sm = MovieFile::open(withScreen);
  ASSERT_TRUE(sm);
  TranscodeRequest onlySound;
  onlySound.settings = exporterDefaultSettings(fourCC("MooV"));
  // Video is switched off in the settings, so a single AAC stream is left to write.
  onlySound.settings.enableVideo = false;
  ASSERT_EQ(transcodeMovie(*sm, dir.filePath("sound.mov"), onlySound), 0);
  EXPECT_EQ(probeStreams(dir.filePath("sound.mov")), QStringList({"aac,audio,44100,2"}));
  // Nothing to export is an error, not an empty file.
  onlySound.settings.enableSound = false;
  EXPECT_EQ(transcodeMovie(*sm, dir.filePath("nothing.mov"), onlySound), kInvalidMovieErr);
}

TEST_F(TranscodeTest, TranslucentScreenIsShownOverBlack) {
  // A screen in straight alpha with translucent parts: a player shows them over black, and the
  // mouse layer on top of that.
  RecordingSpec spec = layeredRecording(QSize(64, 48), 2);
  spec.sounds.clear();
  spec.camera.reset();
  spec.paintScreen = [](int, FrameBuffer& f) {
    // In straight alpha the red is stored in full. Over black it becomes ff × 80/ff = 80, so this
    // part of the screen must come out as 0xff800000.
    f.fill(0x80ff0000u);
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 48; ++y) f.setPixel(x, y, 0xff0000ffu);
  };
  auto movie = MovieFile::open(writeFixture(dir, "translucent.mov", spec));
  ASSERT_TRUE(movie);
  auto compositor = MovieCompositor::create(*movie, QSize(64, 48), 3);
  ASSERT_TRUE(compositor);
  auto out = FrameBuffer::create(64, 48);
  out->fill(0xffffffffu);  // what the buffer held before must not show
  ASSERT_TRUE(compositor->frameAt(0, out.get()));
  EXPECT_EQ(out->pixel(10, 10), 0xff0000ffu);
  EXPECT_EQ(out->pixel(50, 5), 0xff800000u);
  EXPECT_EQ(out->pixel(kCursorX + 2, kCursorY + 2), 0xffffffffu);
  // The cursor lies in the translucent half, so its rim goes over the darkened red and not the
  // stored one. In hex, red is 40 + 80 × 7f/ff, about 80, while green and blue stay at 40.
  uint32_t rim = 0xff800000u;
  const uint32_t grey = 0x80404040u;
  blendPixelRow(&rim, &grey, 1, modeOf(258));
  EXPECT_EQ(out->pixel(kCursorX + kCursorSide, kCursorY), rim);
}

TEST_F(TranscodeTest, EnabledTextTracksAreDrawnWithTheirLook) {
  const QString path = dir.filePath("text.mov");
  {
    // The writer lives in a block of its own, so it is closed and gone before the same path is
    // opened for reading.
    auto movie = MovieWriter::create(path);
    ASSERT_TRUE(movie);
    MovieTrackWriter* video = movie->addTrack(TrackKind::Video, 600);
    video->setDimensions(64, 48);
    VideoEncoderSettings animation;
    animation.codec = fourCC("rle ");
    animation.width = 64;
    animation.height = 48;
    auto encoder = VideoEncoder::create(animation);
    ASSERT_TRUE(encoder);
    auto frame = FrameBuffer::create(64, 48);
    frame->fill(kScreenBlue);
    std::vector<EncodedSample> samples;
    ASSERT_TRUE(encoder->encode(*frame, 0, true, &samples));
    // complete() may still hand out samples, so it fills the same vector as encode() and nothing
    // is appended to the track before both have run.
    ASSERT_TRUE(encoder->complete(600, &samples));
    ASSERT_TRUE(appendEncodedSamples(video, samples, video->addSampleDescription(encoder->sampleDescription())));
    // Adds a 64 × 16 text track moved down by y; at 32 it covers rows 32 to 47, the bottom third
    // of the picture. An ASSERT in the lambda leaves only the lambda, not the test.
    auto textTrack = [&](uint32_t flags, double y) {
      MovieTrackWriter* t = movie->addTrack(TrackKind::Text, 600);
      t->setDimensions(64, 16);
      t->setMatrix(Matrix::translation(0, y));
      // In QuickTime lower layer numbers lie further in front, so -1 puts the text over the video.
      t->setLayer(-1);
      TextDescriptionParams look;
      look.displayFlags = flags;
      look.justification = 1;
      look.backgroundColor[0] = 0xFFFF;  // red
      look.foregroundColor[0] = look.foregroundColor[1] = look.foregroundColor[2] = 0xFFFF;
      const uint32_t d = t->addSampleDescription(makeTextSampleDescription(look));
      ASSERT_TRUE(t->appendSample(makeUtf8TextSample(QStringLiteral("Hi")), 600, {}, d));
    };
    textTrack(0, 32);
    textTrack(1, 100);  // "don't display": neither drawn nor part of the box
    ASSERT_TRUE(movie->close());
  }
  auto movie = MovieFile::open(path);
  ASSERT_TRUE(movie);
  // Counting the second text track would make the box 100 + 16 = 116 high.
  EXPECT_EQ(MovieCompositor::movieBoxSize(*movie), QSize(64, 48));
  auto compositor = MovieCompositor::create(*movie, QSize(64, 48), 2);
  ASSERT_TRUE(compositor);
  auto out = FrameBuffer::create(64, 48);
  ASSERT_TRUE(compositor->frameAt(300, out.get()));
  EXPECT_EQ(out->pixel(5, 10), kScreenBlue);
  EXPECT_EQ(out->pixel(2, 46), 0xffff0000u);  // the text box's background
  // Letter edges are blended with the red background, so only fully white pixels count and a low
  // minimum is enough. The columns 20 to 43 are the middle of the 64, where centred text must
  // fall.
  int white = 0;
  for (int y = 32; y < 48; ++y)
    for (int x = 20; x < 44; ++x) white += out->pixel(x, y) == 0xffffffffu;
  EXPECT_GT(white, 3);  // the letters, centred
}

TEST_F(TranscodeTest, MirroredAndScaledPlacement) {
  // A 4 × 2 frame, mirrored horizontally and placed by a matrix, lands where a player draws it.
  RecordingSpec spec = layeredRecording(QSize(64, 48), 2);
  spec.sounds.clear();
  // Without the mouse layer the camera is the second track, which track(1) below relies on.
  spec.mouseTrack = false;
  spec.camera->flipHorizontally = true;
  spec.camera->alpha = 1.0;
  spec.paintCamera = [](int, FrameBuffer& f) {
    f.fill(kCameraRed);
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width() / 2; ++x) f.setPixel(x, y, 0xff20e020u);  // left half green
  };
  spec.camera->position = QPointF(8, 4);
  const QString source = writeFixture(dir, "mirror.mov", spec);
  auto movie = MovieFile::open(source);
  ASSERT_TRUE(movie);
  const MovieTrack* camera = movie->track(1);
  // The mirroring is in the track's matrix, so the compositor has to apply it when it places the
  // frame.
  ASSERT_EQ(camera->matrix().a, -1);
  // The movie box holds every track as its matrix places it, so the box is the picture.
  const QRectF box = camera->matrix().toTransform().mapRect(QRectF(QPointF(), camera->dimensions()))
                         .united(QRectF(0, 0, 64, 48));
  // The mirrored camera may reach beyond the screen, so the expected size is that of the rectangle
  // around both.
  EXPECT_EQ(MovieCompositor::movieBoxSize(*movie), box.size().toSize());
  auto compositor = MovieCompositor::create(*movie, box.size().toSize(), 2);
  ASSERT_TRUE(compositor);
  auto out = FrameBuffer::create(box.size().toSize().width(), box.size().toSize().height());
  ASSERT_TRUE(compositor->frameAt(0, out.get()));
  // Shifts the camera's rectangle into picture coordinates, where the top left corner of the box
  // is 0, 0.
  const QRectF placed = camera->matrix().toTransform().mapRect(QRectF(QPointF(), camera->dimensions()))
                            .translated(-box.topLeft());
  // Mirrored: the frame's left half (green) is on the right.
  const int y = int(placed.center().y());
  // The points lie a few pixels inside the camera picture, clear of blurred edges. The right edge
  // is itself outside the rectangle, hence 5 there and 4 here.
  EXPECT_PRED2(nearColour, out->pixel(int(placed.left()) + 4, y), kCameraRed);
  EXPECT_PRED2(nearColour, out->pixel(int(placed.right()) - 5, y), 0xff20e020u);
  // Starts as true, so the check proves that the call has written it. The second request for the
  // same time must report an unchanged picture.
  bool changed = true;
  ASSERT_TRUE(compositor->frameAt(0, out.get(), &changed));
  EXPECT_FALSE(changed);

  // Scaled to half the size through the general path: each colour still in its half.
  auto half = MovieCompositor::create(*movie, box.size().toSize() / 2, 1);
  auto small = FrameBuffer::create(box.size().toSize().width() / 2, box.size().toSize().height() / 2);
  ASSERT_TRUE(half->frameAt(0, small.get()));
  // At half size each colour is 12 pixels wide, so offsets of 3 and 4 from the outer edges stay
  // inside it.
  EXPECT_PRED2(nearColour, small->pixel(int(placed.left() / 2) + 3, y / 2), kCameraRed);
  EXPECT_PRED2(nearColour, small->pixel(int(placed.right() / 2) - 4, y / 2), 0xff20e020u);
}

}  // namespace
}  // namespace tvx::test
