#pragma once
// The Audio pane: the sources a recording can capture (system audio, input devices and their
// channels) with a "Record" check box each, a live level meter and a format line for the
// selected source. Selecting system audio switches the outputs into our sink and plays its
// sound on the real output through the pass-through router; selecting anything else, or
// closing the pane, stops that and restores the outputs. While our sink is missing the
// system-audio row offers to load it again.

#include <QLabel>
#include <QPointer>
#include <QTreeView>
#include <functional>

#include "audio/AudioDevicesController.h"
#include "audio/SoundFlowerController.h"
#include "frontend/AudioMeterView.h"
#include "frontend/TavoluxBasePaneController.h"

namespace tvx {

class AudioRouterN;

// The install question: YES for its default button. Tests replace it (nullptr: a dialog).
using InstallPrompt =
    std::function<bool(const QString& title, const QString& message, const QString& install, const QString& cancel)>;
void setAudioPaneInstallPrompt(InstallPrompt prompt);

// "48000 Hz, 2 channels, 32-bit float"; empty for a format without rate or channels.
QString audioFormatSummary(const AudioStreamBasicDescription& format);

class AudioPane : public TavoluxBasePaneController,
                  public AudioDevicesControllerDelegate,
                  public SoundFlowerInstallationDelegate {
  Q_OBJECT
 public:
  explicit AudioPane(QObject* parent = nullptr);
  ~AudioPane() override;
  QString nibName() const override { return QStringLiteral("Audio"); }
  void paneWillClose() override;

  void defaultOutputChanged() override { defaultListener(); }
  void defaultSystemOutputChanged() override { defaultListener(); }
  void devicesChanged() override { defaultListener(); }
  void defaultListener();
  void sourcesTableControlSelectionChanged();
  // The "Record" check box of a row was clicked.
  void enableCapturingChangedCallback(const QModelIndex& index);
  void tableClicked(const QModelIndex& index);
  void updateConfigInfoField(const AudioDevice* device);
  void soundflowerInstallationDone(SoundFlowerController* controller) override;

  QTreeView* sourcesTableControl() const { return sourcesTableControl_; }
  QLabel* configInfoField() const { return configInfoField_; }
  // "No sound will be recorded", shown while no source is ticked.
  QLabel* noSoundHint() const { return noSoundHint_; }
  AudioMeterView* audioMeterView() const { return audioMeterView_; }
  AudioDevicesController* devicesController() const { return devicesController_.get(); }
  AudioDeviceOutlineModel* model() const { return model_; }
  const Ref<AudioDevice>& currentDevice() const { return currentDevice_; }
  bool isRouting() const { return routing_; }
  // The index of a device row (top level) by its display name; invalid when none.
  QModelIndex rowNamed(const QString& name, int column = 0) const;

 protected:
  void nibDidLoad() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stopRouting();
  void stopMeter();
  void noteMissingServer();
  void updateNoSoundHint();

  QPointer<QTreeView> sourcesTableControl_;
  QPointer<QLabel> configInfoField_;
  QPointer<QLabel> noSoundHint_;
  QPointer<AudioMeterView> audioMeterView_;
  AudioDeviceOutlineModel* model_ = nullptr;
  Ref<AudioDevicesController> devicesController_;
  Ref<SoundFlowerController> flowerController_;
  Ref<AudioDevice> currentDevice_;
  Ref<AudioRouterN> audioRouter_;
  bool ignoreTableSelectionChangeOnce_ = false;
  bool routing_ = false;
  bool closed_ = false;
};

void registerAudioPaneBuilder();

}  // namespace tvx
