#pragma once
// Converts 32-bit RGB pictures (the frame buffers' premultiplied words, alpha ignored, so a
// picture lies over black) to planar 4:2:0 in limited range, BT.601 or BT.709, as the encoders
// want them: in one pass over each pair of rows, luma of every pixel and each chroma sample from
// the mean of its 2 × 2 pixels (a column or row beyond an odd edge repeats the last). Integer
// arithmetic throughout: the vector code (AVX2, where the processor has it) gives the same bytes
// as the plain code, and pairs of rows are converted in fixed bands on the image filters'
// threads, so the result does not depend on the thread count either.

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;

namespace tvx {

class FrameBuffer;

// A 4:2:0 picture in three planes of 8-bit samples, as the H.264 and MPEG-4 encoders take it:
// luma at the picture's size, each chroma plane at half its width and height (rounded up).
class Yuv420Picture {
 public:
  // No picture when the memory cannot be had.
  static std::shared_ptr<Yuv420Picture> create(int width, int height);
  ~Yuv420Picture();
  Yuv420Picture(const Yuv420Picture&) = delete;
  Yuv420Picture& operator=(const Yuv420Picture&) = delete;

  int width() const;
  int height() const;
  // Plane 0 is luma (Y), 1 and 2 are Cb and Cr.
  uint8_t* plane(int index);
  const uint8_t* plane(int index) const;
  int stride(int index) const;
  // The planes may be written: an encoder that still holds the last ones keeps them, and the
  // picture gets new memory (its samples are then undefined). False when none can be had.
  bool makeWritable();
  // The picture as libavcodec's frame (for the encoders).
  AVFrame* frame() const { return frame_; }

 private:
  Yuv420Picture() = default;
  AVFrame* frame_ = nullptr;
};

class Yuv420Converter {
 public:
  enum class Matrix { Bt601, Bt709 };
  // `banded` false converts in one go on the calling thread.
  Yuv420Converter(int width, int height, Matrix matrix, bool banded = true);
  ~Yuv420Converter();
  Yuv420Converter(const Yuv420Converter&) = delete;
  Yuv420Converter& operator=(const Yuv420Converter&) = delete;

  // Writes `source` (at least width × height; its top-left part) into `destination`, a
  // writable YUV420P frame of the converter's size. False when the source is too small.
  bool convert(const FrameBuffer& source, AVFrame* destination);
  // The same into a picture of the converter's size (made writable first).
  bool convert(const FrameBuffer& source, Yuv420Picture& destination);
  // How many bands a conversion is split into (1: not split).
  int bandCount() const;
  // The vector code is used where the processor has it; off, the plain code runs.
  void setVectorCode(bool on) { vector_ = on; }
  static bool vectorCodeAvailable();

 private:
  struct Planes {
    uint8_t* data[3];
    int stride[3];
  };
  bool convert(const FrameBuffer& source, const Planes& out);

  int width_, height_;
  Matrix matrix_;
  bool banded_;
  bool vector_ = true;
};

}  // namespace tvx
