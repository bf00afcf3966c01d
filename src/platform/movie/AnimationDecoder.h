#pragma once
// Decoder of the QuickTime Animation format ('rle ') at 24 and 32 bits per pixel, the depths the
// recorder writes (AnimationEncoder.h describes the format). A sample is applied to the picture
// of the frame before it: a key frame codes every line, a delta frame only the band of lines
// that changed and, inside those, only the pixels that changed, so decoding costs what changed
// rather than the picture. Pixels become native 32-bit words 0xAARRGGBB (24-bit ones, and
// 32-bit ones when asked to be opaque, with alpha 255).
//
// A sample is checked whole before anything is written: a damaged one leaves the picture as it
// was. Other depths (1, 2, 4, 8 and 16 bits) are libavcodec's.

#include <QString>
#include <cstddef>
#include <cstdint>

namespace tvx {

class FrameBuffer;

class AnimationDecoder {
 public:
  static bool handlesDepth(int depth) { return depth == 24 || depth == 32; }
  AnimationDecoder(int width, int height, int depth);

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }

  // The rows a sample changes, [first, end); empty when it changes nothing.
  struct Lines {
    int first = 0, end = 0;
    bool isEmpty() const { return end <= first; }
  };

  // Checks a sample: the lines it changes, or false with the reason when it is damaged (a code
  // reaching outside its line, a band outside the picture, data ending inside a line).
  bool check(const uint8_t* data, size_t size, Lines* lines, QString* error) const;
  // Applies a checked sample to `picture` (at least width × height).
  void apply(const uint8_t* data, size_t size, FrameBuffer& picture, bool opaque) const;

 private:
  // Walks the sample's lines; with a picture it writes them, without it only checks them.
  bool walk(const uint8_t* data, size_t size, FrameBuffer* picture, bool opaque, Lines* lines, QString* error) const;

  int width_, height_, depth_;
};

}  // namespace tvx
