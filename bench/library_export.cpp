// The library export of a layered recording against ffmpeg's overlay filter. The recording is
// written with the recorder's layout code (src/recorder/RecordedMovie.h): 60 s at 30 fps of a
// 1920 × 1080 screen (bench/DesktopPicture.h: a desktop with a window that moves) in Animation,
// the transparent mouse layer (premultiplied against black) with a cursor that moves along a
// path, a 320 × 240 H.264 camera and a 44.1 kHz stereo sound track.
//
// Ours: transcodeMovie with the video-site preset (H.264 through libx264, preset medium,
// crf 14.5 from quality 0x300, key frames by the encoder, B-frames; AAC 44.1 kHz stereo) into a
// QuickTime movie. The peer: ffmpeg decoding the same file, the mouse layer overlaid with
// premultiplied alpha, the camera overlaid at its place, the same libx264 and AAC settings;
// its start-up (ffmpeg -version) is measured and taken out.
//
// Counters: wall and CPU seconds (ours: every thread of the process; the peer's: its child
// process), frames per second and peak resident memory of each.
//   bench_library_export   (bench/library_export.sh runs it pinned to 8 cores)
// LIBRARY_EXPORT_BENCH_RECORDING=<file> keeps the recording for later runs.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "BenchMain.h"
#include "DesktopPicture.h"
#include "CpuTime.h"
#include "ToolRun.h"
#include "export/library/LibraryExportPresets.h"
#include "export/library/LibraryTranscoder.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/RecordedMovie.h"

namespace tvx {
namespace {

using bench::processCpuSeconds;

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kSeconds = 60;
constexpr int kFrames = kFps * kSeconds;
constexpr int kCameraW = 320, kCameraH = 240;
constexpr int kCameraX = 1580, kCameraY = 820;
constexpr int kCursor = 32;

QTemporaryDir& workDir() { return bench::keptWorkDir("LIBRARY_EXPORT_BENCH_KEEP", "bench_library_export"); }

QPoint cursorAt(int frame) {
  const double t = double(frame) / kFps;
  return QPoint(int(960 + 700 * std::sin(t * 0.7)), int(540 + 380 * std::sin(t * 1.1)));
}

bool writeVideoTrack(MovieTrackWriter* track, VideoEncoder& encoder, const FrameBuffer& frame, int i) {
  std::vector<EncodedSample> samples;
  const int64_t at = int64_t(i) * 600 / kFps;
  if (!encoder.encode(frame, at, false, &samples)) return false;
  if (i == kFrames - 1 && !encoder.complete(int64_t(kFrames) * 600 / kFps, &samples)) return false;
  static std::map<MovieTrackWriter*, uint32_t> descriptions;
  if (!descriptions.count(track)) descriptions[track] = track->addSampleDescription(encoder.sampleDescription());
  return appendEncodedSamples(track, samples, descriptions[track]);
}

// The recording, written once per run.
QString writeRecording() {
  const QString path = workDir().filePath(QStringLiteral("recording.mov"));
  auto movie = MovieWriter::create(path);
  if (!movie) return {};
  auto videoTrack = [&](const QString& name, int layer, QSize size) {
    MovieTrackWriter* t = movie->addTrack(TrackKind::Video, 600);
    t->setName(name);
    t->setLayer(int16_t(layer));
    t->setDimensions(size.width(), size.height());
    return t;
  };
  MovieTrackWriter* screen = videoTrack(recorder::kScreenTrackName, recorder::kScreenTrackLayer, {kWidth, kHeight});
  GraphicsMode straight;
  straight.mode = 256;
  screen->setGraphicsMode(straight);
  MovieTrackWriter* mouse = videoTrack(recorder::kMouseTrackName, recorder::kMouseTrackLayer, {kWidth, kHeight});
  recorder::applyMouseLayerTrackSettings(*mouse);
  MovieTrackWriter* camera = videoTrack(QStringLiteral("Camera"), recorder::kCameraTrackLayer, {kCameraW, kCameraH});
  recorder::applyCameraTrackSettings(*camera, 1.0, recorder::cameraTrackMatrix(QPointF(kCameraX, kCameraY),
                                                                               QSizeF(kCameraW, kCameraH), false, false));

  VideoEncoderSettings rle;
  rle.codec = fourCC("rle ");
  rle.width = kWidth;
  rle.height = kHeight;
  rle.expectedFrameRate = kFps;
  auto screenEncoder = VideoEncoder::create(rle);
  auto mouseEncoder = VideoEncoder::create(rle);
  VideoEncoderSettings h264;
  h264.codec = fourCC("avc1");
  h264.width = kCameraW;
  h264.height = kCameraH;
  h264.expectedFrameRate = kFps;
  h264.preset = QStringLiteral("veryfast");
  auto cameraEncoder = VideoEncoder::create(h264);
  if (!screenEncoder || !mouseEncoder || !cameraEncoder) return {};

  const QImage cursor = bench::cursorArrowImage(kCursor);

  auto screenFrame = FrameBuffer::create(kWidth, kHeight);
  auto mouseFrame = FrameBuffer::create(kWidth, kHeight);
  auto cameraFrame = FrameBuffer::create(kCameraW, kCameraH);
  for (int i = 0; i < kFrames; ++i) {
    bench::drawDesktopPicture(*screenFrame, i, 7, 3);
    QImage m(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    m.fill(Qt::transparent);
    {
      QPainter p(&m);
      p.drawImage(cursorAt(i), cursor);
    }
    mouseFrame->copyFromImage(m);
    cameraFrame->fill(0xff000000u | uint32_t((i * 3) % 256) << 16 | 0x6040u);
    for (int y = 60; y < 180; ++y)
      for (int x = 100 + (i % 40); x < 220 + (i % 40); ++x) cameraFrame->setPixel(x, y, 0xffe0b090u);
    if (!writeVideoTrack(screen, *screenEncoder, *screenFrame, i) || !writeVideoTrack(mouse, *mouseEncoder, *mouseFrame, i) ||
        !writeVideoTrack(camera, *cameraEncoder, *cameraFrame, i))
      return {};
  }
  // The sound: a tone, 16-bit PCM as the recorder's capture writes it.
  auto pcm = AudioEncoder::create(AudioEncoderSettings{fourCC("sowt"), 44100, 2});
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, pcm->timeScale());
  sound->setName(QStringLiteral("Built-in Microphone"));
  const uint32_t description = sound->addSampleDescription(pcm->sampleDescription());
  std::vector<float> tone(size_t(44100) * 2);
  for (int second = 0; second < kSeconds; ++second) {
    for (int f = 0; f < 44100; ++f)
      tone[size_t(f) * 2] = tone[size_t(f) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 440 * (second * 44100 + f) / 44100.0));
    std::vector<EncodedSample> samples;
    pcm->encode(tone.data(), 44100, &samples);
    if (second == kSeconds - 1) pcm->complete(&samples);
    if (!appendEncodedSamples(sound, samples, description)) return {};
  }
  return movie->close() ? path : QString();
}

// LIBRARY_EXPORT_BENCH_RECORDING names a recording to reuse (written there when missing).
const QString& recording() {
  static const QString path = [] {
    const QString kept = qEnvironmentVariable("LIBRARY_EXPORT_BENCH_RECORDING");
    if (!kept.isEmpty() && QFile::exists(kept)) return kept;
    const QString written = writeRecording();
    if (!kept.isEmpty() && !written.isEmpty() && QFile::copy(written, kept)) return kept;
    return written;
  }();
  return path;
}

using bench::peakMegabytes;
using Run = bench::ToolRun;

void report(benchmark::State& state, const Run& r) {
  state.counters["wall_s"] = r.wall;
  state.counters["cpu_s"] = r.cpu;
  state.counters["fps"] = kFrames / r.wall;
  state.counters["peak_MB"] = r.peakMb;
}

void BM_LibraryExportOurs(benchmark::State& state) {
  if (recording().isEmpty()) {
    state.SkipWithError("the recording could not be written");
    return;
  }
  for (auto _ : state) {
    auto movie = MovieFile::open(recording());
    TranscodeRequest r;
    r.container = TranscodeContainer::QuickTime;
    r.settings = videoSitePresetSettings();
    const QString out = workDir().filePath(QStringLiteral("ours.mov"));
    QElapsedTimer wall;
    wall.start();
    const double cpu = processCpuSeconds();
    QString why;
    const int rc = transcodeMovie(*movie, out, r, &why);
    Run run{wall.nsecsElapsed() / 1e9, processCpuSeconds() - cpu, peakMegabytes(RUSAGE_SELF)};
    if (rc != 0) state.SkipWithError(qPrintable(QStringLiteral("the export failed: %1").arg(why)));
    state.SetIterationTime(run.wall);
    report(state, run);
  }
}

void BM_LibraryExportFfmpeg(benchmark::State& state) {
  if (recording().isEmpty()) {
    state.SkipWithError("the recording could not be written");
    return;
  }
  const QString filter = QStringLiteral(
                             "[0:v:0][0:v:1]overlay=format=auto:alpha=premultiplied[screen];"
                             "[screen][0:v:2]overlay=x=%1:y=%2,fps=%3,format=yuv420p[out]")
                             .arg(kCameraX)
                             .arg(kCameraY)
                             .arg(kFps);
  const QStringList args = {"-y", "-v", "error", "-i", recording(), "-filter_complex", filter, "-map", "[out]",
                            "-map", "0:a", "-c:v", "libx264", "-preset", "medium", "-crf", "14.5", "-bf", "3",
                            "-g", "250", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ar", "44100",
                            "-ac", "2", workDir().filePath(QStringLiteral("ffmpeg.mov"))};
  for (auto _ : state) {
    const Run r = bench::runTimedToolWithoutStartup(QStringLiteral("ffmpeg"), args,
                                                    workDir().filePath(QStringLiteral("time.txt")));
    if (r.wall < 0) {
      state.SkipWithError("the peer failed");
      return;
    }
    state.SetIterationTime(r.wall);
    report(state, r);
  }
}

BENCHMARK(BM_LibraryExportOurs)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LibraryExportFfmpeg)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
