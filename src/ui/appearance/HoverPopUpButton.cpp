// Hover flag and attached pop-up of the pop-up and file drop buttons.
#include "ui/appearance/HoverPopUpButton.h"

namespace skylark {

void HoverPopUpButton::mouseEntered() {
  if (hover_) return;
  hover_ = true;
  ShowAttached();
  update();
}

void HoverPopUpButton::mouseExited() {
  if (!hover_) return;
  hover_ = false;
  DestroyAttached();
  update();
}

}  // namespace skylark
