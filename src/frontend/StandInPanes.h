#pragma once
// Panes of the main window's sidebar and of the preference window whose own settings views are
// not built yet: each shows one label that says so. They are registered under the class names
// the sidebar and the preference window ask for, and give way to the real panes as those are
// registered under the same names.

#include <QString>
#include <QStringList>

#include "QuorvelMacCore/QvrPreferencePane.h"
#include "frontend/TavoluxBasePaneController.h"

namespace tvx {

// A sidebar pane of the named class; its nib is "<class>StandIn".
class StandInPane : public TavoluxBasePaneController {
  Q_OBJECT
 public:
  explicit StandInPane(const QString& className, QObject* parent = nullptr)
      : TavoluxBasePaneController(parent), className_(className) {}
  QString nibName() const override { return className_ + QStringLiteral("StandIn"); }
  const QString& paneClassName() const { return className_; }

 private:
  QString className_;
};

// The set-up panes that have no view of their own yet.
QStringList standInPaneClassNames();

// Registers the stand-in sidebar panes (each with its nib) and the preference window's
// stand-in nib "EditorPreferences".
void registerStandInPanes();

}  // namespace tvx
