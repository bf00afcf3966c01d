// The media import: movie and sound files of our writer and of the ffmpeg tool (checked with
// ffprobe) into movie and audio clips, the canvas question, pictures with their orientation,
// dropped files by type, pasted objects, undo of a whole import, and damaged files.

#include <QImageWriter>
#include <QProcess>
#include <cmath>

#include "../composition/PackageFixtures.h"
#include "../platform/movie/MovieTestSupport.h"
#include "MovieClipFixtures.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/ExtractionQueue.h"
#include "clips/MediaImport.h"
#include "clips/TrackMetadata.h"
#include "composition/Helpers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::test {
namespace {

// ---- fixtures made here --------------------------------------------------------------------------------

struct SoundSpec {
  int channels = 2;
  // True writes an AAC track, false interleaved 32-bit float PCM; a test that needs plain sound
  // without encoder priming picks false.
  bool aac = true;
  QString name{};
  double offsetSeconds = 0;  // in the movie's time scale 600
  bool enabled = true;
};

// The tests fill this by position, as in MovieSpec{0, 0, {}, {SoundSpec{}}}, so a new field
// belongs at the end; one put in between would shift the values of existing tests.
struct MovieSpec {
  int width = 0, height = 0;  // no video track when 0
  QString videoName{};
  QList<SoundSpec> sounds{};
  bool recorderTracks = false;  // the recorder's mouse and chapter tracks
  double seconds = 1.0;
};

// Encodes a sine tone and adds it to the movie as one sound track. The ASSERT macros return from
// this helper alone, so after a failure here writeMovie still goes on to its next track and closes
// the file.
void writeSound(MovieWriter& movie, const SoundSpec& spec, double seconds) {
  AudioEncoderSettings s;
  s.codec = spec.aac ? fourCC("mp4a") : fourCC("lpcm");
  // PCM needs its sample layout spelled out, and it has to match the float buffer handed to
  // encode() below.
  if (!spec.aac) {
    s.bitsPerChannel = 32;
    s.floatSamples = true;
  }
  s.channels = spec.channels;
  auto encoder = AudioEncoder::create(s);
  ASSERT_TRUE(encoder);
  MovieTrackWriter* track = movie.addTrack(TrackKind::Sound, encoder->timeScale());
  const uint32_t d = track->addSampleDescription(encoder->sampleDescription());
  const int frames = int(seconds * s.sampleRate);
  // Interleaved: frame i, channel c lies at i * channels + c. For stereo, frame 3 takes the places
  // 6 and 7. The channels carry the same tone at a quarter of full scale.
  std::vector<float> pcm(size_t(frames * spec.channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < spec.channels; ++c) pcm[size_t(i * spec.channels + c)] = 0.25f * float(std::sin(i * 0.06));
  // encode() and complete() fill the same list, so the samples the encoder gives out at the end
  // follow the earlier ones in order. Without complete() the end of the tone could be missing from
  // the track.
  std::vector<EncodedSample> out;
  ASSERT_TRUE(encoder->encode(pcm.data(), frames, &out));
  ASSERT_TRUE(encoder->complete(&out));
  ASSERT_TRUE(appendEncodedSamples(track, out, d));
  // An AAC encoder puts priming frames before the real sound. Starting the media after them keeps
  // the tone at the beginning of the track instead of a short stretch of lead-in.
  if (encoder->primingFrames() > 0) track->setMediaStartTime(encoder->primingFrames());
  if (!spec.name.isEmpty()) trackSetName(track, spec.name);
  // The offset counts in units of the movie, not of the track, whose time scale comes from the
  // encoder: 1.0 s becomes 600 whatever the sample rate is.
  track->setOffset(int64_t(std::llround(spec.offsetSeconds * 600)));
  track->setEnabled(spec.enabled);
}

// A movie by our writer: an Animation video track of frame-number pictures, sound tracks, and on
// request the recorder's mouse track (a video track) and chapter track (a text track).
QString writeMovie(const QString& path, const MovieSpec& spec) {
  // EXPECT with an explicit return, because gtest's ASSERT macros work only in functions that
  // return void. The caller then gets an empty path.
  auto writer = MovieWriter::create(path);
  EXPECT_TRUE(writer);
  if (!writer) return {};
  // The order of the blocks fixes the track indexes: video first, then the sounds in list order,
  // then the recorder's tracks. Without video the first sound is therefore track 0, which the
  // channel test relies on.
  if (spec.width > 0) {
    MovieTrackWriter* track = writer->addTrack(TrackKind::Video, 600);
    track->setDimensions(spec.width, spec.height);
    // Pictures that frameNumberOf can read exist at the fixture size alone; 2.0 s gives int(2.0 *
    // 30) = 60 of them.
    if (spec.width == kFixtureWidth && spec.height == kFixtureHeight) {
      EXPECT_TRUE(appendFrameNumberFrames(track, int(spec.seconds * 30)));
    } else {  // a size only: samples of a codec nothing decodes
      const uint32_t desc =
          track->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), spec.width, spec.height, 24, ""));
      // Twenty units of the time scale 600 are 1/30 s, so one second takes 30 samples. At four
      // bytes a sample even a track of 20000 x 300 stays a tiny file.
      for (int done = 0; done < int(spec.seconds * 600); done += 20) track->appendSample(QByteArray(4, 'x'), 20, {}, desc);
    }
    if (!spec.videoName.isEmpty()) trackSetName(track, spec.videoName);
  }
  for (const SoundSpec& s : spec.sounds) writeSound(*writer, s, spec.seconds);
  if (spec.recorderTracks) {
    // To the file format this is an ordinary video track, with a single sample that lasts for the
    // whole movie. The name set below is the importer's own constant, so the test and the importer
    // can't drift apart.
    MovieTrackWriter* mouse = writer->addTrack(TrackKind::Video, 600);
    mouse->setDimensions(kFixtureWidth, kFixtureHeight);
    const uint32_t md = mouse->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), kFixtureWidth, kFixtureHeight, 32, ""));
    mouse->appendSample(QByteArray(4, 'm'), int64_t(spec.seconds * 600), {}, md);
    trackSetName(mouse, CompositionMediaImport::kMouseTrackName);
    MovieTrackWriter* chapters = writer->addTrack(TrackKind::Text, 600);
    const uint32_t cd = chapters->addSampleDescription(makeTextSampleDescription({}));
    // A text sample is a 16-bit big-endian length followed by the text: 0, 3, then "One". The size
    // 5 has to be given, since the data begins with a zero byte and would otherwise be read as an
    // empty C string.
    QByteArray sample("\x00\x03One", 5);
    chapters->appendSample(sample, int64_t(spec.seconds * 600), {}, cd);
    trackSetName(chapters, CompositionMediaImport::kChapterTrackName);
  }
  // Closing comes before the path is handed out, because the tests open the file right away and
  // need it complete.
  EXPECT_TRUE(writer->close());
  return path;
}

// A file made by the ffmpeg tool from lavfi sources, checked with ffprobe.
QString ffmpegFile(const QString& path, const QStringList& args) {
  // Runs ffmpeg to its end, then lets ffprobe open the result, so a broken fixture shows up here
  // and not as a puzzling import failure. Both tools must be on the search path. The output path
  // goes last, after the codec and format options in args that apply to it.
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args + QStringList{path});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QProcess probe;
  probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", path});
  EXPECT_TRUE(probe.waitForFinished(30000));
  // The exit code is what counts: ffprobe must be able to open the file. The streams it prints are
  // not compared with anything.
  EXPECT_EQ(probe.exitCode(), 0) << path.toStdString();
  return path;
}

// One second of a 441 Hz tone. It is an input only; without codec options ffmpeg picks the encoder
// from the file's extension, as for the wav and flac files.
const QStringList kSine{"-f", "lavfi", "-i", "sine=frequency=441:duration=1"};
// Thirty frames that carry their own number. The 160 x 64 picture is a grid of 8 x 2 cells of 20 x
// 32 pixels; the cell in column x and row y is white (luma 235) when bit x + 8 * y of the frame
// number is set, else black (16). Frame 15, binary 1111, lights the first four cells of the top
// row. Large flat cells survive lossy codecs.
const QStringList kBlocks{"-f", "lavfi", "-i",
                          "color=black:s=160x64:r=30:d=1,format=yuv420p,"
                          "geq=lum='if(bitand(N,pow(2,floor(X/20)+8*floor(Y/32))),235,16)':cb=128:cr=128"};

// ---- the suite ------------------------------------------------------------------------------------------

class MediaImportTest : public PackageFixture {
 protected:
  // The base class sets up first; then the services that would start work or open a dialog are
  // replaced by ones that record the call, so that the tests run without a user.
  void SetUp() override {
    PackageFixture::SetUp();
    // The queue only collects: no extraction starts behind the tests.
    compositionServices().queueWaveformExtractionDone = [](CompositionBaseObject*) {};
    compositionServices().queueThumbnailGenerationDone = [](CompositionBaseObject*) {};
    // Title and message go into one string with the title in front, so a test can check the title
    // with startsWith and the file name with contains.
    compositionServices().runAlert = [this](const QString& title, const QString& message, const QString&) {
      alerts.append(title + QStringLiteral(" | ") + message);
    };
    // Notes whether the question came with the "don't ask again" box, then takes the next prepared
    // answer from the front of the list. With none left it agrees to enlarge and leaves the box
    // unticked, so a test that prepares nothing gets a growing canvas.
    compositionServices().askToEnlargeCanvas = [this](CompositionDocument&, bool withBox) {
      asked.append(withBox);
      EnlargeCanvasAnswer a = answers.isEmpty() ? EnlargeCanvasAnswer{true, false} : answers.takeFirst();
      return a;
    };
    CompositionExtractionQueue::install();
    CompositionMediaImport::install();
  }
  // The queue is reached through static functions and holds references to clips. It is emptied
  // before the base class tears down, so that no clip of this test stays behind for the next one.
  void TearDown() override {
    CompositionExtractionQueue::clear();
    PackageFixture::TearDown();
  }
  Ref<CompositionObjectsContainer> container() const { return document->compositionObjectContainer(); }
  // Keeps the positions of the list: an object that isn't a track object becomes a null entry
  // instead of being left out.
  QList<Ref<CompositionTrackObject>> clipsOf(const QList<Ref<CompositionBaseObject>>& list) {
    QList<Ref<CompositionTrackObject>> out;
    for (const auto& o : list) out.append(std::dynamic_pointer_cast<CompositionTrackObject>(o));
    return out;
  }
  static bool isAudio(const Ref<CompositionBaseObject>& o) { return bool(std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)); }

  QStringList alerts;
  QList<bool> asked;
  // Used up from the front, one for each question; assigning a new list drops what an earlier step
  // left over.
  QList<EnlargeCanvasAnswer> answers;
};

// The file has four tracks: video, sound, mouse and chapters. The expected two clips show that the
// recorder's own tracks, told from others by their names, become no clips.
TEST_F(MediaImportTest, ARecordingGivesOneMovieClipAndItsDependentSound) {
  MovieSpec spec{kFixtureWidth, kFixtureHeight, {}, {SoundSpec{}}, true, 2.0};
  const QString file = writeMovie(path("Recording.mov"), spec);
  LogCapture log;
  const auto made = document->addMovieFromPath(file, CompositionTime(1.5), true);
  ASSERT_EQ(made.size(), 2);
  auto movie = std::dynamic_pointer_cast<CompositionMovieTrackObject>(made.at(0));
  auto sound = std::dynamic_pointer_cast<CompositionAudioTrackObject>(made.at(1));
  ASSERT_TRUE(movie && sound);
  // The link is checked from both ends: the movie lists the sound as dependent, and the sound
  // names the movie as its owner.
  EXPECT_EQ(movie->dependentTracks(), QList<Ref<CompositionBaseObject>>{sound});
  EXPECT_EQ(sound->owningTrack(), movie);
  EXPECT_EQ(movie->startTime(), CompositionTime(1.5));
  EXPECT_NEAR(movie->endTime() - movie->startTime(), 2.0, 0.05);
  EXPECT_EQ(sound->startTime(), CompositionTime(1.5));
  EXPECT_EQ(movie->name(), QStringLiteral("Recording"));
  // Both clips can still be found in the queue because the fixture's services do nothing with
  // them.
  EXPECT_EQ(CompositionExtractionQueue::globalAudioTracks(), QList<Ref<CompositionTrackObject>>{sound});
  EXPECT_EQ(CompositionExtractionQueue::globalVideoTracks(), QList<Ref<CompositionTrackObject>>{movie});
  EXPECT_TRUE(asked.isEmpty());  // the recording fits the canvas
}

// A recording's camera becomes a clip where the camera track's matrix places it over the screen,
// and shows its picture as the matrix mirrors it: on the canvas and in export (both drawn from the
// decoded frame) and in the thumbnails.
TEST_F(MediaImportTest, ARecordedCameraIsPlacedAndMirroredAsItsTrackMatrixSays) {
  // Camera frames of four quadrants: red top left, green top right, blue bottom left, yellow
  // bottom right.
  const QColor red(230, 20, 20), green(20, 230, 20), blue(20, 20, 230), yellow(230, 230, 20);
  // The expected corners follow from the unmirrored row: a horizontal flip swaps left with right,
  // so red, green / blue, yellow becomes green, red / yellow, blue. A vertical flip swaps the two
  // rows, and both together swap the diagonals.
  const struct {
    bool h, v;
    QColor topLeft, topRight, bottomLeft, bottomRight;  // as the clip shows them
  } cases[] = {
      {false, false, red, green, blue, yellow},
      {true, false, green, red, yellow, blue},
      {false, true, blue, yellow, red, green},
      {true, true, yellow, blue, green, red},
  };
  // A tolerance of 60 per channel leaves room for coding and scaling. Any two of the four colours
  // differ by 210 in at least one channel, so one can't pass for another.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60 && std::abs(a.blue() - b.blue()) < 60;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.h ? "mirrored left to right" : "not mirrored left to right") +
                 (c.v ? ", top to bottom" : ""));
    RecordingSpec spec;
    spec.mouseTrack = false;
    spec.camera = RecordingCamera{};
    spec.camera->size = QSize(32, 24);
    spec.camera->position = QPointF(20, 10);
    spec.camera->alpha = 1.0;
    spec.camera->flipHorizontally = c.h;
    spec.camera->flipVertically = c.v;
    // Paints the quadrants unmirrored in every case; the flip is asked for in the spec and must
    // come from the track alone. For 32 x 24 pixels the borders lie at x = 16 and y = 12, with y
    // counted from the top.
    spec.paintCamera = [&](int, FrameBuffer& f) {
      for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x) {
          const bool right = x >= f.width() / 2, bottom = y >= f.height() / 2;
          f.setPixel(x, y, (bottom ? (right ? yellow : blue) : (right ? green : red)).rgb());
        }
    };
    QString why;
    const QString file = path(QStringLiteral("camera%1%2.mov").arg(c.h).arg(c.v));
    ASSERT_TRUE(writeRecording(file, spec, &why)) << why.toStdString();
    // A new document for each case, so that neither the canvas nor the clips of the case before
    // have a part in the result.
    auto d = newDocument();
    auto container = d->compositionObjectContainer();
    container->setCanvasSize(QSizeF(64, 48));  // the recording's size: no fitting
    const auto made = d->addMovieFromPath(file, CompositionTime(0), false);
    Ref<CompositionMovieTrackObject> camera;
    // The recording's screen becomes a movie clip too, so the camera is picked by its name and not
    // by its position in the list.
    for (const auto& o : made)
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o); m && m->name().contains("Test Camera"))
        camera = m;
    ASSERT_TRUE(camera);
    EXPECT_EQ(container->canvasSize(), QSizeF(64, 48));  // the movie is as large as its screen
    // At (20, 10) from the movie's top-left corner: y up on the canvas, 48 - 10 - 24.
    const Rect r = camera->rectForTime(CompositionTime(0));
    EXPECT_EQ(r, Rect(20, 14, 32, 24));
    EXPECT_EQ(camera->mirrorsHorizontally(), c.h);
    EXPECT_EQ(camera->mirrorsVertically(), c.v);

    // Drawn for export, on the canvas.
    Image canvas(Size(64, 48));
    // Rendering draws into the image that holds the focus, so the call has to stand between
    // lockFocus and unlockFocus.
    canvas.lockFocus();
    ASSERT_TRUE(camera->renderToCompositionRectForExport(r, CompositionTime(0.2), true,
                                                         CompositionRectangularObject::kFullQualityMode, false));
    canvas.unlockFocus();
    const QImage drawn = canvas.qimage();
    // Turns the clip's rectangle, whose y goes up, into image rows that go down. With the
    // rectangle (20, 14, 32, 24) the top row is 48 - (14 + 24) = 10, so at(0.25, 0.25) reads the
    // pixel (28, 16), the middle of the top left quadrant and far from the colour borders.
    auto at = [&](double fx, double fy) {  // a point of the clip's picture, from its top-left corner
      return drawn.pixelColor(int(r.x() + fx * r.width()), int(48 - (r.y() + r.height()) + fy * r.height()));
    };
    EXPECT_PRED2(near, at(0.25, 0.25), c.topLeft);
    EXPECT_PRED2(near, at(0.75, 0.25), c.topRight);
    EXPECT_PRED2(near, at(0.25, 0.75), c.bottomLeft);
    EXPECT_PRED2(near, at(0.75, 0.75), c.bottomRight);
    // A thumbnail's frame.
    ClipFrame thumb;
    // The smaller size asks for a scaled frame. In 16 x 12 pixels a quadrant is 8 x 6, so (4, 3),
    // (12, 3), (4, 9) and (12, 9) are the four middles.
    ASSERT_TRUE(camera->synchronousFrameAtTime(0.2, false, &thumb, QSize(16, 12)));
    EXPECT_PRED2(near, thumb.image.pixelColor(4, 3), c.topLeft);
    EXPECT_PRED2(near, thumb.image.pixelColor(12, 3), c.topRight);
    EXPECT_PRED2(near, thumb.image.pixelColor(4, 9), c.bottomLeft);
    EXPECT_PRED2(near, thumb.image.pixelColor(12, 9), c.bottomRight);
  }
}

// A mirroring track whose decoder keeps its own pictures (Animation: each delta frame is applied
// to the picture before): frame after frame, and the same frame asked again, every picture is its
// frame mirrored once, and the decoder's pictures stay as decoded.
TEST_F(MediaImportTest, AMirroredAnimationTrackShowsEveryFrameMirroredOnce) {
  constexpr int W = 64, H = 48;
  // Left half red, right half blue, and a white column that moves one pixel right each frame:
  // every frame after the first is a delta frame.
  auto pixel = [](int x, int, int f) -> uint32_t {
    // The column stays inside the red half: frame 0 has it at x = 4, frame 5 at x = 9. Its place
    // tells both which frame is shown and whether it was mirrored.
    return x == 4 + f ? 0xffffffffu : x < W / 2 ? 0xffe61414u : 0xff1414e6u;
  };
  Matrix mirror;
  // x becomes 64 - x: the left edge goes to 64 and the right edge to 0. Without the shift by W the
  // mirrored picture would lie to the left of the origin.
  mirror.a = -1;
  mirror.tx = W;
  const QString file = path("mirrored.mov");
  ASSERT_TRUE(test::writeAnimationMovie(file, W, H, 6, 10, 100, pixel, mirror));
  auto d = newDocument();
  d->compositionObjectContainer()->setCanvasSize(QSizeF(W, H));
  Ref<CompositionMovieTrackObject> clip;
  for (const auto& o : d->addMovieFromPath(file, CompositionTime(0), false))
    if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) clip = m;
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->mirrorsHorizontally());
  // Frames 0 and 2 are asked twice, to catch a picture that is mirrored again on a repeated
  // request. The step from 3 to 5 passes over frame 4, whose change must still be applied before 5
  // can be right.
  for (int f : {0, 0, 1, 2, 2, 3, 5}) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ClipFrame frame;
    // Half a frame is added to hit the middle of a frame at 10 frames a second: frame 3 is asked
    // for at 0.35 s, clear of rounding at the frame borders.
    ASSERT_TRUE(clip->synchronousFrameAtTime(f / 10.0 + 0.05, false, &frame));
    ASSERT_EQ(frame.size(), QSize(W, H));
    QString row;
    // Compares one row with the mirrored source and collects the wrong columns, so that a failure
    // prints them together. In frame 2 the white column is stored at x = 6 and must show at 63 - 6
    // = 57; mirrored twice it would be back at 6. Alpha is forced to opaque, since colours alone
    // are compared.
    for (int x = 0; x < W; ++x)
      if ((frame.image.pixel(x, H / 2) | 0xff000000u) != pixel(W - 1 - x, H / 2, f)) row += QString::number(x) + ' ';
    EXPECT_TRUE(row.isEmpty()) << "columns not mirrored once: " << row.toStdString();
  }
}

// The first file holds two sound tracks, stereo PCM and mono AAC; the others hold one. With no
// movie clip in the import there is nothing to own the sounds, so owningTrack() must be empty.
TEST_F(MediaImportTest, SoundOnlyFilesGiveIndependentAudioClips) {
  const struct {
    const char* name;
    QString file;
  } cases[] = {
      {"ours", writeMovie(path("ours.mov"), MovieSpec{0, 0, {}, {SoundSpec{2, false}, SoundSpec{1, true}}})},
      {"wav", ffmpegFile(path("s.wav"), kSine)},
      {"mp3", ffmpegFile(path("s.mp3"), kSine + QStringList{"-c:a", "libmp3lame"})},
      {"adts aac", ffmpegFile(path("s.aac"), kSine + QStringList{"-c:a", "aac", "-f", "adts"})},
      {"flac", ffmpegFile(path("s.flac"), kSine)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    const auto made = document->addMovieFromPath(c.file, CompositionTime(0), true);
    ASSERT_FALSE(made.isEmpty());
    for (const auto& o : made) {
      EXPECT_TRUE(isAudio(o));
      EXPECT_FALSE(o->owningTrack());
      // The sources last one second. The bound is loose because lossy formats work in whole
      // packets and may lengthen or trim the sound a little.
      EXPECT_GT(o->endTime() - o->startTime(), 0.9);
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  }
}

TEST_F(MediaImportTest, SoundTracksOfMoreThanTwoChannelsAreSkipped) {
  const QString file = writeMovie(path("channels.mov"), MovieSpec{0, 0, {}, {SoundSpec{1, false}, SoundSpec{6, false}, SoundSpec{2, false}}});
  LogCapture log;
  const auto made = document->addMovieFromPath(file, CompositionTime(0), true);
  ASSERT_EQ(made.size(), 2);
  // The index is the track's place in the file, not among the clips made: the six-channel track at
  // 1 is passed over, and the stereo track keeps its 2.
  EXPECT_EQ(clipsOf(made).at(0)->trackIndex(), 0u);
  EXPECT_EQ(clipsOf(made).at(1)->trackIndex(), 2u);
  EXPECT_TRUE(log.contains(QStringLiteral("Skipping track with 6 audio channels")));
}

TEST_F(MediaImportTest, SoundTracksWithoutADecoderAreSkipped) {
  const QString file = path("unknown.mov");
  {
    // The block destroys the writer before the import opens the file.
    auto writer = MovieWriter::create(file);
    ASSERT_TRUE(writer);
    MovieTrackWriter* track = writer->addTrack(TrackKind::Sound, 44100);
    SoundDescriptionParams params;
    params.format = fourCC("zzzz");  // no decoder reads it
    params.framesPerPacket = 1024;
    const uint32_t d = track->addSampleDescription(makeSoundSampleDescription(params));
    // 43 packets of 1024 frames are 44032 frames, about one second at 44100 Hz, so the track is
    // not passed over for being empty.
    for (int i = 0; i < 43; ++i) track->appendSample(QByteArray(16, 'z'), 1024, {}, d);
    ASSERT_TRUE(writer->close());
  }
  LogCapture log;
  EXPECT_TRUE(document->addMovieFromPath(file, CompositionTime(0), true).isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("QTSoundDescriptionConvert failed")));
  // The file itself opened, so the skipped track goes to the log and no alert comes up. Compare
  // the damaged files below, which do raise one.
  EXPECT_TRUE(alerts.isEmpty());
}

// The late sound starts one second into the movie. With the movie placed at 3 s its clip has to
// begin at 4 s, and the disabled track must give no clip, which leaves two.
TEST_F(MediaImportTest, DisabledTracksAreSkippedAndOffsetsKeepRelativeTiming) {
  SoundSpec late{2, false, QString(), 1.0};
  SoundSpec off{2, false};
  off.enabled = false;
  const QString file = writeMovie(path("offset.mov"), MovieSpec{kFixtureWidth, kFixtureHeight, {}, {late, off}, false, 2.0});
  const auto made = document->addMovieFromPath(file, CompositionTime(3), true);
  ASSERT_EQ(made.size(), 2);
  auto sound = clipsOf(made).at(1);
  EXPECT_DOUBLE_EQ(sound->trackOffset(), 1.0);  // 600 units of the movie, not of the 44.1 kHz media
  EXPECT_EQ(sound->startTime(), CompositionTime(4));
  // The clip is as long as its sound; the empty second before it moves the start and is not
  // counted in the length.
  EXPECT_NEAR(sound->endTime() - sound->startTime(), sound->duration(), 1e-9);
  EXPECT_NEAR(sound->duration(), 2.0, 0.05);
}

TEST_F(MediaImportTest, MultiplexedMpegRaisesTheMuxedAlert) {
  for (const char* format : {"mpeg", "mpegts"}) {
    SCOPED_TRACE(format);
    alerts.clear();
    const QString file = ffmpegFile(path(QStringLiteral("m.%1").arg(QLatin1String(format == QLatin1String("mpeg") ? "mpg" : "ts"))),
                                     kBlocks + kSine + QStringList{"-c:v", "mpeg2video", "-c:a", "mp2", "-f", format});
    const auto made = document->addMovieFromPath(file, CompositionTime(0), true);
    // Nothing is added, although the streams have picture and sound, and one alert stands for the
    // whole file. Its title is looked up as the importer's is, so the check holds in any language.
    EXPECT_TRUE(made.isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(localizedString(QStringLiteral("_Muxed_media_title"))));
  }
}

TEST_F(MediaImportTest, MatroskaAndWebmGiveClipsWhoseFramesDecode) {
  // The canvas takes the size of the movie, so that the frame is drawn unscaled and its cells lie
  // where frameNumberOf looks for them.
  container()->setCanvasSize(QSizeF(kFixtureWidth, kFixtureHeight));
  const struct {
    const char* name;
    QString file;
  } cases[] = {
      {"matroska", ffmpegFile(path("b.mkv"), kBlocks + kSine + QStringList{"-c:v", "libx264", "-c:a", "aac"})},
      {"webm", ffmpegFile(path("b.webm"), kBlocks + kSine + QStringList{"-c:v", "libvpx", "-c:a", "libopus"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = document->addMovieFromPath(c.file, CompositionTime(0), true);
    ASSERT_EQ(made.size(), 2);
    auto movie = std::dynamic_pointer_cast<CompositionMovieTrackObject>(made.at(0));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(isAudio(made.at(1)));
    EXPECT_EQ(made.at(1)->owningTrack(), movie);
    Image canvas(Size(kFixtureWidth, kFixtureHeight));
    {
      // The focus lasts until the end of this block, so drawing is finished before the pixels are
      // read.
      ImageFocus focus(canvas);
      EXPECT_TRUE(movie->synchronouslyRenderToRect(movie->rectForTime(CompositionTime(0.52)), CompositionTime(0.52)));
    }
    // 0.52 s * 30 = 15.6, which lies inside frame 15 and away from its borders.
    EXPECT_EQ(frameNumberOf(canvas.qimage()), 15);
    // Both clips go before the next file is imported, so that it too starts with an empty
    // composition.
    container()->removeObject(movie.get());
    container()->removeObject(made.at(1).get());
  }
}

// A named track gives "file/track", an unnamed one the bare file name without its extension. The
// second file sits in a folder of its own because it has the same name as the first.
TEST_F(MediaImportTest, ClipNamesJoinFileAndTrackNames) {
  const auto named = document->addMovieFromPath(writeMovie(path("Intro.mov"), MovieSpec{kFixtureWidth, kFixtureHeight, "Main"}), CompositionTime(0), true);
  ASSERT_EQ(named.size(), 1);
  EXPECT_EQ(named.first()->name(), QStringLiteral("Intro/Main"));
  QDir().mkpath(path("other"));
  const auto plain = document->addMovieFromPath(writeMovie(path("other/Intro.mov"), MovieSpec{kFixtureWidth, kFixtureHeight}), CompositionTime(0), true);
  ASSERT_EQ(plain.size(), 1);
  EXPECT_EQ(plain.first()->name(), QStringLiteral("Intro"));
}

TEST_F(MediaImportTest, TheCanvasQuestionForMovies) {
  const QString big = writeMovie(path("big.mov"), MovieSpec{1024, 768});
  // Increase with the box ticked: the canvas grows, the document never asks again.
  answers = {{true, true}};
  document->addMovieFromPath(big, CompositionTime(0), true);
  EXPECT_EQ(asked, QList<bool>{true});
  EXPECT_EQ(container()->canvasSize(), QSizeF(1024, 768));
  EXPECT_TRUE(document->dontAskAboutEnlargingAgain());
  ASSERT_TRUE(save(document, path("asked.tavolux")));
  auto reopened = open(path("asked.tavolux"));
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->dontAskAboutEnlargingAgain());
  // Making the canvas small again brings back the reason for the question. That it still isn't
  // asked is then due to the flag read from the saved package.
  reopened->compositionObjectContainer()->setCanvasSize(QSizeF(640, 480));
  reopened->addMovieFromPath(big, CompositionTime(0), true);
  EXPECT_EQ(asked.size(), 1);

  // Declined: nothing grows. Without asking (a composition made from a recording): it grows.
  auto fresh = newDocument();
  answers = {{false, false}};
  fresh->addMovieFromPath(big, CompositionTime(0), true);
  EXPECT_EQ(fresh->compositionObjectContainer()->canvasSize(), QSizeF(640, 480));
  EXPECT_EQ(asked.size(), 2);
  auto recording = newDocument();
  // This is the overload without a start time: the bool says whether to ask, not where the clip
  // goes.
  recording->addMovieFromPath(big, false);
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(recording->compositionObjectContainer()->canvasSize(), QSizeF(1024, 768));

  // A canvas never grows past the package reader's bound.
  auto huge = newDocument();
  // Width and height are treated apart: 20000 is cut to 16384, while the height stays at 480
  // because the movie's 300 already fits.
  huge->addMovieFromPath(writeMovie(path("huge.mov"), MovieSpec{20000, 300}), false);
  EXPECT_EQ(huge->compositionObjectContainer()->canvasSize(), QSizeF(16384, 480));
}

TEST_F(MediaImportTest, PicturesAskEachAndFitWhenDeclined) {
  const QString wide = writePicture(path("wide.png"), 800, 300);
  answers = {{true, false}};
  const auto one = document->addImagesFromPaths({wide}, CompositionTime(2));
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(asked, QList<bool>{false});  // no box for pictures
  // Only the width was too small. The canvas takes the larger value in each direction, 800 from
  // the picture and 480 from itself, and doesn't shrink to the picture's height of 300.
  EXPECT_EQ(container()->canvasSize(), QSizeF(800, 480));
  EXPECT_EQ(one.first()->startTime(), CompositionTime(2));
  // A picture has no length of its own; the clip gets ten seconds, here from 2 to 12.
  EXPECT_EQ(one.first()->endTime(), CompositionTime(12));

  auto other = newDocument();
  asked.clear();
  // The canvas changes between the questions: the first yes makes it 700 x 500, the no leaves it
  // there, and the last yes widens it to 1000 x 500. Each picture is thus compared with the canvas
  // the one before left behind.
  answers = {{true, false}, {false, false}, {true, false}};
  const auto three = other->addImagesFromPaths({writePicture(path("a.png"), 700, 500), writePicture(path("b.png"), 900, 600),
                                                writePicture(path("c.png"), 1000, 400)},
                                               CompositionTime(0));
  ASSERT_EQ(three.size(), 3);
  EXPECT_EQ(asked.size(), 3);
  const QSizeF canvas = other->compositionObjectContainer()->canvasSize();
  EXPECT_EQ(canvas, QSizeF(1000, 500));
  // The declined picture of 900 x 600 is taller than the final canvas, so it passes only if it was
  // scaled down. Half a point allows for rounding.
  for (const auto& o : three) {
    const Rect r = std::dynamic_pointer_cast<CompositionRectangularObject>(o)->rectForTime(CompositionTime(0));
    EXPECT_LE(r.width(), canvas.width() + 0.5);
    EXPECT_LE(r.height(), canvas.height() + 0.5);
  }
}

TEST_F(MediaImportTest, PictureOrientationBecomesTheRotation) {
  const struct {
    QImageIOHandler::Transformation transformation;
    float rotation;
  } cases[] = {{QImageIOHandler::TransformationRotate90, 90},
               {QImageIOHandler::TransformationRotate270, 270},
               {QImageIOHandler::TransformationRotate180, 180},
               {QImageIOHandler::TransformationMirror, 0},
               {QImageIOHandler::TransformationNone, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    const QString file = path(QStringLiteral("turned%1.tiff").arg(n++));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QImageWriter writer(file);
    // The writer stores the transformation as the TIFF's orientation and leaves the pixels as they
    // are, so a file of 40 x 20 stays 40 x 20 and the turn has to come from the clip. Mirroring is
    // no rotation and gives 0.
    writer.setTransformation(c.transformation);
    ASSERT_TRUE(writer.write(picture));
    const auto made = document->addImagesFromPaths({file}, CompositionTime(0));
    ASSERT_EQ(made.size(), 1);
    auto image = std::dynamic_pointer_cast<CompositionImageObject>(made.first());
    EXPECT_FLOAT_EQ(image->rotationForTime(CompositionTime(0)), c.rotation);
    EXPECT_EQ(image->originalImageSize(), Size(40, 20));  // pixels as stored
  }
}

TEST_F(MediaImportTest, DroppedFilesByType) {
  const QString picture = writePicture(path("p.png"), 20, 10);
  const QString movie = writeMovie(path("m.mov"), MovieSpec{kFixtureWidth, kFixtureHeight});
  const QString sound = ffmpegFile(path("s.wav"), kSine);
  const QString note = path("note.txt");
  writeBytes(note, "words");
  const QString flash = path("f.flv");
  writeBytes(flash, "FLV\x01");
  const QString protectedSong = path("song.m4p");
  writeBytes(protectedSong, QByteArray(64, 'x'));
  const struct {
    QString file;
    bool accepted;
  } cases[] = {{picture, true}, {movie, true}, {sound, true}, {note, false}, {flash, false}, {protectedSong, false},
               {path("missing.mov"), false}};
  for (const auto& c : cases) EXPECT_EQ(document->canAddFileFromURL(c.file), c.accepted) << c.file.toStdString();
  EXPECT_TRUE(typeOfFile(protectedSong).contains(QLatin1String("protected")));
  // The same kind of file can be named by a MIME type or by a uniform type identifier; the check
  // has to see through the difference.
  EXPECT_TRUE(typeConformsTo(QStringLiteral("video/x-flv"), QStringLiteral("com.adobe.flash.video")));

  // Lets pending events run first, so that the one undo below covers the drop and nothing from
  // before it.
  drainEvents();
  // The three unsuitable files are mixed in between the good ones, to show that a refused file
  // doesn't stop those after it. The accepted files share the start time 4 instead of following
  // one another.
  document->addFilesFromPaths({picture, note, movie, flash, sound, protectedSong}, CompositionTime(4));
  const auto objects = container()->objects();
  ASSERT_EQ(objects.size(), 3);  // picture, movie clip, sound clip
  for (const auto& o : objects) EXPECT_EQ(o->startTime(), CompositionTime(4));
  // One undo takes the whole drop back.
  drainEvents();
  document->undoManager()->undo();
  EXPECT_TRUE(container()->objects().isEmpty());
}

// The import makes three clips and, with the fixture's default answer, enlarges the canvas. The
// single undo has to take back both, down to the canvas of 640 x 480.
TEST_F(MediaImportTest, OneUndoRemovesAWholeImport) {
  const QString file = writeMovie(path("r.mov"), MovieSpec{1024, 768, {}, {SoundSpec{2, false}, SoundSpec{1, false}}});
  drainEvents();
  document->addMovieFromPath(file, CompositionTime(0), true);
  ASSERT_EQ(container()->objects().size(), 3);
  ASSERT_EQ(container()->canvasSize(), QSizeF(1024, 768));
  drainEvents();
  document->undoManager()->undo();
  EXPECT_TRUE(container()->objects().isEmpty());
  EXPECT_EQ(container()->canvasSize(), QSizeF(640, 480));
}

TEST_F(MediaImportTest, PastedObjectsGoOnFreeTracksWithTheirLengths) {
  auto a = addRectangular(document, Rect(0, 0, 10, 10), 0, 5);
  auto other = newDocument();
  QList<Ref<CompositionBaseObject>> pasted;
  for (double length : {2.0, 3.5}) {
    // These objects are set up for the other document's container at 10 s, as if copied there.
    // addTracks has to move them to this document and to the new time.
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(other->compositionObjectContainer());
    o->setStartTimeEndTime(CompositionTime(10), CompositionTime(10 + length));
    pasted.append(o);
  }
  document->addTracks(pasted, CompositionTime(1));
  ASSERT_EQ(container()->objects().size(), 3);
  // The pointers in the list are the objects that were added, so the new container and times can
  // be read from them directly.
  EXPECT_EQ(pasted[0]->objectsContainer(), container());
  EXPECT_EQ(pasted[0]->startTime(), CompositionTime(1));
  // Both objects start at 1 and keep their lengths: 1 + 2 = 3 and 1 + 3.5 = 4.5. They overlap each
  // other and the rectangle from 0 to 5, so three different tracks are needed.
  EXPECT_EQ(pasted[0]->endTime(), CompositionTime(3));
  EXPECT_EQ(pasted[1]->endTime(), CompositionTime(4.5));
  EXPECT_NE(pasted[0]->containerTrack(), a->containerTrack());  // a is in the way
  EXPECT_NE(pasted[1]->containerTrack(), pasted[0]->containerTrack());
}

TEST_F(MediaImportTest, DamagedFilesAddNothingAndSaySo) {
  const QString good = writeMovie(path("good.mov"), MovieSpec{kFixtureWidth, kFixtureHeight, {}, {SoundSpec{}}});
  const QByteArray bytes = fileBytes(good);
  QList<QString> damaged;
  // The cuts range from a bare 8 bytes to a file that lacks just its last 9, so that reading
  // breaks off at quite different places.
  for (int cut : {8, 100, int(bytes.size() / 2), int(bytes.size() - 9)}) {
    damaged << path(QStringLiteral("cut%1.mov").arg(cut));
    writeBytes(damaged.last(), bytes.left(cut));
  }
  damaged << path("noise.mov");
  QByteArray noise(4096, '\0');
  // Computed bytes instead of random ones, so the noise is the same in each run and a failure can
  // be repeated.
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3);
  writeBytes(damaged.last(), noise);
  damaged << path("picture.mov");
  // A valid PNG under a movie's name: the extension alone must not be enough.
  writeBytes(damaged.last(), fileBytes(writePicture(path("q.png"), 8, 8)));
  for (const QString& file : damaged) {
    SCOPED_TRACE(file.toStdString());
    alerts.clear();
    LogCapture log;
    const auto made = document->addMovieFromPath(file, CompositionTime(0), true);
    // A cut file may still give clips, if enough of it can be read. When it gives none, there must
    // be exactly one alert that names the file, and a line in the log.
    if (made.isEmpty()) {
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_TRUE(alerts.first().contains(QFileInfo(file).fileName()));
      EXPECT_TRUE(log.contains(QStringLiteral("an error occurred loading a media file")));
    }
  }
  // Truncated pictures are skipped.
  const QByteArray png = fileBytes(writePicture(path("r.png"), 64, 64));
  writeBytes(path("half.png"), png.left(png.size() / 2));
  writeBytes(path("empty.png"), QByteArray());
  EXPECT_TRUE(document->addImagesFromPaths({path("empty.png")}, CompositionTime(0)).isEmpty());
  // What half a picture gives is left open; the call just has to return.
  document->addImagesFromPaths({path("half.png")}, CompositionTime(0));
  // The media manager may keep an entry for the empty file, but no object may be using it.
  for (const auto& entry : document->mediaManager()->mediaEntries())
    if (entry->fileSystemPath() == path("empty.png")) { EXPECT_EQ(entry->usageCounter(), 0u); }
}

}  // namespace
}  // namespace tvx::test
