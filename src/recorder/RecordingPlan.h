#pragma once
// What preparing a recording makes of the record request, before anything is made: the mode,
// the capture rectangle, the recording screen, the recorders and their order, the ones the
// real start waits for, and which overlays are shown. Pure; the coordinator carries it out.
//
// Modes: 0 full screen (the rectangle is used as given), 1 single window, 2 fixed area,
// 3 area that follows the mouse. A mode outside 0 to 3 records like 2 without the red frame.
// In every mode but 0 the capture width is rounded up to a multiple of 16 pixels (the
// encoders' block width), but never beyond the screen's width.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "frontend/hotkeys/RecordRequest.h"
#include "platform/display/ScreenCastPortal.h"
#include "platform/display/Screens.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::recorder {

enum class PlannedRecorder { Screen, ChapterMark, Mouse, Camera };

struct RecordingPlan {
  RecordRequest request;  // with the mode as recorded
  int mode = 2;
  QRectF recordRect;          // the capture area, widened
  QSizeF originalRecordSize;  // the requested size
  Screen screen;              // the recording screen
  QList<PlannedRecorder> recorders;  // screen, chapter mark, mouse, camera
  QList<PlannedRecorder> pending;    // the recorders the real start waits for
  bool showFrame = false;     // the red frame, made around recordRect's origin and the requested size
  bool frontWindowReader = false;
  bool mouseFollowLocked = true;
  bool desktopCover = false;
  // The screen-cast stream the GUI program started (a Wayland session); none: the X server.
  // Shared by the plan's copies; its descriptor is closed with the last one unless a stream
  // took it.
  std::shared_ptr<ScreenCastGrant> screenCast;
};

// The capture width for a requested width on a screen `screenWidth` wide (modes 1 to 3).
double widenedWidth(double width, double screenWidth);

// The plan for a record request over the connected `screens` (main first). Nothing and an
// error naming the key when a key is missing or mistyped, or "recordScreenIndex" names no
// connected screen.
std::optional<RecordingPlan> planRecording(const QVariantMap& request, const QList<Screen>& screens, QString* error);

// Checks that `path` names a ".mov" file directly inside `recordingsFolder` as the file system
// resolves it: absolute, without NUL and without "." or ".." components, its folder the
// recordings folder (as written or with links resolved); the error text otherwise.
bool isRecordingPath(const QString& path, const QString& recordingsFolder, QString* error);

// The recording's movie at `path`, which must pass isRecordingPath and name nothing yet: made
// by its name in the opened recordings folder (no link followed, nothing replaced) and checked
// to be what `path` leads to. Nothing, with the error and no file, otherwise. `journal`: crash
// safety (MovieWriter.h).
std::unique_ptr<MovieWriter> createRecordingMovie(const QString& path, const QString& recordingsFolder,
                                                  QString* error, bool journal = false);

}  // namespace tvx::recorder
