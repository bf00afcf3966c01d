// Fuzz target: the Animation ('rle ') decoder, which reads every imported Animation movie. An
// input is u16 width, u16 height (both big-endian, taken modulo 512, at least 1), a byte whose
// lowest bit picks the depth (24 or 32 bits), and one sample (the rest). The check must answer
// without reading outside the sample; a sample that checks must apply to a picture of the
// size without writing outside it, changing only the lines the check named; both in time
// proportional to the picture and the sample (FuzzWork.h).
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seeds there first (the
// checked-in corpus, tests/fuzz/corpus/animation_decoder, was made so): key and difference
// frames of our encoder, flat and noisy, at both depths' picture sizes.

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzWork.h"
#include "platform/movie/AnimationDecoder.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"

namespace {

using namespace tvx;

QByteArray header(int width, int height, int depth) {
  QByteArray h;
  h += char(width >> 8), h += char(width), h += char(height >> 8), h += char(height);
  h += char(depth == 32 ? 1 : 0);
  return h;
}

void writeSeeds(const QString& folder) {
  QDir().mkpath(folder);
  int n = 0;
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{16, 16}, {33, 7}}) {
    VideoEncoderSettings settings;
    settings.codec = fourCC("rle ");
    settings.width = width;
    settings.height = height;
    auto encoder = VideoEncoder::create(settings);
    if (!encoder) abort();
    std::vector<EncodedSample> out;
    uint32_t x = 12345;
    for (int i = 0; i < 4; ++i) {
      auto frame = FrameBuffer::create(width, height);
      frame->fill(0xFF203040u);
      if (i >= 2)
        for (int y = 0; y < height; ++y)
          for (int px = 0; px < width; px += 1 + i) frame->setPixel(px, y, (x = x * 1664525u + 1013904223u) | 0xFF000000u);
      encoder->encode(*frame, i * 100, false, &out);
    }
    encoder->complete(400, &out);
    for (const EncodedSample& s : out) {
      QFile f(QDir(folder).filePath(QStringLiteral("frame-%1").arg(++n)));
      if (f.open(QIODevice::WriteOnly)) f.write(header(width, height, 32) + s.data);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=65536");
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  if (!seeds.isEmpty()) writeSeeds(QDir(seeds).absolutePath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int width = std::max(1, ((data[0] << 8) | data[1]) % 512);
  const int height = std::max(1, ((data[2] << 8) | data[3]) % 512);
  const int depth = (data[4] & 1) ? 32 : 24;
  // The sample in a buffer of its own size, so that a read past its end is seen.
  std::vector<uint8_t> sample(data + 5, data + size);
  const AnimationDecoder decoder(width, height, depth);
  const qint64 started = fuzz::threadNanoseconds();
  AnimationDecoder::Lines lines;
  QString error;
  const bool ok = decoder.check(sample.data(), sample.size(), &lines, &error);
  if (!ok && error.isEmpty()) abort();  // every refusal says why
  if (ok) {
    if (lines.first < 0 || lines.end > height || (!lines.isEmpty() && lines.first >= lines.end)) abort();
    auto picture = FrameBuffer::create(width, height);
    const uint32_t before = 0xFF123456u;
    picture->fill(before);
    decoder.apply(sample.data(), sample.size(), *picture, depth == 24);
    // Lines outside the named ones stay as they were.
    for (int y = 0; y < height; ++y) {
      if (y >= lines.first && y < lines.end) continue;
      for (int x = 0; x < width; ++x)
        if (picture->pixel(x, y) != before) abort();
    }
  }
  fuzz::checkWork("decoding", started, size + size_t(width) * size_t(height) * 4);
  return 0;
}
