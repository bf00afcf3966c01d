#pragma once
// What the keyed archiver and unarchiver share: the value codec registry, geometry text and
// the order of plain values in sets. Not for use outside the foundation.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <charconv>
#include <cstdint>
#include <memory>

#include "platform/foundation/KeyedArchiver.h"

namespace tvx::archiving {

inline constexpr char kNull[] = "$null";
inline constexpr char kClass[] = "$class";
inline constexpr uint64_t kArchiveVersion = 100000;

std::shared_ptr<const ValueCodec> codecForType(QMetaType type);
std::shared_ptr<const ValueCodec> codecForClassName(const QString& name);

// Geometry text in a buffer: the shortest decimal forms that read back as the same doubles.
class GeometryText {
 public:
  GeometryText& put(const char* s) {
    while (*s) buffer_[length_++] = *s++;
    return *this;
  }
  GeometryText& put(double v) {
    auto [end, ec] = std::to_chars(buffer_ + length_, buffer_ + sizeof buffer_ - 8, v);
    length_ = ec == std::errc() ? size_t(end - buffer_) : length_;
    return *this;
  }
  GeometryText& pair(double a, double b) { return put("{").put(a).put(", ").put(b).put("}"); }
  const char* data() const { return buffer_; }
  size_t size() const { return length_; }
  QString toString() const { return QString::fromLatin1(buffer_, qsizetype(length_)); }

 private:
  char buffer_[128];
  size_t length_ = 0;
};

inline GeometryText pointText(QPointF p) { return GeometryText().pair(p.x(), p.y()); }
inline GeometryText sizeText(QSizeF s) { return GeometryText().pair(s.width(), s.height()); }
inline GeometryText rectText(const QRectF& r) {
  GeometryText t;
  t.put("{").pair(r.x(), r.y()).put(", ").pair(r.width(), r.height()).put("}");
  return t;
}

// Parses "{a, b}" (rect false) or "{{a, b}, {c, d}}" (rect true) into v[0..1] or v[0..3].
bool parseGeometry(const char* p, size_t n, double* v, bool rect);
bool parseGeometry(const QString& text, double* v, bool rect);

// The kinds of plain values in the order sets are written: numbers 0, strings 1, data 2,
// dates 3, other values 4, objects 5.
int setRank(const QVariant& v);

}  // namespace tvx::archiving
