// Conversion of server image rows into the read-back layout (pure, no X server).

#include <gtest/gtest.h>

#include <QtEndian>
#include <vector>

#include "platform/display/PixelBuffer.h"

using namespace tvx;

namespace {

TEST(PixelConversion, DepthTwentyFourRowsLandBottomUpWithOpaqueAlpha) {
  // 2 x 3 source, top row first: words 0x00RRGGBB with junk in the spare byte.
  const quint32 src[] = {0x12ff0000, 0x3400ff00,  // top
                         0x000000ff, 0x00ffffff,  // middle
                         0x56123456, 0x00000000}; // bottom
  PixelBuffer buffer(2, 3);
  convertServerPixels(reinterpret_cast<const uchar*>(src), 8, ServerPixelFormat{}, QSize(2, 3), buffer.view(), 3,
                      QPoint(0, 0), RowOrder::BottomUp);
  const PixelBufferView v = buffer.view();
  EXPECT_EQ(v.pixel(0, 0), 0xff123456u);  // memory row 0 = bottom row
  EXPECT_EQ(v.pixel(1, 0), 0xff000000u);
  EXPECT_EQ(v.pixel(0, 1), 0xff0000ffu);
  EXPECT_EQ(v.pixel(0, 2), 0xffff0000u);  // top row last
  EXPECT_EQ(v.pixel(1, 2), 0xff00ff00u);

  PixelBuffer top(2, 3);
  convertServerPixels(reinterpret_cast<const uchar*>(src), 8, ServerPixelFormat{}, QSize(2, 3), top.view(), 3,
                      QPoint(0, 0), RowOrder::TopDown);
  EXPECT_EQ(top.view().pixel(0, 0), 0xffff0000u);
  EXPECT_EQ(top.view().pixel(0, 2), 0xff123456u);
}

TEST(PixelConversion, PlacesAClippedPartAtItsOffset) {
  const quint32 src[] = {0x00abcdef};
  PixelBuffer buffer(4, 3);
  buffer.view().fill(QRect(0, 0, 4, 3), 0xff000000u);
  // The source pixel is column 2, row 0 from the top of a 3-row picture.
  convertServerPixels(reinterpret_cast<const uchar*>(src), 4, ServerPixelFormat{}, QSize(1, 1), buffer.view(), 3,
                      QPoint(2, 0), RowOrder::BottomUp);
  EXPECT_EQ(buffer.view().pixel(2, 2), 0xffabcdefu);
  EXPECT_EQ(buffer.view().pixel(2, 0), 0xff000000u);
}

struct FormatCase {
  const char* name;
  ServerPixelFormat format;
  std::vector<uchar> bytes;  // one pixel as the server sends it
  quint32 expected;
};

class OtherFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OtherFormats, ConvertToArgb) {
  const FormatCase& c = GetParam();
  PixelBuffer buffer(1, 1);
  convertServerPixels(c.bytes.data(), qsizetype(c.bytes.size()), c.format, QSize(1, 1), buffer.view(), 1,
                      QPoint(0, 0), RowOrder::BottomUp);
  EXPECT_EQ(buffer.view().pixel(0, 0), c.expected) << std::hex << buffer.view().pixel(0, 0);
}

const FormatCase kFormats[] = {
    // RGB565 little-endian: pure red 0xf800 -> bytes 00 f8.
    {"rgb565_red", {16, 0xf800, 0x07e0, 0x001f, false}, {0x00, 0xf8}, 0xffff0000u},
    {"rgb565_white", {16, 0xf800, 0x07e0, 0x001f, false}, {0xff, 0xff}, 0xffffffffu},
    // Mid green 0x0400 (half of 6 bits, 32/63) -> 130.
    {"rgb565_mid_green", {16, 0xf800, 0x07e0, 0x001f, false}, {0x00, 0x04}, 0xff008200u},
    // A big-endian server sending 32-bit words: bytes 00 RR GG BB.
    {"msb_first_32", {32, 0xff0000, 0x00ff00, 0x0000ff, true}, {0x00, 0x11, 0x22, 0x33}, 0xff112233u},
    // BGR order masks.
    {"bgr_masks", {32, 0x0000ff, 0x00ff00, 0xff0000, false}, {0x11, 0x22, 0x33, 0x00}, 0xff112233u},
    {"packed_24", {24, 0xff0000, 0x00ff00, 0x0000ff, false}, {0x33, 0x22, 0x11}, 0xff112233u},
};

INSTANTIATE_TEST_SUITE_P(Table, OtherFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelBuffer, ImagesComeOutTopRowFirst) {
  PixelBuffer buffer(1, 2);
  buffer.view().row(0)[0] = 0xff0000ffu;  // bottom (bottom-up memory)
  buffer.view().row(1)[0] = 0xffff0000u;  // top
  const QImage image = buffer.view().toImage(true);
  EXPECT_EQ(image.pixel(0, 0), 0xffff0000u);
  EXPECT_EQ(image.pixel(0, 1), 0xff0000ffu);
  EXPECT_EQ(buffer.bytesPerRow() % 64, 0);
  EXPECT_TRUE(PixelBuffer(0, 5).isNull());
}

}  // namespace
