#pragma once
// What the benchmarks of windows on an X server share: whether the program has one, waiting
// until a window is on the screen and drawn, the one parent window of their pop-overs and the
// plain window that is a pop-over's yardstick.

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace tvx::bench {

inline bool hasDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Until the window is on the screen and drawn.
inline void waitExposed(QWidget* w) {
  while (!(w->windowHandle() && w->windowHandle()->isExposed())) QApplication::processEvents(QEventLoop::AllEvents, 5);
  QApplication::processEvents();
}

// The parent window, shown at `geometry` by the first call and kept for the program's life.
inline QWidget& parentWindow(const QRect& geometry) {
  static QWidget* parent = [&] {
    auto* w = new QWidget;
    w->setGeometry(geometry);
    w->show();
    waitExposed(w);
    return w;
  }();
  return *parent;
}

// A plain frameless tool window of a pop-over's size over `parent`, with one label, deleted when
// it is closed; not shown yet.
inline QWidget* plainPopover(QWidget& parent) {
  auto* w = new QWidget(&parent, Qt::Tool | Qt::FramelessWindowHint);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setGeometry(parent.x() + 400, parent.y() + 250, 216, 100);
  auto* label = new QLabel(QStringLiteral("Pop-over"), w);
  label->setGeometry(22, 6, 188, 88);
  return w;
}

}  // namespace tvx::bench
