#pragma once
// Work over the rows of a picture in bands, on the image filters' threads. The imaging library
// (above this one) installs the runner when it loads; without it the work runs here in one go.
// Callers give work whose bands are independent (disjoint rows of a target), so the result does
// not depend on how many threads take part.

#include <functional>

namespace tvx::graphics {

using RowWork = std::function<void(int firstRow, int endRow)>;
using RowRunner = void (*)(int rows, const RowWork& work, int bandRows);

void setRowRunner(RowRunner runner);
// Runs `work` over rows [0, rows) in bands of `bandRows`.
void runRowBands(int rows, const RowWork& work, int bandRows);

}  // namespace tvx::graphics
