#include "recorder/MouseRecorder.h"

#include <QFile>
#include <QHash>
#include <cmath>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(MouseRecorder) {}

namespace {

const QString kTime = QStringLiteral("time");
const QString kPoint = QStringLiteral("point");

class X11PointerSource : public PointerSource {
 public:
  ~X11PointerSource() override { stopMonitoring(); }
  bool startMonitoring(std::function<void(const InputEvent&)> callback) override {
    // While a change callback is registered the serial is answered from the latest notice,
    // without a round trip to the server.
    if (!cursorToken_) cursorToken_ = addCursorChangeCallback([](quint32) {});
    return monitor_.start(std::move(callback), InputMonitor::Mouse);
  }
  bool stopMonitoring() override {
    if (cursorToken_) removeCursorChangeCallback(cursorToken_);
    cursorToken_ = 0;
    if (!monitor_.isRunning()) return false;
    monitor_.stop();
    return true;
  }
  quint32 cursorSerial() override { return tvx::cursorSerial(); }
  std::optional<CursorImage> cursorImage() override { return currentCursorImage(); }
  std::optional<QPointF> pointerPosition() override { return cursorPosition(); }

 private:
  InputMonitor monitor_;
  quint64 cursorToken_ = 0;
};

// The wheel arrows, read once from the resources; a missing one stays missing (logged once).
Image arrowImage(const QString& folder, const QString& name) {
  static std::mutex mutex;
  static QHash<QString, Image> cache;
  const QString path = folder + QLatin1Char('/') + name;
  std::lock_guard lock(mutex);
  auto it = cache.find(path);
  if (it != cache.end()) return *it;
  Image image = QFile::exists(path) ? Image::fromFile(path) : Image();
  if (!image) logLine(QStringLiteral("mouse layer: the wheel arrow %1 is missing; it is not drawn").arg(path));
  cache.insert(path, image);
  return image;
}

Point toPoint(const QPointF& p) { return Point(float(p.x()), float(p.y())); }

int sign(qint32 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

std::shared_ptr<PointerSource> createX11PointerSource() { return std::make_shared<X11PointerSource>(); }

bool MouseClick::wheelOfEventEquals(const MouseClick& a, const MouseClick& b) {
  return sign(a.wheelX) == sign(b.wheelX) && sign(a.wheelY) == sign(b.wheelY);
}

QPointF AtomicPoint::load() const {
  const quint64 v = bits_.load(std::memory_order_acquire);
  float x, y;
  const quint32 lx = quint32(v), ly = quint32(v >> 32);
  std::memcpy(&x, &lx, 4);
  std::memcpy(&y, &ly, 4);
  return QPointF(x, y);
}

void AtomicPoint::store(const QPointF& p) {
  const float x = float(p.x()), y = float(p.y());
  quint32 lx, ly;
  std::memcpy(&lx, &x, 4);
  std::memcpy(&ly, &y, 4);
  bits_.store(quint64(lx) | (quint64(ly) << 32), std::memory_order_release);
}

// ---- life ------------------------------------------------------------------------------------------

MouseRecorder::~MouseRecorder() {
  if (isRunning() || timerThread_.joinable()) stopRecord();
}

void MouseRecorder::init() {
  PixelBufferRecorder::init();
  pointer_ = createX11PointerSource();
  labelFont_ = systemFontOfSize(14);
  imagesFolder_ = resourcePath(QStringLiteral("images"));
  std::lock_guard lock(clicksMutex_);
  mouseClicks_.clear();
  currentCursorId_.reset();
}

void MouseRecorder::setMouseVisualization(const Ref<MouseVisualization>& style) {
  mouseVisualization_ = style;
  if (style) labelFont_ = style->clickFont();
}

int MouseRecorder::trackLayer() const { return kMouseTrackLayer; }
QString MouseRecorder::trackName() const { return kMouseTrackName; }

void MouseRecorder::moveCaptureRect(const QRectF& rect) {
  std::lock_guard lock(originMutex_);
  setCaptureRect(rect, false);
}

QPointF MouseRecorder::captureOrigin() const {
  std::lock_guard lock(originMutex_);
  return captureRect_.topLeft();
}

void MouseRecorder::prepareForRecordWithMovie(MovieWriter& movie) {
  if (!recordMouseTrack_) return;
  PixelBufferRecorder::prepareForRecordWithMovie(movie);
  if (track_) applyMouseLayerTrackSettings(*track_);
}

void MouseRecorder::startRecord() {
  PixelBufferRecorder::startRecord();
  lastRecordedMousePosition_.reset();
  firstRecords_ = true;
  // A pointer that rests is where the server has it, not at (0, 0) until it first moves.
  if (pointer_)
    if (const std::optional<QPointF> at = pointer_->pointerPosition()) {
      mousePosition_.store(*at);
      positionKnown_ = true;
    }
  if (pointer_) {
    auto weakSelf = std::weak_ptr<MouseRecorder>(selfAs<MouseRecorder>());
    monitoring_ = pointer_->startMonitoring([weakSelf](const InputEvent& e) {
      if (auto self = weakSelf.lock()) self->dispatchMouseEvent(e);
    });
  }
  if (!monitoring_) logLine(QStringLiteral("The mouse event handler can't activate."));
  try {
    timerThread_ = std::thread([this] { timerThreadBody(); });
  } catch (const std::system_error& e) {
    fail(StopReason::ThreadFailed, QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()),
         true);
  }
}

namespace {
// The recorder whose timer runs on this thread, if any.
thread_local const MouseRecorder* timerOf = nullptr;
}  // namespace

void MouseRecorder::setWriteToMovie() {
  if (writeToMovie()) return;
  PixelBufferRecorder::setWriteToMovie();
  // Told in a tick (its first delivery), that tick records already.
  if (timerOf == this) return;
  std::lock_guard lock(threadMutex_);
  tickDue_ = true;
  threadCv_.notify_all();
}

void MouseRecorder::stopRecord() {
  {
    std::lock_guard lock(threadMutex_);
    PixelBufferRecorder::stopRecord();
    threadCv_.notify_all();
  }
  if (monitoring_ && pointer_ && !pointer_->stopMonitoring())
    logLine(QStringLiteral("The mouse event handler can't deactivate."));
  monitoring_ = false;
  if (timerThread_.joinable()) timerThread_.join();
}

void MouseRecorder::finalizeRecord() {
  if (recordMouseTrack_) PixelBufferRecorder::finalizeRecord();
}

// ---- events (main thread) -----------------------------------------------------------------------------

void MouseRecorder::dispatchMouseEvent(const InputEvent& event) {
  mousePosition_.store(event.location);
  positionKnown_ = true;
  MouseClick click;
  click.point = event.location - captureOrigin();
  click.time = Clock::current().now();
  switch (event.type) {
    case InputEventType::MouseDown:
    case InputEventType::MouseUp:
      click.eventType = event.type == InputEventType::MouseDown ? MouseClick::ButtonDown : MouseClick::ButtonUp;
      click.button = quint16(std::clamp(event.button, 0, 65534));
      click.clickCount = 1;
      break;
    case InputEventType::Wheel:
      click.eventType = MouseClick::Wheel;
      click.button = MouseClick::kWheelButton;
      click.wheelX = event.wheelY != 0 ? 0 : event.wheelX;
      click.wheelY = event.wheelY;
      click.clickCount = 0;
      break;
    default:
      return;  // moves only update the position
  }
  handleMouseEvent(click);
}

void MouseRecorder::handleMouseEvent(const MouseClick& click) {
  if (!recording()) return;
  std::lock_guard lock(clicksMutex_);
  if (click.eventType == MouseClick::Wheel) {
    // A new step replaces the shown ones of the same direction; wheel steps are not recorded.
    mouseClicks_.removeIf([&](const MouseClick& c) {
      return c.eventType == MouseClick::Wheel && MouseClick::wheelOfEventEquals(c, click);
    });
  } else {
    const QPointF p = recordableMousePosition();
    appendRecord(mouseEvents_, {{kPoint, p},
                                {QStringLiteral("eventType"), qint32(click.eventType)},
                                {QStringLiteral("button"), qint32(click.button)}});
  }
  if (click.eventType == MouseClick::ButtonDown && !mouseClicks_.isEmpty()) {
    MouseClick& last = mouseClicks_.last();
    if (click.time - last.time < kMultiClickInterval && click.button == last.button &&
        click.eventType == last.eventType) {
      MouseClick repeated = click;
      repeated.wheelX = repeated.wheelY = 0;
      repeated.clickCount = last.clickCount + 1;
      repeated.time = Clock::current().now();  // the rings start again
      last = repeated;
      return;
    }
  }
  if (click.eventType != MouseClick::ButtonUp) mouseClicks_.append(click);
}

void MouseRecorder::rectOfFrontWindowChangedTo(const QRectF& rect) {
  if (!recording()) return;  // reports before the real start are not recorded
  appendRecord(focusWindowRects_, {{kFocusRectKey, rect}});
}

QList<MouseClick> MouseRecorder::mouseClicks() const {
  std::lock_guard lock(clicksMutex_);
  return mouseClicks_;
}

// ---- records -------------------------------------------------------------------------------------------

double MouseRecorder::recordTime() const {
  const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
  return Clock::current().now() - origin;
}

void MouseRecorder::appendRecord(QVariantList& list, QVariantMap record, std::optional<double> time) {
  record.insert(kTime, time.value_or(recordTime()));
  std::lock_guard lock(recordsMutex_);
  list.append(record);
}

void MouseRecorder::recordMouseCursorTIFFData(const QByteArray& tiff, const QPointF& hotSpot,
                                              std::optional<double> time) {
  appendRecord(mouseCursorImages_, {{QStringLiteral("mouseTIFFData"), tiff}, {QStringLiteral("hotspot"), hotSpot}},
               time);
}

QVariantList MouseRecorder::mousePositions() const {
  std::lock_guard lock(recordsMutex_);
  return mousePositions_;
}
QVariantList MouseRecorder::mouseEvents() const {
  std::lock_guard lock(recordsMutex_);
  return mouseEvents_;
}
QVariantList MouseRecorder::mouseCursorImages() const {
  std::lock_guard lock(recordsMutex_);
  return mouseCursorImages_;
}
QVariantList MouseRecorder::focusWindowRects() const {
  std::lock_guard lock(recordsMutex_);
  return focusWindowRects_;
}

void MouseRecorder::writePositionsToTrack(MovieTrackWriter& screenTrack) const {
  std::lock_guard lock(recordsMutex_);
  writeEventList(screenTrack, kMouseLocationsKey, mousePositions_);
  if (!mouseEvents_.isEmpty()) writeEventList(screenTrack, kMouseClicksKey, mouseEvents_);
  if (!mouseCursorImages_.isEmpty()) writeEventList(screenTrack, kMouseCursorImagesKey, mouseCursorImages_);
  if (!focusWindowRects_.isEmpty()) writeEventList(screenTrack, kFocusRectKey, focusWindowRects_);
}

// ---- the timer thread ------------------------------------------------------------------------------------

void MouseRecorder::timerThreadBody() {
  timerOf = this;
  Clock& clock = Clock::current();
  double interval = 1.0 / double(std::max(1, frameRate()));
  double nextTick = clock.now() + 0.001;
  double nextCheck = clock.now() + 1.0;
  std::unique_lock lock(threadMutex_);
  while (isRunning()) {
    clock.waitUntil(lock, threadCv_, std::min(nextTick, nextCheck), [this] { return !isRunning() || tickDue_; });
    if (!isRunning()) break;
    const bool tickNow = std::exchange(tickDue_, false);
    lock.unlock();
    const double now = clock.now();
    if (tickNow || now >= nextTick) {
      renderMouse();
      nextTick = tickNow ? now + interval : nextTick + interval;
      if (nextTick <= now) nextTick = now + interval;  // a late tick is not made up for
    }
    if (now >= nextCheck) {
      nextCheck = now + 1.0;
      const int before = frameRate();
      checkFrameRate();
      if (frameRate() != before) {
        interval = 1.0 / double(std::max(1, frameRate()));
        nextTick = now + interval;
      }
    }
    lock.lock();
  }
}

void MouseRecorder::renderMouse() {
  notifyAboutDataOnce();
  if (!recording()) return;

  // The first records are the state at the time origin: where the pointer is, how it looks. The
  // layer's frame shows the state of the tick's start, also where making the cursor's image
  // took long (the first one is encoded here).
  const std::optional<double> at = firstRecords_ ? std::optional<double>(0.0) : std::nullopt;
  firstRecords_ = false;
  const double sampledAt = at ? *at : Clock::current().now() - (coordinator_ ? coordinator_->recordStartTime() : 0.0);
  const QPointF position = mousePosition();
  bool positionChanged = false;
  if (positionKnown_ && position != lastRecordedMousePosition_) {
    lastRecordedMousePosition_ = position;
    if (coordinator_) coordinator_->mousePositionChangedTo(position);
    appendRecord(mousePositions_, {{kPoint, recordableMousePosition()}}, at);
    positionChanged = true;
  }
  const std::optional<bool> cursorChanged = updateCursor(at);
  if (!cursorChanged) return;  // a cursor without area: no frame in this tick
  if (!recordMouseTrack_) return;
  renderLayerFrame(*cursorChanged, positionChanged, sampledAt);
}

std::optional<bool> MouseRecorder::updateCursor(std::optional<double> recordTime) {
  if (!pointer_) return false;
  const quint32 serial = pointer_->cursorSerial();
  if (currentCursorId_ && *currentCursorId_ == serial) return false;
  std::optional<CursorImage> cursor = pointer_->cursorImage();
  // The image's own serial: a change between the two calls is seen at the next tick.
  currentCursorId_ = cursor ? cursor->serial : serial;
  if (!cursor || cursor->image.width() <= 0 || cursor->image.height() <= 0) return std::nullopt;
  Image image = Image::fromQImage(cursor->image);
  {
    std::lock_guard lock(clicksMutex_);
    cursorImage_ = image;
    cursorRect_ = QSizeF(cursor->image.width(), cursor->image.height());
    hotSpot_ = QPointF(cursor->hotSpot);
  }
  recordMouseCursorTIFFData(image.tiffRepresentation(), QPointF(cursor->hotSpot), recordTime);
  return true;
}

void MouseRecorder::renderLayerFrame(bool cursorChanged, bool positionChanged, double sampledAt) {
  Clock& clock = Clock::current();
  std::shared_ptr<FrameBufferPool> pool = pool_;
  uint32_t stamp = 0;
  FrameBufferRef buffer = drawLayerFrame(clock.now(), cursorChanged, positionChanged, [&]() -> FrameBufferRef {
    FrameBufferRef b = pool ? pool->take() : nullptr;
    if (!b) {
      logLine(QStringLiteral("pixel buffer not created, error %1").arg(-6662));  // Core Video's allocation failure
      noteFramesRequested();
      noteFrameLost(Loss::NoRoom);
    }
    stamp = uint32_t(std::max(0.0, sampledAt * 600.0));
    return b;
  });
  if (buffer && queuePixelBufferEncoding(buffer, stamp)) ++layerFramesDrawn_;
}

FrameBufferRef MouseRecorder::drawLayerFrame(double now, bool cursorChanged, bool positionChanged,
                                             const std::function<FrameBufferRef()>& takeBuffer) {
  const double d = mouseVisualization_ ? mouseVisualization_->duration() : 1.0;
  std::lock_guard lock(clicksMutex_);
  const qsizetype before = mouseClicks_.size();
  mouseClicks_.removeIf([&](const MouseClick& c) { return now - c.time > d; });
  const bool removed = mouseClicks_.size() != before;
  // Nothing visible changed: no frame. The tick in which the last click expires still draws
  // one, so the layer is cleared.
  if (mouseClicks_.isEmpty() && !removed && !cursorChanged && !positionChanged && !captureRectChanged_) return nullptr;
  FrameBufferRef buffer = takeBuffer ? takeBuffer() : nullptr;
  if (!buffer) return nullptr;
  std::memset(buffer->data(), 0, size_t(buffer->bytesPerRow()) * size_t(buffer->height()));
  // The context draws straight into the buffer's memory: its rows are top-down, the context
  // is y-up, so the picture needs no flip. The wrapper gets the pictures' resolution (72 dpi)
  // before it is shared, and is gone before drawing starts: a shared or changed QImage would
  // copy its pixels and the drawing would miss the buffer.
  Image target;
  {
    QImage wrapped = buffer->wrapStorage();
    constexpr int k72DotsPerInchInDotsPerMeter = 2835;
    wrapped.setDotsPerMeterX(k72DotsPerInchInDotsPerMeter);
    wrapped.setDotsPerMeterY(k72DotsPerInchInDotsPerMeter);
    target = Image::fromQImage(wrapped);
  }
  if (!target) return nullptr;
  {
    GraphicsContext ctx(target);
    GraphicsContextScope scope(ctx);
    drawLayerContentsLocked(now);
  }
  return buffer;
}

void MouseRecorder::drawLayerContents(double now) {
  std::lock_guard lock(clicksMutex_);
  drawLayerContentsLocked(now);
}

void MouseRecorder::drawLayerContentsLocked(double now) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const MouseVisualization* style = mouseVisualization_.get();
  if (style && style->visualizesClicks()) {
    const double d = style->duration() > 0 ? style->duration() : 1.0;
    const int strength = style->strength();
    const Color color = style->leftClickColor();
    const bool filled = style->filled();
    const float size = style->size();
    for (const MouseClick& c : mouseClicks_) {
      const double p = std::clamp((now - c.time) / d, 0.0, 1.0);
      if (c.eventType == MouseClick::ButtonDown) {
        drawMouseClick(float(p), strength, color, filled, toPoint(c.point), size);
        if (style->showClickCount() && c.clickCount > 1) drawClickCount(int(c.clickCount), c.point, p, size);
        if (style->showButtonName()) {
          static const char* const kNames[] = {"Left", "Right", "Middle"};
          if (c.button >= 1 && c.button <= 3)
            drawButtonName(localizedString(QString::fromLatin1(kNames[c.button - 1]), QStringLiteral("Localizable"),
                                           QStringLiteral("")),
                           c.point, p);
        }
      } else if (c.eventType == MouseClick::Wheel) {
        drawMouseWheel(float(c.wheelX), float(c.wheelY), c.point, p);
      }
    }
  }
  if (cursorImage_) {
    const QPointF at = mousePosition() - QPointF(hotSpot_.x(), cursorRect_.height() - hotSpot_.y()) - captureOrigin();
    ctx->drawImageAtPoint(cursorImage_, toPoint(at), Rect(), CompositingOperation::SourceOver, 1.0f);
  }
}

// ---- drawing helpers ---------------------------------------------------------------------------------------

float MouseRecorder::alphaFromProgress(float progress) { return progress < 0.75f ? 1.0f : (1.0f - progress) * 4.0f; }

namespace {
Shadow labelShadow() {
  Shadow s;
  s.color = Color::calibratedWhite(0.2f, 0.5f);
  s.blurRadius = 2.0f;
  s.offset = Size(2.0f, -2.0f);
  return s;
}
}  // namespace

void MouseRecorder::drawClickCount(int count, const QPointF& point, double progress, float clickSize) const {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const Color color = Color::darkGrayColor().colorWithAlphaComponent(alphaFromProgress(float(progress)));
  const QString text = QStringLiteral("%1x").arg(count);
  const Size s = GraphicsContext::sizeOfText(text, labelFont_);
  const Point origin(float(point.x()) - clickSize - s.width, float(point.y()) - s.height / 2);
  ctx->setShadow(labelShadow());
  ctx->drawText(text, labelFont_, color, origin);
  ctx->clearShadow();
}

void MouseRecorder::drawButtonName(const QString& name, const QPointF& point, double progress) const {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx || name.isEmpty()) return;
  const Color base = mouseVisualization_ ? mouseVisualization_->clickFontColor() : Color::darkGrayColor();
  const Color color = base.colorWithAlphaComponent(alphaFromProgress(float(progress)));
  const Size s = GraphicsContext::sizeOfText(name, labelFont_);
  ctx->setShadow(labelShadow());
  ctx->drawText(name, labelFont_, color, Point(float(point.x()) + 15.0f, float(point.y()) - s.height / 2));
  ctx->clearShadow();
}

void MouseRecorder::drawMouseWheel(float wheelX, float wheelY, const QPointF& point, double progress) const {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const float x = float(point.x()), y = float(point.y());
  QString name;
  Point at;
  if (wheelY > 0) {
    name = QStringLiteral("arrow-up.png"), at = Point(x - 16, y + 12);
  } else if (wheelY < 0) {
    name = QStringLiteral("arrow-down.png"), at = Point(x - 16, y - 48);
  } else if (wheelX > 0) {
    name = QStringLiteral("arrow-left.png"), at = Point(x - 40, y - 16);
  } else if (wheelX < 0) {
    name = QStringLiteral("arrow-right.png"), at = Point(x + 16, y - 16);
  } else {
    return;
  }
  const Image arrow = arrowImage(imagesFolder_, name);
  if (!arrow) return;
  Shadow shadow;
  shadow.color = Color::blackColor();
  shadow.blurRadius = 4.0f;
  shadow.offset = Size(2.0f, -2.0f);
  ctx->setShadow(shadow);
  ctx->drawImageAtPoint(arrow, at, Rect(), CompositingOperation::SourceOver, alphaFromProgress(float(progress)));
  ctx->clearShadow();
}

}  // namespace tvx::recorder
