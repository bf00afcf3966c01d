// The audio pane's outline: rows, children, the "Record" states and the install cell.

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTreeView>

#include "AudioFakeFixture.h"
#include "audio/AudioDeviceTableDataSource.h"

namespace tvx {
namespace {

using test::AudioFakeTest;
using OutlineModelTest = AudioFakeTest;

TEST_F(OutlineModelTest, RowsChildrenAndRecordStates) {
  auto mic = FakeAudioBackend::source("mic", "Mic", 1);
  auto iface = FakeAudioBackend::source("iface", "Interface", 4);
  fake->setDevices({mic, iface});
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  auto source = c->audioRecordDevices();
  source->objectAtIndex(1)->setEnableCapturing(1);
  AudioDeviceOutlineModel model(source);
  ASSERT_EQ(model.rowCount(), 3);
  const QModelIndex ifaceRow = model.index(2, 0);
  ASSERT_EQ(model.rowCount(ifaceRow), 4);
  EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
  EXPECT_EQ(model.parent(model.index(3, 0, ifaceRow)), ifaceRow);
  EXPECT_EQ(model.index(3, 0, ifaceRow).data().toString(), "4");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Record");

  auto record = [&](const QModelIndex& row) { return model.index(row.row(), 1, row.parent()).data(Qt::CheckStateRole); };
  EXPECT_EQ(record(model.index(1, 0)), Qt::Checked);
  EXPECT_EQ(record(ifaceRow), Qt::Unchecked);
  source->objectAtIndex(2)->subDeviceAtIndex(3)->setEnableCapturing(1);
  EXPECT_EQ(source->objectValue("Record", source->objectAtIndex(2).get()), -1);
  EXPECT_EQ(record(ifaceRow), Qt::PartiallyChecked);
  // The parent's box only shows the state: its channels are toggled one by one.
  EXPECT_FALSE(model.flags(model.index(2, 1)).testFlag(Qt::ItemIsEnabled));
  EXPECT_TRUE(model.flags(model.index(1, 1)).testFlag(Qt::ItemIsEnabled));
  EXPECT_FALSE(source->writeRowsWithIndexes());

  // Drawn offscreen as the pane shows it.
  QTreeView view;
  view.setModel(&model);
  view.expandAll();
  view.resize(400, 300);
  view.show();
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(OutlineModelTest, InstallCellWhileOurSinkIsMissing) {
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  auto source = c->audioRecordDevices();
  AudioDeviceOutlineModel model(source);
  const AudioDevice* row = source->objectAtIndex(0).get();
  const auto* button = source->dataCellForTableColumn("Record", row);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->kind, AudioDeviceTableDataSource::DataCell::InstallButton);
  EXPECT_EQ(button->text, "Install");
  EXPECT_EQ(button->fontSize, 10);
  EXPECT_EQ(source->dataCellForTableColumn("Record", row), button);  // made once
  const auto* hint = source->dataCellForTableColumn("Preset", row);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->fontSize, 11);
  EXPECT_FALSE(hint->text.isEmpty());
  EXPECT_NE(hint->text, "InstallSoundflowerHint");  // the table has the key
  EXPECT_EQ(source->willDisplayCell("Preset", row).textColor, QColor(Qt::gray));
  EXPECT_EQ(model.index(0, 1).data(AudioDeviceOutlineModel::InstallCellRole).toString(), "Install");
  EXPECT_FALSE(model.index(0, 1).data(Qt::CheckStateRole).isValid());

  // With our sink the row is a device like the others.
  fake->setDevices({ourSink()});
  c->setupSources();
  model.reload();
  row = source->objectAtIndex(0).get();
  EXPECT_EQ(source->dataCellForTableColumn("Record", row), nullptr);
  EXPECT_EQ(source->willDisplayCell("Preset", row).textColor, QColor(Qt::black));
  EXPECT_EQ(model.index(0, 1).data(Qt::CheckStateRole), Qt::Unchecked);
}

// A rescan replaces every device while a view's selection still points at the old ones: the
// model resets before they go (the selection is cleared while its rows are still there), once
// for the whole rescan, and the view then shows the new devices.
TEST_F(OutlineModelTest, ARescanResetsTheModelBeforeTheOldDevicesGo) {
  fake->setDevices({FakeAudioBackend::source("iface", "Interface", 4)});
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  auto source = c->audioRecordDevices();
  AudioDeviceOutlineModel model(source);
  QItemSelectionModel selection(&model);
  const QModelIndex ifaceRow = model.index(1, 0);
  selection.select(model.index(2, 0, ifaceRow), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(selection.selectedRows().size(), 1);

  std::weak_ptr<AudioDevice> oldChannel = source->objectAtIndex(1)->subDeviceAtIndex(2);
  int resets = 0;
  bool aliveAtReset = false;
  QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, [&] {
    ++resets;
    aliveAtReset = !oldChannel.expired();
  });
  c->setupSources();
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(aliveAtReset);
  EXPECT_TRUE(oldChannel.expired());
  EXPECT_TRUE(selection.selectedRows().isEmpty());
  selection.clearSelection();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.rowCount(model.index(1, 0)), 4);
  EXPECT_EQ(model.parent(model.index(3, 0, model.index(1, 0))), model.index(1, 0));

  // A model that is gone hears nothing more.
  {
    AudioDeviceOutlineModel second(source);
  }
  c->setupSources();
  EXPECT_EQ(resets, 2);
}

}  // namespace
}  // namespace tvx
