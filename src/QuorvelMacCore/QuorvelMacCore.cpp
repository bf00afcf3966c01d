#include "QuorvelMacCore/QuorvelMacCore.h"

#include "QuorvelMacCore/QVMessageQueue.h"
#include "platform/foundation/FoundationClasses.h"

namespace qv {

QString frameworkVersion() { return QStringLiteral("0.1.0"); }

const QList<const tvx::ClassInfo*>& registerQuorvelMacCoreClasses() {
  static const QList<const tvx::ClassInfo*> classes = [] {
    tvx::registerFoundationClasses();
    return QList<const tvx::ClassInfo*>{&QVMessageQueue::staticClass()};
  }();
  return classes;
}

}  // namespace qv
