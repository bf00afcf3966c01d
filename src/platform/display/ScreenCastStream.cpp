#include "platform/display/ScreenCastStream.h"

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

// DRM's "no tiling": the only DMA-BUF layout read here (a plain mapping of rows).
constexpr uint64_t kLinearModifier = 0;
constexpr int kMaxCursorSide = 256;
constexpr int kMaxDamageRegions = 16;

void initPipeWireOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

QImage cursorImageFromBitmap(const spa_meta_bitmap* bitmap) {
  const int w = int(bitmap->size.width), h = int(bitmap->size.height);
  if (w <= 0 || h <= 0 || w > kMaxCursorSide || h > kMaxCursorSide || bitmap->stride < w * 4) return {};
  const auto* pixels = reinterpret_cast<const uchar*>(bitmap) + bitmap->offset;
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    const uchar* s = pixels + qsizetype(y) * bitmap->stride;
    auto* d = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < w; ++x, s += 4) {
      quint32 r = 0, g = 0, b = 0, a = 0xff;
      switch (bitmap->format) {
        case SPA_VIDEO_FORMAT_RGBA: r = s[0], g = s[1], b = s[2], a = s[3]; break;
        case SPA_VIDEO_FORMAT_RGBx: r = s[0], g = s[1], b = s[2]; break;
        case SPA_VIDEO_FORMAT_BGRA: b = s[0], g = s[1], r = s[2], a = s[3]; break;
        case SPA_VIDEO_FORMAT_BGRx: b = s[0], g = s[1], r = s[2]; break;
        case SPA_VIDEO_FORMAT_ARGB: a = s[0], r = s[1], g = s[2], b = s[3]; break;
        case SPA_VIDEO_FORMAT_ABGR: a = s[0], b = s[1], g = s[2], r = s[3]; break;
        default: return {};
      }
      d[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

struct ScreenCastStream::Impl {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  spa_hook coreListener{};
  int frameRate = 30;

  mutable std::mutex mutex;  // everything below
  std::condition_variable cv;
  State state = State::Idle;
  QSize videoSize;
  bool dmaBuf = false;
  bool cursorMeta = false;
  pw_buffer* held = nullptr;     // the picture that reads answer
  pw_buffer* pending = nullptr;  // a newer one, taken up by the next answer about changes
  QList<pw_buffer*> recycle;     // read no more: back to the producer on the stream's thread
  void* heldMapping = nullptr;  // a DMA-BUF mapped for reading
  size_t heldMappingSize = 0;
  StreamChanges changes;
  bool interrupted = false;
  StreamCursor cursor;
  quint64 pictures = 0;
  std::function<void()> cursorCallback, endedCallback;
  bool endedReported = false;

  // ---- the stream's thread --------------------------------------------------------------------------
  static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<Impl*>(data);
    if (state == PW_STREAM_STATE_ERROR) logLine(QStringLiteral("PipeWire stream error: %1").arg(QString::fromUtf8(error ? error : "")));
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) self->ended();
    if (state == PW_STREAM_STATE_STREAMING) {
      std::lock_guard lock(self->mutex);
      if (self->state == State::Connecting) self->state = State::Streaming;
    }
  }

  static void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<Impl*>(data);
    logLine(QStringLiteral("PipeWire error %1 on %2: %3").arg(res).arg(id).arg(QString::fromUtf8(message ? message : "")));
    if (id == PW_ID_CORE && res == -EPIPE) self->ended();
  }

  void ended() {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex);
      state = State::Ended;
      cv.notify_all();
      if (!endedReported) {
        endedReported = true;
        callback = endedCallback;
      }
    }
    if (callback) callback();
  }

  static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<Impl*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
      logLine(QStringLiteral("PipeWire: the negotiated format cannot be read"));
      return;
    }
    const bool dmaBuf = info.flags & SPA_VIDEO_FLAG_MODIFIER;
    {
      std::lock_guard lock(self->mutex);
      self->videoSize = QSize(int(info.size.width), int(info.size.height));
      self->dmaBuf = dmaBuf;
    }
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[3];
    const int dataTypes = dmaBuf ? (1 << SPA_DATA_DmaBuf) : ((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region) * kMaxDamageRegions), int(sizeof(spa_meta_region)),
                                 int(sizeof(spa_meta_region) * kMaxDamageRegions))));
    const int cursorSize = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 64 * 64 * 4;
    const int cursorMax = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + kMaxCursorSide * kMaxCursorSide * 4;
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(cursorSize, int(sizeof(spa_meta_cursor)), cursorMax)));
    pw_stream_update_params(self->stream, params, 3);
  }

  static void onAddBuffer(void* data, pw_buffer* buffer) {
    auto* self = static_cast<Impl*>(data);
    if (spa_buffer_find_meta(buffer->buffer, SPA_META_Cursor)) {
      std::lock_guard lock(self->mutex);
      self->cursorMeta = true;
    }
  }

  static void onRemoveBuffer(void* data, pw_buffer* buffer) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    if (self->held == buffer) {
      self->unmapHeldLocked();
      self->held = nullptr;
    }
    if (self->pending == buffer) self->pending = nullptr;
    self->recycle.removeAll(buffer);
  }

  void unmapHeldLocked() {
    if (heldMapping) ::munmap(heldMapping, heldMappingSize);
    heldMapping = nullptr;
    heldMappingSize = 0;
  }

  // The damage and the cursor of one buffer, into the gathered state (lock held).
  void takeMetadataLocked(spa_buffer* buffer, bool hasPicture, bool* cursorChanged) {
    if (hasPicture) {
      changes.changed = true;
      if (pictures == 0) changes.everywhere = true;  // the first picture is new everywhere
      auto* damage = static_cast<spa_meta*>(spa_buffer_find_meta(buffer, SPA_META_VideoDamage));
      if (!damage) {
        changes.everywhere = true;
      } else if (!changes.everywhere) {
        spa_meta_region* region;
        int n = 0;
        spa_meta_for_each(region, damage) {
          if (!spa_meta_region_is_valid(region)) break;
          changes.rects << QRect(region->region.position.x, region->region.position.y, int(region->region.size.width),
                                 int(region->region.size.height));
          ++n;
        }
        // A producer that sends the damage meta with no region has no damage to tell: the
        // picture may have changed anywhere.
        if (n == 0) changes.everywhere = true;
      }
    }
    auto* c = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (!c || !spa_meta_cursor_is_valid(c)) return;
    const QPoint position(c->position.x, c->position.y);
    if (!cursor.known || position != cursor.position) *cursorChanged = true;
    cursor.known = true;
    cursor.position = position;
    if (c->bitmap_offset >= sizeof(spa_meta_cursor)) {
      const auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
      if (bitmap->format != 0) {
        const QImage image = cursorImageFromBitmap(bitmap);
        cursor.visible = !image.isNull();
        cursor.image = image;
        cursor.hotSpot = QPoint(c->hotspot.x, c->hotspot.y);
        ++cursor.serial;
        *cursorChanged = true;
      }
    }
  }

  static bool hasPicture(const pw_buffer* b) {
    const spa_buffer* buf = b->buffer;
    if (buf->n_datas < 1 || !buf->datas[0].chunk) return false;
    const spa_chunk* chunk = buf->datas[0].chunk;
    return chunk->size > 0 && !(chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
  }

  static void onProcess(void* data) {
    auto* self = static_cast<Impl*>(data);
    bool cursorChanged = false;
    pw_buffer* newest = nullptr;
    std::unique_lock lock(self->mutex);
    for (pw_buffer* b : std::as_const(self->recycle)) pw_stream_queue_buffer(self->stream, b);
    self->recycle.clear();
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream)) {
      const bool picture = hasPicture(b);
      self->takeMetadataLocked(b->buffer, picture, &cursorChanged);
      if (!picture) {
        pw_stream_queue_buffer(self->stream, b);  // the pointer alone moved
        continue;
      }
      if (newest) pw_stream_queue_buffer(self->stream, newest);
      newest = b;
    }
    if (newest) {
      // The first picture is read at once; later ones wait for the answer that tells their
      // changes, so a read never shows a picture whose changes are still to be told.
      if (!self->held) {
        self->held = newest;
      } else {
        if (self->pending) pw_stream_queue_buffer(self->stream, self->pending);
        self->pending = newest;
      }
      ++self->pictures;
    }
    if (newest || cursorChanged) self->cv.notify_all();
    std::function<void()> callback = cursorChanged ? self->cursorCallback : nullptr;
    lock.unlock();
    if (callback) callback();
  }

  // A readable picture of the held buffer (lock held).
  bool heldPictureLocked(StreamPicture* picture) {
    if (!held) return false;
    spa_data& d = held->buffer->datas[0];
    const uchar* base = static_cast<const uchar*>(d.data);
    if (!base && d.type == SPA_DATA_DmaBuf) {
      if (!heldMapping) {
        heldMappingSize = size_t(d.maxsize + d.mapoffset);
        void* m = ::mmap(nullptr, heldMappingSize, PROT_READ, MAP_SHARED, int(d.fd), 0);
        if (m == MAP_FAILED) {
          logCallError("mmap", errno);
          heldMappingSize = 0;
          return false;
        }
        heldMapping = m;
      }
      base = static_cast<const uchar*>(heldMapping) + d.mapoffset;
    }
    if (!base) return false;
    const qsizetype stride = d.chunk->stride > 0 ? d.chunk->stride : qsizetype(videoSize.width()) * 4;
    if (qsizetype(d.chunk->offset) + stride * videoSize.height() > qsizetype(d.maxsize)) return false;
    picture->data = base + d.chunk->offset;
    picture->bytesPerRow = stride;
    picture->size = videoSize;
    return true;
  }
};

namespace {
const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = &ScreenCastStream::Impl::onStateChanged;
  e.param_changed = &ScreenCastStream::Impl::onParamChanged;
  e.add_buffer = &ScreenCastStream::Impl::onAddBuffer;
  e.remove_buffer = &ScreenCastStream::Impl::onRemoveBuffer;
  e.process = &ScreenCastStream::Impl::onProcess;
  return e;
}();
const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = &ScreenCastStream::Impl::onCoreError;
  return e;
}();
}  // namespace

ScreenCastStream::ScreenCastStream() : d(std::make_unique<Impl>()) {}

ScreenCastStream::~ScreenCastStream() { close(); }

bool ScreenCastStream::open(int fd, quint32 node, int frameRate) {
  initPipeWireOnce();
  d->frameRate = std::max(1, frameRate);
  d->loop = pw_thread_loop_new("tavolux-cast", nullptr);
  if (!d->loop) {
    logCallError("pw_thread_loop_new", errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
  if (!d->context || pw_thread_loop_start(d->loop) < 0) {
    logCallError("pw_context_new", errno);
    if (fd >= 0) ::close(fd);
    close();
    return false;
  }
  pw_thread_loop_lock(d->loop);
  d->core = fd >= 0 ? pw_context_connect_fd(d->context, fd, nullptr, 0) : pw_context_connect(d->context, nullptr, 0);
  if (!d->core) {
    const int error = errno;
    pw_thread_loop_unlock(d->loop);
    logCallError(fd >= 0 ? "pw_context_connect_fd" : "pw_context_connect", error);
    close();
    return false;
  }
  pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
  d->stream = pw_stream_new(d->core, "Tavolux screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                              PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (!d->stream) {
    const int error = errno;
    pw_thread_loop_unlock(d->loop);
    logCallError("pw_stream_new", error);
    close();
    return false;
  }
  pw_stream_add_listener(d->stream, &d->streamListener, &kStreamEvents, d.get());

  // Two formats, in the order of preference: a linear DMA-BUF, then shared memory. The frame
  // rate is free (producers send a picture when something changed) up to at least ours.
  uint8_t buffer[2048];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_rectangle defSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                      maxSize = SPA_RECTANGLE(16384, 16384);
  const spa_fraction rate = SPA_FRACTION(0, 1);
  const spa_fraction maxRate = SPA_FRACTION(uint32_t(d->frameRate), 1), minMaxRate = SPA_FRACTION(1, 1),
                     maxMaxRate = SPA_FRACTION(1000, 1);
  const spa_pod* params[2];
  for (int i = 0; i < 2; ++i) {
    spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
                        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
                        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &minMaxRate, &maxMaxRate), 0);
    if (i == 0) {
      spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
      spa_pod_builder_long(&b, int64_t(kLinearModifier));
    }
    params[i] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
  }
  {
    std::lock_guard lock(d->mutex);
    d->state = State::Connecting;
  }
  const int res = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, node,
                                    pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 2);
  pw_thread_loop_unlock(d->loop);
  if (res < 0) {
    logCallError("pw_stream_connect", -res);
    close();
    return false;
  }
  return true;
}

void ScreenCastStream::close() {
  if (d->loop) pw_thread_loop_stop(d->loop);
  {
    std::lock_guard lock(d->mutex);
    d->unmapHeldLocked();
    d->held = nullptr;
    d->pending = nullptr;
    d->recycle.clear();
  }
  if (d->stream) pw_stream_destroy(d->stream);
  d->stream = nullptr;
  if (d->core) pw_core_disconnect(d->core);
  d->core = nullptr;
  if (d->context) pw_context_destroy(d->context);
  d->context = nullptr;
  if (d->loop) pw_thread_loop_destroy(d->loop);
  d->loop = nullptr;
  std::lock_guard lock(d->mutex);
  if (d->state != State::Idle) d->state = State::Ended;
  d->cv.notify_all();
}

ScreenCastStream::State ScreenCastStream::state() const {
  std::lock_guard lock(d->mutex);
  return d->state;
}

bool ScreenCastStream::waitForFirstPicture(double deadline) {
  std::unique_lock lock(d->mutex);
  return Clock::current().waitUntil(lock, d->cv, deadline,
                                    [this] { return d->held != nullptr || d->state == State::Ended; }) &&
         d->held != nullptr;
}

QSize ScreenCastStream::videoSize() const {
  std::lock_guard lock(d->mutex);
  return d->videoSize;
}

bool ScreenCastStream::hasCursorMetadata() const {
  std::lock_guard lock(d->mutex);
  return d->cursorMeta;
}

StreamChanges ScreenCastStream::waitForChanges(double deadline) {
  std::unique_lock lock(d->mutex);
  Clock::current().waitUntil(lock, d->cv, deadline,
                            [this] { return (d->changes.changed && d->state != State::Ended) || d->interrupted; });
  d->interrupted = false;
  StreamChanges out;
  if (d->changes.changed && d->state != State::Ended) out = d->changes;
  if (d->pending) {
    // The changes told now are those up to the pending picture: it is the one read from here.
    d->unmapHeldLocked();
    if (d->held) d->recycle << d->held;
    d->held = d->pending;
    d->pending = nullptr;
  }
  if (out.everywhere) out.rects.clear();
  d->changes = StreamChanges{};
  return out;
}

void ScreenCastStream::interruptWait() {
  std::lock_guard lock(d->mutex);
  d->interrupted = true;
  d->cv.notify_all();
}

bool ScreenCastStream::withNewestPicture(const std::function<bool(const StreamPicture&)>& use) {
  std::lock_guard lock(d->mutex);
  StreamPicture picture;
  if (!d->heldPictureLocked(&picture)) return false;
  const spa_data& data = d->held->buffer->datas[0];
  const bool sync = data.type == SPA_DATA_DmaBuf;
  if (sync) {
    dma_buf_sync s{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
    ::ioctl(int(data.fd), DMA_BUF_IOCTL_SYNC, &s);
  }
  const bool ok = use(picture);
  if (sync) {
    dma_buf_sync s{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
    ::ioctl(int(data.fd), DMA_BUF_IOCTL_SYNC, &s);
  }
  return ok;
}

StreamCursor ScreenCastStream::cursor() const {
  std::lock_guard lock(d->mutex);
  return d->cursor;
}

void ScreenCastStream::setCursorCallback(std::function<void()> callback) {
  std::lock_guard lock(d->mutex);
  d->cursorCallback = std::move(callback);
}

void ScreenCastStream::setEndedCallback(std::function<void()> callback) {
  std::lock_guard lock(d->mutex);
  d->endedCallback = std::move(callback);
}

quint64 ScreenCastStream::picturesReceived() const {
  std::lock_guard lock(d->mutex);
  return d->pictures;
}

}  // namespace tvx
