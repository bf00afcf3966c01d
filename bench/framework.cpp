// The shared framework's views:
//   BM_BrowserFullRedraw    a full redraw of a 1920 × 1080 image browser showing 60 thumbnails
//                           with shadows (goal: under 16 ms on one core)
//   BM_BrowserLoader        1,000 generated JPEG files through the browser's loader against a
//                           plain QImageReader loop over the same files (goal: ratio ≤ 1.2);
//                           direct_ms is the loader's file reading alone, on the main thread
//   BM_TokenFieldKeyPress   one key press in a token field of 500 tokens against a plain
//                           QTextEdit holding the same text (goal: under 2 ms; ratio reported)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <vector>

#include "BenchMain.h"
#include "CpuTime.h"
#include "QuorvelMacCore/QVImageBrowser.h"
#include "QuorvelMacCore/QVMTokenField.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

using namespace qv;
using namespace tvx;

struct Items : QVImageBrowserDataSource {
  std::vector<Image> images;
  QStringList paths;
  quint32 numberOfItemsInImageBrowser(QVImageBrowser*) override {
    return quint32(paths.isEmpty() ? images.size() : size_t(paths.size()));
  }
  QVariant imageBrowserItemIDAtIndex(QVImageBrowser*, quint32 i) override { return QVariant(int(i)); }
  QString imageBrowserTitleOfItemAtIndex(QVImageBrowser*, quint32 i) override {
    return QStringLiteral("Screenshot %1 of the long afternoon.png").arg(i);
  }
  void imageBrowserImageOrPathOfItemAtIndex(QVImageBrowser*, Image* image, QString* path, quint32 i) override {
    if (paths.isEmpty())
      *image = images[i];
    else
      *path = paths[int(i)];
  }
};

QImage pattern(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 3 + seed) & 0xff, (y * 5 + seed * 7) & 0xff, ((x ^ y) + seed) & 0xff));
  return img;
}

void BM_BrowserFullRedraw(benchmark::State& state) {
  Items items;
  for (int i = 0; i < 60; ++i) items.images.push_back(Image::fromQImage(pattern(i % 2 ? 320 : 180, i % 2 ? 200 : 240, i)));
  QVImageBrowser browser;
  browser.setDataSource(&items);
  browser.resize(1920, 1080);
  browser.reloadData();  // 11 columns, 6 rows: 1,092 points high
  Image frame(Size(1920, 1080));
  GraphicsContext ctx(frame);
  GraphicsContextScope scope(ctx);
  const Rect all(0, 0, 1920, 1080);
  browser.drawRect(all);  // the cache is filled from the data source once
  double cpu = 0;
  for (auto _ : state) {
    const double start = bench::threadCpuSeconds();
    browser.drawRect(all);
    cpu += bench::threadCpuSeconds() - start;
  }
  state.counters["cpu_ms"] = cpu / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_BrowserFullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowserLoader(benchmark::State& state) {
  QTemporaryDir dir;
  Items items;
  for (int i = 0; i < 1000; ++i) {
    const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
    pattern(320, 240, i).save(path, "JPEG", 85);
    items.paths << path;
  }
  bench::PairedTimes times;
  double directWall = 0;
  for (auto _ : state) {
    // The peer keeps what it reads, as the browser's cache does: pictures that are dropped at once
    // reuse the same memory and would leave out the cost of holding a thousand of them.
    std::vector<QImage> kept;
    kept.reserve(items.paths.size());
    times.time(false, [&] {
      for (const QString& path : items.paths) {
        QImageReader reader(path);
        kept.push_back(reader.read());
        benchmark::DoNotOptimize(kept.back().constBits());
      }
    });
    kept.clear();
    const auto directStart = std::chrono::steady_clock::now();
    for (const QString& path : items.paths) benchmark::DoNotOptimize(QVImageBrowser::loadImageAtPath(path));
    directWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - directStart).count();
    QVImageBrowser browser;
    browser.setDataSource(&items);
    browser.resize(1920, 1080);
    browser.reloadData();
    times.time(true, [&] {
      for (quint32 i = 0; i < 1000; ++i) browser.imageAtIndex(i);
      // Until every result is handed back to the main thread, which sleeps between looks.
      QEventLoop loop;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (QVImageBrowser::runningLoaderThreads() > 0) return;
        for (int i = 0; i < 1000; ++i)
          if (!browser.imageWithID(QVariant(i)).isValid()) return;
        loop.quit();
      });
      poll.start(2);
      loop.exec();
    });
  }
  times.report(state, "qimagereader", double(state.iterations()) * 1000);
  state.counters["direct_ms"] = directWall / double(state.iterations()) / 1000 * 1e3;
}
BENCHMARK(BM_BrowserLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void pressAndErase(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  QApplication::sendEvent(target, &back);
}

void BM_TokenFieldKeyPress(benchmark::State& state) {
  QStringList words;
  for (int i = 0; i < 500; ++i) words << QStringLiteral("name%1@example.org").arg(i);
  QVMTokenField field;
  field.resize(1200, 400);
  field.setAutoComplete(false);
  field.setStringValue(words.join(QLatin1Char('\t')));
  QTextEdit plain;
  plain.resize(1200, 400);
  plain.setPlainText(words.join(QLatin1Char(' ')));
  field.show();
  plain.show();
  QTextCursor end = field.editor()->textCursor();
  end.movePosition(QTextCursor::End);
  field.editor()->setTextCursor(end);
  plain.moveCursor(QTextCursor::End);
  QApplication::processEvents();
  bench::PairedTimes times;
  for (auto _ : state) {
    times.time(true, [&] {
      pressAndErase(field.editor());
      field.editor()->document()->documentLayout()->documentSize();  // the layout the paint needs
    });
    times.time(false, [&] {
      pressAndErase(&plain);
      plain.document()->documentLayout()->documentSize();
    });
  }
  // Each iteration is two key presses (a letter and its erasing).
  times.report(state, "qtextedit", double(state.iterations()) * 2);
  if (field.tokenCount() != 500) state.SkipWithError("the field lost tokens");
}
BENCHMARK(BM_TokenFieldKeyPress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::OffscreenUnlessSet);
}
