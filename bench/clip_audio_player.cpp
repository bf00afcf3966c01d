// One clip audio player with four effect units, pulled by hand: render time per second of
// sound (goal: under 1 % of real time on one core). Reading, decoding and conversion of a
// 16-bit PCM track at 48 kHz are included.
//
//   taskset -c 0 build/bench/bench/bench_clip_audio_player

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cmath>

#include "clips/AudioTrackPlayer.h"
#include "clips/Effects.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

using namespace tvx;

namespace {

constexpr double kSeconds = 10;

QString writeMovie(const QString& path) {
  AudioEncoderSettings s;
  s.codec = audio::fourCC("sowt");
  s.sampleRate = 48000;
  auto enc = AudioEncoder::create(s);
  auto movie = MovieWriter::create(path);
  MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  const int frames = int(kSeconds * s.sampleRate);
  std::vector<float> pcm(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) pcm[2 * size_t(i)] = pcm[2 * size_t(i) + 1] = 0.4f * float(std::sin(i * 0.05));
  std::vector<EncodedSample> out;
  enc->encode(pcm.data(), frames, &out);
  enc->complete(&out);
  appendEncodedSamples(t, out, d);
  movie->close();
  return path;
}

void fourUnits(benchmark::State& state) {
  QTemporaryDir dir;
  auto file = MovieFile::open(writeMovie(dir.filePath("bench.mov")));
  auto output = std::make_unique<PulledAudioOutput>();
  PulledAudioOutput* pulled = output.get();
  AudioTrackPlayer player(file->track(0), std::move(output));
  QList<QVariantMap> effects;
  for (uint32_t code : {audio::fourCC("lpas"), audio::fourCC("pmeq"), audio::fourCC("lmtr"), audio::fourCC("mrev")})
    effects.append(audioEffectDescription(code, audio::fourCCString(code)));
  player.setEffectDictionaries(effects);
  player.unitAtIndex(1)->setParameter(2, 6);
  const int frames = int(kSeconds * kPlayerSampleRate) / kPlayerBlockFrames * kPlayerBlockFrames;
  std::vector<float> l(kPlayerBlockFrames, 0.0f), r(kPlayerBlockFrames, 0.0f);
  for (auto _ : state) {
    const double start = 0;
    player.doStartMoviePreview(&start);
    for (int at = 0; at < frames; at += kPlayerBlockFrames) pulled->pull(l.data(), r.data(), kPlayerBlockFrames);
    player.doStopMoviePreview();
    benchmark::DoNotOptimize(l.data());
  }
  // CPU seconds per second of sound, in per cent of real time.
  state.counters["percent_of_real_time"] = benchmark::Counter(
      double(frames) / kPlayerSampleRate / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(fourUnits)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
