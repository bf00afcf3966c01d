#pragma once
// Checks of a finished recording, two ways: with ffprobe and ffmpeg as independent readers, and
// with our own reader against the recorded movie's layout (src/recorder/RecordedMovie.h). Each
// check answers the problems it found, one line each, empty when the movie is as expected, so a
// test prints them all at once and the checks themselves can be shown to catch a damaged movie.
//
//   const auto expected = ...;
//   const QStringList problems = tvx::test::recordingProblems(path, expected);
//   EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

#include "frontend/hotkeys/RecordRequest.h"

namespace tvx::test {

struct ExpectedCamera {
  QString name;  // the camera track's name: the device's display name
  QSizeF size;   // "iSightSize"
  QPointF position;  // "iSightPosition"
  double alpha = 1;  // "iSightAlpha"
  bool flipHorizontally = false;
  bool flipVertically = false;
};

// A window of one colour that the screen track shows.
struct ExpectedWindow {
  QRect rect;          // in the recorded picture, pixels from its top-left corner
  quint32 rgb = 0;     // 0xRRGGBB
  double atSeconds = 0;  // a movie time at which it is on screen
};

struct ExpectedRecording {
  QSize recordSize;      // the requested record size: the screen and mouse-layer tracks
  int recordMode = 2;    // 0 full screen, 1 window, 2 fixed area, 3 following the mouse
  // The time that was recorded, pauses taken out; the tracks and the event times keep to it
  // within the tolerance.
  double recordedSeconds = 0;
  double tolerance = 1.0;
  // The sound tracks' own tolerance, when it differs (none: `tolerance`).
  std::optional<double> soundTolerance;
  bool mouseLayer = true;  // "recordMouse"
  std::optional<ExpectedCamera> camera;
  // The sound devices: one sound track each, named after it, that is not silent.
  QStringList soundDevices;
  int chapterMarks = 0;  // marks set; the chapter list then holds one chapter more
  bool modifierKeys = false;  // "recordMetaKeys": a "modifiers" list
  bool typedKeys = false;     // "recordNormalKeys": a "characters" list
  // Characters typed while recording: each pressed (1) and released (3), in this order.
  QStringList typedCharacters;
  // The letters of the hot keys pressed while recording: none of them may reach "characters",
  // neither as the letter nor as its control character.
  QStringList hotKeyLetters;
  // Places the pointer rested at, relative to the recorded area's bottom-left corner (y up):
  // "mouseLocations" holds each within a point.
  QList<QPointF> pointerAt;
  bool pointerStaysInside = false;  // every recorded point lies inside the recorded area
  bool clicked = false;  // a left button went down and up: "mouseClicks"
  std::optional<ExpectedWindow> window;
};

// What a recording made from `request` holds before anything the user did in it: its size,
// mode, mouse layer, camera (named `cameraName`) and key lists. The sound devices, marks,
// recorded time and what happened while recording are the caller's to add.
ExpectedRecording expectedFor(const RecordRequest& request, const QString& cameraName = QString());

// ffprobe: the movie's time base 1/600 on the video streams, qtrle for the screen and the mouse
// layer, h264 for the camera, PCM for the sound, the stream and movie durations, the chapters
// "Chapter 1" ...; ffmpeg -v error decodes every picture and sound stream without a word.
QStringList probeProblems(const QString& path, const ExpectedRecording& expected);
// Our reader: the tracks' names, order, kinds, layers, sizes, time scales, graphics modes and
// opcolours, the camera matrix, the chapter track disabled and referenced with 'chap', the six
// event lists decoded and checked, the known window's pixels, the sound of every device.
QStringList readerProblems(const QString& path, const ExpectedRecording& expected);
// Both.
QStringList recordingProblems(const QString& path, const ExpectedRecording& expected);

// What `ffmpeg -v error -xerror -i movie -f null -` says of a movie: empty when it decodes.
QString strictDecodeProblem(const QString& path);

// A window's rectangle in the recorded picture, from its X server rectangle (y down from the
// screen's top) and the record rectangle in global coordinates (y up from the screen's bottom).
QRect pictureRect(const QRect& serverRect, const QRectF& recordRect, double screenHeight);
// A global point (y up) relative to the record rectangle's origin.
inline QPointF relativeToRecordArea(QPointF global, const QRectF& recordRect) { return global - recordRect.topLeft(); }

}  // namespace tvx::test
