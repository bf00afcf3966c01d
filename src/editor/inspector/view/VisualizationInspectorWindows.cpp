/*
 * Runs the two pop-over style editors, one for mouse click styles and one for text styles. The
 * shared base connects the presets pop-up, name field and buttons to an editor object that holds
 * the selection; each subclass adds its own controls. Opening has a fixed order: build the nib,
 * connect the controls, then open the editor object on a style. The editor's menu callback leads
 * to takeValuesFromStyle, which fills the controls with filling_ raised, while a user's change
 * goes through edited() to the style selected at that moment. Both share one font panel, so each
 * disconnects from it on closing.
 */
#include "editor/inspector/view/VisualizationInspectorWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "composition/CompositionDocument.h"
#include "composition/CompositionRectangularState.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/view/PresetPopup.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {

QString text(const char* key, const char* fallback) {
  return localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"), QString::fromLatin1(fallback));
}

// The head of both editors: the presets pop-up, the name field and the style buttons.
QVBoxLayout* addHead(QWidget* root) {
  root->setStyleSheet(QStringLiteral("QLabel, QCheckBox { color: white; }"));
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(10, 20, 10, 8);
  column->setSpacing(4);
  // findCommonControls looks up the pop-up and the name field by these object names, so a nib that
  // does not use this function has to give the same names.
  auto* popup = new QComboBox(root);
  popup->setObjectName(QStringLiteral("presetPopup"));
  column->addWidget(popup);
  auto* name = new QLineEdit(root);
  name->setObjectName(QStringLiteral("visualizationNameField"));
  column->addWidget(name);
  auto* buttons = new QHBoxLayout;
  // The first string of each pair is the object name by which openEditor finds and connects the
  // button, so a rename has to be made in both places.
  const std::pair<const char*, const char*> named[] = {{"addNewVisualization", "+"},
                                                       {"duplicateCurrentVisualization", "Duplicate"},
                                                       {"removeVisualization", "−"},
                                                       {"editFont", "Font…"}};
  for (const auto& [object, title] : named) {
    auto* b = new QPushButton(text(object, title), root);
    b->setObjectName(QString::fromLatin1(object));
    // Keeps Return, pressed in a field, from triggering one of these buttons when the window is a
    // dialog.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  return column;
}

// Returns null when no child has both this name and this type; openEditor relies on that to skip a
// missing button.
template <class T> T* named(QWidget* root, const char* name) { return root->findChild<T*>(QString::fromLatin1(name)); }

QDoubleSpinBox* numberBox(QWidget* root, const char* name, double lo, double hi, double step, int decimals) {
  auto* box = new QDoubleSpinBox(root);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(lo, hi);
  box->setSingleStep(step);
  box->setDecimals(decimals);
  return box;
}

QComboBox* choiceBox(QWidget* root, const char* name, const QStringList& items) {
  auto* box = new QComboBox(root);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(items);
  return box;
}

}  // namespace

// ---- the preview ---------------------------------------------------------------------------------------

MouseVisualizationPreviewView::MouseVisualizationPreviewView(MouseVisualizationPreview& preview, QWidget* parent)
    : PaintedView(parent), preview_(preview) {
  // The preview asks for a repaint through this callback, and the drawing itself happens later in
  // drawRect, at the view's current bounds.
  preview_.needsDisplay = [this] { update(); };
}

MouseVisualizationPreviewView::~MouseVisualizationPreviewView() { preview_.needsDisplay = nullptr; }

void MouseVisualizationPreviewView::drawRect(GraphicsContext& ctx, const Rect&) { preview_.draw(ctx, bounds()); }

// ---- the shared flow ---------------------------------------------------------------------------------

VisualizationInspectorWindow::~VisualizationInspectorWindow() = default;

QFontDialog* VisualizationInspectorWindow::sharedFontPanel() {
  // One panel serves both editors and is created on first use. The QPointer goes null if the panel
  // is deleted elsewhere, and the next call then makes a new one.
  static QPointer<QFontDialog> panel;
  if (!panel) {
    panel = new QFontDialog;
    panel->setObjectName(QStringLiteral("sharedFontPanel"));
    // Without OK and Cancel a choice arrives at once through currentFontChanged, and a non-modal
    // panel lets the user go on working in the editor.
    panel->setOption(QFontDialog::NoButtons);
    panel->setModal(false);
  }
  return panel;
}

void VisualizationInspectorWindow::findCommonControls() {
  if (!theContentView_) return;
  presetPopup_ = named<QComboBox>(theContentView_, "presetPopup");
  nameField_ = named<QLineEdit>(theContentView_, "visualizationNameField");
}

bool VisualizationInspectorWindow::openEditor(Point origin, int direction, CompositionDocument* document) {
  // The nib builders have to be registered before the base window is initialised, because the
  // subclasses connect the widgets made by them as soon as openEditor returns.
  registerVisualizationInspectorWindows();
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction, document)) return false;
  findCommonControls();
  BaseVisualizationEditor& e = editor();
  // The callbacks are in place before a subclass opens its editor object, so even the first change
  // of the menu reaches the pop-up and the controls.
  e.presetMenuChanged = [this] { presetMenuChanged(); };
  e.focusNameField = [this] {
    if (nameField_) {
      nameField_->setFocus();
      nameField_->selectAll();
    }
  };
  // The panel follows the selection only while it is visible; editFont loads the font when it
  // opens. Signals are blocked because setCurrentFont can emit currentFontChanged, which would
  // come back as a font edit.
  e.selectedFontChanged = [](const QFont& font) {
    if (QFontDialog* panel = sharedFontPanel(); panel->isVisible()) {
      const QSignalBlocker quiet(panel);
      panel->setCurrentFont(font);
    }
  };
  // textEdited reports typing but not setText, so filling the field from a style does not rename
  // that style.
  if (nameField_)
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& name) {
      edited([&] {
        if (auto style = selectedVisualization()) style->setName(name);
      });
    });
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"addNewVisualization", [this] { editor().addNewVisualization(); }},
      {"duplicateCurrentVisualization", [this] { editor().duplicateCurrentVisualization(); }},
      {"removeVisualization", [this] { editor().removeVisualization(); }},
      {"editFont", [this] { editFont(); }}};
  // A button that is not in the nib is left out without an error, so a nib may offer fewer
  // actions.
  for (const auto& [object, action] : actions)
    if (auto* b = named<QPushButton>(theContentView_, object)) connect(b, &QPushButton::clicked, this, action);
  if (auto* content = inspectorContentView()) content->setDrawsCloseWidget(true);
  return true;
}

void VisualizationInspectorWindow::presetMenuChanged() {
  fillPresetPopup(presetPopup_, editor().presetMenu(), editor().selectedPresetIndex());
  takeValuesFromStyle();
  // The controls are refreshed before the signal goes out, so a listener finds them showing the
  // new style. The signal is held back when the menu has changed but the selected object is the
  // same.
  Object* now = editor().currentlySelectedVisualization().get();
  if (now != lastSelected_) {
    lastSelected_ = now;
    emit currentlySelectedVisualizationChanged();
  }
}

void VisualizationInspectorWindow::takeValuesFromStyle() {
  const auto style = selectedVisualization();
  filling_ = true;
  // Setting the same text again would move the cursor to the end and disturb typing in the middle
  // of a name, so the field is written only when it differs.
  if (nameField_ && style && nameField_->text() != style->name()) nameField_->setText(style->name());
  filling_ = false;
}

void VisualizationInspectorWindow::editFont() {
  if (nameField_) nameField_->clearFocus();
  QFontDialog* panel = sharedFontPanel();
  // Drops the connection of an earlier click first; otherwise a second click on the button would
  // make the panel report each change twice.
  panel->disconnect(this);
  connect(panel, &QFontDialog::currentFontChanged, this, &VisualizationInspectorWindow::changeFont);
  // The shared panel may still show another style's font, so it is loaded with this one's.
  // Blocking its signals keeps that from counting as the user's choice.
  if (auto style = selectedVisualization()) {
    const QSignalBlocker quiet(panel);
    if (auto* text = dynamic_cast<TextVisualization*>(style.get())) panel->setCurrentFont(text->font());
    if (auto* mouse = dynamic_cast<MouseVisualization*>(style.get())) panel->setCurrentFont(mouse->clickFont());
  }
  panel->show();
  panel->raise();
}

void VisualizationInspectorWindow::changeFont(const QFont& font) {
  // The editor takes a function from the old font to the new one. The panel supplies a whole font,
  // so the old one is ignored, unlike in the text editor's size box, which alters one property of
  // it. The re-read then shows the font the style really has, since a built-in style keeps its
  // own.
  editor().changeFont([font](const QFont&) { return font; });
  takeValuesFromStyle();
}

void VisualizationInspectorWindow::closeCurrentInspector(QObject* sender) {
  if (closed_) return;
  // Raised before the other steps, so a repeated or nested call returns at once and the steps
  // below run a single time.
  closed_ = true;
  // The panel lives on after this window. Cutting the connection before the editor closes means a
  // later choice in the panel cannot reach a closed editor.
  sharedFontPanel()->disconnect(this);
  editor().close();
  PXInspectorWindow::closeCurrentInspector(sender);
}

void VisualizationInspectorWindow::changeEvent(QEvent* event) {
  PXInspectorWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (isActiveWindow()) {
    // Records that the window has been active at least once. Until then a loss of activation is
    // ignored, so focus changes while the window opens do not count.
    wasKey_ = true;
    return;
  }
  // The font and colour panels belong to the editor: choosing in them keeps it open.
  QWidget* active = QApplication::activeWindow();
  // A click in the font panel ends here, but a click in the main window goes on to resignedKey. So
  // does a switch to another application, since activeWindow is then null.
  if (active && (active == sharedFontPanel() || active == static_cast<QWidget*>(ColorWell::sharedColorPanel()))) return;
  if (wasKey_ && isVisible()) resignedKey();
}

// ---- click styles --------------------------------------------------------------------------------------

MouseClickVisualizationInspectorWindow::~MouseClickVisualizationInspectorWindow() {
  // closeCurrentInspector closes the editor too, so after an ordinary close this is the second
  // call, and close() has to accept being repeated.
  editor_.close();
  editor_.preview().needsDisplay = nullptr;
}

QWidget* MouseClickVisualizationInspectorWindow::buildNib(PXInspectorWindow& owner) {
  // The cast turns down an owner of another class. The widgets are stored in the owner's members,
  // where initWithOriginPoint finds them to connect.
  auto* window = qobject_cast<MouseClickVisualizationInspectorWindow*>(&owner);
  if (!window) return nullptr;
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("MouseClickVisualizationConfiguration"));
  QVBoxLayout* column = addHead(root);
  window->previewView_ = new MouseVisualizationPreviewView(window->editor_.preview(), root);
  window->previewView_->setObjectName(QStringLiteral("mouseClickPreviewView"));
  window->previewView_->setFixedHeight(110);
  column->addWidget(window->previewView_);
  auto* form = new QFormLayout;
  window->strength_ = new QSpinBox(root);
  window->strength_->setObjectName(QStringLiteral("strength"));
  window->strength_->setRange(0, 10);
  // Nothing is connected yet, so changes caused by setting ranges go unheard. A spin box starts at
  // 0, for example, and the range 0.1 to 10 moves it to 0.1, which emits valueChanged.
  window->duration_ = numberBox(root, "duration", 0.1, 10, 0.25, 2);
  window->size_ = numberBox(root, "size", 1, 200, 1, 1);
  window->filled_ = new QCheckBox(text("_MouseVisualization_Filled", "Filled"), root);
  window->showButtonName_ = new QCheckBox(text("_MouseVisualization_ButtonName", "Button name"), root);
  window->leftColor_ = new ColorWell(root);
  window->rightColor_ = new ColorWell(root);
  form->addRow(text("_MouseVisualization_Strength", "Rings:"), window->strength_);
  form->addRow(text("_MouseVisualization_Duration", "Duration:"), window->duration_);
  form->addRow(text("_MouseVisualization_Size", "Size:"), window->size_);
  form->addRow(text("_MouseVisualization_LeftColor", "Left button:"), window->leftColor_);
  form->addRow(text("_MouseVisualization_RightColor", "Right button:"), window->rightColor_);
  form->addRow(window->filled_);
  form->addRow(window->showButtonName_);
  column->addLayout(form);
  root->resize(280, 420);
  return root;
}

bool MouseClickVisualizationInspectorWindow::initWithOriginPoint(Point origin, int direction,
                                                                 const Ref<MouseVisualization>& style,
                                                                 CompositionDocument* document) {
  if (!openEditor(origin, direction, document)) return false;
  // Looks up the style when a signal arrives instead of keeping the one passed in, since the user
  // can select another in the pop-up. The result may be null, which the handlers check before they
  // write.
  const auto style_ = [this] { return currentlySelectedVisualization(); };
  // valueChanged and toggled also fire when code sets a value, not just on a user's change. That
  // is why takeValuesFromStyle raises filling_ around its own settings.
  connect(strength_, qOverload<int>(&QSpinBox::valueChanged), this,
          [this, style_](int v) { edited([&] { if (auto s = style_()) s->setStrength(v); }); });
  connect(duration_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this, style_](double v) { edited([&] { if (auto s = style_()) s->setDuration(v); }); });
  connect(size_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this, style_](double v) { edited([&] { if (auto s = style_()) s->setSize(float(v)); }); });
  connect(filled_, &QCheckBox::toggled, this,
          [this, style_](bool on) { edited([&] { if (auto s = style_()) s->setFilled(on); }); });
  connect(showButtonName_, &QCheckBox::toggled, this,
          [this, style_](bool on) { edited([&] { if (auto s = style_()) s->setShowButtonName(on); }); });
  connect(leftColor_, &ColorWell::colorChanged, this,
          [this, style_](const Color& c) { edited([&] { if (auto s = style_()) s->setLeftClickColor(c); }); });
  connect(rightColor_, &ColorWell::colorChanged, this,
          [this, style_](const Color& c) { edited([&] { if (auto s = style_()) s->setRightClickColor(c); }); });
  // Opening comes last, once callbacks and connections exist. self() turns the plain pointer into
  // a shared reference for the editor, and a null document is passed on as null.
  editor_.openWithVisualization(style, document ? std::static_pointer_cast<CompositionDocument>(document->self()) : nullptr);
  return true;
}

void MouseClickVisualizationInspectorWindow::takeValuesFromStyle() {
  // The base fills the name and leaves filling_ false, so the flag has to be raised after this
  // call, not before it.
  VisualizationInspectorWindow::takeValuesFromStyle();
  const auto s = currentlySelectedVisualization();
  // strength_ stands for the whole form: it is null until buildNib has run, and the other controls
  // are created in the same pass.
  if (!s || !strength_) return;
  filling_ = true;
  // The spin boxes clamp what they are given, so a strength of 12 would appear as 10, the upper
  // limit set in buildNib.
  strength_->setValue(s->strength());
  duration_->setValue(s->duration());
  size_->setValue(s->size());
  filled_->setChecked(s->filled());
  showButtonName_->setChecked(s->showButtonName());
  leftColor_->setColor(s->leftClickColor());
  rightColor_->setColor(s->rightClickColor());
  filling_ = false;
}

// ---- text styles ---------------------------------------------------------------------------------------

TextVisualizationInspectorWindow::~TextVisualizationInspectorWindow() {
  // The observer is let go before the close, so nothing that close() does can reach it while this
  // window is being destroyed.
  editor_.setChangeObserver(nullptr);
  editor_.close();
}

QWidget* TextVisualizationInspectorWindow::buildNib(PXInspectorWindow& owner) {
  auto* window = qobject_cast<TextVisualizationInspectorWindow*>(&owner);
  if (!window) return nullptr;
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("TextVisualizationConfiguration"));
  QVBoxLayout* column = addHead(root);
  auto* form = new QFormLayout;
  window->fontSize_ = numberBox(root, "fontSize", 4, 400, 1, 1);
  window->color_ = new ColorWell(root);
  // The position in this list and in the two below is the number stored in the style, so their
  // order must not change: choosing the third alignment calls setAlignment(2).
  window->alignment_ = choiceBox(root, "alignment",
                                 {text("_Text_Left", "Left"), text("_Text_Center", "Centre"), text("_Text_Right", "Right"),
                                  text("_Text_Justified", "Justified")});
  window->verticalAlignment_ = choiceBox(root, "verticalAlignment",
                                         {text("_Text_Top", "Top"), text("_Text_Middle", "Middle"),
                                          text("_Text_Bottom", "Bottom")});
  window->appearMode_ =
      choiceBox(root, "appearMode", {text("_Text_AllAtOnce", "All at once"), text("_Text_Typed", "Typed in")});
  window->horizontalPadding_ = numberBox(root, "horizontalPadding", 0, 200, 1, 1);
  window->verticalPadding_ = numberBox(root, "verticalPadding", 0, 200, 1, 1);
  window->cornerRadius_ = numberBox(root, "cornerRadius", 0, 200, 1, 1);
  window->drawsBackground_ = new QCheckBox(text("_Text_Background", "Background"), root);
  window->backgroundColor_ = new ColorWell(root);
  window->drawsShadow_ = new QCheckBox(text("_Text_Shadow", "Shadow"), root);
  window->drawsFrame_ = new QCheckBox(text("_Text_Frame", "Frame"), root);
  form->addRow(text("_Text_FontSize", "Size:"), window->fontSize_);
  form->addRow(text("_Text_Color", "Colour:"), window->color_);
  form->addRow(text("_Text_Alignment", "Alignment:"), window->alignment_);
  form->addRow(text("_Text_VerticalAlignment", "Vertical:"), window->verticalAlignment_);
  form->addRow(text("_Text_AppearMode", "Appears:"), window->appearMode_);
  form->addRow(text("_Text_HorizontalPadding", "Padding across:"), window->horizontalPadding_);
  form->addRow(text("_Text_VerticalPadding", "Padding down:"), window->verticalPadding_);
  form->addRow(text("_Text_CornerRadius", "Corners:"), window->cornerRadius_);
  // The check box takes the place of the row's label, which puts the switch and its colour side by
  // side.
  form->addRow(window->drawsBackground_, window->backgroundColor_);
  form->addRow(window->drawsShadow_);
  form->addRow(window->drawsFrame_);
  column->addLayout(form);
  root->resize(280, 460);
  return root;
}

bool TextVisualizationInspectorWindow::initWithOriginPoint(Point origin, int direction,
                                                           const Ref<TextVisualization>& style,
                                                           CompositionDocument* document) {
  if (!openEditor(origin, direction, document)) return false;
  // Lets a colour be partly transparent. The panel is shared, and this window does not take the
  // option back when it closes.
  ColorWell::sharedColorPanel()->setOption(QColorDialog::ShowAlphaChannel, true);
  const auto style_ = [this] { return currentlySelectedVisualization(); };
  connect(fontSize_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double points) {
    // A size is a font change: built-in styles keep their fonts.
    edited([&] {
      // Only the point size is replaced, so family and weight stay: 12 points bold becomes 14
      // points bold. The box's lower limit of 4 keeps the size above zero, as setPointSizeF
      // requires.
      editor_.changeFont([points](const QFont& f) {
        QFont sized = f;
        sized.setPointSizeF(points);
        return sized;
      });
      // Puts the box back to the style's real size when the editor has not accepted the change.
      takeValuesFromStyle();
    });
  });
  connect(color_, &ColorWell::colorChanged, this,
          [this, style_](const Color& c) { edited([&] { if (auto s = style_()) s->setColor(c); }); });
  // activated reports a user's choice and not setCurrentIndex, so filling these three menus from a
  // style causes no edit even without filling_.
  connect(alignment_, qOverload<int>(&QComboBox::activated), this,
          [this, style_](int i) { edited([&] { if (auto s = style_()) s->setAlignment(i); }); });
  connect(verticalAlignment_, qOverload<int>(&QComboBox::activated), this,
          [this, style_](int i) { edited([&] { if (auto s = style_()) s->setVerticalAlignment(i); }); });
  connect(appearMode_, qOverload<int>(&QComboBox::activated), this,
          [this, style_](int i) { edited([&] { if (auto s = style_()) s->setAppearMode(i); }); });
  connect(horizontalPadding_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this, style_](double v) { edited([&] { if (auto s = style_()) s->setHorizontalPadding(float(v)); }); });
  connect(verticalPadding_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this, style_](double v) { edited([&] { if (auto s = style_()) s->setVerticalPadding(float(v)); }); });
  // Corners, background, shadow and frame belong to the style's state object, not to the style
  // itself. For a style without a state these edits do nothing.
  connect(cornerRadius_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, style_](double v) {
    edited([&] { if (auto s = style_(); s && s->state()) s->state()->setCornerRadius(float(v)); });
  });
  connect(drawsBackground_, &QCheckBox::toggled, this, [this, style_](bool on) {
    edited([&] { if (auto s = style_(); s && s->state()) s->state()->setDrawsBackground(on); });
  });
  connect(backgroundColor_, &ColorWell::colorChanged, this, [this, style_](const Color& c) {
    edited([&] { if (auto s = style_(); s && s->state()) s->state()->setBackgroundColor(c); });
  });
  connect(drawsShadow_, &QCheckBox::toggled, this, [this, style_](bool on) {
    edited([&] { if (auto s = style_(); s && s->state()) s->state()->setDrawsShadow(on); });
  });
  connect(drawsFrame_, &QCheckBox::toggled, this, [this, style_](bool on) {
    edited([&] { if (auto s = style_(); s && s->state()) s->state()->setDrawsFrame(on); });
  });
  editor_.open(style, document ? std::static_pointer_cast<CompositionDocument>(document->self()) : nullptr);
  return true;
}

void TextVisualizationInspectorWindow::takeValuesFromStyle() {
  VisualizationInspectorWindow::takeValuesFromStyle();
  const auto s = currentlySelectedVisualization();
  if (!s || !fontSize_) return;
  filling_ = true;
  fontSize_->setValue(s->font().pointSizeF());
  // Built-in styles keep their fonts: their size is shown, not edited.
  fontSize_->setEnabled(!s->isTavoluxOwn());
  color_->setColor(s->color());
  // An index outside the list would leave the menu blank, so a number without an entry is shown as
  // the first one: an alignment of 4 appears as Left. Only the display falls back; the number in
  // the style is not touched here. The two menus below follow the same rule.
  alignment_->setCurrentIndex(s->alignment() >= 0 && s->alignment() <= 3 ? s->alignment() : 0);
  verticalAlignment_->setCurrentIndex(s->verticalAlignment() == 1 || s->verticalAlignment() == 2 ? s->verticalAlignment() : 0);
  appearMode_->setCurrentIndex(s->appearMode() == 1 ? 1 : 0);
  horizontalPadding_->setValue(s->horizontalPadding());
  verticalPadding_->setValue(s->verticalPadding());
  // A style without a state leaves these five controls as they were.
  if (const auto state = s->state()) {
    cornerRadius_->setValue(state->cornerRadius());
    drawsBackground_->setChecked(state->drawsBackground());
    backgroundColor_->setColor(state->backgroundColor());
    drawsShadow_->setChecked(state->drawsShadow());
    drawsFrame_->setChecked(state->drawsFrame());
  }
  filling_ = false;
}

void registerVisualizationInspectorWindows() {
  // The initialiser of a static local runs once, so openEditor can call this for each window
  // without registering the builders again.
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("MouseClickVisualizationConfiguration"),
                                   MouseClickVisualizationInspectorWindow::buildNib);
    PXInspectorWindow::registerNib(QStringLiteral("TextVisualizationConfiguration"),
                                   TextVisualizationInspectorWindow::buildNib);
    return true;
  }();
  (void)registered;
}

}  // namespace tvx
