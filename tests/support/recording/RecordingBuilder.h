#pragma once
// Writes a recording the way the recorder lays it out (src/recorder/RecordedMovie.h): the screen
// track "Desktop Video" with the recorded event lists in its metadata, the chapter track when
// marks are set, the mouse layer "TavoluxMouseTrack", an optional camera and one sound track per
// device. The video tracks go through the recorder's own encoding path (PixelBufferRecorder), so
// codecs, layers, graphics modes and time scale are those of a real recording.
//
// The builder runs on a fake clock of its own (installed while it writes), so a recording of
// `frames` frames at `frameRate` lasts exactly frames / frameRate seconds.

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

#include "platform/movie/FrameBuffer.h"

namespace tvx::test {

struct RecordingSound {
  QString deviceName = QStringLiteral("Built-in Microphone");
  int sampleRate = 44100;
  int channels = 2;
  double seconds = -1;     // < 0: as long as the screen track
  double frequency = 440;  // a sine tone; 0 for silence
  double amplitude = 0.5;
  // Tone bursts: when > 0 the tone is on for the first half of every period (a waveform with
  // visible shape), otherwise it is continuous.
  double burstPeriod = 0;
};

struct RecordingCamera {
  QString deviceName = QStringLiteral("Test Camera");
  QSize size{32, 24};
  double alpha = 0.5;
  QPointF position{20, 10};
  bool flipHorizontally = true;
  bool flipVertically = false;
};

struct RecordingSpec {
  QSize screenSize{64, 48};
  int frames = 5;
  double frameRate = 10;
  // Paints screen frame `index` (default: a colour per frame with a bar that moves across).
  std::function<void(int index, FrameBuffer&)> paintScreen;
  // Paints mouse-layer frame `index`, premultiplied against black (default: transparent).
  std::function<void(int index, FrameBuffer&)> paintMouse;
  // Paints camera frame `index` (default: an opaque grey that brightens frame by frame).
  std::function<void(int index, FrameBuffer&)> paintCamera;
  bool mouseTrack = true;
  // The event lists by key (kMouseClicksKey, ...); keys left out are not written.
  QVariantMap events;
  std::vector<RecordingSound> sounds;
  std::optional<RecordingCamera> camera;
  std::vector<double> chapterMarks;  // seconds; no marks: no chapter track
  // Where the recording stops, in seconds (default frames / frameRate); the last frame lasts
  // until then.
  std::optional<double> duration;
};

// Writes the recording to `path` (a .mov). Answers false with a reason in `error`.
bool writeRecording(const QString& path, const RecordingSpec& spec, QString* error = nullptr);

// The length of the recording in seconds.
inline double recordingDuration(const RecordingSpec& spec) {
  return spec.duration.value_or(spec.frames / spec.frameRate);
}

// ---- event entries, as the recorder's capture writes them
// A click: eventType 1 = down, 2 = up; button 1 = left.
QVariantMap clickEvent(double time, QPointF point, int eventType = 1, int button = 1);
QVariantMap mouseLocationEvent(double time, QPointF point);
QVariantMap focusRectEvent(double time, QRectF rect);
QVariantMap modifiersEvent(double time, unsigned modifiers);
QVariantMap characterEvent(double time, const QString& character, int eventKind = 1);
QVariantMap cursorImageEvent(double time, const QByteArray& tiffData, QPointF hotspot);
// A small TIFF picture (a cursor image), red unless told.
QByteArray tiffImage(int width, int height, unsigned argb = 0xffff0000u);
// A down/up pair of left clicks at `point`, `gap` seconds apart.
QVariantList clickPair(double time, QPointF point, double gap = 0.1);

// A full set of the six lists, one or two entries each.
QVariantMap sampleEvents();

}  // namespace tvx::test
