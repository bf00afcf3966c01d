/*
 * Packs already encoded samples into a file through a libavformat muxer, without encoding anything
 * itself. create() sets up the muxer, addStream() turns sample descriptions into stream
 * parameters, and the first writeSample() opens the file and writes the header, after which the
 * set of streams is fixed. close() adds the trailer. The first failure is remembered in Impl:
 * later writes are refused with the same reason and close() reports it.
 */
#include "platform/movie/ForeignWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>
#include <vector>

#include "platform/movie/AvSupport.h"
#include "platform/movie/CodecConfig.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {

using movie_detail::avFailure;

struct ForeignMovieWriter::Impl {
  AVFormatContext* ctx = nullptr;
  QString path;
  bool headerWritten = false;
  bool failed = false;
  bool closed = false;
  QString error;
  struct Stream {
    // Belongs to ctx and is freed with it.
    AVStream* stream = nullptr;
    // The caller's units, kept apart because the muxer may replace the stream's time base when the
    // header is written.
    uint32_t timeScale = 0;
    int64_t startOffset = 0;
    int frameBytes = 0;  // uncompressed sound: bytes per frame
  };
  std::vector<Stream> streams;
  // One packet, reused for each sample.
  AVPacket* packet = nullptr;

  // Freeing the context does not close its file, so a file still open is closed first.
  ~Impl() {
    av_packet_free(&packet);
    if (ctx) {
      if (ctx->pb) avio_closep(&ctx->pb);
      avformat_free_context(ctx);
    }
  }
  // Keeps the first reason for later calls, hands the present one to `out`, and returns false so
  // that callers can return it directly.
  bool fail(const QString& why, QString* out) {
    failed = true;
    if (error.isEmpty()) error = why;
    if (out) *out = why;
    return false;
  }
};

ForeignMovieWriter::ForeignMovieWriter() : d(std::make_unique<Impl>()) {}

ForeignMovieWriter::~ForeignMovieWriter() {
  // A writer dropped without close() or abandon() is still finished, but the result is lost; call
  // close() to learn of errors.
  if (!d->closed) close();
}

std::unique_ptr<ForeignMovieWriter> ForeignMovieWriter::create(const QString& path, const QString& format,
                                                               QString* error) {
  movie_detail::installAvLogging();
  std::unique_ptr<ForeignMovieWriter> w(new ForeignMovieWriter);
  w->d->path = path;
  const QByteArray file = QFile::encodeName(path);
  const QByteArray name = format.toLatin1();
  const int rc = avformat_alloc_output_context2(&w->d->ctx, nullptr, name.constData(), file.constData());
  if (rc < 0 || !w->d->ctx) {
    const QString why = avFailure("avformat_alloc_output_context2", rc);
    if (error) *error = why;
    return nullptr;
  }
  w->d->packet = av_packet_alloc();
  if (!w->d->packet) {
    if (error) *error = QStringLiteral("av_packet_alloc failed");
    return nullptr;
  }
  return w;
}

int ForeignMovieWriter::addStream(TrackKind kind, const QByteArray& entry, uint32_t timeScale, QString* error,
                                  int64_t startOffset) {
  // The header describes the streams, so none can join once it is written.
  if (d->headerWritten) {
    if (error) *error = QStringLiteral("streams are added before the first sample");
    return -1;
  }
  SampleDescription description;
  QString why;
  if (!parseSampleDescription(entry, kind, &description, &why)) {
    if (error) *error = why;
    return -1;
  }
  auto config = CodecConfig::fromDescription(description);
  if (!config || timeScale == 0) {
    if (error) *error = QStringLiteral("no codec for '%1'").arg(fourCCString(description.format));
    return -1;
  }
  AVStream* s = avformat_new_stream(d->ctx, nullptr);
  if (!s) {
    if (error) *error = QStringLiteral("avformat_new_stream failed");
    return -1;
  }
  const int rc = avcodec_parameters_copy(s->codecpar, config->parameters());
  if (rc < 0) {
    if (error) *error = avFailure("avcodec_parameters_copy", rc);
    return -1;
  }
  // The container chooses its own tag for the codec.
  s->codecpar->codec_tag = 0;
  // Only a proposal to the muxer; writeSample() converts to whatever time base the stream ends up
  // with.
  s->time_base = AVRational{1, int(timeScale)};
  Impl::Stream st;
  st.stream = s;
  st.timeScale = timeScale;
  st.startOffset = startOffset;
  if (kind == TrackKind::Sound) {
    s->codecpar->initial_padding = int(startOffset);
    const int bits = av_get_bits_per_sample(s->codecpar->codec_id);
    // The bit count is 0 for compressed codecs, which leaves frameBytes at 0. For 16-bit stereo it
    // is 16 / 8 × 2 = 4.
    if (bits > 0) st.frameBytes = bits / 8 * s->codecpar->ch_layout.nb_channels;
  }
  d->streams.push_back(st);
  return int(d->streams.size()) - 1;
}

// Runs from the first sample or from close(), and returns at once when the header is there. The
// file must be open before avformat_write_header, which writes into it.
bool ForeignMovieWriter::writeHeader(QString* error) {
  if (d->headerWritten) return true;
  const QByteArray file = QFile::encodeName(d->path);
  int rc = avio_open(&d->ctx->pb, file.constData(), AVIO_FLAG_WRITE);
  if (rc < 0) return d->fail(avFailure("avio_open", rc), error);
  rc = avformat_write_header(d->ctx, nullptr);
  if (rc < 0) return d->fail(avFailure("avformat_write_header", rc), error);
  d->headerWritten = true;
  return true;
}

bool ForeignMovieWriter::writeSample(int stream, const EncodedSample& sample, QString* error) {
  if (d->failed) {
    if (error) *error = d->error;
    return false;
  }
  if (stream < 0 || size_t(stream) >= d->streams.size()) return d->fail(QStringLiteral("no stream %1").arg(stream), error);
  if (!writeHeader(error)) return false;
  const Impl::Stream& st = d->streams[size_t(stream)];
  AVPacket* p = d->packet;
  av_packet_unref(p);
  if (av_new_packet(p, int(sample.data.size())) < 0) return d->fail(QStringLiteral("av_new_packet failed"), error);
  // The muxer may hold the packet back after this call returns, so it gets its own copy of the
  // data.
  std::memcpy(p->data, sample.data.constData(), size_t(sample.data.size()));
  const AVRational ours{1, int(st.timeScale)};
  int64_t duration = sample.duration;
  // Uncompressed sound gives the duration of one frame: 1024 frames of duration 1 last 1024. Other
  // samples already carry their full duration.
  if (st.frameBytes > 0 && sample.count > 1) duration = sample.duration * sample.count;
  // A time of 20 at scale 600 becomes 3000 if the muxer chose 1/90000.
  p->pts = av_rescale_q(sample.displayTime, ours, st.stream->time_base);
  p->dts = av_rescale_q(sample.decodeTime, ours, st.stream->time_base);
  p->duration = av_rescale_q(duration, ours, st.stream->time_base);
  p->stream_index = stream;
  if (sample.sync) p->flags |= AV_PKT_FLAG_KEY;
  // Packets are queued to interleave the streams by decode time, so an error here may stem from an
  // earlier sample.
  const int rc = av_interleaved_write_frame(d->ctx, p);
  if (rc < 0) return d->fail(avFailure("av_interleaved_write_frame", rc), error);
  return true;
}

bool ForeignMovieWriter::close(QString* error) {
  if (d->closed) {
    if (d->failed && error) *error = d->error;
    return !d->failed;
  }
  // Set before any writing, so a second close() or the destructor just reports the stored result.
  d->closed = true;
  // If no sample was written the header is still due here; the trailer must not be written without
  // it.
  if (!d->failed && writeHeader(error)) {
    const int rc = av_write_trailer(d->ctx);
    if (rc < 0) d->fail(avFailure("av_write_trailer", rc), nullptr);
  }
  if (d->ctx && d->ctx->pb) {
    // Pushes out buffered bytes so that a late write error, such as a full disk, shows up before
    // the file is closed.
    avio_flush(d->ctx->pb);
    if (d->ctx->pb->error < 0) d->fail(avFailure("avio_flush", d->ctx->pb->error), nullptr);
    avio_closep(&d->ctx->pb);
  }
  if (d->failed && error) *error = d->error;
  return !d->failed;
}

// With both flags set, later writes are refused, close() returns false and the destructor adds no
// trailer.
void ForeignMovieWriter::abandon() {
  d->closed = true;
  d->failed = true;
  if (d->ctx && d->ctx->pb) avio_closep(&d->ctx->pb);
}

}  // namespace tvx
