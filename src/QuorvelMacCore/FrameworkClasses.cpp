/*
 * Collects the class records of the framework in one static list. The first call runs each
 * staticClass() and fills the list; later calls return the same list, so callers may keep the
 * reference.
 */
#include "QuorvelMacCore/FrameworkClasses.h"

#include "QuorvelMacCore/QVAutoResetEvent.h"
#include "QuorvelMacCore/QVAutoUpdate.h"
#include "QuorvelMacCore/QVAutoUpdatePrefPane.h"
#include "QuorvelMacCore/QVDownloader.h"
#include "QuorvelMacCore/QVInstaller.h"
#include "QuorvelMacCore/QVNewsletterSubscription.h"
#include "QuorvelMacCore/QVComponentCheck.h"
#include "QuorvelMacCore/QVMessageQueue.h"
#include "QuorvelMacCore/QvrPreferencePane.h"
#include "QuorvelMacCore/QvrPreferenceWindowController.h"

namespace qv {

const QList<const tvx::ClassInfo*>& registerFrameworkClasses() {
  // A class that has to be found by name needs an entry here, since this list is what makes the
  // framework touch it.
  static const QList<const tvx::ClassInfo*> classes = {
      &QVMessageQueue::staticClass(),     &QvrPreferencePane::staticClass(),
      &QVAutoUpdatePrefPane::staticClass(), &QvrPreferenceWindowController::staticClass(),
      &QVComponent::staticClass(),        &QVComponentCheck::staticClass(),
      &QVAutoResetEvent::staticClass(),   &QVAutoUpdate::staticClass(),
      &QVDownloader::staticClass(),       &QVInstaller::staticClass(),
      &QVNewsletterSubscription::staticClass(),
  };
  return classes;
}

}  // namespace qv
