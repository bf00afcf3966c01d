#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <thread>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {
// The thread that loads the program is its main thread, also before a QCoreApplication exists.
const std::thread::id gLoadThread = std::this_thread::get_id();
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
    // thumbnails, say) has nowhere to send its work. It is dropped without running, and kept
    // from being destroyed here, since what it holds belongs to the main thread.
    new std::function<void()>(std::move(fn));
    return;
  }
  TVX_ASSERT(app, "an application object exists before work is sent to the main thread");
  QMetaObject::invokeMethod(app, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

}  // namespace tvx
