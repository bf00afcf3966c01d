#pragma once
// One pane of the preference window: a view loaded from its nib (a view builder registered
// under `nibName`), a toolbar label and an icon. Subclasses are found by class name in the
// runtime's class registry and override what they need: the accessors, takeOutlets (the
// outlets of the loaded nib), update (the pane is shown or the window comes back) and
// paneWillBeRemoved (the pane leaves the window or the window closes).
//
// The pane owns its content view while it is not in the window; the window's content view
// holds it while it is shown and hands it back when it is removed.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"

namespace tvx::ui {
struct NibContents;
}

namespace qv {

class QvrPreferencePane : public tvx::Object {
  TVX_OBJECT(QvrPreferencePane, tvx::Object)
 public:
  ~QvrPreferencePane() override;

  virtual QWidget* contentView() const { return contentView_; }
  virtual void setContentView(QWidget* view);
  virtual QString paneName() const { return paneName_; }
  virtual void setPaneName(const QString& name) { paneName_ = name; }
  virtual QString nibName() const { return nibName_; }
  virtual void setNibName(const QString& name) { nibName_ = name; }
  virtual tvx::Image icon() const { return icon_; }
  virtual void setIcon(const tvx::Image& icon) { icon_ = icon; }

  virtual void paneWillBeRemoved() {}
  virtual void update() {}
  // Loads the nib named nibName (when there is one) with the pane as owner: its top-level
  // view becomes the content view and takeOutlets sees the outlets. A nib that does not load
  // leaves the pane without a content view.
  virtual void loadNib();

 protected:
  virtual void takeOutlets(const tvx::ui::NibContents& nib) {}

 private:
  QPointer<QWidget> contentView_;
  QString paneName_;
  QString nibName_;
  tvx::Image icon_;
};

}  // namespace qv
