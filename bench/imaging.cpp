// Cost of the image filters on a full-HD frame. Each iteration renders the output cropped to
// the frame, as the effect chain does (QImage in, QImage out).
//
//   BM_Filter/<name>/0             every registered filter with its default inputs, all cores
//   BM_GaussianBlurRadius10_1080p  and BM_ColorControls_1080p: one thread (1) and all (0)
//   BM_MotionBlurSlanted_1080p     motion blur at 0.7 radians (taps over several rows), all cores
//   BM_GaussianBlurAgainstGblur    radius 10 over 30 frames against libavfilter's gblur
//                                  (sigma 10) in this process on the same frames; counters give
//                                  wall and processor ms per frame of both and the ratios
//                                  (ours / gblur's)
//
// The argument is the thread count (0 = one per core); figures are milliseconds per frame.
// cpu_ms is the processor time per frame of all threads together.

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "CpuTime.h"
#include "PlanarFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <ctime>

#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterThreads.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace tvx {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A photo-like frame: a sky-to-ground gradient, soft and hard shapes, text and a little noise.
// `variant` shifts the shapes, so that frames of a sequence differ.
QImage frame(int variant = 0) {
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kHeight);
  sky.setColorAt(0, QColor(40, 90, 170));
  sky.setColorAt(0.55, QColor(230, 200, 150));
  sky.setColorAt(0.56, QColor(70, 110, 50));
  sky.setColorAt(1, QColor(30, 50, 20));
  p.fillRect(img.rect(), sky);
  const int dx = variant * 17;
  QRadialGradient sun(QPointF(1400 - dx, 300), 160);
  sun.setColorAt(0, QColor(255, 250, 220));
  sun.setColorAt(1, QColor(255, 200, 120, 0));
  p.fillRect(img.rect(), sun);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  p.drawEllipse(QPointF(400 + dx, 700), 180, 120);
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(900 + dx, 500, 300, 400);
  p.setBrush(QColor(250, 250, 250));
  p.drawRect(950 + dx, 560, 80, 80);
  p.setPen(QColor(255, 255, 255));
  QFont font(QStringLiteral("DejaVu Sans"), 72, QFont::Bold);
  p.setFont(font);
  p.drawText(QRect(100, 80, 1200, 160), Qt::AlignLeft, QStringLiteral("Tavolux 1080p"));
  p.end();
  uint32_t s = 12345u + uint32_t(variant);
  for (int y = 0; y < kHeight; y += 1) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      int n = int((s >> 24) % 9) - 4;
      QRgb c = row[x];
      row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255), std::clamp(qBlue(c) + n, 0, 255));
    }
  }
  return img;
}

const FilterRect kFrameRect(0, 0, kWidth, kHeight);

// cpu_ms: processor time per frame summed over the threads; on a machine busy with other work
// it shows the cost that wall time hides (cpu_ms / threads is the time an idle machine needs
// when the work spreads evenly).
void runFilter(benchmark::State& state, const FilterRef& filter) {
  setFilterThreadCount(int(state.range(0)));
  state.counters["threads"] = filterThreadCount();
  const double cpu0 = bench::processCpuSeconds();
  for (auto _ : state) {
    QImage out = filter->outputImage().imageByCroppingToRect(kFrameRect).toImage();
    benchmark::DoNotOptimize(out.constBits());
  }
  state.counters["cpu_ms"] = (bench::processCpuSeconds() - cpu0) * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);  // pixels
  setFilterThreadCount(0);
}

// A filter with its defaults and every image input set: the first to the frame, others to
// another frame.
FilterRef filterOnFrames(const QString& name) {
  static const QImage first = frame(0), second = frame(5).mirrored(true, false);
  FilterRef f = Filter::filterWithName(name);
  int n = 0;
  for (const auto& d : f->inputDescriptions())
    if (d.attributeClass == FilterAttributeClass::Image)
      f->setValue(QVariant::fromValue(FilterImage(n++ == 0 ? first : second)), d.key);
  return f;
}

void BM_Filter(benchmark::State& state, const QString& name) { runFilter(state, filterOnFrames(name)); }

void BM_GaussianBlurRadius10_1080p(benchmark::State& state) {
  auto f = filterOnFrames(QStringLiteral("CIGaussianBlur"));
  f->setValue(10.0, QStringLiteral("inputRadius"));
  runFilter(state, f);
}
BENCHMARK(BM_GaussianBlurRadius10_1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorControls_1080p(benchmark::State& state) {
  auto f = filterOnFrames(QStringLiteral("CIColorControls"));
  f->setValue(0.6, QStringLiteral("inputSaturation"));
  f->setValue(0.1, QStringLiteral("inputBrightness"));
  f->setValue(1.3, QStringLiteral("inputContrast"));
  runFilter(state, f);
}
BENCHMARK(BM_ColorControls_1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A slanted streak: its taps spread over several rows, where the default angle has one.
void BM_MotionBlurSlanted_1080p(benchmark::State& state) {
  auto f = filterOnFrames(QStringLiteral("CIMotionBlur"));
  f->setValue(0.7, QStringLiteral("inputAngle"));
  runFilter(state, f);
}
BENCHMARK(BM_MotionBlurSlanted_1080p)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- against libavfilter's gblur ----------------------------------------------------------------
//
// The peer runs in this process on the same frames: each picture is split into the planar
// G, B, R, A planes gblur works on before the timing, and the timed part is gblur's own work
// (buffer source in, buffer sink out). Both run on all cores; wall and processor time per frame
// are reported for both, and the mean difference of the results away from the borders shows
// that both made the same picture (box passes and gblur's recursive filter both approximate the
// Gaussian, and treat the borders differently).

constexpr int kFrames = 30;

class GblurPeer {
 public:
  explicit GblurPeer(double sigma) {
    graph_ = avfilter_graph_alloc();
    if (!graph_) return;
    graph_->nb_threads = 0;  // one per core, as ours
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/30:pixel_aspect=1/1")
                                .arg(kWidth)
                                .arg(kHeight)
                                .arg(int(AV_PIX_FMT_GBRAP))
                                .toLatin1();
    const QByteArray blurArgs = QStringLiteral("sigma=%1").arg(sigma).toLatin1();
    AVFilterContext* blur = nullptr;
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&blur, avfilter_get_by_name("gblur"), "blur", blurArgs.constData(), nullptr, graph_) < 0)
      return;
    const enum AVPixelFormat formats[] = {AV_PIX_FMT_GBRAP, AV_PIX_FMT_NONE};
    if (av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_link(source_, 0, blur, 0) < 0 || avfilter_link(blur, 0, sink_, 0) < 0 ||
        avfilter_graph_config(graph_, nullptr) < 0)
      return;
    // gblur takes planar GBRA itself: no conversion filter may have joined the graph.
    ok_ = graph_->nb_filters == 3;
  }
  ~GblurPeer() { avfilter_graph_free(&graph_); }
  bool ok() const { return ok_; }

  // Blurs one frame into `out` (which is unreferenced first).
  bool run(AVFrame* in, AVFrame* out) {
    av_frame_unref(out);
    return av_buffersrc_add_frame_flags(source_, in, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
           av_buffersink_get_frame(sink_, out) >= 0;
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  bool ok_ = false;
};

// Mean absolute difference per channel (0..255) of our picture and gblur's frame, over the
// pixels at least `margin` from every border.
double meanDifference(const QImage& ours, const AVFrame* theirs, int margin) {
  double sum = 0;
  long long n = 0;
  for (int y = margin; y < ours.height() - margin; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
    const uint8_t* g = theirs->data[0] + y * theirs->linesize[0];
    const uint8_t* b = theirs->data[1] + y * theirs->linesize[1];
    const uint8_t* r = theirs->data[2] + y * theirs->linesize[2];
    for (int x = margin; x < ours.width() - margin; ++x, ++n)
      sum += std::abs(qGreen(s[x]) - g[x]) + std::abs(qBlue(s[x]) - b[x]) + std::abs(qRed(s[x]) - r[x]);
  }
  return n ? sum / double(3 * n) : 0;
}

void BM_GaussianBlurAgainstGblur(benchmark::State& state) {
  constexpr double kSigma = 10;  // the radius is the Gaussian's standard deviation
  GblurPeer peer(kSigma);
  if (!peer.ok()) {
    state.SkipWithError("libavfilter's gblur cannot be set up");
    return;
  }
  std::vector<QImage> frames;
  std::vector<AVFrame*> planes;
  for (int k = 0; k < kFrames; ++k) {
    frames.push_back(frame(k));
    planes.push_back(bench::planarFrame(frames.back()));
    if (!planes.back()) {
      state.SkipWithError("no memory for the frames");
      return;
    }
  }
  AVFrame* theirs = av_frame_alloc();
  setFilterThreadCount(0);
  auto blur = Filter::filterWithName(QStringLiteral("CIGaussianBlur"));
  blur->setValue(kSigma, QStringLiteral("inputRadius"));
  bench::BestTimes best;
  double difference = 0;
  for (auto _ : state) {
    QImage last;
    QElapsedTimer t;
    t.start();
    double cpu0 = bench::processCpuSeconds();
    for (const QImage& f : frames) {
      blur->setValue(QVariant::fromValue(FilterImage(f)), QStringLiteral("inputImage"));
      last = blur->outputImage().imageByCroppingToRect(kFrameRect).toImage();
      benchmark::DoNotOptimize(last.constBits());
    }
    const double ours = double(t.nsecsElapsed()) / 1e9, oursCpu = bench::processCpuSeconds() - cpu0;
    t.restart();
    cpu0 = bench::processCpuSeconds();
    for (AVFrame* f : planes)
      if (!peer.run(f, theirs)) {
        state.SkipWithError("gblur failed");
        break;
      }
    const double other = double(t.nsecsElapsed()) / 1e9, otherCpu = bench::processCpuSeconds() - cpu0;
    state.SetIterationTime(ours / kFrames);
    difference = meanDifference(last, theirs, 3 * int(kSigma));
    best.keep(ours, oursCpu, other, otherCpu);
  }
  for (AVFrame*& f : planes) av_frame_free(&f);
  av_frame_free(&theirs);
  state.counters["threads"] = filterThreadCount();
  best.report(state, "gblur", kFrames);
  state.counters["mean_difference"] = difference;
}
BENCHMARK(BM_GaussianBlurAgainstGblur)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QGuiApplication>(argc, argv, tvx::bench::Platform::OffscreenUnlessSet, [] {
    for (const QString& name : tvx::Filter::filterNamesInCategory(QString())) {
      const std::string label = "BM_Filter/" + name.toStdString();
      benchmark::RegisterBenchmark(label.c_str(), tvx::BM_Filter, name)
          ->Arg(0)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  });
}
