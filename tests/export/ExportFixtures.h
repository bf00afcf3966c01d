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
  void setExportProgress(double f) override { progress.push_back(f); }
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
    clearStoredSettings();
    delegate.document = document;
  }
  void TearDown() override {
    setExportSettingsDialogs(nullptr);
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
};

}  // namespace tvx::test
