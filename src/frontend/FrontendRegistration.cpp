/*
 * Fills the pane registry: two group registrars, then one factory that makes a new media library
 * pane per call.
 */
#include "frontend/FrontendRegistration.h"

#include "frontend/StandInPanes.h"
#include "frontend/library/MediaLibraryPane.h"
#include "frontend/panes/SetUpPanes.h"

namespace tvx {

void registerFrontendClasses() {
  registerStandInPanes();
  registerSetUpPanes();
  registerPaneClass(QStringLiteral("MediaLibraryPane"), [] { return std::make_unique<MediaLibraryPane>(); });
}

}  // namespace tvx
