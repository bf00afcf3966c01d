#pragma once
// Tells from the encoding worker's times whether writing the movie holds a recording back. For
// each frame the worker took from the queue without waiting for it, it reports the seconds the
// frame before took (encoding it and writing its sample), the seconds of those spent encoding,
// and the bytes the movie grew by. Over each window of kWindow such frames: when they took
// longer than the interval between frames and writing took longer than encoding, the disk
// cannot take the data rate (lossless full-motion frames make hundreds of megabytes a second).

#include <QString>
#include <cstdint>

namespace tvx::recorder {

class WriteWatch {
 public:
  static constexpr int kWindow = 30;

  explicit WriteWatch(double interval = 1.0 / 30) : interval_(interval) {}
  void setInterval(double interval) { interval_ = interval; }

  // One frame's times; true the first time the disk is found behind (the line says it then).
  bool frameDone(double workSeconds, double encodeSeconds, uint64_t bytes) {
    work_ += workSeconds;
    encode_ += encodeSeconds;
    bytes_ += bytes;
    if (++frames_ < kWindow) return false;
    const double perFrame = work_ / frames_, writing = (work_ - encode_) / frames_;
    const bool behind = perFrame > interval_ && writing > encode_ / frames_;
    const bool first = behind && !behind_;
    if (first) {
      behind_ = true;
      writeSeconds_ = writing;
      frameBytes_ = double(bytes_) / frames_;
    }
    frames_ = 0;
    work_ = encode_ = 0;
    bytes_ = 0;
    return first;
  }
  bool diskBehind() const { return behind_; }

  // "the disk takes the movie at 212 MB/s, the recording makes 498 MB/s at 60 fps (writing a
  // frame takes 39.1 ms): frames are lost"
  QString line(int rate) const {
    const double taken = writeSeconds_ > 0 ? frameBytes_ / writeSeconds_ / 1e6 : 0;
    return QStringLiteral("the disk takes the movie at %1 MB/s, the recording makes %2 MB/s at %3 fps "
                          "(writing a frame takes %4 ms): frames are lost")
        .arg(taken, 0, 'f', 0)
        .arg(frameBytes_ * rate / 1e6, 0, 'f', 0)
        .arg(rate)
        .arg(writeSeconds_ * 1e3, 0, 'f', 1);
  }

 private:
  double interval_;
  int frames_ = 0;
  double work_ = 0, encode_ = 0;
  uint64_t bytes_ = 0;
  bool behind_ = false;
  double writeSeconds_ = 0, frameBytes_ = 0;  // of the window that found it
};

}  // namespace tvx::recorder
