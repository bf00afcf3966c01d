#pragma once
// The slot maths of a movie clip's thumbnail strip on the timeline: which thumbnail goes into
// which rectangle of the clip's lane. Pure functions, so the layout is tested without drawing.
//
// Thumbnail i shows clip time i / 3 s. Slots are as high as the lane (rounded down), as wide as
// a thumbnail scaled to that height, and aligned to the clip's time 0 on the timeline; the slot
// under the scrub position shows the scrub time.

#include <QSize>
#include <vector>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {

constexpr double kThumbnailsPerSecond = 3.0;
constexpr int kThumbnailHeight = 72;
constexpr int kThumbnailBatch = 40;        // thumbnails per published batch
constexpr int kThumbnailProgressStep = 10;  // thumbnails per progress report

struct ThumbnailSlot {
  Rect rect;  // in lane coordinates of the timeline (y-up)
  int index = 0;
  bool operator==(const ThumbnailSlot&) const = default;
};

struct ThumbnailStripLayout {
  Size laneSize;            // (W, H)
  double pixelsPerSecond = 0;
  Point laneOrigin;         // (x0, y0)
  double clipStartTime = 0;  // the clip's startTime (composition seconds)
  double scrubTime = 0;      // > 0 while scrubbing (clip seconds of the strip)
  Size thumbnailSize;       // of the first thumbnail
  int thumbnailCount = 0;
};

// The slots that reach into the lane, left to right.
std::vector<ThumbnailSlot> thumbnailStripSlots(const ThumbnailStripLayout& layout);

// The number of thumbnails of media lasting `duration` seconds: ceil(duration × 3).
int thumbnailCountForDuration(double duration);
// The pixel size of a thumbnail of a frame of size `frame`: 72 high, the width in proportion.
QSize thumbnailPixelSize(QSize frame);

}  // namespace tvx
