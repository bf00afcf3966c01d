/*
 * Drives the inspector groups that apply a saved style to a text, a cursor or displayed keys. The
 * base class asks a subclass for its style controller and the style in use, fills the preset
 * pop-up from them and hands a chosen style back to the subclass, which stores it on the selected
 * object and rebuilds the pop-up. It also opens one preset editor at a time, linked to the group
 * through subclass hooks and unlinked when the window closes or the observers are removed. The
 * subclasses add their own controls, found by the outlet names that the view builders at the end
 * give them.
 */
#include "editor/inspector/view/StylePresetGroupControllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

#include "clips/CompositionMovieTrackObject.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"
#include "editor/inspector/core/StylePresetRules.h"
#include "editor/inspector/view/GroupNibBuilder.h"
#include "editor/inspector/view/PresetPopup.h"
#include "editor/inspector/view/VisualizationInspectorWindows.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

TVX_DEFINE_CLASS(StylePresetGroupViewController) {}
TVX_DEFINE_CLASS(TextStyleGroupViewController) {}
TVX_DEFINE_CLASS(TextPropertiesViewController) {}
TVX_DEFINE_CLASS(MouseCursorVisualizationPropertiesViewController) {}
TVX_DEFINE_CLASS(KeyVisualizationPropertiesViewController) {}

namespace {

// The clip's style for displayed keys sits in its metadata under this key; visualizationInUse and
// setTextVisualization of the key group must use the same one.
const QString kModifierStyleKey = QStringLiteral("modifierTextVisualization");

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// The preset pop-up and its edit button, on one row.
void addPresetRow(GroupNibBuilder& nib) {
  // The pop-up and the button are children of one row widget, and the builder is told of the row
  // alone. Their object names are what presetRowOutlets later finds them by.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* popup = new QComboBox(row);
  popup->setObjectName(QStringLiteral("visualizationPresetPopup"));
  auto* edit = new QPushButton(text("_StylePresets_Edit"), row);
  edit->setObjectName(QStringLiteral("editPresetsButton"));
  layout->addWidget(popup, 1);
  layout->addWidget(edit);
  nib.addRow(QStringLiteral("presetRow"), row, QString());
  nib.finish();
}

// Adds the nested pop-up and button to the outlets under their object names. Without this step
// nibDidLoad could not fetch them, as the row's outlet stands for the container widget.
ui::NibContents presetRowOutlets(ui::NibContents nib) {
  for (const char* name : {"visualizationPresetPopup", "editPresetsButton"})
    if (auto* w = nib.topLevel->findChild<QWidget*>(QString::fromLatin1(name))) nib.outlets.insert(QString::fromLatin1(name), w);
  return nib;
}

// A check box that writes one of a recording clip's overlay switches at the group's time.
void connectClipSwitch(QCheckBox* box, InspectorGroupViewController* group,
                       void (CompositionMovieTrackObject::*set)(bool, CompositionTime)) {
  if (!box) return;
  // The clip and the time are asked for when the box is toggled, not when it is connected, so one
  // connection serves whichever clip is selected then. Since toggled is also emitted by
  // setChecked, code that fills these boxes from the clip has to block their signals.
  QObject::connect(box, &QCheckBox::toggled, box, [group, set](bool on) {
    if (auto clip = group->currentObjectAs<CompositionMovieTrackObject>())
      ((*clip).*set)(on, CompositionTime(group->currentTime()));
  });
}


}  // namespace

// ---- the shared part -------------------------------------------------------------------------------

StylePresetGroupViewController::~StylePresetGroupViewController() { detachEditor(); }

void StylePresetGroupViewController::nibDidLoad() {
  // Kept in a member because rebuilding, enabling and placing the editor all need it; a subclass
  // must call this method before it rebuilds the pop-up.
  popup_ = outlet<QComboBox>(QStringLiteral("visualizationPresetPopup"));
  if (auto* edit = outlet<QPushButton>(QStringLiteral("editPresetsButton")))
    QObject::connect(edit, &QPushButton::clicked, edit, [this] { editPresets(); });
}

void StylePresetGroupViewController::setCompositionDocument(const Ref<CompositionDocument>& document) {
  InspectorGroupViewController::setCompositionDocument(document);
  // The menu is made for a particular document, so a new document needs a new menu.
  rebuildVisualizationsPopup();
}

void StylePresetGroupViewController::removeObservers() {
  InspectorGroupViewController::removeObservers();
  // An open editor would otherwise go on reporting changes to a group that has stopped observing
  // its object.
  detachEditor();
}

// The action behind the menu's style items. An item whose represented object is not a style is
// ignored; the rest go to the subclass, which knows the concrete type.
void StylePresetGroupViewController::setVisualization(const MenuItemDescription& item) {
  if (auto style = std::dynamic_pointer_cast<BaseVisualization>(item.representedObject)) storeVisualization(style);
}

// Makes the menu anew and selects the style the object uses. It is called after a style is stored
// and after the editor closes, so the selection follows the object rather than the last click.
// Without a controller the pop-up stays as it was.
void StylePresetGroupViewController::rebuildVisualizationsPopup() {
  const auto controller = visualizationsController();
  if (!controller) return;
  menu_ = controller->visualizationsMenuForDocument(
      document(), [this](const MenuItemDescription& item) { setVisualization(item); }, this);
  const auto inUse = visualizationInUse();
  // With no style in use the index is -1 and the pop-up shows no selection. A missing pop-up is
  // accepted, as fillPresetPopup returns on null.
  fillPresetPopup(popup_, menu_, inUse ? inspector::presetItemIndexForUid(menu_, inUse->uid()) : -1);
}

void StylePresetGroupViewController::editPresets() {
  // A second click while an editor is attached does nothing, so a group has one editor at most.
  if (editor_ || !popup_) return;
  QWidget* window = popup_->window();
  const QPoint topLeft = popup_->mapTo(window, QPoint(0, 0));
  // Qt counts y downwards from the top, whereas this rectangle's y is the distance from the
  // window's bottom edge to the pop-up's bottom edge. In a window 600 high, a pop-up at y 100 with
  // height 24 gets 600 - (100 + 24) = 476.
  const Rect inWindow(float(topLeft.x()), float(window->height() - (topLeft.y() + popup_->height())),
                      float(popup_->width()), float(popup_->height()));
  // The window's bottom-left corner on the screen, the point the rectangle above is measured from;
  // both have to use the same corner for the editor to land beside the pop-up.
  const Point windowOrigin = screen::fromQt(window->mapToGlobal(QPoint(0, window->height())));
  const Point origin = inspector::presetEditorOrigin(inWindow, windowOrigin);
  VisualizationInspectorWindow* made = makePresetEditor(window, origin, visualizationInUse());
  // If no window was made, editor_ stays empty and the next click tries again.
  if (!made) return;
  editor_ = made;
  attachToEditor(*made);
  // The connection is recorded so that detachEditor can cut it, together with those a subclass
  // adds in attachToEditor.
  editorConnections_.append(QObject::connect(made, &PXInspectorWindow::closed, made, [this] { presetEditorClosing(); }));
  made->addAsChildToWindow(window);
}

// Cuts the links between group and editor but does not close the window. The hook needs the
// editor, so editor_ is cleared last; after that editPresets can open another one. Calling it with
// nothing attached has no effect.
void StylePresetGroupViewController::detachEditor() {
  for (const QMetaObject::Connection& c : editorConnections_) QObject::disconnect(c);
  editorConnections_.clear();
  if (editor_) detachFromEditor(*editor_);
  editor_ = nullptr;
}

void StylePresetGroupViewController::presetEditorClosing() {
  // Detaching comes first so that the group is free of the closing window; the menu is then
  // rebuilt because styles may have been edited in it.
  detachEditor();
  rebuildVisualizationsPopup();
}

// ---- text style groups ------------------------------------------------------------------------------

Ref<BaseVisualizationController> TextStyleGroupViewController::visualizationsController() const {
  return TextVisualizationController::sharedInstance();
}

void TextStyleGroupViewController::storeVisualization(const Ref<BaseVisualization>& style) {
  // A style of another kind turns into null in the cast, and the setters below treat null as
  // nothing to store.
  setTextVisualization(std::dynamic_pointer_cast<TextVisualization>(style));
}

VisualizationInspectorWindow* TextStyleGroupViewController::makePresetEditor(QWidget* mainWindow, Point origin,
                                                                            const Ref<BaseVisualization>& style) {
  return PXInspectorWindow::create<TextVisualizationInspectorWindow>(
             mainWindow, origin, inspector::kPresetEditorDirection, std::dynamic_pointer_cast<TextVisualization>(style),
             document().get())
      .data();
}

void TextStyleGroupViewController::attachToEditor(VisualizationInspectorWindow& editor) {
  // The editor holds a plain reference back to this group from here on, which detachFromEditor has
  // to clear before the group goes away.
  if (auto* text = qobject_cast<TextVisualizationInspectorWindow*>(&editor)) text->setChangeObserver(this);
}

void TextStyleGroupViewController::detachFromEditor(VisualizationInspectorWindow& editor) {
  if (auto* text = qobject_cast<TextVisualizationInspectorWindow*>(&editor)) text->setChangeObserver(nullptr);
}

// ---- text group -------------------------------------------------------------------------------------------

void TextPropertiesViewController::nibDidLoad() {
  // The pop-up is rebuilt before the base's hook.
  StylePresetGroupViewController::nibDidLoad();
  // Needs popup_, which the base call has just set.
  rebuildVisualizationsPopup();
  textField_ = outlet<QPlainTextEdit>(QStringLiteral("textField"));
  autoResize_ = outlet<QCheckBox>(QStringLiteral("autoResizeModeButton"));
  if (textField_)
    QObject::connect(textField_, &QPlainTextEdit::textChanged, textField_, [this] {
      // textChanged is also emitted when formatting changes, so the texts are compared first and
      // the object is written only when they differ.
      auto object = currentObjectAs<CompositionTextObject>();
      if (object && textField_ && object->text() != textField_->toPlainText()) object->setText(textField_->toPlainText());
    });
  if (autoResize_) QObject::connect(autoResize_, &QCheckBox::toggled, autoResize_, [this](bool on) { autoResizeModeChanged(on); });
}

void TextPropertiesViewController::takeValuesFromObject() {
  const auto object = currentObjectAs<CompositionTextObject>();
  if (!object) return;
  if (autoResize_) {
    // setChecked emits toggled on a change, which would write the value just read back into the
    // object.
    const QSignalBlocker quiet(autoResize_);
    autoResize_->setChecked(object->autoResizeMode());
  }
  // The text field follows the object unless the user is typing into it.
  if (textField_ && !textField_->hasFocus() && textField_->toPlainText() != object->text()) {
    // Without the blocker, setPlainText would run the textChanged handler above. The comparison
    // before it matters too: setPlainText resets the cursor and the undo history even for equal
    // text.
    const QSignalBlocker quiet(textField_);
    textField_->setPlainText(object->text());
  }
}

Ref<BaseVisualization> TextPropertiesViewController::visualizationInUse() const {
  const auto object = currentObjectAs<CompositionTextObject>();
  // Null without a text object, which leaves the pop-up with no selection.
  return object ? object->textVisualization() : nullptr;
}

void TextPropertiesViewController::setTextVisualization(const Ref<TextVisualization>& style) {
  if (auto object = currentObjectAs<CompositionTextObject>(); object && style) object->setTextVisualization(style);
  // Runs even if nothing was stored, so the pop-up returns to the style the object really has.
  rebuildVisualizationsPopup();
}

void TextPropertiesViewController::autoResizeModeChanged(bool on) {
  if (auto object = currentObjectAs<CompositionTextObject>()) object->setAutoResizeMode(on);
}

// True just for this group's text field; null is not a match.
bool TextPropertiesViewController::textfieldIsForProperty(const QWidget* field) const {
  return field && field == textField_.data();
}

// The exact opposite of textfieldIsForProperty: null and foreign widgets give true, the group's
// own text field gives false.
bool TextPropertiesViewController::wantsTextFieldEditorAsFieldEditor(const QWidget* field) const {
  return !field || field != textField_.data();
}

// ---- cursor and click group ---------------------------------------------------------------------------

void MouseCursorVisualizationPropertiesViewController::nibDidLoad() {
  StylePresetGroupViewController::nibDidLoad();
  showCursor_ = outlet<QCheckBox>(QStringLiteral("visualizeMouseCursorCheckbox"));
  showEvents_ = outlet<QCheckBox>(QStringLiteral("visualizeMouseEventsCheckbox"));
  kindPopup_ = outlet<QComboBox>(QStringLiteral("visualizationKindPopupButton"));
  connectClipSwitch(showCursor_, this, &CompositionMovieTrackObject::setVisualizesMouseCursorForTime);
  connectClipSwitch(showEvents_, this, &CompositionMovieTrackObject::setVisualizesMouseEventsForTime);
  if (kindPopup_)
    QObject::connect(kindPopup_, qOverload<int>(&QComboBox::activated), kindPopup_, [this](int index) {
      // The row number is no substitute for the tag: the list of kinds depends on the clip, so the
      // same kind can sit in different rows.
      mouseCursorKindChanged(kindPopup_->itemData(index).toInt());
    });
}

void MouseCursorVisualizationPropertiesViewController::fillKindPopup() {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  // The list is rebuilt when another clip is selected. kindsFor_ is used for this comparison alone
  // and is not dereferenced.
  if (!kindPopup_ || !clip || kindsFor_ == clip.get()) return;
  kindsFor_ = clip.get();
  static const char* const titles[] = {"_MouseVisualization_RecordedCursor", "_MouseVisualization_Arrow",
                                       "_MouseVisualization_Ring", "_MouseVisualization_Dot"};
  const QSignalBlocker quiet(kindPopup_);
  kindPopup_->clear();
  // Tags index the titles array, so they have to stay within 0 to 3: tag 2 gives the ring title.
  // The tag is also stored as item data, where takeValuesFromObject and the activated handler find
  // it.
  for (int tag : inspector::cursorKindTags(clip->hasRecordedMouseCursorImages()))
    kindPopup_->addItem(text(titles[tag]), tag);
}

void MouseCursorVisualizationPropertiesViewController::currentObjectChanged() {
  // The kinds have to be listed first: takeValuesFromObject selects a row by its tag, and an empty
  // or outdated list would not hold the right one.
  fillKindPopup();
  StylePresetGroupViewController::currentObjectChanged();
  // Another clip can use another style, so the preset selection is refreshed as well.
  rebuildVisualizationsPopup();
}

void MouseCursorVisualizationPropertiesViewController::takeValuesFromObject() {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  if (!clip) return;
  const CompositionTime t(currentTime());
  if (showCursor_) {
    // The check box writes to the clip on toggled; blocking it keeps a mere move in time from
    // setting values on the clip.
    const QSignalBlocker quiet(showCursor_);
    showCursor_->setChecked(clip->visualizesMouseCursorAtTime(t));
  }
  if (showEvents_) {
    const QSignalBlocker quiet(showEvents_);
    showEvents_->setChecked(clip->visualizesMouseEventsAtTime(t));
  }
  if (kindPopup_) {
    const QSignalBlocker quiet(kindPopup_);
    // findData returns -1 for a tag that is not in the list, which clears the selection instead of
    // showing a wrong kind.
    kindPopup_->setCurrentIndex(kindPopup_->findData(
        inspector::shownCursorKindTag(clip->mouseCursorKindAtTime(t), clip->hasRecordedMouseCursorImages())));
  }
}

void MouseCursorVisualizationPropertiesViewController::mouseCursorKindChanged(int tag) {
  // The kind is stored for the group's current time, like the two switches, while the style below
  // is set for the clip without a time.
  if (auto clip = currentObjectAs<CompositionMovieTrackObject>()) clip->setMouseCursorKindForTime(tag, CompositionTime(currentTime()));
}

Ref<BaseVisualization> MouseCursorVisualizationPropertiesViewController::visualizationInUse() const {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  return clip ? clip->mouseVisualization() : nullptr;
}

Ref<BaseVisualizationController> MouseCursorVisualizationPropertiesViewController::visualizationsController() const {
  return MouseVisualizationController::sharedInstance();
}

void MouseCursorVisualizationPropertiesViewController::storeVisualization(const Ref<BaseVisualization>& style) {
  setMouseVisualization(std::dynamic_pointer_cast<MouseVisualization>(style));
}

void MouseCursorVisualizationPropertiesViewController::setMouseVisualization(const Ref<MouseVisualization>& style) {
  // Null is ignored, which covers both a failed cast in storeVisualization and an editor with
  // nothing selected.
  if (auto clip = currentObjectAs<CompositionMovieTrackObject>(); clip && style) clip->setMouseVisualization(style);
  rebuildVisualizationsPopup();
}

VisualizationInspectorWindow* MouseCursorVisualizationPropertiesViewController::makePresetEditor(
    QWidget* mainWindow, Point origin, const Ref<BaseVisualization>& style) {
  return PXInspectorWindow::create<MouseClickVisualizationInspectorWindow>(
             mainWindow, origin, inspector::kPresetEditorDirection, std::dynamic_pointer_cast<MouseVisualization>(style),
             document().get())
      .data();
}

void MouseCursorVisualizationPropertiesViewController::attachToEditor(VisualizationInspectorWindow& editor) {
  auto* mouse = qobject_cast<MouseClickVisualizationInspectorWindow*>(&editor);
  if (!mouse) return;
  // This editor reports through a signal rather than a change observer. Selecting a style in it
  // applies that style to the clip at once, and keeping the connection in editorConnections_ lets
  // detachEditor end that.
  editorConnections_.append(QObject::connect(mouse, &VisualizationInspectorWindow::currentlySelectedVisualizationChanged,
                                             mouse, [this, mouse] {
                                               setMouseVisualization(mouse->currentlySelectedVisualization());
                                             }));
}

// ---- key group ---------------------------------------------------------------------------------------------

void KeyVisualizationPropertiesViewController::nibDidLoad() {
  StylePresetGroupViewController::nibDidLoad();
  // Follows the base call for the same reason as in the text group: popup_ must be set.
  rebuildVisualizationsPopup();
  modifiers_ = outlet<QCheckBox>(QStringLiteral("visualizeModifiersCheckbox"));
  keystrokes_ = outlet<QCheckBox>(QStringLiteral("visualizeKeystrokesCheckbox"));
  connectClipSwitch(modifiers_, this, &CompositionMovieTrackObject::setVisualizesModifiersForTime);
  connectClipSwitch(keystrokes_, this, &CompositionMovieTrackObject::setVisualizesKeyStrokesForTime);
}

bool KeyVisualizationPropertiesViewController::canVisualizeKeystrokes() const {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  // Without a recording clip the answer is false, so callers need no check of their own.
  return clip && clip->canVisualizeKeystrokes();
}

bool KeyVisualizationPropertiesViewController::canVisualizeModifiers() const {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  return clip && clip->canVisualizeModifiers();
}

void KeyVisualizationPropertiesViewController::takeValuesFromObject() {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  if (!clip) return;
  const CompositionTime t(currentTime());
  // The rule for the three controls is worked out in one place from what the clip can display; the
  // values below are shown even where their control is disabled.
  const inspector::KeyGroupEnabling enabled = inspector::keyGroupEnabling(canVisualizeKeystrokes(), canVisualizeModifiers());
  if (modifiers_) {
    const QSignalBlocker quiet(modifiers_);
    modifiers_->setChecked(clip->visualizesModifiersAtTime(t));
    modifiers_->setEnabled(enabled.modifiersCheckbox);
  }
  if (keystrokes_) {
    const QSignalBlocker quiet(keystrokes_);
    keystrokes_->setChecked(clip->visualizesKeyStrokesAtTime(t));
    keystrokes_->setEnabled(enabled.keystrokesCheckbox);
  }
  if (popup_) popup_->setEnabled(enabled.presetPopup);
}

Ref<BaseVisualization> KeyVisualizationPropertiesViewController::visualizationInUse() const {
  const auto clip = currentObjectAs<CompositionMovieTrackObject>();
  // The style comes out of a metadata variant, in contrast to the text and cursor groups, whose
  // objects have a getter for it.
  return clip ? objectFromVariant<TextVisualization>(clip->metaDataObjectForKey(kModifierStyleKey)) : nullptr;
}

void KeyVisualizationPropertiesViewController::setTextVisualization(const Ref<TextVisualization>& style) {
  auto clip = currentObjectAs<CompositionMovieTrackObject>();
  if (clip && style) {
    clip->setMetaDataObject(toVariant(style), kModifierStyleKey);
    // A clip outside a container still keeps the style in its metadata; just this step is left
    // out.
    if (auto container = clip->objectsContainer()) container->projectTextVisualizationForVisualization(style);
  }
  rebuildVisualizationsPopup();
}

void KeyVisualizationPropertiesViewController::textVisualizationChanged() {
  // Stores nothing and leaves the pop-up alone: a change to a style's contents does not alter
  // which style the clip uses.
  if (auto clip = currentObjectAs<CompositionMovieTrackObject>()) clip->invalidate();
}

// ---- nibs -------------------------------------------------------------------------------------------------

void registerStylePresetGroups() {
  // This call and the loop below run on each call of the function; the builders further down are
  // registered once.
  registerVisualizationInspectorWindows();
  for (const ClassInfo* c : {&StylePresetGroupViewController::staticClass(), &TextStyleGroupViewController::staticClass(),
                             &TextPropertiesViewController::staticClass(),
                             &MouseCursorVisualizationPropertiesViewController::staticClass(),
                             &KeyVisualizationPropertiesViewController::staticClass()})
    (void)c;
  // The lambda runs when the static is first initialised, which C++ does a single time even with
  // several threads.
  static const bool registered = [] {
    ui::registerViewBuilder(QStringLiteral("TextPropertiesView.nib"), [](Object*) {
      GroupNibBuilder nib;
      auto* field = new QPlainTextEdit;
      field->setFixedHeight(48);
      // Tab leaves the field instead of inserting a tab character. Losing focus also lets
      // takeValuesFromObject update the text again.
      field->setTabChangesFocus(true);
      nib.addRow(QStringLiteral("textField"), field, QString());
      nib.addRow(QStringLiteral("autoResizeModeButton"), new QCheckBox(text("_Text_AutoResize")), QString());
      addPresetRow(nib);
      // The search for the nested controls needs the finished top-level view, so it comes after
      // finish().
      auto contents = presetRowOutlets(nib.finish());
      contents.topLevel->resize(GroupNibBuilder::kWidth, contents.topLevel->height() + 24);
      return contents;
    });
    ui::registerViewBuilder(QStringLiteral("MouseVisualization.nib"), [](Object*) {
      GroupNibBuilder nib;
      nib.addRow(QStringLiteral("visualizeMouseCursorCheckbox"), new QCheckBox(text("_MouseVisualization_ShowCursor")),
                 QString());
      // Left empty here, because the kinds depend on the selected clip; fillKindPopup adds them.
      nib.addRow(QStringLiteral("visualizationKindPopupButton"), new QComboBox, QString());
      nib.addRow(QStringLiteral("visualizeMouseEventsCheckbox"), new QCheckBox(text("_MouseVisualization_ShowClicks")),
                 QString());
      addPresetRow(nib);
      return presetRowOutlets(nib.finish());
    });
    ui::registerViewBuilder(QStringLiteral("KeyVisualization.nib"), [](Object*) {
      GroupNibBuilder nib;
      nib.addRow(QStringLiteral("visualizeModifiersCheckbox"), new QCheckBox(text("_KeyVisualization_Modifiers")),
                 QString());
      nib.addRow(QStringLiteral("visualizeKeystrokesCheckbox"), new QCheckBox(text("_KeyVisualization_Keystrokes")),
                 QString());
      // The shared preset row closes the group, giving it the pop-up and the button that the base
      // class expects.
      addPresetRow(nib);
      return presetRowOutlets(nib.finish());
    });
    return true;
  }();
  (void)registered;
}

}  // namespace tvx
