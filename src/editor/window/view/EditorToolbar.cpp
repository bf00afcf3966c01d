/*
 * Builds the toolbar in one pass over the item descriptions and files each item's widget under its
 * identifier, so that validateItems() can set all enabled states in one sweep. Clicks go to the
 * document or its container by way of the controller, and to the export and recorder through their
 * hooks. The controller is held weakly and locked at each use, so a click after it has gone
 * changes nothing. Nothing here watches the model: validateItems() and reshowCanvasSizeInToolbar()
 * have to be called again when the selection, the hooks or the canvas size change.
 */
#include "editor/window/view/EditorToolbar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSizePolicy>
#include <QToolButton>

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/core/EditorToolbarItems.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorServices.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {

QString label(const QString& key) { return localizedString(key); }
// Menu entries and quality segments have their texts in the "EditorWindow" table; button titles
// and captions come through label() from the default one.
QString menuText(const QString& key) { return localizedString(key, QStringLiteral("EditorWindow")); }

QIcon iconNamed(const QString& name) {
  return QIcon(resourcePath(QStringLiteral("images/") + name + QStringLiteral(".png")));
}

// A flexible spacer takes up the spare width and pushes the items after it to the far side; a
// fixed one is 12 pixels wide.
QWidget* spacer(bool flexible) {
  auto* w = new QWidget;
  if (flexible)
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  else
    w->setFixedWidth(12);
  return w;
}

}  // namespace

// Spaces, the canvas-size button and the quality segments are finished early in the loop with
// `continue`; what remains becomes a tool button. The window is the Qt parent and deletes the
// toolbar with itself, which is what lets window_ be a plain reference.
EditorToolbar::EditorToolbar(CompositionMainWindow& window, const Ref<CompositionMainWindowController>& controller)
    : QToolBar(&window), window_(window), controller_(controller) {
  setObjectName(toolbar::kToolbarIdentifier);
  setMovable(false);
  setFloatable(false);
  // Keeps a right click from reaching the main window, whose popup could hide toolbars; hiding the
  // toggle action below takes this toolbar out of that popup as well.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize(QSize(32, 32));
  toggleViewAction()->setVisible(false);

  for (const toolbar::ItemDescription& d : toolbar::defaultItems()) {
    // Spaces are listed here too but get no entry in items_, so itemWidget() answers null for
    // their identifiers.
    order_.append(d.identifier);
    if (d.kind == toolbar::ItemKind::Space || d.kind == toolbar::ItemKind::FlexibleSpace) {
      addWidget(spacer(d.kind == toolbar::ItemKind::FlexibleSpace));
      continue;
    }
    if (d.identifier == toolbar::kCanvasSize) {
      auto* box = new QWidget;
      auto* column = new QVBoxLayout(box);
      column->setContentsMargins(4, 0, 4, 0);
      column->setSpacing(2);
      canvasSizeButton_ = new QPushButton(box);
      canvasSizeButton_->setObjectName(QStringLiteral("canvasSizeButton"));
      canvasSizeButton_->setFixedSize(100, 24);
      // A click must not take the keyboard from the pane that has it, because the edit commands
      // act on that pane.
      canvasSizeButton_->setFocusPolicy(Qt::NoFocus);
      connect(canvasSizeButton_, &QPushButton::clicked, this, [this] { window_.showResizeCanvasSheet(); });
      column->addWidget(canvasSizeButton_, 0, Qt::AlignHCenter);
      auto* caption = new QLabel(label(d.labelKey), box);
      caption->setAlignment(Qt::AlignHCenter);
      column->addWidget(caption);
      addWidget(box);
      // The box is filed, not the button, so that disabling the item greys its caption along with
      // it.
      items_.insert(d.identifier, box);
      reshowCanvasSizeInToolbar();
      continue;
    }
    if (d.identifier == toolbar::kRenderingQuality) {
      auto* box = new QWidget;
      auto* column = new QVBoxLayout(box);
      column->setContentsMargins(4, 0, 4, 0);
      column->setSpacing(2);
      auto* row = new QHBoxLayout;
      row->setSpacing(0);
      quality_ = new QButtonGroup(box);
      quality_->setExclusive(true);
      const struct {
        const char* key;
        const char* name;
        int mode;
      } segments[] = {{"RenderingQuality_FastPreview", "fastPreviewSegment", toolbar::kFastPreviewRenderMode},
                      {"RenderingQuality_Full", "fullQualitySegment", toolbar::kFullRenderMode}};
      for (const auto& s : segments) {
        auto* b = new QToolButton(box);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setText(menuText(QString::fromLatin1(s.key)));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The render mode serves as the button's id, so idClicked delivers the mode with no
        // further lookup.
        quality_->addButton(b, s.mode);
        row->addWidget(b);
      }
      column->addLayout(row);
      auto* caption = new QLabel(label(d.labelKey), box);
      caption->setAlignment(Qt::AlignHCenter);
      column->addWidget(caption);
      addWidget(box);
      items_.insert(d.identifier, box);
      // Any mode other than fast preview checks the full-quality segment, so one of the two is
      // always marked while there is a controller.
      if (auto c = controller_.lock())
        if (QAbstractButton* b = quality_->button(c->previewRenderModeValue() == toolbar::kFastPreviewRenderMode
                                                      ? toolbar::kFastPreviewRenderMode
                                                      : toolbar::kFullRenderMode))
          b->setChecked(true);
      // idClicked reports user clicks, not setChecked(), so showing the initial mode does not
      // write it back to the controller.
      connect(quality_, &QButtonGroup::idClicked, this, [this](int mode) {
        if (auto c = controller_.lock()) c->setPreviewRenderMode(mode);
      });
      continue;
    }
    QToolButton* button = addButton(d.identifier, d.labelKey, d.image);
    if (d.identifier == toolbar::kText) {
      connect(button, &QToolButton::clicked, this, [this] {
        if (auto c = controller_.lock())
          if (auto doc = c->document())
            // The new object is the selection alone: what the user edits next.
            if (auto text = doc->addText()) c->setSelectedObjects({text});
      });
    } else if (d.identifier == toolbar::kExport) {
      connect(button, &QToolButton::clicked, this, [this] {
        // The state may be out of date since the last validation, so it is worked out afresh. The
        // rules are told whether the export hook is set, and an item left disabled stops the call.
        validateItems();
        if (itemWidget(toolbar::kExport)->isEnabled()) editorExportHooks().startExport(window_);
      });
    } else {
      auto* menu = new QMenu(this);
      button->setMenu(menu);
      // The button has no action of its own: a press anywhere on it opens the menu.
      button->setPopupMode(QToolButton::InstantPopup);
      if (d.identifier == toolbar::kShape) {
        shapesMenu_ = menu;
        menu->setObjectName(QStringLiteral("shapesMenu"));
        for (const toolbar::MenuEntry& e : toolbar::shapeMenuEntries()) {
          QAction* a = menu->addAction(menuText(e.titleKey));
          // Copied out of the entry because the lambda runs long after this loop and its reference
          // `e` have ended.
          const int kind = e.tag;
          connect(a, &QAction::triggered, this, [this, kind] {
            if (auto c = controller_.lock())
              if (auto doc = c->document())
                if (auto shape = doc->addShapeOfShapeKind(kind)) c->setSelectedObjects({shape});
          });
        }
      } else if (d.identifier == toolbar::kAlign) {
        alignMenu_ = menu;
        menu->setObjectName(QStringLiteral("alignMenu"));
        for (const toolbar::MenuEntry& e : toolbar::alignMenuEntries()) {
          QAction* a = menu->addAction(menuText(e.titleKey));
          // Starts disabled; validateItems() at the end of the constructor sets the real state.
          a->setEnabled(false);
          const int criterion = e.tag;
          connect(a, &QAction::triggered, this, [this, criterion] {
            // The strong reference lasts for the whole handler, so the controller cannot go away
            // while its selection and current time are being read.
            auto c = controller_.lock();
            auto container = c ? c->container() : nullptr;
            if (container)
              container->arrangeObjectsAtTimeByCriterion(c->selectedObjects(), CompositionTime(c->currentTimeSeconds()),
                                                         criterion);
          });
        }
      } else if (d.identifier == toolbar::kRecord) {
        recordMenu_ = menu;
        menu->setObjectName(QStringLiteral("recordMenu"));
        // The recorder fills the menu each time it opens.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
          // Removes the entries of the previous opening, which would otherwise pile up. Without a
          // recorder hook the menu stays empty.
          menu->clear();
          if (const auto& fill = editorRecordHooks().fillRecordMenu) fill(window_, *menu);
        });
      }
    }
  }
  // Has to come last, when items_ and alignMenu_ are filled.
  validateItems();
}

EditorToolbar::~EditorToolbar() = default;

// The place in the toolbar follows from the order of the calls, since addWidget() appends. The
// identifier becomes both the object name and the key in items_.
QToolButton* EditorToolbar::addButton(const QString& identifier, const QString& labelKey, const QString& image) {
  auto* b = new QToolButton(this);
  b->setObjectName(identifier);
  b->setText(label(labelKey));
  b->setIcon(iconNamed(image));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setFocusPolicy(Qt::NoFocus);
  addWidget(b);
  items_.insert(identifier, b);
  return b;
}

// Without a controller each item is disabled, whatever the hooks say. The align actions need a
// pass of their own, as items_ holds only the button that opens their menu.
void EditorToolbar::validateItems() {
  auto c = controller_.lock();
  const toolbar::Services services{bool(editorExportHooks().startExport), bool(editorRecordHooks().fillRecordMenu)};
  for (auto it = items_.cbegin(); it != items_.cend(); ++it)
    it.value()->setEnabled(c && toolbar::validateToolbarItem(it.key(), *c, services));
  const bool align = c && c->alignMenuEnabled();
  if (alignMenu_)
    for (QAction* a : alignMenu_->actions()) a->setEnabled(align);
}

// Leaves the old text standing while there is no controller or container, so the button may be
// blank until the first call that finds one.
void EditorToolbar::reshowCanvasSizeInToolbar() {
  auto c = controller_.lock();
  auto container = c ? c->container() : nullptr;
  if (canvasSizeButton_ && container) canvasSizeButton_->setText(toolbar::canvasSizeTitle(container->canvasSize()));
}

}  // namespace tvx
