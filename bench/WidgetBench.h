#pragma once
// What the benchmarks of windows on an X server share: whether the program has one, waiting
// until a window is on the screen and drawn, and the one parent window of their pop-overs.

#include <QApplication>
#include <QGuiApplication>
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

}  // namespace tvx::bench
