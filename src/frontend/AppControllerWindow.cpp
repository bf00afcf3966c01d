// The application controller's start-up, main window, sidebar panes, menus, dock icons,
// commands and termination.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

#include "QuorvelMacCore/QVAutoUpdate.h"
#include "QuorvelMacCore/QvrPreferenceWindowController.h"
#include "audio/AudioRecorder.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "editor/controls/view/Buttons.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorCommandRouter.h"
#include "editor/window/view/EditorServices.h"
#include "frontend/AppController.h"
#include "frontend/ScreenCastSupport.h"
#include "frontend/AppHotKeys.h"
#include "frontend/MainWindowViews.h"
#include "frontend/ProgressView.h"
#include "frontend/TavoluxBasePaneController.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ipc/Remote.h"
#include "platform/ui/WindowStartState.h"

namespace tvx {

namespace {

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

Image imageNamed(const QString& file) { return Image::fromFile(resourcePath(QStringLiteral("images/") + file)); }

// The main window: closing it hides it where a tray icon can bring it back, and is a quit
// request otherwise.
class BaseMainWindow : public QMainWindow {
 public:
  explicit BaseMainWindow(AppController* controller) : controller_(controller) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (controller_->trayIcon()) {
      hide();
      return;
    }
    QMetaObject::invokeMethod(controller_, [c = controller_] { c->terminate(); }, Qt::QueuedConnection);
  }

 private:
  AppController* controller_;
};

// A record button on the button bar: the bar's colour under its picture and title (the view
// puts its own pixels down as they are).
class BarButton : public RolloverButton {
 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override {
    ctx.setFillColor(Color::fromQColor(palette().color(QPalette::Window)));
    ctx.fillRect(dirty);
    RolloverButton::drawRect(ctx, dirty);
  }
};

// Tells the controller when one of the program's windows goes out of sight, so that it can keep
// a window on the screen.
class WindowHideWatcher : public QObject {
 public:
  WindowHideWatcher(QObject* parent, std::function<void()> hidden) : QObject(parent), hidden_(std::move(hidden)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
      hidden_();
    return false;
  }

 private:
  std::function<void()> hidden_;
};

// A window a user sees and works with: not a menu, tip, hint or splash.
bool isUserWindow(const QWidget* w) {
  if (!w->isWindow() || !w->isVisible() || w->testAttribute(Qt::WA_DontShowOnScreen)) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return !w->windowFlags().testFlag(Qt::WindowTransparentForInput);
  }
}

// The dynamic property of a record button with its own tip.
constexpr char kRecordButtonTitle[] = "tavoluxRecordButtonTitle";

}  // namespace

int AppController::TavoluxState() { return instance() ? instance()->tavoluxState() : 0; }

void AppController::SetIdle() {
  if (instance()) instance()->setIdle(false);
}

MovieLibraryDataSource& AppController::library() const {
  return library_ ? *library_ : MovieLibraryDataSource::sharedInstance();
}

UserDefaults& AppController::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults(); }

bool AppController::openFile(const QString& path) const {
  if (environment_.openFile) return environment_.openFile(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QMainWindow* AppController::appWindow() const { return baseMainWindow_.get(); }

ProgressView* AppController::progressView() const { return progressView_.data(); }

QList<RolloverButton*> AppController::recordButtons() const {
  return {fixedAreaButton_, fullscreenButton_, mouseAreaButton_, singleWindowButton_, newCompositionButton_};
}

// ---- start-up --------------------------------------------------------------------------------------

void AppController::awakeFromNib() {
  // 1. The recordings folder (failures are not reported).
  System::ensureFolder(System::recordingsFolder());
  // 2. The single instance (made by the constructor); 3. dock icons.
  prepareDockIcons();
  // The main interface description: window, sidebar, buttons, menus.
  buildMainWindow();
  // 6. (the program's own process is this one)
  // 7.–8. The sidebar's seven rows.
  ds_ = std::make_unique<MenuDataSource>();
  const struct {
    const char* name;
    const char* image;
    const char* paneClass;
  } rows[] = {{"Video", "MenuItemVideo.png", "VideoPane"},
              {"Audio", "MenuItemAudio.png", "AudioPane"},
              {"iSight", "MenuItemCamera.png", "CameraPane"},
              {"Mouse", "MenuItemMouse.png", "MousePane"},
              {"Keyboard", "MenuItemKeyboard.png", "KeyboardPane"},
              {"Timer", "MenuItemTiming.png", "TimerPane"},
              {"Media Library", "MenuItemLibrary.png", "MediaLibraryPane"}};
  for (const auto& row : rows)
    ds_->addMenuItem(std::make_unique<MenuItem>(text(row.name), imageNamed(QString::fromLatin1(row.image)),
                                                QString::fromLatin1(row.paneClass)));
  outlineView_->setDataSource(ds_.get());
  outlineView_->reloadData();
  connect(outlineView_, &MyOutlineView::selectionDidChange, this, &AppController::selectionChanged);
  // No row is selected yet: the first pane comes with the selection of row 0.
  if (outlineView_->selectedRow() < 0) outlineView_->selectRow(0);
  selectionChanged();
  // 10. Centred on the primary screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    baseMainWindow_->move(area.center() - QPoint(baseMainWindow_->width() / 2, baseMainWindow_->height() / 2));
  }
  // 11. The hot keys: made, the four start keys registered.
  if (!hotKeysController_) {
    ownHotKeys_ = std::make_unique<AppHotKeys>();
    hotKeysController_ = ownHotKeys_.get();
  }
  if (!hotKeysController_->fixedAreaHotKey()) {
    auto start = [this](int state) { return [this, state](HotKeyTable&) { requestStart(state); }; };
    AppHotKeys::Actions actions;
    actions.fixedArea = start(1);
    actions.fullScreen = start(2);
    actions.mouseArea = start(3);
    actions.singleWindow = start(4);
    actions.stop = [this](HotKeyTable&) { stopAction(); };
    actions.pauseResume = [this](HotKeyTable&) { pauseResumeRecord(); };
    actions.lockMouseFollow = [this](HotKeyTable&) { flow_->lockMouseFollow(); };
    // A start key another program holds is told once the program has started, then as it is
    // found on returning to idle.
    hotKeysController_->keysBecameUnavailable = [this](const QStringList& keys) {
      const QString message = formatString(text("_HotKey_Unavailable_msg"), {keys.join(QStringLiteral(", "))});
      if (launched_)
        flow_->showAlert(text("_HotKey_Unavailable_title"), message);
      else
        QMetaObject::invokeMethod(
            this, [this, message] { flow_->showAlert(text("_HotKey_Unavailable_title"), message); },
            Qt::QueuedConnection);
    };
    hotKeysController_->lateInit(actions, defaults_);
  }
  buildMenus();
  // 12.
  defaults().setBool(false, QStringLiteral("lockMouseFollow"));
  // 13. The recorder's announcement is observed with the vended controller (vend()).
  // 14. The support folder and its photo albums.
  System::ensureFolder(QDir(System::applicationSupportFolder()).filePath(QStringLiteral("PhotoAlbums")));
  // 15.
  itemsToDeleteOnShutdown_.clear();
}

void AppController::buildMainWindow() {
  baseMainWindow_ = std::make_unique<BaseMainWindow>(this);
  baseMainWindow_->setObjectName(QStringLiteral("baseMainWindow"));
  baseMainWindow_->setWindowTitle(text("Tavolux"));
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* buttonBar = new QWidget;
  buttonBar->setObjectName(QStringLiteral("buttonBar"));
  auto* row = new QHBoxLayout(buttonBar);
  row->setContentsMargins(12, 8, 12, 6);
  row->setSpacing(8);
  auto button = [&](const char* title, const char* image, const char* overlay, const char* name,
                    std::function<void()> action, int width = 96) {
    auto* b = new BarButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setTitle(text(title));
    b->setBaseImage(imageNamed(QString::fromLatin1(image) + QStringLiteral(".png")),
                    imageNamed(QString::fromLatin1(overlay) + QStringLiteral(".png")));
    b->setFixedSize(width, 84);
    b->setToolTip(text(title));
    b->setTarget([action](RolloverButton*) { action(); });
    row->addWidget(b);
    return b;
  };
  auto start = [this](int state) { return [this, state] { requestStart(state); }; };
  fixedAreaButton_ = button("Fixed Area", "FixedRect", "RecordOverlay", "fixedAreaButton", start(1));
  fullscreenButton_ = button("Fullscreen", "FullScreen", "RecordOverlay", "fullscreenButton", start(2));
  mouseAreaButton_ = button("Mouse Area", "FollowingMouse", "RecordOverlay", "mouseAreaButton", start(3));
  if (QString why; !mouseAreaIsOffered(&why)) {
    mouseAreaButton_->setEnabled(false);
    mouseAreaButton_->setToolTip(why);
  }
  singleWindowButton_ = button("Single Window", "SingleWindow", "RecordOverlay", "singleWindowButton", start(4));
  if (QString why; !singleWindowIsOffered(&why)) {
    singleWindowButton_->setEnabled(false);
    singleWindowButton_->setToolTip(why);
  }
  // The record buttons' tips say when a recording would have no sound (every source is off),
  // as the sources are when the tip shows.
  for (QWidget* b : {static_cast<QWidget*>(fixedAreaButton_), static_cast<QWidget*>(fullscreenButton_),
                     static_cast<QWidget*>(mouseAreaButton_), static_cast<QWidget*>(singleWindowButton_)}) {
    b->setProperty(kRecordButtonTitle, b->toolTip());
    b->installEventFilter(this);
  }
  row->addStretch(1);
  newCompositionButton_ = button("New Composition", "NewComposition", "NewCompositionOverlay", "newCompositionButton",
                                 [this] { createEmptyComposition(); }, 120);
  column->addWidget(buttonBar);

  auto* split = new MySplitView;
  split->setObjectName(QStringLiteral("splitView"));
  outlineView_ = new MyOutlineView;
  outlineView_->setObjectName(QStringLiteral("outlineView"));
  mainView_ = new MainView;
  mainView_->setObjectName(QStringLiteral("mainView"));
  split->setSubviews(outlineView_, mainView_);
  split->setSizes({150, 560});
  baseMainWindow_->setMinimumWidth(711);
  column->addWidget(split, 1);
  baseMainWindow_->setCentralWidget(central);
  // The panes are laid out for a container of 560 × 400 points.
  mainView_->setMinimumSize(560, 400);
  baseMainWindow_->resize(711, 400 + 98);
  // The pane's view follows the container, the recording's controls the whole content.
  mainView_->installEventFilter(this);
  central->installEventFilter(this);
}

void AppController::buildMenus() {
  QMenuBar* bar = baseMainWindow_->menuBar();
  QMenu* app = bar->addMenu(text("MainMenu_Tavolux"));
  app->setObjectName(QStringLiteral("tavoluxMenu"));
  QAction* about = app->addAction(text("MainMenu_About"), this, [this] { showAboutWindow(); });
  about->setMenuRole(QAction::AboutRole);
  QAction* prefs = app->addAction(text("MainMenu_Preferences"), this, [this] { showPreferencesWindow(); });
  prefs->setShortcut(QKeySequence::Preferences);
  prefs->setMenuRole(QAction::PreferencesRole);
  app->addAction(text("MainMenu_CheckForUpdates"), this, [this] { checkForUpdate(false); });
  app->addSeparator();
  QAction* quit = app->addAction(text("MainMenu_Quit"), this, [this] { terminate(); });
  quit->setShortcut(QKeySequence::Quit);
  quit->setMenuRole(QAction::QuitRole);

  AppHotKeys* keys = hotKeysController_;
  QMenu* record = bar->addMenu(text("MainMenu_Record"));
  record->setObjectName(QStringLiteral("recordMenu"));
  for (QAction* item : {keys->fixedAreaItem(), keys->fullScreenItem(), keys->mouseAreaItem(), keys->singleWindowItem()})
    record->addAction(item);
  // The editor toolbar's Record menu offers the same start items, while this controller lives.
  editorRecordHooks().fillRecordMenu = [keys = QPointer<AppHotKeys>(keys)](CompositionMainWindow&, QMenu& menu) {
    if (!keys) return;
    for (QAction* item : {keys->fixedAreaItem(), keys->fullScreenItem(), keys->mouseAreaItem(), keys->singleWindowItem()})
      menu.addAction(item);
  };
  // Each editor window has menus of its own here, not the program's: their Window menu brings
  // the main window back, which the open documents keep out of sight.
  EditorCommandRouter::shared().addCommand(
      EditorMenu::Window, {QStringLiteral("showTavoluxWindow:"), QStringLiteral("Menu_ShowTavoluxWindow"), QKeySequence(),
                           [](CompositionMainWindow&) {
                             if (AppController* c = AppController::instance()) c->showTavoluxWindow();
                           },
                           [](CompositionMainWindow&) {
                             const AppController* c = AppController::instance();
                             return c && c->tavoluxState() == 0;
                           },
                           nullptr});
  // The program's Quit, also from an editor window (Ctrl+Q there as here).
  EditorCommandRouter::shared().addCommand(
      EditorMenu::File, {QStringLiteral("terminate:"), QStringLiteral("Menu_Quit"), QKeySequence(QKeySequence::Quit),
                         [](CompositionMainWindow&) {
                           if (AppController* c = AppController::instance())
                             QMetaObject::invokeMethod(c, [c] { c->terminate(); }, Qt::QueuedConnection);
                         },
                         {},
                         nullptr});
  record->addSeparator();
  record->addAction(keys->pauseDockItem());
  record->addAction(keys->lockMouseFollowItem());
  record->addAction(keys->stopDockItem());

  QMenu* help = bar->addMenu(text("MainMenu_Help"));
  help->setObjectName(QStringLiteral("helpMenu"));
  help->addAction(text("MainMenu_TavoluxHelp"), this, [this] { showHelp(); });
  help->addAction(text("MainMenu_ComposerHelp"), this, [this] { showComposerHelp(); });

  // The dock menu, on the tray icon where the desktop has a tray.
  dockMenu_ = new QMenu(baseMainWindow_.get());
  dockMenu_->setObjectName(QStringLiteral("dockMenu"));
  for (QAction* item : {keys->fixedAreaDockItem(), keys->fullScreenDockItem(), keys->mouseAreaDockItem(),
                        keys->singleWindowDockItem()})
    dockMenu_->addAction(item);
  dockMenu_->addSeparator();
  dockMenu_->addAction(keys->pauseDockItem());
  dockMenu_->addAction(keys->lockMouseFollowDockItem());
  dockMenu_->addAction(keys->stopDockItem());
  dockMenu_->addSeparator();
  dockMenu_->addAction(text("MainMenu_ShowWindow"), this, [this] { applicationShouldHandleReopen(false); });
  dockMenu_->addAction(text("MainMenu_Quit"), this, [this] { terminate(); });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setContextMenu(dockMenu_);
    trayIcon_->setToolTip(text("Tavolux"));
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason != QSystemTrayIcon::Trigger) return;
      bool visible = false;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && w->windowType() != Qt::Popup) visible = true;
      applicationShouldHandleReopen(visible);
    });
    trayIcon_->show();
  }
  showDockIcon(dockSymbolDefault_);
}

void AppController::applicationWillFinishLaunching() {
  // The first document controller made is the shared one.
  Ref<CompositionDocumentController> documents = CompositionDocumentController::sharedDocumentController();
  documents->setExportProgressReceiver([](double, bool) {});
  if (!observingDocuments_) {
    observingDocuments_ = true;
    NotificationCenter::defaultCenter().addObserver(this, kCompositionDocumentControllerDocumentCountChangedNotification,
                                                    nullptr, [this](const Notification&) { documentCountChanged(); });
    // Every way a window leaves the screen (closed, a failed open's alert answered, hidden) is
    // checked for a program left with none.
    qApp->installEventFilter(new WindowHideWatcher(this, [this] {
      if (windowCheckQueued_) return;
      windowCheckQueued_ = true;
      QMetaObject::invokeMethod(this, [this] {
        windowCheckQueued_ = false;
        keepAWindowShown();
      }, Qt::QueuedConnection);
    }));
    NotificationCenter::defaultCenter().addObserver(
        this, kMovieLibraryRecordingsRebuiltNotification, nullptr, [this](const Notification& n) {
          interruptedRecordingsRebuilt(n.userInfo.value(QStringLiteral("paths")).toStringList());
        });
  }
}

void AppController::applicationDidFinishLaunching() {
  // 2. The preference panes, then the update pane.
  preferenceWindowController_ = create<qv::QvrPreferenceWindowController>();
  preferenceWindowController_->addPreferencePane(QStringLiteral("GeneralPreferences"), text("General Preferences"),
                                                 imageNamed(QStringLiteral("PreferencePaneGeneral.png")),
                                                 QStringLiteral("GeneralPreferencesController"));
  preferenceWindowController_->addPreferencePane(QStringLiteral("Hotkeys"), text("Hotkeys"),
                                                 imageNamed(QStringLiteral("MenuItemHotKeys.png")),
                                                 QStringLiteral("HotKeysPane"));
  preferenceWindowController_->addPreferencePane(QStringLiteral("EditorPreferences"), text("Editor Preferences"),
                                                 imageNamed(QStringLiteral("DrawingPreferences.png")));
  preferenceWindowController_->addAutoUpdatePrefPane();
  // 3. The updater, with the controller as its client.
  autoUpdater_ = create<qv::QVAutoUpdate>();
  autoUpdater_->setClientDelegate(std::make_shared<qv::QVAutoUpdateClient>());
  autoUpdater_->setQuitRequest([this] {
    if (tavoluxState_ != 0) return false;
    terminate();
    return true;
  });
  // 4. The check at launch, unless turned off.
  if (!defaults().boolForKey(QStringLiteral("DontCheckForUpdates"))) checkForUpdate(true);
  // 6.
  lastSelectedScreenIndex_ = int(defaults().integerForKey(QStringLiteral("videoSource")));
  // 7. The controller on the bus, and Reopen for a second start of the program.
  if (vend() && !application_) {
    application_ = std::make_unique<ipc::RemoteObject>(QString::fromLatin1(kApplicationInterface));
    application_->addMethod(QStringLiteral("Reopen"), QStringLiteral("as"), {}, [this](const ipc::Call& call) {
      QStringList paths;
      for (const QVariant& v : call.args.value(0).toList()) paths << v.toString();
      // Answered first: the caller exits while this program opens what it asked for.
      QMetaObject::invokeMethod(this, [this, paths] { reopen(paths); }, Qt::QueuedConnection);
      return ipc::Reply{};
    });
    // Only programs of this user may ask.
    application_->setPeerFilter([](const QString& sender) {
      const std::optional<quint32> uid = ipc::peerUserId(sender);
      return uid && *uid == quint32(::getuid());
    });
    application_->registerAt(QString::fromLatin1(kApplicationObjectPath));
  }
  // 8.
  flow_->setCurrentlyIdling(true);
  launched_ = true;
}

// ---- panes -----------------------------------------------------------------------------------------

void AppController::selectionChanged() {
  const int row = outlineView_ ? outlineView_->selectedRow() : -1;
  if (row < 0) return;
  MenuItem* item = outlineView_->itemAtRow(row);
  if (!item) return;
  showNibWithName(QString(), item->ownerClass().isEmpty() ? item->requestedClassName() : item->ownerClass());
}

void AppController::showNibWithName(const QString&, const QString& ownerClass) {
  if (currentPane_) {
    currentPane_->paneWillClose();
    if (QWidget* old = currentPane_->view()) old->hide();
    currentPane_->releasePane();
    currentPane_.reset();
  }
  currentPane_ = makePaneOfClass(ownerClass);
  if (!currentPane_) return;  // the container stays empty (logged)
  currentPane_->init();
  if (QWidget* view = currentPane_->view()) {
    view->setParent(mainView_);
    view->setGeometry(0, 0, mainView_->width(), mainView_->height());
    view->show();
  }
}

QString AppController::recordButtonToolTip(const QString& title, bool recordsSound) {
  return recordsSound ? title : title + QLatin1Char('\n') + text("NoSoundWillBeRecorded");
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainView_ && event->type() == QEvent::Resize && currentPane_ && currentPane_->view())
    currentPane_->view()->setGeometry(0, 0, mainView_->width(), mainView_->height());
  if (event->type() == QEvent::ToolTip) {
    const QVariant title = watched->property(kRecordButtonTitle);
    if (auto* b = qobject_cast<QWidget*>(watched); b && title.isValid()) {
      QVariantList devices;
      if (flow_)
        for (const QVariantMap& d : flow_->recordDevices()) devices << d;
      b->setToolTip(recordButtonToolTip(
          title.toString(), tvx::AudioRecorder::recordsSound(tvx::AudioRecorder::devicesFromPropertyList(devices))));
    }
  }
  // The recording's controls cover the content they were made in. Told apart by the panel's
  // parent, not by asking the main window: the content's events still come while the main
  // window is being destroyed, when it is no longer a QMainWindow.
  if (event->type() == QEvent::Resize && recordingPanel_ && watched == recordingPanel_->parentWidget())
    recordingPanel_->setGeometry(recordingPanel_->parentWidget()->rect());
  return QObject::eventFilter(watched, event);
}

bool AppController::writeSelectionToPasteboard(QMimeData* pasteboard, const QStringList& types) {
  return currentPane_ && currentPane_->writeSelectionToPasteboard(pasteboard, types);
}

TavoluxBasePaneController* AppController::validRequestorForSendType(const QString& sendType,
                                                                    const QString& returnType) {
  return currentPane_ && currentPane_->isValidRequestForSendType(sendType, returnType) ? currentPane_.get() : nullptr;
}

// ---- the main window's visibility ---------------------------------------------------------------------

void AppController::bringMainWindowFront() {
  if (!baseMainWindow_) return;
  ui::forgetMinimisedStartState(*baseMainWindow_);
  baseMainWindow_->showNormal();
  baseMainWindow_->raise();
  baseMainWindow_->activateWindow();
}

void AppController::requestStart(int state) {
  if (createCompositionQuestion_) {
    // Answered "not now"; the recording starts once the end of the last one has run through.
    createCompositionQuestion_->reject();
    QMetaObject::invokeMethod(this, [this, state] { requestStart(state); }, Qt::QueuedConnection);
    return;
  }
  if (tavoluxState_ == 0) flow_->startAction(state);
}

void AppController::showTavoluxWindow() {
  if (tavoluxState_ == 0) bringMainWindowFront();
}

bool AppController::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (hasVisibleWindows) return true;
  if (tavoluxState_ == 0) bringMainWindowFront();
  return false;
}

void AppController::keepAWindowShown(bool restoreMinimised) {
  if (tavoluxState_ != 0 || !baseMainWindow_ || deferredTermination_) return;
  QWidget* front = nullptr;
  bool anyShown = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!isUserWindow(w)) continue;
    anyShown = true;
    if (!w->isMinimized() && (!front || w == QApplication::activeWindow())) front = w;
  }
  if (restoreMinimised && front) {
    // A second start: what is on the screen comes forward.
    front->raise();
    front->activateWindow();
    return;
  }
  if (anyShown && !restoreMinimised) return;
  // An open composition's window, else the main window.
  for (const Ref<CompositionDocument>& document : CompositionDocumentController::sharedDocumentController()->documents()) {
    CompositionMainWindow* window = editorWindowForDocument(*document);
    if (!window) continue;
    ui::forgetMinimisedStartState(*window);
    window->showNormal();
    window->raise();
    window->activateWindow();
    return;
  }
  bringMainWindowFront();
}

void AppController::reopen(const QStringList& packagePaths) {
  if (packagePaths.isEmpty()) {
    bool visible = false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (isUserWindow(w) && !w->isMinimized()) visible = true;
    if (!visible) applicationShouldHandleReopen(false);
    // A window comes forward, whatever was shown: a second start always shows the program.
    keepAWindowShown(true);
    return;
  }
  for (const QString& path : packagePaths) {
    // A package that is open already: its window comes forward, also from the task bar.
    const Ref<CompositionDocument> open =
        CompositionDocumentController::sharedDocumentController()->documentForPath(QFileInfo(path).absoluteFilePath());
    CompositionMainWindow* window = open ? editorWindowForDocument(*open) : nullptr;
    if (!window) {
      // With no composition open the main window is the program's window: it comes forward,
      // and an alert about a package that cannot be read is its sheet.
      QWidget* parent = nullptr;
      if (tavoluxState_ == 0 && CompositionDocumentController::sharedDocumentController()->documents().isEmpty()) {
        bringMainWindowFront();
        parent = baseMainWindow_.get();
      }
      if (!openCompositionPackage(path, parent)) keepAWindowShown(true);
      continue;
    }
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
  }
}

void AppController::documentCountChanged() {
  // The window a quit waited for has closed: the quit goes on with the next one.
  if (quitAfterEditedDocumentsClose_) {
    quitAfterEditedDocumentsClose_ = false;
    QMetaObject::invokeMethod(this, [this] { terminate(); }, Qt::QueuedConnection);
    return;
  }
  if (!baseMainWindow_) return;
  if (!CompositionDocumentController::sharedDocumentController()->documents().isEmpty())
    baseMainWindow_->hide();
  else
    bringMainWindowFront();
}

// ---- dock icons -----------------------------------------------------------------------------------------

void AppController::prepareDockIcons() {
  const Image icon = imageNamed(QStringLiteral("Tavolux.png"));
  dockSymbolDefault_ = icon.isValid() ? icon.copy() : Image();
  dockSymbolRecord_ = icon.isValid() ? icon.copy() : Image();
  const Image overlay = imageNamed(QStringLiteral("DockIconRecordOverlay.png"));
  if (dockSymbolRecord_.isValid() && overlay.isValid()) {
    const Size s = dockSymbolRecord_.size();
    GraphicsContext ctx(dockSymbolRecord_);
    // The lower-right quarter (y grows upward).
    ctx.drawImage(overlay, Rect(s.width / 2, 0, s.width / 2, s.height / 2), Rect(), CompositingOperation::SourceOver, 1);
  }
}

void AppController::showDockIcon(const Image& icon) {
  shownDockIcon_ = icon;
  if (!icon.isValid()) return;
  const QIcon qicon(QPixmap::fromImage(icon.qimage()));
  if (trayIcon_)
    trayIcon_->setIcon(qicon);
  else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::setWindowIcon(qicon);
}

// ---- commands ----------------------------------------------------------------------------------------------

void AppController::showPreferencesWindow() {
  if (preferenceWindowController_) preferenceWindowController_->open();
}

void AppController::checkForUpdate(bool fromController) {
  if (environment_.checkForUpdate) {
    environment_.checkForUpdate(!fromController);
    return;
  }
  if (autoUpdater_) autoUpdater_->checkForUpdateWithDialog(!fromController);
}

void AppController::showHelp() { openFile(resourcePath(localizedString(QStringLiteral("Help")))); }

void AppController::showComposerHelp() { openFile(resourcePath(localizedString(QStringLiteral("Help_Composer")))); }

QString AppController::creditsPathForLocale(const QString& localeName, const QString& folder) {
  const QString language = localeName.section(QLatin1Char('_'), 0, 0).toLower();
  const QString path = QDir(folder).filePath(language + QStringLiteral("_Credits.html"));
  return QFileInfo::exists(path) ? path : QDir(folder).filePath(QStringLiteral("en_Credits.html"));
}

void AppController::showAboutWindow() {
  QFile file(creditsPathForLocale(QLocale().name(), resourcePath(QStringLiteral("Credits"))));
  const QString credits = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  if (environment_.showAboutPanel) {
    environment_.showAboutPanel(credits);
    return;
  }
  auto* box = new QMessageBox(baseMainWindow_.get());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("aboutPanel"));
  box->setWindowTitle(text("About_Title"));
  box->setTextFormat(Qt::RichText);
  box->setText(QStringLiteral("<h3>%1</h3><p>%2</p>")
                   .arg(text("Tavolux").toHtmlEscaped(),
                        formatString(text("About_Version"), {QCoreApplication::applicationVersion()}).toHtmlEscaped()));
  box->setInformativeText(credits);
  if (dockSymbolDefault_.isValid())
    box->setIconPixmap(QPixmap::fromImage(dockSymbolDefault_.qimage()).scaled(64, 64, Qt::KeepAspectRatio,
                                                                              Qt::SmoothTransformation));
  box->setModal(false);
  box->show();
}

namespace {
// A new untitled composition, its editor window shown.
Ref<CompositionDocument> openUntitledComposition() {
  Ref<CompositionDocument> document = CompositionDocumentController::sharedDocumentController()->openUntitledDocument();
  if (!document) return document;
  if (CompositionMainWindow* window = editorWindowForDocument(*document)) {
    window->show();
    window->raise();
    window->activateWindow();
  }
  return document;
}
}  // namespace

void AppController::createEmptyComposition() { openUntitledComposition(); }

void AppController::createCompositionFromMovieAtPath(const QString& path) {
  if (Ref<CompositionDocument> document = openUntitledComposition()) document->addMovieFromPath(path, false);
}

void AppController::addImagePathToDeletedImages(const QString& path) { itemsToDeleteOnShutdown_.append(path); }

// ---- termination -----------------------------------------------------------------------------------------

AppController::TerminateReply AppController::applicationShouldTerminate() {
  if (tavoluxState_ != 0) {
    if (recordingStarted_ && recorder_) {
      // The movie is finished first; the end of the recording then lets the program go.
      deferredTermination_ = true;
      QMetaObject::invokeMethod(this, [this] { stopAction(); }, Qt::QueuedConnection);
      return TerminateReply::Later;
    }
    // No recording runs yet, so nothing would ever end the waiting: what is open closes, a
    // launched recorder is ended, and the program quits now.
    flow_->cancelChoosers();
    if (recorder_)
      recorder_->send(QStringLiteral("quitWithoutRecording"));
    else if (remoteRecorderTask_)
      remoteRecorderTask_->terminate();
  }
  performTerminationSteps();
  return TerminateReply::Now;
}

void AppController::performTerminationSteps() {
  for (const QString& path : std::as_const(itemsToDeleteOnShutdown_)) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
      QDir(path).removeRecursively();
    else
      QFile::remove(path);
  }
  itemsToDeleteOnShutdown_.clear();
  if (currentPane_) currentPane_->paneWillClose();
}

void AppController::terminateForLogout() {
  quitWithoutQuestion_ = true;
  terminate();
}

bool AppController::closeCompositionWindowsBeforeQuit() {
  quitAfterEditedDocumentsClose_ = false;
  // A copy: an unchanged composition leaves the list as its window closes.
  const auto open = CompositionDocumentController::sharedDocumentController()->documents();
  for (const Ref<CompositionDocument>& document : open) {
    CompositionMainWindow* window = editorWindowForDocument(*document);
    if (!window) continue;
    // An unchanged composition closes at once; an edited one asks first.
    window->close();
    if (!CompositionDocumentController::sharedDocumentController()->documents().contains(document)) continue;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    quitAfterEditedDocumentsClose_ = true;
    connect(window, &CompositionMainWindow::closeCancelled, this, [this] { quitAfterEditedDocumentsClose_ = false; },
            Qt::SingleShotConnection);
    return true;
  }
  return false;
}

void AppController::terminate() {
  if (deferredTermination_) return;  // already waiting for the recording's end
  // The compositions' changes are asked about before anything ends (a logout asks nothing).
  if (!quitWithoutQuestion_ && closeCompositionWindowsBeforeQuit()) return;
  if (applicationShouldTerminate() == TerminateReply::Later) return;
  // exit, not quit: Qt's quit first asks every window to close, and closing the main window is
  // itself a quit request.
  if (environment_.quit)
    environment_.quit();
  else
    QCoreApplication::exit(0);
}

// ---- the main window while recording ----------------------------------------------------------------------

QString AppController::stopKeyText() const {
  HotKey* stop = hotKeysController_ ? hotKeysController_->stopHotKey() : nullptr;
  if (!stop || hotKeysController_->isUnavailable(stop)) return {};
  return stop->keyCodeFullString();
}

bool AppController::recordingIsShort() const {
  // The recorder carries out no stop before 5 s of recording: a stop earlier than that (with a
  // little room for the start) is told why the recording went on.
  return recordingStartedAt_ >= 0 && Clock::current().now() - recordingStartedAt_ < 6.0;
}

void AppController::showRecordingControls() {
  if (!baseMainWindow_) return;
  QWidget* content = baseMainWindow_->centralWidget();
  if (!recordingPanel_) {
    auto* panel = new QWidget(content);
    panel->setObjectName(QStringLiteral("recordingControls"));
    panel->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(panel);
    column->addStretch(1);
    auto* title = new QLabel;
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    recordingHeading_ = title;
    recordingInfo_ = new QLabel;
    recordingInfo_->setAlignment(Qt::AlignCenter);
    recordingInfo_->setWordWrap(true);
    recordingDetail_ = new QLabel;
    recordingDetail_->setAlignment(Qt::AlignCenter);
    recordingDetail_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    pauseButton_ = new QPushButton(text("Pause"));
    pauseButton_->setObjectName(QStringLiteral("recordingPauseButton"));
    stopButton_ = new QPushButton(text("MainWindow_Recording_Stop"));
    stopButton_->setObjectName(QStringLiteral("recordingStopButton"));
    stopButton_->setDefault(true);
    // Red, as a recorder's stop is.
    stopButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #c62828; color: white; font-weight: bold; padding: 10px 28px; border-radius: 6px; }"
        "QPushButton:disabled { background: #9e9e9e; }"));
    connect(pauseButton_, &QPushButton::clicked, this, [this] { pauseResumeRecord(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { stopAction(); });
    buttons->addWidget(pauseButton_);
    buttons->addWidget(stopButton_);
    buttons->addStretch(1);
    column->addWidget(title);
    column->addWidget(recordingInfo_);
    column->addSpacing(12);
    column->addLayout(buttons);
    column->addWidget(recordingDetail_);
    column->addStretch(1);
    recordingPanel_ = panel;
  }
  const QString key = stopKeyText();
  recordingInfo_->setText(key.isEmpty() ? text("MainWindow_Recording_NoStopKey")
                                        : formatString(text("MainWindow_Recording_StopKey"), {key}));
  recordingHeading_->setText(text("MainWindow_Recording"));
  recordingDetail_->clear();
  stopButton_->setEnabled(true);
  pauseButton_->setEnabled(true);
  pauseButton_->setText(text("Pause"));
  recordingPanel_->setGeometry(content->rect());
  recordingPanel_->show();
  recordingPanel_->raise();
  // What a task bar or window list shows for the minimised window.
  baseMainWindow_->setWindowTitle(key.isEmpty() ? text("MainWindow_RecordingTitle")
                                                : formatString(text("MainWindow_RecordingTitleWithKey"), {key}));
}

void AppController::showRecordingStopping() {
  if (!recordingPanel_ || recordingPanel_->isHidden()) return;
  recordingInfo_->setText(text("MainWindow_Recording_Stopping"));
  recordingDetail_->setText(recordingIsShort() ? text("RecordingsLastAtLeast") : QString());
  stopButton_->setEnabled(false);
  pauseButton_->setEnabled(false);
}

void AppController::hideRecordingControls() {
  if (recordingPanel_) recordingPanel_->hide();
  if (baseMainWindow_) baseMainWindow_->setWindowTitle(text("Tavolux"));
}

}  // namespace tvx
