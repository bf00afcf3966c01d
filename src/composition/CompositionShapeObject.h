#pragma once
// A vector shape on the canvas: an arrow, an oval, a regular polygon or star, or a rectangle,
// fitted into the object's rectangle, filled and/or outlined (the frame is the outline), with
// the visible object's transform, opacity, shadow and effects. With `fillsAround` the fill
// covers the whole canvas except the shape (a spotlight). The shape's fill colour, corners,
// star and filled switches and ray inset are animated by its key frames (CompositionShapeState).
//
// Outlines in a rect (x, y, w, h):
//   arrow (kind 0)   the closed polygon through the grid points (u, v) of an 18 × 12 grid at
//                    (x + u·w/18, y + v·h/12): (9,0) (18,6) (9,12) (9,8) (0,8) (0,4) (9,4)
//   oval (1)         inscribed in the rect
//   polygon (2)      n = corners (doubled for a star) vertices on the ellipse of the rect,
//                    vertex i at angle i·2π/n + π/4 from +y towards +x; a star's even vertices
//                    lie on the inner ellipse, min(w, h)/3 · ray inset closer to the centre
//   rectangle (3)    the rect
//   kind 4 and others: no outline; the object draws nothing.

#include <QList>
#include <optional>

#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionShapeState.h"
#include "platform/graphics/Path.h"

namespace tvx {

class CompositionShapeObject : public CompositionRectangularObject {
  TVX_OBJECT(CompositionShapeObject, CompositionRectangularObject)
 public:
  enum ShapeKind { kArrow = 0, kOval = 1, kPolygon = 2, kRectangle = 3, kEmpty = 4 };

  CompositionShapeObject();
  ~CompositionShapeObject() override;

  // The visible-object initialiser, then: the kind, the inspector groups (the polygon's own
  // for kind 2) and at time 0 light grey, 4 corners, no star, filled, ray inset 0.5 and the
  // rectangle (0, 0, 100, 100); named after the kind.
  void initWithCompositionObjectsContainerAndShapeKind(const Ref<CompositionObjectsContainer>& container, int kind);
  // A rectangle shape.
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  Ref<CompositionBaseObject> copy() const override;
  const ClassInfo& stateClass() const override { return CompositionShapeState::staticClass(); }

  int shapeKind() const { return shapeKind_; }
  // Stores the kind without redrawing (copying uses it).
  void setShapeKind(int kind) { setAndNotify(shapeKind_, kind, QStringLiteral("shapeKind")); }
  bool fillsAround() const { return fillsAround_; }
  void setFillsAround(bool on);
  // The localized name key of a kind (null for kinds without a name).
  static QString nameKeyForKind(int kind);

  // ---- animated attributes (composition times)
  Color colorForTime(CompositionTime t) const;
  void setColorForTime(const Color& color, CompositionTime t);
  float numberOfCornersAtTime(CompositionTime t) const;
  void setNumberOfCornersForTime(quint32 corners, CompositionTime t);
  bool isStarAtTime(CompositionTime t) const;
  void setIsStarForTime(bool star, CompositionTime t);
  bool isFilledForTime(CompositionTime t) const;
  void setFilledForTime(bool filled, CompositionTime t);
  double rayInsetAtTime(CompositionTime t) const;
  void setRayInsetForTime(double inset, CompositionTime t);
  void fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) override;

  // Copies the other shape's look (not its geometry) into the none-animation state, and its
  // fills-around switch.
  void takeAttributesFromShape(const CompositionShapeObject& other);

  // ---- outlines
  // The outline in `rect` at t; none for kinds without one.
  std::optional<Path> pathInRect(const Rect& rect, CompositionTime t) const;
  // The vertices of a polygon (n corners, fractional during an animation) or star in `rect`.
  static QList<Point> polygonVertices(const Rect& rect, float corners, bool star, double rayInset);
  static QList<Point> arrowVertices(const Rect& rect);
  // The closed outline through the vertices (a single closed point for one vertex or none,
  // which lies at the first vertex's place).
  static Path closedPolygon(const QList<Point>& vertices, Point fallback);

  Size originalSize() const override;
  bool wantsRectSetInsteadOfScaling() const override { return true; }
  bool wantsNonProportionalResizingByDefault() const override { return true; }
  bool alsoWantsEndSetWhenMovingInTime() const override { return true; }
  void sequencerLightColor(Color* light, Color* dark) const override;

  bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                        bool invalidateAfterExtracting) override;

 private:
  int shapeKind_ = kRectangle;
  bool fillsAround_ = false;
};

}  // namespace tvx
