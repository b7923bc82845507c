// The Appearance pane: what the account bar, the labels and the Dock badge show, the list's
// theme (each item with a sample row), conversations and sorting, the message detail and the
// data detectors.
#pragma once

#include "settings/prefs/PrefsPane.h"

namespace skylark {

class LayoutView : public PrefsPane {
 public:
  static constexpr QSizeF kSize{600, 590};
  explicit LayoutView(PrefsPorts ports);

  KPopUpButton* themePopUp() const { return theme_; }

 private:
  void buildThemes();

  KPopUpButton* theme_ = nullptr;
};

}  // namespace skylark
