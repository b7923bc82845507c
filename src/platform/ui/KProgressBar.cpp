// The determinate bar.
#include "platform/ui/KProgressBar.h"

#include <algorithm>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KPath.h"

namespace skylark {

KProgressBar::KProgressBar(const QRectF& frame, QWidget* parent) : KView(frame, parent) {}

void KProgressBar::setMinValue(double v) {
  if (v == min_) return;
  min_ = v;
  setNeedsDisplay();
}

void KProgressBar::setMaxValue(double v) {
  if (v == max_) return;
  max_ = v;
  setNeedsDisplay();
}

// The value is stored as given and limited only in fraction, so value and range may be set in any
// order: 150 set under the default 0 to 100, then a maximum of 200, gives 0.75.
void KProgressBar::setDoubleValue(double v) {
  if (v == value_) return;
  value_ = v;
  setNeedsDisplay();
}

double KProgressBar::fraction() const {
  // Also keeps the division below from meeting a zero or negative range.
  if (max_ <= min_) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

void KProgressBar::drawRect(KCanvas& canvas, const QRectF&) {
  // The bar's own height, 6 points, centred in the frame.
  const QSizeF size = frame().size();
  const double h = std::min(6.0, size.height());
  const QRectF track(0, (size.height() - h) / 2, size.width(), h);
  canvas.setFillColor(QColor(0xdd, 0xdd, 0xdd));
  canvas.fill(KPath::roundedRect(track, h / 2, h / 2));
  const double filled = track.width() * fraction();
  if (filled <= 0) return;
  canvas.setFillColor(QColor(0x2f, 0x7c, 0xf6));
  // A short fill is widened to the bar's height to keep its ends round: 1% of 200 points is 2,
  // drawn as 6.
  canvas.fill(KPath::roundedRect(QRectF(track.x(), track.y(), std::max(filled, h), h), h / 2, h / 2));
}

}  // namespace skylark
