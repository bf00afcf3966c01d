#pragma once
// Records an area of one screen into the screen track "Desktop Video". Frames are read only
// after the screen changed (or when a read is asked for), at most at the current frame rate,
// which the frame-rate rule adapts to the encoder's backlog and to capture falling behind: a
// still screen costs nothing.
//
// Threads: a timer thread paces the reads and runs the frame-rate rule every 0.1 s. Once the
// pacing allows a read it waits for the source to report a change (the source learns of changes
// on a connection of its own, never through the main thread's event loop) and asks the record
// loop for a frame at once, so every screen state that lasts a frame interval is read. The
// record loop reads and queues frames while the encoding worker encodes the previous ones. Both
// threads wait on Clock::current(), so tests step them with a fake clock; both ask for a
// real-time priority (or a lower nice value) where the system permits, since a read that starts
// a frame interval late reads the next state. Reconfiguration
// notices arrive on the main thread. Record modes: 0 full screen (follows resolution changes),
// 1 single window (the area follows the window), 2 fixed area, 3 area that follows the mouse
// (moved by the coordinator).
//
// Frame requests are numbered: a forced read waits until the loop has finished a read that
// began after the request, not one that was already under way. A request made while the one
// before is still waiting for the loop falls together with it (the state it was for is gone by
// the time the loop reads) and counts as a lost frame at once, so the frame-rate rule sees
// capture falling behind while it happens.
//
// Only what changed is read. The source reports where the screen changed; the timer thread
// gathers it with the request, and the loop reads into its buffer only the parts that buffer
// lacks (ScreenDamage.h) and tells the encoder which rows changed since the frame before. The
// whole area is read for the first frame and the forced last one, after the area moved or the
// screen's size changed, after a skipped request (paused, not yet writing), when the source
// cannot say where it changed, and every key-frame interval (frameRate / 2 reads), which
// bounds how long a change the source failed to report can stay in the movie.
//
// The frames a recording has are counted against the rate the user chose. While the rule has
// lowered the rate, the timer also looks for changes once every interval of the chosen rate
// between the reads it may make: a change found there is a frame the screen offered and the
// recorder did not ask for. Its damage goes with the next request, which is made as soon as the
// pacing allows it even if nothing else changes (and then reads that same state: it is counted
// once).
//
// A read that finds the screen as the frame before showed it (in the rows that changed) adds
// nothing to the track and is no frame written: the screen redrew without a change, or the
// forced last read found the last state again; or the read before it came more than an
// interval after its request and found the next state already drawn, whose own read now finds
// it once more. Only in that last case was a state lost (counted as collapsed while capture
// was busy): the track's frames are the distinct pictures the screen showed, and the counts
// say what became of every other.

#include <QPointF>
#include <QRectF>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "frontend/hotkeys/RecordingSummary.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/ScreenDamage.h"
#include "recorder/ScreenReader.h"
#include "recorder/ScreenSource.h"
#include "recorder/WriteWatch.h"

namespace tvx::recorder {

// The frame drawn around the recorded area; the record loop holds its lock from reading its
// origin until the read is done, so the frame and the read area stay together.
class RecordAreaOverlay {
 public:
  virtual ~RecordAreaOverlay() = default;
  virtual void recordRectLock() = 0;
  virtual void recordRectUnlock() = 0;
  virtual QPointF recordOrigin() const = 0;
};

// The pacing of the timer thread: reads at the frame rate on average, the first 0.001 s after
// the start, and a frame-rate check every 0.1 s. Once a read is allowed the timer waits for the
// screen to change, so a read follows a change at once: a state that lasts one interval is read
// whatever its phase against the timer. Reads are paid from a credit that grows by one per
// interval up to kMaxCredit and starts with a spare read, so a read that came late (the change
// or the thread was delayed) does not delay the ones after it; reads are at least half an
// interval apart, and any span of time holds at most its intervals plus kMaxCredit reads.
class FramePacer {
 public:
  static constexpr double kMaxCredit = 3.0;
  void start(double now, int rate);
  // True when a read may be made at `now`.
  bool readAllowed(double now) const { return now >= nextAllowed(); }
  // A read was asked for at `now`.
  void didRead(double now);
  // The earliest time a read is allowed.
  double nextAllowed() const;
  // True when the 0.1 s check is due at `now`.
  bool checkDue(double now);
  // A new rate, from `now` on.
  void renew(double now, int rate);
  double interval() const { return interval_; }
  double nextCheck() const { return nextCheck_; }
  double nextWake() const { return std::min(nextAllowed(), nextCheck_); }

 private:
  double creditAt(double now) const { return std::min(kMaxCredit, credit_ + (now - creditTime_) / interval_); }
  double interval_ = 1.0, nextCheck_ = 0;
  double credit_ = 0, creditTime_ = 0;  // reads allowed at creditTime_
  double lastRead_ = -1e300;
};

class ScreenRecorder : public PixelBufferRecorder {
  TVX_OBJECT(ScreenRecorder, PixelBufferRecorder)
 public:
  // The capture width for a requested width: outside full-screen mode rounded up to a multiple
  // of 16 unless that passes the screen's width, which is then used.
  static int captureWidth(int mode, double requestedWidth, double screenWidth);

  // How long before its read a picture may have been made for the frame to take the slot of
  // its making (ScreenSource::timeOfLastRead()); a stream steadily about this late keeps the
  // slots of making throughout (ScreenRecorder.cpp).
  static constexpr double kMadeBeforeReadLimit = 0.5;

  ScreenRecorder() = default;
  ~ScreenRecorder() override;
  // `rect` is the capture rectangle (global); false when there is no screen source.
  bool initWithRecordRect(const QRectF& rect, quint32 displayId, std::shared_ptr<ScreenSource> source);

  FourCC codecType() const override { return fourCC("rle "); }
  int trackLayer() const override { return 0; }
  bool needsOwnBufferPool() const override { return true; }
  bool poolIsBottomUp() const override { return true; }
  bool isAVideoRecorder() const override { return true; }
  // The rule's budget: the frames that may wait in the pipeline, and the one the encoder is
  // working on, which is no backlog. Without it a pipeline of three large frames (2560 x 1440
  // and up) would count the frame in hand as 33% of the budget taken and lower the rate at
  // every check while the encoder works, whether frames wait or not.
  int frameBudget() const override { return pipelineDepth() + 1; }
  // A read that finds the picture of the frame before is no frame of the track (see above).
  bool skipsUnchangedFrames() const override { return true; }
  int minimumNumberOfPixelBuffers() const override { return maxFrameRate(); }
  int maximumNumberOfPixelBuffers() const override { return 3 * maxFrameRate(); }
  QString trackName() const override;
  // The bands of a frame are encoded on several threads (the same samples whatever their
  // number).
  void adjustEncoderSettings(VideoEncoderSettings& settings) const override;

  // Mode 1: the recorded window; the source reads its own pixels from now on where it can.
  void setWindowNumber(quint32 window);
  void setRecordAreaOverlayWindow(RecordAreaOverlay* overlay) { overlay_ = overlay; }
  // Mode 3: the coordinator moves the area (unaligned) and asks for a frame.
  void moveCaptureRect(const QRectF& rect);
  QRectF currentCaptureRect() const;

  // Also lets the source get ready to read, so the first frames are read as fast as the rest.
  void prepareForRecordWithMovie(MovieWriter& movie) override;
  void startRecord() override;
  void stopRecord() override;
  // Also reads the movie's first frame at once, whatever the pacing: the reads before it (the
  // source's first delivery) were not recorded, and the pacing would hold the first one back
  // for up to a frame interval after them.
  void setWriteToMovie() override;
  // Reads one frame now whatever the screen did, and returns when it is queued.
  void forceReadOneFrame();
  void setScreenChanged(bool changed);
  // The timer's action once a read is allowed: waits until `deadline` for a change (from the
  // source or setScreenChanged) and turns it into a frame request; answers whether it asked.
  // A request while the previous one still waits for the loop falls together with it and
  // counts as a lost frame.
  bool readScreenAndCompress(double deadline);
  // The timer's look between reads while the rate is lowered: takes what changed without
  // asking for a frame (see above).
  void lookForUnaskedChange();
  // The recorded window's capture rectangle (mode 1), if the window still exists.
  std::optional<QRectF> rectForWindow() const;
  // Display reconfiguration notices (main thread).
  void displayReconfigured(quint32 displayId, quint32 flags);
  void displayConfigurationChangedWhileRecording();

  // Diagnostics for tests and benchmarks: reads, those that read only parts of the area, and
  // the pixels read; frame requests.
  int framesRead() const { return framesRead_; }
  int framesReadInParts() const { return framesReadInParts_; }
  quint64 pixelsRead() const { return pixelsRead_; }
  int framesRequested() const { return framesRequested_; }
  // Intervals of the chosen rate in which the screen changed and no frame was asked for,
  // because the rule had lowered the rate (see above).
  unsigned framesNotAskedFor() const { return notAsked_; }
  // The track against the chosen rate, for the end line (once the encoder has drained).
  RecordingRateSummary rateSummary() const;
  int timerRenewals() const { return timerRenewals_; }
  // Frame requests the record loop has not finished yet.
  quint64 requestsPending() const {
    std::lock_guard lock(countMutex_);
    return requested_ - served_;
  }
  // Whether writing the movie was found holding the recording back (WriteWatch.h; logged once).
  bool diskBehind() const { return diskBehind_; }
  bool isChangingDisplayConfiguration() const { return currentlyChanging_; }
  bool displayRemoved() const { return displayRemoved_; }

 protected:
  // Times the worker's frames for the write watch (WriteWatch.h).
  void willEncode(const FrameRecord& record) override;

 private:
  void timerThreadBody();
  void recordLoopBody();
  // Reads and queues one frame; `changes` is what the source reported since the read before,
  // `whole` asks for the whole area, `askedAt` is when it was asked for.
  void recordOneFrame(int mode, Damage changes, bool whole, double askedAt);
  // A frame asked for and lost before it could be queued (counted while recording).
  void lostBeforeQueueing(Loss loss);
  // Whether a frame asked for now would be part of the movie.
  bool recordingNow() const { return writeToMovie() && !paused(); }
  // `rect` (global) relative to the recording screen's origin, as the reader takes it.
  QRectF screenRelative(const QRectF& rect) const;
  bool startThread(std::thread& thread, void (ScreenRecorder::*body)());

  std::shared_ptr<ScreenSource> source_;
  Ref<ScreenReader> reader_;
  quint32 displayId_ = 0;
  std::atomic<quint32> windowNumber_{0};
  RecordAreaOverlay* overlay_ = nullptr;

  mutable std::mutex countMutex_;  // guards the request state below and pairs with the conditions
  std::condition_variable countCv_;   // the record loop waits for a request
  std::condition_variable servedCv_;  // a forced read waits for its request to be served
  std::condition_variable timerCv_;   // the timer thread waits for its next tick or the stop
  bool screenChanged_ = false;
  bool recordOnceEvenIfClean_ = false;
  bool changeTaken_ = false;         // a look took a change: the next read is wanted
  bool changeTakenCounted_ = false;  // and counted it as not asked for
  bool startReadDue_ = false;  // the real start came: the timer reads now
  Damage pendingChanges_;       // reported since the loop took the last request
  bool wholeRequested_ = false;  // the next read reads the whole area (a forced read)
  quint64 requested_ = 0;  // number of the latest frame request
  quint64 taken_ = 0;      // the latest request the loop has taken (it serves all up to it)
  quint64 served_ = 0;     // the latest request the loop has finished (read or skipped)
  double requestedAt_ = 0;  // when the latest request was made
  bool loopBusy_ = false;  // between taking a request and finishing it
  bool loopEnded_ = false;

  mutable std::mutex rectMutex_;  // captureRect_ and pool_ between the main thread and the loop
  std::thread timerThread_, recordThread_;

  // Display reconfiguration bookkeeping (main thread writes, the loop reads).
  int numDisplaysChanging_ = 0;
  std::atomic<bool> currentlyChanging_{false}, displayRemoved_{false}, displayReconfiguredFlag_{false};

  // Record loop only: the damage of past reads, the damage of frames that did not reach the
  // encoder, the reads counted, the area and pool of the read before.
  DamageHistory history_;
  Damage unqueuedChanges_;
  uint64_t reads_ = 0;
  int readsSinceWhole_ = 0;
  std::optional<double> madeDelay_;  // of the frame before, when it went where it was made
  QRect lastArea_;
  std::shared_ptr<FrameBufferPool> lastPool_;
  bool lastReadLate_ = false;  // the read before ended more than an interval after its request

  std::atomic<int> framesRead_{0}, framesReadInParts_{0}, framesRequested_{0}, timerRenewals_{0};
  std::atomic<unsigned> notAsked_{0};

  // Encoding worker only: the frame it began last, the movie's size then, the frames pending.
  std::optional<std::chrono::steady_clock::time_point> workStarted_;
  uint64_t bytesAtStart_ = 0;
  unsigned pendingAtStart_ = 0;
  WriteWatch writeWatch_;
  std::atomic<bool> diskBehind_{false};
  std::atomic<quint64> pixelsRead_{0};
};

}  // namespace tvx::recorder
