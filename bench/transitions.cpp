// Cost of drawing a transition at 1080p: two 1920 × 1080 still pictures as image clips, the
// transition at its middle, full quality (export), into a 1080p canvas.
//
//   BM_Transition/<type>/<threads>       every type, one thread (1) and one per core (0):
//                                        ms per frame
//   BM_TransitionAgainstXfade/<type>/<threads>
//                                        types 0 and 4 against libavfilter's xfade (fade and
//                                        fadewhite) in this process on the same two frames,
//                                        converted to its planar GBRA outside the timing; the
//                                        counters give wall and processor ms per frame of both
//                                        and the ratios (ours / xfade's)
//
// Our frame is the whole drawing of the transition: both clips drawn into the canvas-sized
// pictures, the mix or the filter, and the result laid onto the canvas. cpu_ms is the processor
// time of all threads together.

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "CpuTime.h"
#include "PlanarFrame.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <ctime>

#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTransition.h"
#include "composition/DocumentMediaManager.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/imaging/FilterThreads.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace tvx {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 10;

QImage picture(int k) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, kWidth, kHeight);
  g.setColorAt(0, k ? QColor(20, 60, 200) : QColor(230, 180, 30));
  g.setColorAt(1, k ? QColor(240, 240, 250) : QColor(40, 10, 10));
  p.fillRect(image.rect(), g);
  p.setPen(QPen(Qt::black, 9));
  for (int x = 0; x < kWidth; x += 120) p.drawLine(x, 0, x + (k ? 300 : -300), kHeight);
  return image;
}

// A document with the two pictures as clips (0–10 s and 8–15 s) and a transition of `type`.
struct Scene {
  QTemporaryDir dir;
  Ref<CompositionDocument> document;
  Ref<CompositionTransition> transition;
  QImage pictures[2];
  Image canvas{Size(kWidth, kHeight)};

  explicit Scene(qint32 type) {
    document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(kWidth, kHeight));
    Ref<CompositionImageObject> clips[2];
    for (int k = 0; k < 2; ++k) {
      pictures[k] = picture(k);
      const QString file = dir.filePath(QStringLiteral("p%1.png").arg(k));
      pictures[k].save(file);
      clips[k] = alloc<CompositionImageObject>();
      clips[k]->initWithCompositionObjectsContainer(container);
      clips[k]->setStartTimeEndTime(CompositionTime(k ? 8 : 0), CompositionTime(k ? 15 : 10));
      clips[k]->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(file));
      container->addObject(clips[k]);
    }
    clips[1]->setContainerTrack(clips[0]->containerTrack());
    transition = alloc<CompositionTransition>();
    transition->initWithStartObjectAndEndObject(clips[0], clips[1], container);
    container->addObjectAndAssignFreeTrackID(transition, false);
    transition->setupTimes();
    transition->setTransitionType(type);
    container->setIsInExport(true);
  }
  // One frame at the middle of the transition, onto a black canvas (the fill is not timed).
  void clear() {
    ImageFocus focus(canvas);
    GraphicsContext::current()->setFillColor(Color::blackColor());
    GraphicsContext::current()->fillRect(Rect(0, 0, kWidth, kHeight), CompositingOperation::Copy);
  }
  void draw() {
    ImageFocus focus(canvas);
    transition->synchronouslyRenderToRect(Rect(), CompositionTime(9));
  }
};

void BM_Transition(benchmark::State& state) {
  setFilterThreadCount(int(state.range(1)));
  Scene scene(qint32(state.range(0)));
  double cpu = 0;
  long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.clear();
    state.ResumeTiming();
    const double c0 = bench::processCpuSeconds();
    scene.draw();
    cpu += bench::processCpuSeconds() - c0;
    ++frames;
  }
  state.counters["threads"] = filterThreadCount();
  state.counters["cpu_ms"] = cpu / double(frames) * 1e3;
  setFilterThreadCount(0);
}
BENCHMARK(BM_Transition)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// ---- against libavfilter's xfade ---------------------------------------------------------------------

class XfadePeer {
 public:
  XfadePeer(const char* transition, int threads) {
    graph_ = avfilter_graph_alloc();
    if (!graph_) return;
    graph_->nb_threads = threads;
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/25:frame_rate=25/1:pixel_aspect=1/1")
                                .arg(kWidth)
                                .arg(kHeight)
                                .arg(int(AV_PIX_FMT_GBRAP))
                                .toLatin1();
    // A long transition, so that every frame of the run is inside it.
    const QByteArray xfadeArgs = QStringLiteral("transition=%1:duration=60:offset=0").arg(QLatin1String(transition)).toLatin1();
    AVFilterContext* xfade = nullptr;
    if (avfilter_graph_create_filter(&sources_[0], avfilter_get_by_name("buffer"), "a", args.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sources_[1], avfilter_get_by_name("buffer"), "b", args.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&xfade, avfilter_get_by_name("xfade"), "x", xfadeArgs.constData(), nullptr, graph_) < 0)
      return;
    const enum AVPixelFormat formats[] = {AV_PIX_FMT_GBRAP, AV_PIX_FMT_NONE};
    if (av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_link(sources_[0], 0, xfade, 0) < 0 || avfilter_link(sources_[1], 0, xfade, 1) < 0 ||
        avfilter_link(xfade, 0, sink_, 0) < 0 || avfilter_graph_config(graph_, nullptr) < 0)
      return;
    ok_ = graph_->nb_filters == 4;  // no conversion joined the graph
  }
  ~XfadePeer() { avfilter_graph_free(&graph_); }
  bool ok() const { return ok_; }

  // One mixed frame of the two inputs into `out`.
  bool run(AVFrame* a, AVFrame* b, AVFrame* out) {
    a->pts = b->pts = pts_++;
    av_frame_unref(out);
    return av_buffersrc_add_frame_flags(sources_[0], a, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
           av_buffersrc_add_frame_flags(sources_[1], b, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
           av_buffersink_get_frame(sink_, out) >= 0;
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* sources_[2] = {nullptr, nullptr};
  AVFilterContext* sink_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

void BM_TransitionAgainstXfade(benchmark::State& state) {
  const qint32 type = qint32(state.range(0));
  const int threads = int(state.range(1));
  XfadePeer peer(type == 4 ? "fadewhite" : "fade", threads);
  if (!peer.ok()) {
    state.SkipWithError("libavfilter's xfade cannot be set up");
    return;
  }
  setFilterThreadCount(threads);
  Scene scene(type);
  AVFrame* a = bench::planarFrame(scene.pictures[0]);
  AVFrame* b = bench::planarFrame(scene.pictures[1]);
  AVFrame* theirs = av_frame_alloc();
  if (!a || !b || !theirs) {
    state.SkipWithError("no memory for the frames");
    return;
  }
  peer.run(a, b, theirs);  // the graph's first frame sets it up
  bench::BestTimes best;
  for (auto _ : state) {
    double ours = 0, oursCpu = 0;
    for (int k = 0; k < kFrames; ++k) {
      scene.clear();
      const double c0 = bench::processCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      scene.draw();
      ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      oursCpu += bench::processCpuSeconds() - c0;
    }
    const double c0 = bench::processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kFrames; ++k)
      if (!peer.run(a, b, theirs)) {
        state.SkipWithError("xfade failed");
        break;
      }
    const double other = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double otherCpu = bench::processCpuSeconds() - c0;
    state.SetIterationTime(ours / kFrames);
    best.keep(ours, oursCpu, other, otherCpu);
  }
  av_frame_free(&a);
  av_frame_free(&b);
  av_frame_free(&theirs);
  state.counters["threads"] = filterThreadCount();
  best.report(state, "xfade", kFrames);
  setFilterThreadCount(0);
}
BENCHMARK(BM_TransitionAgainstXfade)
    ->ArgsProduct({{0, 4}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
