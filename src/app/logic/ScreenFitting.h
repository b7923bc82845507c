// Where the main window goes when its screen changes: a pure function of the window's frame, its
// screen and whether it is in full screen.
#pragma once

#include <QRect>

#include <optional>

namespace skylark {

struct ScreenFit {
  QRect screenFrame;      // the whole screen, in global coordinates
  QRect availableFrame;   // the part that panels and docks leave free
};

// The frame the window should take, or nothing when it may stay as it is. Full screen: the whole
// screen. Otherwise a window wider or taller than the screen's free area (strictly) is shrunk to
// it and moved inside that area of its own screen, keeping its place where it fits; a window that
// fits is left alone.
std::optional<QRect> fittedWindowFrame(const QRect& window, const ScreenFit& screen, bool fullScreen);

}  // namespace skylark
