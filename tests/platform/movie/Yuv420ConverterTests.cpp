// The RGB to 4:2:0 conversion: the vector code, the plain code and the conversion in bands on any
// number of filter threads give the same bytes, for sizes that split into bands and odd ones,
// from top-down and bottom-up pictures; the samples are those of the standard's limited range,
// chroma the mean of its 2 × 2 pixels, alpha ignored.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <random>
#include <vector>

#include "platform/imaging/FilterThreads.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/Yuv420Converter.h"

namespace tvx {
namespace {

std::vector<uint8_t> bytesOf(const Yuv420Picture& p) {
  std::vector<uint8_t> out;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane ? (p.height() + 1) / 2 : p.height(), width = plane ? (p.width() + 1) / 2 : p.width();
    for (int r = 0; r < rows; ++r) {
      const uint8_t* line = p.plane(plane) + ptrdiff_t(r) * p.stride(plane);
      out.insert(out.end(), line, line + width);
    }
  }
  return out;
}

// Noise with smooth stripes and saturated corners: every lane of the vector code sees sharp and
// gentle changes, extremes and alpha of every value.
FrameBufferRef noisyPicture(int w, int h, bool bottomUp) {
  auto picture = FrameBuffer::create(w, h, bottomUp);
  std::mt19937 random(uint32_t(w * 31 + h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t noise = random();
      const uint32_t stripe = 0xff000000u | uint32_t((y * 3) & 255) << 16 | uint32_t((x + y) & 255) << 8;
      const uint32_t extreme = (x + y) % 3 ? 0xffffffffu : 0xff000000u;
      picture->setPixel(x, y, (x / 16 + y / 16) % 3 == 0 ? noise : (x / 16 + y / 16) % 3 == 1 ? stripe : extreme);
    }
  return picture;
}

TEST(Yuv420Converter, VectorPlainAndBandedConversionsGiveTheSameBytes) {
  struct Case {
    int w, h;
    bool bottomUp;
    bool split;
  };
  for (const Case& c : std::vector<Case>{{1920, 1080, false, true},
                                         {1920, 1080, true, true},
                                         {1366, 768, false, true},
                                         {1281, 721, false, true},  // odd: the last column and row repeat
                                         {640, 128, false, true},   // exactly two bands
                                         {640, 126, false, false},  // too short to split
                                         {33, 3, true, false},      // a vector's width and a tail
                                         {15, 2, false, false},     // narrower than a vector
                                         {1, 1, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.bottomUp ? " bottom-up" : ""));
    for (auto matrix : {Yuv420Converter::Matrix::Bt709, Yuv420Converter::Matrix::Bt601}) {
      Yuv420Converter plain(c.w, c.h, matrix, false);
      plain.setVectorCode(false);
      ASSERT_EQ(plain.bandCount(), 1);
      auto reference = Yuv420Picture::create(c.w, c.h);
      for (int picture = 0; picture < 2; ++picture) {
        const auto source = noisyPicture(c.w + picture, c.h, c.bottomUp != bool(picture));
        ASSERT_TRUE(plain.convert(*source, *reference));
        const std::vector<uint8_t> want = bytesOf(*reference);
        for (bool vector : {false, true})
          for (int threads : {1, 4, 8}) {
            SCOPED_TRACE(testing::Message() << (vector ? "vector" : "plain") << " code on " << threads << " threads");
            setFilterThreadCount(threads);
            Yuv420Converter banded(c.w, c.h, matrix);
            banded.setVectorCode(vector);
            EXPECT_EQ(banded.bandCount() > 1, c.split);
            auto out = Yuv420Picture::create(c.w, c.h);
            ASSERT_TRUE(banded.convert(*source, *out));
            EXPECT_TRUE(bytesOf(*out) == want);
          }
      }
    }
  }
  setFilterThreadCount(0);
  if (!Yuv420Converter::vectorCodeAvailable()) GTEST_SKIP() << "this processor has no AVX2: the vector code was not run";
}

// The samples of one colour over a picture, in BT.601 or BT.709.
struct Samples {
  int y, cb, cr;
};

Samples samplesOf(uint32_t argb, Yuv420Converter::Matrix matrix) {
  auto source = FrameBuffer::create(4, 2);
  source->fill(argb);
  Yuv420Converter converter(4, 2, matrix);
  auto out = Yuv420Picture::create(4, 2);
  EXPECT_TRUE(converter.convert(*source, *out));
  return {out->plane(0)[0], out->plane(1)[0], out->plane(2)[0]};
}

// The standard's values in limited range, rounded: Y = 16 + 219 E'y, Cb = 128 + 224 E'pb, ...
Samples expected(double r, double g, double b, double kr, double kb) {
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  return {int(std::lround(16 + 219 * y)), int(std::lround(128 + 224 * (b - y) / (2 * (1 - kb)))),
          int(std::lround(128 + 224 * (r - y) / (2 * (1 - kr))))};
}

TEST(Yuv420Converter, SamplesAreTheStandardsInLimitedRange) {
  struct Case {
    uint32_t argb;
    double r, g, b;
  };
  const std::vector<Case> colours = {{0xff000000u, 0, 0, 0},       {0xffffffffu, 1, 1, 1},
                                     {0xff808080u, 128 / 255.0, 128 / 255.0, 128 / 255.0},
                                     {0xffff0000u, 1, 0, 0},       {0xff00ff00u, 0, 1, 0},
                                     {0xff0000ffu, 0, 0, 1},       {0xff3366ccu, 0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0},
                                     {0x80800000u, 128 / 255.0, 0, 0}};  // alpha ignored: over black
  for (const Case& c : colours) {
    for (auto [matrix, kr, kb] : {std::tuple{Yuv420Converter::Matrix::Bt601, 0.299, 0.114},
                                  std::tuple{Yuv420Converter::Matrix::Bt709, 0.2126, 0.0722}}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.argb << (matrix == Yuv420Converter::Matrix::Bt601 ? " BT.601" : " BT.709"));
      const Samples got = samplesOf(c.argb, matrix), want = expected(c.r, c.g, c.b, kr, kb);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.cb, want.cb);
      EXPECT_EQ(got.cr, want.cr);
    }
  }
  // Greys have no chroma at all.
  for (uint32_t v = 0; v < 256; v += 5) {
    const Samples s = samplesOf(0xff000000u | v << 16 | v << 8 | v, Yuv420Converter::Matrix::Bt709);
    EXPECT_EQ(s.cb, 128) << v;
    EXPECT_EQ(s.cr, 128) << v;
  }
}

TEST(Yuv420Converter, ChromaIsTheMeanOfItsPixelsAndOddEdgesRepeat) {
  // 3 × 3: one red pixel in each 2 × 2 block's corner; the last column and row have one pixel
  // (or two) of their own, repeated to make up the block.
  auto source = FrameBuffer::create(3, 3);
  source->fill(0xff000000u);
  source->setPixel(0, 0, 0xffff0000u);
  source->setPixel(2, 0, 0xffff0000u);
  source->setPixel(0, 2, 0xffff0000u);
  source->setPixel(2, 2, 0xffff0000u);
  Yuv420Converter converter(3, 3, Yuv420Converter::Matrix::Bt709);
  auto out = Yuv420Picture::create(3, 3);
  ASSERT_TRUE(converter.convert(*source, *out));
  const Samples red = expected(1, 0, 0, 0.2126, 0.0722);
  auto cr = [&](int x, int y) { return int(out->plane(2)[ptrdiff_t(y) * out->stride(2) + x]); };
  EXPECT_EQ(cr(0, 0), int(std::lround(128 + (red.cr - 128) / 4.0)));  // one of four
  EXPECT_EQ(cr(1, 0), int(std::lround(128 + (red.cr - 128) / 2.0)));  // the last column: one of two, twice
  EXPECT_EQ(cr(0, 1), int(std::lround(128 + (red.cr - 128) / 2.0)));  // the last row
  EXPECT_EQ(cr(1, 1), red.cr);                                        // the corner pixel alone
  EXPECT_EQ(out->plane(0)[0], red.y);
  EXPECT_EQ(out->plane(0)[1], 16);
}

TEST(Yuv420Converter, RefusesAPictureSmallerThanItsSize) {
  Yuv420Converter converter(64, 64, Yuv420Converter::Matrix::Bt709);
  auto out = Yuv420Picture::create(64, 64);
  EXPECT_FALSE(converter.convert(*FrameBuffer::create(64, 63), *out));
  EXPECT_FALSE(converter.convert(*FrameBuffer::create(64, 64), *Yuv420Picture::create(64, 62)));
}

}  // namespace
}  // namespace tvx
