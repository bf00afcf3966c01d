// The tests' own screen-cast backend: serves org.freedesktop.impl.portal.ScreenCast on the session
// bus, behind the real xdg-desktop-portal, for what the desktops' backends on this machine cannot
// give (windows, cursor metadata, a scaled monitor). Its stream is a PipeWire video source of its
// own: the test picture (TestPicture.h) of a monitor of <width> x <height> logical pixels at
// <scale> stream pixels each, a new picture <rate> times a second, each buffer with damage
// metadata, and the pointer as cursor metadata moving 30 times a second along a known path
// (pointerAt below), most of its updates in buffers without a picture. As a desktop's pointer
// takes another shape where it passes over other things, its image changes every second between
// an opaque red and an opaque blue square (shapeAt below); like a desktop, the image goes out
// only when it changes (and first to a new consumer), in a buffer without a picture, and every
// other buffer's cursor metadata says "unchanged" (bitmap_offset 0). Each start hands the
// portal restore data, so the portal gives the program a restore token; "refuse" answers every
// start as a dialog the user cancelled, "fail" as a desktop that cannot share its screen (the
// response 2 of a backend that failed). "buffers=<n>" offers exactly <n> buffers for the stream
// (a producer with a small pool, as some desktops have) in place of 2 to 16; "cursor=<side>"
// offers cursor metadata of exactly the size of a <side> x <side> image (GNOME's are 384) in
// place of a range from 64 x 64; "nocursor" offers cursor metadata but never fills it;
// "stall=<seconds>" sends nothing more that long after a consumer began streaming and keeps
// every buffer it takes from then on (a desktop whose compositor hung).
//   tavolux_test_portal_backend <width> <height> <scale> <rate> [refuse|fail] [buffers=<n>]
//                               [cursor=<side>] [nocursor] [stall=<seconds>]
// It writes "ready <node>" once its name is taken and the stream's node exists, "restored" when
// a session was asked for with the restore data of an earlier one, "started" when a session
// started, "refused" when it refused one, "failed" when it failed one, and ends on SIGTERM.

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "TestPicture.h"

struct IntPair {
  int a = 0, b = 0;
};
QDBusArgument& operator<<(QDBusArgument& arg, const IntPair& p) {
  arg.beginStructure();
  arg << p.a << p.b;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, IntPair& p) {
  arg.beginStructure();
  arg >> p.a >> p.b;
  arg.endStructure();
  return arg;
}
struct StreamEntry {
  uint node = 0;
  QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& arg, const StreamEntry& s) {
  arg.beginStructure();
  arg << s.node << s.properties;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, StreamEntry& s) {
  arg.beginStructure();
  arg >> s.node >> s.properties;
  arg.endStructure();
  return arg;
}
// What the portal keeps for a restore token and hands back on a later session: (suv).
struct RestoreData {
  QString vendor;
  uint version = 0;
  QDBusVariant data;
};
QDBusArgument& operator<<(QDBusArgument& arg, const RestoreData& r) {
  arg.beginStructure();
  arg << r.vendor << r.version << r.data;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, RestoreData& r) {
  arg.beginStructure();
  arg >> r.vendor >> r.version >> r.data;
  arg.endStructure();
  return arg;
}
Q_DECLARE_METATYPE(IntPair)
Q_DECLARE_METATYPE(StreamEntry)
Q_DECLARE_METATYPE(RestoreData)

namespace {

int gWidth = 1280, gHeight = 800, gScale = 1, gRate = 10;
bool gRefuse = false;
bool gFail = false;
int gBuffers = 0;  // 0: a choice of 2 to 16
int gCursorSide = 0;  // 0: a range of sizes from 64 x 64 images
bool gNoCursor = false;
double gStallAfter = -1;  // seconds of streaming (negative: never)

// The pointer's hot spot at time t (seconds), logical pixels from the monitor's top left.
QPoint pointerAt(double t) { return QPoint(100 + int(t * 60) % 800, 200 + int(t * 30) % 300); }
// The pointer's image at time t: 0 the red square, 1 the blue one.
int shapeAt(double t) { return int(t) % 2; }

struct Source {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  std::atomic<uint32_t> node{SPA_ID_INVALID};
  std::atomic<bool> streaming{false};
  QElapsedTimer clock;
  QElapsedTimer streamingFor;  // since the consumer began streaming
  // The picture slot (gRate a second) of the last picture sent, and the number of the next
  // picture: pictures are numbered as they are sent, so that a consumer that lost one shows a
  // gap, and a tick that came late here (a loaded machine, a slower build) shows none.
  int lastSlot = -1;
  int nextPicture = 0;
  int sentShape = -1;  // the image the consumer has (-1: none yet)
  spa_source* timer = nullptr;

  int videoW() const { return gWidth * gScale; }
  int videoH() const { return gHeight * gScale; }

  static void onState(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* s = static_cast<Source*>(data);
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) s->node = pw_stream_get_node_id(s->stream);
    s->streaming = state == PW_STREAM_STATE_STREAMING;
    if (s->streaming) {
      s->sentShape = -1;  // a new consumer gets the image first
      s->streamingFor.start();
    }
  }
  static void onParam(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<Source*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    const int stride = s->videoW() * 4;
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(gBuffers > 0 ? gBuffers : 8, gBuffers > 0 ? gBuffers : 2, gBuffers > 0 ? gBuffers : 16),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * s->videoH()),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(int(sizeof(spa_meta_header)))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region) * 4), int(sizeof(spa_meta_region)),
                                                      int(sizeof(spa_meta_region) * 16))));
    const int cursorSize = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 64 * 64 * 4;
    const int fixedSize = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + gCursorSide * gCursorSide * 4;
    if (gCursorSide > 0)
      params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
          SPA_PARAM_META_size, SPA_POD_Int(fixedSize)));
    else
      params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
          SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(cursorSize, cursorSize, cursorSize * 4)));
    pw_stream_update_params(s->stream, params, 4);
  }

  // One tick (30 a second): the pointer always, the picture when its time has come.
  static void onTimer(void* data, uint64_t) {
    auto* s = static_cast<Source*>(data);
    if (!s->streaming) return;
    pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
    if (!b) return;
    // A hung compositor: the buffer stays here, and so does every one after it.
    if (gStallAfter >= 0 && s->streamingFor.elapsed() >= gStallAfter * 1000) return;
    spa_buffer* buf = b->buffer;
    const double t = s->clock.elapsed() / 1000.0;
    const int slot = int(t * gRate);
    const bool picture = slot != s->lastSlot;
    spa_data& d = buf->datas[0];
    if (picture && d.data) {
      s->lastSlot = slot;
      const int number = s->nextPicture++;
      const int stride = s->videoW() * 4;
      // The rows of one row of tiles are alike: each is made once and copied (the tick stays
      // short in a sanitizer's build too, where a pixel at a time took most of a picture's time).
      auto* pixels = static_cast<uchar*>(d.data);
      for (int y = 0; y < s->videoH(); ++y) {
        auto* row = reinterpret_cast<quint32*>(pixels + qsizetype(y) * stride);
        if (y > 0 && (y / gScale) / tvx::test::kTile == ((y - 1) / gScale) / tvx::test::kTile) {
          std::memcpy(row, pixels + qsizetype(y - 1) * stride, size_t(stride));
          continue;
        }
        for (int x = 0; x < s->videoW(); ++x) row[x] = tvx::test::testPicturePixel(x / gScale, y / gScale, number);
      }
      // When it was made, as a compositor tells it (its monotonic clock, in nanoseconds).
      if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        header->flags = 0;
        header->pts = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
        header->seq = uint64_t(number);
      }
      d.chunk->offset = 0;
      d.chunk->stride = stride;
      d.chunk->size = uint32_t(stride * s->videoH());
      d.chunk->flags = 0;
    } else {
      d.chunk->size = 0;  // the pointer alone
      d.chunk->flags = SPA_CHUNK_FLAG_CORRUPTED;
    }
    if (auto* damage = static_cast<spa_meta*>(spa_buffer_find_meta(buf, SPA_META_VideoDamage))) {
      auto* r = static_cast<spa_meta_region*>(damage->data);
      // The whole picture changed: one region; an end marker after it.
      r[0].region = SPA_REGION(0, 0, uint32_t(s->videoW()), uint32_t(s->videoH()));
      if (damage->size >= 2 * sizeof(spa_meta_region)) r[1].region = SPA_REGION(0, 0, 0, 0);
    }
    auto* c = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (c && gNoCursor) c->id = 0;  // no pointer to tell
    if (c && !gNoCursor) {
      const QPoint p = pointerAt(t);
      c->id = 1;
      c->flags = 0;
      c->position.x = p.x() * gScale;
      c->position.y = p.y() * gScale;
      c->hotspot.x = 2 * gScale;
      c->hotspot.y = 3 * gScale;
      c->bitmap_offset = 0;
      // A new consumer gets the image at once; a change goes out with the next pointer alone.
      const int shape = s->sentShape < 0 || picture ? std::max(0, s->sentShape) : shapeAt(t);
      if (s->sentShape != shape) {
        // (A larger image where the metadata has room for one, as GNOME's pointer at a large size.)
        const int side = gCursorSide > 0 ? gCursorSide * 3 / 4 : 16 * gScale;
        c->bitmap_offset = sizeof(spa_meta_cursor);
        auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
        bitmap->format = SPA_VIDEO_FORMAT_BGRA;
        bitmap->size.width = uint32_t(side);
        bitmap->size.height = uint32_t(side);
        bitmap->stride = side * 4;
        bitmap->offset = sizeof(spa_meta_bitmap);
        auto* px = SPA_PTROFF(bitmap, bitmap->offset, uint8_t);
        for (int i = 0; i < side * side; ++i) {  // opaque red or blue, BGRA
          px[4 * i] = shape == 1 ? 0xff : 0, px[4 * i + 1] = 0, px[4 * i + 2] = shape == 1 ? 0 : 0xff, px[4 * i + 3] = 0xff;
        }
        s->sentShape = shape;
      }
    }
    pw_stream_queue_buffer(s->stream, b);
  }

  bool start() {
    pw_init(nullptr, nullptr);
    loop = pw_thread_loop_new("test-source", nullptr);
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    pw_thread_loop_start(loop);
    pw_thread_loop_lock(loop);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (!core) {
      pw_thread_loop_unlock(loop);
      return false;
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &Source::onState;
      e.param_changed = &Source::onParam;
      return e;
    }();
    stream = pw_stream_new(core, "tavolux-test-monitor",
                           pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(stream, &listener, &events, this);
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size = SPA_RECTANGLE(uint32_t(videoW()), uint32_t(videoH()));
    const spa_fraction rate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(30, 1);
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &rate, &maxRate)))};
    pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                      params, 1);
    clock.start();
    timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), &Source::onTimer, this);
    timespec first{0, 1000000}, every{0, 1000000000 / 30};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &first, &every, false);
    pw_thread_loop_unlock(loop);
    return true;
  }
};

Source gSource;

}  // namespace

class ScreenCastBackend : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.ScreenCast")
  Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
  Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
  Q_PROPERTY(uint version READ version)
 public:
  uint sourceTypes() const { return 1 | 2; }
  uint cursorModes() const { return 1 | 2 | 4; }
  uint version() const { return 4; }

 public slots:
  uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap&,
                     QVariantMap& results) {
    results.clear();
    return 0;
  }
  uint SelectSources(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap& options,
                     QVariantMap& results) {
    types_ = options.value(QStringLiteral("types"), 1u).toUInt();
    if (options.contains(QStringLiteral("restore_data"))) {
      std::printf("restored\n");
      std::fflush(stdout);
    }
    results.clear();
    return 0;
  }
  uint Start(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QString&, const QVariantMap&,
             QVariantMap& results) {
    results.clear();
    if (gRefuse) {
      std::printf("refused\n");
      std::fflush(stdout);
      return 1;
    }
    if (gFail) {
      std::printf("failed\n");
      std::fflush(stdout);
      return 2;
    }
    StreamEntry s;
    s.node = gSource.node;
    const bool window = types_ == 2;
    if (!window) s.properties.insert(QStringLiteral("position"), QVariant::fromValue(IntPair{0, 0}));
    s.properties.insert(QStringLiteral("size"), QVariant::fromValue(IntPair{gWidth, gHeight}));
    s.properties.insert(QStringLiteral("source_type"), window ? 2u : 1u);
    results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<StreamEntry>{s}));
    results.insert(QStringLiteral("persist_mode"), 2u);
    results.insert(QStringLiteral("restore_data"),
                   QVariant::fromValue(RestoreData{QStringLiteral("tavoluxtest"), 1, QDBusVariant(QStringLiteral("HEADLESS-1"))}));
    std::printf("started\n");
    std::fflush(stdout);
    return 0;
  }

 private:
  uint types_ = 1;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 4) gWidth = atoi(argv[1]), gHeight = atoi(argv[2]), gScale = std::max(1, atoi(argv[3])), gRate = atoi(argv[4]);
  for (int i = 5; i < argc; ++i) {
    gRefuse = gRefuse || std::strcmp(argv[i], "refuse") == 0;
    gFail = gFail || std::strcmp(argv[i], "fail") == 0;
    if (std::strncmp(argv[i], "buffers=", 8) == 0) gBuffers = std::max(1, atoi(argv[i] + 8));
    if (std::strncmp(argv[i], "cursor=", 7) == 0) gCursorSide = std::max(16, atoi(argv[i] + 7));
    gNoCursor = gNoCursor || std::strcmp(argv[i], "nocursor") == 0;
    if (std::strncmp(argv[i], "stall=", 6) == 0) gStallAfter = std::max(0.0, atof(argv[i] + 6));
  }
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  qDBusRegisterMetaType<IntPair>();
  qDBusRegisterMetaType<StreamEntry>();
  qDBusRegisterMetaType<QList<StreamEntry>>();
  qDBusRegisterMetaType<RestoreData>();
  if (!gSource.start()) {
    std::fprintf(stderr, "no PipeWire\n");
    return 1;
  }
  ScreenCastBackend backend;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.tavoluxtest"))) {
    std::fprintf(stderr, "the bus name is taken\n");
    return 1;
  }
  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (gSource.node == SPA_ID_INVALID) return;
    std::printf("ready %u\n", gSource.node.load());
    std::fflush(stdout);
    ready.stop();
  });
  ready.start(20);
  return app.exec();
}

#include "main.moc"
