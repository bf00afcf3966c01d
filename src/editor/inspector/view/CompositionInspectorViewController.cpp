/*
 * Builds the inspector column, a row of four section buttons above a stack of four pages, and
 * keeps both in step with a user default. Properties has its own controller from the start, while
 * the other pages come from registered factories when the view is first asked for. Tab changes go
 * through the default: something writes the number, the observer reads it back, and showTab
 * updates the stack and buttons. Document changes are passed to the properties and to the tabs
 * that exist. Tab factories must therefore be registered before the view is built.
 */
#include "editor/inspector/view/CompositionInspectorViewController.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "composition/Geometry.h"
#include "editor/controls/view/Controls.h"
#include "editor/controls/view/SmallViews.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/inspector/view/ValueGroupControllers.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/EditorServices.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {

// The clamp keeps the index inside the array but maps strangers onto real tabs: 7 gives slot 3 and
// -1 gives slot 0. A slot without a registration holds an empty function, which tests as false.
InspectorTabFactory& tabFactory(int tab) {
  static InspectorTabFactory factories[4];
  return factories[std::clamp(tab, 0, 3)];
}

// Key paths start at the defaults controller and so need the "values." prefix. Observers are added
// to the values object itself and use the bare key.
QString valuesPath(const QString& key) { return QStringLiteral("values.") + key; }

const Color& inspectorStartColor() {
  static const Color c = Color::calibratedWhite(0.5f, 1);
  return c;
}
const Color& inspectorEndColor() {
  static const Color c = Color::calibratedWhite(0.35f, 1);
  return c;
}

}  // namespace

void registerInspectorTab(int tab, InspectorTabFactory factory) {
  // Out-of-range numbers are refused here because tabFactory would clamp them and overwrite
  // another tab's factory. Properties is refused because the pane creates that controller itself.
  // Registering a tab again replaces its factory for panes built later; existing ones keep their
  // controllers.
  if (tab == inspector::kTabProperties || tab < 0 || tab > 3) return;
  tabFactory(tab) = std::move(factory);
}

// ---- InspectorView -----------------------------------------------------------------------------

void InspectorView::setDrawsGradient(bool on) {
  // An unchanged value returns early to save a repaint.
  if (on == drawsGradient_) return;
  drawsGradient_ = on;
  update();
}

// Fills the whole bounds and ignores the dirty rectangle, so the gradient's colours do not shift
// when a part is redrawn.
void InspectorView::drawRect(GraphicsContext& ctx, const Rect&) {
  if (drawsGradient_) {
    drawGradientInRect(bounds(), ctx, inspectorEndColor(), inspectorStartColor());
  } else {
    ctx.setFillColor(inspectorStartColor());
    ctx.fillRect(bounds());
  }
}

// ---- the pane ----------------------------------------------------------------------------------

CompositionInspectorViewController::CompositionInspectorViewController()
    : properties_(std::make_unique<CompositionObjectPropertiesViewController>()) {}

// The order matters. The observer captures this pane, so it goes first; the bindings are released
// while the properties controller and tabs still exist; the tabs go before the widgets, so they
// can disconnect from live views. The column is deleted last, and only if no parent owns it.
CompositionInspectorViewController::~CompositionInspectorViewController() {
  auto values = UserDefaultsController::sharedUserDefaultsController()->values();
  // The observer is added in nibDidLoad, so a pane whose view was never requested has nothing to
  // remove.
  if (observingDefault_) values->removeObserver(this, inspector::kSelectedInspectorTabKey);
  removeAllBindings();
  for (auto& tab : tabs_) tab.reset();
  properties_.reset();
  if (overall_ && !overall_->parent()) delete overall_.data();
}

// The widgets are built on the first request, which lets the document and window controller be set
// beforehand.
QWidget* CompositionInspectorViewController::view() {
  if (!overall_) nibDidLoad();
  return overall_;
}

void CompositionInspectorViewController::nibDidLoad() {
  overall_ = new InspectorView;
  overall_->setObjectName(QStringLiteral("overallInspectorView"));
  auto* column = new QVBoxLayout(overall_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  tabBackground_ = new LightGradientBackgroundView;
  tabBackground_->setObjectName(QStringLiteral("inspectorTabBackgroundView"));
  tabBackground_->setLightColor(Color::deviceRGB(0.95f, 0.95f, 0.95f, 1));
  tabBackground_->setDarkColor(Color::deviceRGB(0.7f, 0.7f, 0.7f, 1));
  tabBackground_->setFixedHeight(28);
  auto* row = new QHBoxLayout(tabBackground_);
  row->setContentsMargins(6, 3, 6, 3);
  row->setSpacing(2);
  QList<QAbstractButton*> buttons;
  // The position in this list is the tab number: it names button i, and showTab marks button i for
  // page i. A new order here would put titles on the wrong pages.
  const char* titles[] = {"Inspector_Library", "Inspector_Properties", "Inspector_Effects", "Inspector_Animations"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QToolButton;
    b->setObjectName(QStringLiteral("sectionButton%1").arg(i));
    b->setText(localizedString(QString::fromLatin1(titles[i]), QStringLiteral("PropertyInspectors"),
                               QString::fromLatin1(titles[i])));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    row->addWidget(b);
    buttons.append(b);
  }
  row->addStretch(1);
  sectionChooser_ = new ButtonRadioController(tabBackground_);
  sectionChooser_->setControlledButtons(buttons);
  // The chooser is bound to the same default that is observed below, so no button is connected to
  // showTab directly.
  sectionChooser_->setBindingsPath(valuesPath(inspector::kSelectedInspectorTabKey));
  column->addWidget(tabBackground_);

  tabView_ = new QStackedWidget;
  tabView_->setObjectName(QStringLiteral("tabView"));
  // Each pass adds exactly one page, which keeps the stack's index equal to the tab number. A tab
  // without a factory, controller or view gets an empty widget; skipping it would shift the pages
  // after it.
  for (int i = 0; i < 4; ++i) {
    QWidget* page = nullptr;
    if (i == inspector::kTabProperties) {
      page = properties_->scrollView();
      properties_->setCurrentObject(nullptr);
    } else if (const InspectorTabFactory& make = tabFactory(i)) {
      tabs_[i] = make();
      // The document may have come before the view was built.
      if (tabs_[i]) {
        // The properties controller exists from construction and so remembers a document set
        // early; the new tab receives it before its view is requested.
        tabs_[i]->setDocument(properties_->document());
        page = tabs_[i]->view();
      }
    }
    tabView_->addWidget(page ? page : new QWidget);
  }
  column->addWidget(tabView_, 1);
  overall_->setDrawsGradient(true);

  // Every new window opens on the objects library, on its first tab; the tab follows the default.
  auto defaults = UserDefaultsController::sharedUserDefaultsController();
  // Both defaults are written before the observer exists, so they do not trigger showTab on this
  // pane; the call at the end does that instead. Panes already built do observe the inspector
  // tab's default, so they follow this write.
  defaults->setValueForKeyPath(0, valuesPath(inspector::kSelectedInspectorTabKey));
  defaults->setValueForKeyPath(0, valuesPath(inspector::kSelectedLibraryTabKey));
  defaults->values()->addObserver(this, inspector::kSelectedInspectorTabKey, ObservingNew, nullptr,
                                  [this](const QString&, Object*, const KeyValueChange&, void*) {
                                    showTab(UserDefaultsController::sharedUserDefaultsController()
                                                ->valueForKeyPath(valuesPath(inspector::kSelectedInspectorTabKey))
                                                .toInt());
                                  });
  observingDefault_ = true;
  showTab(0);
}

// Updates the widgets without writing the default, so the observer calling it cannot start a loop.
// The stored number is clamped because a default can hold any value: 9 shows tab 3 and -2 shows
// tab 0.
void CompositionInspectorViewController::showTab(int tab) {
  if (!tabView_) return;
  tab = std::clamp(tab, 0, 3);
  tabView_->setCurrentIndex(tab);
  const auto buttons = sectionButtons();
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == tab);
}

// Leaves out entries that have become null, so callers can use each returned button without
// checking.
QList<QAbstractButton*> CompositionInspectorViewController::sectionButtons() const {
  QList<QAbstractButton*> list;
  if (sectionChooser_)
    for (const auto& b : sectionChooser_->controlledButtons())
      if (b) list.append(b);
  return list;
}

QStackedWidget* CompositionInspectorViewController::tabView() const { return tabView_; }

// Null has several causes: a number outside 0 to 3, the properties tab, a tab with no factory, or
// a view that has not been built yet.
InspectorTabController* CompositionInspectorViewController::tabController(int tab) const {
  return tab >= 0 && tab < 4 ? tabs_[tab].get() : nullptr;
}

void CompositionInspectorViewController::setWindowController(const WeakRef<Object>& controller) {
  properties_->setWindowController(controller);
}

// Before the view is built the tab slots are empty and just the properties controller takes the
// document. Clearing the current object keeps the properties page from showing an object of the
// previous document.
void CompositionInspectorViewController::setDocument(const Ref<CompositionDocument>& document) {
  if (tabs_[inspector::kTabObjectsLibrary]) tabs_[inspector::kTabObjectsLibrary]->setDocument(document);
  properties_->setDocument(document);
  if (tabs_[inspector::kTabEffectsLibrary]) tabs_[inspector::kTabEffectsLibrary]->setDocument(document);
  properties_->setCurrentObject(nullptr);
  if (tabs_[inspector::kTabAnimationGroups]) tabs_[inspector::kTabAnimationGroups]->setDocument(document);
}

// The destructor calls this as well, so it has to tolerate running a second time. The animations
// tab is included because it observes the window controller's selection.
void CompositionInspectorViewController::removeAllBindings() {
  if (!properties_) return;
  properties_->setCurrentObject(nullptr);
  properties_->removeAllBindings();
  if (tabs_[inspector::kTabAnimationGroups]) tabs_[inspector::kTabAnimationGroups]->removeAllBindings();
}

// Writes the default instead of calling showTab, so the chooser and the stack change together.
// Before the view is built this has no lasting effect, since nibDidLoad resets the default to 0.
void CompositionInspectorViewController::showProperties() {
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(
      int(inspector::kTabProperties), valuesPath(inspector::kSelectedInspectorTabKey));
}

std::optional<QVariantMap> CompositionInspectorViewController::expandedCollapsedPropertyViewStates() const {
  return properties_->expandedCollapsedPropertyViewStates();
}

void CompositionInspectorViewController::setExpandedCollapsedStatesForPropertyViews(const QVariantMap& states) {
  // A copy of every inner dictionary: editing the inspector's states leaves the document's alone.
  QVariantMap copy;
  // A value that is not a dictionary becomes an empty one, so its key is kept but carries no
  // states.
  for (auto it = states.constBegin(); it != states.constEnd(); ++it) copy.insert(it.key(), QVariant(it.value().toMap()));
  properties_->setExpandedCollapsedStates(copy);
}

bool CompositionInspectorViewController::wantsTextFieldEditorAsFieldEditor(const QObject* field) const {
  return properties_->wantsTextFieldEditorAsFieldEditor(field);
}

bool CompositionInspectorViewController::textfieldIsForProperty(const QObject* field) const {
  return properties_->textfieldIsForProperty(field);
}

// Registers the value groups, then the factory that creates the pane, and finally a view builder
// that finds that pane through its window controller.
void registerInspectorPane() {
  registerValueGroups();
  registerEditorPaneFactory(EditorPaneKind::Inspector,
                            [] { return std::make_shared<CompositionInspectorViewController>(); });
  ui::registerViewBuilder(QStringLiteral("CompositionInspectorView"), [](Object* owner) {
    ui::NibContents nib;
    auto* wc = dynamic_cast<CompositionMainWindowController*>(owner);
    auto* pane = wc ? dynamic_cast<CompositionInspectorViewController*>(wc->pane(EditorPaneKind::Inspector)) : nullptr;
    // An owner of another class, or one without this kind of inspector pane, gets a nib with no
    // top-level view.
    if (!pane) return nib;
    // This request builds the widgets if they do not exist yet; the builder creates none of its
    // own.
    nib.topLevel = pane->view();
    nib.outlets[QStringLiteral("overallInspectorView")] = nib.topLevel;
    return nib;
  });
}

}  // namespace tvx
