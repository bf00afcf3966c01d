#pragma once
// A still picture on the canvas for a span of composition time. Position, size, rotation,
// opacity, frame, shadow, corner radius, effects and key frames come from the rectangular
// object; this adds the picture, read from its media entry's file (`dataPath`, any format Qt
// reads, pixels as stored: turning by the file's orientation tag is the import's job), the
// compositing operation it is drawn with, and the picture's natural size.
//
// The media entry is the document media manager's: the object counts itself as a user of it
// while it is in the composition (taking an entry, deletion, an undone deletion, copying).

#include "composition/CompositionRectangularObject.h"
#include "platform/graphics/Image.h"

namespace tvx {

class CompositionMediaEntry;
class DocumentMediaManager;

class CompositionImageObject : public CompositionRectangularObject {
  TVX_OBJECT(CompositionImageObject, CompositionRectangularObject)
 public:
  static constexpr unsigned kDefaultOperation = 2;  // source over

  CompositionImageObject();
  ~CompositionImageObject() override;

  // The rectangular initialiser, then the inspector groups, operation source over and the name
  // "Image". No picture yet.
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // The rectangular copy with the same size, entry and operation; the entry's counter rises by
  // two in all.
  Ref<CompositionBaseObject> copy() const override;

  Ref<CompositionMediaEntry> mediaEntry() const { return mediaEntry_; }
  const Image& image() const { return image_; }
  unsigned rop() const { return rop_; }
  // Invalidates.
  void setROP(unsigned operation);
  Size originalImageSize() const { return originalImageSize_; }
  void setOriginalImageSize(Size size) { originalImageSize_ = size; }

  // Takes the entry (the old one, if another, loses this user), loads its picture and counts
  // this user; records the picture's size when none is known; then the rectangle becomes origin
  // (0, 0) with that size at the object's current time, and the object is invalidated.
  void setImageFromMediaEntry(const Ref<CompositionMediaEntry>& entry);
  // The same without touching the rectangle.
  void setMediaEntryWithoutAlteringRect(const Ref<CompositionMediaEntry>& entry);

  // ---- the object family
  Size originalSize() const override { return originalImageSize_; }
  bool alsoWantsEndSetWhenMovingInTime() const override { return true; }
  void sequencerLightColor(Color* light, Color* dark) const override;
  // Loads the picture from the entry (after a document was read).
  void loadResources() override;
  // The entry loses this user, then the rectangular preparation.
  void prepareForDeletion() override;
  // Undone deletion: the entry gets this user back (and rejoins the media list).
  void awakeAfterUndelete() override;
  // Draws the picture with the object's look (rounded corners, frame, shadow at full quality,
  // effects at full quality, opacity, the operation); always YES.
  bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                        bool invalidateAfterExtracting) override;

 protected:
  // Effects work at the picture's natural size.
  bool drawPictureWithEffectsAtTime(const Image& picture, const Rect& destination, CompositionTime t, float opacity,
                                    CompositingOperation operation) override;

 private:
  void takeEntry(const Ref<CompositionMediaEntry>& entry);
  void loadPicture();
  Ref<DocumentMediaManager> documentMediaManager() const;

  Ref<CompositionMediaEntry> mediaEntry_;
  Image image_;
  unsigned rop_ = kDefaultOperation;
  Size originalImageSize_;
};

}  // namespace tvx
