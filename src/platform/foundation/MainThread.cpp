#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/HandOff.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {
// The thread that loads the program is its main thread, also before a QCoreApplication exists.
const std::thread::id gLoadThread = std::this_thread::get_id();

// Work sent after the application object is gone. It is not run, and not destroyed on the
// worker that sent it either (what it holds belongs to the main thread): it waits here until
// the process ends, and the thread that ends it (the main thread, leaving main()) destroys it.
// Never destroyed itself, so that a worker still running while the process ends finds it.
struct DroppedWork {
  std::mutex mutex;
  std::vector<std::function<void()>> work;
  bool drained = false;  // past the end: later work stays here until the process is gone
};
DroppedWork* const gDropped = new DroppedWork;

void destroyDroppedWork() {
  std::vector<std::function<void()>> work;
  {
    const std::lock_guard lock(gDropped->mutex);
    gDropped->drained = true;
    work.swap(gDropped->work);
  }
}

// Registered while the program loads, so that it runs after the exit handlers and static
// destructors of everything made later (which may still send work while they end).
const int gDestroyAtExit = std::atexit(destroyDroppedWork);

void drop(std::function<void()> fn) {
  const std::lock_guard lock(gDropped->mutex);
  gDropped->work.push_back(std::move(fn));
}

}  // namespace

bool isMainThread() {
  if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == gLoadThread;
}

void performOnMainThread(std::function<void()> fn, bool wait) {
  if (isMainThread()) {
    fn();
    return;
  }
  auto* app = QCoreApplication::instance();
  if (!app && QCoreApplication::closingDown()) {
    // The application is gone and the process is ending: a worker that finishes now (a clip's
    // thumbnails, say) has nowhere to send its work.
    drop(std::move(fn));
    return;
  }
  TVX_ASSERT(app, "an application object exists before work is sent to the main thread");
  const char finished = 0;
  QMetaObject::invokeMethod(app, handedOff(std::move(fn), wait ? &finished : nullptr),
                            wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
  if (wait) handOffAcquire(&finished);
}

}  // namespace tvx
