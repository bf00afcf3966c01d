/*
 * Keeps the ordered list of audio devices and answers an outline table's questions about it:
 * children, cell values, looks and replacement cells. A Qt item model on top turns those answers
 * into indexes, roles and flags. Each edit of the list is bracketed by a will-change and a
 * did-change call to the listeners, which the model maps to the start and end of a model reset.
 * The order matters because the model's indexes carry bare device pointers, while the references
 * in the list keep the devices alive.
 */
#include "audio/AudioDeviceTableDataSource.h"

#include "audio/SoundFlowerController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioDeviceTableDataSource) {}

QString AudioDeviceTableDataSource::inputDeviceColumn() { return QStringLiteral("Input Device"); }
QString AudioDeviceTableDataSource::recordColumn() { return QStringLiteral("Record"); }
QString AudioDeviceTableDataSource::presetColumn() { return QStringLiteral("Preset"); }

// Null and already registered listeners are ignored, so nobody is told twice. The list holds plain
// pointers and owns nothing: a listener has to remove itself before it is destroyed.
void AudioDeviceTableDataSource::addListener(Listener* listener) {
  if (listener && !listeners_.contains(listener)) listeners_.append(listener);
}

void AudioDeviceTableDataSource::removeListener(Listener* listener) { listeners_.removeAll(listener); }

// Only the step from depth 0 to 1 is announced. With an outer bracket around removeAllObjects and
// two addObject calls, the depth swings between 1 and 2 and listeners hear one pair of calls. The
// loop runs over a copy, so a callback may add or remove listeners without upsetting it.
void AudioDeviceTableDataSource::beginChanges() {
  if (changeDepth_++ == 0)
    for (Listener* l : QList<Listener*>(listeners_)) l->deviceListWillChange();
}

void AudioDeviceTableDataSource::endChanges() {
  TVX_ASSERT(changeDepth_ > 0, "every endChanges follows a beginChanges");
  if (--changeDepth_ == 0)
    for (Listener* l : QList<Listener*>(listeners_)) l->deviceListDidChange();
}

void AudioDeviceTableDataSource::addObject(const Ref<AudioDevice>& device) {
  const Changes change(*this);
  deviceList_.append(device);
}

// The index may run from 0 to count(); count() itself appends.
void AudioDeviceTableDataSource::insertObject(const Ref<AudioDevice>& device, qsizetype index) {
  const Changes change(*this);
  deviceList_.insert(index, device);
}

// The index must already exist. The replaced device may lose its last reference here, which is why
// the bracket opens first.
void AudioDeviceTableDataSource::replaceObjectAtIndex(qsizetype index, const Ref<AudioDevice>& device) {
  const Changes change(*this);
  deviceList_[index] = device;
}

void AudioDeviceTableDataSource::removeAllObjects() {
  const Changes change(*this);
  deviceList_.clear();
}

// The answer for a device is its channel count, not the size of its sub-device list: 2 inputs give
// 0 children, 8 inputs give 8 even if no sub-devices were made. Callers must therefore cope with a
// missing child.
qsizetype AudioDeviceTableDataSource::numberOfChildrenOfItem(const AudioDevice* item) const {
  if (!item) return count();
  return item->inputs() > 2 ? qsizetype(item->inputs()) : 0;
}

bool AudioDeviceTableDataSource::isItemExpandable(const AudioDevice* item) const { return item && item->inputs() > 2; }

Ref<AudioDevice> AudioDeviceTableDataSource::child(qsizetype index, const AudioDevice* item) const {
  return item ? item->subDeviceAtIndex(index) : objectAtIndex(index);
}

// A device with sub-devices never answers 1: even with all its channels recorded the value stays
// -1.
QVariant AudioDeviceTableDataSource::objectValue(const QString& column, const AudioDevice* item) const {
  if (!item) return QVariant();
  if (column == inputDeviceColumn()) return item->displayName();
  if (column == recordColumn()) {
    if (item->hasSubDevices()) return item->hasEnabledSubdevices() ? -1 : 0;
    return item->enableCapturing();
  }
  return QVariant();
}

// The row is recognised by its name alone, so renaming that device would turn it into an ordinary
// row.
bool AudioDeviceTableDataSource::showsInstallCell(const AudioDevice* item) {
  return item && item->deviceName() == AudioDevice::systemAudioName() && !SoundFlowerController::canUseSoundFlower();
}

AudioDeviceTableDataSource::CellLook AudioDeviceTableDataSource::willDisplayCell(const QString& column,
                                                                                 const AudioDevice* item) const {
  CellLook look;
  if (column == recordColumn()) {
    // A parent's box only sums up its channels, so it is disabled; the choice is made on the
    // channels.
    look.enabled = !(item && item->hasSubDevices());
  } else if (column != inputDeviceColumn() && showsInstallCell(item)) {
    look.textColor = Qt::gray;
  }
  return look;
}

// A null result means the column's own cell is used. The returned cell stays owned by this object,
// and its text is looked up only once, on first use.
const AudioDeviceTableDataSource::DataCell* AudioDeviceTableDataSource::dataCellForTableColumn(const QString& column,
                                                                                               const AudioDevice* item) {
  if (!showsInstallCell(item)) return nullptr;
  if (column == recordColumn()) {
    if (!installButtonCell_)
      installButtonCell_.reset(new DataCell{DataCell::InstallButton, localizedString(QStringLiteral("InstallSoundflowerButtonTitle")), 10});
    return installButtonCell_.get();
  }
  if (column == presetColumn()) {
    if (!installTextFieldCell_)
      installTextFieldCell_.reset(new DataCell{DataCell::InstallHint, localizedString(QStringLiteral("InstallSoundflowerHint")), 11});
    return installTextFieldCell_.get();
  }
  return nullptr;
}

// ---- AudioDeviceOutlineModel ---------------------------------------------------------------------

AudioDeviceOutlineModel::AudioDeviceOutlineModel(Ref<AudioDeviceTableDataSource> source, QObject* parent)
    : QAbstractItemModel(parent), source_(std::move(source)) {
  if (source_) source_->addListener(this);
}

// The source is shared and may outlive the model, so its plain pointer to this model has to go.
AudioDeviceOutlineModel::~AudioDeviceOutlineModel() {
  if (source_) source_->removeListener(this);
}

// The swap happens inside the reset, so no index made from the old source is in use when its
// devices may go. A null source leaves an empty model.
void AudioDeviceOutlineModel::setSource(Ref<AudioDeviceTableDataSource> source) {
  beginResetModel();
  if (source_) source_->removeListener(this);
  source_ = std::move(source);
  if (source_) source_->addListener(this);
  endResetModel();
}

void AudioDeviceOutlineModel::reload() {
  beginResetModel();
  endResetModel();
}

QString AudioDeviceOutlineModel::columnName(int column) const {
  switch (column) {
    case 0: return AudioDeviceTableDataSource::inputDeviceColumn();
    case 1: return AudioDeviceTableDataSource::recordColumn();
    case 2: return AudioDeviceTableDataSource::presetColumn();
    default: return QString();
  }
}

// The pointer is valid only as long as the source's list keeps the device, so indexes must not be
// kept across a reset.
AudioDevice* AudioDeviceOutlineModel::deviceAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<AudioDevice*>(index.internalPointer()) : nullptr;
}

QModelIndex AudioDeviceOutlineModel::index(int row, int column, const QModelIndex& parent) const {
  if (!source_ || column < 0 || column >= 3 || row < 0) return QModelIndex();
  AudioDevice* parentItem = deviceAt(parent);
  if (row >= source_->numberOfChildrenOfItem(parentItem)) return QModelIndex();
  Ref<AudioDevice> item = source_->child(row, parentItem);
  // The index keeps only the raw pointer; the local reference ends here and the list goes on
  // holding the device.
  return item ? createIndex(row, column, item.get()) : QModelIndex();
}

// A device has no link to its parent, so the top-level devices are searched for the one holding
// it. A channel of the third device gets row 2, column 0. A sub-device without its flag set would
// pass for a top-level row.
QModelIndex AudioDeviceOutlineModel::parent(const QModelIndex& child) const {
  AudioDevice* item = deviceAt(child);
  if (!item || !item->isASubDevice() || !source_) return QModelIndex();
  for (qsizetype row = 0; row < source_->count(); ++row) {
    const Ref<AudioDevice> top = source_->objectAtIndex(row);
    for (const auto& sub : top->subDevices())
      if (sub.get() == item) return createIndex(int(row), 0, top.get());
  }
  return QModelIndex();
}

int AudioDeviceOutlineModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (!source_ || parent.column() > 0) return 0;
  AudioDevice* item = deviceAt(parent);
  // A row counts only the children it really has (the count rule names the channels).
  qsizetype n = source_->numberOfChildrenOfItem(item);
  // With 8 inputs but no sub-devices made, min(8, 0) gives 0 rows, so a view never asks for
  // children that do not exist.
  if (item) n = std::min(n, item->subDevices().size());
  return int(n);
}

// Must agree with the cases in columnName and the column bound in index().
int AudioDeviceOutlineModel::columnCount(const QModelIndex&) const { return 3; }

QVariant AudioDeviceOutlineModel::data(const QModelIndex& index, int role) const {
  AudioDevice* item = deviceAt(index);
  if (!item || !source_) return QVariant();
  const QString column = columnName(index.column());
  const bool install = AudioDeviceTableDataSource::showsInstallCell(item);
  // For ordinary rows these roles fall through to the switch's default and yield an empty value.
  if (install && (role == InstallCellRole || role == InstallCellKindRole || role == FontSizeRole)) {
    const auto* cell = source_->dataCellForTableColumn(column, item);
    if (!cell) return QVariant();
    if (role == InstallCellRole) return cell->text;
    if (role == InstallCellKindRole) return int(cell->kind);
    return cell->fontSize;
  }
  switch (role) {
    case Qt::DisplayRole:
      if (column == AudioDeviceTableDataSource::inputDeviceColumn()) return source_->objectValue(column, item);
      return QVariant();
    case Qt::CheckStateRole: {
      // Without a check state the view draws no box where the install button belongs.
      if (column != AudioDeviceTableDataSource::recordColumn() || install) return QVariant();
      const int v = source_->objectValue(column, item).toInt();
      // -1 becomes partially checked, 0 unchecked, and any other value checked.
      return v < 0 ? Qt::PartiallyChecked : v ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::ForegroundRole: return QColor(source_->willDisplayCell(column, item).textColor);
    default: return QVariant();
  }
}

QVariant AudioDeviceOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columnName(section);
  return QVariant();
}

Qt::ItemFlags AudioDeviceOutlineModel::flags(const QModelIndex& index) const {
  AudioDevice* item = deviceAt(index);
  if (!item || !source_) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable;
  const QString column = columnName(index.column());
  if (source_->willDisplayCell(column, item).enabled) f |= Qt::ItemIsEnabled;
  if (column == AudioDeviceTableDataSource::recordColumn() && !AudioDeviceTableDataSource::showsInstallCell(item))
    f |= Qt::ItemIsUserCheckable;
  return f;
}

}  // namespace tvx
