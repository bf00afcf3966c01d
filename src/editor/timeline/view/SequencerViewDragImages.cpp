// The pictures that follow the pointer while clips or a whole lane are dragged.

#include "composition/CompositionBaseObject.h"
#include "editor/popovers/core/PopoverAnchors.h"
#include "editor/timeline/core/TimelineGeometry.h"
#include "editor/timeline/view/SequencerView.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"

namespace tvx {

namespace {
constexpr float kDragImageOpacity = 0.5f;

// The same picture at half opacity.
Image halfTransparent(const Image& picture) {
  Image faded(picture.size(), 1);
  if (!faded.isValid()) return faded;
  GraphicsContext ctx(faded);
  ctx.drawImage(picture, Rect(Point(), picture.size()), Rect(), CompositingOperation::SourceOver, kDragImageOpacity);
  return faded;
}
}  // namespace

Image SequencerView::dragImageForObjects(const QList<Ref<CompositionBaseObject>>& objects, Rect* rect) {
  if (objects.isEmpty()) return {};
  QList<Rect> bodies;
  bodies.reserve(objects.size());
  const auto g = geometry();
  for (const auto& o : objects)
    if (o) bodies.append(g.rectForObject(*o, true));
  const Rect u = popovers::clipsDragRect(bodies, documentVisibleRect());
  if (rect) *rect = u;
  if (u.isEmpty()) return {};
  Image picture(u.size, 1);
  if (!picture.isValid()) return {};
  {
    GraphicsContext ctx(picture);
    // Flipped like the view: document y grows downward from u's top, which is the picture's top.
    ctx.concatTransform(AffineTransform(1, 0, 0, -1, -u.x(), u.maxY()));
    ctx.clipToRect(u);
    GraphicsContextScope scope(ctx);
    drawObjects(ctx, &objects, u);
  }
  return halfTransparent(picture);
}

Image SequencerView::dragImageForTrack(int lane) {
  // Only the visible part of the lane is drawn: the rest of a picture of the whole lanes up to n
  // would be cut away unseen.
  const Rect part = popovers::laneImageSource(lane, documentVisibleRect(), timeline::kLaneHeight);
  if (part.isEmpty()) return {};
  Image picture(part.size, 1);
  if (!picture.isValid()) return {};
  {
    GraphicsContext ctx(picture);
    ctx.concatTransform(AffineTransform(1, 0, 0, -1, -part.x(), part.maxY()));
    ctx.clipToRect(part);
    GraphicsContextScope scope(ctx);
    drawObjects(ctx, nullptr, part);
  }
  return halfTransparent(picture);
}

}  // namespace tvx
