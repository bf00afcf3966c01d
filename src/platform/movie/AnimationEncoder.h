#pragma once
// Encoder of the QuickTime Animation format ('rle '): 32-bit ARGB with alpha or 24-bit RGB,
// lossless, made for screen recordings where little changes from one frame to the next.
//
// A sample is a 4-byte size (of the whole sample), a 2-byte header and the coded lines. Key
// frames (header 0) code every line. Other frames (header 8) name the band of lines that changed
// since the previous frame (start line and line count) and, inside each line, skip the pixels
// that did not change. A frame equal to the previous one is the size and a zero header alone
// (6 bytes), which decoders treat as "nothing changed".
//
// A line is a skip byte (pixels to skip + 1) and codes: 0 (another skip byte follows), -1 (end
// of the line), 1..127 (that many literal pixels follow), -2..-128 (the next pixel repeated
// that often). Pixels are the bytes A R G B (32-bit) or R G B (24-bit), from the premultiplied
// words 0xAARRGGBB of the frame buffers. Runs of two or more equal pixels become repeat codes,
// everything else literals; each line is coded in one greedy pass, which costs far less than
// searching for the shortest coding and gives nearly the same size on screen content. Where
// every pixel differs from its neighbour and from the frame before (noise, a playing video),
// the literals' extents are found and their pixels stored four at a time.
//
// Lines are coded independently of each other, so a frame is coded in fixed bands of
// kBandRows lines on several threads, each band straight into the sample at a place with the
// room its lines took the frame before (lines beyond it are coded beside), and the bands are
// then moved together in order: the sample is the same byte for byte whatever the thread
// count, and a frame costs no memory beyond its sample. On steady content the rooms fit and
// little moves. Large samples are made in buffers the encoder reuses once nothing else holds
// them, so a frame of a full-screen recording maps no fresh memory. A caller that knows which
// lines changed since the previous frame says so, and a delta frame then compares only those.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/movie/FrameBuffer.h"

namespace tvx {

class AnimationEncoder {
 public:
  // `keyFrameInterval`: a key frame at least every that many frames (0 or less: only the first
  // and forced ones). Sizes up to 65535 (the format's line numbers are 16 bits).
  static std::unique_ptr<AnimationEncoder> create(int width, int height, bool alpha, int keyFrameInterval,
                                                  QString* error = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  bool alpha() const { return alpha_; }
  int depth() const { return alpha_ ? 32 : 24; }
  static constexpr int kBandRows = 32;

  // Threads that code a frame's bands (the caller's included); 1 after create. The samples do
  // not depend on it. The bands are shared out only while frames are costly, when the frame
  // before took more than `shareAbove` seconds of work (sharing cheap frames costs more
  // processor time than it saves: the work is mostly memory traffic).
  static constexpr double kShareAbove = 0.004;
  void setThreadCount(int threads, double shareAbove = kShareAbove);
  int threadCount() const;
  // Whether the line coding uses vector code where the processor has it (the default). The
  // plain code gives the same bytes: tests compare the two (all encoders of the process).
  static void setVectorCode(bool use);
  static bool usesVectorCode();

  // Encodes the top-left width x height pixels of `frame` (at least that large; rows read
  // through scanLine, so bottom-up buffers work) as the next sample. The first frame, forced
  // frames and every keyFrameInterval-th frame after the last key frame are key frames;
  // `*keyFrame` tells which this one was. A delta frame compares only the rows
  // [firstChanged, endChanged) with the previous frame and takes the others as unchanged.
  QByteArray encode(const FrameBuffer& frame, bool forceKeyFrame, bool* keyFrame = nullptr, int firstChanged = 0,
                    int endChanged = INT32_MAX);

  // The previous frame once more, without its picture: "nothing changed", or a key frame
  // coded from the frame the encoder keeps where one is due. Empty before the first frame.
  QByteArray repeat(bool* keyFrame = nullptr);

  // Whether the rows [firstChanged, endChanged) of `frame` are the previous frame's: a delta
  // frame would be "nothing changed". False before the first frame.
  bool isUnchanged(const FrameBuffer& frame, int firstChanged = 0, int endChanged = INT32_MAX) const;

  // Forgets the previous frame: the next one is a key frame.
  void reset() { havePrevious_ = false; }
  ~AnimationEncoder();

 private:
  AnimationEncoder();
  struct Band;
  class Workers;
  // Runs fn(band) for every band in [0, count), on the workers and the caller.
  void forEachBand(int count, const std::function<void(int)>& fn);

  int width_ = 0, height_ = 0;
  bool alpha_ = true;
  int keyFrameInterval_ = 0;
  int framesSinceKey_ = 0;
  bool havePrevious_ = false;
  std::vector<uint32_t> previous_;  // the last frame as the decoder holds it, rows of width_
  std::vector<Band> bands_;         // the current frame's bands: their rows and place in the sample
  size_t lineBound_ = 0;            // the most bytes one line can take
  std::unique_ptr<Workers> workers_;
  double shareAbove_ = kShareAbove;
  double lastCost_ = 0;  // seconds of work the frame before took (its time on each thread)
  bool sharing_ = false;  // this frame's bands are shared out

  // Samples of at least kReusedSample bytes are made in buffers kept for reuse once nothing
  // else holds them (the movie has written them): a frame costs no fresh memory of its size,
  // and the buffers are as many as are alive at once (kKeptSamples at most). A buffer grows
  // with a sixteenth to spare; one with more than kKeptSlack (and an eighth of its sample)
  // beyond its sample gives that back, and one unused for kIdleFrames frames goes.
  static constexpr size_t kReusedSample = size_t(1) << 20;
  static constexpr size_t kKeptSlack = size_t(1) << 20;
  static constexpr int kKeptSamples = 4;
  static constexpr int kIdleFrames = 60;
  struct Kept {
    QByteArray bytes;
    int idle = 0;
  };
  std::vector<Kept> kept_;
  // A buffer of `bytes` (uninitialised) for a sample; and one to keep for later samples.
  QByteArray sampleBuffer(size_t bytes);
  void keepSampleBuffer(const QByteArray& sample);
};

}  // namespace tvx
