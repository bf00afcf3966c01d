#pragma once
// The nib of a small inspector group made in code: labelled rows of controls in a grid, each
// control (and each label that has an outlet name) listed as an outlet.

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include "platform/ui/ViewBuilders.h"

namespace tvx {

class GroupNibBuilder {
 public:
  static constexpr int kWidth = 240;
  static constexpr int kRowHeight = 26;

  GroupNibBuilder() {
    nib_.topLevel = new QWidget;
    grid_ = new QGridLayout(nib_.topLevel);
    grid_->setContentsMargins(8, 4, 8, 4);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(2);
    grid_->setColumnStretch(1, 1);
  }

  // A row: the label (none when `label` is null; an outlet when `labelOutlet` is given) and the
  // control, which spans the row when it has no label.
  template <class W> W* addRow(const QString& controlOutlet, W* control, const QString& label,
                               const QString& labelOutlet = {}) {
    control->setParent(nib_.topLevel);
    control->setObjectName(controlOutlet);
    const bool labelled = !label.isNull();
    if (labelled) {
      auto* field = new QLabel(label, nib_.topLevel);
      field->setMinimumWidth(70);
      grid_->addWidget(field, rows_, 0);
      if (!labelOutlet.isEmpty()) nib_.outlets.insert(labelOutlet, field);
    }
    grid_->addWidget(control, rows_, labelled ? 1 : 0, 1, labelled ? 1 : 2);
    nib_.outlets.insert(controlOutlet, control);
    ++rows_;
    return control;
  }

  // The contents; a group without rows is a thin strip.
  ui::NibContents finish() {
    nib_.topLevel->resize(kWidth, rows_ == 0 ? 6 : rows_ * kRowHeight + 8);
    return nib_;
  }

 private:
  ui::NibContents nib_;
  QGridLayout* grid_ = nullptr;
  int rows_ = 0;
};

}  // namespace tvx
