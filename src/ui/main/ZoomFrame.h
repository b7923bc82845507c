// The window frame a double click on the bar keeps while the window is maximised, as the rectangle
// string the defaults store ("{{x, y}, {w, h}}"). A stored frame is used only when it is a real
// size, at least the window's minimum, and on a screen; anything else leaves the normal size be.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace skylark {

class ZoomFrame {
 public:
  static QString write(const QRect& frame);
  static std::optional<QRect> read(const QString& stored, const QRect& available, QSize minimum);
};

}  // namespace skylark
