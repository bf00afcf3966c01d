#pragma once
// Recordings for the library export tests, written by the recorder's layout code: a screen in
// one colour with a white cursor on the mouse layer and a red camera picture, and fakes for the
// settings dialog, the size warning and the compressor's delegate.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <QTemporaryDir>

#include "RecordingBuilder.h"
#include "TestSupport.h"
#include "export/library/AVCompressor.h"
#include "export/library/ExportComponents.h"
#include "platform/movie/MovieFile.h"

namespace tvx::test {

constexpr uint32_t kScreenBlue = 0xff2040c0u;
constexpr uint32_t kCameraRed = 0xffe02020u;
// The cursor: an opaque white square with a half-transparent grey rim, premultiplied against black.
constexpr int kCursorX = 40, kCursorY = 30, kCursorSide = 16;
constexpr int kCameraX = 120, kCameraY = 90;

inline RecordingSpec layeredRecording(QSize screen = QSize(192, 144), int frames = 10, double cameraAlpha = 1.0) {
  RecordingSpec spec;
  spec.screenSize = screen;
  spec.frames = frames;
  spec.frameRate = 10;
  spec.paintScreen = [](int, FrameBuffer& f) { f.fill(kScreenBlue); };
  spec.paintMouse = [](int, FrameBuffer& f) {
    f.fill(0);
    for (int y = kCursorY - 2; y < kCursorY + kCursorSide + 2; ++y)
      for (int x = kCursorX - 2; x < kCursorX + kCursorSide + 2; ++x) {
        const bool inner = x >= kCursorX && x < kCursorX + kCursorSide && y >= kCursorY && y < kCursorY + kCursorSide;
        f.setPixel(x, y, inner ? 0xffffffffu : 0x80404040u);
      }
  };
  RecordingCamera camera;
  camera.size = QSize(48, 32);
  camera.alpha = cameraAlpha;
  camera.position = QPointF(kCameraX, kCameraY);
  camera.flipHorizontally = false;
  spec.camera = camera;
  spec.paintCamera = [](int, FrameBuffer& f) { f.fill(kCameraRed); };
  RecordingSound sound;
  spec.sounds.push_back(sound);
  return spec;
}

inline QString writeFixture(const QTemporaryDir& dir, const QString& name, const RecordingSpec& spec) {
  const QString path = dir.filePath(name);
  QString why;
  EXPECT_TRUE(writeRecording(path, spec, &why)) << why.toStdString();
  return path;
}

class RecordingCompressorDelegate : public AVCompressorProtocol {
 public:
  void exportFinished(AVCompressor*) override { events << QStringLiteral("finished"); }
  void exportCanceled(AVCompressor*) override { events << QStringLiteral("canceled"); }
  void exportError(AVCompressor*, int32_t code) override { events << QStringLiteral("error %1").arg(code); }
  QStringList events;
};

// The exporters' dialog answering as a test says; it records the settings it was shown.
class ScriptedLibraryDialog : public LibraryExportDialog {
 public:
  ScriptedLibraryDialog() { setLibraryExportDialog(this); }
  ~ScriptedLibraryDialog() override { setLibraryExportDialog(nullptr); }
  bool run(LibraryExportSettings& settings, const ExportComponent& component, const MovieFile&, QWidget*) override {
    shown.push_back(settings);
    shownComponents << component.name;
    if (!confirm) return false;
    if (edit) edit(settings);
    return true;
  }
  bool confirm = true;
  std::function<void(LibraryExportSettings&)> edit;
  std::vector<LibraryExportSettings> shown;
  QStringList shownComponents;
};

// Runs the event loop until the delegate heard the end (the export thread posts it).
inline bool waitForEnd(const RecordingCompressorDelegate& delegate, int maxMilliseconds = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (delegate.events.isEmpty() && timer.elapsed() < maxMilliseconds)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return !delegate.events.isEmpty();
}

// One stream of ffprobe's answer as "codec_type codec_name width height sample_rate channels".
inline QStringList probeStreams(const QString& path) {
  const QByteArray out = runTool({"ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_type,codec_name,width,height,sample_rate,channels", "-of", "csv=p=0",
                                  path});
  QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
  for (QString& l : lines) l = l.trimmed();
  return lines;
}

}  // namespace tvx::test
