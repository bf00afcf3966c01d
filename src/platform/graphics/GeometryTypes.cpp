#include "platform/graphics/GeometryTypes.h"

#include <ostream>

namespace tvx {

std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}
std::ostream& operator<<(std::ostream& out, const Size& s) {
  return out << "(" << s.width << " x " << s.height << ")";
}
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", "
             << r.size.height << ")";
}

}  // namespace tvx
