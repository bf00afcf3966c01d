/*
 * Edits the kind and the suspension behaviour of one triggered state through combo boxes. The
 * registered builder makes the controls and stores them in the window; initWithOriginPoint() then
 * connects them and observes the state. A user's choice goes to the model, and observed changes
 * come back through refresh(), which brings the boxes into step. The two suspension boxes share
 * one grid cell and one value, and refresh() shows one of them at a time.
 */
#include "editor/popovers/view/TriggeredStateWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/popovers/view/PopoverSupport.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/PopoverGeometry.h"

namespace tvx {

namespace {
const QString kKind = QStringLiteral("kind");
const QString kSuspension = QStringLiteral("suspensionBehaviour");

QComboBox* suspensionPopup(const QString& name, const QString& keyPrefix, QWidget* parent) {
  auto* popup = new QComboBox(parent);
  popup->setObjectName(name);
  popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Item i stands for suspension behaviour i.
  for (int i = 0; i < 2; ++i) popup->addItem(localizedString(keyPrefix + QString::number(i)), i);
  return popup;
}
}  // namespace

void TriggeredEffectStateConfigurationWindow::registerNib() {
  // The initialiser of a static local runs once, so each window can call registerNib() and the
  // builder is still registered a single time.
  static const bool registered = [] {
    PXInspectorWindow::registerNib(
        QStringLiteral("TriggeredEffectStateConfiguration"), [](PXInspectorWindow& owner) {
          auto* root = new QWidget;
          root->setStyleSheet(popovers::darkControlsStyleSheet());
          auto* grid = new QGridLayout(root);
          grid->setContentsMargins(12, 22, 12, 10);
          grid->addWidget(popovers::whiteLabel(localizedString(QStringLiteral("TriggeredState_Kind")), root), 0, 0);
          auto* kind = new QComboBox(root);
          kind->setObjectName(QStringLiteral("kindChooserPopup"));
          kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
          auto* w = qobject_cast<TriggeredEffectStateConfigurationWindow*>(&owner);
          // The kinds are read while the contents are built; without a configuration at this
          // moment the list stays empty.
          if (w && w->configuration_)
            for (const auto& item : w->configuration_->kindItems()) kind->addItem(item.title, item.kind);
          grid->addWidget(kind, 0, 1);
          grid->addWidget(popovers::whiteLabel(localizedString(QStringLiteral("TriggeredState_Suspension")), root), 1, 0);
          auto* mouse = suspensionPopup(QStringLiteral("mouseSuspensionBehaviourPopup"),
                                        QStringLiteral("TriggeredState_MouseSuspension_"), root);
          auto* focus = suspensionPopup(QStringLiteral("focusRectSuspensionBehaviourPopup"),
                                        QStringLiteral("TriggeredState_FocusSuspension_"), root);
          grid->addWidget(mouse, 1, 1);
          grid->addWidget(focus, 1, 1);
          // As wide as the longest item of either pop-up needs, in the style sheet's metrics, with
          // the empty margin the pop-over keeps around its contents.
          root->ensurePolished();
          const int inset = 2 * int(popover::kInset);
          // expandedTo() takes the larger value in each dimension: a hint that comes to 260 by 110
          // with its margin becomes 300 by 110.
          root->resize((root->sizeHint() + QSize(inset, inset)).expandedTo(QSize(300, 92)));
          if (w) {
            w->kindChooserPopup_ = kind;
            w->mouseSuspensionBehaviourPopup_ = mouse;
            w->focusRectSuspensionBehaviourPopup_ = focus;
          }
          return root;
        });
    return true;
  }();
  (void)registered;
}

// Covers a window destroyed without being closed; after a close this does nothing.
TriggeredEffectStateConfigurationWindow::~TriggeredEffectStateConfigurationWindow() { stopObserving(); }

bool TriggeredEffectStateConfigurationWindow::initWithOriginPoint(Point origin, int direction,
                                                                  const Ref<CompositionEventTriggeredState>& state) {
  if (!state) return false;
  registerNib();
  // Any link from the state to its document may be missing, in which case a null document is
  // passed on.
  const auto object = state->object();
  const auto container = object ? object->objectsContainer() : nullptr;
  const auto document = container ? container->document() : nullptr;
  // Must exist before the base class is initialised, because the builder takes the kinds from it.
  // A kindChooserPopup_ that is still null afterwards means the controls were not built.
  configuration_ = std::make_unique<TriggeredStateConfiguration>(state);
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction, document.get()) || !kindChooserPopup_) return false;
  watch_ = new popovers::ResignKeyWatcher(this, [this] { closeCurrentInspector(nullptr); });
  inspectorContentView()->setDrawsCloseWidget(true);

  // activated is sent for a user's choice only, not for setCurrentIndex(), so refresh() cannot
  // trigger these handlers and start a loop.
  connect(kindChooserPopup_, &QComboBox::activated, this, [this](int index) {
    if (configuration_) configuration_->selectKind(kindChooserPopup_->itemData(index).toInt());
  });
  for (QComboBox* popup : {mouseSuspensionBehaviourPopup_, focusRectSuspensionBehaviourPopup_})
    connect(popup, &QComboBox::activated, this, [this, popup](int index) {
      const auto s = triggeredState();
      const int behaviour = popup->itemData(index).toInt();
      // Choosing the current item again also sends activated; the comparison keeps an unchanged
      // value from being written.
      if (s && s->suspensionBehaviour() != behaviour) s->setValueForKey(behaviour, kSuspension);
    });
  // Undo and changes made elsewhere show at once.
  for (const QString& key : {kKind, kSuspension})
    state->addObserver(this, key, ObservingNew, nullptr,
                       [this](const QString&, Object*, const KeyValueChange&, void*) { refresh(); });
  observing_ = true;
  // A combo box stands on its first item after being filled, so the state's real values have to be
  // selected once here.
  refresh();
  setFocusProxy(kindChooserPopup_);
  return true;
}

Ref<CompositionEventTriggeredState> TriggeredEffectStateConfigurationWindow::triggeredState() const {
  return configuration_ ? configuration_->triggeredState() : nullptr;
}

void TriggeredEffectStateConfigurationWindow::refresh() {
  const auto s = triggeredState();
  if (!s) return;
  // findData() gives -1 for a kind that is not in the list, and index -1 leaves the box without a
  // selection.
  const int at = kindChooserPopup_->findData(s->kind());
  kindChooserPopup_->setCurrentIndex(at);
  const bool mouse = configuration_->showsMouseSuspensionPopup();
  mouseSuspensionBehaviourPopup_->setVisible(mouse);
  focusRectSuspensionBehaviourPopup_->setVisible(!mouse);
  // The hidden box is set too, so it already has the right value when a change of kind brings it
  // into view.
  for (QComboBox* popup : {mouseSuspensionBehaviourPopup_, focusRectSuspensionBehaviourPopup_})
    popup->setCurrentIndex(popup->findData(s->suspensionBehaviour()));
}

// The flag lets both closing and the destructor call this, with the observers removed only once.
void TriggeredEffectStateConfigurationWindow::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  if (const auto s = triggeredState())
    for (const QString& key : {kKind, kSuspension}) s->removeObserver(this, key);
}

void TriggeredEffectStateConfigurationWindow::closeCurrentInspector(QObject* sender) {
  // Stopped first, so that the deactivation caused by closing does not call this method again.
  if (watch_) watch_->stop();
  // Comes before configuration_->close() because stopObserving() reaches the state through the
  // configuration.
  stopObserving();
  if (configuration_) configuration_->close();
  PXInspectorWindow::closeCurrentInspector(sender);
}

}  // namespace tvx
