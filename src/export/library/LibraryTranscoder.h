#pragma once
// Converts one movie into a new file as a player shows it: the picture of MovieCompositor
// (every enabled video track by layer, matrix and graphics mode) encoded at the settings'
// frame rate and size, and the enabled sound tracks mixed (each at its offset and volume, the
// movie's volume over all) into one stereo track. QuickTime movies are written by our movie
// writer, MPEG-4 and Wave files through libavformat.
//
// Runs on any thread; the progress procedure is called on it after each frame (or block of
// sound) with the fraction done and stops the conversion with a nonzero answer.

#include <QSize>
#include <QString>
#include <functional>

#include "export/library/ExportComponents.h"

namespace tvx {

class MovieFile;

enum class TranscodeContainer { QuickTime, Mpeg4, Wave };

struct TranscodeRequest {
  TranscodeContainer container = TranscodeContainer::QuickTime;
  LibraryExportSettings settings;
  std::function<int(double fraction)> progress;
  int threads = 0;  // picture combination threads; 0: one per core
};

// The picture size of the conversion: the settings' size, else the movie box; both sides even
// for codecs that need it (H.264, MPEG-4); empty when nothing is shown.
QSize transcodeVideoSize(const MovieFile& movie, const LibraryExportSettings& settings);
// Whether the movie has an enabled sound track with samples.
bool movieHasSound(const MovieFile& movie);

// 0, the progress procedure's nonzero answer, or an error code (the reason in `error`).
int transcodeMovie(const MovieFile& movie, const QString& path, const TranscodeRequest& request,
                   QString* error = nullptr);

}  // namespace tvx
