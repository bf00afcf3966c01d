// The movie layer's speed goals, each against FFmpeg in the same run:
//   Write:  1,000 pre-encoded 1080p Animation samples appended and the movie closed, against
//           libavformat's mov muxer writing the same packets. Figure: ratio (goal <= 1.0).
//   Open:   the index of a one-hour 30 fps recording (screen, mouse layer, chapters, sound; tiny
//           samples). Figure: milliseconds to open (goal < 50 ms).
//   Access: random frames of a 1080p H.264 movie with 250-frame key-frame intervals, each decoded
//           from the sync sample before it and converted to 32-bit RGB, against libavformat and
//           libavcodec seeking and decoding the same frame in this process, one thread each.
//           Figures: ratio per access, wall and CPU (goal <= 1.0).
// Run pinned to 8 cores: taskset -c 0-7 bench_movie

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>

#include "CpuTime.h"
#include "DesktopPicture.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"
#include "BenchMain.h"

namespace tvx {
namespace {

QTemporaryDir& workDir() {
  static QTemporaryDir dir;
  return dir;
}

void drawScreen(FrameBuffer& f, int i) { bench::drawDesktopPicture(f, i, 17, 11); }

struct RlePackets {
  QByteArray description;
  std::vector<EncodedSample> samples;  // 1,000
};

const RlePackets& rlePackets() {
  static RlePackets p = [] {
    RlePackets r;
    VideoEncoderSettings s;
    s.codec = fourCC("rle ");
    s.width = 1920;
    s.height = 1080;
    auto enc = VideoEncoder::create(s);
    auto frame = FrameBuffer::create(1920, 1080);
    std::vector<EncodedSample> cycle;
    // 30 distinct frames (a key frame and 29 differences), repeated to 1,000 samples.
    for (int i = 0; i < 30; ++i) {
      drawScreen(*frame, i);
      enc->encode(*frame, i * 20, i == 0, &cycle);
    }
    enc->complete(600, &cycle);
    r.description = enc->sampleDescription();
    for (int k = 0; k < 1000; ++k) {
      EncodedSample e = cycle[size_t(k % 30)];
      e.decodeTime = e.displayTime = k * 20;
      e.duration = 20;
      r.samples.push_back(e);
    }
    return r;
  }();
  return p;
}

double writeOurs(const RlePackets& p, const QString& file) {
  QElapsedTimer t;
  t.start();
  auto movie = MovieWriter::create(file);
  MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
  track->setDimensions(1920, 1080);
  uint32_t d = track->addSampleDescription(p.description);
  for (const auto& s : p.samples) track->appendSample(s.data, s.duration, {s.sync, false}, d);
  movie->close();
  return t.nsecsElapsed() / 1e9;
}

double writeFfmpeg(const RlePackets& p, const QString& file) {
  QElapsedTimer t;
  t.start();
  AVFormatContext* ctx = nullptr;
  QByteArray native = QFile::encodeName(file);
  avformat_alloc_output_context2(&ctx, nullptr, "mov", native.constData());
  AVStream* st = avformat_new_stream(ctx, nullptr);
  st->time_base = AVRational{1, 600};
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_QTRLE;
  st->codecpar->width = 1920;
  st->codecpar->height = 1080;
  st->codecpar->format = AV_PIX_FMT_ARGB;
  st->codecpar->bits_per_coded_sample = 32;
  avio_open(&ctx->pb, native.constData(), AVIO_FLAG_WRITE);
  if (avformat_write_header(ctx, nullptr) < 0) return 0;
  AVPacket* pkt = av_packet_alloc();
  for (const auto& s : p.samples) {
    // The packet refers to the sample's bytes, as ours does; no copy on either side.
    pkt->data = reinterpret_cast<uint8_t*>(const_cast<char*>(s.data.constData()));
    pkt->size = int(s.data.size());
    pkt->pts = pkt->dts = s.displayTime;
    pkt->duration = s.duration;
    pkt->flags = s.sync ? AV_PKT_FLAG_KEY : 0;
    pkt->stream_index = 0;
    av_write_frame(ctx, pkt);
  }
  av_packet_free(&pkt);
  av_write_trailer(ctx);
  avio_closep(&ctx->pb);
  avformat_free_context(ctx);
  return t.nsecsElapsed() / 1e9;
}

void BM_Write1000Rle1080pSamples(benchmark::State& state) {
  const RlePackets& p = rlePackets();
  double bytes = 0;
  for (const auto& s : p.samples) bytes += double(s.data.size());
  double ours = 0, theirs = 0;
  QString a = workDir().filePath("ours.mov"), b = workDir().filePath("ffmpeg.mov");
  for (auto _ : state) {
    double o = writeOurs(p, a);
    double f = writeFfmpeg(p, b);
    QFile::remove(a);
    QFile::remove(b);
    ours += o;
    theirs += f;
    state.SetIterationTime(o);
  }
  state.counters["ffmpeg_ms"] = theirs / double(state.iterations()) * 1000;
  state.counters["ours_ms"] = ours / double(state.iterations()) * 1000;
  state.counters["ratio"] = ours / theirs;
  state.counters["MB"] = bytes / 1e6;
}
BENCHMARK(BM_Write1000Rle1080pSamples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- the index of an hour ------------------------------------------------------------------------

QString oneHourRecording() {
  static QString file = [] {
    QString f = workDir().filePath("hour.mov");
    auto movie = MovieWriter::create(f);
    MovieTrackWriter* screen = movie->addTrack(TrackKind::Video, 600);
    screen->setName("Desktop Video");
    uint32_t sd = screen->addSampleDescription(makeVideoSampleDescription(fourCC("rle "), 1920, 1080, 32, "Animation"));
    MovieTrackWriter* chapters = movie->addTrack(TrackKind::Text, 600);
    uint32_t cd = chapters->addSampleDescription(makeTextSampleDescription({}));
    MovieTrackWriter* mouse = movie->addTrack(TrackKind::Video, 600);
    mouse->setName("TavoluxMouseTrack");
    mouse->setLayer(-5);
    uint32_t md = mouse->addSampleDescription(makeVideoSampleDescription(fourCC("rle "), 1920, 1080, 32, "Animation"));
    MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 44100);
    SoundDescriptionParams aac;
    aac.format = fourCC("mp4a");
    aac.framesPerPacket = 1024;
    uint32_t ad = sound->addSampleDescription(makeSoundSampleDescription(aac));
    QByteArray tiny(12, 'x');
    int64_t audio = 0;
    // Interleaved as a recorder writes: each frame of both video tracks, then the sound so far.
    for (int k = 0; k < 30 * 3600; ++k) {
      screen->appendSample(tiny, 20, {k % 30 == 0, false}, sd);
      mouse->appendSample(tiny, 20, {k % 30 == 0, false}, md);
      int64_t until = int64_t(k + 1) * 44100 / 30;
      while (audio + 1024 <= until) {
        sound->appendSample(tiny, 1024, {}, ad);
        audio += 1024;
      }
    }
    for (int c = 0; c < 60; ++c) chapters->appendSample(makeUtf8TextSample(QString("Chapter %1").arg(c + 1)), 36000, {}, cd);
    screen->addReference(fourCC("chap"), chapters);
    movie->close();
    return f;
  }();
  return file;
}

void BM_OpenOneHourIndex(benchmark::State& state) {
  QString file = oneHourRecording();
  uint64_t samples = 0;
  for (auto _ : state) {
    auto movie = MovieFile::open(file);
    samples = 0;
    for (size_t i = 0; i < movie->trackCount(); ++i) samples += movie->track(i)->sampleCount();
    benchmark::DoNotOptimize(movie->track(0)->sampleAtDisplayTime(600 * 1800));
  }
  state.counters["samples"] = double(samples);
  state.counters["file_MB"] = double(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_OpenOneHourIndex)->Unit(benchmark::kMillisecond);

// ---- random access -------------------------------------------------------------------------------

QString h264Movie() {
  static QString file = [] {
    QString f = workDir().filePath("h264.mov");
    VideoEncoderSettings s;
    s.width = 1920;
    s.height = 1080;
    s.keyFrameInterval = 250;
    s.preset = "veryfast";
    auto enc = VideoEncoder::create(s);
    auto movie = MovieWriter::create(f);
    MovieTrackWriter* t = movie->addTrack(TrackKind::Video, 600);
    t->setDimensions(1920, 1080);
    uint32_t d = t->addSampleDescription(enc->sampleDescription());
    auto frame = FrameBuffer::create(1920, 1080);
    std::vector<EncodedSample> out;
    for (int i = 0; i < 500; ++i) {
      // Camera-like: smooth shading that drifts, with fine detail that moves.
      for (int y = 0; y < 1080; ++y) {
        uint32_t* row = frame->scanLine(y);
        for (int x = 0; x < 1920; ++x) {
          int r = 128 + int(90 * std::sin((x + i * 4) / 97.0)), g = 110 + int(80 * std::cos((y - i * 3) / 71.0));
          int b = 100 + ((x * 13 + y * 7 + i * 9) & 31);
          row[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
      }
      enc->encode(*frame, i * 20, false, &out);
      appendEncodedSamples(t, out, d);
      out.clear();
    }
    enc->complete(500 * 20, &out);
    appendEncodedSamples(t, out, d);
    movie->close();
    return f;
  }();
  return file;
}

// The peer: libavformat's demuxer opened once, then for each access what a player does with
// libavformat and libavcodec in one process: a new decoder, a seek to the key frame before the
// frame, decoding up to it and converting it to 32-bit RGB as our reader does.
struct LibavAccess {
  AVFormatContext* fmt = nullptr;
  int stream = -1;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(1920) * 1080 * 4);
  uint64_t packets = 0;

  explicit LibavAccess(const QString& file) {
    QByteArray native = QFile::encodeName(file);
    if (avformat_open_input(&fmt, native.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0)
      return;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  }
  ~LibavAccess() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }

  // The frame shown from `start` (in 1/600 s) on; false when it was not reached.
  bool frameAt(int64_t start) {
    AVStream* st = fmt->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    const int64_t target = av_rescale_q(start, AVRational{1, 600}, st->time_base);
    av_seek_frame(fmt, stream, target, AVSEEK_FLAG_BACKWARD);
    bool found = false, draining = false;
    while (!found) {
      if (!draining) {
        if (av_read_frame(fmt, pkt) < 0) {
          avcodec_send_packet(ctx, nullptr);
          draining = true;
        } else if (pkt->stream_index == stream) {
          avcodec_send_packet(ctx, pkt);
          ++packets;
        }
        av_packet_unref(pkt);
      }
      int rc;
      while (!found && (rc = avcodec_receive_frame(ctx, frame)) == 0) {
        if (frame->pts >= target) found = true;
        else av_frame_unref(frame);
      }
      if (draining && !found) break;
    }
    if (found) {
      SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), 1920, 1080,
                                       AV_PIX_FMT_RGB32, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                       nullptr, nullptr);
      uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
      int stride[4] = {1920 * 4, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      sws_freeContext(sws);
      av_frame_unref(frame);
    }
    avcodec_free_context(&ctx);
    return found;
  }
};

// Random frames, each from a new reader against the peer on the same frame; one decoding thread
// each. Counters per access: wall and thread CPU time of each side (PairedTimes), and the
// samples each decoded.
void BM_RandomAccessH264Frame(benchmark::State& state) {
  QString file = h264Movie();
  auto movie = MovieFile::open(file);
  const MovieTrack* track = movie->track(0);
  LibavAccess peer(file);
  if (peer.stream < 0) {
    state.SkipWithError("libavformat cannot open the movie");
    return;
  }
  QRandomGenerator rng(7);
  std::vector<int> frames;
  for (int i = 0; i < 12; ++i) frames.push_back(int(rng.bounded(500)));
  auto out = FrameBuffer::create(1920, 1080);
  bench::PairedTimes times;
  double decoded = 0;
  int accesses = 0;
  for (auto _ : state) {
    double round = 0;
    for (int f : frames) {
      round += times.time(true, [&] {
        auto reader = VideoFrameReader::create(*track, 1);
        if (!reader->frameAtTrackTime(int64_t(f) * 20 + 10, out.get())) state.SkipWithError("our reader failed");
        decoded += double(reader->samplesDecoded());
      });
      times.time(false, [&] {
        if (!peer.frameAt(int64_t(f) * 20)) state.SkipWithError("the peer failed");
      });
      ++accesses;
    }
    state.SetIterationTime(round);
  }
  times.report(state, "libav", accesses);
  state.counters["ours_samples"] = decoded / accesses;
  state.counters["libav_packets"] = double(peer.packets) / accesses;
}
BENCHMARK(BM_RandomAccessH264Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
