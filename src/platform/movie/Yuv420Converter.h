#pragma once
// Converts 32-bit RGB pictures to planar 4:2:0 with libswscale (bicubic chroma, accurate
// rounding), as the encoders want them. A large picture is converted in row bands on the image
// filters' threads: each band's converter is given its rows and a margin of source rows above
// and below, and only its own rows are kept, so the result is the same, bit for bit, as one
// conversion of the whole picture (the vertical chroma filter sees the same source rows).

#include <memory>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace tvx {

class FrameBuffer;

class Yuv420Converter {
 public:
  enum class Matrix { Bt601, Bt709 };
  // `banded` false converts in one go on the calling thread.
  Yuv420Converter(int width, int height, Matrix matrix, bool banded = true);
  ~Yuv420Converter();
  Yuv420Converter(const Yuv420Converter&) = delete;
  Yuv420Converter& operator=(const Yuv420Converter&) = delete;

  // Writes `source` (at least width × height) into `destination`, a writable YUV420P frame of
  // the converter's size. False when libswscale could not set up a converter.
  bool convert(const FrameBuffer& source, AVFrame* destination);
  // How many bands a conversion is split into (1: not split).
  int bandCount() const;

 private:
  struct Band;
  bool setUp();
  bool convertBand(Band& band, const FrameBuffer& source, AVFrame* destination);

  int width_, height_;
  Matrix matrix_;
  bool banded_;
  bool ready_ = false, failed_ = false;
  std::vector<std::unique_ptr<Band>> bands_;
};

}  // namespace tvx
