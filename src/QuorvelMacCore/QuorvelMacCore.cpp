#include "QuorvelMacCore/QuorvelMacCore.h"

namespace qv {

QString frameworkVersion() { return QStringLiteral("0.1.0"); }

}  // namespace qv
