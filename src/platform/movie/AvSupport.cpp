#include "platform/movie/AvSupport.h"

#include <cstdarg>
#include <mutex>

namespace tvx::movie_detail {

namespace {
void forward(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line(object, level, format, args, line, sizeof line, &prefix);
  QString text = QString::fromLocal8Bit(line).trimmed();
  if (!text.isEmpty()) logLine(text);
}
}  // namespace

void installAvLogging() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(forward); });
}

QString openAvDecoder(const AVCodecParameters* par, AVMediaType type, const QString& name, int threads,
                      AvDecoderParts* out) {
  installAvLogging();
  if (!par || par->codec_type != type)
    return type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("not a video stream") : QStringLiteral("not a sound stream");
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return QStringLiteral("no decoder for %1").arg(name);
  out->ctx = avcodec_alloc_context3(codec);
  out->pkt = av_packet_alloc();
  out->frame = av_frame_alloc();
  if (!out->ctx || !out->pkt || !out->frame) return QStringLiteral("out of memory for the decoder");
  int rc = avcodec_parameters_to_context(out->ctx, par);
  if (rc < 0) return avFailure("avcodec_parameters_to_context", rc);
  if (threads >= 0) out->ctx->thread_count = threads;
  // A decoder's complaints about damaged data (one per slice or block) stay out of the log:
  // our callers report a sample that cannot be decoded once, with the decoder's reason.
  out->ctx->log_level_offset = AV_LOG_VERBOSE - AV_LOG_ERROR;
  rc = avcodec_open2(out->ctx, codec, nullptr);
  if (rc < 0) return avFailure("avcodec_open2", rc);
  return {};
}

}  // namespace tvx::movie_detail
