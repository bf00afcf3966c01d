#include "composition/CompositionTransition.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "clips/FilterChain.h"
#include "clips/OwnFilters.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/imaging/detail/Plane.h"

namespace tvx {

using T = CompositionTransition;

namespace {
const QString kFromKey = QStringLiteral("key_fromObject");
const QString kToKey = QStringLiteral("key_toObject");
const QString kStartKey = QStringLiteral("key_transitionStartTime");
const QString kEndKey = QStringLiteral("key_transitionEndTime");
const QString kTypeKey = QStringLiteral("key_transitionType");
const QString kBaseGroup = QStringLiteral("TransitionProperties.nib");

// The shading picture of the page curl and the ripple, read once.
const FilterImage& shadingImage() {
  static const FilterImage image = [] {
    const Image picture = Image::fromFile(resourcePath(QStringLiteral("images/restrictedshine.tiff")));
    return filterImageFromImage(picture);
  }();
  return image;
}

void logHiccup(const QString& reason) { logLine(QStringLiteral("Image not drawn, CIFilter hiccup: %1").arg(reason)); }
}  // namespace

TVX_DEFINE_CLASS(CompositionTransition) {
  b.property("transitionStartTime", &T::transitionStartTime, &T::setTransitionStartTime)
      .property("transitionEndTime", &T::transitionEndTime, &T::setTransitionEndTime)
      .property("transitionType", &T::transitionType, &T::setTransitionType)
      .readOnly("invalidated", &T::isInvalidated)
      .computed(
          "fromObject", [](const T& o) { return toVariant(o.fromObject()); },
          [](T& o, const QVariant& v) { o.setFromObject(objectFromVariant<CompositionRectangularObject>(v)); })
      .computed(
          "toObject", [](const T& o) { return toVariant(o.toObject()); },
          [](T& o, const QVariant& v) { o.setToObject(objectFromVariant<CompositionRectangularObject>(v)); });
}

CompositionTransition::CompositionTransition() = default;
CompositionTransition::~CompositionTransition() = default;

// ---- construction and coding ------------------------------------------------------------------------

void CompositionTransition::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  CompositionRectangularObject::initWithCompositionObjectsContainer(container);
  UndoManager* um = undoManager();
  if (um) um->disableUndoRegistration();
  transitionType_ = kMix;
  setPropertyNames({kBaseGroup});
  invalidated_ = false;
  if (um) um->enableUndoRegistration();
}

void CompositionTransition::initWithStartObjectAndEndObject(const Ref<CompositionRectangularObject>& from,
                                                            const Ref<CompositionRectangularObject>& to,
                                                            const Ref<CompositionObjectsContainer>& container) {
  initWithCompositionObjectsContainer(container);
  setFromObject(from);
  setToObject(to);
}

void CompositionTransition::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularObject::encodeWithCoder(coder);
  coder.encodeObject(fromObject(), kFromKey);
  coder.encodeObject(toObject(), kToKey);
  coder.encodeDouble(transitionStartTime_, kStartKey);
  coder.encodeDouble(transitionEndTime_, kEndKey);
  coder.encodeInt32(transitionType_, kTypeKey);
}

bool CompositionTransition::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionRectangularObject::initWithCoder(coder)) return false;
  // The clips restore their own links to this transition; only the transition's side is read.
  auto clip = [&](const QString& key, WeakRef<CompositionRectangularObject>* out) {
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid()) return true;
    auto object = objectFromVariant<CompositionRectangularObject>(v);
    if (!object || object.get() == this) {
      coder.failWithError(QStringLiteral("\"%1\" of a transition is not a visible object").arg(key));
      return false;
    }
    *out = object;
    return true;
  };
  if (!clip(kFromKey, &fromObject_) || !clip(kToKey, &toObject_)) return false;
  const double start = coder.decodeDoubleForKey(kStartKey), end = coder.decodeDoubleForKey(kEndKey);
  if (!std::isfinite(start) || !std::isfinite(end)) {
    coder.failWithError(QStringLiteral("a transition has the times %1 and %2").arg(start).arg(end));
    return false;
  }
  transitionStartTime_ = start;
  transitionEndTime_ = end;
  invalidated_ = false;
  setTransitionType(coder.decodeInt32ForKey(kTypeKey));
  return !coder.hasError();
}

QStringList CompositionTransition::undoKeyPaths() const {
  static const QStringList paths = CompositionRectangularObject::undoKeyPaths() +
                                   QStringList{"transitionStartTime", "transitionEndTime", "fromObject", "toObject"};
  return paths;
}

QString CompositionTransition::description() const {
  return CompositionRectangularObject::description() +
         QStringLiteral("\n transitions from: %1").arg(quintptr(fromObject().get()), 0, 16) +
         QStringLiteral("\n transitions to:   %1").arg(quintptr(toObject().get()), 0, 16);
}

void CompositionTransition::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::calibratedRGB(1.0f, 1.0f, 0.5f, 1.0f);
  if (dark) *dark = Color::calibratedRGB(0.8f, 0.8f, 0.2f, 1.0f);
}

// ---- clips ---------------------------------------------------------------------------------------------

void CompositionTransition::linkFrom(const Ref<CompositionRectangularObject>& clip) {
  if (clip) clip->setCompositionToTransition(selfAs<CompositionRectangularObject>());
}

void CompositionTransition::linkTo(const Ref<CompositionRectangularObject>& clip) {
  if (clip) clip->setCompositionFromTransition(selfAs<CompositionRectangularObject>());
}

void CompositionTransition::setFromObject(const Ref<CompositionRectangularObject>& clip) {
  if (clip.get() == this) return;
  willChangeValueForKey(QStringLiteral("fromObject"));
  fromObject_ = clip;
  didChangeValueForKey(QStringLiteral("fromObject"));
  linkFrom(clip);
}

void CompositionTransition::setToObject(const Ref<CompositionRectangularObject>& clip) {
  if (clip.get() == this) return;
  willChangeValueForKey(QStringLiteral("toObject"));
  toObject_ = clip;
  didChangeValueForKey(QStringLiteral("toObject"));
  linkTo(clip);
}

// ---- times ---------------------------------------------------------------------------------------------

void CompositionTransition::setupTimes() {
  auto from = fromObject(), to = toObject();
  if (!from || !to) return;
  willChangeValueForKey(QStringLiteral("startTime"));
  willChangeValueForKey(QStringLiteral("endTime"));
  setTimesUnchecked(to->snapStartTime(), from->snapEndTime());
  didChangeValueForKey(QStringLiteral("endTime"));
  didChangeValueForKey(QStringLiteral("startTime"));
  setTransitionStartTime(to->snapStartTime() - from->snapStartTime());
  setTransitionEndTime(from->snapEndTime() - to->snapStartTime());
}

void CompositionTransition::setTransitionStartTime(double t) {
  if (!std::isfinite(t)) return;
  setAndNotify(transitionStartTime_, t, QStringLiteral("transitionStartTime"));
  invalidate();
}

void CompositionTransition::setTransitionEndTime(double t) {
  if (!std::isfinite(t)) return;
  setAndNotify(transitionEndTime_, t, QStringLiteral("transitionEndTime"));
  invalidate();
}

CompositionTime CompositionTransition::transitionStartTimeInGlobalTime() const {
  auto from = fromObject();
  return from ? from->snapStartTime() + transitionStartTime_ : CompositionTime(transitionStartTime_);
}

CompositionTime CompositionTransition::transitionEndTimeInGlobalTime() const {
  auto to = toObject();
  return to ? to->snapStartTime() + transitionEndTime_ : CompositionTime(transitionEndTime_);
}

void CompositionTransition::setTransitionStartTimeInGlobalTime(CompositionTime t) {
  auto from = fromObject();
  if (!from || !t.isFinite() || t > transitionEndTimeInGlobalTime() || t < startTime()) return;
  setTransitionStartTime(t - from->snapStartTime());
}

void CompositionTransition::setTransitionEndTimeInGlobalTime(CompositionTime t) {
  auto to = toObject();
  if (!to || !t.isFinite() || t < transitionStartTimeInGlobalTime() || t > endTime()) return;
  setTransitionEndTime(t - to->snapStartTime());
}

CompositionTime CompositionTransition::earliestGlobalEndTime() const {
  auto to = toObject();
  return to ? to->snapStartTime() : startTime();
}

CompositionTime CompositionTransition::latestGlobalStartTime() const {
  auto from = fromObject();
  return from ? from->snapEndTime() : endTime();
}

bool CompositionTransition::needsToDrawAtTime(CompositionTime t) const {
  if (!fromObject() || !toObject()) return false;
  return transitionStartTimeInGlobalTime() < t && t < transitionEndTimeInGlobalTime();
}

// ---- following the clips ---------------------------------------------------------------------------------

void CompositionTransition::validateTransitionStartEnd(double* start, double* end) const {
  auto from = fromObject(), to = toObject();
  if (!from || !to) return;
  *start = std::clamp(*start, 0.0, std::max(0.0, from->snapDuration()));
  *end = std::clamp(*end, 0.0, std::max(0.0, to->snapDuration()));
  if (from->snapStartTime() + *start > to->snapStartTime() + *end)
    *end = (from->snapStartTime() + *start) - to->snapStartTime();
}

void CompositionTransition::storeOverlapQuietly() {
  auto from = fromObject(), to = toObject();
  if (from && to) setTimesUnchecked(to->snapStartTime(), from->snapEndTime());
}

void CompositionTransition::followEdit(double proposedStart, double proposedEnd, bool setStart, bool setEnd) {
  if (!fromObject() || !toObject()) return;
  // Removal may release the last owner of this transition while it is still at work here.
  const Ref<CompositionTransition> keep = selfAs<CompositionTransition>();
  validateTransitionStartEnd(&proposedStart, &proposedEnd);
  storeOverlapQuietly();
  if (setStart) setTransitionStartTime(proposedStart);
  if (setEnd) setTransitionEndTime(proposedEnd);
  invalidate();
  removeIfNecessary();
}

void CompositionTransition::startMovedByEndMovedBy(double a, double b) {
  followEdit(transitionStartTime_ + a, transitionEndTime_ - b, true, true);
}

void CompositionTransition::startTimeMovedBy(double d) {
  followEdit(transitionStartTime_ + d, transitionEndTime_ - d, true, false);
}

void CompositionTransition::endTimeMovedBy(double d) {
  followEdit(transitionStartTime_ + d, transitionEndTime_ - d, false, true);
}

void CompositionTransition::movieOnlyEndTimeBy(double d) {
  followEdit(transitionStartTime_, transitionEndTime_ - d, true, true);
}

void CompositionTransition::removeIfNecessary() {
  auto from = fromObject(), to = toObject();
  if (!from || !to || !(to->snapStartTime() > from->snapEndTime())) return;
  const Ref<CompositionTransition> keep = selfAs<CompositionTransition>();
  removeFromContainerTrack();
  if (auto container = objectsContainer()) container->removeObject(this);
}

// ---- type and filters ---------------------------------------------------------------------------------

void CompositionTransition::setTransitionType(qint32 type) {
  transitionType_ = type;
  renderFilter_.reset();
  helperFilter_.reset();
  auto container = objectsContainer();
  const QSizeF canvas = container ? container->canvasSize() : QSizeF();
  const FilterVector extent(0, 0, canvas.width(), canvas.height());
  auto filterNamed = [&](const char* name) {
    FilterRef f = Filter::filterWithName(QString::fromLatin1(name));
    if (!f) logLine(QStringLiteral("CompositionTransition: no filter named %1").arg(QLatin1String(name)));
    return f;
  };
  switch (type) {
    case kMix:
      setPropertyNames({kBaseGroup});
      break;
    case kCopyMachine:
      setPropertyNames({kBaseGroup, QStringLiteral("CopyMachineTransition.nib")});
      if ((renderFilter_ = filterNamed("CICopyMachineTransition")))
        renderFilter_->setValue(QVariant::fromValue(extent), QStringLiteral("inputExtent"));
      break;
    case kPageCurl:
      setPropertyNames({kBaseGroup, QStringLiteral("CurlTransition.nib")});
      if ((renderFilter_ = filterNamed("CIPageCurlTransition"))) {
        renderFilter_->setValue(QVariant::fromValue(extent), QStringLiteral("inputExtent"));
        renderFilter_->setValue(double(1.0471976f), QStringLiteral("inputAngle"));
        renderFilter_->setValue(100.0, QStringLiteral("inputRadius"));
        renderFilter_->setValue(QVariant::fromValue(shadingImage()), QStringLiteral("inputShadingImage"));
      }
      if ((helperFilter_ = filterNamed("CIColorControls"))) {
        helperFilter_->setValue(0.22, QStringLiteral("inputSaturation"));
        helperFilter_->setValue(-0.35, QStringLiteral("inputBrightness"));
        helperFilter_->setValue(0.25, QStringLiteral("inputContrast"));
      }
      break;
    case kRipple:
      setPropertyNames({kBaseGroup, QStringLiteral("RippleTransition.nib")});
      if ((renderFilter_ = filterNamed("CIRippleTransition"))) {
        renderFilter_->setValue(QVariant::fromValue(extent), QStringLiteral("inputExtent"));
        renderFilter_->setValue(QVariant::fromValue(FilterVector(canvas.width() / 2, canvas.height() / 2)),
                                QStringLiteral("inputCenter"));
        renderFilter_->setValue(QVariant::fromValue(shadingImage()), QStringLiteral("inputShadingImage"));
      }
      break;
    case kWhite:
      setPropertyNames({kBaseGroup});
      renderFilter_ = Filter::filterWithName(kWhiteTransitionFilterName);
      break;
    default:  // no filter; the inspector groups stay
      break;
  }
  invalidate();
}

void CompositionTransition::setFilterValueForKey(const QVariant& value, const QString& key) {
  if (renderFilter_) renderFilter_->setValue(value, key);
  invalidate();
}

QVariant CompositionTransition::filterValueForKey(const QString& key) const {
  return renderFilter_ ? renderFilter_->value(key) : QVariant();
}

// ---- deletion ----------------------------------------------------------------------------------------

void CompositionTransition::invalidateTransitionAndRemoveFromObjects() {
  if (auto to = toObject(); to && to->fromTransition().get() == this) to->setCompositionFromTransition(nullptr);
  if (auto from = fromObject(); from && from->toTransition().get() == this) from->setCompositionToTransition(nullptr);
  setFromObject(nullptr);
  setToObject(nullptr);
}

void CompositionTransition::prepareForDeletion() {
  if (invalidated_) return;
  invalidated_ = true;
  invalidateTransitionAndRemoveFromObjects();
  CompositionRectangularObject::prepareForDeletion();
}

void CompositionTransition::awakeAfterUndelete() {
  // Undo linked the clips again: the transition can be deleted (and unlinked) once more.
  invalidated_ = false;
  CompositionRectangularObject::awakeAfterUndelete();
}

// ---- drawing ---------------------------------------------------------------------------------------------

bool CompositionTransition::renderToCompositionRectForExport(const Rect&, CompositionTime t, bool forExport, int mode,
                                                             bool invalidateAfterExtracting) {
  const PreviewRequest preview{forExport, mode, invalidateAfterExtracting};
  drawAtTime(t, &preview);
  return true;
}

bool CompositionTransition::synchronouslyRenderToRect(const Rect&, CompositionTime t) {
  drawAtTime(t, nullptr);
  return true;
}

bool CompositionTransition::prepareCanvasPictures(Size canvas, bool clearFrom, bool clearTo) {
  const QSize pixels(int(std::ceil(canvas.width)), int(std::ceil(canvas.height)));
  auto ready = [&](Image& picture, bool clear) {
    if (!picture.isValid() || picture.size().width != canvas.width || picture.size().height != canvas.height ||
        picture.pixelSize() != pixels || !picture.isOnlyHandle())
      picture = Image(canvas);  // made transparent
    else if (!clear)
      return true;
    if (!picture.isValid()) return false;
    // Cleared to transparent in bands on the filter threads: the picture is ours alone and
    // unfocused, so its pixels are written in place (reading the handle does not detach them).
    const QImage pixels = picture.qimage();
    uchar* bits = const_cast<uchar*>(pixels.constBits());
    const qsizetype rowBytes = pixels.bytesPerLine();
    imaging::parallelRows(imaging::PixelRect{0, 0, 1, pixels.height()}, [&](int j0, int j1) {
      std::memset(bits + j0 * rowBytes, 0, size_t(j1 - j0) * size_t(rowBytes));
    }, 64);
    return true;
  };
  return ready(fromPicture_, clearFrom) && ready(toPicture_, clearTo);
}

void CompositionTransition::drawAtTime(CompositionTime t, const PreviewRequest* preview) {
  auto from = fromObject(), to = toObject();
  auto container = objectsContainer();
  GraphicsContext* target = GraphicsContext::current();
  if (!from || !to || !container || !target) return;
  const double duration = transitionDuration();
  if (!(duration > 0)) return;

  const Rect fromRect = from->rectForTime(t), toRect = to->rectForTime(t);
  const Size canvas = Size::fromQt(container->canvasSize());
  if (!(canvas.width >= 1) || !(canvas.height >= 1)) return;
  const Rect u = fromRect.united(toRect);
  if (renderFilter_ && transitionType_ >= kCopyMachine && transitionType_ <= kRipple) {
    renderFilter_->setValue(QVariant::fromValue(FilterVector(u.x(), u.y(), u.width(), u.height())),
                            QStringLiteral("inputExtent"));
    if (transitionType_ == kRipple)
      renderFilter_->setValue(QVariant::fromValue(FilterVector(u.midX(), u.midY())), QStringLiteral("inputCenter"));
  }
  const float p = float((t - transitionStartTimeInGlobalTime()) / duration);

  // The white transition shows one of the pictures at a time (the first up to the middle, then
  // the second). In export, where every frame is drawn on its own, the other clip is not drawn;
  // the preview draws both, so that the second clip's frames are on their way at the middle.
  const bool onePicture = transitionType_ == kWhite && renderFilter_ && !preview;
  const bool drawFrom = !onePicture || p <= 0.5f, drawTo = !onePicture || !(p <= 0.5f);
  try {
    if (!prepareCanvasPictures(canvas, drawFrom, drawTo)) {
      logHiccup(QStringLiteral("no picture of %1 x %2 could be made").arg(canvas.width).arg(canvas.height));
      return;
    }
    auto drawClip = [&](CompositionRectangularObject& clip, const Rect& rect, Image& picture) {
      picture.lockFocus();
      if (preview)
        clip.renderToCompositionRectForExport(rect, t, preview->forExport, preview->mode,
                                              preview->invalidateAfterExtracting);
      else
        clip.synchronouslyRenderToRect(rect, t);
      picture.unlockFocus();
    };
    if (drawFrom) drawClip(*from, fromRect, fromPicture_);
    if (drawTo) drawClip(*to, toRect, toPicture_);

    const bool fastPreview = preview && preview->mode == kFastPreviewMode && !preview->forExport;
    const Rect whole(0, 0, canvas.width, canvas.height);
    // The fast preview shows every type as the plain mix; types without a filter (past the
    // table, or negative) show no transition picture at full quality.
    if (transitionType_ == kMix || fastPreview) {
      fromPicture_.drawInRect(whole, Rect(), CompositingOperation::SourceOver, 1.0f - p);
      toPicture_.drawInRect(whole, Rect(), CompositingOperation::SourceOver, p);
    } else if (renderFilter_) {
      const FilterImage first = filterImageFromImage(fromPicture_), second = filterImageFromImage(toPicture_);
      if (transitionType_ == kWhite) {
        renderFilter_->setValue(double(p), kWhiteTransitionTimeKey);
        renderFilter_->setValue(QVariant::fromValue(first), kWhiteTransitionSourceKey);
        renderFilter_->setValue(QVariant::fromValue(second), kWhiteTransitionDestinationKey);
      } else {
        if (transitionType_ == kPageCurl && helperFilter_) {
          helperFilter_->setValue(QVariant::fromValue(first), QStringLiteral("inputImage"));
          renderFilter_->setValue(QVariant::fromValue(helperFilter_->outputImage()), QStringLiteral("inputBacksideImage"));
        }
        renderFilter_->setValue(QVariant::fromValue(first), QStringLiteral("inputImage"));
        renderFilter_->setValue(QVariant::fromValue(second), QStringLiteral("inputTargetImage"));
        renderFilter_->setValue(double(p), QStringLiteral("inputTime"));
      }
      drawOutputOfFilter(canvas);
      // The filter keeps no pictures between frames, so the canvas pictures stay unshared.
      for (const char* key : {"inputImage", "inputTargetImage", "inputBacksideImage", "sourceImage", "destinationImage"})
        if (renderFilter_->attributeDescription(QString::fromLatin1(key)))
          renderFilter_->setValue(QVariant(), QString::fromLatin1(key));
      if (helperFilter_) helperFilter_->setValue(QVariant(), QStringLiteral("inputImage"));
    }
  } catch (const std::exception& e) {
    logHiccup(QString::fromLocal8Bit(e.what()));
  }
}

void CompositionTransition::drawOutputOfFilter(Size canvas) {
  const FilterImage output = renderFilter_->outputImage();
  if (output.isNull()) {
    logHiccup(QStringLiteral("%1 gave no output").arg(renderFilter_->name()));
    return;
  }
  const FilterRect e = output.extent();
  if (!(e.width() <= kMaximumOutputExtent) || !(e.height() <= kMaximumOutputExtent)) return;
  Rect d(0, 0, canvas.width, canvas.height);
  if (transitionType_ != kPageCurl)
    d = Rect(float(-(e.width() - canvas.width) / 2), float(-(e.height() - canvas.height) / 2), float(e.width()),
             float(e.height()));
  if (d.isEmpty()) return;
  const QImage pixels = output.render(FilterRect(d.x(), d.y(), d.width(), d.height()));
  if (pixels.isNull()) {
    logHiccup(QStringLiteral("%1 could not be rendered at %2 x %3").arg(renderFilter_->name()).arg(d.width()).arg(d.height()));
    return;
  }
  // Laid over the canvas. When every pixel is opaque that is a copy of them, which a picture
  // marked opaque gets without blending; the check runs in bands on the filter threads.
  Image output8 = Image::fromQImage(pixels, d.size);
  if (pixels.format() == QImage::Format_ARGB32_Premultiplied) {
    std::atomic<bool> opaque{true};
    const int width = pixels.width();
    const uchar* bits = pixels.constBits();
    const qsizetype rowBytes = pixels.bytesPerLine();
    imaging::parallelRows(imaging::PixelRect{0, 0, 1, pixels.height()}, [&](int j0, int j1) {
      for (int j = j0; j < j1 && opaque.load(std::memory_order_relaxed); ++j) {
        const QRgb* row = reinterpret_cast<const QRgb*>(bits + j * rowBytes);
        QRgb all = 0xff000000u;
        for (int i = 0; i < width; ++i) all &= row[i];
        if ((all >> 24) != 0xffu) opaque.store(false, std::memory_order_relaxed);
      }
    }, 64);
    if (opaque.load()) output8.setOpaque();
  }
  output8.drawInRect(d, Rect(), CompositingOperation::SourceOver, 1.0f);
}

}  // namespace tvx
