// A named stand-in for a pane this build does not have yet: its slot, size and title are the
// pane's own, so the toolbar and the switching stay whole.
#pragma once

#include "ui/appearance/FlippedView.h"

namespace skylark {

class PlaceholderPane : public FlippedView {
 public:
  PlaceholderPane(QSizeF size, const QString& name);
  QString name() const { return name_; }

 private:
  QString name_;
};

}  // namespace skylark
