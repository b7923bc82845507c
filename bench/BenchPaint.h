// Whether a window has drawn its text yet, for the benchmarks of a first paint.
#pragma once

#include <QImage>
#include <QWidget>

namespace skylark::bench {

// True once the widget's picture holds a dark pixel (text drawn).
inline bool painted(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  for (int y = 0; y < image.height(); y += 2) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); x += 2)
      if (qGray(line[x]) < 100) return true;
  }
  return false;
}

}  // namespace skylark::bench
