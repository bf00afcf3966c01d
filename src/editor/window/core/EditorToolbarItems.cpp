/*
 * Supplies the editor toolbar's contents as constant tables and decides which items can be used.
 * Each table is built on the first call and returned by reference, so all callers share one list
 * that lives as long as the program. Validation keeps no state: it combines the window
 * controller's present state with the services the caller passes in.
 */
#include "editor/window/core/EditorToolbarItems.h"

#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/core/DocumentEditingActions.h"

namespace tvx::toolbar {

const QList<ItemDescription>& defaultItems() {
  static const QList<ItemDescription> items = {
      {kText, QStringLiteral("Text"), QStringLiteral("text"), ItemKind::Plain},
      {kShape, QStringLiteral("Shape"), QStringLiteral("shapes"), ItemKind::Menu},
      {kAlign, QStringLiteral("Align"), QStringLiteral("align"), ItemKind::Menu},
      {kFlexibleSpace, {}, {}, ItemKind::FlexibleSpace},
      {kCanvasSize, QStringLiteral("Canvas Size"), {}, ItemKind::View},
      {kRenderingQuality, QStringLiteral("Rendering Quality"), {}, ItemKind::View},
      {kFlexibleSpace, {}, {}, ItemKind::FlexibleSpace},
      {kRecord, QStringLiteral("ToolbarItem_Record"), QStringLiteral("ToolbarRecord"), ItemKind::Menu},
      {kSpace, {}, {}, ItemKind::Space},
      {kExport, QStringLiteral("Export"), QStringLiteral("export"), ItemKind::Plain},
  };
  return items;
}

// Identifiers repeat: the flexible space stands at positions 3 and 6 of the ten, so a position
// cannot be found from an identifier alone.
QStringList defaultItemIdentifiers() {
  QStringList out;
  for (const ItemDescription& d : defaultItems()) out.append(d.identifier);
  return out;
}

const QList<MenuEntry>& shapeMenuEntries() {
  static const QList<MenuEntry> entries = {
      {QStringLiteral("ShapeMenu_Arrow"), 0},
      {QStringLiteral("ShapeMenu_Oval"), 1},
      {QStringLiteral("ShapeMenu_Polygon"), 2},
      {QStringLiteral("ShapeMenu_Rectangle"), 3},
  };
  return entries;
}

// The tag, not the row, carries the criterion, so an entry that moves must keep its number.
// Centring has horizontal before vertical (1, 4), distributing the reverse (6, 7).
const QList<MenuEntry>& alignMenuEntries() {
  static const QList<MenuEntry> entries = {
      {QStringLiteral("AlignMenu_Left"), 0},          {QStringLiteral("AlignMenu_CenterHorizontally"), 1},
      {QStringLiteral("AlignMenu_Right"), 2},         {QStringLiteral("AlignMenu_Top"), 3},
      {QStringLiteral("AlignMenu_CenterVertically"), 4}, {QStringLiteral("AlignMenu_Bottom"), 5},
      {QStringLiteral("AlignMenu_DistributeVertically"), 6}, {QStringLiteral("AlignMenu_DistributeHorizontally"), 7},
  };
  return entries;
}

// Identifiers not named here, spaces included, are always usable. For Export the composition is
// examined only once an export is registered.
bool validateToolbarItem(const QString& identifier, const CompositionMainWindowController& wc, const Services& services) {
  if (identifier == kAlign) return wc.alignMenuEnabled();
  if (identifier == kExport) return services.canExport && editing::canExport(wc);
  if (identifier == kRecord) return services.canRecord;
  return true;
}

// Rounds for display only: 640.4 by 479.6 reads "640 x 480".
QString canvasSizeTitle(QSizeF size) {
  return QString::asprintf("%.0f x %.0f", size.width(), size.height());
}

}  // namespace tvx::toolbar
