#pragma once
// The export's services (File ▸ Export… and Upload… in the editor window), registered once per
// process beside the editor's.

#include "../support/editor/EditorWindowHarness.h"
#include "export/ExportRegistration.h"

namespace tvx::test {

inline void useExportServices() {
  useEditorServices();
  static const bool registered = [] {
    registerExportServices();
    return true;
  }();
  (void)registered;
}

}  // namespace tvx::test
