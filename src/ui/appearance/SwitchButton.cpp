// The on/off image button.
#include "ui/appearance/SwitchButton.h"

namespace skylark {

// Sets up a borderless toggle button whose two pictures fill its frame; the state and the drawing
// are left to KButton.
SwitchButton::SwitchButton(const QRectF& frame, const KImage& image, const KImage& alternate, QWidget* parent)
    : KButton(frame, parent) {
  KImage on = image, off = alternate;
  on.setSize(frame.size());
  off.setSize(frame.size());
  setImage(on);
  setAlternateImage(off);
  setBordered(false);
  setButtonType(KButtonType::toggle);
  setAcceptsFirstResponder(false);
}

}  // namespace skylark
