#include "platform/movie/Yuv420Converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/graphics/RowBands.h"
#include "platform/movie/FrameBuffer.h"

namespace tvx {

namespace {
// Rows per band: a multiple of 8 (the converter's row patterns repeat every 8 rows), large
// enough that the margins cost little.
constexpr int kBandRows = 136;
// Source rows given beyond a band on each side; the bicubic chroma filter reaches 4 rows.
constexpr int kMarginRows = 8;
}  // namespace

struct Yuv420Converter::Band {
  int firstRow = 0, endRow = 0;              // the rows this band writes
  int sourceFirst = 0, sourceEnd = 0;        // the rows it reads, margins included
  SwsContext* sws = nullptr;
  AVFrame* scratch = nullptr;                // the band's own picture when it has margins
  ~Band() {
    sws_freeContext(sws);
    av_frame_free(&scratch);
  }
};

Yuv420Converter::Yuv420Converter(int width, int height, Matrix matrix, bool banded)
    : width_(width), height_(height), matrix_(matrix), banded_(banded) {}

Yuv420Converter::~Yuv420Converter() = default;

int Yuv420Converter::bandCount() const {
  // Bands need even rows throughout (a chroma row belongs to two picture rows); an odd size is
  // converted whole.
  if (!banded_ || width_ % 2 || height_ % 2 || height_ < 2 * kBandRows) return 1;
  return (height_ + kBandRows - 1) / kBandRows;
}

bool Yuv420Converter::setUp() {
  if (ready_ || failed_) return ready_;
  const int bands = bandCount();
  const int* coefficients = sws_getCoefficients(matrix_ == Matrix::Bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
  for (int b = 0; b < bands; ++b) {
    auto band = std::make_unique<Band>();
    band->firstRow = b * kBandRows;
    band->endRow = bands == 1 ? height_ : std::min(height_, band->firstRow + kBandRows);
    band->sourceFirst = bands == 1 ? 0 : std::max(0, band->firstRow - kMarginRows);
    band->sourceEnd = bands == 1 ? height_ : std::min(height_, band->endRow + kMarginRows);
    const int rows = band->sourceEnd - band->sourceFirst;
    band->sws = sws_getContext(width_, rows, AV_PIX_FMT_RGB32, width_, rows, AV_PIX_FMT_YUV420P,
                               SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!band->sws) {
      logLine(QStringLiteral("Yuv420Converter: no pixel converter for %1x%2").arg(width_).arg(rows));
      failed_ = true;
      return false;
    }
    sws_setColorspaceDetails(band->sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    if (bands > 1) {
      band->scratch = av_frame_alloc();
      if (band->scratch) {
        band->scratch->width = width_;
        band->scratch->height = rows;
        band->scratch->format = AV_PIX_FMT_YUV420P;
      }
      if (!band->scratch || av_frame_get_buffer(band->scratch, 0) < 0) {
        logLine(QStringLiteral("Yuv420Converter: out of memory for a band"));
        failed_ = true;
        return false;
      }
    }
    bands_.push_back(std::move(band));
  }
  ready_ = true;
  return true;
}

bool Yuv420Converter::convertBand(Band& band, const FrameBuffer& source, AVFrame* destination) {
  const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(source.scanLine(band.sourceFirst)), nullptr, nullptr, nullptr};
  const int stride[4] = {source.isBottomUp() ? -source.bytesPerRow() : source.bytesPerRow(), 0, 0, 0};
  const int rows = band.sourceEnd - band.sourceFirst;
  if (!band.scratch) return sws_scale(band.sws, src, stride, 0, rows, destination->data, destination->linesize) > 0;
  if (sws_scale(band.sws, src, stride, 0, rows, band.scratch->data, band.scratch->linesize) <= 0) return false;
  // Keep the band's own rows; the margins were only there for the filter.
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane ? 1 : 0;
    const int bytes = plane ? width_ / 2 : width_;
    const int first = band.firstRow >> shift, end = band.endRow >> shift, offset = band.sourceFirst >> shift;
    for (int r = first; r < end; ++r)
      std::memcpy(destination->data[plane] + ptrdiff_t(r) * destination->linesize[plane],
                  band.scratch->data[plane] + ptrdiff_t(r - offset) * band.scratch->linesize[plane], size_t(bytes));
  }
  return true;
}

bool Yuv420Converter::convert(const FrameBuffer& source, AVFrame* destination) {
  if (source.width() < width_ || source.height() < height_ || !setUp()) return false;
  if (bands_.size() == 1) return convertBand(*bands_.front(), source, destination);
  std::atomic<bool> ok{true};
  graphics::runRowBands(int(bands_.size()), [&](int first, int end) {
    for (int b = first; b < end; ++b)
      if (!convertBand(*bands_[size_t(b)], source, destination)) ok = false;
  }, 1);
  return ok;
}

}  // namespace tvx
