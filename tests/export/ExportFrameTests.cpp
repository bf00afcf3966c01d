// The frames of a real export are the composition drawn the plain way, bit for bit, on one
// thread and on eight: each frame on a new transparent picture with the background under it,
// the recording's frames made by a stand-in decoder from the pictures the recording was written
// from, and converted to 4:2:0 by the plain code in one go. The export instead draws into the one
// canvas it keeps, leaves out the background under a recording that hides it, takes the
// recording's frames from our Animation decoder without copies and converts them with the vector
// code in bands. The export is lossless H.264, so the ffmpeg tool's decoding of the file gives
// back exactly the 4:2:0 pictures the encoder was handed.

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "../platform/movie/MovieTestSupport.h"
#include "ExportFixtures.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/DocumentMediaManager.h"
#include "export/ExportSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/imaging/FilterThreads.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/Yuv420Converter.h"

namespace tvx {
namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 30, kFrames = 30;  // one second

// The recording's pictures: a page of lines, a block that moves and changes colour (with alpha
// in it, which the clip leaves out), a band of noise in a few frames.
uint32_t picture(int x, int y, int i) {
  const int bx = 10 + 6 * i, by = 20 + 3 * i;
  if (x >= bx && x < bx + 50 && y >= by && y < by + 40) return uint32_t(0x60 + 4 * i) << 24 | uint32_t(3 * i) << 16 | 0x4000u;
  if (i % 7 == 3 && y >= 200 && y < 210) return 0xff000000u | (uint32_t(x * 2654435761u + y * 40503u + i) & 0xffffffu);
  return y % 6 < 4 && (x * 5 + y) % 9 < 4 ? 0xff181818u : 0xfff2f0ecu;
}

// Stands in for the recording's decoder: the frame shown at a media time (one per 1/30 s) made
// from its picture, opaque.
class PictureDecoder : public ClipFrameDecoder {
 public:
  bool frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString*) override {
    const int i = int(std::min<int64_t>(mediaTime / (600 / kFps), kFrames - 1));
    for (int y = 0; y < out->height(); ++y)
      for (int x = 0; x < out->width(); ++x) out->setPixel(x, y, picture(x, y, i) | 0xff000000u);
    if (shownAt) *shownAt = int64_t(i) * (600 / kFps);
    ++decoded_;
    return true;
  }
  uint64_t samplesDecoded() const override { return decoded_; }
  bool makeFramesOpaque() override { return true; }

 private:
  uint64_t decoded_ = 0;
};

Ref<CompositionMovieTrackObject> addRecording(CompositionDocument& document, const QString& path, double start,
                                              double in, double out, const Rect& rect) {
  auto container = document.compositionObjectContainer();
  auto movie = alloc<CompositionQTMovie>();
  movie->initWithMediaEntry(document.mediaManager()->entryForResourceWithFileSystemPath(path));
  auto clip = alloc<CompositionMovieTrackObject>();
  clip->initWithCompositionObjectsContainer(container);
  clip->setMovie(movie);
  clip->setTrackIndex(0);
  // The clip's times span the whole recording; its in and out points cut it.
  clip->setMovieStartTimeMovieEndTime(in, out);
  clip->setStartTimeEndTime(CompositionTime(start - in), CompositionTime(start - in + double(kFrames) / kFps));
  clip->setRectForTime(rect, CompositionTime(start - in));
  container->addObject(clip);
  return clip;
}

const Rect kWhole(0, 0, kWidth, kHeight);

struct Scene {
  const char* name;
  bool covers;  // the first clip hides the background
  std::function<void(CompositionDocument&, const QString& recording)> build;
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

const Scene kScenes[] = {
    {"a recording over the whole canvas with a text on it", true,
     [](CompositionDocument& d, const QString& r) {
       addRecording(d, r, 0, 0, 1, kWhole);
       auto text = alloc<CompositionTextObject>();
       text->initWithCompositionObjectsContainer(d.compositionObjectContainer());
       text->setStartTimeEndTime(CompositionTime(0), CompositionTime(1));
       d.compositionObjectContainer()->addObject(text);
       text->setText(QStringLiteral("Export"));
       text->resizeToRequiredSizeAtTime(CompositionTime(0));
     }},
    {"a recording off the canvas's edge at 60% opacity", false,
     [](CompositionDocument& d, const QString& r) {
       auto clip = addRecording(d, r, 0, 0, 1, Rect(30, -12, kWidth, kHeight));
       clip->setOpacityForTime(0.6f, CompositionTime(0));
     }},
    {"two parts of a recording cross-fading, the second in sepia", false,
     [](CompositionDocument& d, const QString& r) {
       auto container = d.compositionObjectContainer();
       auto first = addRecording(d, r, 0, 0, 0.6, kWhole);
       auto second = addRecording(d, r, 0.4, 0.3, 1, kWhole);
       second->setContainerTrack(first->containerTrack());
       ObjectEffects(*second).addEffect(imageEffectDescription(QStringLiteral("CISepiaTone")), CompositionTime(0));
       auto transition = alloc<CompositionTransition>();
       transition->initWithStartObjectAndEndObject(first, second, container);
       container->addObjectAndAssignFreeTrackID(transition, false);
       transition->setupTimes();
     }},
};

class ExportFrameTest : public test::ExportFixture, public ::testing::WithParamInterface<Scene> {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    setCanvas(kWidth, kHeight);
    // A background that shows wherever the recording does not hide it.
    container->setBackgroundColor1(Color::deviceRGB(0.1f, 0.3f, 0.7f, 1));
    container->setBackgroundColor2(Color::deviceRGB(0.1f, 0.3f, 0.7f, 1));
    // Lossless H.264 at 24 fps.
    VideoCompressionSettings video;
    video.codec = fourCC("avc1");
    video.spatialQuality = kCodecLosslessQuality;
    video.frameRate = 24;
    video.keyFrameRate = 24;
    UserDefaults::standardUserDefaults().setData(
        buildSettingsContainer(video, customStartSoundSettings(), std::nullopt).bytes(),
        QString::fromLatin1(kCompositionVideoPresetKey));
    // The recording as the recorder writes its screen: 32-bit Animation.
    recording = dir.filePath(QStringLiteral("recording.mov"));
    ASSERT_TRUE(test::writeAnimationMovie(recording, kWidth, kHeight, kFrames, kFps, 10, picture));
  }
  void TearDown() override {
    setFilterThreadCount(0);
    clipFrameDecoderFactory() = nullptr;
    ExportFixture::TearDown();
  }

  // The export's frames as 4:2:0 pictures, one after the other.
  QByteArray exported(const QString& name) {
    const QString file = dir.filePath(name);
    auto e = makeExporter();
    e->configureVideoSettings(true);
    EXPECT_TRUE(e->createMovieAtPath(file));
    e->startExportSessionWithExportSheetController(nullptr);
    for (int pass = 0; pass < 1000000 && delegate.events.filter(QRegularExpression("done|cancelled|failed")).isEmpty(); ++pass)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("done")});
    delegate.events.clear();
    return test::runTool({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  }

  // The frame times of the export (every 25/600 s up to the end, then the end once more) and
  // the frames drawn the plain way at those times.
  QByteArray drawnPlainly(CompositionDocument& plain) {
    auto c = plain.compositionObjectContainer();
    const float length = float(plain.documentDuration());
    std::vector<float> times;
    uint64_t counter = 0;
    bool closing = false;
    for (float t = 0; !(t > length);) {
      times.push_back(t);
      counter += 25;
      t = float(double(counter) / 600.0);
      if (t > length && !closing) closing = true, t = length;
    }
    c->setIsInExport(true);
    Yuv420Converter converter(kWidth, kHeight, Yuv420Converter::Matrix::Bt709, false);
    converter.setVectorCode(false);
    auto yuv = Yuv420Picture::create(kWidth, kHeight);
    QByteArray out;
    for (float t : times) {
      Image canvas(Size(kWidth, kHeight));
      {
        ImageFocus focus(canvas);
        GraphicsContext* ctx = GraphicsContext::current();
        ctx->setImageInterpolation(ImageInterpolation::High);
        c->drawBackground();
        for (const auto& o : c->transitionsAndObjects())
          if (auto visible = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
              visible && o->needsToDrawAtTime(CompositionTime(t))) {
            EXPECT_TRUE(visible->synchronouslyRenderToRect(visible->rectForTime(CompositionTime(t)), CompositionTime(t)));
          }
      }
      EXPECT_TRUE(converter.convert(*FrameBuffer::viewOf(canvas.qimage()), *yuv));
      for (int p = 0; p < 3; ++p)
        for (int r = 0; r < (p ? kHeight / 2 : kHeight); ++r)
          out.append(reinterpret_cast<const char*>(yuv->plane(p) + ptrdiff_t(r) * yuv->stride(p)), p ? kWidth / 2 : kWidth);
    }
    c->setIsInExport(false);
    return out;
  }

  QTemporaryDir dir;
  QString recording;
};

TEST_P(ExportFrameTest, FramesAreTheCompositionDrawnPlainlyOnOneThreadAndOnEight) {
  const Scene& scene = GetParam();
  scene.build(*document, recording);
  auto first = std::dynamic_pointer_cast<CompositionRectangularObject>(container->transitionsAndObjects().first());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->coversCanvasOpaquelyAtTime(CompositionTime(0.5), kWhole), scene.covers);

  setFilterThreadCount(1);
  const QByteArray one = exported(QStringLiteral("one.mov"));
  setFilterThreadCount(8);
  const QByteArray eight = exported(QStringLiteral("eight.mov"));
  // The background's picture was let go for the export and made again only where it shows.
  EXPECT_EQ(bool(container->cachedBackground()), !scene.covers);

  clipFrameDecoderFactory() = [](const MovieTrack&, QString*) { return std::make_unique<PictureDecoder>(); };
  auto plain = create<CompositionDocument>();
  plain->compositionObjectContainer()->setCanvasSize(QSizeF(kWidth, kHeight));
  plain->compositionObjectContainer()->setBackgroundColor1(container->backgroundColor1());
  plain->compositionObjectContainer()->setBackgroundColor2(container->backgroundColor2());
  scene.build(*plain, recording);
  const QByteArray want = drawnPlainly(*plain);

  const qsizetype frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(want.size() % frameBytes, 0);
  EXPECT_EQ(one.size(), want.size()) << "frames: " << one.size() / frameBytes << " instead of " << want.size() / frameBytes;
  EXPECT_TRUE(one == eight) << "the frames differ with the number of threads";
  for (qsizetype f = 0; f * frameBytes < std::min(one.size(), want.size()); ++f)
    EXPECT_TRUE(one.mid(f * frameBytes, frameBytes) == want.mid(f * frameBytes, frameBytes)) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ExportFrameTest, ::testing::ValuesIn(kScenes), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

// A clip hides what lies under it only as it is drawn for export: opaque, unturned, unzoomed,
// over all of the canvas from whole points.
TEST_F(ExportFrameTest, AClipCoversTheCanvasOnlyWhenNothingUnderItCanShow) {
  struct Case {
    const char* what;
    std::function<void(CompositionMovieTrackObject&)> change;
    bool covers;
  };
  const std::vector<Case> cases = {
      {"as placed over the canvas", [](CompositionMovieTrackObject&) {}, true},
      {"larger than the canvas", [](CompositionMovieTrackObject& c) { c.setRectForTime(Rect(-10, -10, 400, 300), CompositionTime(0)); }, true},
      {"moved by a point", [](CompositionMovieTrackObject& c) { c.setRectForTime(Rect(1, 0, kWidth, kHeight), CompositionTime(0)); }, false},
      {"on a fraction of a point", [](CompositionMovieTrackObject& c) { c.setRectForTime(Rect(-0.5f, 0, kWidth + 1, kHeight), CompositionTime(0)); }, false},
      {"turned", [](CompositionMovieTrackObject& c) { c.setRotationForTime(1, CompositionTime(0)); }, false},
      {"at 99% opacity", [](CompositionMovieTrackObject& c) { c.setOpacityForTime(0.99f, CompositionTime(0)); }, false},
      {"with rounded corners", [](CompositionMovieTrackObject& c) { c.setCornerRadiusForTime(4, CompositionTime(0)); }, false},
      {"with a frame", [](CompositionMovieTrackObject& c) { c.setDrawsFrameForTime(true, CompositionTime(0)); }, false},
      {"with a shadow", [](CompositionMovieTrackObject& c) { c.setDrawsShadowForTime(true, CompositionTime(0)); }, false},
      {"with an effect", [](CompositionMovieTrackObject& c) {
         ObjectEffects(c).addEffect(imageEffectDescription(QStringLiteral("CIColorInvert")), CompositionTime(0));
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clip = addRecording(*document, recording, 0, 0, 1, kWhole);
    c.change(*clip);
    EXPECT_EQ(clip->coversCanvasOpaquelyAtTime(CompositionTime(0.5), kWhole), c.covers);
    EXPECT_FALSE(clip->coversCanvasOpaquelyAtTime(CompositionTime(1.2), kWhole)) << "past its end";
    container->removeObject(clip.get());
  }
}

}  // namespace
}  // namespace tvx
