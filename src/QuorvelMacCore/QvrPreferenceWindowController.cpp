#include "QuorvelMacCore/QvrPreferenceWindowController.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "QuorvelMacCore/FrameworkBundle.h"
#include "QuorvelMacCore/FrameworkClasses.h"
#include "QuorvelMacCore/QVAutoUpdatePrefPane.h"
#include "platform/display/Coordinates.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ViewBuilders.h"

namespace qv {

using namespace tvx;

TVX_DEFINE_CLASS(QvrPreferenceWindowController) {}

Rect preferenceWindowFrameForPane(const Rect& oldFrame, Size oldContentSize, Size paneSize, bool toolbarVisible,
                                  double allowance) {
  const double w = paneSize.width, h = paneSize.height;
  return Rect(oldFrame.origin.x - (w - oldContentSize.width) / 2, oldFrame.origin.y - (h - oldContentSize.height), w,
              toolbarVisible ? h + allowance : h);
}

QvrPreferenceWindow::QvrPreferenceWindow(QWidget* parent) : QMainWindow(parent), content_(new QWidget(this)) {
  setCentralWidget(content_);
  // The main window's own context menu offers to hide the toolbar.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void QvrPreferenceWindow::closeEvent(QCloseEvent* event) {
  emit windowWillClose();
  QMainWindow::closeEvent(event);
}

namespace {

CoordinateSpace screenSpace() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return CoordinateSpace(screen ? screen->geometry() : QRect(0, 0, 0, 0));
}

QIcon iconOf(const Image& image) {
  return image.isValid() ? QIcon(QPixmap::fromImage(image.qimage())) : QIcon();
}

// The size a pane's view asks for: the size its builder gave it, else its size hint.
QSize viewSize(QWidget* view) {
  return view->testAttribute(Qt::WA_Resized) ? view->size() : view->sizeHint().expandedTo(QSize(1, 1));
}

}  // namespace

QvrPreferenceWindowController::~QvrPreferenceWindowController() {
  // The window takes the shown pane's view with it; the panes delete the others.
  delete window_.data();
}

void QvrPreferenceWindowController::appendPane(const Ref<QvrPreferencePane>& pane) {
  panes_.append(pane);
  pane->loadNib();
}

Ref<QvrPreferencePane> QvrPreferenceWindowController::addPreferencePane(const QString& nibName, const QString& paneName,
                                                                         const Image& icon,
                                                                         const QString& customPaneClassName) {
  registerFrameworkClasses();
  Ref<QvrPreferencePane> pane;
  if (const ClassInfo* cls = ClassRegistry::shared().classNamed(customPaneClassName);
      cls && cls->canInstantiate() && cls->isSubclassOf(QvrPreferencePane::staticClass()))
    pane = std::dynamic_pointer_cast<QvrPreferencePane>(cls->instantiate());
  if (!pane) pane = alloc<QvrPreferencePane>();
  pane->init();
  pane->setPaneName(paneName);
  pane->setNibName(nibName);
  pane->setIcon(icon);
  appendPane(pane);
  return pane;
}

Ref<QvrPreferencePane> QvrPreferenceWindowController::addAutoUpdatePrefPane() {
  Ref<QvrPreferencePane> pane = create<QVAutoUpdatePrefPane>();
  appendPane(pane);
  return pane;
}

QStringList QvrPreferenceWindowController::toolbarAllowedItemIdentifiers() const {
  QStringList ids;
  for (const auto& p : panes_) ids << p->nibName();
  return ids;
}

QAction* QvrPreferenceWindowController::toolbarItemForItemIdentifier(const QString& identifier) {
  Ref<QvrPreferencePane> pane = paneForNibName(identifier);
  if (!pane) return nullptr;
  auto* item = new QAction(iconOf(pane->icon()), pane->paneName(), toolbar_);
  item->setData(identifier);
  item->setCheckable(true);
  QObject::connect(item, &QAction::triggered, item, [this, identifier] { selectionChanged(identifier); });
  return item;
}

QAction* QvrPreferenceWindowController::toolbarItem(const QString& identifier) const {
  if (!toolbar_) return nullptr;
  for (QAction* a : toolbar_->actions())
    if (a->data().toString() == identifier) return a;
  return nullptr;
}

Rect QvrPreferenceWindowController::windowFrame() const {
  if (!window_) return {};
  const QRectF r = screenSpace().toGlobal(QRectF(window_->geometry()));
  return Rect(r.x(), r.y(), r.width(), r.height());
}

void QvrPreferenceWindowController::setWindowFrame(const Rect& frame) {
  if (!window_) return;
  const QRect r = screenSpace().toServer(QRectF(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height));
  window_->setGeometry(r);
}

void QvrPreferenceWindowController::open() {
  if (window_) {
    if (currentPane_) currentPane_->update();
    window_->show();
    window_->raise();
    window_->activateWindow();
    return;
  }
  auto nib = ui::loadNibNamed(QStringLiteral("PreferenceWindow.nib"), this);
  auto* window = nib ? qobject_cast<QvrPreferenceWindow*>(nib->topLevel) : nullptr;
  if (!window) {
    if (nib) delete nib->topLevel;
    return;
  }
  window_ = window;
  QObject::connect(window, &QvrPreferenceWindow::windowWillClose, window, [this] { windowWillClose(); });

  toolbar_ = new QToolBar(window);
  toolbar_->setObjectName(QStringLiteral("PreferenceToolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(32, 32));
  group_ = new QActionGroup(toolbar_);
  group_->setExclusive(true);
  for (const QString& id : toolbarDefaultItemIdentifiers())
    if (QAction* item = toolbarItemForItemIdentifier(id)) {
      group_->addAction(item);
      toolbar_->addAction(item);
    }
  window->addToolBar(Qt::TopToolBarArea, toolbar_);
  // The toolbar's show/hide action is kept out of reach so that the toolbar stays.
  hideToolbarWidget_ = toolbar_->toggleViewAction();
  hideToolbarWidget_->setVisible(false);
  hideToolbarWidget_->setEnabled(false);

  if (const QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
      avail.isValid()) {
    QRect g = window->geometry();
    g.moveCenter(avail.center());
    window->setGeometry(g);
  }
  if (!group_->checkedAction() && !toolbar_->actions().isEmpty()) {
    QAction* first = toolbar_->actions().first();
    first->setChecked(true);
    selectionChanged(first->data().toString());
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void QvrPreferenceWindowController::selectionChanged(const QString& identifier) {
  removeCurrentPane();
  Ref<QvrPreferencePane> pane = paneForNibName(identifier);
  if (!pane || !window_) return;
  currentPane_ = pane.get();
  if (QAction* item = toolbarItem(identifier); item && !item->isChecked()) item->setChecked(true);
  QWidget* view = pane->contentView();
  if (!view) return;  // a nib that did not load: the window stays empty
  const QSize size = viewSize(view);
  const bool toolbarVisible = toolbar_ && !toolbar_->isHidden();
  const double allowance = toolbarVisible ? toolbar_->sizeHint().height() : 0;
  // The content area is the frame below the toolbar (the content view itself has no size until
  // the window is first laid out).
  const Rect old = windowFrame();
  const Size oldContent(old.size.width, std::max(0.0f, old.size.height - float(allowance)));
  const Rect frame = preferenceWindowFrameForPane(old, oldContent, Size(size.width(), size.height()), toolbarVisible,
                                                  allowance);
  setWindowFrame(frame);
  view->setParent(window_->contentView());
  view->setGeometry(QRect(QPoint(0, 0), size));
  view->show();
  pane->update();
}

void QvrPreferenceWindowController::removeCurrentPane() {
  if (currentPane_) currentPane_->paneWillBeRemoved();
  currentPane_ = nullptr;
  if (!window_) return;
  // Every view leaves the content view; the panes keep their own views.
  for (QWidget* child : window_->contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->setParent(nullptr);
  }
}

Ref<QvrPreferencePane> QvrPreferenceWindowController::paneForNibName(const QString& identifier) const {
  for (const auto& p : panes_)
    if (p->nibName() == identifier) return p;
  return nullptr;
}

void QvrPreferenceWindowController::windowWillClose() {
  if (currentPane_) currentPane_->paneWillBeRemoved();
}

void registerFrameworkViewBuilders() {
  ui::registerViewBuilder(QStringLiteral("PreferenceWindow"), [](Object*) {
      ui::NibContents nib;
      auto* window = new QvrPreferenceWindow;
      window->setWindowTitle(frameworkString(QStringLiteral("_PREF_WINDOW_TITLE")));
      window->setAttribute(Qt::WA_QuitOnClose, false);
      window->resize(480, 320);
      nib.topLevel = window;
      nib.outlets.insert(QStringLiteral("preferenceWindow"), window);
      return nib;
  });
  registerAutoUpdatePrefPaneBuilder();
}

[[maybe_unused]] static const bool gBuildersRegistered = (registerFrameworkViewBuilders(), true);

}  // namespace qv
