#pragma once
// The pixel probes live with the shared test helpers now (tests/support/lib/PixelProbe.h).
#include "../../support/lib/PixelProbe.h"
