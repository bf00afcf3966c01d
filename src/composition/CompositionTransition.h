#pragma once
// A blend of one clip into the next where the two overlap on a track. During the overlap it
// draws both clips into canvas-sized pictures and mixes them: a plain cross-fade (type 0), a
// copy machine (1), a page curl (2), a ripple (3) or a fade through white (4). It is a visible
// object of its own (in the container's transition lists and on the clips' track) but ignores
// its own rectangle when drawing.
//
// Ownership: the container owns every object. The transition's links to its clips and the
// clips' links to it are weak both ways, so a closed document with transitions is freed; undo
// actions keep removed objects alive as they keep any other.
//
// Times: `transitionStartTime` is relative to the from-clip's snap start, `transitionEndTime`
// to the to-clip's. The inherited start and end hold the whole overlap (the to-clip's snap
// start and the from-clip's snap end); the transition's edges move only inside it.
//
// Filter inputs are not archived: decoding rebuilds the filter of the type with its defaults.

#include <QVariant>

#include "composition/CompositionRectangularObject.h"
#include "platform/graphics/Image.h"
#include "platform/imaging/Filter.h"

namespace tvx {

class CompositionTransition : public CompositionRectangularObject, public CompositionTransitionTiming {
  TVX_OBJECT(CompositionTransition, CompositionRectangularObject)
 public:
  enum Type : qint32 { kMix = 0, kCopyMachine = 1, kPageCurl = 2, kRipple = 3, kWhite = 4 };
  // Outputs at least this wide or high are taken as unbounded and not drawn.
  static constexpr double kMaximumOutputExtent = 10000.0;

  CompositionTransition();
  ~CompositionTransition() override;

  // The rectangular initialiser with the container; links both clips to this transition;
  // type 0. Creators then call setupTimes.
  void initWithStartObjectAndEndObject(const Ref<CompositionRectangularObject>& from,
                                       const Ref<CompositionRectangularObject>& to,
                                       const Ref<CompositionObjectsContainer>& container);
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  QStringList undoKeyPaths() const override;
  QString description() const override;
  void sequencerLightColor(Color* light, Color* dark) const override;

  // ---- clips
  Ref<CompositionRectangularObject> fromObject() const { return fromObject_.lock(); }
  Ref<CompositionRectangularObject> toObject() const { return toObject_.lock(); }
  // Store the clip and set its outgoing (from) or incoming (to) link to this transition.
  void setFromObject(const Ref<CompositionRectangularObject>& clip);
  void setToObject(const Ref<CompositionRectangularObject>& clip);
  bool isInvalidated() const { return invalidated_; }

  // ---- times
  // The transition covers exactly the overlap of its clips (start and end announced).
  void setupTimes();
  double transitionStartTime() const override { return transitionStartTime_; }
  double transitionEndTime() const override { return transitionEndTime_; }
  void setTransitionStartTime(double t);
  void setTransitionEndTime(double t);
  CompositionTime transitionStartTimeInGlobalTime() const override;
  CompositionTime transitionEndTimeInGlobalTime() const override;
  double transitionDuration() const { return transitionEndTimeInGlobalTime() - transitionStartTimeInGlobalTime(); }
  // Ignored outside the overlap and past the other edge.
  void setTransitionStartTimeInGlobalTime(CompositionTime t);
  void setTransitionEndTimeInGlobalTime(CompositionTime t);
  CompositionTime earliestGlobalEndTime() const override;
  CompositionTime latestGlobalStartTime() const override;
  // Strictly inside the global span.
  bool needsToDrawAtTime(CompositionTime t) const override;

  // ---- following the clips' edits (each clamps, stores the overlap, invalidates and removes
  // the transition when the clips no longer overlap)
  void startMovedByEndMovedBy(double a, double b);
  void startTimeMovedBy(double d) override;
  void endTimeMovedBy(double d) override;
  void movieOnlyEndTimeBy(double d) override;
  // Start clamped to the from-clip's snap duration, end to the to-clip's (both from 0); the end
  // is pulled up to the start when it would lie before it.
  void validateTransitionStartEnd(double* start, double* end) const;
  // Takes the transition off its track and out of the container when the clips do not overlap.
  void removeIfNecessary();

  // ---- type and filter
  qint32 transitionType() const { return transitionType_; }
  // Rebuilds the filters of the type (types outside 0–4 have none and keep the inspector groups).
  void setTransitionType(qint32 type);
  const FilterRef& renderFilter() const { return renderFilter_; }
  const FilterRef& helperFilter() const { return helperFilter_; }
  void setFilterValueForKey(const QVariant& value, const QString& key);
  QVariant filterValueForKey(const QString& key) const;

  // ---- deletion
  // Once: marks the transition invalidated, unlinks both clips, then the rectangular preparation.
  void prepareForDeletion() override;
  void awakeAfterUndelete() override;
  // Clears the clips' links to this transition and this transition's links to them.
  void invalidateTransitionAndRemoveFromObjects();

  // ---- drawing (the rectangle argument is not used); both answer YES
  bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                        bool invalidateAfterExtracting) override;
  bool synchronouslyRenderToRect(const Rect& rect, CompositionTime t) override;

 private:
  struct PreviewRequest {
    bool forExport;
    int mode;
    bool invalidateAfterExtracting;
  };
  void drawAtTime(CompositionTime t, const PreviewRequest* preview);
  // Both canvas pictures at the canvas's size; those that will be drawn are cleared.
  bool prepareCanvasPictures(Size canvas, bool clearFrom, bool clearTo);
  void drawOutputOfFilter(Size canvas);
  void storeOverlapQuietly();
  void followEdit(double proposedStart, double proposedEnd, bool setStart, bool setEnd);
  void linkFrom(const Ref<CompositionRectangularObject>& clip);
  void linkTo(const Ref<CompositionRectangularObject>& clip);

  WeakRef<CompositionRectangularObject> fromObject_;
  WeakRef<CompositionRectangularObject> toObject_;
  double transitionStartTime_ = 0;
  double transitionEndTime_ = 0;
  qint32 transitionType_ = kMix;
  FilterRef renderFilter_;
  FilterRef helperFilter_;
  bool invalidated_ = false;
  // The two canvas-sized pictures, kept from frame to frame.
  Image fromPicture_;
  Image toPicture_;
};

}  // namespace tvx
