#include "clips/VisualizationEditors.h"

#include "composition/CompositionDocument.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
int gNameContext = 0;
int gEditContext = 0;

const QStringList& previewKeys() {
  static const QStringList keys{"strength", "duration", "size", "filled", "leftClickColor",
                                "showButtonName", "clickFont", "showClickCount"};
  return keys;
}
}  // namespace

// ---- shared flow -----------------------------------------------------------------------------------------

BaseVisualizationEditor::BaseVisualizationEditor(Ref<BaseVisualizationController> controller)
    : controller_(std::move(controller)) {}

BaseVisualizationEditor::~BaseVisualizationEditor() {
  if (selected_) stopObservingName(*selected_);
}

void BaseVisualizationEditor::open(const Ref<BaseVisualization>& style, const Ref<CompositionDocument>& document) {
  document_ = document;
  open_ = true;
  setCurrentlySelectedVisualization(style);
  setPresetPopup();
}

void BaseVisualizationEditor::close() {
  if (!open_) return;
  if (selected_) {
    stopObservingName(*selected_);
    stopObservingStyle(*selected_);
  }
  selected_.reset();
  if (controller_) controller_->synchronize();
  open_ = false;
}

void BaseVisualizationEditor::setCurrentlySelectedVisualization(const Ref<BaseVisualization>& style) {
  if (selected_) {
    stopObservingName(*selected_);
    stopObservingStyle(*selected_);
  }
  selected_ = style;
  if (!selected_) return;
  observeName(*selected_);
  startObservingStyle(*selected_);
  if (selectedFontChanged) selectedFontChanged(fontOf(*selected_));
}

void BaseVisualizationEditor::observeName(BaseVisualization& style) {
  style.addObserver(this, QStringLiteral("name"), ObservingNew, &gNameContext,
                    [this](const QString&, Object*, const KeyValueChange& change, void*) {
                      if (!change.isPrior) setPresetPopup();
                    });
}

void BaseVisualizationEditor::stopObservingName(BaseVisualization& style) {
  style.removeObserver(this, QStringLiteral("name"), &gNameContext);
}

qsizetype BaseVisualizationEditor::indexOfSelectedStyle() const {
  return menu_.indexOfItemWithRepresentedObject(selected_.get());
}

void BaseVisualizationEditor::setPresetPopup() {
  if (!controller_) return;
  menu_ = controller_->visualizationsMenuForDocument(
      document(), [this](const MenuItemDescription& item) { setVisualization(item); }, this);
  selectedIndex_ = indexOfSelectedStyle();
  if (presetMenuChanged) presetMenuChanged();
}

void BaseVisualizationEditor::setVisualization(const MenuItemDescription& item) {
  auto style = std::dynamic_pointer_cast<BaseVisualization>(item.representedObject);
  if (!style) return;
  setCurrentlySelectedVisualization(style);
  selectedIndex_ = indexOfSelectedStyle();
  if (presetMenuChanged) presetMenuChanged();
}

void BaseVisualizationEditor::addNewVisualization() {
  if (!controller_) return;
  Ref<BaseVisualization> style = controller_->addNewVisualization();
  if (!style) return;
  style->setName(localizedString(QStringLiteral("New Visualization")));
  setCurrentlySelectedVisualization(style);
  setPresetPopup();
  if (focusNameField) focusNameField();
}

void BaseVisualizationEditor::duplicateCurrentVisualization() {
  if (!controller_ || !selected_) return;
  Ref<BaseVisualization> copy = controller_->copyOfVisualization(selected_);
  if (!copy) return;
  copy->setName(formatString(localizedString(duplicateNameFormatKey()), {selected_->name()}));
  setCurrentlySelectedVisualization(copy);
  setPresetPopup();
  if (focusesNameFieldAfterDuplicate() && focusNameField) focusNameField();
}

void BaseVisualizationEditor::removeVisualization() {
  if (!controller_ || !selected_) return;
  controller_->removeVisualization(selected_);
  setCurrentlySelectedVisualization(controller_->visualizationAtIndex(0));
  setPresetPopup();
}

void BaseVisualizationEditor::changeFont(const std::function<QFont(const QFont&)>& convert) {
  if (!selected_ || selected_->isTavoluxOwn() || !convert) return;
  setFontOf(*selected_, convert(fontOf(*selected_)));
}

// ---- click styles -----------------------------------------------------------------------------------------

MouseVisualizationEditor::MouseVisualizationEditor()
    : MouseVisualizationEditor(MouseVisualizationController::sharedInstance()) {}

MouseVisualizationEditor::MouseVisualizationEditor(Ref<MouseVisualizationController> controller)
    : BaseVisualizationEditor(std::move(controller)) {}

MouseVisualizationEditor::~MouseVisualizationEditor() {
  if (selected_) stopObservingStyle(*selected_);
  preview_.stopPreviewing();
}

void MouseVisualizationEditor::openWithVisualization(const Ref<MouseVisualization>& style,
                                                     const Ref<CompositionDocument>& document) {
  open(style, document);
  preview_.startPreviewing();
}

QFont MouseVisualizationEditor::fontOf(const BaseVisualization& style) const {
  const auto* s = dynamic_cast<const MouseVisualization*>(&style);
  return s ? s->clickFont() : QFont();
}

void MouseVisualizationEditor::setFontOf(BaseVisualization& style, const QFont& font) const {
  if (auto* s = dynamic_cast<MouseVisualization*>(&style)) s->setClickFont(font);
}

void MouseVisualizationEditor::bindPreview(const MouseVisualization& s) {
  preview_.setStrength(s.strength());
  preview_.setDuration(s.duration());
  preview_.setSize(s.size());
  preview_.setFilled(s.filled());
  preview_.setColor(s.leftClickColor());
  preview_.setShowButtonNames(s.showButtonName());
  preview_.setFont(s.clickFont());
  preview_.setShowClickCount(s.showClickCount());
}

void MouseVisualizationEditor::startObservingStyle(BaseVisualization& style) {
  auto* s = dynamic_cast<MouseVisualization*>(&style);
  if (!s) return;
  bindPreview(*s);
  for (const QString& key : previewKeys())
    s->addObserver(this, key, ObservingNew, &gEditContext,
                   [this, s](const QString&, Object*, const KeyValueChange& change, void*) {
                     if (!change.isPrior) bindPreview(*s);
                   });
}

void MouseVisualizationEditor::stopObservingStyle(BaseVisualization& style) {
  if (!dynamic_cast<MouseVisualization*>(&style)) return;
  for (const QString& key : previewKeys()) style.removeObserver(this, key, &gEditContext);
}

// ---- text styles --------------------------------------------------------------------------------------------

TextVisualizationEditor::TextVisualizationEditor()
    : TextVisualizationEditor(TextVisualizationController::sharedInstance()) {}

TextVisualizationEditor::TextVisualizationEditor(Ref<TextVisualizationController> controller)
    : BaseVisualizationEditor(std::move(controller)) {}

TextVisualizationEditor::~TextVisualizationEditor() {
  if (selected_) stopObservingStyle(*selected_);
}

void TextVisualizationEditor::setChangeObserver(TextVisualizationChangeObserver* observer) {
  if (selected_) stopObservingStyle(*selected_);
  observer_ = observer;
  if (selected_) startObservingStyle(*selected_);
}

void TextVisualizationEditor::setCurrentlySelectedVisualization(const Ref<BaseVisualization>& style) {
  BaseVisualizationEditor::setCurrentlySelectedVisualization(style);
  if (observer_ && selected_) observer_->setTextVisualization(std::dynamic_pointer_cast<TextVisualization>(selected_));
}

qsizetype TextVisualizationEditor::indexOfSelectedStyle() const {
  if (!selected_) return -1;
  for (qsizetype i = 0; i < menu_.items.size(); ++i) {
    auto s = std::dynamic_pointer_cast<BaseVisualization>(menu_.items.at(i).representedObject);
    if (s && s->uid() == selected_->uid()) return i;
  }
  return -1;
}

QFont TextVisualizationEditor::fontOf(const BaseVisualization& style) const {
  const auto* s = dynamic_cast<const TextVisualization*>(&style);
  return s ? s->font() : QFont();
}

void TextVisualizationEditor::setFontOf(BaseVisualization& style, const QFont& font) const {
  if (auto* s = dynamic_cast<TextVisualization*>(&style)) s->setFont(font);
}

void TextVisualizationEditor::startObservingStyle(BaseVisualization& style) {
  if (!observer_ || observingEdits_) return;
  for (const QString& keyPath : TextVisualization::observableKeyPaths()) {
    if (keyPath == QLatin1String("name")) continue;  // the pop-up follows the name already
    style.addObserver(this, keyPath, ObservingNew, &gEditContext,
                      [this](const QString&, Object*, const KeyValueChange& change, void*) {
                        if (!change.isPrior && observer_) observer_->textVisualizationChanged();
                      });
  }
  observingEdits_ = true;
}

void TextVisualizationEditor::stopObservingStyle(BaseVisualization& style) {
  if (!observingEdits_) return;
  for (const QString& keyPath : TextVisualization::observableKeyPaths()) {
    if (keyPath == QLatin1String("name")) continue;
    style.removeObserver(this, keyPath, &gEditContext);
  }
  observingEdits_ = false;
}

}  // namespace tvx
