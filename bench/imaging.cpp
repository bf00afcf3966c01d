// Cost of the image filters on a full-HD frame. Each iteration renders the output cropped to
// the frame, as the effect chain does (QImage in, QImage out).
//
//   BM_Filter/<name>/0             every registered filter with its default inputs, all cores
//   BM_GaussianBlurRadius10_1080p  and BM_ColorControls_1080p: one thread (1) and all (0)
//   BM_MotionBlurSlanted_1080p     motion blur at 0.7 radians (taps over several rows), all cores
//   BM_GaussianBlurAgainstFfmpeg   radius 10 over 30 frames against the ffmpeg tool's gblur
//                                  (sigma 10: the radius is the Gaussian's standard deviation)
//                                  on the same frames in the same run; counters give ms per
//                                  frame of both and their ratio (ours / ffmpeg's)
//
// The argument is the thread count (0 = one per core); figures are milliseconds per frame.
// cpu_ms is the processor time per frame of all threads together.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <ctime>

#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterThreads.h"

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

// Processor time of the whole process (every thread), in seconds.
double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// cpu_ms: processor time per frame summed over the threads; on a machine busy with other work
// it shows the cost that wall time hides (cpu_ms / threads is the time an idle machine needs
// when the work spreads evenly).
void runFilter(benchmark::State& state, const FilterRef& filter) {
  setFilterThreadCount(int(state.range(0)));
  state.counters["threads"] = filterThreadCount();
  const double cpu0 = processSeconds();
  for (auto _ : state) {
    QImage out = filter->outputImage().imageByCroppingToRect(kFrameRect).toImage();
    benchmark::DoNotOptimize(out.constBits());
  }
  state.counters["cpu_ms"] = (processSeconds() - cpu0) * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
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

// ---- against ffmpeg's gblur ----------------------------------------------------------------------

constexpr int kFrames = 30;

// Seconds the ffmpeg tool takes over the raw frames with a filter graph; negative on failure.
double ffmpegSeconds(const QString& ffmpeg, const QString& raw, const QString& graph) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer t;
  t.start();
  p.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                   QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-i"), raw,
                   QStringLiteral("-vf"), graph, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
  return double(t.nsecsElapsed()) / 1e9;
}

void BM_GaussianBlurAgainstFfmpeg(benchmark::State& state) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (ffmpeg.isEmpty()) {
    state.SkipWithError("no ffmpeg tool");
    return;
  }
  QTemporaryDir dir;
  const QString raw = dir.filePath(QStringLiteral("frames.raw"));
  std::vector<QImage> frames;
  {
    QFile out(raw);
    if (!out.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the frames");
      return;
    }
    for (int k = 0; k < kFrames; ++k) {
      frames.push_back(frame(k));
      // Opaque frames: premultiplied ARGB32 is the bgra byte order ffmpeg reads.
      out.write(reinterpret_cast<const char*>(frames.back().constBits()), frames.back().sizeInBytes());
    }
  }
  setFilterThreadCount(0);
  auto blur = Filter::filterWithName(QStringLiteral("CIGaussianBlur"));
  blur->setValue(10.0, QStringLiteral("inputRadius"));
  double bestOurs = INFINITY, bestTool = INFINITY, bestPlain = INFINITY;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    for (const QImage& f : frames) {
      blur->setValue(QVariant::fromValue(FilterImage(f)), QStringLiteral("inputImage"));
      QImage out = blur->outputImage().imageByCroppingToRect(kFrameRect).toImage();
      benchmark::DoNotOptimize(out.constBits());
    }
    const double ours = double(t.nsecsElapsed()) / 1e9;
    const double tool = ffmpegSeconds(ffmpeg, raw, QStringLiteral("gblur=sigma=10"));
    const double plain = ffmpegSeconds(ffmpeg, raw, QStringLiteral("null"));
    if (tool < 0 || plain < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(ours / kFrames);
    bestOurs = std::min(bestOurs, ours), bestTool = std::min(bestTool, tool), bestPlain = std::min(bestPlain, plain);
  }
  // ffmpeg's time includes starting up and reading the file; its run without a filter
  // measures that, and the gblur figure without it is the stricter comparison.
  const double toolFilter = std::max(1e-9, bestTool - bestPlain);
  state.counters["ours_ms"] = bestOurs / kFrames * 1e3;
  state.counters["gblur_ms"] = bestTool / kFrames * 1e3;
  state.counters["gblur_only_ms"] = toolFilter / kFrames * 1e3;
  state.counters["ratio"] = bestOurs / bestTool;
  state.counters["ratio_only"] = bestOurs / toolFilter;
}
BENCHMARK(BM_GaussianBlurAgainstFfmpeg)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (const QString& name : tvx::Filter::filterNamesInCategory(QString())) {
    const std::string label = "BM_Filter/" + name.toStdString();
    benchmark::RegisterBenchmark(label.c_str(), tvx::BM_Filter, name)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
