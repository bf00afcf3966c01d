#pragma once
// The magnifier of the area-selection window: the screen read-back, the enlarged picture and
// the floating window around it.
//
// AreaSelectionFrameReader reads the whole screen on one worker thread of its own. A request
// while a read runs is kept as the one waiting request (later requests replace it), so reads
// never pile up. Two screen readers take turns: a read lands in the shared memory of the one
// whose picture is not shown, and the picture then swaps to it under the reader's lock, which
// drawing takes too. A drawing thus shows the last complete picture, never a half-written one,
// and the pixels are never copied (where the server's format does not allow that, a read is
// converted into a picture of our own).
//
// AreaSelectionMagnificationView draws the picture enlarged without smoothing: 3× around a
// point (centre mode) or 2× the four corners of a rectangle (corner mode).

#include <QImage>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/display/Screens.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class ScreenCapture;

class AreaSelectionFrameReader {
 public:
  // A reader of `screen` (its global frame). The worker starts at once; a reader without a
  // display connection answers empty pictures.
  explicit AreaSelectionFrameReader(const Screen& screen, const QByteArray& displayName = {});
  ~AreaSelectionFrameReader();  // waits for a running read, drops a waiting one
  AreaSelectionFrameReader(const AreaSelectionFrameReader&) = delete;
  AreaSelectionFrameReader& operator=(const AreaSelectionFrameReader&) = delete;

  bool isValid() const;
  // Asks for a read; returns at once.
  void readScreenAsyncBeginSynchronized();
  // Calls `draw` with the last complete picture (RGB32, top row first; null before the first
  // read ends) while holding the reader's lock.
  void withPicture(const std::function<void(const QImage&)>& draw);
  // Reads done so far (for tests and the benchmark).
  quint64 completedReads() const;
  // Blocks until every read asked for so far has ended.
  void waitUntilIdle();

 private:
  void run();

  bool readOnce(int reader, QImage& scratch);

  Rect frame_;
  std::unique_ptr<ScreenCapture> capture_[2];
  int next_ = 0;             // the reader whose picture is not shown (worker only)
  mutable std::mutex lock_;  // the picture
  QImage picture_;
  bool pictureIsOwn_ = true;  // NO: it lies in a reader's shared memory
  mutable std::mutex queueLock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool pending_ = false;
  bool reading_ = false;
  bool quit_ = false;
  quint64 completed_ = 0;
  std::thread worker_;
};

class AreaSelectionMagnificationView : public QWidget {
  Q_OBJECT
 public:
  AreaSelectionMagnificationView(const QRect& frame, const Screen& screen, QWidget* parent = nullptr);
  ~AreaSelectionMagnificationView() override;

  // Screen-local y-up point shown in the middle (centre mode).
  void setMagnificationCenter(Point p);
  // Selection whose corners are shown (corner mode).
  void setMagnificationRect(const Rect& r);
  // A new read-back and a redraw.
  void justRedraw();
  bool magnifiesRect() const { return magnifyRect_; }
  AreaSelectionFrameReader* frameReader() const { return frameReader_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawPoint(QPainter& painter, const QImage& picture, Point p, const Rect& yUpRect, float scale);

  std::unique_ptr<AreaSelectionFrameReader> frameReader_;
  Size screenSize_;
  Point magnificationCenter_;
  Rect magnificationRect_;
  bool magnifyRect_ = false;
  int magnificationFactor_ = 3;
};

// The rounded background of the magnifier window.
class AreaSelectionMagnificationWindowContentView : public PaintedView {
  Q_OBJECT
 public:
  using PaintedView::PaintedView;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

// The floating magnifier window: the magnifier view with the details view under it, on a
// rounded background; at the status level, never taking the keyboard.
class AreaSelectionMagnificationWindow : public QWidget {
  Q_OBJECT
 public:
  AreaSelectionMagnificationWindow(AreaSelectionMagnificationView* view, QWidget* detailsView, const Screen& screen);
  AreaSelectionMagnificationView* magnificationView() const { return view_; }
  // Moves the window's origin (global y-up).
  void setFrameOrigin(Point globalOrigin);
  Size frameSize() const { return {float(width()), float(height())}; }

 private:
  AreaSelectionMagnificationView* view_;
  CoordinateSpace space_;
};

}  // namespace tvx
