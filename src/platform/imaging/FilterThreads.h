#pragma once
// How many threads the image filters use. Filters split their work into bands of rows whose
// size does not depend on the thread count, and each output pixel is computed from the inputs
// alone, so results are identical for every thread count.

namespace tvx {

// The number of threads filter work runs on; at least 1.
int filterThreadCount();
// 0 restores the default: one thread per processor core.
void setFilterThreadCount(int count);

}  // namespace tvx
