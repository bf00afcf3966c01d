#include "TestSupport.h"

namespace tvx::test {

void drainEvents() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tvx::test
