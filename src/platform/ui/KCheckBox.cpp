// Check boxes drawn by the kit: a rounded square with a tick or a bar, the title beside it.
#include "platform/ui/KCheckBox.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

KCheckBox::KCheckBox(const QRectF& frame, QWidget* parent) : KButton(frame, parent) {
  setButtonType(KButtonType::pushOnPushOff);
  setBordered(false);
  cell().setFont(KFont::system(13));
}

void KCheckBox::drawCell(KCanvas& canvas, const QRectF& frame) {
  const bool enabled = cell().isEnabled();
  const double side = 14;
  const QRectF box(frame.x() + 1, frame.y() + (frame.height() - side) / 2, side, side);
  const KPath face = KPath::roundRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3);
  const bool on = state() == kOnState, mixed = state() == kMixedState;
  canvas.setFillColor(on || mixed ? QColor(0x2f, 0x7c, 0xf6, enabled ? 255 : 128) : QColor(Qt::white));
  canvas.fill(face);
  canvas.setStrokeColor(KColor::deviceWhite(0.55f, enabled ? 1.f : 0.5f));
  canvas.stroke(face);
  canvas.setFillColor(QColor(Qt::white));
  if (mixed) canvas.fillRect(QRectF(box.x() + 3.5, box.center().y() - 1, side - 7, 2));
  if (on) {
    KPath tick;
    tick.moveTo(QPointF(box.x() + 3.5, box.y() + 7.5));
    tick.lineTo(QPointF(box.x() + 6, box.y() + 10.5));
    tick.lineTo(QPointF(box.x() + 10.5, box.y() + 3.5));
    tick.setLineWidth(2);
    canvas.setStrokeColor(QColor(Qt::white));
    canvas.stroke(tick);
  }
  if (!title().isEmpty()) {
    KTextCell text(title(), cell().font(), enabled ? KColor::black() : KColor::withAlpha(KColor::darkGray(), 0.5f));
    text.setTruncatesLastVisibleLine(true);
    const double h = cell().font().metrics().height();
    canvas.drawText(text, QRectF(box.right() + 6, frame.y() + (frame.height() - h) / 2, frame.width() - side - 8, h));
  }
}

}  // namespace skylark
