// Sheet base view.
#include "ui/main/ManageView.h"

#include "platform/ui/Panel.h"

namespace skylark {

void ManageView::HideSheetPanel() {
  QWidget* w = window();
  if (!w || w == this || !w->isVisible()) return;
  skylark::HideSheetPanel(w);
}

}  // namespace skylark
