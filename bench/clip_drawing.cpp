// Drawing a 1920 × 1080 screen-recording clip on a 1920 × 1080 canvas on one core, the frame
// already decoded (the preview record holds it):
//   Mode0Cursor:        the fast preview with the recorded cursor, paired with libavfilter's
//                       `overlay` in the same process putting the same cursor picture on the
//                       same in-memory frame (its frame copy included, as our frame draw is).
//                       Both sides are bound by the 8 MB copy's memory traffic, so this one shows
//                       the whole render beside the peer's.
//   Mode0CursorShare:   the cursor's share of that render apart from the frame copy: our cursor
//                       draw onto the drawn frame against the same overlay blending the cursor
//                       into a frame that is its only reference (so it copies nothing), in
//                       batches of 32 for each side. Goal: ratio <= 1.0.
//   Mode0CursorClicks:  the fast preview with cursor and click rings. Goal: <= 4 ms.
//   Mode1 / Mode1Shadow: full quality with corners, frame, opacity 0.8, spotlight, cursor,
//                       clicks, labels, modifiers and typed keys, without and with the drop
//                       shadow. Goals: <= 16 ms and <= 33 ms.
//   ...Zoom:            the same under an active click zoom. Goal: a zoom adds <= 1 ms.
// Run with taskset -c <one core>; wall and CPU time are reported.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <QGuiApplication>
#include <QTemporaryDir>

#include "BenchMain.h"
#include "CpuTime.h"
#include "DesktopPicture.h"
#include "FilterGraphStep.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CoreClasses.h"
#include "composition/DocumentMediaManager.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {
namespace {

constexpr int kW = 1920, kH = 1080;

// Hands out the desktop picture for every frame (decoding is not what is measured).
class PictureDecoder : public ClipFrameDecoder {
 public:
  bool frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString*) override {
    bench::drawDesktopPicture(*out, 3, 0, 0);
    if (shownAt) *shownAt = mediaTime;
    ++decoded_;
    return true;
  }
  uint64_t samplesDecoded() const override { return decoded_; }

 private:
  uint64_t decoded_ = 0;
};

struct Scene {
  QTemporaryDir dir;
  Ref<CompositionDocument> document;
  Ref<CompositionMovieTrackObject> clip;
  Image canvas{Size(kW, kH)};

  Scene() {
    registerCoreClasses();
    clipFrameDecoderFactory() = [](const MovieTrack&, QString*) { return std::make_unique<PictureDecoder>(); };
    const QString path = dir.filePath("screen.mov");
    {
      auto w = MovieWriter::create(path);
      MovieTrackWriter* t = w->addTrack(TrackKind::Video, 600);
      t->setDimensions(kW, kH);
      const uint32_t desc = t->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), kW, kH, 24, ""));
      for (int i = 0; i < 300; ++i) t->appendSample(QByteArray(4, 'x'), 20, {}, desc);
      w->close();
    }
    document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(kW, kH));
    auto movie = alloc<CompositionQTMovie>();
    movie->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(path));
    clip = alloc<CompositionMovieTrackObject>();
    clip->initWithCompositionObjectsContainer(container);
    clip->setMovie(movie);
    clip->setTrackIndex(0);
    clip->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    clip->setRectForTime(Rect(0, 0, kW, kH), CompositionTime(0));
    container->addObject(clip);

    RecordedEventLists events;
    for (int i = 0; i < 600; ++i) events.mouseLocations.push_back({i / 60.0, Point(float(400 + i), float(300 + i / 2))});
    events.mouseClicks = {{4.6, Point(700, 450), 1, 1, 1, 0}, {4.8, Point(702, 450), 1, 1, 2, 0}, {4.9, Point(900, 500), 1, 2, 1, 1}};
    QImage cursor(18, 26, QImage::Format_ARGB32_Premultiplied);
    cursor.fill(0);
    for (int y = 0; y < 26; ++y)
      for (int x = 0; x <= std::min(y, 17); ++x) cursor.setPixel(x, y, x == 0 || x == y ? 0xffffffffu : 0xff000000u);
    events.mouseCursorImages = {{0.0, Image::fromQImage(cursor), true, Point(0, 0)}};
    events.modifiers = {{0.0, 0x300}};
    events.pressedKeys = {{4.0, "a", 1}, {4.5, "b", 1}};
    clip->setRecordedEvents(events);
    auto style = create<MouseVisualization>();
    style->setShowButtonName(true);
    style->setShowClickCount(true);
    clip->setMouseVisualization(style);
    auto text = alloc<TextVisualization>();
    text->init();
    clip->setMetaDataObject(toVariant(text), QStringLiteral("modifierTextVisualization"));
    clip->setMouseCursorKindForTime(0, CompositionTime(0));
    // The frame at 5 s is in the preview record, and the grabber has ended.
    clip->getFrameAtTime(5.0);
    render(0);
    clip->waitUntilGrabberIdle();
  }
  ~Scene() { clipFrameDecoderFactory() = {}; }

  void look(bool full) {
    clip->setVisualizesModifiersForTime(full, CompositionTime(0));
    clip->setVisualizesKeyStrokesForTime(full, CompositionTime(0));
    clip->setCornerRadiusForTime(full ? 12 : 0, CompositionTime(0));
    clip->setDrawsFrameForTime(full, CompositionTime(0));
    clip->setFrameThicknessForTime(full ? 6 : 0, CompositionTime(0));
    clip->setOpacityForTime(full ? 0.8f : 1.0f, CompositionTime(0));
    clip->setDrawsShadowForTime(false, CompositionTime(0));
    while (clip->countOfTriggeredStates() > 0)
      clip->removeTriggeredState(dynamic_cast<CompositionBaseTriggeredState*>(clip->triggeredStates().first().get()));
  }
  void zoom(int kind) {
    auto s = std::dynamic_pointer_cast<CompositionEventTriggeredState>(clip->addNewTriggeredStateAtGlobalStartTime(3, 8));
    if (s) s->setKind(kind);
  }
  bool render(int mode) {
    ImageFocus focus(canvas);
    return clip->renderToCompositionRectForExport(Rect(0, 0, kW, kH), CompositionTime(5.0), false, mode, true);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void timeRenders(benchmark::State& state, int mode) {
  Scene& s = scene();
  bench::PairedTimes times;
  for (auto _ : state) {
    times.time(true, [&] {
      if (!s.render(mode)) state.SkipWithError("the clip drew no frame");
    });
  }
  state.counters["ms_per_render"] = times.oursWall / double(state.iterations()) * 1e3;
  state.counters["cpu_ms_per_render"] = times.oursCpu / double(state.iterations()) * 1e3;
}

void BM_Mode0CursorClicks(benchmark::State& state) {
  scene().look(false);
  if (state.range(0)) scene().zoom(CompositionEventTriggeredState::kClickZoom);
  timeRenders(state, 0);
}
BENCHMARK(BM_Mode0CursorClicks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mode1(benchmark::State& state) {
  Scene& s = scene();
  s.look(true);
  s.clip->setDrawsShadowForTime(state.range(0) != 0, CompositionTime(0));
  s.clip->setShadowRadiusForTime(8, CompositionTime(0));
  s.clip->setShadowDistanceForTime(6, CompositionTime(0));
  s.clip->setShadowOpacityForTime(0.6f, CompositionTime(0));
  s.zoom(CompositionEventTriggeredState::kSpotlight);
  if (state.range(1)) s.zoom(CompositionEventTriggeredState::kClickZoom);
  timeRenders(state, 1);
}
BENCHMARK(BM_Mode1)->ArgNames({"shadow", "zoom"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the cursor against libavfilter's overlay -------------------------------------------------

class OverlayPeer {
 public:
  OverlayPeer(int x, int y) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    const QByteArray mainArgs =
        QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/30:pixel_aspect=1/1").arg(kW).arg(kH).arg(int(AV_PIX_FMT_BGRA)).toLatin1();
    const QByteArray cursorArgs =
        QStringLiteral("video_size=18x26:pix_fmt=%1:time_base=1/30:pixel_aspect=1/1").arg(int(AV_PIX_FMT_BGRA)).toLatin1();
    const QByteArray overlayArgs = QStringLiteral("x=%1:y=%2:format=rgb:eof_action=repeat").arg(x).arg(y).toLatin1();
    AVFilterContext* overlay = nullptr;
    if (avfilter_graph_create_filter(&main_, avfilter_get_by_name("buffer"), "main", mainArgs.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&cursor_, avfilter_get_by_name("buffer"), "cursor", cursorArgs.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&overlay, avfilter_get_by_name("overlay"), "overlay", overlayArgs.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0)
      return;
    const enum AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
    if (av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_link(main_, 0, overlay, 0) < 0 || avfilter_link(cursor_, 0, overlay, 1) < 0 ||
        avfilter_link(overlay, 0, sink_, 0) < 0 || avfilter_graph_config(graph_, nullptr) < 0)
      return;
    ok_ = graph_->nb_filters == 4;  // no conversion joined the graph
  }
  ~OverlayPeer() { avfilter_graph_free(&graph_); }
  bool ok() const { return ok_; }
  // The cursor picture once: the overlay repeats it on every frame.
  bool setCursor(AVFrame* cursor) {
    cursor->pts = 0;
    return av_buffersrc_add_frame_flags(cursor_, cursor, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
           av_buffersrc_add_frame(cursor_, nullptr) >= 0;
  }
  // One frame in, one out (the first call may have nothing out yet: the filter then answers
  // the frame before).
  bool run(AVFrame* frame, AVFrame* out, int64_t pts) { return bench::filterGraphStep(main_, sink_, frame, out, pts); }
  // The frame handed in is moved into the graph, so the overlay holds its only reference and
  // blends in place; the frame out (the same buffer) comes back in `frame`. False, with `frame`
  // empty, when nothing came out.
  bool runInPlace(AVFrame* frame, int64_t pts) {
    frame->pts = pts;
    return av_buffersrc_add_frame_flags(main_, frame, 0) >= 0 && av_buffersink_get_frame(sink_, frame) >= 0;
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *main_ = nullptr, *cursor_ = nullptr, *sink_ = nullptr;
  bool ok_ = false;
};

AVFrame* frameOf(const QImage& image) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_BGRA;
  f->width = image.width();
  f->height = image.height();
  av_frame_get_buffer(f, 0);
  for (int y = 0; y < image.height(); ++y) memcpy(f->data[0] + y * f->linesize[0], image.constScanLine(y), size_t(image.width()) * 4);
  return f;
}

// The fast preview with the cursor alone (no click rings); answers the mouse location at 5 s.
Point cursorOnlyScene() {
  Scene& s = scene();
  s.look(false);
  s.clip->setVisualizesMouseEventsForTime(false, CompositionTime(0));
  bool valid = false;
  return s.clip->mouseLocationAtTime(5.0, &valid);
}

void BM_Mode0CursorAgainstOverlay(benchmark::State& state) {
  Scene& s = scene();
  const Point p = cursorOnlyScene();
  OverlayPeer peer(int(p.x), kH - int(p.y));
  if (!peer.ok()) {
    state.SkipWithError("libavfilter's overlay cannot be set up");
    return;
  }
  AVFrame* frame = frameOf(s.clip->normalFrameExtract().bitmap().image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  AVFrame* cursor = frameOf(s.clip->recordedEvents().mouseCursorImages.front().image.qimage());
  AVFrame* out = av_frame_alloc();
  if (!peer.setCursor(cursor)) state.SkipWithError("overlay refused the cursor");
  bench::PairedTimes times;
  int64_t pts = 0;
  peer.run(frame, out, pts++);
  for (auto _ : state) {
    times.time(true, [&] { s.render(0); });
    times.time(false, [&] {
      if (!peer.run(frame, out, pts++) || !out->data[0]) state.SkipWithError("overlay failed");
    });
  }
  times.report(state, "overlay", double(state.iterations()));
  av_frame_free(&frame);
  av_frame_free(&cursor);
  av_frame_free(&out);
  s.clip->setVisualizesMouseEventsForTime(true, CompositionTime(0));
}
BENCHMARK(BM_Mode0CursorAgainstOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mode0CursorShareAgainstOverlay(benchmark::State& state) {
  constexpr int kBatch = 32;
  Scene& s = scene();
  const Point p = cursorOnlyScene();
  s.clip->setVisualizesMouseCursorForTime(false, CompositionTime(0));
  OverlayPeer peer(int(p.x), kH - int(p.y));
  if (!peer.ok()) {
    state.SkipWithError("libavfilter's overlay cannot be set up");
    return;
  }
  s.render(0);  // the frame the cursor goes onto
  const QImage picture = s.canvas.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  AVFrame* cursor = frameOf(s.clip->recordedEvents().mouseCursorImages.front().image.qimage());
  if (!peer.setCursor(cursor)) state.SkipWithError("overlay refused the cursor");
  // The filter may hold the first frame back until the next one comes.
  AVFrame* frame = frameOf(picture);
  int64_t pts = 0;
  while (!peer.runInPlace(frame, pts++)) {
    av_frame_free(&frame);
    frame = frameOf(picture);
    if (pts > 4) {
      state.SkipWithError("overlay gives no frame");
      break;
    }
  }
  bench::PairedTimes times;
  {
    ImageFocus focus(s.canvas);
    GraphicsContext::current()->setImageInterpolation(ImageInterpolation::Low);
    for (auto _ : state) {
      times.time(true, [&] {
        for (int i = 0; i < kBatch; ++i) s.clip->drawMousePointerAtTime(5.0, Point(0, 0), 1.0f);
      });
      times.time(false, [&] {
        for (int i = 0; i < kBatch; ++i)
          if (!peer.runInPlace(frame, pts++)) state.SkipWithError("overlay failed");
      });
    }
  }
  // Both sides put the cursor's black inside, 1 right of and 5 below its hot spot (the mouse
  // location), where the frame is not black.
  const int x = int(p.x) + 1, y = kH - int(p.y) + 5;
  const auto black = [](uint32_t pixel) { return (pixel & 0xffffffu) == 0; };
  if (black(picture.pixel(x, y))) state.SkipWithError("the frame is black where the cursor goes");
  if (frame->data[0] && !black(reinterpret_cast<const uint32_t*>(frame->data[0] + y * frame->linesize[0])[x]))
    state.SkipWithError("overlay drew no cursor");
  if (!black(s.canvas.qimage().pixel(x, y))) state.SkipWithError("we drew no cursor");
  times.report(state, "overlay", double(state.iterations()) * kBatch);
  state.counters["ours_cpu_us"] = times.oursCpu / (double(state.iterations()) * kBatch) * 1e6;
  state.counters["overlay_cpu_us"] = times.peerCpu / (double(state.iterations()) * kBatch) * 1e6;
  av_frame_free(&frame);
  av_frame_free(&cursor);
  s.clip->setVisualizesMouseCursorForTime(true, CompositionTime(0));
  s.clip->setVisualizesMouseEventsForTime(true, CompositionTime(0));
}
BENCHMARK(BM_Mode0CursorShareAgainstOverlay)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
