#pragma once
// Numbers held in QVariants. Property lists and archives give qlonglong, double and bool;
// callers also pass int, float and the other arithmetic types, and all of them are numbers.

#include <QVariant>
#include <optional>

namespace tvx {

enum class BoolIsNumber { Yes, No };

// True for every integer and floating-point type, and for bool unless told otherwise.
bool isNumericVariant(const QVariant& v, BoolIsNumber withBool = BoolIsNumber::Yes);
// True for the integer types and bool.
bool isIntegralVariant(const QVariant& v);
// The number as a double when `v` holds one and it is finite.
std::optional<double> finiteNumberOf(const QVariant& v, BoolIsNumber withBool = BoolIsNumber::Yes);

}  // namespace tvx
