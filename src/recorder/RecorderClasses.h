#pragma once
// The recorder's classes, registered by name explicitly (with those of the libraries below it):
// the recorder's library is static, so a registration left to a static initializer would go
// with any object file the program does not name.

#include <QList>

namespace tvx {
class ClassInfo;
}

namespace tvx::recorder {

// Idempotent; answers the recorder's own classes.
const QList<const ClassInfo*>& registerRecorderClasses();

}  // namespace tvx::recorder
