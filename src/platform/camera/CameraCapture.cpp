/*
 * Captures video through FFmpeg, from a V4L2 camera or a synthetic lavfi source, and hands scaled
 * RGB32 pictures to a sink. While running, a reader thread demuxes, decodes and thins out frames,
 * then leaves the newest in a one-frame mailbox; a delivery thread takes it, scales it into a
 * buffer from the sink and reports it. A slow sink therefore costs frames instead of holding up
 * the reader. The order of calls is open, startRunning, stopRunning. FFmpeg's objects are freed
 * only after both threads are joined.
 */
#include "platform/camera/CameraCapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

QString avErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return QString::fromUtf8(text);
}

void logAvError(const QString& call, int error) {
  logLine(QStringLiteral("%1 error %2 (%3)").arg(call).arg(error).arg(avErrorText(error)));
}

}  // namespace

struct CameraCaptureSession::Impl {
  CameraDevice device;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  int stream = -1;
  AVRational timeBase{1, 1};
  SwsContext* sws = nullptr;
  // Not owned: nothing here deletes it. Its callbacks run on the delivery thread.
  CameraFrameSink* sink = nullptr;

  std::thread reader, delivery;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<bool> failed{false};
  // Running totals: neither open nor startRunning resets them. A frame counts as received once the
  // delivery thread takes it, and as dropped if it came too soon or was replaced in the mailbox.
  std::atomic<quint64> received{0}, delivered{0}, dropped{0};

  std::mutex mutex;  // the mailbox
  std::condition_variable cv;
  AVFrame* mailbox = nullptr;  // the newest frame not yet taken by the delivery thread
  bool mailboxFull = false;
  bool readerEnded = false;

  // FFmpeg polls this during blocking calls and aborts them on a nonzero result, so setting stop
  // also ends a read in progress.
  static int interrupted(void* opaque) { return static_cast<Impl*>(opaque)->stop.load() ? 1 : 0; }

  ~Impl() { close(); }

  // Call only with both threads joined, since they use these objects without a lock. Each pointer
  // is null afterwards, so closing twice does no harm.
  void close() {
    if (sws) sws_freeContext(sws);
    sws = nullptr;
    if (decoder) avcodec_free_context(&decoder);
    if (format) avformat_close_input(&format);
    if (mailbox) av_frame_free(&mailbox);
    stream = -1;
  }

  // The first failure while streaming is logged; the session then ends its reading.
  void failStreaming(const QString& call, int error) {
    // Both threads can fail at the same moment; the exchange lets just one of them log.
    if (failed.exchange(true)) return;
    logAvError(call, error);
  }

  void readLoop() {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Clock& clock = Clock::current();
    // Minus infinity makes the gap before the first frame infinite, so that frame is always kept.
    double lastTaken = -std::numeric_limits<double>::infinity();
    std::optional<double> firstStamp;
    const double start = clock.now();
    while (!stop && packet && frame) {
      const int error = av_read_frame(format, packet);
      if (error == AVERROR(EAGAIN)) {
        clock.sleepUntil(clock.now() + 0.005);  // a V4L2 node read without blocking
        continue;
      }
      if (error == AVERROR_EOF) break;
      if (error < 0) {
        // Once stop is set, the read may fail merely because the interrupt callback aborted it,
        // which is no camera failure.
        if (!stop) failStreaming(QStringLiteral("av_read_frame(%1)").arg(device.path), error);
        break;
      }
      if (packet->stream_index != stream) {
        av_packet_unref(packet);
        continue;
      }
      const int sent = avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        failStreaming(QStringLiteral("avcodec_send_packet"), sent);
        break;
      }
      // One packet can yield several frames or none, so the decoder is drained until it asks for
      // more input.
      for (;;) {
        const int got = avcodec_receive_frame(decoder, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
          failStreaming(QStringLiteral("avcodec_receive_frame"), got);
          break;
        }
        const int64_t pts = frame->best_effort_timestamp;
        // Converts stream ticks to seconds: with a time base of 1/1000, a pts of 500 becomes 0.5
        // s.
        const double stamp = pts == AV_NOPTS_VALUE ? clock.now() : double(pts) * av_q2d(timeBase);
        if (!firstStamp) firstStamp = stamp;
        // The synthetic camera makes its frames at once: show them at their own times.
        if (device.isSynthetic) clock.sleepUntil(start + (stamp - *firstStamp));
        // A hair of tolerance: frames exactly one minimum interval apart are kept.
        if (stamp - lastTaken < kMinimumFrameInterval - 1e-4) {
          ++dropped;
          av_frame_unref(frame);
          continue;
        }
        // Only kept frames move this mark. If the minimum interval were 1/30 s, a 60 fps source
        // would keep its frames at 0 and 33.3 ms and drop the one at 16.7 ms.
        lastTaken = stamp;
        offer(frame);
      }
      // The breaks in the inner loop leave only that loop; this check ends the reading. It also
      // catches a failure set by the delivery thread.
      if (failed) break;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // Set under the mutex, so that the delivery thread cannot miss the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex);
    readerEnded = true;
    cv.notify_all();
  }

  // Hands the frame to the delivery thread; one still waiting there is dropped for it.
  void offer(AVFrame* frame) {
    std::lock_guard lock(mutex);
    if (mailboxFull) {
      // av_frame_move_ref overwrites its target without releasing it, so the old picture would
      // leak without this.
      av_frame_unref(mailbox);
      ++dropped;
    }
    av_frame_move_ref(mailbox, frame);
    mailboxFull = true;
    cv.notify_all();
  }

  void deliveryLoop() {
    AVFrame* frame = av_frame_alloc();
    for (;;) {
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return mailboxFull || readerEnded || stop; });
        // Tested after waking for whatever reason, so a frame still in the mailbox is taken before
        // the thread ends.
        if (!mailboxFull) break;
        // Moving the reference copies no pixels and empties the mailbox, so the lock is held
        // briefly; the slow scaling happens after it is released.
        av_frame_move_ref(frame, mailbox);
        mailboxFull = false;
      }
      ++received;
      // After a stop, a waiting frame is still counted and released, but the sink is no longer
      // called.
      if (!stop) {
        CameraFrameSink* s = sink;
        FrameBufferRef buffer = s ? s->bufferForCameraFrame() : nullptr;
        // Without a buffer, or when scaling fails, the frame is skipped: it counts as received,
        // but neither as delivered nor as dropped.
        if (buffer && scaleInto(frame, *buffer)) {
          ++delivered;
          s->cameraFrameDelivered(buffer);
        }
      }
      av_frame_unref(frame);
    }
    av_frame_free(&frame);
  }

  // Scales the frame into the buffer: its width, height and row pitch bound every write.
  bool scaleInto(const AVFrame* frame, FrameBuffer& buffer) {
    const int w = buffer.width(), h = buffer.height();
    if (w <= 0 || h <= 0 || frame->width <= 0 || frame->height <= 0) return false;
    // Reuses the scaler while sizes and pixel format stay the same and rebuilds it when one
    // changes, so the source or the sink's buffers may change size mid-stream.
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGB32,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
      failStreaming(QStringLiteral("sws_getCachedContext"), AVERROR(EINVAL));
      return false;
    }
    uint8_t* data[4] = {buffer.data(), nullptr, nullptr, nullptr};
    int pitch[4] = {buffer.bytesPerRow(), 0, 0, 0};
    if (buffer.isBottomUp()) {  // the picture's top row is the last in memory
      // Starts at the last row and steps backwards. With 480 rows of 2560 bytes, the top row goes
      // to offset 479 * 2560 = 1226240, and the pitch is -2560.
      data[0] += size_t(h - 1) * size_t(buffer.bytesPerRow());
      pitch[0] = -buffer.bytesPerRow();
    }
    // sws_scale returns the number of rows written; fewer than h means an incomplete picture,
    // which is not delivered.
    return sws_scale(sws, frame->data, frame->linesize, 0, frame->height, data, pitch) == h;
  }
};

CameraCaptureSession::CameraCaptureSession() : d(std::make_unique<Impl>()) {}

// The threads must be joined before Impl goes, because destroying a joinable std::thread
// terminates the program.
CameraCaptureSession::~CameraCaptureSession() { stopRunning(); }

bool CameraCaptureSession::open(const CameraDevice& device) {
  static std::once_flag registered;
  std::call_once(registered, [] { avdevice_register_all(); });
  // Joins the threads of an earlier capture before close frees what they use.
  stopRunning();
  d->close();
  d->failed = false;
  d->device = device;
  const char* inputName = device.isSynthetic ? "lavfi" : "v4l2";
  const AVInputFormat* input = av_find_input_format(inputName);
  if (!input) {
    logAvError(QStringLiteral("av_find_input_format(%1)").arg(QString::fromLatin1(inputName)),
               AVERROR_DEMUXER_NOT_FOUND);
    return false;
  }
  d->format = avformat_alloc_context();
  if (!d->format) {
    logAvError(QStringLiteral("avformat_alloc_context"), AVERROR(ENOMEM));
    return false;
  }
  // stopRunning has just set this flag; left set, the interrupt callback would abort the open
  // below.
  d->stop = false;
  d->format->interrupt_callback = AVIOInterruptCB{&Impl::interrupted, d.get()};
  // Reads that would wait for the camera come back at once, so that a stop is never held up.
  if (!device.isSynthetic) d->format->flags |= AVFMT_FLAG_NONBLOCK;
  const QByteArray url = device.isSynthetic ? device.path.toUtf8() : QFile::encodeName(device.path);
  int error = avformat_open_input(&d->format, url.constData(), input, nullptr);
  if (error < 0) {
    logAvError(QStringLiteral("avformat_open_input(%1)").arg(device.path), error);
    d->format = nullptr;  // freed by the failed call
    return false;
  }
  d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A negative result is an FFmpeg error code, not an index, which is why it can be logged as one.
  if (d->stream < 0) {
    logAvError(QStringLiteral("av_find_best_stream(%1)").arg(device.path), d->stream);
    d->close();
    return false;
  }
  const AVStream* st = d->format->streams[d->stream];
  d->timeBase = st->time_base;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  d->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  error = !codec ? AVERROR_DECODER_NOT_FOUND : !d->decoder ? AVERROR(ENOMEM) : 0;
  if (!error) error = avcodec_parameters_to_context(d->decoder, st->codecpar);
  // Complaints about one damaged frame stay out of the log; a failed frame is reported once.
  if (d->decoder) d->decoder->log_level_offset = AV_LOG_VERBOSE - AV_LOG_ERROR;
  if (!error) error = avcodec_open2(d->decoder, codec, nullptr);
  if (error < 0) {
    logAvError(QStringLiteral("avcodec_open2(%1)").arg(device.path), error);
    d->close();
    return false;
  }
  d->mailbox = av_frame_alloc();
  return d->mailbox != nullptr;
}

bool CameraCaptureSession::isOpen() const { return d->format != nullptr; }
const CameraDevice& CameraCaptureSession::device() const { return d->device; }

QSize CameraCaptureSession::sourceSize() const {
  // Before a successful open there is no decoder, and the result is an invalid QSize.
  if (!d->decoder) return QSize();
  return QSize(d->decoder->width, d->decoder->height);
}

void CameraCaptureSession::setSink(CameraFrameSink* sink) { d->sink = sink; }

bool CameraCaptureSession::startRunning() {
  // The running flag falls only in stopRunning, so after the stream ends by itself, stopRunning
  // must come before another start.
  if (!isOpen() || d->running) return false;
  d->stop = false;
  d->readerEnded = false;
  try {
    d->delivery = std::thread([this] { d->deliveryLoop(); });
    d->reader = std::thread([this] { d->readLoop(); });
  } catch (const std::system_error& e) {
    logLine(QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()));
    // If only the second thread failed to start, the first is already waiting; this wakes and
    // joins it.
    stopRunning();
    return false;
  }
  d->running = true;
  return true;
}

void CameraCaptureSession::stopRunning() {
  {
    // Changing stop under the mutex keeps the notification from slipping in just before the
    // delivery thread starts to wait.
    std::lock_guard lock(d->mutex);
    d->stop = true;
    d->cv.notify_all();
  }
  // Threads that never started are not joinable, so this may be called at any stage, and
  // repeatedly.
  if (d->reader.joinable()) d->reader.join();
  if (d->delivery.joinable()) d->delivery.join();
  d->running = false;
}

bool CameraCaptureSession::isRunning() const { return d->running; }
bool CameraCaptureSession::streamFailed() const { return d->failed; }
quint64 CameraCaptureSession::framesReceived() const { return d->received; }
quint64 CameraCaptureSession::framesDelivered() const { return d->delivered; }
quint64 CameraCaptureSession::framesDropped() const { return d->dropped; }

}  // namespace tvx
