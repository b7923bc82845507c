// A button that knows whether the pointer is over it and shows its attached pop-up window while
// it is: the base of the block-drawn pop-up button and the file drop button. The pointer is
// reported by a tracking area (the pop-up button's own, the drop button's owner's).
#pragma once

#include "platform/ui/KButton.h"
#include "ui/appearance/AttachedPopUp.h"

namespace skylark {

class HoverPopUpButton : public AttachedPopUpHost<KButton> {
 public:
  using AttachedPopUpHost<KButton>::AttachedPopUpHost;

  bool hover() const override { return hover_; }
  // Only when the flag changes: set it and show the pop-up, or clear it and remove the pop-up;
  // then redraw.
  void mouseEntered();
  void mouseExited();

 private:
  bool hover_ = false;
};

}  // namespace skylark
