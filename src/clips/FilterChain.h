#pragma once
// Running a visible object's picture through its effects. The key frame that governs the time
// gives the effect list; each effect's filter (the object's cached instance) is configured
// with the parameters interpolated at that time and gets the previous step's picture; its
// output replaces the picture inside the effect's mask, while outside the mask the step's input
// shows. The last picture is drawn into the destination rectangle with the object's opacity.
//
//   FilterChain chain(object);
//   chain.drawImageWithFiltersApplied(picture, t, Rect(0, 0, w, h), opacity);
//
// Units. A step works in picture units: a plane of the picture size (w, h) given by the caller,
// origin bottom-left. The picture is read at that size (scaled when its own size differs, so
// that an image object's natural-size picture and a picture of its drawn size behave alike).
// Masks are fractions of that plane. The screen rect (the destination rectangle the object
// draws into) is in the units of the object's rectangle; centres are kept in those units and
// converted into picture units by the ratio of the picture size to the screen rect's size,
// which is 1 when the two sizes agree (the common case, and then the centre handed to the
// filter is the object-unit centre minus the screen rect's origin).
//
// Output placement: an output larger than the picture is cropped to (0, 0, w, h); what remains
// is drawn centred on the picture at its natural size. Steps whose output simply replaces the
// whole picture pass it on to the next step without being rendered in between (as filter
// recipes compose), so their intermediate colours are neither rounded to 8 bits nor clipped. An output wider or higher than 50000
// units leaves the step out (the picture passes unchanged). Effects whose filter is unknown,
// and audio effects, are left out too.
//
// Object units (for the canvas's handles) are fractions times the width and height of the
// object's rectangle at the time; no origin is added.
//
// The chain takes no locks: an object's filter instances are configured and used by one
// drawing at a time, on the main thread.

#include <QStringList>
#include <functional>

#include "composition/CompositionBaseObject.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterImage.h"

namespace tvx {

// The picture as a filter image of `size` (pixels scaled when the picture's differ; a flipped
// picture is turned upright, as it shows when drawn).
FilterImage filterImageFromImage(const Image& picture, Size size);
// The same at the picture's own size.
FilterImage filterImageFromImage(const Image& picture);

// The effect drawing of the visible kinds: when `object` has effects at t, draws the picture
// through them into `destination` (current context) and answers true; otherwise draws nothing
// and answers false, and the caller draws the picture plainly. `size` is the picture size the
// effects work in (an image object's natural size, else the picture's own).
bool drawPictureWithEffects(CompositionBaseObject& object, const Image& picture, Size size, const Rect& destination,
                            CompositionTime t, float opacity, CompositingOperation operation);

class FilterChain {
 public:
  // The object's rectangle at a composition time (the visible kinds answer their rectForTime).
  using RectForTime = std::function<Rect(const CompositionBaseObject&, CompositionTime)>;

  // Without `rectForTime` the provider installed with setDefaultRectForTime is used; with none
  // installed, a visible object's rectForTime; for other objects the rectangle is empty (object
  // units are then 0).
  explicit FilterChain(CompositionBaseObject& object, RectForTime rectForTime = {});
  static void setDefaultRectForTime(RectForTime provider);

  // ---- drawing
  void drawImageWithFiltersApplied(const Image& picture, Size size, CompositionTime t, const Rect& rect, float opacity,
                                   CompositingOperation operation);
  void drawImageWithFiltersApplied(const Image& picture, CompositionTime t, const Rect& rect, float opacity,
                                   CompositingOperation operation);
  void drawImageWithFiltersApplied(const Image& picture, CompositionTime t, const Rect& rect, float opacity);
  // The picture after all effects at t (what the drawing draws), of size `size`.
  Image imageWithFiltersApplied(const Image& picture, Size size, CompositionTime t, const Rect& screenRect);
  // One step: a new picture of `size`, or `picture` itself when the effect is left out.
  Image imageFromFilterNamed(const QString& effectName, CompositionTime t, Size size, const Image& picture,
                             const Rect& screenRect);

  // ---- filters
  // The cached filter with its inputs set from the key frames around t; null for an unknown
  // name. Inputs that no key frame around t holds keep the value they last had.
  FilterRef filterWithNameForTime(const QString& effectName, CompositionTime t);
  // The attribute names the key frames around t hold for the effect: the first's, then those
  // of the second that the first lacks; never the reserved enabled flag.
  QStringList configuredAttributesForFilterWithName(const QString& effectName, CompositionTime t) const;
  bool effectWithNameHasCenter(const QString& effectName) const;
  void setCenterForFilterNamed(Point center, const QString& effectName);

  // ---- mask and centre in object units
  Point normalizedCenterForEffect(const QString& effectName, CompositionTime t) const;
  void setNormalizedEffectCenter(Point center, const QString& effectName, CompositionTime t);
  Rect normalizedMaskEffect(const QString& effectName, CompositionTime t) const;
  // The mask mapped into `rect`.
  Rect normalizedMaskEffect(const QString& effectName, const Rect& rect, CompositionTime t) const;
  void setNormalizedMask(const Rect& mask, const QString& effectName, CompositionTime t);
  bool hasMaskForEffectNamed(const QString& effectName, CompositionTime t) const;

  // Outputs wider or higher than this are left out of the chain.
  static constexpr double kMaximumOutputExtent = 50000;

 private:
  Rect objectRect(CompositionTime t) const;
  // Configures the effect's filter for t with `input`; false when the step is left out.
  bool prepareStep(const QString& effectName, CompositionTime t, Size size, const FilterImage& input,
                   const Rect& screenRect, FilterImage* output, Rect* mask);
  static bool replacesWholePicture(const FilterImage& output, const Rect& mask, Size size);
  static Image renderedPicture(const FilterImage& image, Size size, const Image& fallback);
  static Image composedStep(const Image& picture, const FilterImage& output, const Rect& mask, Size size);
  CompositionBaseObject& object_;
  RectForTime rectForTime_;
};

}  // namespace tvx
