// The composition export against peers doing the same work, on a screen recording made here
// (bench/ScreenRecording.h): 1920 × 1080 at 30 fps in Animation (32-bit, as the recorder writes
// it) of a desktop whose window moves, with a 44.1 kHz stereo PCM sound track.
//
//   BM_SameWork/<seconds>/<testsrc2>  the screen recording (60 s, and 5 s for memory), or the
//                          ffmpeg tool's moving test picture (testsrc2=1920x1080:30, Animation
//                          32-bit, a 440 Hz tone, 60 s), with one text object over it, exported with the video-site preset: H.264 High through libx264,
//                          preset medium, crf 14.5 (quality 0x300), a key frame every 24 frames,
//                          3 B-frames, BT.709, 24 fps, AAC 128 kb/s 44.1 kHz (the custom sound
//                          settings, which the upload keeps, are set to that first). Peers:
//                          ffmpeg (fps, drawtext, scale to BT.709 4:2:0, the same x264 and AAC
//                          options), melt (dynamictext, the avformat consumer with the same
//                          options, one rendering thread) and the floor: libx264 alone with the
//                          same options on the 4:2:0 frames our export hands it, kept in memory
//                          as the rows that change (its peak memory holds them: not a goal).
//   BM_DefaultMpeg4        the same scene exported with the custom start values: MPEG-4 Part 2,
//                          quality 0x200, a key frame every 24 frames, no B-frames, BT.601,
//                          24 fps; ffmpeg's mpeg4 with the quantiser that quality maps to.
//   BM_TransitionEffect    two clips of the recording cross-fading over 2 s, the second through
//                          the sepia tone effect, video-site preset; ffmpeg with xfade and
//                          colorchannelmixer (the sepia effect's own matrix).
//
// Each benchmark runs EXPORT_BENCH_ROUNDS (5) rounds, each side once per round in turn, and
// reports the medians. Our export runs in a child process of this program (the same binary with
// --ours), so that each run's peak memory is its own; the child imports the recording as the
// editor does and times the export in-process, from createMovieAtPath to exportDone. The export
// starts right after the import, while the import's waveform and thumbnails are still being made
// in the background (EXPORT_BENCH_AFTER_IMPORT=1: once they are done). The peers run under
// /usr/bin/time with their start-up (`<tool> -version`) measured and taken out. Before the medians count, ffprobe reads every
// output: codec, profile, size, rate, frame count, pixel format, colour space, the sound's codec,
// rate and channels, and the x264 option string; the benchmark fails when any differs.
//
// Counters (medians): wall and CPU seconds and peak resident MiB of each side; ours over each
// peer for wall and CPU; for the floor, our wall over x264's and our CPU above x264's over
// ffmpeg's CPU above x264's.
//   bench_export [--benchmark_filter=...]   (bench/export.sh runs it pinned to 8 cores)
// EXPORT_BENCH_KEEP=1 keeps the work folder (the recordings and outputs) and prints it;
// EXPORT_BENCH_RECORDINGS=<folder> keeps the recordings there for later runs;
// EXPORT_BENCH_ROUNDS=<n> sets the rounds; EXPORT_BENCH_THREADS=<n> gives our drawing and
// conversion n filter threads (one per core otherwise). Under valgrind --tool=callgrind the child
// (bench_export --ours <scene> <recording> <out>) dumps the export's own instructions.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "BenchMain.h"
#include "CpuTime.h"
#include "ScreenRecording.h"
#include "ToolRun.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "clips/ExtractionQueue.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CoreClasses.h"
#include "export/ExportRegistration.h"
#include "export/ExportSettings.h"
#include "export/MovieExporter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imaging/FilterThreads.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/Yuv420Converter.h"

namespace tvx {
namespace {

using bench::processCpuSeconds;

constexpr int kWidth = 1920, kHeight = 1080, kRecordingFps = 30, kExportFps = 24;
const QString kText = QStringLiteral("Tavolux export");
// The text object's place (its centre, y from the bottom) and the text style's look: the first
// built-in style, 48 points of the system font (DejaVu Sans here), white, with a shadow 5 points
// below.
constexpr double kTextCentreX = 960, kTextCentreY = 140;
const QString kFontFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// The transition scene: clip A shows 0–32 s of the recording from 0 s, clip B 28–60 s from
// 30 s; they cross-fade from 30 s to 32 s; B is in sepia. 62 s in all.
constexpr double kFirstEnd = 32, kSecondIn = 28, kSecondStart = 30;

int rounds() {
  const int n = qEnvironmentVariableIntValue("EXPORT_BENCH_ROUNDS");
  return n > 0 ? n : 5;
}

QTemporaryDir& workDir() { return bench::keptWorkDir("EXPORT_BENCH_KEEP", "bench_export"); }

QString workFile(const QString& name) { return workDir().filePath(name); }

// ---- the recording -----------------------------------------------------------------------------

// The recording of `seconds`, written once (or found in EXPORT_BENCH_RECORDINGS): the screen
// recording, or (`testPicture`) the ffmpeg tool's moving test picture (testsrc2, every frame
// changes) in the same format with a 440 Hz tone.
QString recording(int seconds, bool testPicture = false) {
  static std::map<std::pair<int, bool>, QString> made;
  if (made.count({seconds, testPicture})) return made[{seconds, testPicture}];
  const QString kept = qEnvironmentVariable("EXPORT_BENCH_RECORDINGS");
  const QString name = QStringLiteral("%1-%2s.mov").arg(testPicture ? QStringLiteral("testsrc2") : QStringLiteral("recording")).arg(seconds);
  const QString path = kept.isEmpty() ? workFile(name) : QDir(kept).filePath(name);
  if (!QFile::exists(path)) {
    if (!kept.isEmpty()) QDir().mkpath(kept);
    QElapsedTimer t;
    t.start();
    bool ok = false;
    if (testPicture) {
      ok = QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=%1x%2:%3").arg(kWidth).arg(kHeight).arg(kRecordingFps),
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", QString::number(seconds),
                              "-ac", "2", "-c:v", "qtrle", "-pix_fmt", "argb", "-c:a", "pcm_s16le", "-f", "mov", path + ".part"}) == 0;
    } else {
      ok = bench::writeScreenRecording(path + ".part", seconds, true);
    }
    if (!ok || !QFile::rename(path + ".part", path)) return {};
    std::fprintf(stderr, "bench_export: wrote %s (%.0f MB) in %.1f s\n", qPrintable(path),
                 double(QFileInfo(path).size()) / 1e6, t.nsecsElapsed() / 1e9);
  }
  made[{seconds, testPicture}] = path;
  return path;
}

// ---- our side (in the child process) -----------------------------------------------------------

enum class Scene { SameWork, DefaultMpeg4, TransitionEffect };

const char* sceneName(Scene s) {
  switch (s) {
    case Scene::SameWork: return "same-work";
    case Scene::DefaultMpeg4: return "mpeg4";
    case Scene::TransitionEffect: return "transition";
  }
  return "";
}

std::optional<Scene> sceneNamed(const QString& name) {
  for (Scene s : {Scene::SameWork, Scene::DefaultMpeg4, Scene::TransitionEffect})
    if (name == QLatin1String(sceneName(s))) return s;
  return std::nullopt;
}

class Delegate : public MovieExporterDelegate {
 public:
  Ref<CompositionDocument> exportDocument() override { return document; }
  QWidget* sheetWindow() override { return nullptr; }
  void setExportProgress(double f) override {
    if (clock && firstFrameAt < 0) firstFrameAt = clock->nsecsElapsed() / 1e9;
    if (f >= 1 && clock && lastFrameAt < 0) lastFrameAt = clock->nsecsElapsed() / 1e9;
  }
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
  const QElapsedTimer* clock = nullptr;
  double firstFrameAt = -1;  // seconds from the start when the first frame was handed over
  double lastFrameAt = -1;   // and the last
};

// The text object with the first built-in style, sized to its text, centred at the text place.
void addText(CompositionDocument& document, double end) {
  auto container = document.compositionObjectContainer();
  auto text = alloc<CompositionTextObject>();
  text->initWithCompositionObjectsContainer(container);
  text->setStartTimeEndTime(CompositionTime(0), CompositionTime(end));
  container->addObject(text);
  text->setText(kText);
  text->resizeToRequiredSizeAtTime(CompositionTime(0));
  const Rect r = text->rectForTime(CompositionTime(0));
  text->setRectForTime(Rect(float(kTextCentreX - r.width() / 2), float(kTextCentreY - r.height() / 2), r.width(), r.height()),
                       CompositionTime(0));
}

// The composition of a scene, as the editor's import makes it of the recording.
Ref<CompositionDocument> buildComposition(Scene scene, const QString& movie) {
  auto document = create<CompositionDocument>();
  auto container = document->compositionObjectContainer();
  container->setCanvasSize(QSizeF(kWidth, kHeight));
  const CompositionDocument::ObjectList made = document->addMovieFromPath(movie, CompositionTime(0), false);
  Ref<CompositionMovieTrackObject> clip;
  for (const auto& o : made)
    if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) clip = m;
  if (!clip) return nullptr;
  if (scene == Scene::TransitionEffect) {
    // Video only: the sound clip goes, the clip is cut in two overlapping parts.
    for (const auto& o : made)
      if (o != clip) container->removeObject(o.get());
    auto second = std::dynamic_pointer_cast<CompositionMovieTrackObject>(clip->copy());
    clip->setMovieEndTime(kFirstEnd);
    second->setMovieStartTimeMovieEndTime(kSecondIn, clip->duration());
    second->setStartTimeEndTime(CompositionTime(kSecondStart - kSecondIn),
                                CompositionTime(kSecondStart - kSecondIn + clip->duration()));
    container->addObject(second);
    second->setContainerTrack(clip->containerTrack());
    ObjectEffects(*second).addEffect(imageEffectDescription(QStringLiteral("CISepiaTone")), CompositionTime(0));
    auto transition = alloc<CompositionTransition>();
    transition->initWithStartObjectAndEndObject(clip, second, container);
    container->addObjectAndAssignFreeTrackID(transition, false);
    transition->setupTimes();
    transition->setTransitionType(CompositionTransition::kMix);
  } else {
    addText(*document, clip->duration());
  }
  return document;
}

// The custom sound settings a user would have chosen for the upload: AAC 44.1 kHz stereo (our
// AAC encoder's rate is 128 kb/s).
void storeCustomSoundSettings() {
  QTAtomContainer container;
  writeSoundSettings(container.root(), customStartSoundSettings());
  UserDefaults::standardUserDefaults().setData(container.bytes(), QString::fromLatin1(kCompositionAudioPresetKey));
}

// Runs the event loop, which sleeps while nothing happens, until `done` says so (asked every 5 ms).
void waitUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  tick.start(5);
  if (!done()) loop.exec();
}

struct Measured {
  double wall = -1, cpu = 0, peakMb = 0;
};

// One export of ours into `out`.
Measured exportOurs(Scene scene, const QString& movie, const QString& out, bool describe = true) {
  registerCoreClasses();
  registerExportViewBuilders();
  registerExportAudioRenderer();
  storeCustomSoundSettings();
  UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(kCompositionVideoPresetKey));
  Delegate delegate;
  delegate.document = buildComposition(scene, movie);
  if (!delegate.document) return {};
  // The import's waveform and thumbnails are made in the background: the export starts at once,
  // as a user's may, unless EXPORT_BENCH_AFTER_IMPORT=1 lets them finish first.
  auto importBusy = [] {
    return !CompositionExtractionQueue::globalAudioTracks().isEmpty() ||
           !CompositionExtractionQueue::globalVideoTracks().isEmpty() || CompositionTrackObject::currentlyExtractingTrack();
  };
  QElapsedTimer waited;
  waited.start();
  if (qEnvironmentVariableIntValue("EXPORT_BENCH_AFTER_IMPORT") == 1)
    waitUntil([&] { return !importBusy() || waited.elapsed() > 120000; });
  const bool busyAtStart = importBusy();
  auto exporter = alloc<MovieExporter>();
  exporter->initWithDelegate(&delegate);
  exporter->configureVideoSettings(true);
  exporter->configureAudioSettings(true);
  if (scene != Scene::DefaultMpeg4) exporter->configureForYouTubeWithMaxSize(QSizeF(kWidth, kHeight));
  QElapsedTimer wall;
  wall.start();
  delegate.clock = &wall;
  // Under callgrind, the export's instructions alone are dumped (nothing elsewhere).
  CALLGRIND_ZERO_STATS;
  const double cpu = processCpuSeconds();
  if (!exporter->createMovieAtPath(out)) return {};
  exporter->startExportSessionWithExportSheetController(nullptr);
  waitUntil([&] { return delegate.ended; });
  CALLGRIND_DUMP_STATS_AT("the export");
  Measured m{wall.nsecsElapsed() / 1e9, processCpuSeconds() - cpu, bench::peakMegabytes(RUSAGE_SELF)};
  if (delegate.failed) m.wall = -1;
  // Where the wall time went: the frames, then what follows them (the encoder's last frames, the
  // sound phase, closing the file).
  if (describe)
    std::fprintf(stderr,
                 "    ours: first frame handed over at %.2f s, the last at %.2f s, then %.2f s to the end (the import's "
                 "waveform and thumbnails: %s at the start, %s at the end)\n",
                 delegate.firstFrameAt, delegate.lastFrameAt, m.wall - delegate.lastFrameAt,
                 busyAtStart ? "still being made" : "done", importBusy() ? "still being made" : "done");
  return m;
}

// ---- the floor's frames ------------------------------------------------------------------------

// The 4:2:0 frames of an export, kept as the row pairs that changed from one frame to the next
// (a screen recording changes few), so that the floor's input is a copy of a few rows per frame.
struct FloorFrames {
  int width = kWidth, height = kHeight;
  struct Rows {
    int pair;           // row pair: luma rows 2p and 2p + 1, chroma row p
    QByteArray bytes;   // 2 luma rows, then one row of each chroma plane
  };
  std::vector<std::vector<Rows>> frames;
  std::vector<int64_t> times;
  int64_t end = 0;

  size_t pairBytes() const { return size_t(width) * 2 + size_t(width / 2) * 2; }
};

// A compression session that keeps what our export would hand the encoder: each frame's 4:2:0
// picture, through the encoder's own converter.
class CapturingSession : public ExportCompressionSession {
 public:
  CapturingSession(const VideoEncoderSettings& s, Callbacks callbacks, FloorFrames* out)
      : callbacks_(std::move(callbacks)), out_(out), converter_(s.width, s.height, Yuv420Converter::Matrix::Bt709),
        current_(Yuv420Picture::create(s.width, s.height)), previous_(Yuv420Picture::create(s.width, s.height)) {
    out_->width = s.width;
    out_->height = s.height;
  }
  QByteArray sampleDescription() const override { return QByteArray(86, '\0'); }
  int encodeFrame(const FrameBuffer& frame, int64_t displayTime, int64_t) override {
    if (!converter_.convert(frame, *current_)) return kExportEncodeFailure;
    std::vector<FloorFrames::Rows> changed;
    const int w = out_->width;
    for (int p = 0; p < out_->height / 2; ++p) {
      const uint8_t* y0 = current_->plane(0) + ptrdiff_t(2 * p) * current_->stride(0);
      const uint8_t* y1 = y0 + current_->stride(0);
      const uint8_t* u = current_->plane(1) + ptrdiff_t(p) * current_->stride(1);
      const uint8_t* v = current_->plane(2) + ptrdiff_t(p) * current_->stride(2);
      const uint8_t* py0 = previous_->plane(0) + ptrdiff_t(2 * p) * previous_->stride(0);
      const uint8_t* pu = previous_->plane(1) + ptrdiff_t(p) * previous_->stride(1);
      const uint8_t* pv = previous_->plane(2) + ptrdiff_t(p) * previous_->stride(2);
      if (!first_ && !std::memcmp(y0, py0, size_t(w)) && !std::memcmp(y1, py0 + previous_->stride(0), size_t(w)) &&
          !std::memcmp(u, pu, size_t(w / 2)) && !std::memcmp(v, pv, size_t(w / 2)))
        continue;
      QByteArray bytes;
      bytes.append(reinterpret_cast<const char*>(y0), w);
      bytes.append(reinterpret_cast<const char*>(y1), w);
      bytes.append(reinterpret_cast<const char*>(u), w / 2);
      bytes.append(reinterpret_cast<const char*>(v), w / 2);
      changed.push_back({p, bytes});
    }
    first_ = false;
    std::swap(current_, previous_);
    out_->frames.push_back(std::move(changed));
    out_->times.push_back(displayTime);
    if (callbacks_.sourceTracking) callbacks_.sourceTracking(kSourceFrameReleased);
    return 0;
  }
  int completeFrames(int64_t endTime) override {
    out_->end = endTime;
    return 0;
  }

 private:
  Callbacks callbacks_;
  FloorFrames* out_;
  Yuv420Converter converter_;
  std::shared_ptr<Yuv420Picture> current_, previous_;
  bool first_ = true;
};

// libx264 alone on the frames, with the settings of our export's session: their 4:2:0 pictures
// are rebuilt from the kept rows (a copy) and encoded into a movie, timed from the first frame
// to the last sample.
Measured floorEncode(const FloorFrames& frames, const VideoEncoderSettings& settings, const QString& out) {
  auto encoder = VideoEncoder::create(settings);
  auto movie = MovieWriter::create(out);
  if (!encoder || !movie) return {};
  MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
  track->setDimensions(uint32_t(frames.width), uint32_t(frames.height));
  const uint32_t description = track->addSampleDescription(encoder->sampleDescription());
  auto picture = Yuv420Picture::create(frames.width, frames.height);
  const int w = frames.width;
  QElapsedTimer wall;
  wall.start();
  const double cpu = processCpuSeconds();
  std::vector<EncodedSample> samples;
  for (size_t i = 0; i < frames.frames.size(); ++i) {
    for (const auto& rows : frames.frames[i]) {
      const char* b = rows.bytes.constData();
      std::memcpy(picture->plane(0) + ptrdiff_t(2 * rows.pair) * picture->stride(0), b, size_t(w));
      std::memcpy(picture->plane(0) + ptrdiff_t(2 * rows.pair + 1) * picture->stride(0), b + w, size_t(w));
      std::memcpy(picture->plane(1) + ptrdiff_t(rows.pair) * picture->stride(1), b + 2 * w, size_t(w / 2));
      std::memcpy(picture->plane(2) + ptrdiff_t(rows.pair) * picture->stride(2), b + 2 * w + w / 2, size_t(w / 2));
    }
    samples.clear();
    if (!encoder->encodePicture(*picture, frames.times[i], false, &samples)) return {};
    if (!appendEncodedSamples(track, samples, description)) return {};
  }
  samples.clear();
  if (!encoder->complete(frames.end, &samples) || !appendEncodedSamples(track, samples, description)) return {};
  Measured m{wall.nsecsElapsed() / 1e9, processCpuSeconds() - cpu, bench::peakMegabytes(RUSAGE_SELF)};
  movie->close();
  return m;
}

// The floor in the child: our export's frames captured (untimed), then x264 alone on them.
Measured floorOurs(Scene scene, const QString& movie, const QString& out) {
  FloorFrames frames;
  VideoEncoderSettings settings;
  auto saved = exportCompressionSessionFactory();
  exportCompressionSessionFactory() = [&](const VideoEncoderSettings& s, ExportCompressionSession::Callbacks cb,
                                          int* status) -> std::unique_ptr<ExportCompressionSession> {
    settings = s;
    *status = 0;
    return std::make_unique<CapturingSession>(s, std::move(cb), &frames);
  };
  const Measured capture = exportOurs(scene, movie, workFile(QStringLiteral("capture.mov")), false);
  exportCompressionSessionFactory() = saved;
  QFile::remove(workFile(QStringLiteral("capture.mov")));
  if (capture.wall < 0 || frames.frames.empty()) return {};
  return floorEncode(frames, settings, out);
}

// The child's modes: --ours|--floor <scene> <recording> <out>; prints "result <wall> <cpu> <peak>".
int child(const QStringList& args) {
  const std::optional<Scene> scene = sceneNamed(args.value(2));
  if (args.size() != 5 || !scene) return 2;
  if (const int threads = qEnvironmentVariableIntValue("EXPORT_BENCH_THREADS"); threads > 0) setFilterThreadCount(threads);
  const Measured m = args[1] == QLatin1String("--ours") ? exportOurs(*scene, args[3], args[4])
                                                         : floorOurs(*scene, args[3], args[4]);
  if (m.wall < 0) return 1;
  std::printf("result %.4f %.4f %.1f\n", m.wall, m.cpu, m.peakMb);
  return 0;
}

// ---- the sides ---------------------------------------------------------------------------------

struct Side {
  QString name;
  std::function<Measured()> run;
  QString output;
  QString commandLine;  // printed once
  bool hasSound = true;
};

Measured runChild(const QString& mode, Scene scene, const QString& movie, const QString& out) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), {mode, QLatin1String(sceneName(scene)), movie, out});
  p.waitForFinished(-1);
  const QStringList v = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split('\n').last().split(' ');
  if (p.exitCode() != 0 || v.size() != 4 || v[0] != QLatin1String("result")) return {};
  return {v[1].toDouble(), v[2].toDouble(), v[3].toDouble()};
}

Measured runTool(const QString& program, const QStringList& args) {
  const bench::ToolRun t = bench::runTimedToolWithoutStartup(program, args, workFile(QStringLiteral("time.txt")));
  return {t.wall, t.cpu, t.peakMb};
}

QString shellQuoted(const QStringList& words) {
  QStringList out;
  for (const QString& w : words) {
    const bool plain = !w.isEmpty() && std::all_of(w.begin(), w.end(), [](QChar c) {
      return c.isLetterOrNumber() || QStringLiteral("-_./:=,+@").contains(c);
    });
    out << (plain ? w : QLatin1Char('\'') + QString(w).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\''));
  }
  return out.join(QLatin1Char(' '));
}

// The frames our export makes of `seconds` of composition at 24 fps: every 25/600 s up to the
// end, and the closing frame showing the end once more.
int exportedFrameCount(double seconds) { return int(std::floor(seconds * kExportFps + 1e-9)) + 2; }

// drawtext's place for the text object: its rectangle's centre, y downward.
QString drawtext() {
  return QStringLiteral("drawtext=fontfile=%1:text='%2':fontsize=48:fontcolor=white:shadowcolor=black@0.15:shadowx=0:"
                        "shadowy=5:x=%3-text_w/2:y=%4-text_h/2")
      .arg(kFontFile, kText)
      .arg(kTextCentreX)
      .arg(kHeight - kTextCentreY);
}

// The ffmpeg peers repeat their last frame (tpad) and stop at our frame count, so that both make
// the same frames: ours are every 25/600 s up to the end and the end once more.
const QStringList kX264 = {"-c:v", "libx264", "-preset", "medium", "-crf", "14.5", "-g", "24", "-bf", "3",
                           "-x264-params", "forced-idr=1", "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-color_range", "tv"};
const QStringList kAac = {"-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2"};

QStringList ffmpegSameWork(const QString& movie, double seconds, const QString& out) {
  const QString filter = QStringLiteral("[0:v]fps=%1,%2,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
                                        "tpad=stop_mode=clone:stop=48[v]")
                             .arg(kExportFps)
                             .arg(drawtext());
  return QStringList{"-y", "-v", "error", "-i", movie, "-filter_complex", filter, "-map", "[v]", "-map", "0:a",
                     "-frames:v", QString::number(exportedFrameCount(seconds))} +
         kX264 + kAac + QStringList{out};
}

QStringList ffmpegMpeg4(const QString& movie, double seconds, int quantiser, const QString& out) {
  const QString filter = QStringLiteral("[0:v]fps=%1,%2,scale=out_color_matrix=bt601:out_range=tv,format=yuv420p,"
                                        "tpad=stop_mode=clone:stop=48[v]")
                             .arg(kExportFps)
                             .arg(drawtext());
  return QStringList{"-y", "-v", "error", "-i", movie, "-filter_complex", filter, "-map", "[v]", "-map", "0:a",
                     "-frames:v", QString::number(exportedFrameCount(seconds)), "-c:v", "mpeg4", "-q:v",
                     QString::number(quantiser), "-g", "24", "-bf", "0", "-colorspace", "bt470bg", "-color_range", "tv"} +
         kAac + QStringList{out};
}

QStringList ffmpegTransition(const QString& movie, double seconds, const QString& out) {
  const QString filter =
      QStringLiteral("[0:v]trim=0:%1,setpts=PTS-STARTPTS,fps=%3[a];"
                     "[0:v]trim=%2,setpts=PTS-STARTPTS,fps=%3,tpad=stop_mode=clone:stop=48,"
                     "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131[b];"
                     "[a][b]xfade=transition=fade:duration=%4:offset=%5,scale=out_color_matrix=bt709:out_range=tv,"
                     "format=yuv420p[v]")
          .arg(kFirstEnd)
          .arg(kSecondIn)
          .arg(kExportFps)
          .arg(kFirstEnd - kSecondStart)
          .arg(kSecondStart);
  return QStringList{"-y", "-v", "error", "-i", movie, "-filter_complex", filter, "-map", "[v]", "-frames:v",
                     QString::number(exportedFrameCount(seconds))} +
         kX264 + QStringList{out};
}

// melt: the recording up to its last frame and that frame twice more (the closing frames), the
// text as dynamictext over the track, the avformat consumer with the same x264 and AAC options
// (one rendering thread, no frame dropped).
QStringList meltSameWork(const QString& movie, double seconds, const QString& out) {
  const int last = int(std::floor(seconds * kExportFps + 1e-9)) - 1;
  const QString in = QStringLiteral("in=%1").arg(last), outPoint = QStringLiteral("out=%1").arg(last);
  return {movie,
          "in=0",
          outPoint,
          movie,
          in,
          outPoint,
          movie,
          in,
          outPoint,
          "-attach-track",
          QStringLiteral("dynamictext:%1").arg(kText),
          "family=DejaVu Sans",
          "size=48",
          "fgcolour=0xffffffff",
          "bgcolour=0x00000000",
          "olcolour=0x00000000",
          "halign=centre",
          "valign=middle",
          QStringLiteral("geometry=0 %1 %2 100").arg(kHeight - kTextCentreY - 50).arg(kWidth),
          "-profile",
          "atsc_1080p_24",
          "-silent",
          "-consumer",
          "avformat:" + out,
          "vcodec=libx264",
          "preset=medium",
          "crf=14.5",
          "g=24",
          "bf=3",
          "forced-idr=1",
          "pix_fmt=yuv420p",
          "colorspace=709",
          "color_primaries=bt709",
          "color_trc=bt709",
          "acodec=aac",
          "ab=128k",
          "ar=44100",
          "channels=2",
          "real_time=-1",
          "terminate_on_pause=1"};
}

// ---- comparing the outputs ---------------------------------------------------------------------

// The x264 option string in an H.264 stream (its SEI), read from the file; empty without one.
QString x264Options(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = f.read(64 << 20);
  const int at = head.indexOf("x264 - core");
  if (at < 0) return {};
  const int end = head.indexOf('\0', at);
  const QByteArray text = head.mid(at, end < 0 ? -1 : end - at);
  const int options = text.indexOf("options: ");
  return QString::fromLatin1(options < 0 ? text : text.mid(options + 9));
}

// What must agree between the outputs, from ffprobe.
QMap<QString, QString> probe(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-of", "json", path});
  p.waitForFinished(-1);
  QMap<QString, QString> out;
  const QJsonArray streams = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("streams").toArray();
  for (const auto& s : streams) {
    const QJsonObject o = s.toObject();
    const QString type = o.value("codec_type").toString();
    if (type == QLatin1String("video")) {
      for (const char* key : {"codec_name", "profile", "width", "height", "pix_fmt", "color_space", "r_frame_rate",
                              "nb_frames", "has_b_frames"})
        out[QStringLiteral("video.") + key] = o.value(key).toVariant().toString();
    } else if (type == QLatin1String("audio")) {
      for (const char* key : {"codec_name", "profile", "sample_rate", "channels"})
        out[QStringLiteral("audio.") + key] = o.value(key).toVariant().toString();
    }
  }
  out[QStringLiteral("x264.options")] = x264Options(path);
  return out;
}

// Empty when every output agrees with the first; otherwise what differs. A side without sound
// (the floor) is compared on its video.
QString differences(const std::vector<Side>& sides) {
  QString diff;
  const QMap<QString, QString> first = probe(sides.front().output);
  for (size_t i = 1; i < sides.size(); ++i) {
    const QMap<QString, QString> other = probe(sides[i].output);
    QStringList keys = first.keys() + other.keys();
    keys.removeDuplicates();
    for (const QString& k : keys)
      if (!sides[i].hasSound && k.startsWith(QLatin1String("audio.")))
        continue;
      else if (first.value(k) != other.value(k))
      if (first.value(k) != other.value(k))
        diff += QStringLiteral("  %1: %2 has \"%3\", %4 has \"%5\"\n")
                    .arg(k, sides.front().name, first.value(k), sides[i].name, other.value(k));
  }
  return diff;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString uptime() {
  QFile f(QStringLiteral("/proc/loadavg"));
  f.open(QIODevice::ReadOnly);
  return QString::fromLatin1(f.readAll()).trimmed();
}

// Runs the sides in rounds, checks their outputs and reports the medians; answers the medians
// by side name.
std::map<QString, Measured> runSides(benchmark::State& state, const QString& title, std::vector<Side> sides) {
  std::fprintf(stderr, "\n%s\n", qPrintable(title));
  for (const Side& s : sides)
    if (!s.commandLine.isEmpty()) std::fprintf(stderr, "  %-7s %s\n", qPrintable(s.name), qPrintable(s.commandLine));
  std::map<QString, std::vector<Measured>> runs;
  for (int round = 1; round <= rounds(); ++round) {
    QString line = QStringLiteral("  round %1 (load %2):").arg(round).arg(uptime());
    for (const Side& s : sides) {
      const Measured m = s.run();
      if (m.wall < 0) {
        state.SkipWithError(qPrintable(QStringLiteral("%1 failed").arg(s.name)));
        return {};
      }
      runs[s.name].push_back(m);
      line += QStringLiteral(" %1 %2 s %3 cpu s %4 MiB;").arg(s.name).arg(m.wall, 0, 'f', 2).arg(m.cpu, 0, 'f', 2).arg(m.peakMb, 0, 'f', 0);
    }
    std::fprintf(stderr, "%s\n", qPrintable(line));
  }
  const QString diff = differences(sides);
  if (!diff.isEmpty()) {
    std::fprintf(stderr, "  the outputs differ:\n%s", qPrintable(diff));
    state.SkipWithError("the outputs differ (see above)");
    return {};
  }
  std::fprintf(stderr, "  outputs agree: %s\n", qPrintable(probe(sides.front().output).values().join(QStringLiteral(" | "))));
  std::map<QString, Measured> medians;
  for (auto& [name, list] : runs) {
    std::vector<double> w, c, p;
    for (const Measured& m : list) w.push_back(m.wall), c.push_back(m.cpu), p.push_back(m.peakMb);
    medians[name] = {median(w), median(c), median(p)};
    const std::string n = name.toStdString();
    state.counters[n + "_wall_s"] = medians[name].wall;
    state.counters[n + "_cpu_s"] = medians[name].cpu;
    state.counters[n + "_peak_MiB"] = medians[name].peakMb;
  }
  const Measured ours = medians[QStringLiteral("ours")];
  for (auto& [name, m] : medians) {
    if (name == QLatin1String("ours") || name == QLatin1String("x264")) continue;
    state.counters["wall_vs_" + name.toStdString()] = ours.wall / m.wall;
    state.counters["cpu_vs_" + name.toStdString()] = ours.cpu / m.cpu;
  }
  state.SetIterationTime(ours.wall);
  return medians;
}

bool meltAvailable() {
  static const bool present = !QStandardPaths::findExecutable(QStringLiteral("melt")).isEmpty();
  return present;
}

void BM_SameWork(benchmark::State& state) {
  const int seconds = int(state.range(0));
  const bool testPicture = state.range(1) == 1;
  const QString movie = recording(seconds, testPicture);
  if (movie.isEmpty()) return state.SkipWithError("the recording could not be written");
  const QString kind = testPicture ? QStringLiteral("testsrc2-") : QString();
  for (auto _ : state) {
    const QString ours = workFile(QStringLiteral("ours-%1%2.mov").arg(kind).arg(seconds));
    const QString ffmpeg = workFile(QStringLiteral("ffmpeg-%1%2.mov").arg(kind).arg(seconds));
    const QString melt = workFile(QStringLiteral("melt-%1%2.mov").arg(kind).arg(seconds));
    const QString floor = workFile(QStringLiteral("x264-%1%2.mov").arg(kind).arg(seconds));
    const QStringList ffmpegArgs = ffmpegSameWork(movie, seconds, ffmpeg);
    const QStringList meltArgs = meltSameWork(movie, seconds, melt);
    std::vector<Side> sides;
    sides.push_back({QStringLiteral("ours"), [=] { return runChild(QStringLiteral("--ours"), Scene::SameWork, movie, ours); }, ours,
                     {}});
    sides.push_back({QStringLiteral("ffmpeg"), [=] { return runTool(QStringLiteral("ffmpeg"), ffmpegArgs); }, ffmpeg,
                     shellQuoted(QStringList{"ffmpeg"} + ffmpegArgs)});
    if (meltAvailable())
      sides.push_back({QStringLiteral("melt"), [=] { return runTool(QStringLiteral("melt"), meltArgs); }, melt,
                       shellQuoted(QStringList{"melt"} + meltArgs)});
    else
      std::fprintf(stderr, "bench_export: melt is not installed; its side is left out (bench/export.sh installs it)\n");
    sides.push_back({QStringLiteral("x264"), [=] { return runChild(QStringLiteral("--floor"), Scene::SameWork, movie, floor); },
                     floor, QStringLiteral("libx264 through libavcodec in-process, our export's settings, on its 4:2:0 frames"),
                     false});
    auto medians = runSides(state,
                            QStringLiteral("same work, %1 s: the %2 with a text, video-site preset")
                                .arg(seconds)
                                .arg(testPicture ? QStringLiteral("moving test picture (testsrc2)") : QStringLiteral("screen recording")),
                            sides);
    if (medians.empty()) return;
    const Measured o = medians[QStringLiteral("ours")], f = medians[QStringLiteral("ffmpeg")], x = medians[QStringLiteral("x264")];
    state.counters["wall_vs_x264"] = o.wall / x.wall;
    state.counters["cpu_above_x264_vs_ffmpeg"] = (o.cpu - x.cpu) / (f.cpu - x.cpu);
  }
}
BENCHMARK(BM_SameWork)
    ->ArgNames({"seconds", "testsrc2"})
    ->Args({60, 0})
    ->Args({5, 0})
    ->Args({60, 1})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

// The quantiser our MPEG-4 encoder uses for a spatial quality (as the export maps it).
int mpeg4Quantiser(uint32_t spatialQuality) {
  const double q = double(spatialQuality) / double(kCodecLosslessQuality);
  return int(1.0 + 20.0 * (1.0 - q));
}

void BM_DefaultMpeg4(benchmark::State& state) {
  const int seconds = 60;
  const QString movie = recording(seconds);
  if (movie.isEmpty()) return state.SkipWithError("the recording could not be written");
  for (auto _ : state) {
    const VideoCompressionSettings start = customStartVideoSettings();
    const int q = mpeg4Quantiser(start.spatialQuality);
    std::fprintf(stderr, "\nquality mapping: spatial quality 0x%x -> %.3f -> MPEG-4 quantiser %d (ffmpeg -q:v %d), key frame every %d\n",
                 start.spatialQuality, double(start.spatialQuality) / kCodecLosslessQuality, q, q, start.keyFrameRate);
    const QString ours = workFile(QStringLiteral("ours-mpeg4.mov")), ffmpeg = workFile(QStringLiteral("ffmpeg-mpeg4.mov"));
    const QStringList args = ffmpegMpeg4(movie, seconds, q, ffmpeg);
    std::vector<Side> sides;
    sides.push_back({QStringLiteral("ours"), [=] { return runChild(QStringLiteral("--ours"), Scene::DefaultMpeg4, movie, ours); },
                     ours, {}});
    sides.push_back({QStringLiteral("ffmpeg"), [=] { return runTool(QStringLiteral("ffmpeg"), args); }, ffmpeg,
                     shellQuoted(QStringList{"ffmpeg"} + args)});
    runSides(state, QStringLiteral("default export (custom start values, MPEG-4), %1 s").arg(seconds), sides);
    state.counters["ours_MB"] = double(QFileInfo(ours).size()) / 1e6;
    state.counters["ffmpeg_MB"] = double(QFileInfo(ffmpeg).size()) / 1e6;
  }
}
BENCHMARK(BM_DefaultMpeg4)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_TransitionEffect(benchmark::State& state) {
  const int seconds = 60;
  const QString movie = recording(seconds);
  if (movie.isEmpty()) return state.SkipWithError("the recording could not be written");
  const double length = kSecondStart + (seconds - kSecondIn);
  for (auto _ : state) {
    const QString ours = workFile(QStringLiteral("ours-transition.mov")), ffmpeg = workFile(QStringLiteral("ffmpeg-transition.mov"));
    const QStringList args = ffmpegTransition(movie, length, ffmpeg);
    std::vector<Side> sides;
    sides.push_back({QStringLiteral("ours"),
                     [=] { return runChild(QStringLiteral("--ours"), Scene::TransitionEffect, movie, ours); }, ours, {}});
    sides.push_back({QStringLiteral("ffmpeg"), [=] { return runTool(QStringLiteral("ffmpeg"), args); }, ffmpeg,
                     shellQuoted(QStringList{"ffmpeg"} + args)});
    runSides(state, QStringLiteral("a cross-fade and the sepia effect, %1 s, video-site preset").arg(length), sides);
  }
}
BENCHMARK(BM_TransitionEffect)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ours") || !std::strcmp(argv[i], "--floor")) {
      tvx::bench::choosePlatform(tvx::bench::Platform::Offscreen);
      QApplication app(argc, argv);
      return tvx::child(app.arguments());
    }
  }
  return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv);
}
