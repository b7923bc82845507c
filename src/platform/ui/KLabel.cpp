// The label view.
#include "platform/ui/KLabel.h"

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KTextCellMetrics.h"

namespace skylark {

KLabel::KLabel(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  // Clicks and hovering go to whatever lies under the label.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The frame stays as it is; call sizeToFit after changing the text or font if the label should
// follow.
void KLabel::setStringValue(const QString& text) {
  cell_.setStringValue(text);
  setNeedsDisplay();
}

void KLabel::setFont(const KFont& font) {
  cell_.setFont(font);
  setNeedsDisplay();
}

void KLabel::setTextColor(const QColor& color) {
  cell_.setTextColor(color);
  setNeedsDisplay();
}

void KLabel::sizeToFit() {
  const QSizeF s = KCanvas::measure(cell_.stringValue(), cell_.font(), cell_.font().metrics().height());
  // At least one line of the font, so an empty label keeps its height. Rounding up keeps fractions
  // of a point from cutting off the text.
  const double h = std::ceil(std::max(s.height(), cell_.font().metrics().height()));
  setFrameSize(QSizeF(std::ceil(s.width() + 2 * textcell::kInsetX), h));
}

void KLabel::drawRect(KCanvas& canvas, const QRectF&) { canvas.drawText(cell_, bounds()); }

}  // namespace skylark
