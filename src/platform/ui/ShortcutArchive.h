// A shortcut as the user defaults keep it: a keyed archive of one record with the integer fields
// "KeyCode" (the virtual key code) and "ModifierFlags" (the stored modifier mask). Every recorder
// whose value lives in the defaults writes and reads this one form.
#pragma once

#include <QByteArray>

#include <optional>
#include <utility>

namespace skylark {

struct ShortcutArchive {
  using Shortcut = std::pair<int, int>;  // Qt key, Qt modifiers
  // The archive's bytes; empty for a key with no virtual key code.
  static QByteArray archive(const Shortcut& shortcut);
  // The shortcut; nothing for empty bytes, a damaged archive or an unknown key code.
  static std::optional<Shortcut> unarchive(const QByteArray& bytes);
};

}  // namespace skylark
