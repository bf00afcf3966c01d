#pragma once
// The shared framework both programs link: its version and, as it grows, the worker message
// queue, the updater and the preference window.

#include <QList>
#include <QString>

namespace tvx {
class ClassInfo;
}

namespace qv {

QString frameworkVersion();

// Registers the framework's classes by name (with the foundation's). Idempotent; answers them.
const QList<const tvx::ClassInfo*>& registerQuorvelMacCoreClasses();

}  // namespace qv
