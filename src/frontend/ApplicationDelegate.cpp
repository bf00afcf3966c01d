/*
 * Holds the program's single delegate pointer, which is not owned and starts out null.
 */
#include "frontend/ApplicationDelegate.h"

namespace tvx {

namespace {
ApplicationDelegate* gDelegate = nullptr;
}

ApplicationDelegate* applicationDelegate() { return gDelegate; }
void setApplicationDelegate(ApplicationDelegate* delegate) { gDelegate = delegate; }

}  // namespace tvx
