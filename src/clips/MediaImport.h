#pragma once
// Files into composition objects: movie and sound files become one movie clip per enabled video
// track and one audio clip per sound track (of at most two channels), picture files become image
// objects, pasted objects are placed at a time. Each call is one undo group of the document's
// undo manager. Main thread only.
//
// The operations keep their names on CompositionDocument, which reaches them through
// compositionServices().mediaImporter; `install` registers this implementation there.
//
// Placing: every file of one call starts at the same composition time t; a track with a start
// offset becomes a clip that spans [t + offset, t + offset + its duration], so the tracks of one
// file keep their relative timing. The offset is the track's offset in the movie's time scale.
//
// The canvas grows for larger pictures only when the user agrees (or, for a movie imported
// without asking, always), and never past kMaximumCanvasSide on either side.

#include <QStringList>

#include "composition/CompositionEditorInterface.h"

namespace tvx {

class CompositionMediaImport final : public CompositionMediaImporter {
 public:
  // The largest canvas side the import grows to (the package reader refuses larger canvases).
  static constexpr double kMaximumCanvasSide = 16384;
  // Track names the recorder gives its mouse data and chapter marks; they never become clips.
  static const QString kMouseTrackName;
  static const QString kChapterTrackName;

  // Registers the import in compositionServices() unless one is registered (a test's fake).
  static void install();

  ObjectList addMovieFromPath(CompositionDocument& document, const QString& path, CompositionTime t,
                              bool askToEnlarge) override;
  ObjectList addImagesFromPaths(CompositionDocument& document, const QStringList& paths, CompositionTime t) override;
  void addFilesFromPaths(CompositionDocument& document, const QStringList& paths, CompositionTime t) override;
  bool canAddFileFromURL(const QString& path) const override;
  void addTracks(CompositionDocument& document, const ObjectList& objects, CompositionTime t) override;
};

}  // namespace tvx
