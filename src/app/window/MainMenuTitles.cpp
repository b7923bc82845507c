// The main menu's outlets, their keys and the top-level titles.
#include "app/window/MainMenuTitles.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/KMenuItem.h"

namespace skylark {

// Names the main menu's items and gives them their localised titles, using object names as the
// link between the table here and the actions in the bar. `build` creates the untitled, named
// actions, `localizeItems` and `localizeTopLevel` then title them, and `retitleForStage2` changes
// titles afterwards. Names in this table have to be distinct because lookup goes by name, while
// keys may repeat: "Use None" serves kernNonex, usenonex and ligaNonex. Both tables are static
// locals, built on first use, so the references handed out stay valid.
const std::vector<MainMenuTitles::Outlet>& MainMenuTitles::outlets() {
  static const std::vector<Outlet> list{
    {"aboutx", "About Skylark"},
    {"preferencesx", "Preferences..."},
    {"hideskylarkx", "Hide Skylark"},
    {"hidex", "Hide Others"},
    {"showallx", "Show All"},
    {"quitx", "Quit Skylark"},
    {"savex", "Save Draft"},
    {"closex", "Close"},
    {"pagesetupx", "Page Setup..."},
    {"printx", "Print..."},
    {"startSpeackx", "Start Speaking"},
    {"stopSpeackingx", "Stop Speaking"},
    {"pasteTextOnlyX", "Paste Text Only"},
    {"undox", "Undo"},
    {"cutx", "Cut"},
    {"copyx", "Copy"},
    {"pastex", "Paste"},
    {"Pasteandx", "Paste and Match Style"},
    {"deletex", "Delete"},
    {"selectallx", "Select All"},
    {"sSpeechx", "Speech"},
    {"sSubstitution", "Substitutions"},
    {"sSpelling", "Spelling and Grammar"},
    {"fontx", "Font"},
    {"Showfontx", "Show Fonts"},
    {"boldx", "Bold"},
    {"italicx", "Italic"},
    {"underlinex", "Underline"},
    {"kernx", "Kern"},
    {"kernNonex", "Use None"},
    {"usedefaultx", "Use Default"},
    {"usenonex", "Use None"},
    {"tightenx", "Tighten"},
    {"loosenx", "Loosen"},
    {"useallx", "Use All"},
    {"superscriptx", "Superscript"},
    {"subscriptx", "Subscript"},
    {"raisex", "Raise"},
    {"lowerx", "Lower"},
    {"showcolorx", "Show Colors"},
    {"copystilex", "Copy Style"},
    {"ligaturesx", "Ligatures"},
    {"ligaNonex", "Use None"},
    {"baselinex", "Baseline"},
    {"useBaselineDefaultx", "Use Default"},
    {"markAsReminderx", "Mark as Reminder"},
    {"pastestylex", "Paste Style"},
    {"testx", "Text"},
    {"alignleftx", "Align Left"},
    {"centerx", "Center"},
    {"justifyx", "Justify"},
    {"alignrigtx", "Align Right"},
    {"writingdirectionx", "Writing Direction"},
    {"paragrapx", "Paragraph"},
    {"defaultX", "Default"},
    {"lefttorightx", "Left to Right"},
    {"righttoleftx", "Right to Left"},
    {"selectionX", "Selection"},
    {"sDefaultX", "Default"},
    {"sLR", "Left to Right"},
    {"sRL", "Right to Left"},
    {"addLinkx", "Add Link"},
    {"morex", "More"},
    {"operationsX", "Operations"},
    {"addressx", "Addresses"},
    {"logsx", "Logs"},
    {"showInFinderX", "Show Logs in File Manager"},
    {"showSkylarkDatax", "Show Skylark Data"},
    {"minimizex", "Minimize"},
  };
  return list;
}

// The order is the order of the menus in the bar: `localizeTopLevel` pairs keys with menus by
// position, so a key moved here puts its title on another menu.
const std::vector<const char*>& MainMenuTitles::topLevelKeys() {
  static const std::vector<const char*> keys{"File", "Edit", "Composer", "View", "Messages", "Folders", "Window", "Help"};
  return keys;
}

// Translations are looked up in the "MainMenu" context; an entry filed under another context is
// not found and the English key is shown.
QString MainMenuTitles::localized(const char* key) { return QCoreApplication::translate("MainMenu", key); }

namespace {

QAction* findOutlet(QWidget* bar, const QString& name) {
  // Several outlets share a title ("Use None", "Default"): they are told apart by name only.
  return bar->findChild<QAction*>(name);
}

// A menu item keeps its key equivalent's column: it is titled, not given a new text.
void setTitle(QAction* action, const QString& title) {
  if (auto* item = qobject_cast<KMenuItem*>(action)) item->setTitle(title);
  else action->setText(title);
}

}  // namespace

// The result can be checked against the size of `outlets()`: a smaller number means that some
// names were not found in the bar. A null bar gives 0.
int MainMenuTitles::localizeItems(QWidget* bar) {
  if (!bar) return 0;
  int titled = 0;
  for (const Outlet& outlet : outlets()) {
    QAction* action = findOutlet(bar, QString::fromLatin1(outlet.name));
    if (!action) continue;
    setTitle(action, localized(outlet.key));
    ++titled;
  }
  return titled;
}

void MainMenuTitles::localizeTopLevel(QWidget* bar) {
  if (!bar) return;
  const QList<QAction*> top = bar->actions();
  const auto& keys = topLevelKeys();
  const QMenu* first = top.isEmpty() ? nullptr : top.front()->menu();
  // The first menu's object name decides where the keys start. In a bar from `build` it is
  // "Skylark", so offset is 1 and "File" goes to position 1, "Help" to position 8. On a root menu
  // starting with "File" the offset is 0 and "Help" goes to position 7.
  const qsizetype offset = first && first->objectName() == QLatin1String(keys.front()) ? 0 : 1;
  // Both limits are needed: a short bar ends the loop early, and menus after the last key keep
  // their titles.
  for (qsizetype i = offset; i < top.size() && i - offset < qsizetype(keys.size()); ++i) {
    const QString title = localized(keys[std::size_t(i - offset)]);
    // An entry without a submenu gets its title through the action alone.
    if (QMenu* menu = top[i]->menu()) menu->setTitle(title);
    setTitle(top[i], title);
  }
}

// Call it after `localizeItems`, which would otherwise put "Addresses" back on addressx. Outlets
// missing from the bar are skipped.
void MainMenuTitles::retitleForStage2(QWidget* bar) {
  if (!bar) return;
  if (QAction* a = findOutlet(bar, QStringLiteral("operationsX"))) setTitle(a, localized("Operations"));
  if (QAction* a = findOutlet(bar, QStringLiteral("addressx"))) setTitle(a, localized("Address Book"));
}

// Menus are appended to whatever the bar already holds, so it is meant for an empty bar; a second
// call would add a second set with the same object names.
void MainMenuTitles::build(QMenuBar* bar) {
  if (!bar) return;
  // Which outlets each menu holds; the submenus (Speech, Font, Text, ...) are flattened into the
  // menu that shows them, since only the outlets and their keys are fixed.
  const std::vector<std::pair<const char*, std::vector<const char*>>> menus{
      {"Skylark", {"aboutx", "preferencesx", "hideskylarkx", "hidex", "showallx", "quitx"}},
      {"File", {"savex", "closex", "pagesetupx", "printx"}},
      {"Edit", {"undox", "cutx", "copyx", "pastex", "Pasteandx", "pasteTextOnlyX", "deletex", "selectallx",
                "sSpeechx", "startSpeackx", "stopSpeackingx", "sSubstitution", "sSpelling"}},
      {"Composer", {"fontx", "Showfontx", "boldx", "italicx", "underlinex", "kernx", "kernNonex", "usedefaultx",
                    "usenonex", "tightenx", "loosenx", "useallx", "superscriptx", "subscriptx", "raisex", "lowerx",
                    "showcolorx", "copystilex", "pastestylex", "ligaturesx", "ligaNonex", "baselinex",
                    "useBaselineDefaultx", "testx", "alignleftx", "centerx", "justifyx", "alignrigtx",
                    "writingdirectionx", "paragrapx", "defaultX", "lefttorightx", "righttoleftx", "selectionX",
                    "sDefaultX", "sLR", "sRL", "addLinkx"}},
      {"View", {"morex"}},
      {"Messages", {"markAsReminderx"}},
      {"Folders", {"operationsX", "addressx", "logsx", "showInFinderX", "showSkylarkDatax"}},
      {"Window", {"minimizex"}},
      {"Help", {}},
  };
  for (const auto& [title, names] : menus) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(title));
    // `localizeTopLevel` reads this name to recognise a leading File menu, so it must stay the
    // untranslated English word.
    menu->setObjectName(QString::fromLatin1(title));
    for (const char* name : names) {
      QAction* action = menu->addAction(QString());
      // The action has no text yet; this name is what `localizeItems` finds it by, so it must
      // match an entry of `outlets()` exactly.
      action->setObjectName(QString::fromLatin1(name));
    }
  }
}

}  // namespace skylark
