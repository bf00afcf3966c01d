// Timeline thumbnails of the movie clip: the background worker that makes three per second of
// media, 72 pixels high, publishing them in batches, and the drawing of the strip.

#include <cmath>

#include "clips/CompositionMovieTrackObject.h"
#include "clips/ThumbnailStrip.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Geometry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace tvx {

// Wins a slot that only one clip can hold at a time, decodes frames on a worker thread, and hands
// the main thread ever longer copies of the list, which drawing then reads. extractionOK_ is the
// shared stop signal: the worker tests it before each frame and before each publication. A new
// list is also announced by a notification, through which a clip made from another one adopts that
// clip's thumbnails without decoding. The slot must be given back last, after the final list and
// the done hook have been posted.
void CompositionMovieTrackObject::generateThumbnails() {
  if (previewThumbnailsGenerated_ || thumbnailExtractionFailed_ || !hasExtractionMutex()) return;
  if (!becomeCurrentlyExtractingTrack()) return;
  // Set only once the slot is won: an earlier cancel leaves it false, and the worker's loop would
  // then end before the first frame.
  extractionOK_ = true;
  startThread(&CompositionMovieTrackObject::generateThumbnailsOnThread);
}

void CompositionMovieTrackObject::generateThumbnailsOnThread() {
  auto self = selfAs<CompositionMovieTrackObject>();
  auto container = objectsContainer();
  const double total = duration();
  const int expected = std::max(1, thumbnailCountForDuration(total));
  QList<QImage> made;
  QSize thumbSize;
  bool failedFirstFrame = false;
  int i = 0;
  double t = 0.0;
  // A length of 2.5 s gives eight frames, i = 0 to 7, since 8 / 3 s lies past the end. A length of
  // 0 skips the loop, and an empty list is published below.
  while (t < total && extractionOK_) {
    {
      // Export renders through the same record: no thumbnails until it ends (or a cancel).
      std::unique_lock<std::mutex> lock(exportMutex_);
      exportEnded_.wait(lock, [this] { return !isExporting_.load() || !extractionOK_.load(); });
    }
    if (!extractionOK_) break;
    if (i == 0) {
      // The first frame's size: a track without a picture size makes no thumbnails, and the
      // queue passes over the clip.
      thumbSize = thumbnailPixelSize(pixelSize_);
      if (thumbSize.isEmpty()) {
        extractionOK_ = false;
        // Recorded apart from extractionOK_, which a cancel clears as well; only a missing picture
        // size may bar the clip from later attempts.
        failedFirstFrame = true;
        break;
      }
    }
    // Converted by the decoder straight to the thumbnail's size.
    ClipFrame frame;
    // A frame that fails ends the loop with extractionOK_ still set, so the frames made up to then
    // are published as the final list.
    if (!synchronousFrameAtTime(t, false, &frame, thumbSize)) {
      logLine(QStringLiteral("synchronous frame failed"));
      break;
    }
    waitWhilePlaybackHoldsExtraction();
    QImage thumb = frame.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame = ClipFrame();  // the buffer may go back to its pool
    made.append(thumb);
    if (i % kThumbnailProgressStep == 0) {
      const double fraction = double(i) / double(expected);
      performOnMainThread(
          [container, fraction] {
            if (auto& hook = trackClipServices().takeVideoExtractionProgress) hook(container.get(), fraction);
          },
          false);
    }
    // True at i = 0 too, so the first frame shows up at once, before a whole batch is ready.
    if (i % kThumbnailBatch == 0 && extractionOK_) {
      // The published list is const and separate: later appends to made do not reach it.
      auto batch = std::make_shared<const QList<QImage>>(made);
      performOnMainThread([self, batch] { self->setPreviewThumbnails(batch); }, true);
    }
    ++i;
    // Derived from the index, not summed up, so rounding errors do not grow over a long clip.
    t = i * 0.3333333333333333;
  }
  if (extractionOK_) {
    auto all = std::make_shared<const QList<QImage>>(made);
    performOnMainThread([self, all] { self->setPreviewThumbnails(all); }, true);
  }
  performOnMainThread(
      [self, container, failedFirstFrame] {
        if (failedFirstFrame) self->thumbnailExtractionFailed_ = true;
        if (auto& hook = trackClipServices().thumbnailGenerationDone) hook(container.get(), self.get());
      },
      false);
  // Last: once cleared, a cancel on the main thread may go on and release the clip's media.
  setCurrentlyExtractingTrack(nullptr);
}

void CompositionMovieTrackObject::setPreviewThumbnails(const ThumbnailList& thumbnails) {
  previewThumbnails_ = thumbnails;
  previewThumbnailsGenerated_ = true;
  auto container = objectsContainer();
  NotificationCenter::defaultCenter().post(kThumbnailsPartiallyGeneratedNotification, container.get(),
                                           {{QStringLiteral("track"), toVariant(selfAs<CompositionMovieTrackObject>())}});
}

void CompositionMovieTrackObject::otherObjectThumbnailsGenerated(const Notification& notification) {
  auto other = objectFromVariant<CompositionMovieTrackObject>(notification.userInfo.value(QStringLiteral("track")));
  // A clip without an ID is skipped, or it would match a clip whose original ID is empty as well.
  if (!other || other.get() == this || other->uniqueID().isEmpty()) return;
  if (other->uniqueID() != originalObjectUniqueID()) return;
  setPreviewThumbnails(other->previewThumbnails());
}

void CompositionMovieTrackObject::drawThumbsWithSize(Size laneSize, double, double, double pixelsPerSecond,
                                                     Point origin, double scrubTime) const {
  const ThumbnailList thumbs = previewThumbnails_;
  GraphicsContext* ctx = GraphicsContext::current();
  if (!thumbs || thumbs->isEmpty() || !ctx) return;
  ThumbnailStripLayout layout;
  layout.laneSize = laneSize;
  layout.pixelsPerSecond = pixelsPerSecond;
  layout.laneOrigin = origin;
  layout.clipStartTime = startTime().seconds();
  layout.scrubTime = scrubTime;
  layout.thumbnailSize = Size(float(thumbs->first().width()), float(thumbs->first().height()));
  layout.thumbnailCount = int(thumbs->size());
  const auto placed = thumbnailStripSlots(layout);
  ctx->saveGraphicsState();
  ctx->setImageInterpolation(ImageInterpolation::None);
  for (const ThumbnailSlot& slot : placed) {
    const Rect& r = slot.rect;
    Image::fromQImage(thumbs->at(slot.index)).drawInRect(r, Rect(), CompositingOperation::SourceOver, 1.0f);
    auto line = [&](Point a, Point b, const Color& color) { drawStraightLine(*ctx, a, b, color, 1.0f); };
    const Color dark = Color::calibratedWhite(0, 0.6f), light = Color::calibratedWhite(1, 0.6f);
    // Half a unit inwards centres a one-wide line inside the tile: for minY 10 it runs at 10.5 and
    // covers 10 to 11.
    line(Point(r.minX(), r.minY() + 0.5f), Point(r.maxX(), r.minY() + 0.5f), dark);
    line(Point(r.minX() + 0.5f, r.minY()), Point(r.minX() + 0.5f, r.maxY()), dark);
    line(Point(r.minX(), r.maxY() - 0.5f), Point(r.maxX(), r.maxY() - 0.5f), light);
    line(Point(r.maxX() - 0.5f, r.minY()), Point(r.maxX() - 0.5f, r.maxY()), light);
  }
  ctx->restoreGraphicsState();
}

}  // namespace tvx
