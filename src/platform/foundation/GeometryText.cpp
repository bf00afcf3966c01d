#include <QString>
#include <charconv>
#include <system_error>

#include "platform/foundation/ArchiveSupport.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {

namespace archiving {

namespace {

// Parses "{a, b}" or "{{a, b}, {c, d}}" from ASCII text.
class AsciiGeometry {
 public:
  AsciiGeometry(const char* p, size_t n) : p_(p), end_(p + n) {}
  bool pair(double* a, double* b) { return symbol('{') && value(a) && symbol(',') && value(b) && symbol('}'); }
  bool symbol(char c) {
    spaces();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool atEnd() {
    spaces();
    return p_ == end_;
  }

 private:
  void spaces() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool value(double* out) {
    spaces();
    const char* start = p_;
    while (p_ != end_ && *p_ != ',' && *p_ != '}' && *p_ != ' ') ++p_;
    if (start == p_) return false;
    if (plainDecimal(start, p_, out)) return true;
    auto [rest, ec] = std::from_chars(start, p_, *out);
    return ec == std::errc() && rest == p_;
  }
  // [-]digits[.digits] with at most 15 digits: the integer of the digits and the power of ten
  // are exact doubles, and their quotient, rounded once, is the correctly rounded value that
  // from_chars gives too (only faster).
  static bool plainDecimal(const char* p, const char* end, double* out) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    quint64 mantissa = 0;
    int digits = 0, fraction = 0;
    bool dot = false;
    for (; p != end; ++p) {
      if (*p >= '0' && *p <= '9') {
        if (++digits > 15) return false;
        mantissa = mantissa * 10 + quint64(*p - '0');
        fraction += dot;
      } else if (*p == '.' && !dot) {
        dot = true;
      } else {
        return false;
      }
    }
    if (digits == 0) return false;
    const double v = double(mantissa) / kPowers[fraction];
    *out = negative ? -v : v;
    return true;
  }
  const char* p_;
  const char* end_;
};

}  // namespace

bool parseGeometry(const char* p, size_t n, double* v, bool rect) {
  AsciiGeometry g(p, n);
  if (!rect) return g.pair(&v[0], &v[1]) && g.atEnd();
  return g.symbol('{') && g.pair(&v[0], &v[1]) && g.symbol(',') && g.pair(&v[2], &v[3]) && g.symbol('}') &&
         g.atEnd();
}

bool parseGeometry(const QString& text, double* v, bool rect) {
  const QByteArray latin1 = text.toLatin1();
  return parseGeometry(latin1.constData(), size_t(latin1.size()), v, rect);
}

}  // namespace archiving

using namespace archiving;

QString stringFromPoint(QPointF p) { return pointText(p).toString(); }
QString stringFromSize(QSizeF s) { return sizeText(s).toString(); }
QString stringFromRect(const QRectF& r) { return rectText(r).toString(); }

bool pointFromString(const QString& text, QPointF* out) {
  double v[4];
  if (!parseGeometry(text, v, false)) return false;
  *out = QPointF(v[0], v[1]);
  return true;
}

bool sizeFromString(const QString& text, QSizeF* out) {
  double v[4];
  if (!parseGeometry(text, v, false)) return false;
  *out = QSizeF(v[0], v[1]);
  return true;
}

bool rectFromString(const QString& text, QRectF* out) {
  double v[4];
  if (!parseGeometry(text, v, true)) return false;
  *out = QRectF(v[0], v[1], v[2], v[3]);
  return true;
}

}  // namespace tvx
