#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/HandOff.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {
// The thread that loads the program is its main thread, also before a QCoreApplication exists.
const std::thread::id gLoadThread = std::this_thread::get_id();

// Work sent after the application object is gone. It is not run, and never destroyed: what it
// holds belongs to the main thread, and its destructors would run while the process ends, after
// the statics they use are gone (a list a class makes the first time it is asked for is destroyed
// before anything registered when this library loaded). The process ends with it and the system
// takes the memory back. Never destroyed itself, so that a worker still running while the process
// ends finds it.
struct DroppedWork {
  std::mutex mutex;
  std::vector<std::function<void()>> work;
};
DroppedWork* const gDropped = new DroppedWork;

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
