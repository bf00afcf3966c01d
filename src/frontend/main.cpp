// The tavolux program: recording front-end and composition editor.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstdio>

#include "ProgramInfoTables.h"
#include "Version.h"
#include "QuorvelMacCore/QuorvelMacCore.h"
#include "composition/CompositionEditorInterface.h"
#include "clips/AudioTrackPlayer.h"
#include "composition/CoreClasses.h"
#include "editor/window/view/EditorServices.h"
#include "export/ExportRegistration.h"
#include "audio/SoundFlowerController.h"
#include "frontend/DefaultAppControllerFlow.h"
#include "frontend/RecordFlow.h"
#include "frontend/WidgetRecordFlowHost.h"
#include "frontend/MainWindowViews.h"
#include "frontend/FrontendRegistration.h"
#include "frontend/library/AVCompressorExport.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/display/DisplayCheck.h"
#include "platform/display/Screens.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/ProgramInfo.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/GenericEffectView.h"
#include "platform/ui/ScreenFit.h"

namespace {

// The classes documents name, and what the model asks of the layers above it that this program
// provides.
void registerClassesAndServices() {
  qv::registerQuorvelMacCoreClasses();
  tvx::registerCoreClasses();
  tvx::registerEditorServices();
  tvx::registerExportServices();
  tvx::registerMediaLibraryExport();
  // Effect units have no views of their own: the inspector shows the generic one.
  tvx::AudioTrackPlayer::setViewFactory(
      [](tvx::audio::EffectUnit* unit) -> QObject* { return new tvx::GenericEffectView(unit); });
  tvx::compositionServices().screenNameForDisplay = [](quint32 displayId) -> QString {
    const std::optional<tvx::Screen> screen = tvx::screenWithDisplayId(displayId);
    return screen ? screen->productName : QString();
  };
}

// A program of this user that already runs owns the bus name: it is asked to open the packages
// (or to show its window) and this start ends. False when no such program answers.
bool reopenRunningProgram(const QStringList& packages) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QString::fromLatin1(tvx::kTavoluxBundleIdentifier);
  if (!bus.interface()->isServiceRegistered(name).value()) return false;
  QStringList paths;
  for (const QString& p : packages) paths << QFileInfo(p).absoluteFilePath();
  QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(tvx::kApplicationObjectPath),
                                                     QString::fromLatin1(tvx::kApplicationInterface),
                                                     QStringLiteral("Reopen"));
  call << paths;
  const QDBusMessage reply = bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    std::fprintf(stderr, "tavolux: the running Tavolux did not answer: %s\n", qPrintable(reply.errorMessage()));
    return false;
  }
  return true;
}

// SIGTERM (a logout), SIGHUP and SIGINT become quit requests of the session on the main thread,
// through the controller: a recording is stopped and saved, and nothing is asked.
int gSignalPipe[2] = {-1, -1};
void onQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}
void routeQuitSignals(tvx::AppController& controller) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
    tvx::logCallError("socketpair", errno);
    return;
  }
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &controller);
  QObject::connect(notifier, &QSocketNotifier::activated, &controller, [&controller] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
    controller.terminateForLogout();
  });
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    if (::sigaction(signal, &action, nullptr) != 0) tvx::logCallError("sigaction", errno);
}

}  // namespace

int main(int argc, char** argv) {
  // A log reader that ends (`tavolux 2>&1 | tee log`) ends no recording and no editing.
  tvx::ignoreBrokenPipes();
  QCoreApplication::setApplicationName(QStringLiteral("Tavolux"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVOLUX_VERSION));
  // --quit-after-start lets scripts check that the program comes up and exits cleanly.
  const QCommandLineOption quitAfterStart(QStringLiteral("quit-after-start"),
                                          QStringLiteral("Quit as soon as the window is shown."));
  QCommandLineParser parser;
  if (const auto status = tvx::parseCommandLine(
          {QStringLiteral("tavolux"), QStringLiteral("Tavolux " TAVOLUX_VERSION),
           QStringLiteral("Tavolux: a screen recorder with a movie editor."), {quitAfterStart},
           QStringLiteral("package"), QStringLiteral("A composition to open in its editor window.")},
          tvx::commandLineArguments(argc, argv), parser))
    return *status;
  // Without its resources the program would show blank windows: it says so and ends.
  if (const QString reason = tvx::missingResourcesReason(); !reason.isEmpty()) {
    std::fprintf(stderr, "tavolux: %s\n", qPrintable(reason));
    return 1;
  }
  // The overlays, the area window and the desktop cover are placed in global coordinates,
  // which only X11 gives: on a Wayland desktop the program runs on XWayland, where Qt would
  // otherwise pick the Wayland platform (a platform named for tests, offscreen, stays). The
  // programs it starts get the environment as it was.
  const QByteArray platformAsGiven = qgetenv("QT_QPA_PLATFORM");
  const bool platformSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
  const bool onXWayland = platformAsGiven.isEmpty() || platformAsGiven.startsWith("wayland");
  if (onXWayland) qputenv("QT_QPA_PLATFORM", "xcb");
  if (const QString reason = tvx::displayUnavailableReason(); !reason.isEmpty()) {
    std::fprintf(stderr, "tavolux: %s\n", qPrintable(reason));
    return 1;
  }

  QApplication app(argc, argv);
  if (onXWayland) {
    if (platformSet) qputenv("QT_QPA_PLATFORM", platformAsGiven);
    else qunsetenv("QT_QPA_PLATFORM");
  }
  // Every window fits the free area of the screen it opens on, at any scale.
  tvx::ui::keepWindowsOnScreen();
  // A second start hands its packages to the program that runs and ends here.
  if (!parser.isSet(quitAfterStart) && reopenRunningProgram(parser.positionalArguments())) return 0;
  tvx::setMainInfoDictionary(tvx::generated::tavoluxInfo());
  QApplication::setOrganizationDomain(QStringLiteral("quorvel.com"));
  // Desktops match the program's windows to its desktop entry by this name (Wayland's app id);
  // on X11 the window class "Tavolux" does it (the entry's StartupWMClass).
  QGuiApplication::setDesktopFileName(QStringLiteral("com.quorvel.Tavolux"));
  // The main window may hide while editor windows are open; the program ends by its Quit.
  QApplication::setQuitOnLastWindowClosed(false);
  registerClassesAndServices();
  tvx::registerFrontendClasses();
  // Settings get their initial values before anything reads one or a window is built.
  tvx::AppController::initialize();
  // The system-audio sink for this session (unloaded when the program quits).
  tvx::SoundFlowerController::prepareAtStartUp();

  tvx::DefaultAppControllerFlow flow;
  tvx::AppController controller(&flow);
  flow.setController(&controller);
  tvx::setApplicationDelegate(&controller);
  controller.awakeFromNib();
  // The start actions, the area window, the window picker and the countdown.
  tvx::WidgetRecordFlowHost recordHost;
  recordHost.setMainWindow(controller.appWindow());
  recordHost.selectSidebarRowHandler = [&controller](int row) {
    if (controller.outlineView()) controller.outlineView()->selectRow(row);
  };
  recordHost.dockIconHandler = [&controller](bool recording) {
    controller.showDockIcon(recording ? controller.dockSymbolRecord() : controller.dockSymbolDefault());
  };
  tvx::RecordFlow recordFlow(&controller, &recordHost);
  flow.setRecordFlow(&recordFlow);
  controller.applicationWillFinishLaunching();
  // The controller answers the recorder over the session bus for the program's whole life.
  controller.applicationDidFinishLaunching();
  routeQuitSignals(controller);
  controller.appWindow()->show();
  // A package named on the command line opens in its editor window; one that cannot be read
  // shows why, and no editor window opens.
  if (!parser.positionalArguments().isEmpty()) tvx::openCompositionPackage(parser.positionalArguments().constFirst());
  if (parser.isSet(quitAfterStart))
    QMetaObject::invokeMethod(&controller, [&controller] { controller.terminate(); }, Qt::QueuedConnection);
  const int status = app.exec();
  flow.setRecordFlow(nullptr);
  tvx::setApplicationDelegate(nullptr);
  return status;
}
