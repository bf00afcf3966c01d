// The composition export against ffmpeg on one scene: 60 s of 1920 × 1080 at 24 fps with a
// screen picture that zooms 2× on a click, a 320 × 240 camera picture-in-picture, a cursor moving
// along a path, a title over the first five seconds and a sound clip. Ours: the composition
// exported with the video-site preset (H.264 preset medium, crf 14.5 from quality 0x300, a key
// frame every 24 frames, AAC 44.1 kHz stereo). The peer: ffmpeg with a filter script written
// from the same table (the zoom's crop and scale with time expressions, overlay for the camera,
// overlay with x/y expressions for the cursor, overlay for the title; the zoom's time-varying
// crop and scale through zoompan) and the same encoder
// settings; its start-up (ffmpeg -version) is measured and taken out. The other peer: Debian's
// melt with an MLT scene written from the table (bench/export.sh installs melt when missing). The click rings are left
// out of the scene, as the peer has none.
//
// Counters: wall and CPU seconds (ours: the whole process's threads; the peer's: its child
// process), frames per second, real-time factor and peak resident memory of each.
//   bench_export [--benchmark_filter=...]   (bench/export.sh runs it pinned to 8 cores)

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <ctime>

#include "DesktopPicture.h"
#include "ToolRun.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CoreClasses.h"
#include "composition/DocumentMediaManager.h"
#include "export/ExportRegistration.h"
#include "export/MovieExporter.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {
namespace {

// ---- the scene ---------------------------------------------------------------------------------

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kSeconds = 60;
constexpr int kFps = 24;
struct Zoom {
  double inStart, inEnd, outStart, outEnd;  // the zoom goes in, holds, comes out
  double factor;
  double x, y;  // the click, y from the bottom
};
constexpr Zoom kZoom{20, 20.5, 30, 30.5, 2, 640, 700};
struct Place {
  double t, x, y;  // y from the bottom
};
constexpr Place kCursorPath[] = {{0, 200, 800}, {10, 900, 400}, {20, 640, 700}, {30, 640, 700},
                                 {40, 1500, 300}, {50, 300, 200}, {60, 960, 540}};
constexpr int kCursorSize = 32;
constexpr Place kCamera{0, 1580, 20};
constexpr int kCameraW = 320, kCameraH = 240;
constexpr Place kTitle{0, 560, 900};
constexpr int kTitleW = 800, kTitleH = 100;
constexpr double kTitleEnd = 5;

struct Inputs {
  QString screen, camera, cursor, title, sound;
};

Inputs writeInputs(const QString& dir) {
  Inputs in{dir + "/screen.png", dir + "/camera.png", dir + "/cursor.png", dir + "/title.png", dir + "/tone.mov"};
  QImage screen(kWidth, kHeight, QImage::Format_ARGB32);
  QPainter p(&screen);
  QLinearGradient g(0, 0, 0, kHeight);
  g.setColorAt(0, QColor(40, 70, 120));
  g.setColorAt(1, QColor(10, 20, 40));
  p.fillRect(screen.rect(), g);
  for (int i = 0; i < 6; ++i) {
    const QRect window(80 + i * 280, 90 + (i % 3) * 260, 520, 380);
    p.fillRect(window, QColor(235, 235, 235));
    p.fillRect(window.adjusted(0, 0, 0, -350), QColor(200, 200, 210));
    p.setPen(QColor(40, 40, 40));
    for (int line = 0; line < 12; ++line) p.drawText(window.adjusted(12, 40 + line * 26, -12, 0), QStringLiteral("Line %1 of a window with some text in it").arg(line));
  }
  p.end();
  screen.save(in.screen);
  QImage camera(kCameraW, kCameraH, QImage::Format_ARGB32);
  QPainter c(&camera);
  QRadialGradient r(kCameraW / 2.0, kCameraH / 2.0, kCameraW / 2.0);
  r.setColorAt(0, QColor(230, 190, 160));
  r.setColorAt(1, QColor(60, 80, 60));
  c.fillRect(camera.rect(), r);
  c.end();
  camera.save(in.camera);
  bench::cursorArrowImage(kCursorSize).save(in.cursor);
  QImage title(kTitleW, kTitleH, QImage::Format_ARGB32);
  title.fill(Qt::transparent);
  QPainter t(&title);
  t.setPen(Qt::white);
  QFont font = t.font();
  font.setPixelSize(64);
  font.setBold(true);
  t.setFont(font);
  t.drawText(title.rect(), Qt::AlignCenter, QStringLiteral("Tavolux export"));
  t.end();
  title.save(in.title);
  // 60 s of a tone, 16-bit PCM.
  AudioEncoderSettings s;
  s.codec = fourCC("sowt");
  auto enc = AudioEncoder::create(s);
  auto movie = MovieWriter::create(in.sound);
  MovieTrackWriter* track = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = track->addSampleDescription(enc->sampleDescription());
  std::vector<float> pcm(size_t(kSeconds * 44100 * 2));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i / 2) / 44100));
  std::vector<EncodedSample> out;
  enc->encode(pcm.data(), int(pcm.size() / 2), &out);
  enc->complete(&out);
  appendEncodedSamples(track, out, d);
  movie->close();
  return in;
}

// ---- peer inputs -------------------------------------------------------------------------------

QString num(double v) { return QString::number(v, 'f', 3); }

// A piecewise linear expression of t through the points.
QString pathExpression(bool x) {
  QString e = num(x ? kCursorPath[std::size(kCursorPath) - 1].x : kHeight - kCursorPath[std::size(kCursorPath) - 1].y - kCursorSize);
  for (int i = int(std::size(kCursorPath)) - 2; i >= 0; --i) {
    const Place a = kCursorPath[i], b = kCursorPath[i + 1];
    const double va = x ? a.x : kHeight - a.y - kCursorSize, vb = x ? b.x : kHeight - b.y - kCursorSize;
    e = QStringLiteral("if(lt(t\\,%1)\\,%2+(%3)*(t-%4)/%5\\,%6)").arg(num(b.t), num(va), num(vb - va), num(a.t), num(b.t - a.t), e);
  }
  return e;
}

// The zoom factor at input time `it`: 1, up to the factor over the zoom's way in, back to 1 over
// its way out.
QString zoomExpression() {
  const Zoom z = kZoom;
  return QStringLiteral("(1+%1*(clip((it-%2)/%3\\,0\\,1)-clip((it-%4)/%5\\,0\\,1)))")
      .arg(num(z.factor - 1), num(z.inStart), num(z.inEnd - z.inStart), num(z.outStart), num(z.outEnd - z.outStart));
}

// ffmpeg 5.1's crop reads its size once, so the time-varying crop and scale of the zoom is
// zoompan's (one output frame per input frame): the window of 1/zoom of the picture that keeps
// the click in place.
QString filterScript() {
  const double pyTop = kHeight - kZoom.y;
  QString s;
  s += QStringLiteral("[0:v]zoompan=z='%1':x='%2*(1-1/zoom)':y='%3*(1-1/zoom)':d=1:s=%4x%5:fps=%6,setsar=1[zoomed];\n")
           .arg(zoomExpression(), num(kZoom.x), num(pyTop)).arg(kWidth).arg(kHeight).arg(kFps);
  s += QStringLiteral("[zoomed][1:v]overlay=x=%1:y=%2[cam];\n").arg(num(kCamera.x), num(kHeight - kCamera.y - kCameraH));
  s += QStringLiteral("[cam][2:v]overlay=x='%1':y='%2':eval=frame[cur];\n").arg(pathExpression(true), pathExpression(false));
  s += QStringLiteral("[cur][3:v]overlay=x=%1:y=%2:enable='lt(t,%3)',format=yuv420p[out]\n")
           .arg(num(kTitle.x), num(kHeight - kTitle.y - kTitleH), num(kTitleEnd));
  return s;
}

// The MLT scene: the pictures as qimage producers, the zoom as an affine filter with rect key
// frames on the screen, the camera, cursor and title as affine transitions (rects in frames,
// top-down), the sound track mixed in.
QString rect(double x, double yBottom, double w, double h) {
  return QStringLiteral("%1 %2 %3 %4 1").arg(num(x), num(kHeight - yBottom - h), num(w), num(h));
}

QString mltScene(const Inputs& in) {
  const int frames = int(kSeconds * kFps);
  auto at = [](double t) { return QString::number(int(std::lround(t * kFps))); };
  const double f = kZoom.factor;
  const QString full = rect(0, 0, kWidth, kHeight);
  const QString zoomed = rect(-kZoom.x * (f - 1), -kZoom.y * (f - 1), kWidth * f, kHeight * f);
  const QString zoom = QStringLiteral("0=%1;%2=%1;%3=%4;%5=%4;%6=%1").arg(full, at(kZoom.inStart), at(kZoom.inEnd), zoomed,
                                                                          at(kZoom.outStart), at(kZoom.outEnd));
  QStringList cursor;
  for (const Place& p : kCursorPath) cursor << at(std::min(p.t, kSeconds - 1.0 / kFps)) + "=" + rect(p.x, p.y, kCursorSize, kCursorSize);
  auto producer = [&](const QString& id, const QString& path, const QString& service, int out) {
    return QStringLiteral("<producer id=\"%1\" in=\"0\" out=\"%4\"><property name=\"resource\">%2</property>"
                          "<property name=\"mlt_service\">%3</property><property name=\"length\">%5</property></producer>\n")
        .arg(id, path, service).arg(out).arg(frames);
  };
  QString x = QStringLiteral("<?xml version=\"1.0\"?>\n<mlt>\n");
  x += QStringLiteral("<profile width=\"%1\" height=\"%2\" frame_rate_num=\"%3\" frame_rate_den=\"1\" progressive=\"1\" "
                      "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"16\" display_aspect_den=\"9\" colorspace=\"709\"/>\n")
           .arg(kWidth).arg(kHeight).arg(kFps);
  x += producer("screen", in.screen, "qimage", frames - 1);
  x += producer("camera", in.camera, "qimage", frames - 1);
  x += producer("cursor", in.cursor, "qimage", frames - 1);
  x += producer("title", in.title, "qimage", int(kTitleEnd * kFps) - 1);
  x += producer("sound", in.sound, "avformat", frames - 1);
  x += QStringLiteral("<playlist id=\"p0\"><entry producer=\"screen\" in=\"0\" out=\"%1\">"
                      "<filter mlt_service=\"affine\"><property name=\"transition.rect\">%2</property>"
                      "<property name=\"transition.fill\">1</property><property name=\"transition.distort\">1</property></filter></entry></playlist>\n")
           .arg(frames - 1).arg(zoom);
  x += QStringLiteral("<playlist id=\"p1\"><entry producer=\"camera\" in=\"0\" out=\"%1\"/></playlist>\n").arg(frames - 1);
  x += QStringLiteral("<playlist id=\"p2\"><entry producer=\"cursor\" in=\"0\" out=\"%1\"/></playlist>\n").arg(frames - 1);
  x += QStringLiteral("<playlist id=\"p3\"><entry producer=\"title\" in=\"0\" out=\"%1\"/><blank length=\"%2\"/></playlist>\n")
           .arg(int(kTitleEnd * kFps) - 1).arg(frames - int(kTitleEnd * kFps));
  x += QStringLiteral("<playlist id=\"p4\"><entry producer=\"sound\" in=\"0\" out=\"%1\"/></playlist>\n").arg(frames - 1);
  x += QStringLiteral("<tractor id=\"scene\"><multitrack><track producer=\"p0\"/><track producer=\"p1\"/>"
                      "<track producer=\"p2\"/><track producer=\"p3\"/><track producer=\"p4\" hide=\"video\"/></multitrack>\n");
  auto affine = [&](int track, const QString& r) {
    return QStringLiteral("<transition mlt_service=\"affine\" a_track=\"0\" b_track=\"%1\"><property name=\"rect\">%2</property>"
                          "<property name=\"fill\">0</property><property name=\"distort\">1</property></transition>\n")
        .arg(track).arg(r);
  };
  x += affine(1, rect(kCamera.x, kCamera.y, kCameraW, kCameraH));
  x += affine(2, cursor.join(';'));
  x += affine(3, rect(kTitle.x, kTitle.y, kTitleW, kTitleH));
  x += QStringLiteral("<transition mlt_service=\"mix\" a_track=\"0\" b_track=\"4\"><property name=\"always_active\">1</property>"
                      "<property name=\"sum\">1</property></transition>\n");
  x += QStringLiteral("</tractor>\n</mlt>\n");
  return x;
}

// ---- ours --------------------------------------------------------------------------------------

class Delegate : public MovieExporterDelegate {
 public:
  Ref<CompositionDocument> exportDocument() override { return document; }
  QWidget* sheetWindow() override { return nullptr; }
  void setExportProgress(double) override {}
  void exportDone(MovieExporter*) override { ended = true; }
  void exportCancelled(MovieExporter*) override { ended = failed = true; }
  void exportFailed(MovieExporter*) override { ended = failed = true; }
  void disableCancelButton(MovieExporter*) override {}
  bool hasChapterMarks() override { return false; }
  QList<Ref<CompositionChapterMark>> chronologicallySortedChapterMarks() override { return {}; }
  bool optionallyPlaysSoundWhenExportFinished() override { return false; }
  bool fakeMuteAtStart() override { return false; }
  QObject* previewViewController() override { return nullptr; }
  Ref<CompositionDocument> document;
  bool ended = false, failed = false;
};

Ref<CompositionImageObject> addImage(const Ref<CompositionDocument>& doc, const QString& path, double start, double end) {
  auto container = doc->compositionObjectContainer();
  auto o = alloc<CompositionImageObject>();
  o->initWithCompositionObjectsContainer(container);
  o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
  o->setImageFromMediaEntry(doc->mediaManager()->entryForResourceWithFileSystemPath(path));
  container->addObject(o);
  return o;
}

Ref<CompositionDocument> buildComposition(const Inputs& in) {
  auto doc = create<CompositionDocument>();
  auto container = doc->compositionObjectContainer();
  container->setCanvasSize(QSizeF(kWidth, kHeight));
  auto screen = addImage(doc, in.screen, 0, kSeconds);
  screen->enableAnimations();
  const Rect full(0, 0, kWidth, kHeight);
  const double f = kZoom.factor;
  const Rect zoomed(float(-kZoom.x * (f - 1)), float(-kZoom.y * (f - 1)), float(kWidth * f), float(kHeight * f));
  for (auto [t, r] : {std::pair{0.0, full}, {kZoom.inStart, full}, {kZoom.inEnd, zoomed}, {kZoom.outStart, zoomed},
                      {kZoom.outEnd, full}, {kSeconds, full}})
    screen->setRectForTime(r, CompositionTime(t));
  auto camera = addImage(doc, in.camera, 0, kSeconds);
  camera->setRectForTime(Rect(float(kCamera.x), float(kCamera.y), kCameraW, kCameraH), CompositionTime(0));
  auto cursor = addImage(doc, in.cursor, 0, kSeconds);
  cursor->enableAnimations();
  for (const Place& p : kCursorPath)
    cursor->setRectForTime(Rect(float(p.x), float(p.y), kCursorSize, kCursorSize), CompositionTime(p.t));
  auto title = addImage(doc, in.title, 0, kTitleEnd);
  title->setRectForTime(Rect(float(kTitle.x), float(kTitle.y), kTitleW, kTitleH), CompositionTime(0));
  auto movie = alloc<CompositionQTMovie>();
  movie->initWithMediaEntry(doc->mediaManager()->entryForResourceWithFileSystemPath(in.sound));
  auto clip = alloc<CompositionAudioTrackObject>();
  clip->initWithCompositionObjectsContainer(container);
  clip->setMovie(movie);
  clip->setTrackOffset(0);
  clip->setTrackIndex(0);
  clip->setStartTimeEndTime(CompositionTime(0), CompositionTime(kSeconds));
  container->addObject(clip);
  return doc;
}

double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using bench::peakMegabytes;

struct Run {
  double wall = 0, cpu = 0;
};

void report(benchmark::State& state, const Run& r, double peakMb) {
  const double frames = kSeconds * kFps + 1;
  state.counters["wall_s"] = r.wall;
  state.counters["cpu_s"] = r.cpu;
  state.counters["fps"] = frames / r.wall;
  state.counters["x_realtime"] = kSeconds / r.wall;
  state.counters["peak_MB"] = peakMb;
}

// The run's files; EXPORT_BENCH_KEEP=1 keeps them (the folder is printed) to look at the movies.
QTemporaryDir& workDir() { return bench::keptWorkDir("EXPORT_BENCH_KEEP", "bench_export"); }

const Inputs& inputs() {
  static Inputs in = writeInputs(workDir().path());
  return in;
}

void BM_ExportOurs(benchmark::State& state) {
  registerCoreClasses();
  registerExportAudioRenderer();
  const Inputs& in = inputs();
  for (auto _ : state) {
    state.PauseTiming();
    Delegate delegate;
    delegate.document = buildComposition(in);
    auto exporter = alloc<MovieExporter>();
    exporter->initWithDelegate(&delegate);
    exporter->configureVideoSettings(true);
    exporter->configureAudioSettings(true);  // the upload keeps the custom sound: AAC 44.1 kHz stereo
    exporter->configureForYouTubeWithMaxSize(QSizeF(kWidth, kHeight));
    const QString out = workDir().filePath(QStringLiteral("ours.mov"));
    state.ResumeTiming();
    QElapsedTimer wall;
    wall.start();
    const double cpu = processCpuSeconds();
    if (!exporter->createMovieAtPath(out)) state.SkipWithError("no movie");
    exporter->startExportSessionWithExportSheetController(nullptr);
    while (!delegate.ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Run r{wall.nsecsElapsed() / 1e9, processCpuSeconds() - cpu};
    if (delegate.failed) state.SkipWithError("the export failed");
    state.SetIterationTime(r.wall);
    report(state, r, peakMegabytes(RUSAGE_SELF));
  }
}

// Runs a peer under /usr/bin/time, which reports the child's own wall, CPU and peak memory;
// its start-up is taken out.
void peer(benchmark::State& state, const QString& program, const QStringList& args) {
  for (auto _ : state) {
    const bench::ToolRun t =
        bench::runTimedToolWithoutStartup(program, args, workDir().filePath(QStringLiteral("time.txt")));
    if (t.wall < 0) {
      state.SkipWithError("the peer failed");
      return;
    }
    state.SetIterationTime(t.wall);
    report(state, Run{t.wall, t.cpu}, t.peakMb);
  }
}

void BM_ExportFfmpeg(benchmark::State& state) {
  const Inputs& in = inputs();
  const QString script = workDir().filePath(QStringLiteral("filter.txt"));
  QFile f(script);
  f.open(QIODevice::WriteOnly);
  f.write(filterScript().toUtf8());
  f.close();
  const QString loop = QString::number(kSeconds);
  QStringList args = {"-y", "-v", "error"};
  for (const QString& png : {in.screen, in.camera, in.cursor, in.title})
    args << "-loop" << "1" << "-framerate" << QString::number(kFps) << "-t" << loop << "-i" << png;
  args << "-i" << in.sound << "-filter_complex_script" << script << "-map" << "[out]" << "-map" << "4:a"
       << "-c:v" << "libx264" << "-preset" << "medium" << "-crf" << "14.5" << "-g" << "24" << "-pix_fmt" << "yuv420p"
       << "-c:a" << "aac" << "-ar" << "44100" << "-ac" << "2" << "-t" << loop
       << workDir().filePath(QStringLiteral("ffmpeg.mp4"));
  peer(state, QStringLiteral("ffmpeg"), args);
}

void BM_ExportMelt(benchmark::State& state) {
  const Inputs& in = inputs();
  const QString scene = workDir().filePath(QStringLiteral("scene.mlt"));
  QFile f(scene);
  f.open(QIODevice::WriteOnly);
  f.write(mltScene(in).toUtf8());
  f.close();
  const QStringList args = {scene, "-silent", "-consumer", "avformat:" + workDir().filePath(QStringLiteral("melt.mp4")),
                            "vcodec=libx264", "acodec=aac", "preset=medium", "crf=14.5", "g=24", "pix_fmt=yuv420p",
                            "ar=44100", "ac=2", "real_time=-1"};
  peer(state, QStringLiteral("melt"), args);
}

BENCHMARK(BM_ExportOurs)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExportFfmpeg)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExportMelt)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv); }
