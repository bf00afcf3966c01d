#include "platform/display/PixelBuffer.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/ScreenChanges.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "recorder/ScreenSource.h"

namespace tvx::recorder {

namespace {

class X11ScreenSource : public ScreenSource {
 public:
  ~X11ScreenSource() override { setReconfigurationCallback(nullptr); }

  bool read(const QRect& rect, FrameBuffer& out) override {
    PixelBufferView view{out.width(), out.height(), out.bytesPerRow(), out.data()};
    if (rect.width() > out.width() || rect.height() > out.height()) return false;
    // The capture fills the first rect.height() rows of the memory, bottom row first.
    view.height = rect.height();
    view.width = rect.width();
    return capture_.read(rect, view, RowOrder::BottomUp);
  }

  bool readParts(const QRect& rect, const QList<QRect>& parts, FrameBuffer& out) override {
    if (rect.width() > out.width() || rect.height() > out.height()) return false;
    PixelBufferView view{rect.width(), rect.height(), out.bytesPerRow(), out.data()};
    return capture_.readParts(rect, parts, view, RowOrder::BottomUp);
  }

  void prepareToRead(const QRect& rect, FrameBuffer& scratch) override { read(rect, scratch); }

  std::optional<QRectF> screenFrame(quint32 displayId) override {
    if (auto s = screenWithDisplayId(displayId)) return s->frame;
    return std::nullopt;
  }

  std::optional<QRectF> windowFrame(quint32 windowId) override {
    if (auto w = windowInfo(windowId)) return w->frame;
    return std::nullopt;
  }

  // The reader takes the window's pixmap (Composite); only then are the window's own changes
  // the ones that count. Without Composite both stay with the screen.
  void followWindow(quint32 windowId) override {
    if (capture_.followWindow(windowId)) {
      logLine(QStringLiteral("screen capture: the pixels of window %1").arg(windowId));
      changes_.followWindow(windowId);
    } else {
      capture_.followWindow(0);
      changes_.followWindow(0);
    }
  }

  ScreenChanges waitForChanges(double deadline) override {
    ScreenChangeTracker::Changes where;
    if (!changes_.waitForChanges(deadline - Clock::current().now(), &where)) return ScreenChanges::none();
    if (where.everywhere) return ScreenChanges::all();
    // X server rectangles to global ones (y up), through the reader's conversion.
    const CoordinateSpace space = capture_.coordinateSpace();
    QList<QRect> rects;
    rects.reserve(where.rects.size());
    for (const QRect& r : where.rects) rects << space.toGlobal(r).toAlignedRect();
    // An empty region: what woke the wait was drawn before the previous answer and is in it.
    return ScreenChanges::in(std::move(rects));
  }
  void interruptWait() override { changes_.interrupt(); }

  void setReconfigurationCallback(ReconfigurationCallback callback) override {
    if (reconfigurationToken_) removeDisplayReconfigurationCallback(reconfigurationToken_);
    reconfigurationToken_ = 0;
    if (callback) reconfigurationToken_ = addDisplayReconfigurationCallback(std::move(callback));
  }

 private:
  ScreenCapture capture_;         // a connection of its own for the record loop
  ScreenChangeTracker changes_;   // and one for the timer thread's questions
  quint64 reconfigurationToken_ = 0;
};

}  // namespace

std::unique_ptr<ScreenSource> createX11ScreenSource() { return std::make_unique<X11ScreenSource>(); }

}  // namespace tvx::recorder
