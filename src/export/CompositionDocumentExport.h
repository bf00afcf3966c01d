#pragma once
// The document's side of every export: the progress an export reports becomes the document's
// export progress, which the shared document controller averages for the application-wide
// display.

namespace tvx {

class CompositionDocument;

class CompositionDocumentExport {
 public:
  static void setExportProgress(CompositionDocument& document, double progress);
};

}  // namespace tvx
