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
#include <deque>
#include <optional>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

// DRM's "no tiling": the only DMA-BUF layout read here (a plain mapping of rows).
constexpr uint64_t kLinearModifier = 0;
// The cursor images asked for: room for 64 x 64 preferred, for up to 1024 x 1024 accepted
// (GNOME sends 384 x 384); what is read is bounded by the size the buffers were given.
constexpr int kPreferredCursorSide = 64;
constexpr int kMaxCursorSide = 1024;
constexpr int kMaxDamageRegions = 16;
// Pictures waiting to be told at most: more than one PipeWire hands over at once after the
// stream's thread was held back (each keeps its own frame slot), beyond which the oldest gives
// way to the next.
constexpr int kMaxWaiting = 3;
// Pictures kept: the one reads answer, those waiting, the one being filled, and one a reader
// may still be converting.
constexpr int kMaxPictures = kMaxWaiting + 3;

void initPipeWireOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The cursor image of the cursor metadata `meta` (its whole negotiated size), or a null image
// when it holds none that fits inside it.
QImage cursorImageFromMeta(const spa_meta* meta, const spa_meta_cursor* c) {
  const quint64 metaSize = meta->size;
  if (quint64(c->bitmap_offset) + sizeof(spa_meta_bitmap) > metaSize) return {};
  const auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
  const quint64 w = bitmap->size.width, h = bitmap->size.height, stride = bitmap->stride;
  if (w == 0 || h == 0 || w > quint64(kMaxCursorSide) || h > quint64(kMaxCursorSide) || stride < w * 4) return {};
  if (quint64(c->bitmap_offset) + bitmap->offset + stride * (h - 1) + w * 4 > metaSize) return {};
  const auto* pixels = reinterpret_cast<const uchar*>(bitmap) + bitmap->offset;
  QImage image(int(w), int(h), QImage::Format_ARGB32);
  for (int y = 0; y < int(h); ++y) {
    const uchar* s = pixels + qsizetype(y) * qsizetype(stride);
    auto* d = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < int(w); ++x, s += 4) {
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

// A copy of one buffer's picture, rows packed.
struct Picture {
  std::vector<uchar> pixels;
  QSize size;
  quint64 serial = 0;  // one for each picture the stream kept
  double time = 0;     // when the producer made it (Clock::current())
  qsizetype bytesPerRow() const { return qsizetype(size.width()) * 4; }
};

// `from` told after `into`: the changes of both.
void addChanges(StreamChanges& into, const StreamChanges& from) {
  if (!from.changed) return;
  into.changed = true;
  into.everywhere = into.everywhere || from.everywhere;
  if (into.everywhere) into.rects.clear();
  else into.rects << from.rects;
}

// A DMA-BUF of the stream, mapped for reading while the stream has it.
struct Mapping {
  void* data = nullptr;
  size_t size = 0;
};

}  // namespace

struct ScreenCastStream::Impl {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  spa_hook coreListener{};
  int frameRate = 30;

  // The stream's thread alone.
  QSize streamSize;
  bool damageLost = false;   // a dropped picture's changes are still to be told
  bool toldBadBuffer = false;
  // TAVOLUX_TRACE_STREAM_PICTURES=1: a log line for every buffer that brings a picture, with
  // its arrival time and its top left pixel, so that what the producer sent can be told apart
  // from what was recorded of it.
  bool tracePictures = false;
  // The producer's clock (the buffers' header times) on ours: its time plus this offset, the
  // least delay seen between a picture's making and its arrival (let grow by a thousandth of
  // the time passed, so that a producer's clock slower than ours is followed).
  std::optional<double> producerOffset;
  double lastProducerTime = 0;
  quint64 serials = 0;

  mutable std::mutex mutex;  // everything below
  std::condition_variable cv;
  State state = State::Idle;
  QSize videoSize;
  bool dmaBuf = false;
  bool cursorMeta = false;
  std::shared_ptr<const Picture> held;  // the picture that reads answer
  StreamChanges heldChanges;            // its changes, while they are still to be told
  // Newer pictures, oldest first, each taken up by an answer about changes with its own.
  struct Waiting {
    std::shared_ptr<const Picture> picture;
    StreamChanges changes;
  };
  std::deque<Waiting> waiting;
  std::vector<std::shared_ptr<Picture>> pictures;  // every picture there is, reused when free
  quint64 replaced = 0;  // waiting pictures a newer one replaced within their frame slot
  quint64 overrun = 0;   // waiting pictures left out for want of room
  bool asked = false;    // a reader asked about changes (before, pictures only wait for the first)
  bool interrupted = false;
  StreamCursor cursor;
  quint64 received = 0;
  quint64 dropped = 0;
  std::optional<double> firstPictureAt, firstCursorAt;  // Clock::current() times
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
    self->streamSize = QSize(int(info.size.width), int(info.size.height));
    {
      std::lock_guard lock(self->mutex);
      self->videoSize = self->streamSize;
      self->dmaBuf = dmaBuf;
    }
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    const int dataTypes = dmaBuf ? (1 << SPA_DATA_DmaBuf) : ((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    // Eight buffers preferred: each goes back to the producer in the callback that brought it,
    // so a producer with a small pool of its own (two, three) keeps streaming too.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region) * kMaxDamageRegions), int(sizeof(spa_meta_region)),
                                 int(sizeof(spa_meta_region) * kMaxDamageRegions))));
    const int cursorHeader = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap));
    const int cursorSize = cursorHeader + kPreferredCursorSide * kPreferredCursorSide * 4;
    const int cursorMax = cursorHeader + kMaxCursorSide * kMaxCursorSide * 4;
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(cursorSize, int(sizeof(spa_meta_cursor)), cursorMax)));
    // The header, for the time the producer made each picture.
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
    pw_stream_update_params(self->stream, params, 4);
  }

  static void onAddBuffer(void* data, pw_buffer* buffer) {
    auto* self = static_cast<Impl*>(data);
    spa_data& d = buffer->buffer->datas[0];
    if (buffer->buffer->n_datas > 0 && d.type == SPA_DATA_DmaBuf && !d.data) {
      // Mapped once for as long as the stream has the buffer.
      const size_t size = size_t(d.maxsize) + d.mapoffset;
      void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, int(d.fd), 0);
      if (m == MAP_FAILED) logCallError("mmap", errno);
      else buffer->user_data = new Mapping{m, size};
    }
    if (spa_buffer_find_meta(buffer->buffer, SPA_META_Cursor)) {
      std::lock_guard lock(self->mutex);
      self->cursorMeta = true;
    }
  }

  static void onRemoveBuffer(void*, pw_buffer* buffer) {
    if (auto* m = static_cast<Mapping*>(buffer->user_data)) {
      ::munmap(m->data, m->size);
      delete m;
      buffer->user_data = nullptr;
    }
  }

  // What the buffers of one callback told, gathered before the shared state is touched.
  struct Told {
    bool picture = false;
    bool everywhere = false;
    QList<QRect> rects;
    std::optional<QPoint> position;  // of the newest valid cursor metadata
    std::optional<QImage> image;     // a new cursor image (null: none to show)
    QPoint hotSpot;
  };

  // The damage and the cursor of one buffer (`picture`: it brought a picture that is kept).
  static void readMetadata(spa_buffer* buffer, bool picture, Told* told) {
    if (picture) {
      told->picture = true;
      auto* damage = static_cast<spa_meta*>(spa_buffer_find_meta(buffer, SPA_META_VideoDamage));
      if (!damage) {
        told->everywhere = true;
      } else if (!told->everywhere) {
        spa_meta_region* region;
        int n = 0;
        spa_meta_for_each(region, damage) {
          if (!spa_meta_region_is_valid(region)) break;
          told->rects << QRect(region->region.position.x, region->region.position.y, int(region->region.size.width),
                               int(region->region.size.height));
          ++n;
        }
        // A producer that sends the damage meta with no region has no damage to tell: the
        // picture may have changed anywhere.
        if (n == 0) told->everywhere = true;
      }
    }
    auto* meta = static_cast<spa_meta*>(spa_buffer_find_meta(buffer, SPA_META_Cursor));
    if (!meta || meta->size < sizeof(spa_meta_cursor)) return;
    auto* c = static_cast<spa_meta_cursor*>(meta->data);
    if (!spa_meta_cursor_is_valid(c)) return;
    told->position = QPoint(c->position.x, c->position.y);
    if (c->bitmap_offset >= sizeof(spa_meta_cursor) && quint64(c->bitmap_offset) + sizeof(spa_meta_bitmap) <= meta->size) {
      const auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
      if (bitmap->format != 0) {
        told->image = cursorImageFromMeta(meta, c);
        told->hotSpot = QPoint(c->hotspot.x, c->hotspot.y);
      }
    }
  }

  static bool bringsPicture(const pw_buffer* b) {
    const spa_buffer* buf = b->buffer;
    if (buf->n_datas < 1 || !buf->datas[0].chunk) return false;
    const spa_chunk* chunk = buf->datas[0].chunk;
    return chunk->size > 0 && !(chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
  }

  // The first row of the picture in `b` and its stride, or null when the buffer does not hold
  // a whole picture of the negotiated size: a stride short of a row, a chunk that does not lie
  // inside the buffer's memory or holds fewer rows.
  const uchar* pictureIn(const pw_buffer* b, qsizetype* stride) {
    const spa_data& d = b->buffer->datas[0];
    const uchar* base = static_cast<const uchar*>(d.data);
    if (!base && b->user_data) base = static_cast<const uchar*>(static_cast<Mapping*>(b->user_data)->data) + d.mapoffset;
    const qint64 w = streamSize.width(), h = streamSize.height();
    if (!base || w <= 0 || h <= 0) return nullptr;
    const qint64 rowBytes = w * 4;
    // A producer that leaves the stride out packs its rows.
    const qint64 s = d.chunk->stride == 0 ? rowBytes : qint64(d.chunk->stride);
    const qint64 offset = d.chunk->offset, size = d.chunk->size, maxSize = d.maxsize;
    const qint64 needed = s * (h - 1) + rowBytes;
    if (s < rowBytes || offset > maxSize || size > maxSize - offset || size < needed) {
      if (!toldBadBuffer)
        logLine(QStringLiteral("PipeWire: a buffer does not hold its %1 x %2 picture (stride %3, chunk of %4 bytes at "
                               "%5 in %6): left out")
                    .arg(w).arg(h).arg(d.chunk->stride).arg(size).arg(offset).arg(maxSize));
      toldBadBuffer = true;
      return nullptr;
    }
    *stride = qsizetype(s);
    return base + offset;
  }

  // A picture of `size` that nobody reads or fills (lock held).
  std::shared_ptr<Picture> freePictureLocked(const QSize& size) {
    for (const std::shared_ptr<Picture>& p : pictures)
      if (p.use_count() == 1) {
        if (p->size != size) {
          p->pixels.resize(size_t(size.width()) * 4 * size_t(size.height()));
          p->size = size;
        }
        return p;
      }
    auto p = std::make_shared<Picture>();
    p->pixels.resize(size_t(size.width()) * 4 * size_t(size.height()));
    p->size = size;
    if (int(pictures.size()) < kMaxPictures) pictures.push_back(p);
    return p;
  }

  // When the producer made the picture in `b`, on Clock::current(), from the buffer's header
  // time where it has one; else when it arrived (`now`).
  double pictureTime(const pw_buffer* b, double now) {
    const auto* header =
        static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (!header || header->pts <= 0) return now;
    const double made = double(header->pts) / 1e9;
    // A producer's clock that went back began again: its offset is learnt anew.
    if (!producerOffset || made < lastProducerTime) producerOffset = now - made;
    else producerOffset = std::min(*producerOffset + (made - lastProducerTime) / 1000.0, now - made);
    lastProducerTime = made;
    return made + *producerOffset;
  }

  void tracePicture(const uchar* rows, double arrived, double made) {
    quint32 pixel = 0;
    if (rows) std::memcpy(&pixel, rows, sizeof pixel);
    logLine(QStringLiteral("PipeWire: picture buffer at %1 s, made at %2 s, top left pixel %3")
                .arg(arrived, 0, 'f', 3)
                .arg(made, 0, 'f', 3)
                .arg(rows ? QStringLiteral("%1").arg(pixel & 0xffffffu, 6, 16, QLatin1Char('0')) : QStringLiteral("none")));
  }

  // A copy of the picture in `b` (null when the buffer does not hold it), made at `time`.
  std::shared_ptr<Picture> copyOf(const pw_buffer* b, const uchar* rows, qsizetype stride, double time) {
    std::shared_ptr<Picture> copy;
    {
      std::lock_guard lock(mutex);
      copy = freePictureLocked(streamSize);
    }
    const spa_data& d = b->buffer->datas[0];
    const bool sync = d.type == SPA_DATA_DmaBuf;
    if (sync) {
      dma_buf_sync s{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
      ::ioctl(int(d.fd), DMA_BUF_IOCTL_SYNC, &s);
    }
    const qsizetype rowBytes = copy->bytesPerRow();
    if (stride == rowBytes) {
      std::memcpy(copy->pixels.data(), rows, size_t(rowBytes) * size_t(copy->size.height()));
    } else {
      for (int y = 0; y < copy->size.height(); ++y)
        std::memcpy(copy->pixels.data() + qsizetype(y) * rowBytes, rows + qsizetype(y) * stride, size_t(rowBytes));
    }
    if (sync) {
      dma_buf_sync s{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
      ::ioctl(int(d.fd), DMA_BUF_IOCTL_SYNC, &s);
    }
    copy->serial = ++serials;
    copy->time = time;
    return copy;
  }

  // A kept picture with its changes joins the ones to be told (lock held). One that the
  // producer made within the frame slot of the newest waiting one replaces it: the recording
  // could hold only one of them. The first picture is read at once.
  // `arrived`: when the callback that brought it began.
  void keepLocked(std::shared_ptr<const Picture> picture, StreamChanges changes, double arrived) {
    if (received == 0 || damageLost) changes.everywhere = true;
    if (changes.everywhere) changes.rects.clear();
    damageLost = false;
    if (received == 0) firstPictureAt = arrived;
    ++received;
    if (!held) {
      held = std::move(picture);
      addChanges(heldChanges, changes);
      return;
    }
    if (!waiting.empty() && picture->time - waiting.back().picture->time < 1.0 / frameRate) {
      ++replaced;
      StreamChanges both = waiting.back().changes;
      addChanges(both, changes);
      waiting.back() = Waiting{std::move(picture), both};
      return;
    }
    if (int(waiting.size()) >= kMaxWaiting) {
      if (overrun++ == 0 && asked)
        logLine(QStringLiteral("PipeWire: more than %1 pictures came before the recorder took one: the oldest gave "
                               "way to the next")
                    .arg(kMaxWaiting));
      const StreamChanges oldest = waiting.front().changes;
      waiting.pop_front();
      StreamChanges next = oldest;
      addChanges(next, waiting.front().changes);
      waiting.front().changes = next;
    }
    waiting.push_back(Waiting{std::move(picture), changes});
  }

  // Every buffer waiting goes back to the producer in this callback, each picture copied out
  // first and kept with its own changes and time (pictures that waited for this thread keep
  // the frame slots they were made in); the pointer of the newest is told.
  static void onProcess(void* data) {
    auto* self = static_cast<Impl*>(data);
    Told told;
    const double now = Clock::current().now();
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream)) {
      const bool picture = bringsPicture(b);
      Told mine;
      readMetadata(b->buffer, picture, &mine);
      if (mine.position) told.position = mine.position;
      if (mine.image) {
        told.image = mine.image;
        told.hotSpot = mine.hotSpot;
      }
      if (!picture) {
        pw_stream_queue_buffer(self->stream, b);  // the pointer alone moved
        continue;
      }
      qsizetype stride = 0;
      const uchar* rows = self->pictureIn(b, &stride);
      const double made = self->pictureTime(b, now);
      if (self->tracePictures) self->tracePicture(rows, now, made);
      std::shared_ptr<Picture> copy = rows ? self->copyOf(b, rows, stride, made) : nullptr;
      pw_stream_queue_buffer(self->stream, b);
      std::lock_guard lock(self->mutex);
      if (!copy) {
        ++self->dropped;
        self->damageLost = true;  // the next picture kept is new everywhere
        continue;
      }
      told.picture = true;
      self->keepLocked(std::move(copy), StreamChanges{true, mine.everywhere, mine.rects}, now);
    }
    bool cursorChanged = false;
    std::unique_lock lock(self->mutex);
    if (told.position) {
      // The buffers of one callback arrived together: the pointer with its picture, however
      // long copying the pictures took (a batch that waited for this thread, a slow build).
      if (!self->firstCursorAt) self->firstCursorAt = now;
      if (!self->cursor.known || *told.position != self->cursor.position) cursorChanged = true;
      self->cursor.known = true;
      self->cursor.position = *told.position;
    }
    if (told.image) {
      self->cursor.visible = !told.image->isNull();
      self->cursor.image = *told.image;
      self->cursor.hotSpot = told.hotSpot;
      ++self->cursor.serial;
      cursorChanged = true;
    }
    if (told.picture || cursorChanged) self->cv.notify_all();
    std::function<void()> callback = cursorChanged ? self->cursorCallback : nullptr;
    lock.unlock();
    if (callback) callback();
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
  d->tracePictures = qgetenv("TAVOLUX_TRACE_STREAM_PICTURES") == "1";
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

StreamChanges ScreenCastStream::waitForChanges(double deadline, bool newest) {
  std::unique_lock lock(d->mutex);
  auto changed = [this] { return d->heldChanges.changed || !d->waiting.empty(); };
  Clock::current().waitUntil(lock, d->cv, deadline,
                            [&] { return (changed() && d->state != State::Ended) || d->interrupted; });
  d->interrupted = false;
  d->asked = true;
  StreamChanges out = std::exchange(d->heldChanges, StreamChanges{});
  while ((!out.changed || newest) && !d->waiting.empty()) {
    // The changes told now are those up to the oldest waiting picture (or the newest): it is
    // the one read from here.
    Impl::Waiting next = std::move(d->waiting.front());
    d->waiting.pop_front();
    d->held = std::move(next.picture);
    addChanges(out, next.changes);
    if (!newest) break;
  }
  if (d->state == State::Ended) out = StreamChanges{};
  if (out.everywhere) out.rects.clear();
  return out;
}

void ScreenCastStream::interruptWait() {
  std::lock_guard lock(d->mutex);
  d->interrupted = true;
  d->cv.notify_all();
}

bool ScreenCastStream::withNewestPicture(const std::function<bool(const StreamPicture&)>& use) {
  // The picture is a copy of the stream's own: taken under the lock, read outside it while the
  // stream goes on.
  std::shared_ptr<const Picture> held;
  {
    std::lock_guard lock(d->mutex);
    held = d->held;
  }
  if (!held) return false;
  const bool ok = use(StreamPicture{held->pixels.data(), held->bytesPerRow(), held->size, held->serial, held->time});
  // Let go under the lock: the stream fills a picture again only once nobody reads it.
  std::lock_guard lock(d->mutex);
  held.reset();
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
  return d->received;
}

std::optional<double> ScreenCastStream::firstPictureTime() const {
  std::lock_guard lock(d->mutex);
  return d->firstPictureAt;
}

std::optional<double> ScreenCastStream::firstCursorTime() const {
  std::lock_guard lock(d->mutex);
  return d->firstCursorAt;
}

quint64 ScreenCastStream::picturesDropped() const {
  std::lock_guard lock(d->mutex);
  return d->dropped;
}

}  // namespace tvx
