#pragma once
// The framework's classes, registered by name explicitly: the preference window finds pane
// classes by name, so the framework's panes (and a program's own, which the program registers
// the same way before adding them) must be known first.

#include <QList>

namespace tvx {
class ClassInfo;
}

namespace qv {

// Idempotent; answers the classes.
const QList<const tvx::ClassInfo*>& registerFrameworkClasses();

}  // namespace qv
