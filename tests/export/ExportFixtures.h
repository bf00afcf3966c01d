#pragma once
// Fakes of the export tests: a delegate that records what the exporter tells it, settings
// dialogs that answer as a test says, alerts that are recorded, and a document fixture whose
// defaults start without stored export settings.

#include <gtest/gtest.h>

#include <QStringList>

#include "../composition/CompositionFixtures.h"
#include "composition/CompositionChapterMark.h"
#include "export/ExportRegistration.h"
#include "export/MovieExporter.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {

class RecordingDelegate : public MovieExporterDelegate {
 public:
  Ref<CompositionDocument> exportDocument() override { return document; }
  QWidget* sheetWindow() override { return window; }
  void setExportProgress(double f) override {
    progress.push_back(f);
    if (onProgress) onProgress(f);
  }
  void exportDone(MovieExporter*) override { events << QStringLiteral("done"); }
  void exportCancelled(MovieExporter*) override { events << QStringLiteral("cancelled"); }
  void exportFailed(MovieExporter*) override { events << QStringLiteral("failed"); }
  void disableCancelButton(MovieExporter*) override { events << QStringLiteral("disableCancel"); }
  bool hasChapterMarks() override { return document && document->compositionObjectContainer()->hasChapterMarks(); }
  QList<Ref<CompositionChapterMark>> chronologicallySortedChapterMarks() override {
    return document ? document->compositionObjectContainer()->chronologicallySortedChapterMarks()
                    : QList<Ref<CompositionChapterMark>>();
  }
  bool optionallyPlaysSoundWhenExportFinished() override { return playsSound; }
  bool fakeMuteAtStart() override { return fakeMute; }
  QObject* previewViewController() override { return nullptr; }

  Ref<CompositionDocument> document;
  QWidget* window = nullptr;
  std::vector<double> progress;
  std::function<void(double)> onProgress;  // called with each progress, in the export
  QStringList events;
  bool playsSound = true;
  bool fakeMute = false;
};

class ScriptedDialogs : public ExportSettingsDialogs {
 public:
  Result runVideoSettingsDialog(VideoCompressionSettings& s, QWidget*) override {
    ++videoShown;
    shownVideo = s;
    if (videoAnswer == Result::Confirmed) s = videoChoice;
    return videoAnswer;
  }
  Result runSoundSettingsDialog(SoundCompressionSettings& s, QWidget*) override {
    ++soundShown;
    shownSound = s;
    if (soundAnswer == Result::Confirmed) s = soundChoice;
    return soundAnswer;
  }
  Result videoAnswer = Result::Cancelled, soundAnswer = Result::Cancelled;
  VideoCompressionSettings videoChoice, shownVideo;
  SoundCompressionSettings soundChoice, shownSound;
  int videoShown = 0, soundShown = 0;
};

// A compression session that stores what it is given and answers as a test says: statuses by
// frame (−2098, errors), and source buffers released at once or only when the test says.
class FakeSession : public ExportCompressionSession {
 public:
  struct Script {
    std::vector<int> statuses;  // per encode call; 0 when the list is shorter
    bool holdFrames = false;    // keep each frame until release()
    int encodeCalls = 0;
    std::vector<int64_t> displayTimes;  // of the frames taken
    int completed = 0;
  };
  FakeSession(Script* script, Callbacks callbacks) : script_(script), callbacks_(std::move(callbacks)) {}
  QByteArray sampleDescription() const override { return QByteArray(86, '\0'); }
  int encodeFrame(const FrameBuffer&, int64_t displayTime, int64_t duration) override {
    const int call = script_->encodeCalls++;
    const int status = call < int(script_->statuses.size()) ? script_->statuses[size_t(call)] : 0;
    if (status != 0) return status;
    script_->displayTimes.push_back(displayTime);
    pending_.push_back({displayTime, duration});
    if (!script_->holdFrames) release();
    return 0;
  }
  int completeFrames(int64_t) override {
    ++script_->completed;
    return 0;
  }
  // The held frame comes out and its buffer is released.
  void release() {
    if (pending_.empty()) return;
    auto [time, duration] = pending_.front();
    pending_.erase(pending_.begin());
    EncodedSample s;
    s.data = QByteArray(16, 'f');
    s.displayTime = s.decodeTime = time;
    s.duration = duration;
    if (callbacks_.encodedFrame) callbacks_.encodedFrame(0, &s);
    if (callbacks_.sourceTracking) callbacks_.sourceTracking(kSourceFrameReleased);
  }

 private:
  Script* script_;
  Callbacks callbacks_;
  std::vector<std::pair<int64_t, int64_t>> pending_;
};

// Installs the fake session while alive; `session` is the latest one made.
class FakeSessionFactory {
 public:
  FakeSessionFactory() {
    saved_ = exportCompressionSessionFactory();
    exportCompressionSessionFactory() = [this](const VideoEncoderSettings& s, ExportCompressionSession::Callbacks cb,
                                               int* status) -> std::unique_ptr<ExportCompressionSession> {
      settings = s;
      if (refuse) {
        *status = refuse;
        return nullptr;
      }
      *status = 0;
      auto made = std::make_unique<FakeSession>(&script, std::move(cb));
      session = made.get();
      return made;
    };
  }
  ~FakeSessionFactory() { exportCompressionSessionFactory() = saved_; }
  FakeSession::Script script;
  FakeSession* session = nullptr;
  VideoEncoderSettings settings;
  int refuse = 0;

 private:
  ExportCompressionSessionFactory saved_;
};

struct Alert {
  QString title, message, button;
};

class ExportFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    registerExportViewBuilders();
    compositionServices().runAlert = [this](const QString& t, const QString& m, const QString& b) {
      alerts.push_back({t, m, b});
    };
    setExportSettingsDialogs(&dialogs);
    // The chime is recorded, never played: these suites do not own the sound server.
    MovieExporter::setCompletionSoundPlayer([this](const QString& name) { chimes << name; });
    clearStoredSettings();
    delegate.document = document;
  }
  void TearDown() override {
    setExportSettingsDialogs(nullptr);
    MovieExporter::setCompletionSoundPlayer(nullptr);
    clearStoredSettings();
    DocumentFixture::TearDown();
  }
  static void clearStoredSettings() {
    UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(kCompositionVideoPresetKey));
    UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(kCompositionAudioPresetKey));
  }
  Ref<MovieExporter> makeExporter() {
    auto e = alloc<MovieExporter>();
    e->initWithDelegate(&delegate);
    return e;
  }
  void setCanvas(double w, double h) { container->setCanvasSize(QSizeF(w, h)); }

  RecordingDelegate delegate;
  ScriptedDialogs dialogs;
  std::vector<Alert> alerts;
  QStringList chimes;
};

}  // namespace tvx::test
