// The key-equivalent table.
#include "app/menus/MainMenuKeys.h"

#include <QHash>
#include <QStringList>

namespace skylark {

namespace {

// Holds the shortcuts of the main menu in one static table, together with the mnemonic letters of
// its top-level menus and a check for clashes. MainMenuModel joins the table to its items by name,
// while MainMenuBar uses the letters to mark the translated titles. The check reduces each entry
// to the key press it stands for and compares it with the other entries, the account picker's
// digits and the mnemonics.
constexpr KModifiers kCmd{KModifier::Command};
constexpr KModifiers kCmdAlt{KModifier::Command | KModifier::Option};

}  // namespace

// The table is built on the first call and lives until the program ends, so MainMenuModel::build
// can hold pointers to its entries. Each name has to match an item name in the model exactly; one
// without a match has no effect. The case of a letter matters: "r" is Ctrl+R for Reply, "R" is
// Ctrl+Shift+R for Reply All.
const std::vector<MainMenuKey>& mainMenuKeys() {
  static const std::vector<MainMenuKey> keys{
      // File (with the application menu's Preferences and Quit)
      {"newMessage", "n", kCmd},
      {"closex", "w", kCmd},
      {"savex", "s", kCmd},
      {"attach", "A", kCmd},
      {"printx", "p", kCmd},
      {"preferencesx", ",", kCmd},
      {"quitx", "q", kCmd},
      // Edit
      {"undox", "z", kCmd},
      {"redox", "Z", kCmd},
      {"cutx", "x", kCmd},
      {"copyx", "c", kCmd},
      {"pastex", "v", kCmd},
      {"Pasteandx", "V", kCmdAlt},
      {"selectallx", "a", kCmd},
      {"findInMessages", "f", kCmd},
      {"searchAll", "F", kCmdAlt},
      {"findAllFolders", "f", kCmdAlt},
      {"copyMessageLink", "C", kCmdAlt},
      // Composer
      {"send", "D", kCmd},
      {"makeLink", "k", kCmd},
      {"boldx", "b", kCmd},
      {"italicx", "i", kCmd},
      {"underlinex", "u", kCmd},
      {"quoteIncrease", "'", kCmd},
      {"quoteDecrease", "'", kCmdAlt},
      {"indentIncrease", "]", kCmd},
      {"indentDecrease", "[", kCmd},
      {"makePlainText", "T", kCmd},
      // View
      {"minimizedView", "1", kCmdAlt},
      {"extendedView", "2", kCmdAlt},
      {"proView", "3", kCmdAlt},
      {"showAccounts", "S", kCmdAlt},
      {"showFilter", "L", kCmdAlt},
      {"showAll", "A", kCmdAlt},
      {"zoomIn", "=", kCmd},
      {"zoomOut", "-", kCmd},
      {"resetZoom", "0", kCmd},
      // Messages
      {"reply", "r", kCmd},
      {"replyAll", "R", kCmd},
      {"forward", "F", kCmd},
      {"quickReply", "r", kCmdAlt},
      {"markRead", "U", kCmd},
      {"markStarred", "L", kCmd},
      {"markSpam", "J", kCmd},
      {"archive", "e", kCmd},
      {"trash", "\x08", kCmd},
      {"muteConversation", "m", kCmdAlt},
      {"rawSource", "u", kCmdAlt},
      {"openInWindow", "o", kCmd},
      // Folders
      {"goInbox", "1", kCmd},
      {"goStarred", "2", kCmd},
      {"goImportant", "3", kCmd},
      {"goDrafts", "4", kCmd},
      {"goSent", "5", kCmd},
      {"goTrash", "6", kCmd},
      {"goSpam", "7", kCmd},
      {"goTo", "g", kCmd},
      {"getMail", "N", kCmd},
      {"allInboxes", "I", kCmd},
      {"nextAccount", "]", kCmdAlt},
      {"prevAccount", "[", kCmdAlt},
      {"newFolder", "N", kCmdAlt},
      // Window
      {"minimizex", "m", kCmd},
      {"logsx", "l", kCmdAlt},
  };
  return keys;
}

// Keyed by the English title so that the letter stays the same in every language. Folders uses O
// because File already has F. An unknown title gives a null QChar, which MainMenuBar::retitle
// takes as no mnemonic.
QChar mainMenuMnemonic(const QString& englishTitle) {
  static const QHash<QString, QChar> letters{
      {QStringLiteral("File"), QLatin1Char('F')},     {QStringLiteral("Edit"), QLatin1Char('E')},
      {QStringLiteral("Composer"), QLatin1Char('C')}, {QStringLiteral("View"), QLatin1Char('V')},
      {QStringLiteral("Messages"), QLatin1Char('M')}, {QStringLiteral("Folders"), QLatin1Char('O')},
      {QStringLiteral("Window"), QLatin1Char('W')},   {QStringLiteral("Help"), QLatin1Char('H')},
  };
  return letters.value(englishTitle);
}

QStringList mainMenuKeyCollisions(const std::vector<MainMenuKey>& keys) {
  QStringList problems;
  // What one press produces: the Qt key and the modifiers, an upper-case letter adding Shift.
  auto press = [](const MainMenuKey& k) {
    const QString key = QString::fromLatin1(k.key);
    KModifiers mods = k.modifiers;
    const QChar c = key.isEmpty() ? QChar() : key.front();
    if (c.isLetter() && c.isUpper()) mods |= KModifier::Shift;
    // Lowering the letter leaves Shift as the only difference: "n" and "N" with Command both end
    // in "n" but have different modifier numbers, so New Message and Get Mail do not clash.
    return QStringLiteral("%1+%2").arg(quint32(mods)).arg(c.toLower());
  };
  // Maps each press to the first item that uses it. Later items on the same press are reported
  // against that first one: A, B and C on one key give "A and B" and "A and C".
  QHash<QString, QString> seen;
  for (const MainMenuKey& k : keys) {
    const QString p = press(k);
    if (const auto it = seen.constFind(p); it != seen.constEnd())
      problems << QStringLiteral("%1 and %2 share a key").arg(*it, QString::fromLatin1(k.item));
    else
      seen.insert(p, QString::fromLatin1(k.item));
    const QString key = QString::fromLatin1(k.key);
    // An exact comparison, so Ctrl+Alt combinations are not affected: "1" with kCmdAlt for the
    // Minimized View passes, while "1" with Option alone would be reported.
    const bool altOnly = k.modifiers == KModifiers(KModifier::Option);
    if (altOnly && !key.isEmpty() && key.front().isDigit())
      problems << QStringLiteral("%1 takes the account picker's Alt+%2").arg(QString::fromLatin1(k.item), key);
    // The letter is raised to upper case to match the mnemonics, so Option with "f" is reported as
    // taking the File menu's.
    if (altOnly && !key.isEmpty() && key.front().isLetter())
      for (const char* title : {"File", "Edit", "Composer", "View", "Messages", "Folders", "Window", "Help"})
        if (mainMenuMnemonic(QString::fromLatin1(title)) == key.front().toUpper())
          problems << QStringLiteral("%1 takes the %2 menu's mnemonic").arg(QString::fromLatin1(k.item), QString::fromLatin1(title));
    // Tested as a single flag, so Control is reported in any combination with other modifiers.
    if (k.modifiers.testFlag(KModifier::Control))
      problems << QStringLiteral("%1 uses the Super key, which belongs to the desktop").arg(QString::fromLatin1(k.item));
  }
  return problems;
}

}  // namespace skylark
