// The window bar's and the quick-filter bar's images, drawn by our own code and registered by name
// with the image registry: the command glyphs ("my_reply", "my_trash" …), the filter glyphs
// ("f_unread_pro" …) and the account picker's outline. Drawn in one dark grey; the bar tints them.
#pragma once

namespace skylark {

// Registers them once; later calls do nothing.
void RegisterBarImages();

}  // namespace skylark
