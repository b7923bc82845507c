// The stored shortcuts' key codes (the desktop-independent virtual key codes of the settings
// files: 0 is A, 49 Space, 122 F1) and their modifier masks, to and from Qt's keys, in one table:
// letters, digits, F1 to F20, the editing and arrow keys and the symbols of the US layout.
#pragma once

#include <optional>

namespace skylark {

struct KKeyCodes {
  // Qt's key for a stored code; nothing for a code the table does not hold.
  static std::optional<int> qtKey(int virtualKeyCode);
  // The stored code of a Qt key (letters in either case); nothing for a key without one.
  static std::optional<int> virtualKeyCode(int qtKey);
  // The stored modifier mask (Command = Ctrl, Option = Alt, Control = Meta, Shift) and back.
  static unsigned storedModifiers(int qtModifiers);
  static int qtModifiers(unsigned storedModifiers);
  // F1 to F20.
  static bool isFunctionKey(int qtKey);
};

}  // namespace skylark
