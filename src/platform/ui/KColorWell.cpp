// The colour well over QColorDialog, opened window-modal and never waited for.
#include "platform/ui/KColorWell.h"

#include <QColorDialog>
#include <QMouseEvent>

#include <algorithm>

#include "platform/ui/KCanvas.h"

namespace skylark {

KColorWell::KColorWell(const QRectF& frame, QWidget* parent) : KView(frame, parent) {}

// The dialog's parent is the window, so it would outlive the well; the pointer is null once the
// dialog is gone, and deleting null does nothing.
KColorWell::~KColorWell() { delete chooser_.data(); }

QColorDialog* KColorWell::chooser() const { return chooser_.data(); }

void KColorWell::setColor(const QColor& color) {
  color_ = color;
  setNeedsDisplay();
}

void KColorWell::activate() {
  // One chooser for each well: another click brings the open one forward.
  if (chooser_) {
    chooser_->raise();
    return;
  }
  chooser_ = new QColorDialog(color_.isValid() ? color_ : QColor(255, 0, 0), window());
  chooser_->setOption(QColorDialog::ShowAlphaChannel, false);
  // Closing deletes the dialog and clears chooser_, so the next click builds a new one from the
  // current colour.
  chooser_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(chooser_, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
    if (!chosen.isValid()) return;
    // Set before the handler runs, so that it reads the new colour from the well.
    setColor(chosen);
    if (changed_) changed_(this);
  });
  chooser_->open();
}

void KColorWell::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled()) {
    activate();
    return;
  }
  KView::mousePressEvent(event);
}

void KColorWell::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF box = bounds();
  canvas.setFillColor(QColor(0x9a, 0x9a, 0x9a));
  canvas.fillRect(box);
  canvas.setFillColor(QColor(255, 255, 255));
  canvas.fillRect(box.adjusted(1, 1, -1, -1));
  // A transparent colour shows the white ground with a red diagonal, as "no colour".
  if (color_.isValid() && color_.alpha() > 0) {
    canvas.setFillColor(color_);
    canvas.fillRect(box.adjusted(4, 4, -4, -4));
  } else {
    canvas.setFillColor(QColor(0xd0, 0x20, 0x20));
    for (int i = 4; i < int(box.width()) - 4; ++i) {
      // Runs from bottom left to top right: in a 40 by 20 box, y is 16 at i = 4 and 4.375 at i =
      // 35.
      const double y = 4 + (box.height() - 8) * (1.0 - double(i - 4) / std::max(1.0, box.width() - 8));
      canvas.fillRect(QRectF(i, y, 1, 1));
    }
  }
}

}  // namespace skylark
