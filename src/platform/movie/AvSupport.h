#pragma once
// Small helpers around libavcodec for the codec code. Internal.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <QString>

#include "platform/foundation/Log.h"

namespace tvx::movie_detail {

inline QString avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromLocal8Bit(text);
}

// Routes libav's own messages into our log: errors only, one line each. Called by every codec
// and reader that uses libav; the first call installs it.
void installAvLogging();

// Logs a failed libav call as "<call> error <code>" and answers the text for the caller.
inline QString avFailure(const char* call, int code) {
  logCallError(call, code);
  return QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(call), avErrorText(code));
}

// The parts of an open libav decoder.
struct AvDecoderParts {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
};

// Opens a decoder for a stream of `type` described by `par` into `out` (`name` for messages;
// `threads` -1 keeps libav's default thread count);
// answers an empty string, or what went wrong. What was allocated stays in `out` for the
// caller's cleanup either way.
QString openAvDecoder(const AVCodecParameters* par, AVMediaType type, const QString& name, int threads,
                      AvDecoderParts* out);

}  // namespace tvx::movie_detail
