#include "platform/display/PixelBuffer.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/ScreenChanges.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Clock.h"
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

  void prepareToRead(const QRect& rect, FrameBuffer& scratch) override { read(rect, scratch); }

  std::optional<QRectF> screenFrame(quint32 displayId) override {
    if (auto s = screenWithDisplayId(displayId)) return s->frame;
    return std::nullopt;
  }

  std::optional<QRectF> windowFrame(quint32 windowId) override {
    if (auto w = windowInfo(windowId)) return w->frame;
    return std::nullopt;
  }

  bool waitForChanges(double deadline) override {
    return changes_.waitForChanges(deadline - Clock::current().now());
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
