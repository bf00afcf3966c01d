#pragma once
// Kinds and fixtures for the tests of visible objects: an object with a natural size that draws
// a picture with the object's look, a transition stand-in with settable times, and a document
// fixture that places them.

#include "CompositionFixtures.h"
#include "composition/CompositionRectangularObject.h"

namespace tvx::test {

// A visible object with a natural size (scaling works) that draws its picture.
class PictureObject : public CompositionRectangularObject {
  TVX_OBJECT(PictureObject, CompositionRectangularObject)
 public:
  Size originalSize() const override { return natural; }
  bool wantsRectSetInsteadOfScaling() const override { return setsRect; }
  bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                        bool invalidateAfterExtracting) override {
    lastExport = forExport;
    lastMode = mode;
    lastInvalidate = invalidateAfterExtracting;
    return drawPictureAtTime(picture, rect, t, forExport, mode, CompositingOperation::SourceOver);
  }

  Size natural{100, 50};
  bool setsRect = false;
  Image picture;
  bool lastExport = false;
  int lastMode = -1;
  bool lastInvalidate = false;
};

// Answers the times a linked transition gives and records the moves it is told of.
class FakeTransition : public CompositionRectangularObject, public CompositionTransitionTiming {
  TVX_OBJECT(FakeTransition, CompositionRectangularObject)
 public:
  CompositionTime earliestGlobalEndTime() const override { return earliestEnd; }
  CompositionTime latestGlobalStartTime() const override { return latestStart; }
  CompositionTime transitionStartTimeInGlobalTime() const override { return globalStart; }
  CompositionTime transitionEndTimeInGlobalTime() const override { return globalEnd; }
  double transitionStartTime() const override { return relativeStart; }
  double transitionEndTime() const override { return relativeEnd; }
  void startTimeMovedBy(double d) override { moves.append(d); }

  CompositionTime earliestEnd, latestStart, globalStart, globalEnd;
  double relativeStart = 0, relativeEnd = 0;
  QList<double> moves;
};

class RectangularFixture : public DocumentFixture {
 protected:
  // A picture object from start to end in the container, rect (0, 0, 100, 50) = its natural size.
  Ref<PictureObject> picture(double start = 0, double end = 10) {
    auto o = alloc<PictureObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(Rect(0, 0, 100, 50), CompositionTime(start));
    container->addObject(o);
    return o;
  }
  Ref<FakeTransition> transition() {
    auto t = alloc<FakeTransition>();
    t->initWithCompositionObjectsContainer(container);
    return t;
  }
  static CompositionRectangularState& state(const Ref<CompositionRectangularObject>& o, qsizetype i) {
    return static_cast<CompositionRectangularState&>(*o->objectInStatesAtIndex(i));
  }
  static CompositionRectangularState& none(const Ref<CompositionRectangularObject>& o) {
    return static_cast<CompositionRectangularState&>(*o->noneAnimationState());
  }
};

inline CompositionTime at(double seconds) { return CompositionTime(seconds); }

}  // namespace tvx::test
