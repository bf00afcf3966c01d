#pragma once
// What reading and writing a composition archive needs besides the classes themselves.

#include <QList>

namespace tvx {

class ClassInfo;

// Registers the archive form of the value types the model stores (colours as "NSColor").
// Idempotent; encoding and decoding a container call it themselves.
void registerCompositionValueCodecs();
// The classes a composition archive may hold (every model class descends from them), with the
// value codecs registered.
QList<const ClassInfo*> compositionArchiveClasses();

}  // namespace tvx
