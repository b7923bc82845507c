// The set-up's own pictures, drawn by code and registered by name: the sheet's background
// ("base"), the program's outline mark ("iosoutlinethin_y") and the default account picture
// ("iconx").
#pragma once

namespace skylark {

class SetupImages {
 public:
  static void registerImages();  // idempotent
};

}  // namespace skylark
