#pragma once
// A menu as data: the styles menus are built here and turned into real menus by the views, so
// their contents (titles, groups, represented styles, actions) are tested without a display.
//
// An item chosen by the user performs its action with itself as the argument; the action takes
// what it needs from `representedObject`. A title item has no action and is disabled.

#include <QList>
#include <QString>
#include <functional>

#include "platform/foundation/Object.h"

namespace tvx {

struct MenuItemDescription;
using MenuAction = std::function<void(const MenuItemDescription& item)>;

struct MenuItemDescription {
  QString title;
  bool isSeparator = false;
  bool enabled = true;
  int indentationLevel = 0;
  QString keyEquivalent;
  MenuAction action;            // none for title items and separators
  const void* target = nullptr;  // who answers the action (the menu's owner), for the views
  ObjectRef representedObject;

  bool hasAction() const { return bool(action); }
  // Runs the action (nothing for items without one).
  void perform() const {
    if (action) action(*this);
  }
};

struct MenuDescription {
  QString title;
  bool autoenablesItems = true;
  QList<MenuItemDescription> items;

  void addSeparator() {
    MenuItemDescription s;
    s.isSeparator = true;
    s.enabled = false;
    items.append(s);
  }
  // The first item, in menu order, whose represented object is that very object (identity,
  // not equality); -1 / nullptr when none.
  qsizetype indexOfItemWithRepresentedObject(const Object* object) const {
    if (!object) return -1;
    for (qsizetype i = 0; i < items.size(); ++i)
      if (items.at(i).representedObject.get() == object) return i;
    return -1;
  }
  const MenuItemDescription* itemWithRepresentedObject(const Object* object) const {
    const qsizetype i = indexOfItemWithRepresentedObject(object);
    return i < 0 ? nullptr : &items.at(i);
  }
};

}  // namespace tvx
