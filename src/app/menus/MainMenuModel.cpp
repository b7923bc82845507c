// The main menu's items, menu by menu.
#include "app/menus/MainMenuModel.h"

#include "app/menus/MainMenuKeys.h"
#include "platform/ui/KResponder.h"

#include <QCoreApplication>

#include <vector>

namespace skylark {

namespace {

// One line of a menu: an item (a tag for the tagged action, or a direct action), a separator
// ("-"), the start of a submenu (action ">") or its end ("<").
struct ItemEntry {
  // Becomes the item's object name and is the key for the shortcut table and byName_, so it has to
  // be unique across all menus. Renaming it here without renaming it in mainMenuKeys loses the
  // shortcut.
  const char* name;
  // Tells the controller which command a tagged item means. 0 stands for no tag and is kept out of
  // byTag_.
  qint64 tag;
  // The English source text, translated when the menu is built.
  const char* title;
  // Left empty, the item gets the shared tagged action and is told apart by its tag, as {"attach",
  // 20, "Attach..."} is. Otherwise this is the selector sent directly.
  const char* action = "";
};

// Recognised by its name "-" before the action is looked at.
const ItemEntry kSeparator{"-", 0, ""};
// Recognised by its action "<". Every entry with the action ">" needs exactly one of these after
// it in the same menu.
const ItemEntry kEnd{"<", 0, "", "<"};

// One top-level menu. The English title is also its object name and the key for its mnemonic
// letter and its role in the bar.
struct MenuEntry {
  const char* title;
  std::vector<ItemEntry> items;
};

// The order of the menus is part of the contract: MainMenuBar addresses them by index and attaches
// the Folder and Labels handling to index 4, Messages. A menu added before it would shift that
// index. The tags are matched in MainMenuController::frontOfTag as well, so changing one here
// means changing it there.
const std::vector<MenuEntry>& menuEntries() {
  static const std::vector<MenuEntry> menus{
      {"File",
       {{"newMessage", 119, "New Message", "newSkylark:"},
        kSeparator,
        {"closex", 121, "Close", "performClose:"},
        {"savex", 120, "Save Draft", "saveDraft:"},
        {"attach", 20, "Attach..."},
        {"attachLink", 2020, "Attach as Link..."},
        kSeparator,
        {"exportEml", 1411, "Export to EML..."},
        {"exportAccounts", 14111, "Export Account Settings..."},
        {"newOfflineAccount", 14112, "New Offline Account..."},
        kSeparator,
        {"pagesetupx", 122, "Page Setup..."},
        {"printx", 24, "Print"},
        kSeparator,
        {"preferencesx", 124, "Preferences..."},
        kSeparator,
        {"quitx", 0, "Quit Skylark", "terminate:"}}},
      {"Edit",
       {{"undox", 0, "Undo", "undo:"},
        {"redox", 0, "Redo", "redo:"},
        kSeparator,
        {"cutx", 0, "Cut", "cut:"},
        {"copyx", 0, "Copy", "copy:"},
        {"pastex", 0, "Paste", "paste:"},
        {"Pasteandx", 0, "Paste and Match Style", "pasteAsPlainText:"},
        {"deletex", 0, "Delete", "delete:"},
        {"selectallx", 0, "Select All", "selectAll:"},
        kSeparator,
        {"copyMessageLink", 1446, "Copy Message Link"},
        kSeparator,
        {"findInMessages", 499, "Find in Messages"},
        {"findSource", 1111, "Find…"},
        {"searchAll", 49, "Search All Messages"},
        {"messageFilter", 666, "Show Message Filter"},
        {"findAllFolders", 667, "Find All Folders"},
        {"folderFilter", 668, "Show Folder Filter"}}},
      {"Composer",
       {{"send", 12, "Send"},
        {"sendArchive", 112, "Send and Archive"},
        kSeparator,
        {"makePlainText", 3001, "Make Plain Text"},
        {"convertReply", 3002, "Convert to Reply"},
        {"nextSender", 3003, "Next Sender"},
        {"nextSignature", 3004, "Next Signature"},
        kSeparator,
        {"makeLink", 200, "Make Link..."},
        {"quoteSelection", 1451, "Quote Selection"},
        {"quoteIncrease", 12001, "Increase Quote Level"},
        {"quoteDecrease", 12002, "Decrease Quote Level"},
        {"indentIncrease", 12003, "Increase Indent Level"},
        {"indentDecrease", 12004, "Decrease Indent Level"},
        kSeparator,
        {"fontx", 0, "Font", ">"},
        {"Showfontx", 0, "Show Fonts", "orderFrontFontPanel:"},
        {"boldx", 0, "Bold", "bold:"},
        {"italicx", 0, "Italic", "italic:"},
        {"underlinex", 0, "Underline", "underline:"},
        kSeparator,
        {"showcolorx", 0, "Show Colors", "orderFrontColorPanel:"},
        kEnd,
        {"testx", 0, "Text", ">"},
        {"alignleftx", 0, "Align Left", "alignLeft:"},
        {"centerx", 0, "Center", "alignCenter:"},
        {"justifyx", 0, "Justify", "alignJustified:"},
        {"alignrigtx", 0, "Align Right", "alignRight:"},
        kEnd}},
      {"View",
       {{"minimizedView", 110, "Minimized View"},
        {"extendedView", 111, "Extended View"},
        {"proView", 1112, "Pro View"},
        kSeparator,
        {"showAccounts", 25, "Show Accounts"},
        {"showFolders", 27, "Show Folders"},
        {"hideFolders", 227, "Hide Folders"},
        {"showDetail", 28, "Show Message Detail"},
        {"hideDetail", 288, "Hide Message Detail"},
        {"advancedView", 29, "Show Advanced View"},
        kSeparator,
        {"profileIcons", 17, "Show Profile Icons"},
        {"accountIcons", 23, "Show Accounts Icons"},
        {"accountColors", 244, "Show Accounts Colors"},
        {"iconShape", 245, "Use Square Icons"},
        {"showImportant", 246, "Show Important"},
        {"highlightUnread", 247, "Highlight Unread"},
        kSeparator,
        {"showFilter", 259, "Show Filter"},
        {"filterUnread", 240, "Show Unread"},
        {"filterStarred", 241, "Show Starred"},
        {"filterAttachments", 242, "Show Attachments"},
        {"filterConversation", 243, "Show Conversation"},
        {"showAll", 260, "Show All"},
        kSeparator,
        {"reverseSort", 51, "Reverse Sort Order"},
        {"expandQuotes", 203, "Always Expand Quotes"},
        {"renderMode", 205, "Switch to Plain Text"},
        {"loadImages", 1521, "Load Images"},
        kSeparator,
        {"zoomIn", 202, "Zoom In"},
        {"zoomOut", 201, "Zoom Out"},
        {"resetZoom", 204, "Reset Zoom"}}},
      // At least 14 items of its own: the Folder and Labels items go in at 14 and 15.
      {"Messages",
       {{"reply", 7, "Reply"},
        {"replyAll", 8, "Reply All"},
        {"forward", 9, "Forward"},
        {"redirect", 1117, "Redirect"},
        {"bounce", 1421, "Bounce..."},
        {"quickReply", 71, "Quick Reply"},
        {"quickReplyAll", 72, "Quick Reply All"},
        kSeparator,
        {"markRead", 1, "Mark as Read"},
        {"markStarred", 2, "Mark as Starred"},
        {"markImportant", 3, "Mark as Important"},
        {"markSpam", 4, "Mark as Spam"},
        kSeparator,
        {"trash", 5, "Move to Trash"},
        {"archive", 6, "Archive"},
        {"removeLabel", 447, "Remove from Label"},
        kSeparator,
        {"todo", 137, "To Do"},
        {"memo", 138, "Memo"},
        {"done", 139, "Done"},
        {"noTodo", 140, "None"},
        {"markAsReminderx", 145, "Mark as Reminder"},
        kSeparator,
        {"muteConversation", 142, "Mute Conversation"},
        {"nextConversation", 143, "Select Next Conversation"},
        {"prevConversation", 144, "Select Previous Conversation"},
        {"senderFilter", 250, "Show Messages from the Same Sender"},
        {"senderSelect", 251, "Select Messages from the Same Sender"},
        kSeparator,
        {"rawSource", 10, "Show Raw Source"},
        {"openInWindow", 11, "Open Message in New Window"},
        {"sendTo", 146, "Send to"},
        {"sendAgain", 1121, "Send Again"},
        {"cancelSend", 1122, "Cancel Send"},
        kSeparator,
        {"firstMessage", 115, "Go to First Message"},
        {"lastMessage", 116, "Go to Last Message"},
        {"emptyTrash", 1123, "Empty Trash..."}}},
      {"Folders",
       {{"foldersTitle", 13, "Folders"},
        {"goInbox", 41, "Inbox"},
        {"goStarred", 42, "Starred"},
        {"goImportant", 43, "Important"},
        {"goDrafts", 44, "Drafts"},
        {"goSent", 45, "Sent"},
        {"goTrash", 46, "Trash"},
        {"goSpam", 446, "Spam"},
        {"goTo", 47, "Go To..."},
        {"goViewAll", 48, "View All"},
        {"goMuted", 1412, "Muted"},
        {"goLocalDrafts", 1413, "Local Drafts"},
        {"goSending", 1414, "Sending"},
        {"goToRead", 1415, "To Read"},
        {"goToday", 1416, "Today"},
        {"goAll", 1417, "All"},
        {"goToDo", 1418, "To Do"},
        {"goMemo", 1419, "Memo"},
        {"goDone", 1420, "Done"},
        kSeparator,
        {"allInboxes", 22, "All Inboxes", "selectAllInboxes:"},
        {"nextAccount", 117, "Next Account", "nextAccount:"},
        {"prevAccount", 118, "Previous Account", "prevAccount:"},
        {"getMail", 21, "Get Mail"},
        kSeparator,
        {"newFolder", 131, "New Folder…"},
        {"newFolderAll", 1311, "New Folder…"},
        {"newSubfolder", 1341, "New Subfolder…"},
        {"newLabel", 134, "New Label…"},
        {"renameFolder", 132, "Rename"},
        {"deleteFolder", 133, "Delete Folder..."},
        {"changeColor", 1332, "Change Color..."},
        {"markAllRead", 136, "Mark All As Read"},
        {"hiddenFolders", 135, "Reveal Hidden Folders"},
        {"arrangeFolders", 6667, "Arrange Folders Alphabetically"}}},
      {"Window",
       {{"minimizex", 0, "Minimize", "performMiniaturize:"},
        kSeparator,
        {"operationsX", 0, "Operations", "ShowHistory:"},
        {"addressx", 0, "Addresses", "ShowAddresses:"},
        {"gal", 0, "Global Address List", "ShowGAL:"},
        {"activity", 0, "Activity", "ShowActivity:"},
        {"rules", 0, "Rules", "ShowRules:"},
        {"plugins", 0, "Plug-ins", "ShowPlugins:"},
        kSeparator,
        {"logsx", 0, "Logs", "openLog:"},
        {"showInFinderX", 0, "Show Logs in File Manager", "ShowLogsFolder:"},
        {"showSkylarkDatax", 0, "Show Skylark Data", "ShowInDataFinder:"},
        {"pluginsFolder", 0, "Show Plug-ins Folder", "ShowPluginsFolder:"}}},
      {"Help", {{"aboutx", 0, "About Skylark", "orderFrontStandardAboutPanel:"}, kSeparator}},
  };
  return menus;
}

// Uses the same "MainMenu" translation context as the controller's texts. Without a translation,
// the English text comes back unchanged.
QString localized(const char* english) { return QCoreApplication::translate("MainMenu", english); }

}  // namespace

// Builds the whole tree at once, so the menus and items exist as soon as the constructor returns.
// The validator comes separately through setValidator.
MainMenuModel::MainMenuModel(std::shared_ptr<KActionTarget> target, QObject* parent) : QObject(parent) {
  build(target);
}

// root_ is created without a parent, so it has to be deleted here; the menus and items parented
// below it go with it. The bars show these same items, and Qt takes a destroyed action out of the
// widgets that hold it.
MainMenuModel::~MainMenuModel() { delete root_; }

// An index out of range gives an empty string, for which mainMenuMnemonic has no letter.
QString MainMenuModel::englishTitle(int index) const { return english_.value(index); }

// Contains the named items, including those that open a submenu such as Font, but neither
// separators nor the top-level items. The order is not that of the menus.
QList<KMenuItem*> MainMenuModel::allItems() const { return byName_.values(); }

// Keeps the validator for the bars as well as setting it on the model's menus. A bar asks for it
// once, in its constructor, and its own menus are not below root_, so this has to be called before
// a bar is made for that bar to get it.
void MainMenuModel::setValidator(KMenu::Validator validator) {
  validator_ = std::move(validator);
  // findChildren searches at every depth, so Font and Text inside Composer are reached too. root_
  // is not its own child and is set separately.
  for (KMenu* menu : root_->findChildren<KMenu*>()) menu->setValidator(validator_);
  root_->setValidator(validator_);
}

// Walks the table once, creating a menu and a top-level item for each entry and filling the menu
// line by line. The target is given to all items with an action except the editing ones.
void MainMenuModel::build(const std::shared_ptr<KActionTarget>& target) {
  root_ = new KMenu(QStringLiteral("Skylark"));
  root_->setObjectName(QStringLiteral("mainMenu"));
  // Indexes the shortcuts by item name. The pointers stay valid because the table they point into
  // is static. If a name were listed twice, the later entry would win.
  QHash<QString, const MainMenuKey*> keys;
  for (const MainMenuKey& k : mainMenuKeys()) keys.insert(QString::fromLatin1(k.item), &k);

  for (const MenuEntry& menuEntry : menuEntries()) {
    auto* menu = new KMenu(localized(menuEntry.title), root_);
    menu->setObjectName(QString::fromLatin1(menuEntry.title));
    // A menu taller than the screen (Messages has some sixty items) scrolls within it rather
    // than running past its bottom edge.
    menu->setScrollable(true);
    // The menu hangs on an item of root_, while menus_ keeps it directly reachable for the bars,
    // which copy its title and share its actions.
    auto* top = new KMenuItem(localized(menuEntry.title), root_);
    top->setSubmenu(menu);
    root_->addItem(top);
    // menus_ and english_ grow together, so one index means the same menu in both; MainMenuBar
    // relies on that when it pairs topLevelMenus with englishTitle.
    menus_ << menu;
    english_ << QString::fromLatin1(menuEntry.title);

    // The last entry is the menu now being filled. In Composer the stack goes from [Composer] to
    // [Composer, Font] at "fontx", back to [Composer] at kEnd, and then to [Composer, Text] at
    // "testx".
    QList<KMenu*> stack{menu};
    for (const ItemEntry& s : menuEntry.items) {
      const QByteArray action(s.action);
      if (qstrcmp(s.name, "-") == 0) {
        stack.last()->addSeparatorItem();
        continue;
      }
      if (action == "<") {
        // Returns to the enclosing menu. One kEnd too many would remove the top-level menu itself
        // and leave stack.last() without an element for the next line.
        stack.removeLast();
        continue;
      }
      // Parented to the menu being filled, so an item inside a submenu is destroyed with that
      // submenu.
      auto* item = new KMenuItem(localized(s.title), stack.last());
      item->setObjectName(QString::fromLatin1(s.name));
      item->setTag(s.tag);
      // An item that opens a submenu gets no action, target or shortcut. Validation relies on this
      // to keep it enabled without a command of its own.
      if (action == ">") {
        auto* sub = new KMenu(localized(s.title), stack.last());
        sub->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("Menu"));
        sub->setScrollable(true);
        item->setSubmenu(sub);
        // The item goes into the enclosing menu before the submenu is pushed; after the push,
        // stack.last() would be the submenu itself.
        stack.last()->addItem(item);
        stack << sub;
        byName_.insert(item->objectName(), item);
        continue;
      }
      // These eight selectors are the ones a text field can handle itself. An editing action
      // missing from this list would go straight to the controller, even while a text field has
      // the focus.
      static const QList<QByteArray> kEditing{"undo:", "redo:", "cut:", "copy:", "paste:", "pasteAsPlainText:", "delete:",
                                              "selectAll:"};
      const bool editing = kEditing.contains(action);
      // {"trash", 5, "Move to Trash"} has no action and gets kTaggedAction, so the controller
      // finds its command by 5. {"closex", 121, "Close", "performClose:"} keeps its selector, and
      // its tag plays no part in finding the command.
      item->setAction(action.isEmpty() ? kTaggedAction : action);
      // The editing actions go to the focused widget first; everything else to the controller
      // by name, so "selectAll:" of a text field never reaches the All Inboxes command.
      if (!editing) item->setTarget(target);
      // value() gives null for a name that is not in the shortcut table, and the item then stays
      // without a key equivalent.
      if (const MainMenuKey* k = keys.value(item->objectName())) item->setKeyEquivalent(QString::fromLatin1(k->key), k->modifiers);
      stack.last()->addItem(item);
      byName_.insert(item->objectName(), item);
      // Tag 0 is shared by many items, such as the whole Window menu, and would leave only the
      // last of them under that key. Other tags have to be unique for the same reason: a second
      // item with the same tag would replace the first in byTag_.
      if (s.tag) byTag_.insert(s.tag, item);
    }
  }
}

}  // namespace skylark
