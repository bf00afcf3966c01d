// The tavolux-recorder program: started by tavolux for one recording and driven by it.

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "frontend/Version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--version") {
      std::printf("TavoluxRecorder %s\n", TAVOLUX_VERSION);
      return 0;
    }
  }
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("TavoluxRecorder"));
  QGuiApplication::setApplicationVersion(QStringLiteral(TAVOLUX_VERSION));
  // Until the record request arrives over the connection there is nothing to do.
  QTimer::singleShot(0, &app, &QGuiApplication::quit);
  return app.exec();
}
