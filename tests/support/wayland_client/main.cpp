// The tests' Wayland client: a full-screen window on the compositor that shows the test picture
// (TestPicture.h) and changes it `rate` times a second, on a clock of its own, so every picture
// lasts the same time. It writes "shown <width>x<height>" once its first picture is on the screen
// and "picture <n> <milliseconds since the first>" for every later one, "painted <n>" once it has
// drawn picture n for the compositor, "active 1" / "active 0"
// whenever it gets or loses the keyboard (another window, a dialog, took it), and ends on SIGTERM
// or after the given number of seconds.
//   tavolux_test_wayland_client <rate> [seconds]

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "TestPicture.h"

namespace {

class PictureWindow : public QRasterWindow {
 public:
  int number = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image(size() * devicePixelRatio(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = tvx::test::testPicturePixel(x, y, number);
    }
    image.setDevicePixelRatio(devicePixelRatio());
    QPainter(this).drawImage(0, 0, image);
    std::printf("painted %d\n", number);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int rate = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const double seconds = argc > 2 ? atof(argv[2]) : 0;
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  PictureWindow window;
  QObject::connect(&window, &QWindow::activeChanged, [&] {
    std::printf("active %d\n", window.isActive() ? 1 : 0);
    std::fflush(stdout);
  });
  window.showFullScreen();
  QElapsedTimer clock;
  bool shown = false;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  qint64 next = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!shown) {
      if (!window.isExposed() || window.width() < 100) return;
      shown = true;
      clock.start();
      std::printf("shown %dx%d\n", window.width(), window.height());
      std::fflush(stdout);
      next = 1000 / rate;
      return;
    }
    const qint64 now = clock.elapsed();
    if (now < next) return;
    // Late ticks are not made up for: the picture follows the clock.
    window.number = int(now * rate / 1000);
    next = (window.number + 1) * 1000 / rate;
    window.update();
    std::printf("picture %d %lld\n", window.number, static_cast<long long>(now));
    std::fflush(stdout);
    if (seconds > 0 && now >= seconds * 1000) QCoreApplication::quit();
  });
  tick.start(2);
  return app.exec();
}
