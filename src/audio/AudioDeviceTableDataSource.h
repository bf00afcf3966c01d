#pragma once
// The record list and what the audio pane's outline table shows of it: devices at the top,
// the mono channels of devices with more than two inputs as their children, the "Record"
// check box (mixed while some channels are recorded), and, for the system-audio row while our
// sink is missing, the install button and its hint. AudioDeviceOutlineModel serves the same to
// a Qt item view.

#include <QAbstractItemModel>
#include <QColor>
#include <QString>

#include "audio/AudioDevice.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AudioDeviceTableDataSource : public Object {
  TVX_OBJECT(AudioDeviceTableDataSource, Object)
 public:
  static QString inputDeviceColumn();  // "Input Device"
  static QString recordColumn();       // "Record"
  static QString presetColumn();       // "Preset"

  // ---- announcing changes
  // Told before the list changes and after: a model over it must stop handing out the devices
  // (its indexes point at them) before they may go. Several changes between beginChanges and
  // endChanges (a rescan) are announced as one.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void deviceListWillChange() = 0;
    virtual void deviceListDidChange() = 0;
  };
  void addListener(Listener* listener);
  void removeListener(Listener* listener);
  void beginChanges();
  void endChanges();
  class Changes {
   public:
    explicit Changes(AudioDeviceTableDataSource& source) : source_(source) { source_.beginChanges(); }
    ~Changes() { source_.endChanges(); }
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

   private:
    AudioDeviceTableDataSource& source_;
  };

  // ---- the list
  void addObject(const Ref<AudioDevice>& device);
  void insertObject(const Ref<AudioDevice>& device, qsizetype index);
  void replaceObjectAtIndex(qsizetype index, const Ref<AudioDevice>& device);
  void removeAllObjects();
  Ref<AudioDevice> objectAtIndex(qsizetype index) const { return deviceList_.value(index); }
  qsizetype count() const { return deviceList_.size(); }
  const AudioDeviceList& allObjects() const { return deviceList_; }

  // ---- outline data source (item nullptr: the root)
  qsizetype numberOfChildrenOfItem(const AudioDevice* item) const;
  bool isItemExpandable(const AudioDevice* item) const;
  Ref<AudioDevice> child(qsizetype index, const AudioDevice* item) const;
  // "Input Device": the display name; "Record": the capture flag, or for a device with
  // sub-devices -1 (mixed) when any is recorded and 0 otherwise; else null.
  QVariant objectValue(const QString& column, const AudioDevice* item) const;

  struct CellLook {
    bool enabled = true;
    QColor textColor = Qt::black;
  };
  CellLook willDisplayCell(const QString& column, const AudioDevice* item) const;

  // A per-row cell in place of the column's own: for the system-audio row while our sink is
  // missing, the install button in "Record" and the hint in "Preset". Made once and reused.
  struct DataCell {
    enum Kind { InstallButton, InstallHint } kind;
    QString text;
    int fontSize;
  };
  const DataCell* dataCellForTableColumn(const QString& column, const AudioDevice* item);

  bool writeRowsWithIndexes() const { return false; }  // rows cannot be dragged

  // True for the system-audio row while our sink cannot be used.
  static bool showsInstallCell(const AudioDevice* item);

 private:
  AudioDeviceList deviceList_;
  QList<Listener*> listeners_;
  int changeDepth_ = 0;
  std::unique_ptr<DataCell> installButtonCell_;
  std::unique_ptr<DataCell> installTextFieldCell_;
};

// The record list as a tree model: columns "Input Device", "Record", "Preset"; the check state
// of "Record" is Qt::PartiallyChecked for the mixed state; InstallCellRole answers the install
// button's title or the hint for the rows that show them. Changes to the list reset the model
// (a rescan replaces every device); reload() shows changes of the devices' own state.
class AudioDeviceOutlineModel : public QAbstractItemModel, private AudioDeviceTableDataSource::Listener {
  Q_OBJECT
 public:
  enum Role { InstallCellRole = Qt::UserRole + 1, InstallCellKindRole, FontSizeRole };
  explicit AudioDeviceOutlineModel(Ref<AudioDeviceTableDataSource> source, QObject* parent = nullptr);
  ~AudioDeviceOutlineModel() override;
  void setSource(Ref<AudioDeviceTableDataSource> source);
  void reload();
  AudioDevice* deviceAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void deviceListWillChange() override { beginResetModel(); }
  void deviceListDidChange() override { endResetModel(); }
  QString columnName(int column) const;
  Ref<AudioDeviceTableDataSource> source_;
};

}  // namespace tvx
