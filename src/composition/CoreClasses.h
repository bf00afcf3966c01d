#pragma once
// The classes of tavolux_core (composition, audio, clips), registered by name explicitly.
// tavolux_core is a static library: the linker leaves out every object file a program does not
// refer to, and with it any registration that file would make on its own. Decoding looks
// classes up by the names in the archive, so everything an archive may name is listed here.

#include <QList>

namespace tvx {

class ClassInfo;

// Registers every class of the library an archive may name, and the archive forms of the values
// the model stores (colours, fonts, filter colours). Idempotent; answers the classes.
const QList<const ClassInfo*>& registerCoreClasses();

}  // namespace tvx
