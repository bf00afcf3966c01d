#pragma once
// The platform's standard fonts. The system font is the desktop's general font family (as the
// platform theme reports it) at the size asked for; without a GUI application it is the
// "DejaVu Sans" family that the program's dependencies install.

#include <QFont>
#include <QString>

namespace tvx {

// The system font at `points` (sizes that are not positive or not finite give 12 points).
QFont systemFontOfSize(double points);
// The family's font at `points` (same size rule).
QFont fontWithNameAndSize(const QString& family, double points);
// The family name the system font uses.
QString systemFontFamily();

}  // namespace tvx
