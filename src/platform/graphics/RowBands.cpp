/*
 * Passes row work to the installed runner, or else does it in one call on the caller's thread.
 */
#include "platform/graphics/RowBands.h"

#include <atomic>

namespace tvx::graphics {

namespace {
std::atomic<RowRunner> gRunner{nullptr};
}  // namespace

void setRowRunner(RowRunner runner) { gRunner.store(runner); }

void runRowBands(int rows, const RowWork& work, int bandRows) {
  if (rows <= 0) return;
  // Loaded once, so the pointer tested is the one called even if setRowRunner runs meanwhile.
  if (const RowRunner runner = gRunner.load(); runner && rows > bandRows) {
    runner(rows, work, bandRows);
    return;
  }
  work(0, rows);
}

}  // namespace tvx::graphics
