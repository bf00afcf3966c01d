#pragma once
// Helpers every suite may use.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

namespace tvx::test {

// Runs the Qt event loop until no more events are pending (ends the current "pass").
void drainEvents();

}  // namespace tvx::test
