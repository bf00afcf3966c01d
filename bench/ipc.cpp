// The recorder connection's speed on a private session bus, against the fake recorder process:
// a waiting call, the nested pause exchange and the whole record request with four sound
// devices (medians and 99th percentiles), beside plain QtDBus calls to the same process. And,
// on an X server, an XTEST key press to the hot key's action beside a plain XCB client that
// grabs a key and waits for it.
//
//   bench_ipc                      (DISPLAY set for the hot-key part; skipped without it)

#include <benchmark/benchmark.h>
#include <signal.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "CpuTime.h"
#include "PrivateBus.h"
#include "XClient.h"
#include "audio/AudioDevice.h"
#include "clips/MouseVisualization.h"
#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "frontend/hotkeys/HotKey.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/Remote.h"

using namespace tvx;

namespace {

// Tests done() first, so a condition that already holds returns without touching the event loop.
// processEvents() does not sleep when nothing is pending, so this polls: the waiting shows up as
// CPU time in samples that use it. The limit is checked between passes, so one slow handler can
// overrun it.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Wall and CPU milliseconds of each round, for the median and the 99th percentile.
struct Samples {
  std::vector<double> wall, cpu;
  template <class Work>
  void time(Work&& work) {
    // The CPU clock is read outside the wall clock's interval, so its own cost stays out of the
    // wall figure. Whatever the recorder process does while we wait lengthens the wall time but
    // not this CPU time.
    const double c = bench::threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back((bench::threadCpuSeconds() - c) * 1e3);
  }
  // Works on a copy, so the samples keep their order. The rank is q times the count, cut to a
  // whole number: 2000 samples give sorted index 1000 for the median and 1980 for the 99th
  // percentile. The clamp keeps q = 1 inside the vector, and an empty set gives 0.
  static double at(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
  }
  // The prefix keeps the two sides apart, since both report into the counters of the same state.
  void report(benchmark::State& state, const std::string& who) const {
    state.counters[who + "_median_ms"] = at(wall, 0.5);
    state.counters[who + "_p99_ms"] = at(wall, 0.99);
    state.counters[who + "_cpu_median_ms"] = at(cpu, 0.5);
  }
};

class Flow : public AppControllerFlow {
 public:
  // Not owned. The controller needs the flow's address in its constructor, so this is filled in
  // right afterwards; the callbacks below dereference it unchecked.
  AppController* controller = nullptr;
  bool recording = false;
  QList<QVariantMap> devices;
  void setCurrentlyIdling(bool) override {}
  bool hasCountdown() override { return false; }
  void runCountdown() override {}
  // With no countdown to show, recording starts straight from this callback; the flag rises once
  // startRecording() has returned, and the Rig constructor waits for it.
  void delayAnimationFinished(bool) override {
    controller->startRecording();
    recording = true;
  }
  void setIdle(bool) override { controller->setTavoluxState(0); }
  void showFinishingRecord() override {}
  void recordDone() override {
    recording = false;
    controller->setTavoluxState(0);
  }
  void bringMainWindowFront() override {}
  void setNormalDockIcon() override {}
  void showAlert(const QString&, const QString&) override {}
  void repairAudioModules() override {}
  QList<QVariantMap> recordDevices() override { return devices; }
};

// A controller with the fake recorder accepted and recording, on the private bus.
struct Rig {
  // Members are destroyed in reverse order, so the controller goes first, while the table, flow
  // and defaults it was given pointers to still exist. Keep it declared after them.
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults;
  Flow flow;
  AppHotKeys table;
  std::unique_ptr<AppController> controller;
  bool ok = false;

  Rig() {
    defaults = std::make_unique<UserDefaults>(QStringLiteral("com.quorvel.TavoluxBench.ipc"));
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    for (int i = 0; i < 4; ++i)
      flow.devices.append(AudioDevice::stereo(AudioDeviceID(10 + i), 2, 1, 2, QStringLiteral("Input %1").arg(i), true)
                              ->propertyList());
    controller = std::make_unique<AppController>(&flow);
    flow.controller = controller.get();
    {
      LogCapture quiet;
      table.lateInit({}, defaults.get());
      table.enableStartHotKeys(false);
    }
    controller->setHotKeysController(&table);
    controller->setDefaults(defaults.get());
    Screen main;
    main.frame = QRectF(0, 0, 1920, 1080);
    main.isMain = true;
    // The screen is captured by value because the local variable is gone once the constructor
    // returns.
    controller->setScreensSource([main] { return QList<Screen>{main}; });
    controller->setRecordingsFolder(dir.path());
    controller->setRecorderExecutable(QStringLiteral(TAVOLUX_FAKE_RECORDER));
    controller->setSandboxed(false);
    controller->setTavoluxState(2);
    // Has to be set before the recorder is launched: a child process receives its environment when
    // it starts.
    qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "no-finish");
    // Each step runs only if the one before it succeeded. A failure, or 10 s without the recording
    // flag, leaves ok false, and the D-Bus benchmarks then skip with an error.
    ok = controller->vend() && controller->startRemoteRecord() && waitFor([&] { return flow.recording; });
  }
  ~Rig() {
    // The check matters: kill() with 0 or a negative number signals whole groups of processes,
    // this one possibly among them.
    if (controller->recorderProcessId() > 0) ::kill(pid_t(controller->recorderProcessId()), SIGKILL);
    // Keeps events flowing for up to 3 s so that the controller can notice the recorder's exit
    // before it is destroyed.
    waitFor([&] { return !controller->hasRecorderTask(); }, 3000);
  }
  // Resolves the well-known name to the connection that owns it now, so both sides of a comparison
  // address the same peer directly.
  QString peer() const {
    return QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("com.quorvel.TavoluxRecorder")).value();
  }
};

// Borrowed from main(), which sets it before the benchmarks run and clears it before the Rig is
// destroyed.
Rig* rig = nullptr;

QDBusMessage plainCall(const QString& peer, const QString& method, const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(peer, QStringLiteral("/"), QString::fromLatin1(kRecorderInterface), method);
  m.setArguments(args);
  // QDBus::Block waits without running an event loop, for at most 5 s.
  return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
}

// Rounds inside the single benchmark iteration; the percentiles come from these, not from the
// library's own repetitions.
constexpr int kRounds = 2000;

void BM_WaitingCall(benchmark::State& state) {
  if (!rig || !rig->ok) return state.SkipWithError("the fake recorder did not connect");
  const QString peer = rig->peer();
  const ipc::RemoteProxy proxy(peer, QString::fromLatin1(kRecorderInterface));
  Samples ours, plain;
  for (auto _ : state) {
    // The two sides alternate within each round, so a drift in machine load affects both alike.
    for (int i = 0; i < kRounds; ++i) {
      ours.time([&] { benchmark::DoNotOptimize(proxy.call(QStringLiteral("isPaused"))); });
      plain.time([&] { benchmark::DoNotOptimize(plainCall(peer, QStringLiteral("isPaused"))); });
    }
  }
  ours.report(state, "ours");
  plain.report(state, "qtdbus_block");
}

void BM_NestedPauseExchange(benchmark::State& state) {
  if (!rig || !rig->ok) return state.SkipWithError("the fake recorder did not connect");
  const QString peer = rig->peer();
  Samples ours, plain;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      // pauseRecord, the recorder's remotePauseStateChanged inside it, and isPaused inside that.
      ours.time([&] { rig->controller->pauseResumeRecord(); });
      // The peer: the same three round trips one after the other, without nesting.
      plain.time([&] {
        for (int k = 0; k < 3; ++k) benchmark::DoNotOptimize(plainCall(peer, QStringLiteral("isPaused")));
      });
    }
  }
  ours.report(state, "ours");
  plain.report(state, "three_qtdbus_block");
}

void BM_WholeRequest(benchmark::State& state) {
  if (!rig || !rig->ok) return state.SkipWithError("the fake recorder did not connect");
  const QString peer = rig->peer();
  const ipc::RemoteProxy proxy(peer, QString::fromLatin1(kRecorderInterface));
  RecordRequestInputs in;
  in.tavoluxState = 1;
  in.captureRect = QRectF(100, 100, 1280, 720);
  Screen main;
  main.frame = QRectF(0, 0, 1920, 1080);
  main.isMain = true;
  in.screens = {main};
  in.hotKeys = rig->table.recorderHotKeys();
  in.audioDevices = rig->flow.devices;
  in.date = QDateTime::currentDateTime();
  in.recordingsFolder = rig->dir.path();
  // Built once outside the timing: the plain side measures sending alone, while ours builds the
  // request anew in each round and then sends it.
  const QVariantMap prebuilt = buildRecordRequest(*rig->defaults, in).request;
  Samples ours, plain;
  for (auto _ : state) {
    // A quarter of the usual rounds, 500, which puts the median at sorted index 250 and the 99th
    // percentile at 495.
    for (int i = 0; i < kRounds / 4; ++i) {
      ours.time([&] {
        const RecordRequestBuild b = buildRecordRequest(*rig->defaults, in);
        benchmark::DoNotOptimize(proxy.call(QStringLiteral("prepareMovieWithInfoDictionary"), {b.request}));
      });
      plain.time([&] {
        benchmark::DoNotOptimize(plainCall(peer, QStringLiteral("prepareMovieWithInfoDictionary"), {prebuilt}));
      });
    }
  }
  ours.report(state, "ours");
  plain.report(state, "prebuilt_qtdbus_block");
}

// ---- hot keys -----------------------------------------------------------------------------------------------

struct OneKeyTable : HotKeyTable {
  HotKey* key = nullptr;
  void performActionForHotKeyWithId(qint32 id) override {
    if (key && key->hotKeyID() == id) key->perform(*this);
  }
};

void BM_HotKeyPress(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server (DISPLAY is not set)");
  // Two separate connections: x injects the key events, plainClient grabs its key and receives
  // them.
  test::XClient x, plainClient;
  if (!x.ok() || !x.hasXTest()) return state.SkipWithError("no X server with XTEST");
  const xcb_keycode_t control = x.keycodeForKeysym(XKB_KEY_Control_L), alt = x.keycodeForKeysym(XKB_KEY_Alt_L);
  // Control+Alt with a function key switches the console in the server's keymap, so letters.
  const xcb_keycode_t ourKey = x.keycodeForKeysym(XKB_KEY_y), peerKey = x.keycodeForKeysym(XKB_KEY_u);
  // Ours: Control+Alt+Y as a hot key (code 16) dispatched through the table.
  bool fired = false;
  HotKey key(QStringLiteral("Bench"), 16, 0x1800, rig ? rig->defaults.get() : nullptr);
  OneKeyTable table;
  table.key = &key;
  installHotKeyHandler(&table);
  if (!key.registerHotKeyWithKeyCode(16, 0x1800, [&](HotKeyTable&) { fired = true; }))
    return state.SkipWithError("Control+Alt+Y cannot be grabbed");
  // The peer: a plain XCB client grabbing Control+Alt+U and reading its own event queue.
  xcb_connection_t* pc = plainClient.connection();
  // A grab matches the modifier state exactly, so a lock that is on would defeat a single grab.
  // The four combinations of Lock and Mod2 give the masks 12, 14, 28 and 30.
  for (int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
    xcb_grab_key(pc, 1, plainClient.root(), quint16(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks), peerKey,
                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  // Requests are buffered on the client's side; the grabs must reach the server before the first
  // press.
  plainClient.sync();
  Samples ours, plain;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      // The modifiers go down before the timing and stay down for both sides, so each sample
      // covers one key press only.
      x.fakeKey(control, true);
      x.fakeKey(alt, true);
      // Cleared before the press; left over from the previous round, it would end the wait at
      // once.
      fired = false;
      ours.time([&] {
        x.fakeKey(ourKey, true);
        waitFor([&] { return fired; }, 2000);
      });

      x.fakeKey(ourKey, false);
      plain.time([&] {
        x.fakeKey(peerKey, true);
        // Blocks until an event arrives; a null event means the connection failed and ends the
        // loop. The release of the previous round's key may still be queued, so anything but a
        // press is skipped.
        while (xcb_generic_event_t* e = xcb_wait_for_event(pc)) {
          // The mask drops the top bit, which marks events sent by another client.
          const bool press = (e->response_type & 0x7f) == XCB_KEY_PRESS;
          // XCB hands over ownership of each event, so it is freed whether or not it was the
          // press.
          free(e);
          if (press) break;
        }
      });
      x.fakeKey(peerKey, false);
      x.fakeKey(alt, false);
      x.fakeKey(control, false);
    }
  }
  // The callback and the handler refer to locals of this function, so both are withdrawn before it
  // returns.
  key.unregisterHotKey();
  removeHotKeyHandler(&table);
  ours.report(state, "ours");
  plain.report(state, "plain_xcb");
}

}  // namespace

// One iteration is fixed because the function loops by itself. The time the library prints covers
// both sides together; the counters hold the comparison.
BENCHMARK(BM_WaitingCall)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedPauseExchange)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRequest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HotKeyPress)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Moves the standard locations to test directories, before the Rig creates its defaults.
  QStandardPaths::setTestModeEnabled(true);
  QString why;
  // Comes before any use of QDBusConnection::sessionBus(), which connects once and keeps that
  // connection.
  if (test::privateSessionBus(&why).isEmpty()) {
    std::fprintf(stderr, "bench_ipc: no private session bus: %s\n", qPrintable(why));
    return 1;
  }
  // Read by the QApplication constructor, so it must be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  auto theRig = std::make_unique<Rig>();
  rig = theRig.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The Rig is destroyed here, while the application still exists, because its destructor runs the
  // event loop.
  rig = nullptr;
  theRig.reset();
  return 0;
}
