// Marks beside a vertical scroll bar's track for the find highlights: one bar 2 points high at
// each highlight's place in the page, never two that overlap. Views whose content scrolls in a
// scroller of their own place it over the track; the message view has none and makes none.
// Positions come from the find engine as fractions of the page (0 top, 1 bottom).
#pragma once

#include "platform/ui/KView.h"

#include <QList>
#include <QRectF>

namespace skylark {

class ScrollbarMarksView : public KView {
 public:
  static constexpr double kMarkHeight = 2;

  // The frame over the track; the marks are computed once, here.
  ScrollbarMarksView(const QRectF& track, const QList<double>& fractions, QWidget* parent = nullptr);

  // Marks in the view's own coordinates, top first, for a view of `height` × `width`.
  static QList<QRectF> positions(const QList<double>& fractions, double width, double height);
  const QList<QRectF>& highlightRects() const { return rects_; }

  static QColor markColor();
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  QList<QRectF> rects_;
};

}  // namespace skylark
