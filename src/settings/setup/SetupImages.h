// The set-up's own pictures, drawn by code and registered by name: the sheet's background
// ("base"), the program's outline mark ("iosoutlinethin_y") and the default account picture
// ("iconx").
#pragma once

#include <QSizeF>

namespace skylark {

class KCanvas;

class SetupImages {
 public:
  static void registerImages();  // idempotent
  // The "base" background drawn straight into a canvas of that size: what the image holds,
  // without an image to compose (the sheet repaints it at every frame of a page change).
  // `yDown`: the canvas's y runs downwards (a flipped view's), where the image's runs upwards.
  static void drawBase(KCanvas& canvas, QSizeF size, bool yDown = false);
};

}  // namespace skylark
