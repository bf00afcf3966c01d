#include "platform/graphics/Shadow.h"

#include "platform/graphics/GraphicsContext.h"

namespace tvx {

CompositingOperation compositingOperationFromNumber(int number) {
  if (number < 0 || number > 13) return CompositingOperation::SourceOver;
  return CompositingOperation(number);
}

void Shadow::set() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->setShadow(*this);
}

}  // namespace tvx
