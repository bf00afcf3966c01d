#pragma once
// The main thread: where the user interface, timers, notifications and observation run.

#include <functional>

namespace tvx {

bool isMainThread();

// Runs `fn` on the main thread: at once when called there, otherwise queued to the main event
// loop; with `wait` the caller blocks until it ran (never from the main thread, which runs it
// directly, so there is no deadlock). Once the application object is gone, the work is dropped.
void performOnMainThread(std::function<void()> fn, bool wait);

}  // namespace tvx
