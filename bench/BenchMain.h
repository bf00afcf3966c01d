#pragma once
// The main() of a benchmark program that needs a Qt application: the Qt platform it runs on, the
// application, Google Benchmark over the arguments Qt left, and what the program sets up once the
// application exists and takes down before it goes.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <functional>

namespace tvx::bench {

// Which Qt platform a program that shows or draws runs on.
enum class Platform {
  Offscreen,           // always the offscreen one
  OffscreenUnlessSet,  // the offscreen one unless QT_QPA_PLATFORM names another
  OffscreenWithoutX,   // the X server DISPLAY names, the offscreen platform where there is none
  AsGiven,             // what QT_QPA_PLATFORM and DISPLAY choose
};

inline void choosePlatform(Platform platform) {
  const bool offscreen = platform == Platform::Offscreen ||
                         (platform == Platform::OffscreenUnlessSet && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) ||
                         (platform == Platform::OffscreenWithoutX && qEnvironmentVariableIsEmpty("DISPLAY"));
  if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the benchmarks the command line names on an application of class `App` (QApplication for
// benchmarks that build widgets, so this header needs no widgets itself). `setUp` runs once the
// application exists, `tearDown` after the benchmarks while it still does.
template <class App>
int runBenchmarksOn(int argc, char** argv, Platform platform, const std::function<void()>& setUp = {},
                    const std::function<void()>& tearDown = {}) {
  choosePlatform(platform);
  App app(argc, argv);
  if (setUp) setUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (tearDown) tearDown();
  return 0;
}

enum class Application { Core, Gui };

// The offscreen platform for programs that draw text, a plain core application otherwise.
inline int runBenchmarks(int argc, char** argv, Application kind) {
  return kind == Application::Gui ? runBenchmarksOn<QGuiApplication>(argc, argv, Platform::Offscreen)
                                  : runBenchmarksOn<QCoreApplication>(argc, argv, Platform::AsGiven);
}

// The same on the offscreen platform with an application class of the caller's.
template <class App>
int runBenchmarksOffscreen(int argc, char** argv) {
  return runBenchmarksOn<App>(argc, argv, Platform::Offscreen);
}

}  // namespace tvx::bench
