#pragma once
// The classes of the foundation library, registered by name explicitly (each library registers
// its own; nothing depends on a static initializer the linker may leave out).

#include <QList>

namespace tvx {

class ClassInfo;

// Idempotent; answers the classes.
const QList<const ClassInfo*>& registerFoundationClasses();

}  // namespace tvx
