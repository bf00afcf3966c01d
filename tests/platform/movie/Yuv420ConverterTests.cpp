// The RGB to 4:2:0 conversion in row bands on the filter threads gives the same bytes as one
// conversion of the whole picture, for sizes that split into bands and sizes that do not, from
// top-down and bottom-up pictures.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <random>
#include <vector>

#include "platform/imaging/FilterThreads.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/Yuv420Converter.h"

namespace tvx {
namespace {

struct Yuv {
  AVFrame* frame = av_frame_alloc();
  Yuv(int w, int h) {
    frame->width = w;
    frame->height = h;
    frame->format = AV_PIX_FMT_YUV420P;
    EXPECT_GE(av_frame_get_buffer(frame, 0), 0);
  }
  ~Yuv() { av_frame_free(&frame); }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; ++p) {
      const int rows = p ? (frame->height + 1) / 2 : frame->height, width = p ? (frame->width + 1) / 2 : frame->width;
      for (int r = 0; r < rows; ++r) {
        const uint8_t* line = frame->data[p] + ptrdiff_t(r) * frame->linesize[p];
        out.insert(out.end(), line, line + width);
      }
    }
    return out;
  }
};

// Noise with smooth stripes: the chroma filter sees sharp and gentle changes at every band edge.
FrameBufferRef noisyPicture(int w, int h, bool bottomUp) {
  auto picture = FrameBuffer::create(w, h, bottomUp);
  std::mt19937 random(uint32_t(w * 31 + h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t noise = random() & 0xFFFFFF;
      const uint32_t stripe = uint32_t((y * 3) & 255) << 16 | uint32_t((x + y) & 255) << 8;
      picture->setPixel(x, y, 0xFF000000u | ((x / 16 + y / 16) % 2 ? noise : stripe));
    }
  return picture;
}

TEST(Yuv420Converter, BandsGiveTheBytesOfOneWholeConversion) {
  // Bands run on four filter threads whatever the machine has.
  setFilterThreadCount(4);
  struct Case {
    int w, h;
    bool bottomUp;
    bool split;
  };
  for (const Case& c : std::vector<Case>{{1920, 1080, false, true},
                                         {1920, 1080, true, true},
                                         {1366, 768, false, true},
                                         {1280, 720, true, true},
                                         {640, 272, false, true},   // exactly two bands
                                         {640, 270, false, false},  // too short to split
                                         {1281, 721, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.bottomUp ? " bottom-up" : ""));
    const auto picture = noisyPicture(c.w, c.h, c.bottomUp);
    for (auto matrix : {Yuv420Converter::Matrix::Bt709, Yuv420Converter::Matrix::Bt601}) {
      Yuv420Converter banded(c.w, c.h, matrix), whole(c.w, c.h, matrix, false);
      EXPECT_EQ(banded.bandCount() > 1, c.split);
      EXPECT_EQ(whole.bandCount(), 1);
      Yuv a(c.w, c.h), b(c.w, c.h);
      ASSERT_TRUE(banded.convert(*picture, a.frame));
      ASSERT_TRUE(whole.convert(*picture, b.frame));
      EXPECT_TRUE(a.bytes() == b.bytes());
      // A second picture through the same converters (contexts and scratch are reused).
      ASSERT_TRUE(banded.convert(*noisyPicture(c.w, c.h, !c.bottomUp), a.frame));
      ASSERT_TRUE(whole.convert(*noisyPicture(c.w, c.h, !c.bottomUp), b.frame));
      EXPECT_TRUE(a.bytes() == b.bytes());
    }
  }
  setFilterThreadCount(0);
}

TEST(Yuv420Converter, RefusesAPictureSmallerThanItsSize) {
  Yuv420Converter converter(64, 64, Yuv420Converter::Matrix::Bt709);
  Yuv out(64, 64);
  EXPECT_FALSE(converter.convert(*FrameBuffer::create(64, 63), out.frame));
}

}  // namespace
}  // namespace tvx
