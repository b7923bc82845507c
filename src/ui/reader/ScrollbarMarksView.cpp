/*
 * Turns highlight fractions into mark rectangles once, in the constructor; drawing then only fills
 * them.
 */
#include "ui/reader/ScrollbarMarksView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"

#include <cmath>

namespace skylark {

ScrollbarMarksView::ScrollbarMarksView(const QRectF& track, const QList<double>& fractions, QWidget* parent)
    : KView(track, parent), rects_(positions(fractions, track.width(), track.height())) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<QRectF> ScrollbarMarksView::positions(const QList<double>& fractions, double width, double height) {
  QList<QRectF> out;
  if (height <= 0 || width <= 0) return out;
  for (double f : fractions) {
    // Clamping would let a NaN through, so it is dropped here.
    if (!std::isfinite(f)) continue;
    double y = std::round(std::clamp(f, 0.0, 1.0) * height);  // top-down: our views are flipped
    // Keeps the mark inside the track: at height 100, y stays within 2 to 97.
    if (y <= 2) y = 2;
    else if (y > height - 3) y = height - 3;
    const QRectF mark(0, y - 1, width, kMarkHeight);
    bool overlaps = false;
    for (const QRectF& r : out)
      if (r.intersected(mark).height() > 0 && r.intersected(mark).width() > 0) { overlaps = true; break; }
    // Marks that merely touch both stay: y of 10 and 12 are kept, but 11 after 10 is dropped.
    if (!overlaps) out << mark;
  }
  return out;
}

QColor ScrollbarMarksView::markColor() { return KColor::calibratedRGB(1.0f, 0.8667f, 0.0f, 1.0f); }

void ScrollbarMarksView::drawRect(KCanvas& canvas, const QRectF&) {
  canvas.setFillColor(markColor());
  for (const QRectF& r : rects_) canvas.fillRect(r);
}

}  // namespace skylark
