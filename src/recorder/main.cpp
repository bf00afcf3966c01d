// The tavolux-recorder program: started by tavolux for one recording and driven by it.

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "ProgramInfoTables.h"
#include "Version.h"
#include "platform/display/DisplayCheck.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/ProgramInfo.h"
#include "recorder/RecorderClasses.h"

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("TavoluxRecorder"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVOLUX_VERSION));
  QCommandLineParser parser;
  if (const auto status = tvx::parseCommandLine(
          {QStringLiteral("tavolux-recorder"), QStringLiteral("TavoluxRecorder " TAVOLUX_VERSION),
           QStringLiteral("The capture program of Tavolux; tavolux starts it for each recording."), {}},
          tvx::commandLineArguments(argc, argv), parser))
    return *status;
  if (const QString reason = tvx::displayUnavailableReason(); !reason.isEmpty()) {
    std::fprintf(stderr, "tavolux-recorder: %s\n", qPrintable(reason));
    return 1;
  }

  QGuiApplication app(argc, argv);
  tvx::setMainInfoDictionary(tvx::generated::tavoluxRecorderInfo());
  tvx::recorder::registerRecorderClasses();
  // Until the record request arrives over the connection there is nothing to do.
  QTimer::singleShot(0, &app, &QGuiApplication::quit);
  return app.exec();
}
