// The sound clip's background and export work beside ffmpeg doing the same, in the same run:
//   - export: ten minutes of 48 kHz stereo through a 1 kHz low-pass to AAC (48 kHz, 2 channels,
//     128 kbit/s), against `ffmpeg -i src.mov -af lowpass=f=1000 -c:a aac -ar 48000 -ac 2
//     -b:a 128k out.m4a` (goal: time ratio ≤ 1.0);
//   - waveform: the values of a one-hour AAC track, against `ffmpeg -i src -ac 1 -c:a pcm_f32le
//     -f null -` (decode and down-mix; goal: ratio ≤ 1.2), with the values' memory.
// ffmpeg's start-up (the same command on a 0.1 s file) is taken out of its times; CPU times are
// the process's (ours: the render thread's work) and ffmpeg's as a child process.
//
//   taskset -c 0-7 build/test/bench/bench_audio_export

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <cmath>
#include <random>

#include "BenchMain.h"
#include "audio/AudioTrackExporter.h"
#include "clips/AudioTrackPlayer.h"
#include "clips/Effects.h"
#include "clips/WaveformExtraction.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

using namespace tvx;

namespace {

// Times two jobs, a filtered AAC export and the reading of waveform values, and runs ffmpeg on the
// same source after each. The sources are generated on first use and kept in a temporary folder
// for later runs. Within each iteration our work is timed first; toolWork() then runs ffmpeg on a
// tiny file and on the real one and returns the difference. The sums of wall and CPU seconds go to
// report(), which turns them into counters per iteration and ratios.
QString fixtureFolder() {
  const QString dir = QDir::tempPath() + "/tavolux-bench-audio-export";
  QDir().mkpath(dir);
  return dir;
}

// 48 kHz stereo 16-bit PCM: two tones and a little noise, different per channel.
QString pcmSource(double seconds) {
  // The length is part of the name, as in pcm48-600s.mov and pcm48-0.1s.mov. An existing file is
  // used as it is, so a change to the signal below takes effect only once the old file is deleted.
  const QString f = fixtureFolder() + QString("/pcm48-%1s.mov").arg(seconds);
  if (QFileInfo::exists(f)) return f;
  AudioEncoderSettings s;
  s.codec = fourCC("sowt");
  s.sampleRate = 48000;
  auto enc = AudioEncoder::create(s);
  // Written under a temporary name and renamed after close(), so an interrupted run leaves no
  // partial file that the check above would accept.
  auto movie = MovieWriter::create(f + ".part.mov");
  MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> u(-0.05f, 0.05f);
  const int64_t frames = std::llround(seconds * 48000);
  std::vector<float> pcm;
  std::vector<EncodedSample> out;
  // Works in blocks of one second: 600 s takes 600 blocks, 0.1 s a single block of 4800 frames.
  for (int64_t at = 0; at < frames; at += 48000) {
    const int64_t n = std::min<int64_t>(48000, frames - at);
    pcm.resize(size_t(2 * n));
    for (int64_t i = 0; i < n; ++i) {
      // Time counts from the start of the file, not of the block, so the tones run on without a
      // jump at block borders.
      const double x = double(at + i) / 48000;
      pcm[size_t(2 * i)] = float(0.3 * std::sin(2 * M_PI * 440 * x) + 0.2 * std::sin(2 * M_PI * 3100 * x)) + u(noise);
      pcm[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 660 * x) + 0.2 * std::sin(2 * M_PI * 5300 * x)) + u(noise);
    }
    enc->encode(pcm.data(), int(n), &out);
    appendEncodedSamples(t, out, d);
    out.clear();
  }
  // Samples the encoder delivers only on completion must reach the track before the movie is
  // closed.
  enc->complete(&out);
  appendEncodedSamples(t, out, d);
  movie->close();
  QFile::rename(f + ".part.mov", f);
  return f;
}

// 44.1 kHz stereo AAC at 128 kbit/s, made by ffmpeg.
QString aacSource(double seconds) {
  const QString f = fixtureFolder() + QString("/aac-%1s.mov").arg(seconds);
  if (QFileInfo::exists(f)) return f;
  QProcess p;
  // The bar in the aevalsrc expression separates the channels: two tones on the left, one on the
  // right. -y overwrites a partial file from an earlier run.
  p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                     QString("aevalsrc=0.4*sin(2*PI*440*t)+0.1*sin(2*PI*2900*t)|0.4*sin(2*PI*660*t):s=44100:d=%1").arg(seconds),
                     "-c:a", "aac", "-b:a", "128k", f + ".part.mov"});
  // -1 removes QProcess's default limit of 30 seconds.
  p.waitForFinished(-1);
  QFile::rename(f + ".part.mov", f);
  return f;
}

struct ToolTimes {
  double wall = 0, cpu = 0;
};

double childrenCpu() {
  // RUSAGE_CHILDREN covers only children that have ended and been waited for, so the value grows
  // once ffmpeg has finished.
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
double processCpu() {
  // RUSAGE_SELF sums all threads of this process and leaves out child processes.
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The CPU figure is the growth of the children's total, so no other child process may end during
// the call. ffmpeg's errors still reach the terminal; its standard output is discarded.
ToolTimes runTool(const QStringList& args) {
  const double cpu = childrenCpu();
  const auto start = std::chrono::steady_clock::now();
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start("ffmpeg", args);
  p.waitForFinished(-1);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), childrenCpu() - cpu};
}

// The tool's times on the real file less those on the 0.1 s file.
ToolTimes toolWork(const std::function<QStringList(const QString&)>& args, const QString& file, const QString& tiny) {
  const ToolTimes startUp = runTool(args(tiny));
  const ToolTimes all = runTool(args(file));
  // With 0.1 s for the tiny file and 9.0 s for the real one the result is 8.9 s. Timing noise
  // cannot push it below zero.
  return {std::max(0.0, all.wall - startUp.wall), std::max(0.0, all.cpu - startUp.cpu)};
}

// Both outcomes end the loop, and ok tells them apart. quit() has no effect on a loop that is not
// running yet, so the callbacks have to arrive after exec() has started.
struct Done : AudioTrackExporterDelegate {
  QEventLoop loop;
  bool ok = false;
  void audioExportDone(AudioTrackExporter*) override {
    ok = true;
    loop.quit();
  }
  void audioExportFailed(AudioTrackExporter*) override { loop.quit(); }
};

// Takes totals over all iterations. The times are divided by the iteration count, but the ratios
// need no division because it cancels out: 6 s against 8 s is 0.75 either way.
void report(benchmark::State& state, double ours, double oursCpu, double peer, double peerCpu) {
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["ffmpeg_ms"] = peer / n * 1e3;
  state.counters["ratio"] = ours / peer;
  state.counters["ours_cpu_ms"] = oursCpu / n * 1e3;
  state.counters["ffmpeg_cpu_ms"] = peerCpu / n * 1e3;
  state.counters["cpu_ratio"] = oursCpu / peerCpu;
}

void exportTenMinutes(benchmark::State& state) {
  const QString src = pcmSource(600), tiny = pcmSource(0.1);
  auto file = MovieFile::open(src);
  const QVariantMap lowPass = audioEffectDescription(fourCC("lpas"), QStringLiteral("Low Pass"));
  Dictionary settings;
  {
    // This player exists only to obtain the unit configurations for the exporter; it is gone
    // before any timing starts.
    AudioTrackPlayer player(file->track(0), std::make_unique<PulledAudioOutput>());
    player.setEffectDictionaries({lowPass});
    // Matches lowpass=f=1000 in ffmpeg's arguments, and must be set before the configurations are
    // read.
    player.unitAtIndex(0)->setParameter(0, 1000.f);
    settings = player.unitConfigurations();
  }
  // These values repeat ffmpeg's -c:a, -ar, -ac and -b:a; change both together or the two sides do
  // different work.
  AudioEncoderSettings format;
  format.codec = fourCC("mp4a");
  format.sampleRate = 48000;
  format.channels = 2;
  format.bitRate = 128000;
  const QString ours = fixtureFolder() + "/ours.mov", theirs = fixtureFolder() + "/ffmpeg.m4a";
  auto ffmpeg = [&](const QString& in) {
    // The tiny and the real run write to the same output, hence -y. -nostdin keeps ffmpeg from
    // reading the terminal.
    return QStringList{"-nostdin", "-v", "error", "-y", "-i", in, "-af", "lowpass=f=1000", "-c:a", "aac",
                       "-ar", "48000", "-ac", "2", "-b:a", "128k", theirs};
  };
  double oursWall = 0, oursCpu = 0, peerWall = 0, peerCpu = 0;
  for (auto _ : state) {
    {
      const double cpu = processCpu();
      const auto start = std::chrono::steady_clock::now();
      // Creating and closing the movie count in our time, as ffmpeg's time also includes writing
      // its whole file.
      auto movie = MovieWriter::create(ours);
      // Declared before the exporter so that it is destroyed after it and the delegate pointer
      // stays valid for the exporter's whole life.
      Done done;
      AudioTrackExporter exporter;
      exporter.setDelegate(&done);
      exporter.exportTrack(file->track(0), movie.get(), 0, 0, 600, format, {lowPass}, settings, {}, {}, false, false);
      done.loop.exec();
      movie->close();
      oursWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      oursCpu += processCpu() - cpu;
      if (!done.ok) state.SkipWithError("the export failed");
    }
    const ToolTimes t = toolWork(ffmpeg, src, tiny);
    peerWall += t.wall;
    peerCpu += t.cpu;
  }
  report(state, oursWall, oursCpu, peerWall, peerCpu);
}
// The time the library itself prints spans both ffmpeg runs as well; the counters hold the
// separate figures. Three iterations mean three exports and six ffmpeg runs.
BENCHMARK(exportTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void waveformOfAnHour(benchmark::State& state) {
  const QString src = aacSource(3600), tiny = aacSource(0.1);
  auto file = MovieFile::open(src);
  auto ffmpeg = [](const QString& in) {
    return QStringList{"-nostdin", "-v", "error", "-i", in, "-ac", "1", "-c:a", "pcm_f32le", "-f", "null", "-"};
  };
  double oursWall = 0, oursCpu = 0, peerWall = 0, peerCpu = 0;
  size_t values = 0;
  for (auto _ : state) {
    {
      const double cpu = processCpu();
      const auto start = std::chrono::steady_clock::now();
      WaveformPeakReader reader(file->track(0));
      std::vector<float> peaks;
      // Reserving the expected count up front keeps reallocation out of the measurement.
      peaks.reserve(expectedWaveformSampleCount(*file->track(0)));
      // Reads in steps of 100 until readValues() returns false; the values collect in peaks, so
      // the body is empty.
      while (reader.readValues(100, &peaks)) {
      }
      oursWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      oursCpu += processCpu() - cpu;
      values = peaks.size();
    }
    // ffmpeg decodes and mixes to one channel but writes no file, since its output goes to the
    // null format.
    const ToolTimes t = toolWork(ffmpeg, src, tiny);
    peerWall += t.wall;
    peerCpu += t.cpu;
  }
  report(state, oursWall, oursCpu, peerWall, peerCpu);
  state.counters["values"] = double(values);
  // The clip keeps the extracted and the shown values.
  state.counters["values_MB"] = double(2 * values * sizeof(float)) / 1e6;
}
BENCHMARK(waveformOfAnHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The export waits in a QEventLoop, which needs a QCoreApplication; nothing here needs a GUI.
int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
