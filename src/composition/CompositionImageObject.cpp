#include "composition/CompositionImageObject.h"

#include <cmath>

#include "clips/FilterChain.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

namespace {
const QString kMediaEntryKey = QStringLiteral("key_mediaEntry");
const QString kOperationKey = QStringLiteral("rop");
const QString kOriginalSizeKey = QStringLiteral("key_originalImageSize");
}  // namespace

TVX_DEFINE_CLASS(CompositionImageObject) {
  b.readOnly("mediaEntry", &CompositionImageObject::mediaEntry)
      .property("rop", &CompositionImageObject::rop, &CompositionImageObject::setROP);
}

CompositionImageObject::CompositionImageObject() = default;
CompositionImageObject::~CompositionImageObject() = default;

void CompositionImageObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  CompositionRectangularObject::initWithCompositionObjectsContainer(container);
  UndoManager* um = undoManager();
  if (um) um->disableUndoRegistration();
  setPropertyNames({QStringLiteral("TranslationPropertiesView.nib"), QStringLiteral("ObjectScaling.nib"),
                    QStringLiteral("ObjectFramePropertiesView.nib"), QStringLiteral("ObjectFrameDrawingPropertiesView.nib"),
                    QStringLiteral("ObjectCornerRadiusPropertyView.nib"),
                    QStringLiteral("ObjectFrameShadowPropertiesView.nib"), QStringLiteral("ImagePropertiesView.nib")});
  rop_ = kDefaultOperation;
  setName(QStringLiteral("Image"));
  if (um) um->enableUndoRegistration();
}

void CompositionImageObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularObject::encodeWithCoder(coder);
  coder.encodeObject(mediaEntry_, kMediaEntryKey);
  coder.encodeInt32(qint32(rop_), kOperationKey);
  coder.encodeSize(originalImageSize_.toQt(), kOriginalSizeKey);
}

bool CompositionImageObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionRectangularObject::initWithCoder(coder)) return false;
  mediaEntry_ = coder.decodeObjectOfClassForKey<CompositionMediaEntry>(kMediaEntryKey);
  rop_ = unsigned(coder.decodeInt32ForKey(kOperationKey));
  originalImageSize_ = Size();
  if (coder.containsValueForKey(kOriginalSizeKey)) {
    const QSizeF size = coder.decodeSizeForKey(kOriginalSizeKey);
    // An unusable size counts as unknown; the picture's own size takes its place.
    if (std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 0 && size.height() >= 0)
      originalImageSize_ = Size::fromQt(size);
  }
  return !coder.hasError();
}

Ref<CompositionBaseObject> CompositionImageObject::copy() const {
  auto made = std::dynamic_pointer_cast<CompositionImageObject>(CompositionRectangularObject::copy());
  if (!made) return nullptr;
  made->setOriginalImageSize(originalImageSize_);
  made->setMediaEntryWithoutAlteringRect(mediaEntry_);
  made->setROP(rop_);
  if (mediaEntry_) mediaEntry_->addToUsageCounter(1);
  return made;
}

void CompositionImageObject::setROP(unsigned operation) {
  rop_ = operation;
  invalidate();
}

Ref<DocumentMediaManager> CompositionImageObject::documentMediaManager() const {
  if (auto container = objectsContainer())
    if (auto document = container->document()) return document->mediaManager();
  return mediaEntry_ ? mediaEntry_->mediaManager() : nullptr;
}

void CompositionImageObject::loadPicture() {
  const QString path = mediaEntry_ ? mediaEntry_->dataPath() : QString();
  image_ = path.isEmpty() ? Image() : Image::fromFile(path);
  if (originalImageSize_.isZero() && image_.isValid()) originalImageSize_ = image_.size();
}

void CompositionImageObject::takeEntry(const Ref<CompositionMediaEntry>& entry) {
  if (mediaEntry_ && mediaEntry_ != entry)
    if (auto manager = documentMediaManager()) manager->removedMediaEntry(mediaEntry_);
  mediaEntry_ = entry;
  loadPicture();
  if (mediaEntry_) mediaEntry_->addToUsageCounter(1);
}

void CompositionImageObject::setImageFromMediaEntry(const Ref<CompositionMediaEntry>& entry) {
  takeEntry(entry);
  setRectForTime(Rect(0, 0, originalImageSize_.width, originalImageSize_.height), compositionTimeFor(currentMovieTime()));
  invalidate();
}

void CompositionImageObject::setMediaEntryWithoutAlteringRect(const Ref<CompositionMediaEntry>& entry) {
  takeEntry(entry);
  invalidate();
}

void CompositionImageObject::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::calibratedWhite(0.7f, 1.0f);
  if (dark) *dark = Color::calibratedWhite(0.5f, 1.0f);
}

void CompositionImageObject::loadResources() { loadPicture(); }

void CompositionImageObject::prepareForDeletion() {
  if (mediaEntry_)
    if (auto manager = documentMediaManager()) manager->removedMediaEntry(mediaEntry_);
  CompositionRectangularObject::prepareForDeletion();
}

void CompositionImageObject::awakeAfterUndelete() {
  CompositionRectangularObject::awakeAfterUndelete();
  if (mediaEntry_)
    if (auto manager = documentMediaManager()) manager->restoredMediaEntry(mediaEntry_);
}

bool CompositionImageObject::renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport,
                                                              int mode, bool) {
  setCurrentMovieTime(objectTimeFor(t));
  drawPictureAtTime(image_, rect, t, forExport, mode, compositingOperationFromNumber(int(rop_)));
  return true;
}

bool CompositionImageObject::drawPictureWithEffectsAtTime(const Image& picture, const Rect& destination,
                                                          CompositionTime t, float opacity,
                                                          CompositingOperation operation) {
  const Size size = originalImageSize_.width > 0 && originalImageSize_.height > 0 ? originalImageSize_ : picture.size();
  return drawPictureWithEffects(*this, picture, size, destination, t, opacity, operation);
}

}  // namespace tvx
