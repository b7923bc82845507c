// The main menu's key equivalents, in one table: Command is Ctrl, Option is Alt, and an upper-case
// letter adds Shift. Alt+digit belongs to the account picker and Alt+letter to the menu bar's
// mnemonics, so neither appears here; a test checks the table for collisions.
#pragma once

#include "platform/ui/KModifiers.h"

#include <QString>

#include <vector>

namespace skylark {

struct MainMenuKey {
  const char* item;  // the item's name in the main menu model
  const char* key;   // one character, as KMenuItem::setKeyEquivalent takes it
  KModifiers modifiers;
};

const std::vector<MainMenuKey>& mainMenuKeys();

// The mnemonic letter of each top-level menu, by its English title ("File" → 'F').
QChar mainMenuMnemonic(const QString& englishTitle);

// Every pair of entries that would fire on one key press, and every entry taken by the account
// picker (Alt+digit) or a menu mnemonic (Alt+letter), as readable lines; empty when clean.
QStringList mainMenuKeyCollisions(const std::vector<MainMenuKey>& keys);

}  // namespace skylark
