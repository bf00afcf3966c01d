// The movie clip's speed goals, each against libavformat + libavcodec in the same process (one
// decoding thread each side, frames converted with sws_scale to BGRA):
//   Sequential: a preview request at every frame of 60 s of 1080p30 (H.264 with B-frames and
//               GOP 250; desktop-like Animation), against the peer decoding and converting
//               every frame. Figure: ratio (goal <= 1.2).
//   Random:     200 synchronous precise requests at seeded random times, against the peer
//               seeking to the sync sample before each time and decoding up to it. Figure:
//               ratio (goal <= 1.3) and ms per request.
//   Thumbnails: the thumbnails of 5 minutes of each codec through the clip's worker, against
//               the peer decoding the same frames and scaling them to 72 px high. Figure: ratio
//               (goal <= 1.25), peak memory, archived bytes per thumbnail.
// Fixtures are made once and kept in $TMPDIR/tavolux-bench-clips.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>
#include <time.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <cmath>

#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "clips/ThumbnailStrip.h"
#include "composition/CompositionMediaEntry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/MainThread.h"
#include "DesktopPicture.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "BenchMain.h"

namespace tvx {
namespace {

QString fixtureFolder() {
  const QString dir = QDir::tempPath() + "/tavolux-bench-clips";
  QDir().mkpath(dir);
  return dir;
}

// 1080p30 H.264 with libx264's defaults (B-frames, GOP 250) of a moving test picture.
QString h264Movie(int seconds) {
  const QString f = fixtureFolder() + QString("/h264-%1s.mov").arg(seconds);
  if (QFileInfo::exists(f)) return f;
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("testsrc2=s=1920x1080:r=30:d=%1").arg(seconds),
                     "-c:v", "libx264", "-pix_fmt", "yuv420p", "-video_track_timescale", "600", f + ".part.mov"});
  p.waitForFinished(-1);
  QFile::rename(f + ".part.mov", f);
  return f;
}

void drawScreen(FrameBuffer& f, int i) { bench::drawDesktopPicture(f, i, 7, 3); }

// Desktop-like Animation at 30 fps, written by our recorder's encoder and writer.
QString rleMovie(int seconds) {
  const QString f = fixtureFolder() + QString("/rle-%1s.mov").arg(seconds);
  if (QFileInfo::exists(f)) return f;
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = 1920;
  s.height = 1080;
  s.alpha = false;
  auto enc = VideoEncoder::create(s);
  auto movie = MovieWriter::create(f + ".part.mov");
  MovieTrackWriter* t = movie->addTrack(TrackKind::Video, 600);
  t->setDimensions(1920, 1080);
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  auto frame = FrameBuffer::create(1920, 1080);
  std::vector<EncodedSample> out;
  const int frames = seconds * 30;
  for (int i = 0; i < frames; ++i) {
    drawScreen(*frame, i);
    enc->encode(*frame, i * 20, false, &out);
    appendEncodedSamples(t, out, d);
    out.clear();
  }
  enc->complete(frames * 20, &out);
  appendEncodedSamples(t, out, d);
  movie->close();
  QFile::rename(f + ".part.mov", f);
  return f;
}

Ref<CompositionMovieTrackObject> clipOf(const QString& path) {
  auto entry = alloc<CompositionMediaEntry>();
  entry->initWithMediaManager(nullptr, path);
  auto w = alloc<CompositionQTMovie>();
  w->initWithMediaEntry(entry);
  auto c = alloc<CompositionMovieTrackObject>();
  c->initWithCompositionObjectsContainer(nullptr);
  c->setMovie(w);
  c->setTrackIndex(0);
  return c;
}

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// ---- the peer: libavformat + libavcodec, one thread, sws_scale to BGRA ---------------------------

class Peer {
 public:
  explicit Peer(const QString& path) {
    avformat_open_input(&fmt_, path.toLocal8Bit().constData(), nullptr, nullptr);
    avformat_find_stream_info(fmt_, nullptr);
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = fmt_->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    ctx_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx_, st->codecpar);
    ctx_->thread_count = 1;
    avcodec_open2(ctx_, codec, nullptr);
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    timeBase_ = av_q2d(st->time_base);
  }
  ~Peer() {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
    avformat_close_input(&fmt_);
  }
  // Calls `onFrame(seconds)` for every frame in display order; a true answer converts it.
  template <class F> void decodeAll(F onFrame) {
    av_seek_frame(fmt_, stream_, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(ctx_);
    auto drain = [&] {
      while (avcodec_receive_frame(ctx_, frame_) == 0)
        if (onFrame(frame_->best_effort_timestamp * timeBase_))
          convert(outW_ > 0 ? outW_ : frame_->width, outH_ > 0 ? outH_ : frame_->height);
    };
    while (av_read_frame(fmt_, pkt_) >= 0) {
      if (pkt_->stream_index == stream_) {
        avcodec_send_packet(ctx_, pkt_);
        drain();
      }
      av_packet_unref(pkt_);
    }
    avcodec_send_packet(ctx_, nullptr);
    drain();
  }
  // Seeks to the sync sample before `seconds` and decodes up to the frame shown then.
  void frameAt(double seconds) {
    const int64_t target = int64_t(std::floor(seconds / timeBase_));
    av_seek_frame(fmt_, stream_, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(ctx_);
    bool draining = false;
    for (;;) {
      while (avcodec_receive_frame(ctx_, frame_) == 0) {
        const int64_t shown = frame_->best_effort_timestamp;
        const int64_t length = frame_->pkt_duration > 0 ? frame_->pkt_duration : 1;
        if (shown + length > target) {
          convert(frame_->width, frame_->height);
          return;
        }
      }
      if (draining) return;
      if (av_read_frame(fmt_, pkt_) < 0) {
        avcodec_send_packet(ctx_, nullptr);
        draining = true;
        continue;
      }
      if (pkt_->stream_index == stream_) avcodec_send_packet(ctx_, pkt_);
      av_packet_unref(pkt_);
    }
  }
  // The last frame into a BGRA picture of width × height.
  void convert(int width, int height) {
    if (out_.width() != width || out_.height() != height) out_ = QImage(width, height, QImage::Format_RGB32);
    sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, AVPixelFormat(frame_->format), width, height,
                                AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                nullptr);
    uint8_t* dst[4] = {out_.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {int(out_.bytesPerLine()), 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, stride);
  }
  void setOutputSize(int width, int height) { outW_ = width, outH_ = height; }
  int outW_ = 0, outH_ = 0;

 private:
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* sws_ = nullptr;
  QImage out_;
  int stream_ = 0;
  double timeBase_ = 1;
};

QString movieFor(int codec, int seconds) { return codec == 0 ? h264Movie(seconds) : rleMovie(seconds); }
const char* codecName(int codec) { return codec == 0 ? "h264" : "rle"; }

void report(benchmark::State& state, double ours, double peer, double oursCpu, double peerCpu) {
  state.counters["ours_s"] = ours;
  state.counters["peer_s"] = peer;
  state.counters["ours_cpu_s"] = oursCpu;
  state.counters["peer_cpu_s"] = peerCpu;
  state.counters["ratio"] = ours / peer;
}

void BM_SequentialPreview(benchmark::State& state) {
  const QString file = movieFor(int(state.range(0)), 60);
  state.SetLabel(codecName(int(state.range(0))));
  for (auto _ : state) {
    auto clip = clipOf(file);
    const int frames = int(clip->numberOfSamplesInMedia());
    QElapsedTimer t;
    t.start();
    double cpu = threadCpuSeconds();
    int ok = 0;
    for (int k = 0; k < frames; ++k) ok += clip->getFrameAtTime((k + 0.5) / 30.0);
    const double ours = t.nsecsElapsed() / 1e9, oursCpu = threadCpuSeconds() - cpu;
    Peer peer(file);
    t.restart();
    cpu = threadCpuSeconds();
    int converted = 0;
    peer.decodeAll([&](double) { return ++converted, true; });
    const double theirs = t.nsecsElapsed() / 1e9, peerCpu = threadCpuSeconds() - cpu;
    state.SetIterationTime(ours);
    report(state, ours, theirs, oursCpu, peerCpu);
    state.counters["frames"] = ok;
    state.counters["peer_frames"] = converted;
  }
}
BENCHMARK(BM_SequentialPreview)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_RandomSynchronous(benchmark::State& state) {
  const QString file = movieFor(int(state.range(0)), 60);
  state.SetLabel(codecName(int(state.range(0))));
  QRandomGenerator rng(2026);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) times.push_back(rng.bounded(59.0));
  for (auto _ : state) {
    auto clip = clipOf(file);
    QElapsedTimer t;
    t.start();
    double cpu = threadCpuSeconds();
    int ok = 0;
    for (double s : times) ok += clip->synchronousFrameAtTime(s, true);
    const double ours = t.nsecsElapsed() / 1e9, oursCpu = threadCpuSeconds() - cpu;
    Peer peer(file);
    t.restart();
    cpu = threadCpuSeconds();
    for (double s : times) peer.frameAt(s);
    const double theirs = t.nsecsElapsed() / 1e9, peerCpu = threadCpuSeconds() - cpu;
    state.SetIterationTime(ours);
    report(state, ours, theirs, oursCpu, peerCpu);
    state.counters["ours_ms_per_request"] = ours / times.size() * 1000;
    state.counters["peer_ms_per_request"] = theirs / times.size() * 1000;
    state.counters["answered"] = ok;
  }
}
BENCHMARK(BM_RandomSynchronous)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

long peakKilobytes() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_Thumbnails(benchmark::State& state) {
  const QString file = movieFor(int(state.range(0)), int(state.range(1)));
  state.SetLabel(codecName(int(state.range(0))));
  for (auto _ : state) {
    auto clip = clipOf(file);
    const long before = peakKilobytes();
    QElapsedTimer t;
    t.start();
    bool finished = false;
    trackClipServices().thumbnailGenerationDone = [&](CompositionObjectsContainer*, CompositionBaseObject*) {
      finished = true;
    };
    // The worker runs on its own thread; the process's CPU time is the worker's.
    rusage r0;
    getrusage(RUSAGE_SELF, &r0);
    clip->generateThumbnails();
    // Blocks between the worker's posts (progress, batches, its end): this thread takes no CPU.
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    rusage r1;
    getrusage(RUSAGE_SELF, &r1);
    const double ours = t.nsecsElapsed() / 1e9;
    const double oursCpu = (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec) + (r1.ru_utime.tv_usec - r0.ru_utime.tv_usec) / 1e6 +
                           (r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) + (r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1e6;
    const long peak = peakKilobytes();
    const auto thumbs = clip->previewThumbnails();
    // Archived bytes per thumbnail.
    qint64 archived = 0;
    for (const QImage& image : *thumbs) {
      QByteArray png;
      QBuffer b(&png);
      b.open(QIODevice::WriteOnly);
      image.save(&b, "PNG");
      archived += png.size();
    }
    // The peer decodes every frame and scales the thumbnail frames (every tenth) to 72 high.
    Peer peer(file);
    const QSize thumbSize = thumbnailPixelSize(QSize(1920, 1080));
    peer.setOutputSize(thumbSize.width(), thumbSize.height());
    t.restart();
    double cpu = threadCpuSeconds();
    int next = 0, made = 0;
    peer.decodeAll([&](double shown) {
      if (shown + 1e-6 < next / 3.0) return false;
      ++next;
      ++made;
      return true;
    });
    const double theirs = t.nsecsElapsed() / 1e9, peerCpu = threadCpuSeconds() - cpu;
    state.SetIterationTime(ours);
    report(state, ours, theirs, oursCpu, peerCpu);
    state.counters["thumbnails"] = double(thumbs->size());
    state.counters["samples_decoded"] = double(clip->thumbFrameExtract().samplesDecoded());
    state.counters["peer_thumbnails"] = made;
    state.counters["peak_rss_MB"] = peak / 1024.0;
    state.counters["peak_rss_growth_MB"] = (peak - before) / 1024.0;
    state.counters["archived_bytes_per_thumbnail"] = double(archived) / double(thumbs->size());
  }
}
// {codec, seconds}: the goal's 5 minutes, and 1 minute for a quicker look.
BENCHMARK(BM_Thumbnails)->Args({0, 300})->Args({1, 300})->Args({0, 60})->Args({1, 60})->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
