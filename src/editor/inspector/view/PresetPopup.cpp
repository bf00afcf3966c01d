/*
 * Fills a combo box from a menu description and runs the action of the item the user chooses. A
 * fill stores a copy of the menu in a child object of the combo box and tags the added rows with
 * their menu index. The activated handler reads the tag of the current row, looks the item up in
 * the stored copy and performs it, so a refill needs no new connection.
 */
#include "editor/inspector/view/PresetPopup.h"

#include <QStandardItemModel>

namespace tvx {

namespace {
constexpr int kMenuIndexRole = Qt::UserRole + 1;
const char* const kConnectedProperty = "tvxPresetPopupConnected";
const char* const kMenuProperty = "tvxPresetPopupMenu";

// Has no Q_OBJECT, so findChild cannot tell it from another QObject by type: the object name is
// what identifies it.
struct MenuHolder : QObject {
  MenuDescription menu;
};
}  // namespace

void fillPresetPopup(QComboBox* popup, const MenuDescription& menu, qsizetype selectedItem) {
  if (!popup) return;
  auto* holder = popup->findChild<MenuHolder*>(QString::fromLatin1(kMenuProperty), Qt::FindDirectChildrenOnly);
  if (!holder) {
    holder = new MenuHolder;
    holder->setParent(popup);
    holder->setObjectName(QString::fromLatin1(kMenuProperty));
  }
  holder->menu = menu;
  const QSignalBlocker quiet(popup);
  // Clearing and adding move the current index by themselves; adding to an empty combo box selects
  // row 0, which is why the selection is set explicitly at the end, even for -1.
  popup->clear();
  auto* model = qobject_cast<QStandardItemModel*>(popup->model());
  int selectedRow = -1;
  for (qsizetype i = 0; i < menu.items.size(); ++i) {
    const MenuItemDescription& item = menu.items.at(i);
    if (item.isSeparator) {
      popup->insertSeparator(popup->count());
      continue;
    }
    const QString indent(item.indentationLevel * 3, QLatin1Char(' '));
    popup->addItem(indent + item.title, QVariant::fromValue(qlonglong(i)));
    const int row = popup->count() - 1;
    popup->setItemData(row, QVariant::fromValue(qlonglong(i)), kMenuIndexRole);
    if (model && (!item.enabled || !item.hasAction())) {
      if (QStandardItem* shown = model->item(row)) shown->setFlags(shown->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    if (i == selectedItem) selectedRow = row;
  }
  popup->setCurrentIndex(selectedRow);
  // Connected once per pop-up: a second connection would perform the action twice for one choice.
  if (!popup->property(kConnectedProperty).toBool()) {
    popup->setProperty(kConnectedProperty, true);
    QObject::connect(popup, qOverload<int>(&QComboBox::activated), popup, [popup](int) {
      auto* h = popup->findChild<MenuHolder*>(QString::fromLatin1(kMenuProperty), Qt::FindDirectChildrenOnly);
      const qsizetype index = selectedPresetMenuIndex(popup);
      if (!h || index < 0 || index >= h->menu.items.size()) return;
      // The action may rebuild this very pop-up: it runs on a copy of the item.
      const MenuItemDescription item = h->menu.items.at(index);
      item.perform();
    });
  }
}

qsizetype selectedPresetMenuIndex(const QComboBox* popup) {
  if (!popup || popup->currentIndex() < 0) return -1;
  const QVariant v = popup->itemData(popup->currentIndex(), kMenuIndexRole);
  return v.isValid() ? qsizetype(v.toLongLong()) : -1;
}

}  // namespace tvx
