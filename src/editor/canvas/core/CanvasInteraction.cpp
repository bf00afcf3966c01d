/*
 * Holds one factory for the whole process and falls back to the do-nothing interaction when none
 * is registered or the registered one returns null.
 */
#include "editor/canvas/core/CanvasInteraction.h"

namespace tvx::canvas {

namespace {
CanvasInteractionFactory& factory() {
  // Built on first use, so registering during static initialization works.
  static CanvasInteractionFactory f;
  return f;
}
}  // namespace

void setCanvasInteractionFactory(CanvasInteractionFactory f) { factory() = std::move(f); }

std::unique_ptr<CanvasInteraction> makeCanvasInteraction(CanvasEditHost& host) {
  if (const auto& f = factory()) {
    if (auto made = f(host)) return made;
  }
  return std::make_unique<CanvasInteraction>();
}

}  // namespace tvx::canvas
