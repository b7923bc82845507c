// Fitting the main window to its screen.
#include "app/logic/ScreenFitting.h"

#include <algorithm>

namespace skylark {

std::optional<QRect> fittedWindowFrame(const QRect& window, const ScreenFit& screen, bool fullScreen) {
  if (fullScreen) return window == screen.screenFrame ? std::nullopt : std::optional<QRect>(screen.screenFrame);
  const QRect area = screen.availableFrame.isValid() ? screen.availableFrame : screen.screenFrame;
  if (!area.isValid()) return std::nullopt;
  int width = window.width();
  int height = window.height();
  bool changed = false;
  if (width > area.width()) width = area.width(), changed = true;
  if (height > area.height()) height = area.height(), changed = true;
  if (!changed) return std::nullopt;
  // Keep the window where it was as far as the area allows: it stays on its own screen rather
  // than jumping to the corner of the first one.
  const int x = std::clamp(window.x(), area.left(), area.left() + area.width() - width);
  const int y = std::clamp(window.y(), area.top(), area.top() + area.height() - height);
  return QRect(x, y, width, height);
}

}  // namespace skylark
