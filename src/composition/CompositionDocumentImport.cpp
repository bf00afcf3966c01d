// The media import operations of the document, answered by the importer the clips library
// registers (clips/MediaImport.h).

#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {
CompositionMediaImporter* importer() {
  CompositionMediaImporter* made = compositionServices().mediaImporter.get();
  if (!made) logLine(QStringLiteral("media import: no importer is registered; nothing is added"));
  return made;
}
}  // namespace

CompositionDocument::ObjectList CompositionDocument::addMovieFromPath(const QString& path, CompositionTime t,
                                                                      bool askToEnlarge) {
  auto* i = importer();
  return i ? i->addMovieFromPath(*this, path, t, askToEnlarge) : ObjectList();
}

CompositionDocument::ObjectList CompositionDocument::addImagesFromPaths(const QStringList& paths, CompositionTime t) {
  auto* i = importer();
  return i ? i->addImagesFromPaths(*this, paths, t) : ObjectList();
}

void CompositionDocument::addFilesFromPaths(const QStringList& paths, CompositionTime t) {
  if (auto* i = importer()) i->addFilesFromPaths(*this, paths, t);
}

bool CompositionDocument::canAddFileFromURL(const QString& path) const {
  auto* i = importer();
  return i && i->canAddFileFromURL(path);
}

void CompositionDocument::addTracks(const ObjectList& objects, CompositionTime t) {
  if (auto* i = importer()) i->addTracks(*this, objects, t);
}

}  // namespace tvx
