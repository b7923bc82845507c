// The delegate-drawn bezel of CellSubButton.
#include "ui/appearance/SmallButtons.h"

namespace skylark {

void CellSubButton::drawCell(KCanvas& canvas, const QRectF& frame) {
  if (!cell().isBordered() || !custom_.delegatex()) {
    KButton::drawCell(canvas, frame);
    return;
  }
  custom_.delegatex()({&canvas, &cell(), this, frame, custom_.tagx()});
  // The bezel is the delegate's; the image and title are still the button's.
  cell().setBordered(false);
  KButton::drawCell(canvas, frame);
  cell().setBordered(true);
}

}  // namespace skylark
