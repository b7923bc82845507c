// The on/off image button: each click flips its state, and it shows its alternate image while on.
// It never takes the keyboard focus from the view that has it.
#pragma once

#include "platform/ui/KButton.h"

namespace skylark {

class SwitchButton : public KButton {
 public:
  // Both images are sized to the frame: this button's handles only, never the shared images.
  SwitchButton(const QRectF& frame, const KImage& image, const KImage& alternate, QWidget* parent = nullptr);
};

}  // namespace skylark
