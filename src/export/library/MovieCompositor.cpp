/*
 * Combines a movie's enabled video and text tracks into one picture for a given movie time.
 * create() sorts the tracks back to front, gives each a frame buffer and works out its transform
 * into the output. frameAt() then decodes the layers whose sample changed and, if anything
 * changed, redraws the whole picture in bands of rows. Both steps go through runParallel, which
 * returns only when its work is finished, so no band reads a frame that is still being decoded.
 * Bands share the layers read-only and write only their own rows, so drawing needs no locks.
 */
#include "export/library/MovieCompositor.h"

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <optional>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/TextTrackPicture.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

namespace {

// Band edges follow from this and the output height alone: 1080 rows make 68 bands, the last of 8
// rows.
constexpr int kBandRows = 16;

// Division by 255 rounded to nearest, for sums up to 255 × 255: 200 × 128 = 25600 gives 100.
inline uint32_t div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}
inline uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// The index c given to f runs in the order of the operation colour's components. Results are
// capped at 255 only from above, so an f that can go below zero must clamp before it returns an
// unsigned value. The alpha written is 255, which keeps the destination opaque.
template <class F> void eachChannel(uint32_t& d, uint32_t s, F f) {
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    out |= std::min<uint32_t>(255, f(channel(s, shift), channel(d, shift), c)) << shift;
  }
  d = out;
}

// What a run of pixels holds: every alpha 255 (opaque), every pixel 0 (clear), or neither.
enum class Run { Opaque, Clear, Mixed };
// The AND of all pixels keeps a top byte of 255 only if every alpha is 255; the OR is 0 only if no
// pixel has a bit set. Colour with alpha 0 counts as Mixed, because the premultiplied modes still
// draw it.
Run classify(const uint32_t* p, int count) {
  uint32_t all = 0xFFFFFFFFu, any = 0;
  int i = 0;
#ifdef __SSE2__
  // Four pixels a step; the same answer as the plain loop below.
  __m128i a = _mm_set1_epi32(-1), o = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    a = _mm_and_si128(a, v);
    o = _mm_or_si128(o, v);
  }
  // The four lanes are folded into one value each, from which the plain loop goes on with the last
  // 0 to 3 pixels.
  alignas(16) uint32_t av[4], ov[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(av), a);
  _mm_store_si128(reinterpret_cast<__m128i*>(ov), o);
  all = av[0] & av[1] & av[2] & av[3];
  any = ov[0] | ov[1] | ov[2] | ov[3];
#endif
  for (; i < count; ++i) {
    all &= p[i];
    any |= p[i];
  }
  if ((all & 0xFF000000u) == 0xFF000000u) return Run::Opaque;
  return any == 0 ? Run::Clear : Run::Mixed;
}

// Pixel by pixel.
void blendPixels(uint32_t* dst, const uint32_t* src, int count, const GraphicsMode& mode);

}  // namespace

void blendPixelRow(uint32_t* dst, const uint32_t* src, int count, const GraphicsMode& mode) {
  // The alpha modes mostly meet runs that are opaque (a screen) or clear (a mouse layer): those
  // are copied or left out a chunk at a time.
  if (mode.mode == 256 || mode.mode == 257 || mode.mode == 258) {
    constexpr int kChunk = 32;
    int i = 0;
    while (i < count) {
      const int n = std::min(kChunk, count - i);
      const Run run = classify(src + i, n);
      // An opaque pixel replaces the destination in all three modes, so copying gives the same
      // result. Only 258 may skip a clear run: in 257 a zero pixel gives 0 − 255 + d, which clamps
      // to black.
      if (run == Run::Opaque) std::copy_n(src + i, n, dst + i);
      else if (run == Run::Mixed || mode.mode != 258) blendPixels(dst + i, src + i, n, mode);
      // A clear run premultiplied against black draws nothing.
      i += n;
    }
    return;
  }
  blendPixels(dst, src, count, mode);
}

namespace {

// Must name the same modes as the cases in blendPixels. A mode handled there but missing here
// would be mixed with whatever the buffer held before, since copy modes get no black underneath.
bool isCopyMode(uint16_t mode) {
  return mode != 32 && mode != 36 && mode != 256 && mode != 257 && mode != 258 && mode != 260;
}

// The row over opaque black, without reading what the destination held.
void blendPixelRowOntoBlack(uint32_t* dst, const uint32_t* src, int count, const GraphicsMode& mode) {
  if (isCopyMode(mode.mode)) {
    blendPixels(dst, src, count, mode);
    return;
  }
  const bool alpha = mode.mode == 256 || mode.mode == 257 || mode.mode == 258;
  constexpr int kChunk = 32;
  for (int i = 0; i < count; i += kChunk) {
    const int n = std::min(kChunk, count - i);
    if (alpha && classify(src + i, n) == Run::Opaque) {
      std::copy_n(src + i, n, dst + i);
    } else {
      // These pixels read the destination or leave it as it is, so the chunk has to be black
      // first.
      std::fill_n(dst + i, n, 0xFF000000u);
      blendPixels(dst + i, src + i, n, mode);
    }
  }
}

void blendPixels(uint32_t* dst, const uint32_t* src, int count, const GraphicsMode& mode) {
  const uint32_t w[3] = {mode.opColor[0], mode.opColor[1], mode.opColor[2]};
  switch (mode.mode) {
    case 32:  // blend: source × w + destination × (1 − w), per channel
      for (int i = 0; i < count; ++i)
        eachChannel(dst[i], src[i], [&](uint32_t s, uint32_t d, int c) {
          // The weights are 16 bits wide. With w = 32768, source 200 over destination 100 gives
          // 150.
          return (s * w[c] + d * (65535 - w[c]) + 32767) / 65535;
        });
      return;
    case 36: {  // transparent: the operation colour is left out
      // The key takes the high byte of each 16-bit component, and the source's alpha plays no part
      // in the comparison.
      const uint32_t key = ((w[0] >> 8) << 16) | ((w[1] >> 8) << 8) | (w[2] >> 8);
      for (int i = 0; i < count; ++i)
        if ((src[i] & 0xFFFFFFu) != key) dst[i] = src[i] | 0xFF000000u;
      return;
    }
    case 256:  // straight alpha
      for (int i = 0; i < count; ++i) {
        const uint32_t s = src[i], a = s >> 24;
        if (a == 255) dst[i] = s;
        else if (a != 0)
          eachChannel(dst[i], s, [a](uint32_t sc, uint32_t dc, int) { return div255(sc * a + dc * (255 - a)); });
      }
      return;
    case 257:  // premultiplied against white: c·a + 255·(1 − a) stored
      for (int i = 0; i < count; ++i) {
        // White with alpha 0 is this mode's empty pixel: 255 − 255 + d leaves the destination, so
        // it is skipped.
        const uint32_t s = src[i], a = s >> 24;
        if (a == 255) dst[i] = s;
        else if (a != 0 || (s & 0xFFFFFFu) != 0xFFFFFFu)
          eachChannel(dst[i], s, [a](uint32_t sc, uint32_t dc, int) {
            // 255 − a is the white held in the stored value. Stored 200 with alpha 128 over 100
            // gives 200 − 127 + 50 = 123. The sum is signed because a stored value below its white
            // share would go negative.
            const int v = int(sc) - int(255 - a) + int(div255(dc * (255 - a)));
            return uint32_t(std::clamp(v, 0, 255));
          });
      }
      return;
    case 258:  // premultiplied against black: c·a stored
      for (int i = 0; i < count; ++i) {
        // Colour with alpha 0 is added to the destination in full; the cap in eachChannel stops
        // the overflow.
        const uint32_t s = src[i], a = s >> 24;
        if (a == 255) dst[i] = s;
        else if (s != 0)
          eachChannel(dst[i], s, [a](uint32_t sc, uint32_t dc, int) { return sc + div255(dc * (255 - a)); });
      }
      return;
    case 260:  // straight alpha, blended by the operation colour
      for (int i = 0; i < count; ++i) {
        const uint32_t s = src[i], a = s >> 24;
        if (a == 0) continue;
        eachChannel(dst[i], s, [&](uint32_t sc, uint32_t dc, int c) {
          // The alpha is scaled for each channel: 255 with w = 32768 becomes 128. Even an opaque
          // pixel can be mixed here, which is why this mode takes no part in the opaque shortcuts.
          const uint32_t k = (a * w[c] + 32767) / 65535;
          return div255(sc * k + dc * (255 - k));
        });
      }
      return;
    default:  // copy, dither copy and modes we do not know
      for (int i = 0; i < count; ++i) dst[i] = src[i] | 0xFF000000u;
      return;
  }
}

}  // namespace

// Defined here because the header only declares VideoFrameReader, and deleting the layers' readers
// needs the whole type.
MovieCompositor::~MovieCompositor() = default;

namespace {

// The track's box in the movie's coordinates (its dimensions placed by its matrix).
QRectF trackBox(const MovieTrack& t) {
  const QSizeF dim = t.dimensions();
  return t.matrix().toTransform().mapRect(QRectF(QPointF(0, 0), dim));
}

// Used for the movie box as well as for the layers, so the box is made of the same tracks that are
// drawn.
bool isVisual(const MovieTrack& t) {
  if (!t.isEnabled() || t.sampleCount() == 0 || t.dimensions().isEmpty()) return false;
  return t.kind() == TrackKind::Video || (t.kind() == TrackKind::Text && textTrackDraws(t));
}

// Draws a text sample into the track's picture.
bool renderTextSample(const MovieTrack& t, uint64_t sample, FrameBuffer* out, QString* error) {
  // Premultiplied, to match mode 258, which create() gives to keyed text.
  QImage picture(out->width(), out->height(), QImage::Format_ARGB32_Premultiplied);
  if (!drawTextSample(t, sample, picture, error)) return false;
  out->copyFromImage(picture);
  return true;
}

// Stays null when no track is visual; create() then returns a compositor without layers.
QRectF movieBoxOf(const MovieFile& movie) {
  QRectF box;
  for (size_t i = 0; i < movie.trackCount(); ++i) {
    const MovieTrack& t = *movie.track(i);
    if (isVisual(t)) box = box.isNull() ? trackBox(t) : box.united(trackBox(t));
  }
  return box;
}

// Absorbs the rounding of the divisions and matrix products in place(), so an unscaled layer still
// gets the whole-pixel path.
bool near(double v, double w) { return std::abs(v - w) < 1e-6; }

}  // namespace

QSize MovieCompositor::movieBoxSize(const MovieFile& movie) {
  const QRectF box = movieBoxOf(movie);
  if (box.isEmpty()) return QSize();
  return QSize(std::max(1, int(std::lround(box.width()))), std::max(1, int(std::lround(box.height()))));
}

// Needs the layer's track and frame to be set. The product applies from left to right: a frame 640
// wide in a track 320 wide is first halved, then placed by the track's matrix, then taken to the
// output.
void MovieCompositor::place(Layer& layer, const QTransform& boxToOutput) {
  const QSizeF dim = layer.track->dimensions();
  layer.toOutput = QTransform::fromScale(dim.width() / layer.frame->width(), dim.height() / layer.frame->height()) *
                   layer.track->matrix().toTransform() * boxToOutput;
  layer.fromOutput = layer.toOutput.inverted();
  const QTransform& m = layer.toOutput;
  // The type test rules out rotation and shear. What remains maps each frame pixel onto exactly
  // one output pixel, so rows can be passed on without sampling.
  layer.integerPlacement = m.type() <= QTransform::TxScale && near(std::abs(m.m11()), 1) &&
                           near(std::abs(m.m22()), 1) && near(m.dx(), std::round(m.dx())) &&
                           near(m.dy(), std::round(m.dy()));
}

std::unique_ptr<MovieCompositor> MovieCompositor::create(const MovieFile& movie, QSize outputSize, int threads,
                                                         QString* error) {
  std::unique_ptr<MovieCompositor> c(new MovieCompositor);
  c->output_ = outputSize;
  c->threads_ = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
  c->box_ = movieBoxOf(movie);
  // Not an error: without layers frameAt() paints black.
  if (c->box_.isEmpty() || outputSize.isEmpty()) return c;
  std::vector<std::pair<size_t, const MovieTrack*>> tracks;
  for (size_t i = 0; i < movie.trackCount(); ++i)
    if (isVisual(*movie.track(i))) tracks.emplace_back(i, movie.track(i));
  // Back to front: higher layers first; tracks of one layer in their order.
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const auto& a, const auto& b) { return a.second->layer() > b.second->layer(); });
  // The box's corner goes to the origin before scaling. With a box from x = −100, 800 wide, and an
  // output 400 wide, movie x 300 becomes 400 and then 200.
  const QTransform boxToOutput = QTransform::fromTranslate(-c->box_.x(), -c->box_.y()) *
                                 QTransform::fromScale(outputSize.width() / c->box_.width(),
                                                       outputSize.height() / c->box_.height());
  for (const auto& [index, track] : tracks) {
    Layer layer;
    layer.track = track;
    QString why;
    if (track->kind() == TrackKind::Text) {
      // Text is drawn at the track's own size; keyed text keeps only the letters.
      const QSize size = track->dimensions().toSize();
      layer.frame = FrameBuffer::create(std::max(1, size.width()), std::max(1, size.height()));
      // 258 lets the picture behind show between the letters, while 64 covers it with the whole
      // text box. The reader stays null, which is how frameAt() tells text from video.
      layer.mode.mode = textTrackLook(*track).value_or(TextTrackLook{}).displayFlags & kTextKeyed ? 258 : 64;
      place(layer, boxToOutput);
      c->layers_.push_back(std::move(layer));
      continue;
    }
    layer.reader = VideoFrameReader::create(*track, 1, &why);
    // One unreadable track fails the whole compositor instead of leaving a layer out of the
    // picture.
    if (!layer.reader) {
      if (error) *error = QStringLiteral("track %1: %2").arg(track->trackId()).arg(why);
      return nullptr;
    }
    const QSize frame = layer.reader->frameSize();
    if (frame.isEmpty()) {
      if (error) *error = QStringLiteral("track %1 has no picture size").arg(track->trackId());
      return nullptr;
    }
    layer.frame = FrameBuffer::create(frame.width(), frame.height());
    layer.mode = track->graphicsMode();
    place(layer, boxToOutput);
    c->layers_.push_back(std::move(layer));
  }
  return c;
}

// Looks at geometry alone, not at alpha, since the onto-black blend puts black under see-through
// pixels. Layers without whole-pixel placement must answer false: drawLayer's sampled path ignores
// ontoBlack and needs a cleared band.
bool MovieCompositor::coversRows(const Layer& layer, int y0, int y1, int width) const {
  if (!layer.integerPlacement) return false;
  const QTransform& m = layer.toOutput;
  const int sw = layer.frame->width(), sh = layer.frame->height();
  const int dx = int(std::lround(m.dx())), dy = int(std::lround(m.dy()));
  const int xa = m.m11() < 0 ? dx - sw : dx, ya = m.m22() < 0 ? dy - sh : dy;
  return xa <= 0 && xa + sw >= width && ya <= y0 && ya + sh >= y1;
}

void MovieCompositor::drawLayer(const Layer& layer, FrameBuffer& out, int y0, int y1, bool ontoBlack) const {
  const auto blend = ontoBlack ? blendPixelRowOntoBlack : blendPixelRow;
  const FrameBuffer& src = *layer.frame;
  const int sw = src.width(), sh = src.height(), ow = out.width();
  if (layer.integerPlacement) {
    const QTransform& m = layer.toOutput;
    const bool flipX = m.m11() < 0, flipY = m.m22() < 0;
    const int dx = int(std::lround(m.dx())), dy = int(std::lround(m.dy()));
    // Output column x shows source column sx = flipX ? dx - 1 - x : x - dx (the same for rows).
    const int xa = flipX ? dx - sw : dx, xb = xa + sw;
    const int x0 = std::max(0, xa), x1 = std::min(ow, xb);
    if (x0 >= x1) return;
    std::vector<uint32_t> reversed;
    if (flipX) reversed.resize(size_t(x1 - x0));
    for (int y = y0; y < y1; ++y) {
      const int sy = flipY ? dy - 1 - y : y - dy;
      if (sy < 0 || sy >= sh) continue;
      const uint32_t* row = src.scanLine(sy);
      const uint32_t* s;
      if (flipX) {
        // The blend functions read the source in ascending order, so a mirrored row is copied out
        // reversed first.
        for (int x = x0; x < x1; ++x) reversed[size_t(x - x0)] = row[dx - 1 - x];
        s = reversed.data();
      } else {
        // With dx = −10 the first visible column is 0, and the source starts at its column 10.
        s = row + (x0 - dx);
      }
      blend(out.scanLine(y) + x0, s, x1 - x0, layer.mode);
    }
    return;
  }
  // Any other placement: each output pixel's centre mapped back into the frame, sampled
  // bilinearly (channels and alpha alike, as stored).
  const QRectF placed = layer.toOutput.mapRect(QRectF(0, 0, sw, sh));
  const int x0 = std::max(0, int(std::floor(placed.left()))), x1 = std::min(ow, int(std::ceil(placed.right())));
  if (x0 >= x1) return;
  std::vector<uint32_t> row(size_t(x1 - x0));
  std::vector<uint8_t> inside(size_t(x1 - x0));
  const QTransform& inv = layer.fromOutput;
  for (int y = std::max(y0, int(std::floor(placed.top()))); y < std::min(y1, int(std::ceil(placed.bottom()))); ++y) {
    bool any = false;
    for (int x = x0; x < x1; ++x) {
      const QPointF p = inv.map(QPointF(x + 0.5, y + 0.5));
      const size_t i = size_t(x - x0);
      inside[i] = p.x() >= 0 && p.y() >= 0 && p.x() < sw && p.y() < sh;
      if (!inside[i]) continue;
      any = true;
      // Pixel centres lie at half coordinates, so 0.5 is taken off to get an index. In a layer
      // enlarged twice, output column 0 maps to 0.25 and then −0.25, which the clamp turns into
      // the edge pixel.
      const double fx = std::clamp(p.x() - 0.5, 0.0, double(sw - 1)), fy = std::clamp(p.y() - 0.5, 0.0, double(sh - 1));
      const int ix = int(fx), iy = int(fy);
      const int jx = std::min(ix + 1, sw - 1), jy = std::min(iy + 1, sh - 1);
      // Weights in 256ths. Both passes together scale by 65536, which the shift by 16 removes
      // after rounding: 100 and 200 with wx = 64 and wy = 0 give 125.
      const uint32_t wx = uint32_t((fx - ix) * 256), wy = uint32_t((fy - iy) * 256);
      const uint32_t p00 = src.pixel(ix, iy), p10 = src.pixel(jx, iy), p01 = src.pixel(ix, jy), p11 = src.pixel(jx, jy);
      uint32_t v = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t top = channel(p00, shift) * (256 - wx) + channel(p10, shift) * wx;
        const uint32_t bottom = channel(p01, shift) * (256 - wx) + channel(p11, shift) * wx;
        v |= (((top * (256 - wy) + bottom * wy) + 32768) >> 16) << shift;
      }
      row[i] = v;
    }
    if (!any) continue;
    uint32_t* d = out.scanLine(y);
    // Blends each unbroken run of inside pixels. The others must be skipped, as their places in
    // `row` may still hold values of an earlier line.
    for (int x = x0; x < x1;) {
      if (!inside[size_t(x - x0)]) {
        ++x;
        continue;
      }
      int e = x;
      while (e < x1 && inside[size_t(e - x0)]) ++e;
      blendPixelRow(d + x, row.data() + (x - x0), e - x, layer.mode);
      x = e;
    }
  }
}

bool MovieCompositor::frameAt(int64_t movieTime, FrameBuffer* out, bool* changed, QString* error) {
  // A first call or another buffer forces a full drawing. Otherwise the buffer may be left as it
  // is, so the caller must keep its content between calls.
  bool any = !drewOnce_ || last_ != out;
  std::vector<Layer*> decode;
  std::vector<int64_t> mediaTimes;
  for (Layer& layer : layers_) {
    const MovieTrack& t = *layer.track;
    const int64_t media = t.mediaTimeForTrackTime(movieTime);
    if (media < 0) {
      // A layer that disappears changes the picture too, though nothing is decoded for it.
      any = any || layer.visible;
      layer.visible = false;
      continue;
    }
    const uint64_t sample = t.sampleAtDisplayTime(media);
    const int64_t at = sample ? t.displayTime(sample) : -1;
    // Times within one sample share its display time, so the decoded frame is kept. A hidden layer
    // is read again even when the time matches.
    if (layer.visible && at == layer.shownAt) continue;
    layer.shownAt = at;
    decode.push_back(&layer);
    mediaTimes.push_back(media);
    any = true;
  }
  // Each track has its own reader, so the tracks that show a new frame decode side by side.
  std::vector<QString> failures(decode.size());
  // Each call touches only its own layer and its own failure text, so the parallel calls need no
  // lock.
  auto read = [&](size_t i) {
    Layer& layer = *decode[i];
    const bool ok = layer.reader ? layer.reader->frameAtMediaTime(mediaTimes[i], layer.frame.get(), nullptr, &failures[i])
                                 : renderTextSample(*layer.track, layer.track->sampleAtDisplayTime(mediaTimes[i]),
                                                    layer.frame.get(), &failures[i]);
    if (!ok) {
      // The loop below takes an empty text for success, so a failure without a reason needs one,
      // and a success clears its text.
      if (failures[i].isEmpty()) failures[i] = QStringLiteral("no frame");
      layer.shownAt = -1;
      layer.visible = false;
    } else {
      layer.visible = true;
      failures[i].clear();
    }
  };
  runParallel(int(decode.size()), read);
  // The first failure in drawing order is reported, whichever thread met it first. `out` and
  // `changed` are still untouched here.
  for (size_t i = 0; i < decode.size(); ++i) {
    if (failures[i].isEmpty()) continue;
    if (error)
      *error = QStringLiteral("track %1 at %2: %3").arg(decode[i]->track->trackId()).arg(movieTime).arg(failures[i]);
    return false;
  }
  if (changed) *changed = any;
  if (!any) return true;
  drewOnce_ = true;
  last_ = out;
  const int rows = out->height();
  const int bands = (rows + kBandRows - 1) / kBandRows;
  auto draw = [&](int band) {
    const int y0 = band * kBandRows, y1 = std::min(rows, y0 + kBandRows);
    // A bottom layer that covers the band is drawn over black as it goes; otherwise the band
    // starts black.
    const Layer* first = nullptr;
    for (const Layer& layer : layers_)
      if (layer.visible) {
        first = &layer;
        break;
      }
    const bool covered = first && coversRows(*first, y0, y1, out->width());
    if (!covered)
      for (int y = y0; y < y1; ++y) std::fill_n(out->scanLine(y), out->width(), 0xFF000000u);
    // Only the rearmost visible layer may be drawn onto black; for a later one this would wipe out
    // the layers behind it.
    for (const Layer& layer : layers_)
      if (layer.visible) drawLayer(layer, *out, y0, y1, covered && &layer == first);
  };
  runParallel(bands, [&](size_t band) { draw(int(band)); });
  return true;
}

void MovieCompositor::runParallel(int count, const std::function<void(size_t)>& work) {
  const int workers = std::min(threads_, count);
  if (workers <= 1) {
    for (int i = 0; i < count; ++i) work(size_t(i));
    return;
  }
  if (!pool_) {
    pool_ = std::make_unique<QThreadPool>();
    // One fewer than threads_, because the calling thread works as well.
    pool_->setMaxThreadCount(std::max(1, threads_ - 1));
  }
  std::atomic<int> next{0};
  auto run = [&] {
    // The shared counter gives each index to one thread, and a thread that finishes early takes
    // the next.
    for (int i = next++; i < count; i = next++) work(size_t(i));
  };
  std::latch done(workers - 1);
  // The pool's queue locks where the thread sanitizer cannot see: the hand-off is marked, on a
  // key the helper reaches without reading anything handed over (its captures are too).
  static const char handOff = 0;
  const auto help = [&] {
    handOffAcquire(&handOff);
    run();
    done.count_down();
  };
  for (int i = 0; i < workers - 1; ++i) {
    std::function<void()> task = help;  // made before the mark; the pool only moves it
    handOffRelease(&handOff);
    pool_->start(std::move(task));
  }
  run();
  // Also waits for a helper that starts late and finds no index left, because it still uses the
  // counter, the latch and `work` through references into this call.
  done.wait();
}

}  // namespace tvx
