/*
 * Shows an enlarged piece of the screen in a floating window, from pictures read on a worker
 * thread. The view's setters ask the reader for a new picture and schedule a repaint; the paint
 * draws whichever picture was finished last, which may come from an earlier request. Two mutexes
 * split the shared state: queueLock_ guards the request flags and the read count, lock_ guards the
 * picture and who owns its pixels. The worker holds neither while it captures, so requests and
 * paints need not wait for a capture to end.
 */
#include "frontend/area/view/AreaSelectionMagnifier.h"

#include <QPainter>
#include <QPaintEvent>
#include <cmath>

#include "frontend/area/core/MagnifierGeometry.h"
#include "platform/display/ScreenCapture.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

using namespace area;

// ---- AreaSelectionFrameReader ------------------------------------------------------------------

AreaSelectionFrameReader::AreaSelectionFrameReader(const Screen& screen, const QByteArray& displayName)
    : frame_(Rect::fromQt(screen.frame)),
      capture_{std::make_unique<ScreenCapture>(displayName), std::make_unique<ScreenCapture>(displayName)} {
  // Started in the body, when the capture objects and flags that run() uses are already built.
  worker_ = std::thread([this] { run(); });
}

AreaSelectionFrameReader::~AreaSelectionFrameReader() {
  {
    // The flags change under the lock so the worker cannot test its wait condition and then miss
    // the wake-up. The join must come before the members go, since the worker uses them.
    std::lock_guard<std::mutex> q(queueLock_);
    quit_ = true;
    pending_ = false;
  }
  wake_.notify_all();
  worker_.join();
}

bool AreaSelectionFrameReader::isValid() const { return capture_[0]->isValid(); }

void AreaSelectionFrameReader::readScreenAsyncBeginSynchronized() {
  {
    std::lock_guard<std::mutex> q(queueLock_);
    if (quit_) return;
    pending_ = true;  // replaces a request still waiting
  }
  wake_.notify_one();
}

// The mutex is not recursive, so `draw` must not call back in here. It must not keep a copy of the
// image either: a QImage copy shares its pixels, which may lie in capture memory that a later read
// overwrites.
void AreaSelectionFrameReader::withPicture(const std::function<void(const QImage&)>& draw) {
  std::lock_guard<std::mutex> l(lock_);
  draw(picture_);
}

quint64 AreaSelectionFrameReader::completedReads() const {
  std::lock_guard<std::mutex> q(queueLock_);
  return completed_;
}

void AreaSelectionFrameReader::waitUntilIdle() {
  std::unique_lock<std::mutex> q(queueLock_);
  // A request made while this waits prolongs the wait; quitting ends it even if no read took
  // place.
  idle_.wait(q, [this] { return (!pending_ && !reading_) || quit_; });
}

bool AreaSelectionFrameReader::readOnce(int reader, QImage& scratch) {
  const int w = int(std::lround(frame_.width())), h = int(std::lround(frame_.height()));
  const QRect global(int(std::lround(frame_.x())), int(std::lround(frame_.y())), w, h);
  PixelBufferView inPlace;
  // The callback saves only the description of the buffer, its pointer, size and row length; no
  // pixels move.
  if (capture_[reader]->readInPlace(global, [&](const PixelBufferView& v) { inPlace = v; })) {
    // RGB32 ignores the top byte. The memory is the reader's until its next read, which comes
    // only after the picture has moved on to the other reader.
    QImage shown(inPlace.data, inPlace.width, inPlace.height, inPlace.bytesPerRow, QImage::Format_RGB32);
    std::lock_guard<std::mutex> l(lock_);
    picture_ = shown;
    pictureIsOwn_ = false;
    // With reader 0 now on show, the next read goes to reader 1. A failed or converted read leaves
    // next_ as it is.
    next_ = 1 - reader;
    return true;
  }
  if (scratch.size() != QSize(w, h)) scratch = QImage(w, h, QImage::Format_RGB32);
  if (scratch.isNull()) return false;
  const PixelBufferView out{w, h, scratch.bytesPerLine(), scratch.bits()};
  // On failure the previous picture stays on show.
  if (!capture_[reader]->read(global, out, RowOrder::TopDown)) return false;
  std::lock_guard<std::mutex> l(lock_);
  // Only the swap needs the lock, as the conversion wrote into scratch, which no paint sees. The
  // old picture becomes the next scratch, so two images of our own alternate without new
  // allocations.
  std::swap(picture_, scratch);
  // A picture over a reader's memory is never written into.
  if (!pictureIsOwn_) scratch = QImage();
  pictureIsOwn_ = true;
  return true;
}

void AreaSelectionFrameReader::run() {
  const int w = int(std::lround(frame_.width())), h = int(std::lround(frame_.height()));
  QImage scratch;
  for (;;) {
    std::unique_lock<std::mutex> q(queueLock_);
    wake_.wait(q, [this] { return pending_ || quit_; });
    if (quit_) break;
    // Cleared before the read starts, so a request that arrives during it sets the flag again and
    // gets a read of its own.
    pending_ = false;
    reading_ = true;
    q.unlock();

    if (w > 0 && h > 0 && capture_[0]->isValid()) readOnce(next_, scratch);

    q.lock();
    reading_ = false;
    // Failed and skipped reads count too, so this tells how many requests were handled, not how
    // many pictures arrived.
    ++completed_;
    idle_.notify_all();
  }
  // Releases threads in waitUntilIdle(), whose condition also accepts quit_.
  idle_.notify_all();
}

// ---- AreaSelectionMagnificationView -----------------------------------------------------------

AreaSelectionMagnificationView::AreaSelectionMagnificationView(const QRect& frame, const Screen& screen,
                                                               QWidget* parent)
    : QWidget(parent),
      frameReader_(std::make_unique<AreaSelectionFrameReader>(screen)),
      screenSize_(float(screen.frame.width()), float(screen.frame.height())) {
  setGeometry(frame);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  frameReader_->readScreenAsyncBeginSynchronized();
}

AreaSelectionMagnificationView::~AreaSelectionMagnificationView() = default;

void AreaSelectionMagnificationView::setMagnificationCenter(Point p) {
  magnificationCenter_ = p;
  frameReader_->readScreenAsyncBeginSynchronized();
  magnifyRect_ = false;
  update();
}

void AreaSelectionMagnificationView::setMagnificationRect(const Rect& r) {
  magnificationRect_ = r;
  frameReader_->readScreenAsyncBeginSynchronized();
  magnifyRect_ = true;
  update();
}

void AreaSelectionMagnificationView::justRedraw() {
  frameReader_->readScreenAsyncBeginSynchronized();
  update();
}

// `p` and `r` are y-up while picture rows run downwards. With view height 300, picture height
// 1000, scale 3, p = (100, 900) and r the whole view, t is (-50, -850). The source is then columns
// and rows 50 to 150, drawn over 0 to 300, with row 100, which is y-up 900, in the middle.
void AreaSelectionMagnificationView::drawPoint(QPainter& painter, const QImage& pic, Point p, const Rect& r,
                                               float s) {
  const double viewH = height();
  const double picH = pic.height();
  const Point t = magnifierTranslation(p, r, s);
  const QRectF clip(r.x(), viewH - r.maxY(), r.width(), r.height());
  painter.save();
  painter.setClipRect(clip);
  // Picture pixel (u, v), rows counted from the top, lands at x = s (u + t.x) and, on the
  // widget's y-down plane, y = H − s (picH − v + t.y). Only the pixels the clip shows are drawn.
  const double u0 = std::floor(clip.left() / s - t.x), u1 = std::ceil(clip.right() / s - t.x);
  // The row formula solved for v at the clip's top edge; floor here and ceil below take in pixels
  // that are only partly visible.
  const double v0 = std::floor((clip.top() - viewH) / s + picH + t.y);
  const double v1 = std::ceil((clip.bottom() - viewH) / s + picH + t.y);
  // Near a screen edge this trims the source. The target is computed from the trimmed rectangle,
  // so the remaining pixels keep their place and the rest of the clip stays unpainted.
  const QRect source = QRect(int(u0), int(v0), int(u1 - u0), int(v1 - v0)).intersected(pic.rect());
  if (!source.isEmpty()) {
    const QRectF target(s * (source.x() + t.x), viewH - s * (picH - source.y() + t.y), s * source.width(),
                        s * source.height());
    painter.drawImage(target, pic, source);
  }
  // Drops the clip, which would otherwise cut off the next quarter in corner mode.
  painter.restore();
}

void AreaSelectionMagnificationView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // The whole drawing runs under the picture lock, so the worker cannot swap the picture or reuse
  // its memory midway.
  frameReader_->withPicture([&](const QImage& pic) {
    if (pic.isNull() || pic.width() == 0 || pic.height() == 0) {
      logLine(QStringLiteral("zero width or height"));
      return;
    }
    const Rect b(0, 0, float(width()), float(height()));
    if (!magnifyRect_) {
      drawPoint(painter, pic, magnificationCenter_, b, float(magnificationFactor_));
      return;
    }
    const QList<Rect> quarters = cornerQuarters(b);
    const QList<Point> corners = selectionCorners(magnificationRect_);
    // Corners and quarters pair up by index, so both lists must keep the same order.
    for (int i = 0; i < 4; ++i) drawPoint(painter, pic, corners[i], quarters[i], float(kCornerMagnification));
  });
}

// ---- the window --------------------------------------------------------------------------------

void AreaSelectionMagnificationWindowContentView::drawRect(GraphicsContext& ctx, const Rect&) {
  // The inset leaves room for the outline, which reaches 1 beyond the path on each side.
  Path path = Path::withRoundedRect(bounds().insetBy(5, 5), 30, 30);
  ctx.setFillColor(Color::calibratedWhite(0.2f, 0.75f));
  ctx.fillPath(path);
  path.setLineWidth(2);
  ctx.setStrokeColor(Color::whiteColor());
  ctx.strokePath(path);
}

AreaSelectionMagnificationWindow::AreaSelectionMagnificationWindow(AreaSelectionMagnificationView* view,
                                                                   QWidget* detailsView, const Screen& screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      view_(view),
      space_(coordinateSpace()) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Without a compositing manager nothing blends a translucent window with what lies behind it.
  if (screen::hasCompositingManager()) setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("Tavolux Magnifier"));
  const int detailsH = detailsView ? detailsView->height() : 0;
  // Margins of 20 all round and a gap of 10 above the details. A view 200 high with details of 60
  // gives 310: the view spans 20 to 220 from the top, the details 230 to 290.
  const int w = view->width() + 40, h = view->height() + 40 + detailsH + 10;
  resize(w, h);
  auto* background = new AreaSelectionMagnificationWindowContentView(this);
  background->setGeometry(0, 0, w, h);
  // From here the background owns the view, and the details below, and deletes them with itself.
  view->setParent(background);
  // y-up (20, details + 30) for the view, (20, 20) for the details.
  view->move(20, h - (detailsH + 30) - view->height());
  if (detailsView) {
    detailsView->setParent(background);
    detailsView->move(20, h - 20 - detailsH);
  }
  const QRectF frame = screen.frame;
  setFrameOrigin(Point(float(frame.x() + frame.width() / 4 - w / 2.0), float(frame.y() + frame.height() / 4)));
}

void AreaSelectionMagnificationWindow::setFrameOrigin(Point g) {
  // The origin is in the screen's pixels; the window's size in them is its size at the scale.
  const qreal k = devicePixelRatioF();
  // The flip to y-down needs the window's full height, because the origin is its lower-left corner
  // and move() takes the upper-left one.
  const QRect r = space_.toServer(QRectF(g.x, g.y, width() * k, height() * k));
  move(screen::qtPointForServerPoint(r.topLeft()));
}

}  // namespace tvx
