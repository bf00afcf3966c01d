#pragma once
// The picture of a movie as a player shows it: the enabled video and text tracks drawn back to
// front (higher layers first, so lower layers lie in front), each placed by its matrix within
// the movie box and combined with what lies behind it by its graphics mode and operation colour.
// Text samples are drawn in their description's colours and justification (keyed text without
// its background); text tracks whose description says "don't display" are left out.
// The movie box is the bounding box of those tracks, each placed by its matrix;
// its top-left corner is the picture's origin (y downward, as in the movie's matrices).
//
// Graphics modes: 0 and 64 copy; 32 blend (each channel mixed by the operation colour);
// 36 transparent (pixels of the operation colour are left out); 256 straight alpha;
// 257 and 258 premultiplied white and black alpha; 260 straight alpha blended by the
// operation colour. Any other mode copies.
//
// Frames are read with one VideoFrameReader per track; the picture is combined in fixed bands
// of rows on a few threads, so it is the same for every thread count.

#include <QRectF>
#include <QThreadPool>
#include <QTransform>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieTypes.h"

namespace tvx {

class MovieFile;
class MovieTrack;
class VideoFrameReader;

// Combines `count` source pixels (0xAARRGGBB as the track stores them) with the destination
// (opaque) by the mode.
void blendPixelRow(uint32_t* dst, const uint32_t* src, int count, const GraphicsMode& mode);

class MovieCompositor {
 public:
  // nullptr with the reason when a track's frames cannot be read. A movie without enabled
  // video tracks gives a compositor without layers (hasPicture() false).
  static std::unique_ptr<MovieCompositor> create(const MovieFile& movie, QSize outputSize, int threads = 0,
                                                 QString* error = nullptr);
  ~MovieCompositor();

  bool hasPicture() const { return !layers_.empty(); }
  // The movie box in the movie's coordinates.
  QRectF movieBox() const { return box_; }
  // The box's size in whole pixels (at least 1 × 1 when there is a picture).
  static QSize movieBoxSize(const MovieFile& movie);
  QSize outputSize() const { return output_; }

  // The picture at a movie time (movie units) into `out` (the output size, top-down), scaled
  // from the movie box to the output size. `changed` says whether it differs from the last
  // picture drawn (false: every track still shows the frame it showed then, and `out` was not
  // touched when it is the same buffer).
  bool frameAt(int64_t movieTime, FrameBuffer* out, bool* changed = nullptr, QString* error = nullptr);

 private:
  struct Layer {
    const MovieTrack* track = nullptr;
    std::unique_ptr<VideoFrameReader> reader;
    FrameBufferRef frame;
    GraphicsMode mode;
    QTransform toOutput;  // frame pixels to output pixels
    QTransform fromOutput;
    bool integerPlacement = false;  // unit scale, axis-aligned (flips allowed), whole-pixel offset
    int64_t shownAt = -1;
    bool visible = false;
  };
  MovieCompositor() = default;
  // `ontoBlack`: the layer is the first drawn and covers the rows, so it is drawn over black
  // without the band being cleared first.
  void drawLayer(const Layer& layer, FrameBuffer& out, int y0, int y1, bool ontoBlack) const;
  bool coversRows(const Layer& layer, int y0, int y1, int width) const;
  // The layer's frame placed by its track's dimensions and matrix within the output.
  static void place(Layer& layer, const QTransform& boxToOutput);
  // Runs work(0 .. count-1) on the calling thread and the pool.
  void runParallel(int count, const std::function<void(size_t)>& work);

  std::vector<Layer> layers_;  // in drawing order
  QRectF box_;
  QSize output_;
  int threads_ = 1;
  const FrameBuffer* last_ = nullptr;
  bool drewOnce_ = false;
  std::unique_ptr<QThreadPool> pool_;  // the bands beside the calling thread
};

}  // namespace tvx
