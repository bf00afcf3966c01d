// The movie library over 1,000 recordings (hard links of one 2 s 1280 × 720 H.264 + AAC movie
// made by ffmpeg before the timing):
//
//   BM_ScanColdCache   a library with no cache, idle, until every entry is filled (open,
//                      duration, track counts, the picture at half the duration as a 120-point
//                      thumbnail), against an in-process libavformat + libavcodec + libswscale
//                      loop doing the same per file (open, stream info, duration, seek to half,
//                      decode one frame, scale to 240 × 135); ratio = ours / the loop, wall and
//                      process CPU
//   BM_ScanWarmCache   a library created over a filled cache: cache read and checks, the scan
//                      and its notification, until ready; movies_opened counts the movies it
//                      opened (0 expected)
//
// MOVIE_LIBRARY_FILES sets the number of files (default 1000).

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "CpuTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "composition/CoreClasses.h"
#include "library/MovieLibraryDataSource.h"
#include "library/MovieLibraryFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tvx {
namespace {

// Times the movie library on a folder of many names for one movie, first with its cache file
// removed, then with the cache filled. Both benchmarks share one folder, made on first use, and
// skip if it could not be made. The cold run puts the library and peerFill to work on the same
// paths within each iteration and keeps their wall and CPU sums apart. The warm run first makes
// sure that the cache holds every movie, then times only the library's creation over it. An unset,
// unreadable, zero or negative MOVIE_LIBRARY_FILES gives 1000 files.
int fileCount() {
  const int n = qEnvironmentVariableIntValue("MOVIE_LIBRARY_FILES");
  return n > 0 ? n : 1000;
}

// ok turns true only after the last link, so a failed ffmpeg run or link makes both benchmarks
// skip. Source, links and cache all lie under dir, which removes them when it is destroyed.
struct Folder {
  QTemporaryDir dir;
  QString movies, cache;
  bool ok = false;
  Folder() {
    movies = dir.filePath("Tavolux");
    cache = dir.filePath("cache");
    QDir().mkpath(movies);
    // Kept beside the movies folder, not in it, so that the scan finds the links alone.
    const QString source = dir.filePath("source.mov");
    const QString command = QStringLiteral(
                                "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -f lavfi -i "
                                "sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '%1'")
                                .arg(source);
    if (std::system(command.toLocal8Bit().constData()) != 0) return;
    const QByteArray from = QFile::encodeName(source);
    for (int i = 0; i < fileCount(); ++i) {
      // The index is padded to four digits: i = 7 gives "Recording 0007.mov". From 10000 on the
      // names grow longer but stay distinct.
      const QByteArray to = QFile::encodeName(QDir(movies).filePath(QStringLiteral("Recording %1.mov").arg(i, 4, 10, QChar('0'))));
      if (link(from.constData(), to.constData()) != 0) return;
    }
    ok = true;
  }
};

Folder& folder() {
  // Made on the first call and kept until exit, so ffmpeg runs once per process.
  static Folder f;
  return f;
}

// The loop a program would write with the libraries: the same values per file.
bool peerFill(const QByteArray& path, QImage* thumbnail) {
  AVFormatContext* format = nullptr;
  // A failed open leaves nothing to close; after a successful one every path reaches
  // avformat_close_input.
  if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // volatile keeps the compiler from dropping the unused value, so the loop pays for the
    // duration too.
    volatile double seconds = std::round(double(format->duration) / AV_TIME_BASE);
    (void)seconds;
    if (stream >= 0) {
      AVStream* st = format->streams[stream];
      const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
      AVCodecContext* ctx = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(ctx, st->codecpar);
      // Has to be set before avcodec_open2. With one thread the decoder starts no workers and
      // frame threading cannot delay its output.
      ctx->thread_count = 1;
      if (avcodec_open2(ctx, codec, nullptr) >= 0) {
        // The duration counts microseconds, frame timestamps count in the stream's time base: half
        // of 2 s is 1,000,000, or 15360 in a time base of 1/15360.
        const int64_t half = av_rescale_q(format->duration / 2, AV_TIME_BASE_Q, st->time_base);
        // Decoding has to start at a key frame, so the seek goes to one at or before half, and the
        // loop below decodes forward from there.
        av_seek_frame(format, stream, half, AVSEEK_FLAG_BACKWARD);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool got = false;
        while (!got && av_read_frame(format, pkt) >= 0) {
          if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) >= 0)
            while (avcodec_receive_frame(ctx, frame) >= 0)
              if (frame->best_effort_timestamp >= half) {
                got = true;
                break;
              }
          // Each read puts a new buffer into the same packet, so it is released here for skipped
          // streams too.
          av_packet_unref(pkt);
        }
        if (got) {
          *thumbnail = QImage(240, 135, QImage::Format_ARGB32_Premultiplied);
          // BGRA byte order is how a little-endian machine stores QImage's ARGB32 pixels, so
          // sws_scale can write straight into the image.
          SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), 240, 135,
                                           AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
          uint8_t* dst[1] = {thumbnail->bits()};
          const int stride[1] = {int(thumbnail->bytesPerLine())};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
          sws_freeContext(sws);
          // Set nowhere else: a movie without a video stream, a usable decoder or a frame at or
          // past half counts as not filled.
          ok = true;
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
      }
      avcodec_free_context(&ctx);
    }
  }
  avformat_close_input(&format);
  return ok;
}

double wallSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ScanColdCache(benchmark::State& state) {
  registerCoreClasses();
  Folder& f = folder();
  if (!f.ok) return state.SkipWithError("the recordings could not be made");
  // Listed once before the timing; its size is also the count both sides have to reach.
  const QStringList paths = moviesInFolder(f.movies);
  double ours = 0, peer = 0, oursCpu = 0, peerCpu = 0;
  int runs = 0;
  for (auto _ : state) {
    // A cache left by an earlier run would spare the library the very work measured here.
    QFile::remove(movieEntriesCachePath(f.cache));
    // CPU time is taken for the whole process, so work on the library's own threads is included.
    double c0 = bench::processCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    {
      auto library = MovieLibraryDataSource::createWithLocations({f.movies, f.cache});
      // The loop below waits for an empty queue and a stopped preview thread, so neither pending
      // nor running work is missed.
      library->setCurrentlyIdling(true);
      while (!library->loadQueue().isEmpty() || library->previewThreadRunning()) library->waitForLoader();
      if (library->moviesOpened() != paths.size()) state.SkipWithError("not every movie was filled");
    }
    // The library's scope has ended, so its destruction is part of our time.
    ours += wallSince(t0);
    oursCpu += bench::processCpuSeconds() - c0;

    c0 = bench::processCpuSeconds();
    t0 = std::chrono::steady_clock::now();
    int filled = 0;
    for (const QString& p : paths) {
      QImage thumbnail;
      filled += peerFill(QFile::encodeName(p), &thumbnail);
    }
    peer += wallSince(t0);
    peerCpu += bench::processCpuSeconds() - c0;
    if (filled != paths.size()) state.SkipWithError("the loop filled fewer movies");
    ++runs;
  }
  state.counters["files"] = double(paths.size());
  state.counters["ours_s"] = ours / runs;
  state.counters["libav_s"] = peer / runs;
  // Both sums cover the same iterations, so they divide directly: 3 s against 4 s gives 0.75, and
  // less than 1 means the library was faster.
  state.counters["ratio"] = ours / peer;
  state.counters["ours_cpu_s"] = oursCpu / runs;
  state.counters["libav_cpu_s"] = peerCpu / runs;
  state.counters["cpu_ratio"] = oursCpu / peerCpu;
}
BENCHMARK(BM_ScanColdCache)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ScanWarmCache(benchmark::State& state) {
  registerCoreClasses();
  Folder& f = folder();
  if (!f.ok) return state.SkipWithError("the recordings could not be made");
  // A cache that does not hold every movie is filled here, before the timed loop, so this
  // benchmark can also run alone.
  if (readMovieEntriesCache(f.cache, f.movies).size() != fileCount()) {
    auto library = MovieLibraryDataSource::createWithLocations({f.movies, f.cache});
    library->setCurrentlyIdling(true);
    while (!library->loadQueue().isEmpty() || library->previewThreadRunning()) library->waitForLoader();
  }
  int opened = 0;
  qint64 movies = 0;
  for (auto _ : state) {
    auto library = MovieLibraryDataSource::createWithLocations({f.movies, f.cache});
    library->setCurrentlyIdling(true);
    movies = library->numberOfMovies();
    // Loader runs are added to opened movies, so even a run that opens nothing makes the counter
    // differ from 0. The sum covers all iterations.
    opened += library->moviesOpened() + library->loaderRunsStarted();
    state.PauseTiming();
    // Reset by hand while the timer is paused; left to the end of the body, the destruction would
    // be timed.
    library.reset();
    state.ResumeTiming();
  }
  state.counters["movies"] = double(movies);
  state.counters["movies_opened"] = opened;
  state.counters["cache_mb"] = double(QFileInfo(movieEntriesCachePath(f.cache)).size()) / 1e6;
}
BENCHMARK(BM_ScanWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
