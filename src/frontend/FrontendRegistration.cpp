#include "frontend/FrontendRegistration.h"

#include "frontend/StandInPanes.h"
#include "frontend/library/MediaLibraryPane.h"

namespace tvx {

void registerFrontendClasses() {
  registerStandInPanes();
  registerPaneClass(QStringLiteral("MediaLibraryPane"), [] { return std::make_unique<MediaLibraryPane>(); });
}

}  // namespace tvx
