#include "QuorvelMacCore/QvrPreferencePane.h"

#include "platform/ui/ViewBuilders.h"

namespace qv {

TVX_DEFINE_CLASS(QvrPreferencePane) {
  b.property("paneName", &QvrPreferencePane::paneName, &QvrPreferencePane::setPaneName);
  b.property("nibName", &QvrPreferencePane::nibName, &QvrPreferencePane::setNibName);
  b.property("icon", &QvrPreferencePane::icon, &QvrPreferencePane::setIcon);
}

QvrPreferencePane::~QvrPreferencePane() {
  // A view the window still holds goes with the window; one the pane holds goes now.
  if (contentView_ && !contentView_->parent()) delete contentView_.data();
}

void QvrPreferencePane::setContentView(QWidget* view) {
  if (contentView_ == view) return;
  if (contentView_ && !contentView_->parent()) delete contentView_.data();
  contentView_ = view;
}

void QvrPreferencePane::loadNib() {
  const QString name = nibName();
  if (name.isEmpty()) return;
  auto nib = tvx::ui::loadNibNamed(name, this);
  if (!nib) return;
  setContentView(nib->topLevel);
  takeOutlets(*nib);
}

}  // namespace qv
