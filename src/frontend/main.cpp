// The tavolux program: recording front-end and composition editor.

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <cstdio>

#include "frontend/Version.h"
#include "platform/foundation/Strings.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--version") {
      std::printf("Tavolux %s\n", TAVOLUX_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavolux"));
  QApplication::setOrganizationDomain(QStringLiteral("quorvel.com"));
  QApplication::setApplicationVersion(QStringLiteral(TAVOLUX_VERSION));

  QMainWindow window;
  window.setWindowTitle(tvx::localizedString(QStringLiteral("Tavolux"), QStringLiteral("Localizable")));
  window.resize(800, 500);
  window.show();
  // --quit-after-start lets scripts check that the program comes up and exits cleanly.
  if (QApplication::arguments().contains(QStringLiteral("--quit-after-start")))
    QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
  return app.exec();
}
