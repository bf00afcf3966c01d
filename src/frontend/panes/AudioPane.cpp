/*
 * Lists the sound sources, lets the user tick those to record, and shows the level meter and the
 * format of one of them. Loading fills the list first, then starts observing the selection and
 * selects row 0, so the first source goes through the same handler as a later choice. That handler
 * sets currentDevice_ and, for a two-channel SoundFlower device, routes its sound on to the
 * default output. Ticking a box is separate: it stores the capture flag and moves the meter, and
 * the selection change from the same press is skipped. Closing stops the meter and the routing and
 * ends the observation.
 */
#include "frontend/panes/AudioPane.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "audio/AudioMeter.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioRouterN.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseStreams.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {
// The column with the capture check box; the event filter and the click handler both compare
// against it.
constexpr int kRecordColumn = 1;

// Blocks until the user answers. Escape or closing the box does not count as a click on the
// install button, so the result is then false.
bool askWithDialog(const QString& title, const QString& message, const QString& install, const QString& cancel) {
  QMessageBox box(QMessageBox::Question, title, message);
  QPushButton* yes = box.addButton(install, QMessageBox::AcceptRole);
  box.addButton(cancel, QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

// The static is built on first use, starting with the real dialog. The returned reference lets
// setAudioPaneInstallPrompt replace it; an empty prompt there brings the dialog back, so the
// stored function can be called without a check.
InstallPrompt& installPrompt() {
  static InstallPrompt prompt = askWithDialog;
  return prompt;
}

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }
}  // namespace

void setAudioPaneInstallPrompt(InstallPrompt prompt) { installPrompt() = prompt ? std::move(prompt) : askWithDialog; }

QString audioFormatSummary(const AudioStreamBasicDescription& source) {
  // Written as a negated comparison so that a NaN rate is refused as well as zero and negative
  // ones. The empty result makes updateConfigInfoField show its activation text instead.
  if (!(source.mSampleRate > 0) || source.mChannelsPerFrame == 0) return {};
  // What a recording's sound track holds: the format the capture stream delivers.
  const AudioStreamBasicDescription f = AudioRecordStreamOptions::int16IfSource16(source);
  QString sample;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat)
    sample = QStringLiteral("%1-bit float").arg(f.mBitsPerChannel);
  else
    sample = QStringLiteral("%1-bit integer").arg(f.mBitsPerChannel);
  // A 16-bit integer format at 44100 Hz with two channels gives "44100 Hz, 2 channels, 16-bit
  // integer"; fractional rates are rounded to whole hertz.
  return QStringLiteral("%1 Hz, %2 %3, %4")
      .arg(qRound64(f.mSampleRate))
      .arg(f.mChannelsPerFrame)
      .arg(f.mChannelsPerFrame == 1 ? QStringLiteral("channel") : QStringLiteral("channels"))
      .arg(sample);
}

AudioPane::AudioPane(QObject* parent) : TavoluxBasePaneController(parent) {}

// paneWillClose does nothing if the pane was closed before. The delegates are then reset because
// either controller could outlive this object and would otherwise call into it.
AudioPane::~AudioPane() {
  paneWillClose();
  if (devicesController_) {
    devicesController_->removeListeners();
    devicesController_->setDelegate(nullptr);
  }
  if (flowerController_) flowerController_->setInstallationDelegate(nullptr);
}

void AudioPane::nibDidLoad() {
  sourcesTableControl_ = nib().outlet<QTreeView>(QStringLiteral("sourcesTableControl"));
  configInfoField_ = nib().outlet<QLabel>(QStringLiteral("configInfoField"));
  noSoundHint_ = nib().outlet<QLabel>(QStringLiteral("noSoundHint"));
  if (noSoundHint_) noSoundHint_->setText(text("NoSoundWillBeRecorded"));
  audioMeterView_ = nib().outlet<AudioMeterView>(QStringLiteral("audioMeterView"));
  // 1-2. The device controller and the list's model.
  devicesController_ = AudioDevicesController::initWithDelegate(this);
  devicesController_->registerListeners();
  if (sourcesTableControl_) {
    model_ = new AudioDeviceOutlineModel(devicesController_->audioRecordDevices(), sourcesTableControl_);
    sourcesTableControl_->setModel(model_);
    sourcesTableControl_->setSelectionMode(QAbstractItemView::SingleSelection);
    sourcesTableControl_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Mouse presses in an item view arrive at its viewport, so the filter has to sit there and not
    // on the tree itself.
    sourcesTableControl_->viewport()->installEventFilter(this);
    connect(sourcesTableControl_, &QTreeView::clicked, this, &AudioPane::tableClicked);
  }
  // 3. The first scan, before the selection is observed.
  defaultListener();
  // 4-5.
  if (sourcesTableControl_)
    connect(sourcesTableControl_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AudioPane::sourcesTableControlSelectionChanged);
  // Has to precede the selection of row 0: the selection handler reads the output list and the
  // default output index.
  devicesController_->scanForCurrentOutputDevices();
  // 6-8.
  if (sourcesTableControl_)
    for (int c = 0; c < model_->columnCount(); ++c) sourcesTableControl_->resizeColumnToContents(c);
  // Also needed before row 0 is selected, since the handler uses the router without a null check.
  audioRouter_ = create<AudioRouterN>();
  // A flag left set here would make the handler swallow the selection of row 0.
  ignoreTableSelectionChangeOnce_ = false;
  // 9. Row 0, applied by the selection observer.
  if (sourcesTableControl_ && model_->rowCount() > 0)
    sourcesTableControl_->selectionModel()->select(model_->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  TavoluxBasePaneController::nibDidLoad();
}

// Rereads the sources, then reloads the rows from them. If a row is still selected when the
// selection is cleared, the observer runs and blanks the format line, which is why that line is
// written afterwards.
void AudioPane::defaultListener() {
  if (!devicesController_) return;
  devicesController_->setupSources();
  devicesController_->mapDeviceDicts();
  if (model_) model_->reload();
  if (sourcesTableControl_ && sourcesTableControl_->selectionModel()) sourcesTableControl_->selectionModel()->clear();
  // The format line describes a source that will be recorded where there is one (the first
  // ticked), else the first source.
  const AudioDeviceList all = devicesController_->audioRecordDevices()->allObjects();
  // value(0) yields null for an empty list, and the format line is then cleared.
  Ref<AudioDevice> shown = all.value(0);
  for (const Ref<AudioDevice>& d : all) {
    // A device with subdevices is not judged by its own flag but by theirs, below. With A
    // unticked, B having only its second subdevice ticked, and C ticked, the loop stops at B and
    // shows that second subdevice.
    if (d->deviceID() != 0 && !d->hasSubDevices() && d->enableCapturing()) {
      shown = d;
      break;
    }
    if (d->hasEnabledSubdevices()) {
      shown = d->enabledSubDevices().first();
      break;
    }
  }
  updateConfigInfoField(shown.get());
  // Comes after updateConfigInfoField because both write the same label and the last text stays.
  noteMissingServer();
  updateNoSoundHint();
}

void AudioPane::updateNoSoundHint() {
  if (!noSoundHint_ || !devicesController_) return;
  noSoundHint_->setVisible(!tvx::AudioRecorder::recordsSound(devicesController_->audioRecordDevices()->allObjects()));
}

void AudioPane::noteMissingServer() {
  // Without a sound server there is nothing to list; say so where the format would be.
  if (!SoundFlowerController::soundFlowerInstalled() && configInfoField_)
    configInfoField_->setText(text("AudioPane_NoSoundServer"));
}

// Looks at top-level rows only and returns the first match; subdevices are not searched. No match
// gives an invalid index.
QModelIndex AudioPane::rowNamed(const QString& name, int column) const {
  if (!model_) return {};
  for (int r = 0; r < model_->rowCount(); ++r) {
    const QModelIndex i = model_->index(r, column);
    if (AudioDevice* d = model_->deviceAt(i); d && d->displayName() == name) return i;
  }
  return {};
}

void AudioPane::stopMeter() {
  if (audioMeterView_) audioMeterView_->meter()->invalidateTimer();
}

// routing_ is true only between a started route and this call, so repeated calls do nothing and
// the output devices are restored once per switch.
void AudioPane::stopRouting() {
  if (!routing_) return;
  routing_ = false;
  if (audioRouter_) {
    audioRouter_->stop();
    audioRouter_->finish();
  }
  if (devicesController_) devicesController_->restoreOutputDevices();
}

void AudioPane::sourcesTableControlSelectionChanged() {
  // Set by eventFilter for a press on a check box; it skips one change and resets itself.
  if (ignoreTableSelectionChangeOnce_) {
    ignoreTableSelectionChangeOnce_ = false;
    return;
  }
  stopMeter();
  // currentDevice_ is still the previous device here, so its route has to end before the pointer
  // is replaced.
  if (currentDevice_ && currentDevice_->is2ChannelSoundFlower()) stopRouting();
  currentDevice_ = nullptr;
  if (sourcesTableControl_ && model_) {
    const QModelIndexList rows = sourcesTableControl_->selectionModel()->selectedRows();
    if (!rows.isEmpty())
      if (AudioDevice* d = model_->deviceAt(rows.first())) currentDevice_ = std::static_pointer_cast<AudioDevice>(d->self());
  }
  // Read once, so the routing decision and the fallback further down work from the same answer.
  const bool usable = SoundFlowerController::canUseSoundFlower();
  if (currentDevice_ && currentDevice_->is2ChannelSoundFlower()) {
    const AudioDeviceList& outputs = devicesController_->audioOutputDevices();
    const int index = devicesController_->defaultOutputIndex();
    // Routing needs a valid default output; an index of -1 or one past the list leads to the else
    // branch.
    if (usable && index >= 0 && index < outputs.size()) {
      const Ref<AudioDevice>& output = outputs[index];
      double rate = output->asbd().mSampleRate;
      // Input and output are brought to one rate: with the output at 48000 and this device at
      // 44100, the device is set to 48000.
      if (currentDevice_->asbd().mSampleRate != rate)
        AudioHardwareSystem::SetDevice(currentDevice_->deviceID(), 0, true, kAudioDevicePropertyNominalSampleRate,
                                       sizeof rate, &rate);
      // Done before asbd() is read again for the router, so that the description passed on is
      // taken after the rate change.
      currentDevice_->reinitialize();
      audioRouter_->setupWithInputDeviceID(currentDevice_->deviceID(), currentDevice_->asbd(), output->deviceID(),
                                           output->asbd(), currentDevice_, output);
      audioRouter_->start();
      devicesController_->switchToTavoluxAudioOutput();
      // Lets stopRouting know there is a route and an output switch to undo.
      routing_ = true;
    } else {
      // Without a route the device counts as not selected, so the code below clears the format
      // line and gives the meter no device.
      currentDevice_ = nullptr;
    }
  }
  // The system audio row cannot be metered while the sink is unusable, so the meter is released
  // and the method ends before it would be given this device.
  if (!usable && currentDevice_ && currentDevice_->deviceName() == AudioDevice::systemAudioName()) {
    if (configInfoField_) configInfoField_->clear();
    if (audioMeterView_) audioMeterView_->setAudioDevice(nullptr);
    noteMissingServer();
    return;
  }
  updateConfigInfoField(currentDevice_.get());
  if (audioMeterView_) audioMeterView_->setAudioDevice(currentDevice_);
  noteMissingServer();
}

// Flips the capture flag of the clicked source, but ticks it only if the meter accepts the device.
// The flag goes both to the device and to the user defaults, under a key made from device ID and
// mono channel.
void AudioPane::enableCapturingChangedCallback(const QModelIndex& index) {
  AudioDevice* raw = model_ ? model_->deviceAt(index) : nullptr;
  if (!raw) return;
  // The shared reference keeps the device alive through the model reload below, after which it is
  // still used.
  const Ref<AudioDevice> device = std::static_pointer_cast<AudioDevice>(raw->self());
  const bool was = device->enableCapturing() == 1;
  const bool meterable = audioMeterView_ && audioMeterView_->setAudioDevice(device);
  // Unticked and accepted by the meter gives 1; already ticked gives 0; refused by the meter, or
  // no meter view at all, gives 0.
  const int flag = meterable && !was ? 1 : 0;
  device->setEnableCapturing(flag);
  UserDefaults::standardUserDefaults().setInteger(
      flag, AudioDevicesController::captureKey(device->deviceID(), device->inMonoChannel()));
  if (model_) model_->reload();
  // The meter now shows the source ticked (or its attempt): so does the format line.
  if (meterable) updateConfigInfoField(device.get());
  updateNoSoundHint();
}

bool AudioPane::eventFilter(QObject* watched, QEvent* event) {
  // A press on a row's "Record" check box toggles it first; the selection change that the
  // same press brings is then not applied (it would restart routing and the meter).
  if (sourcesTableControl_ && watched == sourcesTableControl_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const QModelIndex index = sourcesTableControl_->indexAt(press->position().toPoint());
    if (index.isValid() && index.column() == kRecordColumn && (model_->flags(index) & Qt::ItemIsUserCheckable)) {
      const QModelIndexList rows = sourcesTableControl_->selectionModel()->selectedRows();
      // The skip flag may be set only if a selection change will follow; otherwise it would stay
      // set and swallow a later, real one. Parents are compared too, because a subdevice and a
      // top-level device can share a row number.
      const bool changesSelection = rows.isEmpty() || rows.first().row() != index.row() ||
                                    rows.first().parent() != index.parent();
      enableCapturingChangedCallback(index);
      ignoreTableSelectionChangeOnce_ = changesSelection;
    }
  }
  return TavoluxBasePaneController::eventFilter(watched, event);
}

void AudioPane::tableClicked(const QModelIndex& index) {
  if (!index.isValid() || !model_) return;
  AudioDevice* item = model_->deviceAt(index);
  // The install offer appears only for a click in the record column of the system audio row while
  // the sink cannot be used.
  if (!item || item->deviceName() != AudioDevice::systemAudioName() || SoundFlowerController::canUseSoundFlower() ||
      index.column() != kRecordColumn)
    return;
  if (!installPrompt()(text("Soundflower_Installation_Dialog_Title"), text("Soundflower_Installation_Dialog_Message"),
                       text("Soundflower_Installation_Dialog_Install"), text("Cancel")))
    return;
  // Held as a member because the installation reports back through soundflowerInstallationDone,
  // which drops it. The delegate is set before the start so that an early report still arrives.
  flowerController_ = create<SoundFlowerController>();
  flowerController_->setInstallationDelegate(this);
  flowerController_->prepareInstallation();
  flowerController_->startInstallation();
}

// Shows the format, or a text naming the device when its description has no rate or no channels. A
// null device empties the line.
void AudioPane::updateConfigInfoField(const AudioDevice* device) {
  if (!configInfoField_) return;
  if (!device) {
    configInfoField_->clear();
    return;
  }
  const QString summary = audioFormatSummary(device->asbd());
  configInfoField_->setText(summary.isEmpty()
                                ? text("_AudioOptionsController_DeviceActivate").replace(QStringLiteral("%@"), device->displayName())
                                : summary);
}

void AudioPane::soundflowerInstallationDone(SoundFlowerController*) {
  if (flowerController_) flowerController_->setInstallationDelegate(nullptr);
  flowerController_ = nullptr;
  currentDevice_ = nullptr;
  devicesController_->setupSources();
  devicesController_->mapDeviceDicts();
  if (sourcesTableControl_) {
    // Blocks the selection signal so that this clear does not run the selection handler while the
    // rows still show the old sources.
    const QSignalBlocker block(sourcesTableControl_->selectionModel());
    sourcesTableControl_->selectionModel()->clear();
  }
  if (model_) model_->reload();
  updateNoSoundHint();
}

// Runs once, though both the owner and the destructor may call it. Dropping the selection
// connection keeps a later change in the list from starting the meter or a route again.
void AudioPane::paneWillClose() {
  if (closed_) return;
  closed_ = true;
  stopMeter();
  stopRouting();
  if (sourcesTableControl_ && sourcesTableControl_->selectionModel())
    disconnect(sourcesTableControl_->selectionModel(), nullptr, this, nullptr);
  if (devicesController_) devicesController_->removeListeners();
  TavoluxBasePaneController::paneWillClose();
}

// Builds the pane's widgets in code under the name "Audio". The outlet keys must equal the strings
// nibDidLoad looks up, and the widgets are children of the one top-level view, which deletes them
// with itself.
void registerAudioPaneBuilder() {
  ui::registerViewBuilder(QStringLiteral("Audio"), [](Object*) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(560, 420);
    auto* column = new QVBoxLayout(view);
    auto* list = new QTreeView(view);
    list->setRootIsDecorated(true);
    list->setMinimumHeight(200);
    auto* hint = new QLabel(view);
    hint->setObjectName(QStringLiteral("noSoundHint"));
    auto* info = new QLabel(view);
    auto* meter = new AudioMeterView(view);
    // The stretch factor of 1 gives the list the spare height; the lines below keep their own.
    column->addWidget(list, 1);
    column->addWidget(hint);
    column->addWidget(info);
    column->addWidget(meter);
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("sourcesTableControl"), list);
    nib.outlets.insert(QStringLiteral("configInfoField"), info);
    nib.outlets.insert(QStringLiteral("noSoundHint"), hint);
    nib.outlets.insert(QStringLiteral("audioMeterView"), meter);
    return nib;
  });
}

}  // namespace tvx
