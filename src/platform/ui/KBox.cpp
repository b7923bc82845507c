// Separator boxes.
#include "platform/ui/KBox.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"

namespace skylark {

KBox::KBox(const QRectF& frame, QWidget* parent) : KView(frame, parent) {}

void KBox::drawRect(KCanvas& canvas, const QRectF&) {
  canvas.setFillColor(KColor::deviceWhite(0.0f, 0.15f));
  canvas.fillRect(QRectF(0, 0, bounds().width(), 1));
  canvas.setFillColor(KColor::deviceWhite(1.0f, 0.6f));
  canvas.fillRect(QRectF(0, 1, bounds().width(), 1));
}

}  // namespace skylark
