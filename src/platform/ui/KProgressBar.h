// A determinate progress bar: a track and the part of it that stands for the value between the
// minimum and the maximum. Values past either end are drawn at that end.
#pragma once

#include "platform/ui/KView.h"

namespace skylark {

class KProgressBar : public KView {
 public:
  explicit KProgressBar(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  double doubleValue() const { return value_; }
  void setMinValue(double v);
  void setMaxValue(double v);
  void setDoubleValue(double v);
  // How much of the track is filled, 0 to 1 (0 while the range is empty).
  double fraction() const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  double min_ = 0, max_ = 100, value_ = 0;
};

}  // namespace skylark
