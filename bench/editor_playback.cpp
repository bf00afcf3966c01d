// Playback in the real editor window (run by bench/editor_playback.sh on its own 1920x1080 X
// server):
//   bench_editor_playback generate <package>        a 1080p composition of 500 clips, 66 s long
//   bench_editor_playback play <package> <seconds>  opens it, plays, reports the ticks
//   bench_editor_playback write-recording <movie> <seconds>
//                                                   a 1080p30 screen recording in Animation (as
//                                                   the recorder writes it) of a desktop whose
//                                                   window moves (bench/ScreenRecording.h)
//   bench_editor_playback generate-recording <package> <movie>
//                                                   a 1080p composition of one screen recording
//                                                   clip of <movie> over the whole canvas
//   bench_editor_playback play <package> <seconds> inspect
//       the same with an animated image over the whole composition selected and the inspector
//       showing its properties: 8 property groups and 5 effects re-read at every tick
//
// While the window plays, a bare 40 ms QTimer (the same precise kind as the playback timer) runs
// beside it in the same event loop. For both: ticks, missed ticks (an interval over 60 ms), the
// largest interval, the 99th percentile of the intervals and of the tick handler's time. The
// playback tick's handler is the playhead change with every observer of "currentTime" (the
// bench's own observer is registered last, so its notices bracket all the others'). Goals: no
// missed tick, the playback p99 interval at most 1.2 times the bare timer's.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "CpuTime.h"
#include "ScreenRecording.h"
#include "QuorvelMacCore/QuorvelMacCore.h"
#include "composition/CompositionBaseObject.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionDocument.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/DocumentMediaManager.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CoreClasses.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorServices.h"

namespace {

constexpr int kClips = 500;
constexpr double kClipLength = 4.0;
constexpr double kClipSpacing = 0.125;  // 500 clips: the last ends at 66.4 s
constexpr double kMissedInterval = 0.060;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Ticks {
  std::vector<double> starts;
  std::vector<double> handlers;
  double pending = 0;
  void begin(double t) {
    starts.push_back(t);
    pending = t;
  }
  void end(double t) { handlers.push_back(t - pending); }
};

using tvx::bench::percentile;

void report(const char* name, const Ticks& t) {
  std::vector<double> intervals;
  for (size_t i = 1; i < t.starts.size(); ++i) intervals.push_back(t.starts[i] - t.starts[i - 1]);
  const long missed = std::count_if(intervals.begin(), intervals.end(), [](double d) { return d > kMissedInterval; });
  const auto longest = std::max_element(intervals.begin(), intervals.end());
  const double largest = intervals.empty() ? 0 : *longest;
  // When the largest interval ended, from the first tick: tells a stall at start-up from one later.
  const double largestAt = intervals.empty() ? 0 : t.starts[size_t(longest - intervals.begin()) + 1] - t.starts[0];
  std::printf("%-8s ticks %zu missed %ld largest %.2f ms (at %.2f s) p99 interval %.2f ms p50 interval %.2f ms handler p99 %.3f ms\n",
              name, t.starts.size(), missed, 1000 * largest, largestAt, 1000 * percentile(intervals, 0.99),
              1000 * percentile(intervals, 0.5), 1000 * percentile(t.handlers, 0.99));
}

int writeRecording(const QString& path, int seconds) {
  if (!tvx::bench::writeScreenRecording(path, seconds, false)) return 1;
  std::printf("wrote %s: %d s of 1920x1080 at 30 fps in Animation\n", qPrintable(path), seconds);
  return 0;
}

int generate(const QString& path) {
  auto document = tvx::create<tvx::CompositionDocument>();
  auto container = document->compositionObjectContainer();
  container->setCanvasSize(QSizeF(1920, 1080));
  for (int i = 0; i < kClips; ++i) {
    auto clip = document->addShapeOfShapeKind(i % 5);
    if (!clip) return 1;
    const double start = i * kClipSpacing;
    clip->setStartTimeEndTime(tvx::CompositionTime(start), tvx::CompositionTime(start + kClipLength));
  }
  tvx::DocumentError error;
  if (!document->saveToURL(path, tvx::SaveOperation::SaveAs, &error)) {
    std::fprintf(stderr, "not saved: %s\n", qPrintable(error.localizedFailureReason));
    return 1;
  }
  std::printf("generated %s: %d clips on a 1920x1080 canvas, %.1f s\n", qPrintable(path), kClips,
              document->documentDuration());
  return 0;
}

// One screen recording clip of the movie over the whole 1920x1080 canvas, as long as the movie.
int generateRecording(const QString& path, const QString& moviePath) {
  auto document = tvx::create<tvx::CompositionDocument>();
  auto container = document->compositionObjectContainer();
  container->setCanvasSize(QSizeF(1920, 1080));
  auto entry = document->mediaManager()->entryForResourceWithFileSystemPath(moviePath);
  if (!entry) {
    std::fprintf(stderr, "the movie %s cannot be used\n", qPrintable(moviePath));
    return 1;
  }
  auto movie = tvx::alloc<tvx::CompositionQTMovie>();
  movie->initWithMediaEntry(entry);
  auto clip = tvx::alloc<tvx::CompositionMovieTrackObject>();
  clip->initWithCompositionObjectsContainer(container);
  clip->setMovie(movie);
  clip->setTrackIndex(0);
  const QVariantList longest = movie->longestTrackDuration();
  const double length = longest.size() == 2 ? longest[1].toDouble() : 0;
  if (!(length > 0)) {
    std::fprintf(stderr, "the movie %s has no length\n", qPrintable(moviePath));
    return 1;
  }
  clip->setStartTimeEndTime(tvx::CompositionTime(0), tvx::CompositionTime(length));
  clip->setRectForTime(tvx::Rect(0, 0, 1920, 1080), tvx::CompositionTime(0));
  container->addObject(clip);
  tvx::DocumentError error;
  if (!document->saveToURL(path, tvx::SaveOperation::SaveAs, &error)) {
    std::fprintf(stderr, "not saved: %s\n", qPrintable(error.localizedFailureReason));
    return 1;
  }
  std::printf("generated %s: one recording clip of %s on a 1920x1080 canvas, %.1f s\n", qPrintable(path),
              qPrintable(moviePath), document->documentDuration());
  return 0;
}

void runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// An animated image over the whole composition, with eight property groups and five effects,
// selected, and the inspector's properties tab in front.
void inspectAnAnimatedImage(tvx::CompositionDocument& document, tvx::CompositionMainWindowController& controller) {
  auto container = document.compositionObjectContainer();
  auto o = tvx::alloc<tvx::CompositionImageObject>();
  o->initWithCompositionObjectsContainer(container);
  const double end = document.documentDuration();
  o->setStartTimeEndTime(tvx::CompositionTime(0), tvx::CompositionTime(end));
  o->setRectForTime(tvx::Rect(0, 0, 320, 240), tvx::CompositionTime(0));
  const QStringList groups = {
      QStringLiteral("TranslationPropertiesView.nib"),      QStringLiteral("ObjectScaling.nib"),
      QStringLiteral("ObjectFramePropertiesView.nib"),      QStringLiteral("ObjectFrameDrawingPropertiesView.nib"),
      QStringLiteral("ObjectCornerRadiusPropertyView.nib"), QStringLiteral("ObjectFrameShadowPropertiesView.nib"),
      QStringLiteral("ImagePropertiesView.nib"),            QStringLiteral("ObjectFrameRectProperties.nib")};
  o->setAnimationEnabled(true);
  o->setPropertyNames(groups);
  o->setXPositionForTime(500, tvx::CompositionTime(end));
  o->setRotationForTime(90, tvx::CompositionTime(end));
  for (const char* e : {"CIGaussianBlur", "CIColorControls", "CISepiaTone", "CIExposureAdjust", "CIHueAdjust"})
    tvx::ObjectEffects(*o).addEffect(tvx::imageEffectDescription(QString::fromLatin1(e)), tvx::CompositionTime(0));
  container->addObject(o);
  controller.setSelectedObjects({o}, false);
  controller.showPropertiesInInspector();
  std::printf("inspecting an animated image: %lld property names, %lld effects\n", qlonglong(o->propertyNames().size()),
              qlonglong(tvx::ObjectEffects(*o).effectsAtTime(tvx::CompositionTime(0)).size()));
}

int play(const QString& path, double seconds, bool inspect) {
  auto document = tvx::openCompositionPackage(path);
  if (!document) return 1;
  tvx::CompositionMainWindow* window = tvx::editorWindowForDocument(*document);
  if (!window) return 1;
  window->setGeometry(0, 0, 1920, 1080);
  window->show();
  runFor(1.0);  // mapped, laid out, first paint done
  tvx::CompositionMainWindowController* controller = window->controller();
  if (auto* canvas = window->findChild<tvx::PreviewView*>()) {
    // The size the composition is drawn at (the zoom is canvas units per point), for a peer that
    // shows the same picture.
    const QSizeF size =
        document->compositionObjectContainer()->canvasSize() / canvas->zoomFactor() * canvas->devicePixelRatioF();
    std::printf("canvas picture %dx%d\n", int(std::lround(size.width())), int(std::lround(size.height())));
  }
  if (inspect) {
    inspectAnAnimatedImage(*document, *controller);
    runFor(0.5);
  }

  Ticks playback, bare;
  int tag = 0;
  controller->addObserver(&tag, QStringLiteral("currentTime"), tvx::ObservingNew | tvx::ObservingPrior, nullptr,
                          [&](const QString&, tvx::Object*, const tvx::KeyValueChange& change, void*) {
                            if (change.isPrior)
                              playback.begin(now());
                            else
                              playback.end(now());
                          });
  QTimer bareTimer;
  bareTimer.setTimerType(Qt::PreciseTimer);
  bareTimer.setInterval(40);
  QObject::connect(&bareTimer, &QTimer::timeout, [&] {
    bare.begin(now());
    bare.end(now());
  });

  const double cpu0 = processCpuSeconds();
  const double wall0 = now();
  bareTimer.start();
  controller->startPlay();
  // The timeline follows the playhead while playing: its visible area is sampled once a second.
  auto* timeline = window->findChild<tvx::SequencerView*>();
  int samples = 0, centred = 0;
  QTimer follow;
  QObject::connect(&follow, &QTimer::timeout, [&] {
    if (!timeline) return;
    const tvx::Rect v = timeline->documentVisibleRect();
    const float x = float(std::trunc(timeline->pixelsPerSecond() * controller->currentTimeSeconds()));
    ++samples;
    // Centred, or held at either end of the timeline.
    if (std::abs(v.midX() - x) <= 5 || v.x() == 0 || v.maxX() >= timeline->frameSize().width - 1) ++centred;
  });
  follow.start(1000);
  runFor(seconds);
  follow.stop();
  const double played = controller->currentTimeSeconds();
  controller->stopPlay();
  bareTimer.stop();
  const double wall = now() - wall0;
  const double cpu = processCpuSeconds() - cpu0;
  controller->removeObserver(&tag, QStringLiteral("currentTime"));

  std::printf("played %.2f s of %.1f s in %.2f s wall; process cpu %.3f s (%.2f ms per played second)\n", played,
              document->documentDuration(), wall, cpu, 1000 * cpu / std::max(played, 1e-9));
  if (timeline)
    std::printf("timeline: %.0f pps, playhead centred (or at an end) in %d of %d samples\n",
                timeline->pixelsPerSecond(), centred, samples);
  else
    std::printf("timeline: none in the window\n");
  report("playback", playback);
  report("bare", bare);
  window->closeDocumentNow();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qv::registerQuorvelMacCoreClasses();
  tvx::registerCoreClasses();
  tvx::registerEditorServices();
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QStringLiteral("generate")) return generate(args[2]);
  if (args.size() == 4 && args[1] == QStringLiteral("generate-recording")) return generateRecording(args[2], args[3]);
  if (args.size() == 4 && args[1] == QStringLiteral("write-recording")) return writeRecording(args[2], args[3].toInt());
  if ((args.size() == 4 || (args.size() == 5 && args[4] == QStringLiteral("inspect"))) && args[1] == QStringLiteral("play"))
    return play(args[2], args[3].toDouble(), args.size() == 5);
  std::fprintf(stderr, "usage: bench_editor_playback generate <package> | write-recording <movie> <seconds> | "
                       "generate-recording <package> <movie> | play <package> <seconds> [inspect]\n");
  return 2;
}
