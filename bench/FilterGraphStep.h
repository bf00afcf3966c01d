#pragma once
// One step of a libavfilter peer whose graph has a main input and one sink: a frame in, a frame
// out.

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cstdint>

namespace tvx::bench {

// Hands `frame` (kept by the caller) to `source` at `pts` and takes the next frame of `sink` into
// `out`. True also when the graph has nothing out yet (its first call may answer the frame
// before on the next one).
inline bool filterGraphStep(AVFilterContext* source, AVFilterContext* sink, AVFrame* frame, AVFrame* out, int64_t pts) {
  frame->pts = pts;
  av_frame_unref(out);
  if (av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
  const int rc = av_buffersink_get_frame(sink, out);
  return rc >= 0 || rc == AVERROR(EAGAIN);
}

}  // namespace tvx::bench
