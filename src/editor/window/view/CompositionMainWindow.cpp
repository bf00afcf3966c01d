/*
 * Builds the editor's main window and carries user actions to the controller, the document and the
 * command router. The constructor creates the pane hosts, menus, pane contents and toolbar, then
 * registers the window with the controller and starts to follow the document's undo steps. Menu
 * actions travel by name through performCommand() to the router, while keys go from
 * keyPressEvent() to the controller. Saving, importing and closing use window-modal panels that
 * answer later through callbacks, so the code after open() must not expect a result.
 * detachFromController() takes the registrations back and drops the controller.
 */
#include "editor/window/view/CompositionMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionUndoManager.h"
#include "editor/popovers/view/EditorPopovers.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/core/EditorKeys.h"
#include "editor/window/view/CanvasResizeSheet.h"
#include "editor/window/view/CompositionMainWindowSplitView.h"
#include "editor/window/view/EditorServices.h"
#include "editor/window/view/EditorToolbar.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/KeyEvents.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

const QString kTable = QStringLiteral("EditorWindow");
// Kept without the dot, as QFileInfo::suffix() and setDefaultSuffix() use it; places that build a
// file name or pattern add the dot themselves.
const QString kPackageSuffix = QStringLiteral("tavolux");
// The determinate indicator counts in thousandths.
constexpr int kProgressSteps = 1000;

QString text(const QString& key) { return localizedString(key, kTable); }

const char* hostName(EditorPaneKind kind) {
  switch (kind) {
    case EditorPaneKind::Canvas: return "viewForPreview";
    case EditorPaneKind::Timeline: return "viewForSequencer";
    case EditorPaneKind::Inspector: return "viewForInspector";
    case EditorPaneKind::ControllerBar: return "viewForControllerBar";
  }
  return "";
}

// The host has no parent yet; the layout or splitter it is added to takes ownership. Its own
// layout has no margins, so a pane's view fills it, and the background shows where a pane has no
// view.
QWidget* makeHost(EditorPaneKind kind, const QColor& background) {
  auto* host = new QWidget;
  host->setObjectName(QString::fromLatin1(hostName(kind)));
  host->setFocusPolicy(Qt::NoFocus);
  host->setAutoFillBackground(true);
  QPalette p = host->palette();
  p.setColor(QPalette::Window, background);
  host->setPalette(p);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return host;
}

// A file dialog of ours (not the desktop's), as a sheet on the window.
QFileDialog* makePanel(QWidget* window, const QString& title, const QString& name) {
  auto* panel = new QFileDialog(window, title);
  panel->setObjectName(name);
  // Besides the look, this option is what lets importMedia() install its proxy model, which a
  // native dialog does not support. The panel deletes itself on closing, so callers must not keep
  // the pointer beyond that.
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  return panel;
}

// Runs `chosen` with the panel's chosen paths (none when cancelled) once the panel has closed,
// so that what follows (an import's question, a save's error) does not stand over the panel.
void whenPanelClosed(QFileDialog* panel, QObject* context, std::function<void(const QStringList&)> chosen) {
  // Both connections share this list: filesSelected fills it and finished reads it. `context` ends
  // both connections when it is destroyed, and `chosen` is then not called at all.
  auto paths = std::make_shared<QStringList>();
  QObject::connect(panel, &QFileDialog::filesSelected, context, [paths](const QStringList& p) { *paths = p; });
  QObject::connect(panel, &QDialog::finished, context, [paths, chosen = std::move(chosen)](int result) {
    chosen(result == QDialog::Accepted ? *paths : QStringList());
  });
}

// The import panel shows the files of the chosen kind and enables those the document can take
// (folders stay, to walk through).
class ImportableFilesFilter : public QSortFilterProxyModel {
 public:
  // The document is held weakly, so an open panel does not keep it alive. Once it is gone, flags()
  // stops disabling files.
  ImportableFilesFilter(Ref<CompositionDocument> document, QObject* parent)
      : QSortFilterProxyModel(parent), document_(std::move(document)) {}

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    const auto& canAdd = editorMediaImporter().canAddFile;
    auto document = document_.lock();
    // Without a file system model, a canAddFile function or a document there is nothing to judge
    // by, so the base flags stand and no file is disabled.
    if (!files || !canAdd || !document) return f;
    // The file system model knows only its own indexes; a proxy index has to be mapped before
    // isDir() and filePath() can use it.
    const QModelIndex source = mapToSource(index);
    if (files->isDir(source) || canAdd(*document, files->filePath(source))) return f;
    return f & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }

 private:
  WeakRef<CompositionDocument> document_;
};

// The file name patterns of the kinds the import takes: the MIME types of movies, sound files
// and pictures.
QStringList patternsOfKind(const QString& topLevelType) {
  // Different MIME types can share a pattern, so each is added once. Sorting makes the order
  // independent of the order in which the MIME database lists its types.
  QStringList patterns;
  for (const QMimeType& type : QMimeDatabase().allMimeTypes())
    if (type.name().startsWith(topLevelType))
      for (const QString& glob : type.globPatterns())
        if (!patterns.contains(glob)) patterns.append(glob);
  patterns.sort();
  return patterns;
}

QString nameFilter(const QString& title, const QStringList& patterns) {
  // A title "Sounds" with the patterns *.mp3 and *.wav gives "Sounds (*.mp3 *.wav)", the form from
  // which QFileDialog reads the patterns in the parentheses.
  return QStringLiteral("%1 (%2)").arg(title, patterns.join(QLatin1Char(' ')));
}

// The import panel's filters: every kind the import takes, each kind alone, and all files.
QStringList importNameFilters() {
  const QStringList movies = patternsOfKind(QStringLiteral("video/"));
  const QStringList sounds = patternsOfKind(QStringLiteral("audio/"));
  const QStringList pictures = patternsOfKind(QStringLiteral("image/"));
  return {nameFilter(text(QStringLiteral("ImportPanel_AllMedia")), movies + sounds + pictures),
          nameFilter(text(QStringLiteral("ImportPanel_Movies")), movies),
          nameFilter(text(QStringLiteral("ImportPanel_Sounds")), sounds),
          nameFilter(text(QStringLiteral("ImportPanel_Pictures")), pictures),
          nameFilter(text(QStringLiteral("Panel_AllFiles")), {QStringLiteral("*")})};
}

// A package's path with its extension, which a name typed without it lacks.
QString withPackageSuffix(const QString& path) {
  // suffix() is the part after the last dot. "My.Take" has the suffix "Take" and becomes
  // "My.Take.tavolux", while "Take.tavolux" is returned unchanged.
  return QFileInfo(path).suffix() == kPackageSuffix ? path : path + QLatin1Char('.') + kPackageSuffix;
}

}  // namespace

CompositionMainWindow::CompositionMainWindow(const Ref<CompositionMainWindowController>& controller)
    : controller_(controller) {
  setObjectName(QStringLiteral("CompositionMainWindow"));
  // Keys that no child takes (space, the arrows) end here.
  setFocusPolicy(Qt::StrongFocus);
  // The order matters: buildLayout() makes the hosts and the zoom slider that loadPanes() fills
  // and connects, and it already reads the controller, which must not be null. Both registrations
  // precede windowDidLoad(), so the controller has its host and keyboard state by then.
  buildLayout();
  buildMenus();
  loadPanes();
  buildToolbar();
  controller_->setHost(this);
  controller_->setKeyboardState(this);
  controller_->windowDidLoad();
  observeDocument();
  updateTitle();
  // The window's own size where the screen has room for it; less where it has not.
  ui::fitWindowToScreen(this, QSize(1200, 740));
  // Installed on the application, the filter sees the events of every object in it, so
  // eventFilter() has to check that a field belongs to this window.
  qApp->installEventFilter(this);
  // The document hands its kept zoom over after the window exists.
  QTimer::singleShot(0, this, [this] {
    if (controller_) zoomSlider_->setValue(int(controller_->pixelsPerSecond()));
  });
}

CompositionMainWindow::~CompositionMainWindow() { detachFromController(); }

void CompositionMainWindow::detachFromController() {
  // This may run before the destructor, which calls it again. The second pass finds zoomSource_
  // and controller_ empty and has nothing left to undo there. The removals must happen while the
  // window still exists, because the observers' closures use it.
  qApp->removeEventFilter(this);
  if (auto zoom = zoomSource_.lock()) zoom->removeObserver(this, QStringLiteral("pixelsPerSecond"));
  zoomSource_.reset();
  // Removes the undo observers and the toolbar's container observer together, as all were added
  // with this window as the key.
  NotificationCenter::defaultCenter().removeObserver(this);
  if (!controller_) return;
  // The host is cleared only while it is still this window, so a host set in the meantime stays.
  if (controller_->host() == this) controller_->setHost(nullptr);
  controller_->setKeyboardState(nullptr);
  controller_.reset();
}

Ref<CompositionDocument> CompositionMainWindow::document() const {
  return controller_ ? controller_->document() : nullptr;
}

// ---- building ----------------------------------------------------------------------------------

void CompositionMainWindow::buildLayout() {
  hosts_[int(EditorPaneKind::Canvas)] = makeHost(EditorPaneKind::Canvas, QColor(0x3a, 0x3a, 0x3e));
  hosts_[int(EditorPaneKind::ControllerBar)] = makeHost(EditorPaneKind::ControllerBar, QColor(0x5a, 0x5a, 0x60));
  hosts_[int(EditorPaneKind::Timeline)] = makeHost(EditorPaneKind::Timeline, QColor(0xd8, 0xd8, 0xdc));
  hosts_[int(EditorPaneKind::Inspector)] = makeHost(EditorPaneKind::Inspector, QColor(0xec, 0xec, 0xee));
  hostView(EditorPaneKind::Canvas)->setMinimumSize(320, 180);
  hostView(EditorPaneKind::ControllerBar)->setFixedHeight(36);
  // Low enough that the divider limits, not the pane, decide how far the timeline shrinks.
  hostView(EditorPaneKind::Timeline)->setMinimumHeight(80);
  hostView(EditorPaneKind::Inspector)->setMinimumWidth(260);

  entireSequencerBottomView_ = new QWidget;
  entireSequencerBottomView_->setObjectName(QStringLiteral("entireSequencerBottomView"));
  auto* bottom = new QVBoxLayout(entireSequencerBottomView_);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  bottom->addWidget(hostView(EditorPaneKind::ControllerBar));
  bottom->addWidget(hostView(EditorPaneKind::Timeline), 1);

  // The orientation is Qt::Vertical because the canvas is stacked above the bottom area; the
  // divider between them is the horizontal line. The other split view is the reverse: side by side
  // panes with a vertical divider.
  horizontalSplitView_ = new CompositionMainWindowSplitView(Qt::Vertical);
  horizontalSplitView_->setObjectName(QStringLiteral("horizontalSplitView"));
  horizontalSplitView_->addWidget(hostView(EditorPaneKind::Canvas));
  horizontalSplitView_->addWidget(entireSequencerBottomView_);
  // Extra window height goes to the canvas and the bottom area keeps its height. The outer split
  // view does the same in width, where the inspector keeps its own.
  horizontalSplitView_->setStretchFactor(0, 1);
  horizontalSplitView_->setStretchFactor(1, 0);
  // QSplitter treats these as proportions when they do not add up to the height it has, so 420 and
  // 280 amount to a 3 to 2 split, within the minimum sizes.
  horizontalSplitView_->setSizes({420, 280});
  // A strip along the controller bar's top edge also drags the divider above it.
  horizontalSplitView_->setAdditionalResizeView(hostView(EditorPaneKind::ControllerBar));

  verticalSplitView_ = new CompositionMainWindowSplitView(Qt::Horizontal);
  verticalSplitView_->setObjectName(QStringLiteral("verticalSplitView"));
  verticalSplitView_->addWidget(horizontalSplitView_);
  verticalSplitView_->addWidget(hostView(EditorPaneKind::Inspector));
  verticalSplitView_->setStretchFactor(0, 1);
  verticalSplitView_->setStretchFactor(1, 0);
  verticalSplitView_->setSizes({900, 300});
  for (QSplitter* s : {static_cast<QSplitter*>(horizontalSplitView_), static_cast<QSplitter*>(verticalSplitView_)})
    s->setFocusPolicy(Qt::NoFocus);
  setCentralWidget(verticalSplitView_);
  centralWidget()->setMouseTracking(true);

  zoomSlider_ = new QSlider(Qt::Horizontal);
  zoomSlider_->setObjectName(QStringLiteral("sequencerZoomSlider"));
  // One slider step is one pixel per second. QSlider limits what it is given, so a zoom of 250
  // shows as 100.
  zoomSlider_->setRange(1, 100);
  // Set before valueChanged is connected, so the starting value is not written back to the
  // controller.
  zoomSlider_->setValue(int(controller_->pixelsPerSecond()));
  zoomSlider_->setFixedWidth(160);
  zoomSlider_->setFocusPolicy(Qt::NoFocus);
  zoomSlider_->setToolTip(localizedString(QStringLiteral("_MainWindow_Zoomslider_Tooltip")));
  connect(zoomSlider_, &QSlider::valueChanged, this, [this](int v) {
    if (controller_) controller_->setPixelsPerSecond(v);
  });

  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("saveProgressIndicator"));
  progress_->setFixedWidth(160);
  progress_->setTextVisible(false);
  progress_->setRange(0, kProgressSteps);
  progress_->hide();

  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(zoomSlider_);
  // The objects overview's button and the search field that takes its place while it is open.
  statusBar()->addPermanentWidget(new ObjectsOverviewControls(controller_));
  statusBar()->addPermanentWidget(progress_);
}

void CompositionMainWindow::buildMenus() {
  const EditorCommandRouter& router = EditorCommandRouter::shared();
  for (EditorMenu which : {EditorMenu::File, EditorMenu::Edit, EditorMenu::Composition, EditorMenu::Window}) {
    QMenu* m = menuBar()->addMenu(text(editorMenuTitleKey(which)));
    menus_.insert(int(which), m);
    for (const EditorCommand& c : router.commands(which)) {
      QAction* a = m->addAction(text(c.titleKey));
      // The object name carries the command's name; updateMenuStates() uses it to ask the router
      // about the action.
      a->setObjectName(c.name);
      a->setShortcut(c.shortcut);
      a->setShortcutContext(Qt::WindowShortcut);
      a->setCheckable(bool(c.isChecked));
      // The closure takes its own copy of the name, since `c` refers to the router's entry only
      // for this turn of the loop.
      const QString name = c.name;
      connect(a, &QAction::triggered, this, [this, name] { performCommand(name); });
      actions_.insert(name, a);
    }
    // States are worked out just before the menu shows, so no other code has to keep the actions
    // current.
    connect(m, &QMenu::aboutToShow, this, [this, which] { updateMenuStates(which); });
    // Closed, every item takes its shortcut again; a command that cannot run then beeps.
    connect(m, &QMenu::aboutToHide, this, [m] {
      for (QAction* a : m->actions()) a->setEnabled(true);
    });
  }
  menuBar()->setFocusPolicy(Qt::NoFocus);
}

void CompositionMainWindow::buildToolbar() {
  toolbar_ = new EditorToolbar(*this, controller_);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  // Export follows what the composition shows.
  if (auto container = controller_->container()) {
    // The guarded pointer turns the closure into a no-op if the window is gone, and toolbar_ is
    // checked for the same reason.
    const QPointer<CompositionMainWindow> self(this);
    NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification, container.get(),
                                                    [self](const Notification&) {
                                                      if (self && self->toolbar_) self->toolbar_->validateItems();
                                                    });
  }
}

void CompositionMainWindow::setAlignMenuEnabled(bool on) {
  // The flag is stored before the validation, so a validation that asks for it gets the new value.
  alignMenuEnabled_ = on;
  if (toolbar_) toolbar_->validateItems();
}

void CompositionMainWindow::canvasSizeChanged(QSizeF) {
  if (toolbar_) toolbar_->reshowCanvasSizeInToolbar();
}

CanvasResizeSheetController* CompositionMainWindow::canvasResizeSheet() const {
  return qobject_cast<CanvasResizeSheetController*>(resizeSheet_.data());
}

void CompositionMainWindow::showResizeCanvasSheet() {
  auto doc = document();
  auto container = doc ? doc->compositionObjectContainer() : nullptr;
  // A second request while a sheet is open does nothing. After open() returns the sheet works
  // alone: its ok() changes the canvas through the undo manager handed over here.
  if (!container || resizeSheet_) return;
  auto* sheet = new CanvasResizeSheetController(container, doc->undoManager(), this);
  resizeSheet_ = sheet;
  sheet->open();
}

void CompositionMainWindow::updateMenuStates(EditorMenu which) {
  const EditorCommandRouter& router = EditorCommandRouter::shared();
  // Separators have no command behind them. The checked state is set only on checkable actions,
  // those whose command has an isChecked function.
  for (QAction* a : menu(which)->actions())
    if (!a->isSeparator()) {
      a->setEnabled(router.isEnabled(a->objectName(), *this));
      if (a->isCheckable()) a->setChecked(router.isChecked(a->objectName(), *this));
    }
}

bool CompositionMainWindow::performCommand(const QString& name) {
  return EditorCommandRouter::shared().perform(name, *this);
}

void CompositionMainWindow::loadPanes() {
  // The hosts must exist by now. A pane that is missing, names no view or fails to load is
  // skipped, and the remaining ones are still filled.
  for (EditorPaneKind kind : kEditorPaneCreationOrder) {
    EditorPane* pane = controller_->pane(kind);
    const QString nib = pane ? pane->nibName() : QString();
    // A pane without a view builder keeps its host empty.
    if (nib.isEmpty() || !ui::hasViewBuilder(nib)) continue;
    auto contents = ui::loadNibNamed(nib, controller_.get());
    if (!contents || !contents->topLevel) continue;
    // The layout gives the view to the host as its child, so the host owns it from here on.
    hostView(kind)->layout()->addWidget(contents->topLevel);
  }
  // The zoom slider follows the timeline's zoom however it changes (wheel, pinch, document).
  if (auto* zoom = dynamic_cast<Object*>(controller_->pane(EditorPaneKind::Timeline))) {
    // Remembered so that detachFromController() can remove the observer. It is locked there first,
    // because the timeline pane may be gone before the window.
    zoomSource_ = zoom->selfAs<Object>();
    zoom->addObserver(this, QStringLiteral("pixelsPerSecond"), ObservingNew, nullptr,
                      [this](const QString&, Object*, const KeyValueChange& c, void*) {
                        // Without the blocker the rounded value would travel back: a zoom of 42.6
                        // moves the slider to 43, and valueChanged would then set the controller's
                        // zoom to 43.
                        const QSignalBlocker quiet(zoomSlider_);
                        zoomSlider_->setValue(int(std::lround(c.newValue.toDouble())));
                      });
  }
}

void CompositionMainWindow::observeDocument() {
  auto doc = document();
  if (!doc) return;
  // The undo manager is passed as the sender, so the steps of other documents do not touch this
  // title.
  auto* undo = doc->undoManager();
  if (!undo) return;
  auto& center = NotificationCenter::defaultCenter();
  // The edited mark follows the undo steps; the document counts them first.
  const auto later = [this](const Notification&) { QTimer::singleShot(0, this, &CompositionMainWindow::updateTitle); };
  for (const QString& name : {kUndoManagerDidCloseUndoGroupNotification, kUndoManagerDidUndoChangeNotification,
                              kUndoManagerDidRedoChangeNotification})
    center.addObserver(this, name, undo, later);
}

void CompositionMainWindow::updateTitle() {
  auto doc = document();
  if (!doc) return;
  // completeBaseName() drops only the last extension: "My.Take.tavolux" is shown as "My.Take".
  const QString name = doc->filePath().isEmpty() ? text(QStringLiteral("Untitled"))
                                                  : QFileInfo(doc->filePath()).completeBaseName();
  // Qt puts its modified mark where "[*]" stands and hides the placeholder otherwise.
  // setWindowModified() needs it in the title to have a visible effect there.
  setWindowTitle(name + QStringLiteral("[*]"));
  setWindowModified(doc->isDocumentEdited());
  if (toolbar_) toolbar_->validateItems();
}

// ---- keys --------------------------------------------------------------------------------------

bool CompositionMainWindow::commandHeld() const {
  // Asks the system for the keys held at this moment, not for the state that came with the last
  // event handled.
  return ui::isCommandDown(QGuiApplication::queryKeyboardModifiers());
}

void CompositionMainWindow::keyPressEvent(QKeyEvent* event) {
  // A key goes to the controller only if it has a key code, is among the routed ones and is not a
  // repeated space. When the controller returns false, the base class gets the event as usual.
  const std::optional<quint16> code = ui::macKeyCodeForKeyEvent(*event);
  // A held space would start and stop playback over and over.
  const bool repeatedSpace = event->isAutoRepeat() && code == editor_keys::kSpace;
  if (controller_ && code && editor_keys::routedToController(*code) && !repeatedSpace &&
      controller_->handleKeyEquivalent(*code)) {
    event->accept();
    return;
  }
  // The repeat is accepted without action; passed on, it could still reach another handler.
  if (repeatedSpace) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool CompositionMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Return in a text field of this window ends its editing; the timeline gets the keyboard back,
  // unless the inspector says the field keeps its own editor.
  if (event->type() == QEvent::KeyPress) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const EditorPane* inspector = controller_ ? controller_->pane(EditorPaneKind::Inspector) : nullptr;
    // A null inspector counts as consent, so Return then hands the keyboard back for any line edit
    // of this window.
    if (field && field->window() == this && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (!inspector || inspector->wantsTextFieldEditorAsFieldEditor(field))) {
      QPointer<CompositionMainWindow> self(this);
      // The zero timer lets the field handle Return first and finish its editing before the
      // controller is told. By then the window or its controller may be gone, hence both checks.
      QTimer::singleShot(0, this, [self] {
        if (self && self->controller_)
          self->controller_->fieldEditorEndedEditing(CompositionMainWindowController::kReturnTextMovement);
      });
    }
  }
  // Never consumes the event; the field needs the same key press for its own handling.
  return false;
}

EditorPane* CompositionMainWindow::focusedPane() const {
  if (!controller_) return nullptr;
  // Focus inside a host picks that host's pane. Focus elsewhere, such as in the toolbar or another
  // window, or no focus at all, falls through to the timeline.
  if (QWidget* focus = QApplication::focusWidget()) {
    for (EditorPaneKind kind : kEditorPaneCreationOrder)
      if (hostView(kind)->isAncestorOf(focus)) return controller_->pane(kind);
  }
  return controller_->pane(EditorPaneKind::Timeline);
}

void CompositionMainWindow::makeSequencerViewFirstResponder() {
  // Clearing the focus first makes a text field lose it and finish its editing, even when no
  // timeline widget takes over. Focus in another window is left alone.
  if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == this) focus->clearFocus();
  QWidget* timeline = hostView(EditorPaneKind::Timeline);
  // The timeline view itself when the pane has one, else its first widget that takes focus.
  if (auto* view = timeline->findChild<QWidget*>(QStringLiteral("sequencerView"))) {
    view->setFocus(Qt::OtherFocusReason);
    return;
  }
  for (QWidget* child : timeline->findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus) {
      child->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  // With no willing child the window itself takes the focus, so keyPressEvent() still receives the
  // keys.
  setFocus(Qt::OtherFocusReason);
}

// ---- progress ----------------------------------------------------------------------------------

void CompositionMainWindow::showIndeterminateProgress() {
  // Minimum and maximum both at 0 is how QProgressBar is told to show a busy bar without a value.
  progress_->setRange(0, 0);
  progress_->show();
}

void CompositionMainWindow::hideProgress() {
  progress_->hide();
  // Restoring the range ends the busy state, so the next determinate use starts from an empty bar.
  progress_->setRange(0, kProgressSteps);
  progress_->setValue(0);
}

void CompositionMainWindow::showDeterminateProgress(double value) {
  progress_->setRange(0, kProgressSteps);
  // `value` is a fraction of 1. Adding 0.5 rounds to the nearest step: 0.4567 gives 457.2 and is
  // cut to 457.
  progress_->setValue(int(value * kProgressSteps + 0.5));
  progress_->show();
}

void CompositionMainWindow::showCopyProgressSheet() {
  // One sheet at a time: repeated calls while it is open keep the existing one and its progress.
  if (copySheet_) return;
  auto* sheet = new QDialog(this);
  sheet->setObjectName(QStringLiteral("CompositionResourceCopyProgress"));
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(sheet);
  layout->addWidget(new QLabel(text(QStringLiteral("CopyProgress_Message")), sheet));
  auto* bar = new QProgressBar(sheet);
  bar->setObjectName(QStringLiteral("progressBar"));
  bar->setRange(0, 0);  // indeterminate until the first value
  bar->setMinimumWidth(320);
  layout->addWidget(bar);
  copySheet_ = sheet;
  sheet->open();
}

void CompositionMainWindow::setCopyProgress(double fraction) {
  if (!copySheet_) return;
  if (auto* bar = copySheet_->findChild<QProgressBar*>(QStringLiteral("progressBar"))) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 instead of
    // reaching the conversion to int. A fraction of 1.7 is cut to 1 and fills the bar at 1000.
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    // Leaves the busy state set up by showCopyProgressSheet(); on later calls the range stays the
    // same.
    bar->setRange(0, kProgressSteps);
    bar->setValue(int(fraction * kProgressSteps + 0.5));
  }
}

void CompositionMainWindow::hideCopyProgressSheet() {
  if (!copySheet_) return;
  QDialog* sheet = copySheet_;
  // Cleared before closing, so a new sheet can be shown at once while the old one is still waiting
  // for its deletion.
  copySheet_ = nullptr;
  sheet->close();
}

// ---- the document commands ---------------------------------------------------------------------

void CompositionMainWindow::newDocument() {
  CompositionDocumentController::sharedDocumentController()->openUntitledDocument();
}

void CompositionMainWindow::openDocument() {
  QFileDialog* panel = makePanel(this, text(QStringLiteral("OpenPanel_Title")), QStringLiteral("openPanel"));
  // A composition package is a directory on disk, so the panel selects directories and not files.
  panel->setFileMode(QFileDialog::Directory);
  panel->setAcceptMode(QFileDialog::AcceptOpen);
  QPointer<CompositionMainWindow> self(this);
  whenPanelClosed(panel, this, [self](const QStringList& paths) {
    if (self && !paths.isEmpty()) openCompositionPackage(paths.first(), self);
  });
  panel->open();
}

// `done` may be empty. It gets false when there is no document, and a document without a path goes
// the way of saveDocumentAs(), so the answer can come long after this returns. Code that depends
// on the save belongs in `done`.
void CompositionMainWindow::saveDocument(std::function<void(bool)> done) {
  auto doc = document();
  if (!doc) {
    if (done) done(false);
    return;
  }
  if (doc->filePath().isEmpty()) {
    saveDocumentAs(std::move(done));
    return;
  }
  saveTo(doc->filePath(), SaveOperation::Save, done);
}

void CompositionMainWindow::saveDocumentAs(std::function<void(bool)> done) {
  auto doc = document();
  if (!doc) {
    if (done) done(false);
    return;
  }
  QFileDialog* panel = makePanel(this, text(QStringLiteral("SavePanel_Title")), QStringLiteral("savePanel"));
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->setDefaultSuffix(kPackageSuffix);
  panel->setNameFilters({nameFilter(text(QStringLiteral("SavePanel_Compositions")),
                                    {QStringLiteral("*.") + kPackageSuffix}),
                         nameFilter(text(QStringLiteral("Panel_AllFiles")), {QStringLiteral("*")})});
  // Where the document is, else where the last one was, else the documents folder (made for a
  // new user who has none yet).
  if (!doc->filePath().isEmpty()) {
    panel->setDirectory(QFileInfo(doc->filePath()).absolutePath());
    panel->selectFile(QFileInfo(doc->filePath()).fileName());
  } else {
    panel->setDirectory(folderForNewDocuments(true));
    // The proposed name already has the extension, so accepting it unchanged gives a valid package
    // name.
    panel->selectFile(text(QStringLiteral("Untitled")) + QLatin1Char('.') + kPackageSuffix);
  }
  QPointer<CompositionMainWindow> self(this);
  whenPanelClosed(panel, this, [self, done](const QStringList& paths) {
    // The panel adds the extension only to a name without any ("My.Take" has one).
    if (self && !paths.isEmpty())
      self->saveTo(withPackageSuffix(paths.first()), SaveOperation::SaveAs, done);
    else if (done)
      done(false);
  });
  panel->open();
}

// Both save commands end here. The answer is true only after saveToURL() has succeeded; on failure
// `done` is handed to showDocumentError() as part of its callback, so a waiting close hears of it
// from there.
void CompositionMainWindow::saveTo(const QString& path, SaveOperation operation, const std::function<void(bool)>& done) {
  auto doc = document();
  if (!doc) {
    if (done) done(false);
    return;
  }
  DocumentError error;
  const bool saved = doc->saveToURL(path, operation, &error);
  // Runs after success and failure alike, since a save can change the path, the edited state or
  // neither.
  updateTitle();
  if (saved) {
    // Read from the document and not from `path`, so the folder noted is the one the document now
    // has.
    noteDocumentFolder(doc->filePath());
    if (done) done(true);
    return;
  }
  showDocumentError(error, this, [done] {
    if (done) done(false);
  });
}

void CompositionMainWindow::importMedia() {
  auto doc = document();
  if (!doc || !editorMediaImporter().addFiles) return;
  QFileDialog* panel = makePanel(this, text(QStringLiteral("ImportPanel_Title")), QStringLiteral("importPanel"));
  panel->setFileMode(QFileDialog::ExistingFiles);
  panel->setNameFilters(importNameFilters());
  panel->setDirectory(folderForNewDocuments());
  // The panel is the filter's parent and deletes it along with itself.
  panel->setProxyModel(new ImportableFilesFilter(doc, panel));
  QPointer<CompositionMainWindow> self(this);
  whenPanelClosed(panel, this, [self](const QStringList& paths) {
    if (paths.isEmpty() || !self || !self->controller_) return;
    auto document = self->document();
    const auto& import = editorMediaImporter();
    // Checked again because the panel may have been open for a while: the document and the
    // importer are looked up anew, not taken from when it opened.
    if (!document || !import.addFiles) return;
    QStringList accepted;
    // The filter only changes the flags of listed items, so every returned path is asked about
    // once more. Refused files are left out and the others are still added, at the playback time
    // read now.
    for (const QString& p : paths)
      if (!import.canAddFile || import.canAddFile(*document, p)) accepted.append(p);
    if (!accepted.isEmpty()) import.addFiles(*document, accepted, self->controller_->currentTimeSeconds());
  });
  panel->open();
}

// ---- zoom --------------------------------------------------------------------------------------

void CompositionMainWindow::zoom() {
  if (!controller_) return;
  QScreen* screen = ui::screenOfWindow(this);
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QMargins margins = ui::frameMargins(this);
  // frameGeometry() includes the title bar and borders. All rectangles compared and stored here
  // are frames of that kind.
  const QRect frame = frameGeometry();
  // Zoomed and not moved or resized since: back to the frame it had.
  if (!zoomedFrom_.isNull() && frame == zoomedTo_) {
    // Copied first, as the next line clears both members and so ends the zoomed state.
    const QRect back = zoomedFrom_;
    zoomedFrom_ = zoomedTo_ = QRect();
    // resize() takes the size without the frame but move() the corner with it. A 1010 x 640 frame
    // with margins of 5 left and right, 30 above and 10 below is resized to 1000 x 600.
    resize(back.size().shrunkBy(margins));
    move(back.topLeft());
    return;
  }
  const ZoomedFrame zoomed = controller_->zoomedFrame(QRectF(frame), QRectF(available));
  // Fractions are rounded outward to whole pixels, so the canvas does not lose its last partial
  // row or column.
  const QRect wanted = zoomed.frame.toAlignedRect();
  const QRect fitted = ui::fittedFrame(wanted, minimumSize(), margins, available);
  // Both frames are kept for the next call. Going back needs an exact match with zoomedTo_, so
  // after the window is moved or resized, zooming computes a new frame instead.
  zoomedFrom_ = frame;
  zoomedTo_ = fitted;
  resize(fitted.size().shrunkBy(margins));
  move(fitted.topLeft());
  // The timeline area takes the height it lacks from the canvas area, once the split views
  // have their new sizes.
  const int growth = int(std::lround(zoomed.timelineGrowth));
  // Zero means the frame has no room for the missing height or nothing was missing, and the
  // divider stays.
  if (growth <= 0) return;
  QPointer<CompositionMainWindow> self(this);
  QTimer::singleShot(0, this, [self, growth] {
    if (!self) return;
    const QList<int> sizes = self->horizontalSplitView_->sizes();
    // With a growth of 60, sizes of 500 and 200 become 440 and 260, leaving the sum alone. A
    // canvas area of 60 or less is not touched, because nothing would remain of it.
    if (sizes.size() == 2 && sizes.at(0) > growth) self->horizontalSplitView_->setSizes({sizes.at(0) - growth, sizes.at(1) + growth});
  });
}

// ---- closing -----------------------------------------------------------------------------------

void CompositionMainWindow::closeEvent(QCloseEvent* event) {
  auto doc = document();
  // After closeDocument() has run, or without a document, there is nothing to ask and the window
  // closes at once.
  if (closeAccepted_ || !doc) {
    event->accept();
    return;
  }
  // Ignored by default, because the question below is answered only after this handler has
  // returned. A further close request while the question is open must not put up a second one.
  event->ignore();
  if (closing_) return;
  // The close request can be handled in the same pass as the last edit, before the pass's undo
  // step is counted.
  doc->undoManager()->endEventGroupNow();
  if (doc->isDocumentEdited()) {
    askToSaveBeforeClosing();
    return;
  }
  // Nothing to save, so the document closes directly and accept() overrides the ignore() above.
  closeDocument();
  event->accept();
}

void CompositionMainWindow::askToSaveBeforeClosing() {
  auto doc = document();
  if (!doc) return;
  // Stays true until the box has finished; closeEvent() drops further requests meanwhile.
  closing_ = true;
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("closeEditedDocumentQuestion"));
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  const QString name = doc->filePath().isEmpty() ? text(QStringLiteral("Untitled"))
                                                 : QFileInfo(doc->filePath()).completeBaseName();
  box->setText(formatString(text(QStringLiteral("CloseEdited_Message")), {name}));
  box->setInformativeText(text(QStringLiteral("CloseEdited_Informative")));
  QPushButton* save = box->addButton(text(QStringLiteral("CloseEdited_Save")), QMessageBox::AcceptRole);
  QPushButton* dontSave = box->addButton(text(QStringLiteral("CloseEdited_DontSave")), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(text(QStringLiteral("CloseEdited_Cancel")), QMessageBox::RejectRole);
  save->setObjectName(QStringLiteral("save"));
  dontSave->setObjectName(QStringLiteral("dontSave"));
  cancel->setObjectName(QStringLiteral("cancel"));
  box->setDefaultButton(save);
  // Escape counts as Cancel, so dismissing the box never discards the changes.
  box->setEscapeButton(cancel);
  QPointer<CompositionMainWindow> self(this);
  connect(box, &QMessageBox::finished, this, [self, box, save, dontSave](int) {
    if (!self) return;
    // Reset before acting on the answer, so that after Cancel or a failed save the window can be
    // asked to close again.
    self->closing_ = false;
    QAbstractButton* chosen = box->clickedButton();
    if (chosen == save) {
      // The save may go through a panel or an error message, so the window is checked again when
      // the answer comes. A cancelled panel or a failed save counts as a cancelled close, and the
      // document stays open.
      self->saveDocument([self](bool saved) {
        if (!self) return;
        if (saved)
          self->closeDocumentNow();
        else
          emit self->closeCancelled();
      });
    } else if (chosen == dontSave) {
      self->closeDocumentNow();
    } else {
      emit self->closeCancelled();
    }
  });
  box->open();
}

void CompositionMainWindow::closeDocument() {
  // The reference is taken before the controller closes, so the document is still at hand for the
  // document controller afterwards, even if document() returns null by then.
  Ref<CompositionDocument> doc = document();
  // Set before anything is torn down, so a close event arriving during or after it is accepted
  // without a question.
  closeAccepted_ = true;
  if (controller_) controller_->close();
  if (doc) CompositionDocumentController::sharedDocumentController()->closeDocument(doc);
}

void CompositionMainWindow::closeDocumentNow() {
  // This has to come first: it sets closeAccepted_, without which the close event sent below would
  // ask about the unsaved changes again.
  closeDocument();
  // A close of its own, so that the application quits after its last window as usual.
  close();
}

}  // namespace tvx
