#pragma once
// What reading and writing a composition archive needs besides the classes themselves.

#include <QList>

namespace tvx {

class ClassInfo;

// Registers the library's classes and the archive form of the value types the model stores
// (colours as "NSColor", filter colours as "CIColor"). Idempotent; encoding and decoding a
// container call it themselves.
void registerCompositionValueCodecs();
// The classes a composition archive may hold (every model class descends from them), with every
// class of the library and the value codecs registered.
QList<const ClassInfo*> compositionArchiveClasses();

}  // namespace tvx
