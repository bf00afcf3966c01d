#pragma once
// The area attributes of the area-selection window and the rules that tie them together,
// apart from any widget: typed values and the content view's rectangle come in, the
// aspect-ratio lock recomputes the other dimension, the rectangle goes out to the content view
// while forwarding is on, and the safe-area mode picks the percentages to show.
//
// Every write of an attribute is observed at once, whether it comes from a control or from the
// model's own setters and recomputations, as bound controls are. A recomputation of the other
// dimension under the lock drops the notice of its own write, so the two dimensions never
// recompute each other without end.
//
// Positions and sizes are whole points on the screen's own y-up plane.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::area {

inline const char* const kRecordXPosition = "recordXPosition";
inline const char* const kRecordYPosition = "recordYPosition";
inline const char* const kRecordWidth = "recordWidth";
inline const char* const kRecordHeight = "recordHeight";
inline const char* const kRecordInverseXPosition = "recordInverseXPosition";
inline const char* const kRecordInverseYPosition = "recordInverseYPosition";
inline const char* const kAspectRatio = "aspectRatio";
inline const char* const kLockAspectRatio = "lockAspectRatio";
inline const char* const kAllowsUserDefinedSize = "allowsUserDefinedSize";
inline const char* const kActionTitleSafeDisplayMode = "actionTitleSafeDisplayMode";

// The safe-area percentages (width percent, height percent) of display modes 1 and 2.
struct SafeAreaPercentages {
  Size actionSafe;
  Size titleSafe;
};
std::optional<SafeAreaPercentages> safeAreaPercentages(int mode);

// The smallest size a typed value is corrected to.
inline constexpr int kMinimumTypedSize = 40;
// The largest value a field takes while typing: 4000, or the screen's side when larger.
int typingCap(int screenSide);
// The value a field shows while it is edited: the absolute value, at most `cap`; text that is
// not a whole number keeps `last`.
int typedValue(const QString& text, int last, int cap);

// The panel's fields. Their X and Y are numbers the user reads and types, in the desktop's
// convention: the distance of the area's left edge from the screen's left edge, and of its
// top edge from the screen's top edge (y downward). Width and height are the area's.
enum class AreaField { X, Y, Width, Height };

// The panel's Y of an area at y-up `y` with `height` on a screen `screenHeight` high, and
// back: the same flip both ways, the one place where the panel's y meets the area's.
inline int flippedY(int y, int height, int screenHeight) { return screenHeight - (y + height); }

class AreaSelectionModel {
 public:
  explicit AreaSelectionModel(Size screenSize);

  // Calls out. Each may be empty.
  std::function<void(const Rect&)> forwardRect;  // the content view's new selection
  // Safe areas off (nullopt) or on with the mode's percentages.
  std::function<void(const std::optional<SafeAreaPercentages>&)> safeAreasChanged;
  std::function<void(const QString& key)> attributeChanged;  // after every write (for the panel)
  std::function<void()> allowsUserDefinedSizeChanged;

  Size screenSize() const { return screen_; }
  const QVariantMap& attributes() const { return attributes_; }
  qint64 integer(const char* key) const;
  bool flag(const char* key) const;

  int recordXPosition() const { return int(integer(kRecordXPosition)); }
  int recordYPosition() const { return int(integer(kRecordYPosition)); }
  int recordWidth() const { return int(integer(kRecordWidth)); }
  int recordHeight() const { return int(integer(kRecordHeight)); }
  Rect recordRect() const;
  int aspectRatioType() const { return int(integer(kAspectRatio)); }
  bool lockAspectRatio() const { return flag(kLockAspectRatio); }
  bool allowsUserDefinedSize() const { return flag(kAllowsUserDefinedSize); }
  int reverseYPosition() const { return int(screen_.height - recordYPosition()); }

  // A write as a bound control makes it; observed at once.
  void setAttribute(const char* key, const QVariant& value);

  // The setters (each value truncated towards zero).
  void setRecordRect(const Rect& r);
  void setRecordXPosition(int x) { setAttribute(kRecordXPosition, x); }
  void setRecordYPosition(int y) { setAttribute(kRecordYPosition, y); }
  void setRecordWidth(int w) { setAttribute(kRecordWidth, w); }
  void setRecordHeight(int h) { setAttribute(kRecordHeight, h); }
  void setAllowsUserDefinedSize(bool on);

  bool doForwardRectChanges() const { return doForward_; }
  void setDoForwardRectChanges(bool on) { doForward_ = on; }
  // The content view's selection changed (the user moved or resized it): the attributes take
  // it with forwarding off, so the view keeps its own rectangle.
  void selectedRectChanged(const Rect& viewRect);

  // End of editing a field with `text`: the value is corrected to the screen and the minimum
  // size, then set. Text that is not a number keeps the attribute as it is.
  void endEditing(AreaField field, const QString& text);
  // What a field shows (Y in the panel's convention).
  int fieldValue(AreaField field) const;

  // The ratio the panel shows: the locked one, or without the lock the one the area has
  // (-1 when it has none: a free ratio).
  int shownAspectRatio() const;
  // A ratio chosen in the panel: it becomes the area's ratio type; without the lock the area
  // takes it at once (the height from the width, or, where that height does not fit above the
  // area, the width from the room there). -1 chooses a free ratio: the lock goes off.
  void chooseAspectRatio(int type);

 private:
  void observe(const QString& key);
  void recomputeHeightFromWidth();
  void recomputeWidthFromHeight();
  void forward();

  Size screen_;
  QVariantMap attributes_;
  bool doForward_ = false;
  bool ignoreObservationsOnce_ = false;
};

}  // namespace tvx::area
