// One sample row of a list theme for the theme chooser: a fixed message drawn by the list's own
// row layout and painter, so the chooser shows what the list will look like.
#pragma once

#include <QImage>

namespace skylark {

struct RowContent;

class ThemeSampleRows {
 public:
  static constexpr double kWidth = 300;
  // The theme's row height for an ordinary folder, as the list lays it out.
  static double rowHeight(qint64 theme);
  // The row, kWidth wide and rowHeight tall, at the pixel ratio given.
  static QImage image(qint64 theme, double pixelRatio = 1);
  // The message every sample shows.
  static RowContent sampleContent();
};

}  // namespace skylark
