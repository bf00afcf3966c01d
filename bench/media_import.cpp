// Cost of importing a one-hour screen recording into a new composition: a file of our writer in
// the recording layout (a 'rle ' screen track with the six recorded event lists, stereo AAC, the
// recorder's mouse and chapter tracks), one hour at 30 frames per second.
//
//   BM_ImportOneHourRecording   the import call (addMovieFromPath without the canvas question)
//                               against libavformat's avformat_open_input +
//                               avformat_find_stream_info on the same file in this process;
//                               counters give wall and processor ms of both and the ratios
//                               (ours / libavformat's)
//
// The extraction queue only collects the clips here: thumbnails and the waveform follow in the
// background after the call in the program, and are not part of the call's cost.

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "CpuTime.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <ctime>

#include "clips/ExtractionQueue.h"
#include "clips/MediaImport.h"
#include "clips/TrackMetadata.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CoreClasses.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "recorder/RecordedMovie.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tvx {
namespace {

constexpr int kSeconds = 3600;
constexpr int kFps = 30;

QVariantMap at(double t, QVariantMap m) {
  m.insert(QStringLiteral("time"), t);
  return m;
}

// The recording: real encoded samples, repeated for the hour (the import reads the index and
// the event lists, never the pictures or the sound).
bool writeRecording(const QString& path) {
  auto writer = MovieWriter::create(path);
  if (!writer) return false;
  constexpr int w = 320, h = 200;
  MovieTrackWriter* screen = writer->addTrack(TrackKind::Video, 600);
  screen->setDimensions(w, h);
  VideoEncoderSettings vs;
  vs.codec = fourCC("rle ");
  vs.width = w;
  vs.height = h;
  vs.timeScale = 600;
  auto video = VideoEncoder::create(vs);
  if (!video) return false;
  const uint32_t vd = screen->addSampleDescription(video->sampleDescription());
  auto buffer = FrameBuffer::create(w, h);
  std::vector<EncodedSample> frames;
  for (int i = 0; i < 2; ++i) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) buffer->setPixel(x, y, 0xff000000u | uint32_t((x + y) & 0xff));
    if (!video->encode(*buffer, i * 20, false, &frames)) return false;
  }
  if (!video->complete(40, &frames) || frames.size() < 2) return false;
  for (int i = 0; i < kSeconds * kFps; ++i) {
    const EncodedSample& s = frames[i % (kFps * 10) == 0 ? 0 : 1];
    screen->appendSample(s.data, 20, SampleFlags{i % (kFps * 10) == 0, false}, vd);
  }
  // The six event lists of an hour of work.
  QVariantList locations, clicks, focus, characters, modifiers, cursors;
  for (int i = 0; i < kSeconds * kFps; ++i)
    locations.append(at(i / double(kFps), {{QStringLiteral("point"), QPointF(i % w, (i / w) % h)}}));
  for (int i = 0; i < kSeconds; ++i)
    clicks.append(at(i + 0.5, {{QStringLiteral("point"), QPointF(i % w, 10)}, {QStringLiteral("eventType"), 1},
                               {QStringLiteral("button"), 1}}));
  for (int i = 0; i < kSeconds / 5; ++i)
    focus.append(at(i * 5.0, {{QStringLiteral("rect"), QRectF(i % 50, 10, 200, 100)}}));
  for (int i = 0; i < kSeconds * 3; ++i)
    characters.append(at(i / 3.0, {{QStringLiteral("character"), QStringLiteral("a")}, {QStringLiteral("eventKind"), 2}}));
  for (int i = 0; i < kSeconds / 4; ++i) modifiers.append(at(i * 4.0, {{QStringLiteral("modifierFlags"), 0}}));
  const QVariantMap lists{{QStringLiteral("mouseLocations"), locations}, {QStringLiteral("mouseClicks"), clicks},
                          {QStringLiteral("focusRect"), focus},         {QStringLiteral("characters"), characters},
                          {QStringLiteral("modifiers"), modifiers},     {QStringLiteral("mouseCursorImages"), cursors}};
  for (auto it = lists.cbegin(); it != lists.cend(); ++it)
    if (!it.value().toList().isEmpty()) recorder::writeEventList(*screen, it.key(), it.value().toList());

  AudioEncoderSettings as;
  auto audio = AudioEncoder::create(as);
  if (!audio) return false;
  MovieTrackWriter* sound = writer->addTrack(TrackKind::Sound, audio->timeScale());
  const uint32_t ad = sound->addSampleDescription(audio->sampleDescription());
  std::vector<float> pcm(size_t(as.sampleRate * as.channels));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.2f * float(std::sin(double(i) * 0.03));
  std::vector<EncodedSample> packets;
  if (!audio->encode(pcm.data(), as.sampleRate, &packets) || packets.size() < 8) return false;
  for (int64_t done = 0; done < int64_t(kSeconds) * as.sampleRate; done += 1024)
    sound->appendSample(packets[4].data, 1024, SampleFlags{}, ad);

  MovieTrackWriter* mouse = writer->addTrack(TrackKind::Video, 600);
  mouse->setDimensions(w, h);
  const uint32_t md = mouse->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), w, h, 32, ""));
  mouse->appendSample(QByteArray(4, 'm'), int64_t(kSeconds) * 600, SampleFlags{}, md);
  trackSetName(mouse, CompositionMediaImport::kMouseTrackName);
  MovieTrackWriter* chapters = writer->addTrack(TrackKind::Text, 600);
  const uint32_t cd = chapters->addSampleDescription(makeTextSampleDescription({}));
  chapters->appendSample(QByteArray("\x00\x03One", 5), int64_t(kSeconds) * 600, SampleFlags{}, cd);
  trackSetName(chapters, CompositionMediaImport::kChapterTrackName);
  return writer->close();
}

void BM_ImportOneHourRecording(benchmark::State& state) {
  registerCoreClasses();
  compositionServices().queueWaveformExtractionDone = [](CompositionBaseObject*) {};
  compositionServices().queueThumbnailGenerationDone = [](CompositionBaseObject*) {};
  CompositionMediaImport::install();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Recording.mov"));
  if (!writeRecording(file)) {
    state.SkipWithError("the recording could not be written");
    return;
  }
  const QByteArray path = file.toUtf8();
  bench::BestTimes best;
  qsizetype clips = 0;
  for (auto _ : state) {
    auto document = create<CompositionDocument>();
    double c0 = bench::processCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    clips = document->addMovieFromPath(file, false).size();
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double oursCpu = bench::processCpuSeconds() - c0;
    document->close();
    document.reset();
    CompositionExtractionQueue::clear();

    c0 = bench::processCpuSeconds();
    t0 = std::chrono::steady_clock::now();
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(ctx, nullptr) < 0) {
      state.SkipWithError("libavformat cannot read the recording");
      avformat_close_input(&ctx);
      break;
    }
    avformat_close_input(&ctx);
    const double other = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double otherCpu = bench::processCpuSeconds() - c0;
    state.SetIterationTime(ours);
    best.keep(ours, oursCpu, other, otherCpu);
  }
  state.counters["clips"] = double(clips);
  best.report(state, "avformat", 1);
}
BENCHMARK(BM_ImportOneHourRecording)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
