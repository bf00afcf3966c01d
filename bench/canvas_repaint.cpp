// The canvas's repaint of a 500-clip composition at 1920 × 1080, at a playhead where 20 objects
// are visible (7 images, 7 texts, 6 shapes; 5 of them selected) with 10 helper lines:
//   FullFrame:   one whole frame as the canvas draws it (background, objects, handles, lines),
//                wall and CPU time; TextsOnly and ShapesOnly time the texts' and the shapes'
//                drawing of the same frame apart.
//   Composite:   our composite of the 20 objects' pictures, rendered beforehand as RGBA layers,
//                onto the background, paired in the same run with a libavfilter graph of 20
//                `overlay` filters fed the same layers (the frames are made outside the timing).
//                Goal: ratio <= 1.0. Our side's CPU time is also given for the whole process,
//                since our drawing may use worker threads.
//   Overlays:    the handles, helper lines, a matched guide and a marquee alone. Goal: <= 1 ms.
// Run with taskset -c 0-7.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "BenchMain.h"
#include "CpuTime.h"
#include "FilterGraphStep.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CoreClasses.h"
#include "composition/DocumentMediaManager.h"
#include "editor/canvas/core/CanvasInteraction.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

constexpr int kW = 1920, kH = 1080;
// The scene takes its pattern from these. kObjects / kVisible = 25 is the stride between visible
// objects, and it must divide evenly: 510 objects would still give a stride of 25, but 21 visible
// ones. The selection reaches index (kSelected - 1) * 3 = 12 of the visible list, so kVisible must
// stay above that.
constexpr int kObjects = 500, kVisible = 20, kSelected = 5, kHelperLines = 10;
constexpr double kPlayhead = 50;

// Shows a marquee and a matched guide, as a drag in progress does.
struct DragInProgress : canvas::CanvasInteraction {
  // The answer is constant, so repeated frames draw the same overlays. 960 and 540 are half of kW
  // and kH and have to be changed along with them by hand.
  canvas::CanvasEditOverlays overlays() const override {
    canvas::CanvasEditOverlays o;
    o.activeHorizontalGuides = {SnappingGuide{960, {}}};
    o.activeVerticalGuides = {SnappingGuide{540, {}}};
    o.isInDragSelection = true;
    o.dragSelectionRect = Rect(100, 100, 800, 500);
    o.dragSelectionProgress = 0.3f;
    return o;
  }
};

// The members are destroyed in reverse order, so the directory with the photo outlives the
// document that refers to it, and the view goes before the controller and document it was given.
struct Scene {
  QTemporaryDir dir;
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> controller;
  std::unique_ptr<PreviewView> view;
  QList<Ref<CompositionRectangularObject>> visible, texts, shapes;

  Scene() {
    registerCoreClasses();
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(kW, kH));
    controller = alloc<CompositionMainWindowController>();
    controller->setDocument(document);
    // An opaque gradient, written out as a real file because the image objects get their picture
    // through a media entry looked up by path.
    QImage photo(400, 300, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y)
      for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    photo.save(path);
    for (int i = 0; i < kObjects; ++i) {
      // The visible ones span the playhead; the rest lie before or after it.
      const bool shown = i % (kObjects / kVisible) == 0;
      // With the playhead at 50, shown objects run from 45 to 55. Of the others, odd ones run from
      // 0 to 40 and even ones from 60 to 90, so neither group touches the playhead.
      const double start = shown ? kPlayhead - 5 : (i % 2 ? 0 : kPlayhead + 10);
      const double end = shown ? kPlayhead + 5 : (i % 2 ? kPlayhead - 10 : kPlayhead + 40);
      // The kind changes every 25 objects, in step with the visible ones: object 0 is an image, 25
      // a text, 50 a shape, 75 an image again. Taking i % 3 instead would break the 7, 7 and 6
      // split that follows from this.
      const int kind = (i / (kObjects / kVisible)) % 3;
      Ref<CompositionRectangularObject> o;
      if (kind == 0) {
        auto image = alloc<CompositionImageObject>();
        image->initWithCompositionObjectsContainer(container);
        image->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(path));
        o = image;
      } else if (kind == 1) {
        auto text = alloc<CompositionTextObject>();
        text->initWithCompositionObjectsContainer(container);
        text->setText(QStringLiteral("Canvas text %1").arg(i));
        o = text;
      } else {
        auto shape = alloc<CompositionShapeObject>();
        // The visible shapes are objects 50, 125, 200, 275, 350 and 425, which give the kinds 2,
        // 1, 0, 3, 2 and 1, so all four are drawn.
        shape->initWithCompositionObjectsContainerAndShapeKind(container, i % 4);
        o = shape;
      }
      o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
      container->addObject(o);
      // The moduli keep the largest rectangle on the canvas: x is at most 1499 and y at most 759,
      // so a 400 x 300 object ends by 1899 and 1059. Object 25 lands at x = 925, y = 1325 % 760 =
      // 565.
      const float x = float((i * 37) % (kW - 420)), y = float((i * 53) % (kH - 320));
      o->setRectForTime(Rect(x, y, kind == 1 ? 360.0f : 400.0f, kind == 1 ? 80.0f : 300.0f), CompositionTime(start));
      if (shown) {
        visible.append(o);
        if (kind == 1) texts.append(o);
        if (kind == 2) shapes.append(o);
      }
    }
    controller->setCurrentTime(kPlayhead);
    QList<Ref<CompositionBaseObject>> selection;
    // Steps of 3 match the cycle of kinds, so the selected objects (visible ones 0, 3, 6, 9 and
    // 12) are all images.
    for (int i = 0; i < kSelected; ++i) selection.append(visible[i * 3]);
    controller->setSelectedObjects(selection, false);
    view = std::make_unique<PreviewView>();
    view->resize(kW, kH);
    view->setDocument(document, controller);
    view->installObservers();
    QList<canvas::HelperLine> lines;
    // Positions run from 100 to 910, less than both kW and kH, so a line falls on the canvas in
    // either direction.
    for (int i = 0; i < kHelperLines; ++i) lines.append({i % 2 == 0, 100.0 + 90 * i});
    view->setHelperLines(lines);
  }
};

// Built on the first call and then shared by the benchmarks, so whatever one of them changes in
// the view is still there for the next.
Scene& scene() {
  static Scene s;
  return s;
}

Image canvasPicture() { return Image(Size(kW, kH), 1); }

void BM_FullFrame(benchmark::State& state) {
  Scene& s = scene();
  // Removes any interaction, so that no marquee or guide is drawn into the measured frame.
  s.view->setInteraction(nullptr);
  Image picture = canvasPicture();
  bench::PairedTimes times;
  for (auto _ : state) {
    // Made outside the timed lambda: the counters below leave out setting up and ending the
    // context, while the benchmark's own time column includes them.
    GraphicsContext ctx(picture);
    times.time(true, [&] { s.view->drawCanvas(ctx); });
  }
  // The summed seconds divided by the iterations, in milliseconds.
  state.counters["ms"] = times.oursWall / double(state.iterations()) * 1e3;
  state.counters["cpu_ms"] = times.oursCpu / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Draws straight through the objects, without the view, so neither background nor handles are part
// of the time. The render call takes no context argument, hence the scope around the loop.
void renderAll(const QList<Ref<CompositionRectangularObject>>& objects, GraphicsContext& ctx) {
  GraphicsContextScope scope(ctx);
  const CompositionTime t(kPlayhead);
  for (const auto& o : objects) {
    // Restores the graphics state after each object, so that one object's changes do not carry
    // over to the next.
    GraphicsStateSaver keep(ctx);
    o->renderToCompositionRect(o->rectForTime(t), t);
  }
}

void BM_TextsOnly(benchmark::State& state) {
  Scene& s = scene();
  Image picture = canvasPicture();
  bench::PairedTimes times;
  for (auto _ : state) {
    GraphicsContext ctx(picture);
    times.time(true, [&] { renderAll(s.texts, ctx); });
  }
  state.counters["ms"] = times.oursWall / double(state.iterations()) * 1e3;
  state.counters["cpu_ms"] = times.oursCpu / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_TextsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShapesOnly(benchmark::State& state) {
  Scene& s = scene();
  Image picture = canvasPicture();
  bench::PairedTimes times;
  for (auto _ : state) {
    GraphicsContext ctx(picture);
    times.time(true, [&] { renderAll(s.shapes, ctx); });
  }
  state.counters["ms"] = times.oursWall / double(state.iterations()) * 1e3;
  state.counters["cpu_ms"] = times.oursCpu / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_ShapesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Overlays(benchmark::State& state) {
  Scene& s = scene();
  // The view owns the interaction from here on; it stays installed for the whole loop.
  s.view->setInteraction(std::make_unique<DragInProgress>());
  Image picture = canvasPicture();
  bench::PairedTimes times;
  for (auto _ : state) {
    GraphicsContext ctx(picture);
    times.time(true, [&] { s.view->drawOverlays(ctx); });
  }
  // The scene outlives this benchmark, so the drag must not stay behind in its view.
  s.view->setInteraction(nullptr);
  state.counters["ms"] = times.oursWall / double(state.iterations()) * 1e3;
  state.counters["cpu_ms"] = times.oursCpu / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_Overlays)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the composite against libavfilter's overlay ----------------------------------------------

struct Layer {
  Image picture;  // premultiplied RGBA at the object's whole-pixel rectangle
  int x = 0, y = 0;  // lower-left corner on the canvas (y up)
};

// The layers keep the order of the visible list. Both sides of the comparison stack them in that
// order, the first at the bottom.
QList<Layer> layersOf(Scene& s) {
  QList<Layer> layers;
  const CompositionTime t(kPlayhead);
  for (const auto& o : s.visible) {
    // Widened to whole pixels, because overlay places its input at integer positions. The object
    // itself is still drawn at its exact rectangle below, so a fractional offset stays inside the
    // layer.
    const Rect r = o->rectForTime(t).integral();
    Layer layer{Image(r.size, 1), int(r.x()), int(r.y())};
    {
      GraphicsContext ctx(layer.picture);
      GraphicsContextScope scope(ctx);
      // Moves the rectangle's corner to the layer's origin: with r at (925, 565), the canvas point
      // (925, 565) is drawn at (0, 0).
      ctx.translate(-r.x(), -r.y());
      o->renderToCompositionRect(o->rectForTime(t), t);
    }
    // Appended after the inner block, when the context drawing into the picture has ended.
    layers.append(layer);
  }
  return layers;
}

// Answers a new frame with its own buffer; the caller frees it.
AVFrame* frameOf(const QImage& source) {
  // Qt stores this format as 0xAARRGGBB words, which on a little-endian machine are the bytes B,
  // G, R, A, the layout of AV_PIX_FMT_BGRA.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_BGRA;
  f->width = image.width();
  f->height = image.height();
  av_frame_get_buffer(f, 0);
  // Copied row by row because linesize may include padding beyond the width * 4 bytes of pixels.
  for (int y = 0; y < image.height(); ++y)
    memcpy(f->data[0] + y * f->linesize[0], image.constScanLine(y), size_t(image.width()) * 4);
  return f;
}

// A chain of overlay filters: the main input goes into the first, each output becomes the
// background of the next, and the last feeds the sink. The constructor returns at the first
// failure and leaves ok_ false, so ok() has to be asked before run().
class OverlayChain {
 public:
  explicit OverlayChain(const QList<Layer>& layers) {
    graph_ = avfilter_graph_alloc();
    // Keeps the peer on one thread, whereas our drawing may use several.
    graph_->nb_threads = 1;
    const auto args = [](int w, int h) {
      return QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/25:pixel_aspect=1/1")
          .arg(w).arg(h).arg(int(AV_PIX_FMT_BGRA)).toLatin1();
    };
    if (avfilter_graph_create_filter(&main_, avfilter_get_by_name("buffer"), "main", args(kW, kH).constData(), nullptr,
                                     graph_) < 0)
      return;
    AVFilterContext* last = main_;
    for (int i = 0; i < layers.size(); ++i) {
      const Layer& l = layers[i];
      AVFilterContext *src = nullptr, *over = nullptr;
      // The flip needs the height in pixels: a layer 80 high whose lower edge is at 565 gets y =
      // 1080 - 565 - 80 = 435.
      const QSize px = l.picture.pixelSize();
      // Overlay's y counts from the top.
      const QByteArray o = QStringLiteral("x=%1:y=%2:format=rgb:alpha=premultiplied:eof_action=repeat")
                               .arg(l.x).arg(kH - l.y - px.height()).toLatin1();
      const QByteArray n = QByteArray("layer") + QByteArray::number(i), on = QByteArray("over") + QByteArray::number(i);
      if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), n.constData(),
                                       args(px.width(), px.height()).constData(), nullptr, graph_) < 0 ||
          avfilter_graph_create_filter(&over, avfilter_get_by_name("overlay"), on.constData(), o.constData(), nullptr,
                                       graph_) < 0 ||
          avfilter_link(last, 0, over, 0) < 0 || avfilter_link(src, 0, over, 1) < 0)
        return;
      sources_.push_back(src);
      last = over;
    }
    if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0)
      return;
    // The sink accepts BGRA alone, so the chain cannot end in another format. This has to be set
    // before the graph is configured, which is when formats are negotiated.
    const enum AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
    if (av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_link(last, 0, sink_, 0) < 0 || avfilter_graph_config(graph_, nullptr) < 0)
      return;
    // Every layer once: the overlays repeat them on every frame.
    for (int i = 0; i < layers.size(); ++i) {
      AVFrame* f = frameOf(layers[i].picture.qimage());
      f->pts = 0;
      // Adding the frame hands its buffer to the graph. The null frame after it marks the end of
      // this input, and eof_action=repeat then keeps the layer in place for later main frames.
      const bool fed = av_buffersrc_add_frame(sources_[size_t(i)], f) >= 0 &&
                       av_buffersrc_add_frame(sources_[size_t(i)], nullptr) >= 0;
      av_frame_free(&f);
      if (!fed) return;
    }
    // Configuring inserts scale filters where formats differ, which would charge the peer for
    // conversions. With 20 layers the expected count is 20 sources, 20 overlays, the main input
    // and the sink, 42 in all.
    ok_ = graph_->nb_filters == unsigned(2 * layers.size() + 2);  // no conversion joined the graph
  }
  // Frees the filters along with the graph, also after a constructor that gave up halfway.
  ~OverlayChain() { avfilter_graph_free(&graph_); }
  bool ok() const { return ok_; }
  bool run(AVFrame* frame, AVFrame* out, int64_t pts) { return bench::filterGraphStep(main_, sink_, frame, out, pts); }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *main_ = nullptr, *sink_ = nullptr;
  std::vector<AVFilterContext*> sources_;
  bool ok_ = false;
};

void BM_CompositeAgainstOverlay(benchmark::State& state) {
  Scene& s = scene();
  const QList<Layer> layers = layersOf(s);
  // Must come before the reference is taken, and the background must not be cached anew while the
  // loop draws from it.
  s.container->recacheBackground();
  const Image& background = s.container->cachedBackground();
  OverlayChain peer(layers);
  if (!peer.ok()) {
    state.SkipWithError("libavfilter's overlay chain cannot be set up");
    return;
  }
  AVFrame* frame = frameOf(background.qimage());
  AVFrame* out = av_frame_alloc();
  Image picture = canvasPicture();
  bench::PairedTimes times;
  int64_t pts = 0;
  double oursProcessCpu = 0;
  // One untimed step, with its result ignored, so that the graph's first frame is not measured. It
  // uses pts 0; the timed steps go on from 1, since timestamps must keep rising.
  peer.run(frame, out, pts++);
  for (auto _ : state) {
    const double cpu0 = bench::processCpuSeconds();
    // Unlike in the benchmarks above, the context is made inside the timing, so the cost of ending
    // it counts for our side.
    times.time(true, [&] {
      GraphicsContext ctx(picture);
      // Copy replaces the old pixels, so nothing of the previous iteration shows through and the
      // picture can be reused.
      ctx.drawImage(background, Rect(0, 0, kW, kH), Rect(), CompositingOperation::Copy, 1);
      for (const Layer& l : layers)
        ctx.drawImage(l.picture, Rect(Point(float(l.x), float(l.y)), l.picture.size()), Rect(),
                      CompositingOperation::SourceOver, 1);
    });
    oursProcessCpu += bench::processCpuSeconds() - cpu0;
    times.time(false, [&] {
      if (!peer.run(frame, out, pts++) || !out->data[0]) state.SkipWithError("overlay failed");
    });
  }
  times.report(state, "overlay", double(state.iterations()));
  // Our drawing may work on several threads: the whole process's CPU time for our side.
  state.counters["ours_process_cpu_ms"] = oursProcessCpu / double(state.iterations()) * 1e3;
  av_frame_free(&frame);
  av_frame_free(&out);
}
BENCHMARK(BM_CompositeAgainstOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

// The scene is built when a benchmark first asks for it, so within this call and not during static
// initialization.
int main(int argc, char** argv) { return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv); }
