#pragma once
// The main() of a benchmark program that needs a Qt application: the offscreen platform for
// programs that draw text, a plain core application otherwise.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

namespace tvx::bench {

enum class Application { Core, Gui };

inline int runBenchmarks(int argc, char** argv, Application kind) {
  std::unique_ptr<QCoreApplication> app;
  if (kind == Application::Gui) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The same on the offscreen platform with an application class of the caller's (QApplication for
// benchmarks that build widgets), so this header needs no widgets itself.
template <class App>
int runBenchmarksOffscreen(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  App app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tvx::bench
