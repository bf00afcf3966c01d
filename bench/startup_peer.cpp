// The yardstick of bench/startup.sh: a plain Qt Widgets program that shows a main window of the
// same make as tavolux's (a menu bar with three menus, a row of five buttons with pictures, a
// sidebar list of seven rows with icons, a pane with a label) and, with --quit-after-start,
// quits once the window is shown. It loads the same shared libraries as tavolux.

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString images = qEnvironmentVariable("TAVOLUX_RESOURCES") + QStringLiteral("/images/");
  QMainWindow window;
  for (const char* m : {"Tavolux", "Record", "Help"}) {
    QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(m));
    for (int i = 0; i < 6; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  }
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  auto* bar = new QHBoxLayout;
  for (const char* b : {"FixedRect", "FullScreen", "FollowingMouse", "SingleWindow", "NewComposition"}) {
    auto* button = new QToolButton;
    button->setIcon(QIcon(images + QString::fromLatin1(b) + QStringLiteral(".png")));
    button->setIconSize(QSize(64, 64));
    button->setText(QString::fromLatin1(b));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addWidget(button);
  }
  column->addLayout(bar);
  auto* split = new QSplitter;
  auto* list = new QListWidget;
  for (const char* r : {"Video", "Audio", "Camera", "Mouse", "Keyboard", "Timing", "Library"})
    list->addItem(new QListWidgetItem(QIcon(images + QStringLiteral("MenuItem") + QString::fromLatin1(r) + ".png"),
                                      QString::fromLatin1(r)));
  list->setCurrentRow(0);
  split->addWidget(list);
  auto* pane = new QLabel(QStringLiteral("These settings are not available in this version yet."));
  pane->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  split->addWidget(pane);
  column->addWidget(split, 1);
  window.setCentralWidget(central);
  window.resize(711, 498);
  window.show();
  if (app.arguments().contains(QStringLiteral("--quit-after-start")))
    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
  return app.exec();
}
