/*
 * With any capture backing other than the screen-cast portal, both modes are offered and the note
 * is empty; only with the portal does the cached offer decide.
 */
#include "frontend/ScreenCastSupport.h"

#include "platform/display/CaptureBacking.h"
#include "platform/display/ScreenCastPortal.h"
#include "platform/foundation/Strings.h"

namespace tvx {

bool mouseAreaIsOffered(QString* why) {
  if (captureBacking() != CaptureBacking::ScreenCastPortal || cachedScreenCastOffer().offersCursorMetadata()) return true;
  // `why` is written only on a NO, so a caller's string keeps its old content when the answer is
  // YES.
  if (why) *why = localizedString(QStringLiteral("MouseArea_NeedsPointer"));
  return false;
}

bool singleWindowIsOffered(QString* why) {
  if (captureBacking() != CaptureBacking::ScreenCastPortal || cachedScreenCastOffer().offers(ScreenCastSource::Window))
    return true;
  if (why) *why = localizedString(QStringLiteral("SingleWindow_NeedsWindows"));
  return false;
}

QString mousePanePointerNote() {
  if (captureBacking() != CaptureBacking::ScreenCastPortal) return {};
  return localizedString(cachedScreenCastOffer().offersCursorMetadata() ? QStringLiteral("MousePane_X11ClicksOnly")
                                                                        : QStringLiteral("MousePane_PointerInPicture"));
}

}  // namespace tvx
