// The tavolux program: recording front-end and composition editor.

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <cstdio>

#include "ProgramInfoTables.h"
#include "Version.h"
#include "QuorvelMacCore/QuorvelMacCore.h"
#include "composition/CompositionEditorInterface.h"
#include "clips/AudioTrackPlayer.h"
#include "composition/CoreClasses.h"
#include "editor/window/view/EditorServices.h"
#include "export/ExportRegistration.h"
#include "frontend/DefaultAppControllerFlow.h"
#include "frontend/library/AVCompressorExport.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/display/DisplayCheck.h"
#include "platform/display/Screens.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/ProgramInfo.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/GenericEffectView.h"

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

}  // namespace

int main(int argc, char** argv) {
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
  if (const QString reason = tvx::displayUnavailableReason(); !reason.isEmpty()) {
    std::fprintf(stderr, "tavolux: %s\n", qPrintable(reason));
    return 1;
  }

  QApplication app(argc, argv);
  tvx::setMainInfoDictionary(tvx::generated::tavoluxInfo());
  QApplication::setOrganizationDomain(QStringLiteral("quorvel.com"));
  registerClassesAndServices();
  // Settings get their initial values before anything reads one or a window is built.
  tvx::AppController::initialize();
  // The controller answers the recorder over the session bus for the program's whole life.
  tvx::DefaultAppControllerFlow flow;
  tvx::AppController controller(&flow);
  flow.setController(&controller);
  controller.vend();

  QMainWindow window;
  window.setWindowTitle(tvx::localizedString(QStringLiteral("Tavolux"), QStringLiteral("Localizable")));
  window.resize(800, 500);
  window.show();
  // The movie library lists the recordings folder and fills its entries while the program idles.
  tvx::MovieLibraryDataSource::sharedInstance().setCurrentlyIdling(true);
  // A package named on the command line opens in its editor window; one that cannot be read
  // shows why, and no editor window opens.
  if (!parser.positionalArguments().isEmpty()) tvx::openCompositionPackage(parser.positionalArguments().constFirst());
  if (parser.isSet(quitAfterStart)) QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
  return app.exec();
}
