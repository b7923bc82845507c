// The main menu's localised titles. The menu bar's items carry their outlet names as object
// names; at launch every outlet's title becomes the localised text of its key, and the top-level
// menus at positions 1 to 8 get their titles (position 0, the application menu, keeps its own).
#pragma once

#include <QString>

#include <utility>
#include <vector>

class QMenuBar;
class QWidget;

namespace skylark {

class MainMenuTitles {
 public:
  struct Outlet {
    const char* name;  // the item's object name
    const char* key;   // the English text, the key of the string table
  };
  // The 70 item outlets in the order they are localised.
  static const std::vector<Outlet>& outlets();
  // The keys of the top-level menus at positions 1 to 8.
  static const std::vector<const char*>& topLevelKeys();

  // The localised text of a key; a key without a translation shows the key itself.
  static QString localized(const char* key);

  // Titles every outlet found below `bar` (a menu bar, or the main menu's root menu); an outlet
  // it does not have is skipped. Answers how many were titled.
  static int localizeItems(QWidget* bar);
  // Titles the top-level menus 1 to 8 that the bar has; on a root menu whose first item is File,
  // positions 0 to 7 (Linux has no application menu of its own).
  static void localizeTopLevel(QWidget* bar);
  // The stage-2 titles: "Operations" and "Address Book" (which read "Addresses" until now).
  static void retitleForStage2(QWidget* bar);

  // A bar of the application menu and the eight top-level menus holding every outlet, untitled:
  // the program's main menu until the menu controller fills in its commands.
  static void build(QMenuBar* bar);
};

}  // namespace skylark
