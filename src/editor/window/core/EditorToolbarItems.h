#pragma once
// The editor window's toolbar as data: its items in their fixed order, their labels and
// pictures, which of them can be used now, and the canvas-size button's title. The toolbar
// widget (view/) is built from this; the rules run without a display.

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace tvx {

class CompositionMainWindowController;

namespace toolbar {

inline const QString kToolbarIdentifier = QStringLiteral("Compositions_Toolbar");
inline const QString kText = QStringLiteral("ToolbarItemTextToolIdentifier");
inline const QString kShape = QStringLiteral("ToolbarItemShapeToolIdentifier");
inline const QString kAlign = QStringLiteral("ToolbarItemAlignObjectsIdentifier");
inline const QString kCanvasSize = QStringLiteral("ToolbarItemCanvasSizeIdentifier");
inline const QString kRenderingQuality = QStringLiteral("ToolbarItemRenderingQualityIdentifier");
inline const QString kRecord = QStringLiteral("ToolbarItemRecordItemIdentifier");
inline const QString kExport = QStringLiteral("ToolbarItemExportItemIdentifier");
inline const QString kSpace = QStringLiteral("ToolbarSpaceItem");
inline const QString kFlexibleSpace = QStringLiteral("ToolbarFlexibleSpaceItem");

enum class ItemKind { Plain, Menu, View, Space, FlexibleSpace };

struct ItemDescription {
  QString identifier;
  QString labelKey;  // in the default string table
  QString image;     // picture name; empty for items that show a view
  ItemKind kind;
};

// The items in the order the toolbar shows them, spaces included. The toolbar is fixed: this
// order is the only one.
const QList<ItemDescription>& defaultItems();
QStringList defaultItemIdentifiers();

// The rendering-quality segments: the value each sets as the window's preview render mode.
inline constexpr int kFastPreviewRenderMode = 0;
inline constexpr int kFullRenderMode = 1;

// The shape menu's entries (shape kind as tag) and the align menu's (arrangement criterion).
struct MenuEntry {
  QString titleKey;
  int tag;
};
const QList<MenuEntry>& shapeMenuEntries();
const QList<MenuEntry>& alignMenuEntries();

// Whether the item can be used now. Align needs two objects on the canvas selected; Export a
// composition that shows something and an export to run it; Record a recorder to start.
struct Services {
  bool canExport = false;  // an export is registered
  bool canRecord = false;  // a recorder is registered
};
bool validateToolbarItem(const QString& identifier, const CompositionMainWindowController& wc, const Services& services);

// "640 x 480": the canvas size in whole points.
QString canvasSizeTitle(QSizeF size);

}  // namespace toolbar
}  // namespace tvx
