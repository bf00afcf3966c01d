#include "recorder/PortalScreenSource.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/display/InputMonitor.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/HandOff.h"
#include "platform/foundation/Log.h"

namespace tvx::recorder {

namespace {

// Runs `f` on the main thread (the stream's callbacks come on its own thread).
void onMainThread(std::function<void()> f) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, handedOff(std::move(f)), Qt::QueuedConnection);
}

class CastScreenSource : public ScreenSource {
 public:
  CastScreenSource(std::shared_ptr<ScreenCastStream> stream, const ScreenCastGrant& grant, const QSize& windowSize)
      : stream_(std::move(stream)), grant_(grant), windowSize_(windowSize), space_(coordinateSpace()) {
    // A stream that ends (the user stopped sharing, the session closed) is a display removed.
    auto state = state_;
    stream_->setEndedCallback([state] {
      onMainThread([state] {
        ReconfigurationCallback callback;
        quint32 id = 0;
        {
          std::lock_guard lock(state->mutex);
          callback = state->callback;
          id = state->displayId;
        }
        if (!callback) return;
        callback(id, DisplayChangeBegin | DisplayChangeRemoved);
        callback(id, DisplayChangeRemoved);
      });
    });
  }
  ~CastScreenSource() override {
    stream_->setEndedCallback(nullptr);
    setReconfigurationCallback(nullptr);
  }

  bool read(const QRect& rect, FrameBuffer& out) override { return readArea(rect, out, {}); }
  bool readParts(const QRect& rect, const QList<QRect>& parts, FrameBuffer& out) override {
    // A window's picture is scaled into the recording: it is read whole.
    if (grant_.sourceType == ScreenCastSource::Window) return read(rect, out);
    // Global rectangles (y up) inside `rect` -> rows from the rectangle's top.
    QList<QRect> rows;
    for (const QRect& p : parts) {
      const QRect inside = p.intersected(rect);
      if (inside.isEmpty()) continue;
      rows << QRect(inside.x() - rect.x(), (rect.y() + rect.height()) - (inside.y() + inside.height()), inside.width(),
                    inside.height());
    }
    if (rows.isEmpty()) return true;
    return readArea(rect, out, rows);
  }

  void prepareToRead(const QRect& rect, FrameBuffer& scratch) override {
    // The producer sends its first picture when the stream starts; the first frame waits for it.
    if (!stream_->waitForFirstPicture(Clock::current().now() + 5.0))
      logLine(QStringLiteral("Screen casting: no picture arrived within 5 s"));
    read(rect, scratch);
  }

  std::optional<QRectF> screenFrame(quint32 displayId) override {
    if (auto s = screenWithDisplayId(displayId)) return s->frame;
    return std::nullopt;
  }
  // A window's stream is the window itself: there is no frame to follow.
  std::optional<QRectF> windowFrame(quint32) override { return std::nullopt; }

  // The stream's damage (stream pixels, top left) as global rectangles; a window's stream, or
  // a buffer without damage, changed everywhere.
  ScreenChanges waitForChanges(double deadline) override { return changesOf(stream_->waitForChanges(deadline)); }
  ScreenChanges changesUpToNow() override { return changesOf(stream_->waitForChanges(Clock::current().now(), true)); }
  ScreenChanges changesOf(const StreamChanges& c) {
    if (!c.changed) return ScreenChanges::none();
    const StreamGeometry geometry{grant_.area, stream_->videoSize()};
    if (c.everywhere || c.rects.isEmpty() || grant_.sourceType == ScreenCastSource::Window || !geometry.isValid())
      return ScreenChanges::all();
    QList<QRect> rects;
    for (const QRect& r : c.rects) rects << space_.toGlobal(geometry.toServer(r)).toAlignedRect();
    return ScreenChanges::in(rects);
  }
  void interruptWait() override { stream_->interruptWait(); }

  std::optional<double> timeOfLastRead() override {
    std::lock_guard lock(readMutex_);
    return readTime_;
  }

  void setReconfigurationCallback(ReconfigurationCallback callback) override {
    if (reconfigurationToken_) removeDisplayReconfigurationCallback(reconfigurationToken_);
    reconfigurationToken_ = 0;
    {
      std::lock_guard lock(state_->mutex);
      state_->callback = callback;
      state_->displayId = displayIdOfArea();
    }
    if (callback) reconfigurationToken_ = addDisplayReconfigurationCallback(std::move(callback));
  }

 private:
  struct SharedState {
    std::mutex mutex;
    ReconfigurationCallback callback;
    quint32 displayId = 0;
  };

  quint32 displayIdOfArea() const {
    for (const Screen& s : screens())
      if (s.serverFrame.intersects(grant_.area)) return s.displayId;
    return 0;
  }

  // `rect` (global, y up) into the first rows of `out`, bottom-up; only `parts` of it (top-down,
  // relative to the rectangle) when given, all from the same picture.
  bool readArea(const QRect& rect, FrameBuffer& out, const QList<QRect>& parts) {
    if (rect.width() > out.width() || rect.height() > out.height()) return false;
    const PixelBufferView view{out.width(), out.height(), out.bytesPerRow(), out.data()};
    return stream_->withNewestPicture([&](const StreamPicture& picture) {
      {
        std::lock_guard lock(readMutex_);
        readTime_ = picture.serial != lastSerial_ ? std::optional<double>(picture.time) : std::nullopt;
        lastSerial_ = picture.serial;
      }
      QRectF source;
      QSize outSize = rect.size();
      if (grant_.sourceType == ScreenCastSource::Window) {
        // The whole window into the recording's size; columns beyond it (the capture width's
        // rounding) are black.
        source = QRectF(QPointF(0, 0), QSizeF(picture.size));
        outSize = windowSize_.boundedTo(rect.size());
        if (outSize.width() < rect.width())
          view.fill(QRect(outSize.width(), 0, rect.width() - outSize.width(), rect.height()), 0xff000000u);
      } else {
        const StreamGeometry geometry{grant_.area, picture.size};
        source = geometry.toStream(QRectF(space_.toServer(QRectF(rect))));
      }
      if (parts.isEmpty())
        convertStreamPixels(picture.data, picture.bytesPerRow, picture.size, source, view, outSize, RowOrder::BottomUp);
      for (const QRect& part : parts)
        convertStreamPixels(picture.data, picture.bytesPerRow, picture.size, source, view, outSize, RowOrder::BottomUp, part);
      return true;
    });
  }

  std::shared_ptr<ScreenCastStream> stream_;
  ScreenCastGrant grant_;
  QSize windowSize_;
  CoordinateSpace space_;
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  quint64 reconfigurationToken_ = 0;
  std::mutex readMutex_;
  quint64 lastSerial_ = 0;  // of the picture read last
  std::optional<double> readTime_;
};

class ScreenCastPointerSource : public PointerSource {
 public:
  static constexpr double kPointerWait = 1.0;  // seconds after the first picture

  ScreenCastPointerSource(std::shared_ptr<ScreenCastStream> stream, const ScreenCastGrant& grant)
      : stream_(std::move(stream)), grant_(grant), space_(coordinateSpace()) {}
  ~ScreenCastPointerSource() override { stopMonitoring(); }

  bool startMonitoring(std::function<void(const InputEvent&)> callback) override {
    auto state = state_;
    {
      std::lock_guard lock(state->mutex);
      state->callback = callback;
    }
    // Moves from the stream's cursor metadata; the callback runs on the main thread.
    std::weak_ptr<ScreenCastStream> weakStream = stream_;
    stream_->setCursorCallback([weakStream, grant = grant_, space = space_, state] {
      auto stream = weakStream.lock();
      if (!stream) return;
      const std::optional<QPointF> at = globalPosition(*stream, grant, space);
      if (!at) return;
      onMainThread([state, p = *at] {
        InputEvent e;
        e.type = InputEventType::MouseMoved;
        e.location = p;
        state->call(e);
      });
    });
    if (const auto at = globalPosition(*stream_, grant_, space_)) {
      InputEvent e;
      e.location = *at;
      callback(e);
    }
    // Presses and wheel steps on X11 windows; their moves are the stream's.
    monitor_.start(
        [state](const InputEvent& e) {
          if (e.type == InputEventType::MouseMoved || e.type == InputEventType::MouseDragged) return;
          state->call(e);
        },
        InputMonitor::Mouse);
    return true;
  }

  bool stopMonitoring() override {
    stream_->setCursorCallback(nullptr);
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->callback) return false;
      state_->callback = nullptr;
    }
    if (monitor_.isRunning()) monitor_.stop();
    return true;
  }

  quint32 cursorSerial() override { return stream_->cursor().serial; }
  // The pointer is left out of the picture: cursor metadata that does not come within a second
  // of the first picture (a compositor whose metadata did not fit ours, or that sends none)
  // leaves the movie without a pointer.
  std::optional<MissingPointer> missingPointer() override {
    const std::optional<double> picture = stream_->firstPictureTime();
    if (!picture) return std::nullopt;  // no picture at all: the screen's note says it
    const std::optional<double> cursor = stream_->firstCursorTime();
    if (cursor && *cursor - *picture <= kPointerWait) return std::nullopt;
    if (!cursor && Clock::current().now() - *picture <= kPointerWait) return std::nullopt;
    logLine(cursor ? QStringLiteral("Screen casting: the pointer came %1 s after the first picture").arg(*cursor - *picture, 0, 'f', 1)
                   : QStringLiteral("Screen casting: the stream sent no pointer (cursor metadata %1)")
                         .arg(stream_->hasCursorMetadata() ? QStringLiteral("negotiated, never filled")
                                                           : QStringLiteral("not negotiated")));
    return MissingPointer{cursor ? std::optional<double>(*cursor - *picture) : std::nullopt};
  }
  std::optional<CursorImage> cursorImage() override {
    const StreamCursor c = stream_->cursor();
    if (!c.known || c.image.isNull()) return std::nullopt;
    CursorImage image;
    image.image = scaledToLogical(c.image);
    image.hotSpot = QPoint(int(c.hotSpot.x() / scaleX()), int(c.hotSpot.y() / scaleY()));
    image.serial = c.serial;
    return image;
  }

 private:
  struct SharedState {
    std::mutex mutex;
    std::function<void(const InputEvent&)> callback;
    // The callback of now, called after the lock is let go.
    void call(const InputEvent& e) {
      std::function<void(const InputEvent&)> f;
      {
        std::lock_guard lock(mutex);
        f = callback;
      }
      if (f) f(e);
    }
  };
  static double scaleX(const ScreenCastStream& stream, const ScreenCastGrant& grant) {
    const QSize v = stream.videoSize();
    return v.isEmpty() || grant.area.isEmpty() ? 1.0 : double(v.width()) / grant.area.width();
  }
  static double scaleY(const ScreenCastStream& stream, const ScreenCastGrant& grant) {
    const QSize v = stream.videoSize();
    return v.isEmpty() || grant.area.isEmpty() ? 1.0 : double(v.height()) / grant.area.height();
  }
  double scaleX() const { return scaleX(*stream_, grant_); }
  double scaleY() const { return scaleY(*stream_, grant_); }
  QImage scaledToLogical(const QImage& image) const {
    if (scaleX() == 1.0 && scaleY() == 1.0) return image;
    return image.scaled(std::max(1, int(image.width() / scaleX())), std::max(1, int(image.height() / scaleY())),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // The pointer in global coordinates (y up), from stream pixels.
  static std::optional<QPointF> globalPosition(const ScreenCastStream& stream, const ScreenCastGrant& grant,
                                               const CoordinateSpace& space) {
    const StreamCursor c = stream.cursor();
    if (!c.known) return std::nullopt;
    const QPointF server(grant.area.x() + c.position.x() / scaleX(stream, grant),
                         grant.area.y() + c.position.y() / scaleY(stream, grant));
    return space.toGlobal(server);
  }

  std::shared_ptr<ScreenCastStream> stream_;
  ScreenCastGrant grant_;
  CoordinateSpace space_;
  InputMonitor monitor_;
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
};

class SilentPointerSource : public PointerSource {
 public:
  bool startMonitoring(std::function<void(const InputEvent&)>) override { return true; }
  bool stopMonitoring() override { return true; }
  quint32 cursorSerial() override { return 0; }
  std::optional<CursorImage> cursorImage() override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<ScreenCastStream> openScreenCastStream(ScreenCastGrant& grant, int frameRate) {
  auto stream = std::make_shared<ScreenCastStream>();
  const int fd = grant.pipeWireFd;
  grant.pipeWireFd = -1;  // the stream's now
  if (!stream->open(fd, grant.node, frameRate)) return nullptr;
  return stream;
}

std::unique_ptr<ScreenSource> createScreenCastSource(std::shared_ptr<ScreenCastStream> stream, const ScreenCastGrant& grant,
                                                     const QSize& windowSize) {
  return std::make_unique<CastScreenSource>(std::move(stream), grant, windowSize);
}

std::shared_ptr<PointerSource> createScreenCastPointerSource(std::shared_ptr<ScreenCastStream> stream,
                                                             const ScreenCastGrant& grant) {
  return std::make_shared<ScreenCastPointerSource>(std::move(stream), grant);
}

std::shared_ptr<PointerSource> createSilentPointerSource() { return std::make_shared<SilentPointerSource>(); }

}  // namespace tvx::recorder
