/*
 * Keeps the recording area as keyed attributes and holds the dependent values in step. A write
 * through setAttribute is stored, announced and then handed to observe, which derives the inverse
 * positions, the locked side and the safe areas and forwards the rectangle. Two flags steer this:
 * doForward_ keeps a rectangle that came from the view from being sent back, and
 * ignoreObservationsOnce_ swallows a single observation so that width and height do not recompute
 * each other endlessly.
 */
#include "frontend/area/core/AreaSelectionModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontend/area/core/AreaSelectionGeometry.h"
#include "platform/foundation/Log.h"

namespace tvx::area {

// For an unknown mode observe takes nullopt as a reason to report nothing; mode 0 it handles
// itself.
std::optional<SafeAreaPercentages> safeAreaPercentages(int mode) {
  if (mode == 1) return SafeAreaPercentages{{3.3f, 3.5f}, {6.7f, 5.0f}};
  if (mode == 2) return SafeAreaPercentages{{3.5f, 3.5f}, {10.0f, 5.0f}};
  return std::nullopt;
}

// A side of 1920 gives 4000, a side of 5120 gives 5120.
int typingCap(int screenSide) { return std::max(4000, screenSide); }

// The sign is dropped and the cap applied before narrowing to int: with cap 4000, "-250" gives 250
// and "99999" gives 4000. Empty, non-numeric or overflowing text returns the last value.
int typedValue(const QString& text, int last, int cap) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  if (!ok) return last;
  return int(std::min<qlonglong>(std::llabs(v), cap));
}

AreaSelectionModel::AreaSelectionModel(Size screenSize) : screen_(screenSize) {}

// A key never set reads as 0, and as false in flag, because an invalid QVariant converts to those.
qint64 AreaSelectionModel::integer(const char* key) const {
  return attributes_.value(QString::fromLatin1(key)).toLongLong();
}

bool AreaSelectionModel::flag(const char* key) const { return attributes_.value(QString::fromLatin1(key)).toBool(); }

Rect AreaSelectionModel::recordRect() const {
  return {float(recordXPosition()), float(recordYPosition()), float(recordWidth()), float(recordHeight())};
}

// The value is stored first, so the callback reads the new one, but it runs before observe: on a
// width change under the lock, the height is still the old one at that moment. Writing an equal
// value goes through the same steps.
void AreaSelectionModel::setAttribute(const char* key, const QVariant& value) {
  const QString k = QString::fromLatin1(key);
  attributes_.insert(k, value);
  if (attributeChanged) attributeChanged(k);
  observe(k);
}

// Each side is written and observed separately, height last. Under a 16:9 lock, 1000 × 562
// therefore ends as 999 × 562, as the height has the final word.
void AreaSelectionModel::setRecordRect(const Rect& r) {
  setRecordXPosition(int(std::trunc(r.x())));
  setRecordYPosition(int(std::trunc(r.y())));
  setRecordWidth(int(std::trunc(r.width())));
  setRecordHeight(int(std::trunc(r.height())));
}

// This key is not among those observe handles, so the change has its own callback, run after the
// value is stored.
void AreaSelectionModel::setAllowsUserDefinedSize(bool on) {
  setAttribute(kAllowsUserDefinedSize, on);
  if (allowsUserDefinedSizeChanged) allowsUserDefinedSizeChanged();
}

void AreaSelectionModel::selectedRectChanged(const Rect& viewRect) {
  // The one-shot flag is shared with observe; whichever is reached first uses it up.
  if (ignoreObservationsOnce_) {
    ignoreObservationsOnce_ = false;
    return;
  }
  // The rectangle comes from the view. Forwarding during the four writes would send it back half
  // updated.
  doForward_ = false;
  setRecordRect(viewRect);
  doForward_ = true;
}

void AreaSelectionModel::observe(const QString& key) {
  static const QStringList observed = {kRecordXPosition, kRecordYPosition, kRecordWidth, kRecordHeight,
                                       kAspectRatio, kLockAspectRatio, kActionTitleSafeDisplayMode};
  // Comes before the flag test so that an unrelated key cannot use up the flag.
  if (!observed.contains(key)) return;
  if (ignoreObservationsOnce_) {
    ignoreObservationsOnce_ = false;
    return;
  }
  if (key == kRecordXPosition) {
    // Inserted directly, so the derived value triggers neither the callback nor another
    // observation. Screen width 1440, x 100 and width 640 give 700.
    attributes_.insert(kRecordInverseXPosition, int(screen_.width - (recordXPosition() + recordWidth())));
    forward();
  } else if (key == kRecordYPosition) {
    attributes_.insert(kRecordInverseYPosition, int(screen_.height - (recordYPosition() + recordHeight())));
    forward();
  } else if (key == kAspectRatio || key == kLockAspectRatio) {
    // Turning the lock off leaves the size alone. With it on, the height write below is observed
    // in turn, which adjusts the width and forwards the rectangle, so no forward is needed here.
    if (lockAspectRatio()) {
      const AspectRatio* r = aspectRatio(aspectRatioType());
      const double h = r ? recordWidth() * r->heightFromWidth : recordHeight();
      if (!r) logLine(QStringLiteral("unknown aspect ratio. fix me."));
      setRecordHeight(int(std::trunc(h)));
    }
  } else if (key == kRecordWidth) {
    recomputeHeightFromWidth();
    forward();
  } else if (key == kRecordHeight) {
    recomputeWidthFromHeight();
    forward();
  } else if (key == kActionTitleSafeDisplayMode) {
    const qint64 mode = integer(kActionTitleSafeDisplayMode);
    // Mode 0 reports nullopt to clear the safe areas.
    if (mode == 0) {
      if (safeAreasChanged) safeAreasChanged(std::nullopt);
    } else if (auto p = safeAreaPercentages(int(mode))) {
      if (safeAreasChanged) safeAreasChanged(p);
    }
  }
}

void AreaSelectionModel::recomputeHeightFromWidth() {
  if (!lockAspectRatio()) return;
  // Set directly before the write it is meant for: the nested observation of the height returns at
  // once, and the caller forwards the finished rectangle a single time.
  ignoreObservationsOnce_ = true;
  const AspectRatio* r = aspectRatio(aspectRatioType());
  if (!r) logLine(QStringLiteral("unknown aspect ratio. fix me."));
  // Even for an unknown ratio the current height is written again, so that the flag is used up and
  // does not swallow a later change.
  setRecordHeight(r ? int(std::trunc(recordWidth() * r->heightFromWidth)) : recordHeight());
}

void AreaSelectionModel::recomputeWidthFromHeight() {
  if (!lockAspectRatio()) return;
  ignoreObservationsOnce_ = true;
  const AspectRatio* r = aspectRatio(aspectRatioType());
  if (!r) logLine(QStringLiteral("unknown aspect ratio. fix me."));
  // The counterpart for a changed height: 562 at 16:9 gives 999.11, truncated to 999.
  setRecordWidth(r ? int(std::trunc(recordHeight() * r->widthFromHeight)) : recordWidth());
}

void AreaSelectionModel::forward() {
  if (doForward_ && forwardRect) forwardRect(recordRect());
}

int AreaSelectionModel::fieldValue(AreaField field) const {
  switch (field) {
    case AreaField::X: return recordXPosition();
    // Shown counting from the top, matching how endEditing reads a typed Y.
    case AreaField::Y: return flippedY(recordYPosition(), recordHeight(), int(screen_.height));
    case AreaField::Width: return recordWidth();
    case AreaField::Height: return recordHeight();
  }
  return 0;
}

void AreaSelectionModel::endEditing(AreaField field, const QString& text) {
  bool ok = false;
  const qlonglong typed = text.trimmed().toLongLong(&ok);
  // Text that is not a whole number leaves the model untouched, and no callback runs.
  if (!ok) return;
  const int sw = int(screen_.width), sh = int(screen_.height);
  const int x = recordXPosition(), y = recordYPosition(), w = recordWidth(), h = recordHeight();
  // The typed Y counts from the top: the area's own y counts from the bottom.
  qlonglong v = field == AreaField::Y ? qlonglong(flippedY(int(std::clamp<qlonglong>(typed, -sh, 2 * sh)), h, sh)) : typed;
  // A typed size keeps the position and is cut to the remaining room: x 1000 on a 1440 point wide
  // screen turns 600 into 440. A typed position keeps the size: width 640 turns x 1000 into 800.
  switch (field) {
    case AreaField::Width:
      if (v <= kMinimumTypedSize - 1) v = kMinimumTypedSize;
      else if (x + v > sw) v = sw - x;
      setRecordWidth(int(v));
      break;
    case AreaField::Height:
      if (v <= kMinimumTypedSize - 1) v = kMinimumTypedSize;
      else if (y + v > sh) v = sh - y;
      setRecordHeight(int(v));
      break;
    case AreaField::X:
      if (v < 0) v = 0;
      else if (v + w > sw) v = sw - w;
      setRecordXPosition(int(v));
      break;
    case AreaField::Y:
      if (v < 0) v = 0;
      else if (v + h > sh) v = sh - h;
      setRecordYPosition(int(v));
      break;
  }
}

int AreaSelectionModel::shownAspectRatio() const {
  if (lockAspectRatio()) return aspectRatioType();
  // Without the lock the ratio is read off the current size, so it may be -1.
  return matchingAspectRatio(recordWidth(), recordHeight());
}

// A negative type releases the lock and keeps the size.
void AreaSelectionModel::chooseAspectRatio(int type) {
  if (type < 0) {
    setAttribute(kLockAspectRatio, false);
    return;
  }
  const AspectRatio* r = aspectRatio(type);
  setAttribute(kAspectRatio, type);  // with the lock on, the attribute rule takes the height from the width
  if (!r || lockAspectRatio()) return;
  const int sh = int(screen_.height);
  // The plane is y-up, so the room is what lies above the area's lower edge. With 600 points of
  // room, width 1280 at 16:9 would need 720, so the height becomes 600 and the width 1066.
  const int room = sh - recordYPosition();
  int w = recordWidth();
  int h = int(std::trunc(w * r->heightFromWidth));
  if (h > room) {
    h = room;
    w = int(std::trunc(h * r->widthFromHeight));
    setRecordWidth(w);
  }
  setRecordHeight(h);
}

}  // namespace tvx::area
