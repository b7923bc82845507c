// The main menu's message and folder commands over fake ports: validation by tag and selection,
// dispatch by tag acting on the context captured when the menu opened, Empty Trash asking first
// and deleting only what it captured, the folder context menu by folder kind, the per-account
// folder submenus, and the selection tests.
#include "MenuFixtures.h"

#include "app/menus/AccountFolderMenus.h"
#include "app/menus/FolderContextMenu.h"
#include "app/menus/MenuCommandPorts.h"
#include "app/menus/MenuCommands.h"
#include "app/menus/MissingParts.h"
#include "app/menus/SelectionTests.h"
#include "core/PreferenceModel.h"
#include "accounts/ProviderModel.h"
#include "model/ModelServices.h"
#include "model/UidFlags.h"
#include "core/ImageCache.h"
#include "platform/ui/KMenu.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::activate;
using testing::FakeMenuPorts;
using testing::Account;
using Messages = QList<LightModelPtr>;

// Records every command as one line: "name folder-name count".
class FakeCommands final : public MenuCommandPorts {
 public:
  QStringList calls;
  Messages list;  // what the message list shows
  QHash<const AccountModel*, bool> synching;
  QList<Account> accounts;
  std::function<void()> pendingConfirm;  // the question's OK, kept until the test answers
  QString question;

  static QString name(const FolderPtr& f) { return f ? f->name() : QStringLiteral("-"); }
  void note(const char* what, const FolderPtr& f = nullptr, qsizetype n = -1) {
    QString line = QString::fromLatin1(what);
    if (f) line += QLatin1Char(' ') + name(f);
    if (n >= 0) line += QStringLiteral(" %1").arg(n);
    calls << line;
  }
  void mark(const Messages& m, qint64 mark) override { calls << QStringLiteral("mark %1 %2").arg(mark).arg(m.size()); }
  void trash(const Messages& m) override { note("trash", nullptr, m.size()); }
  void bounce(const Messages& m) override { note("bounce", nullptr, m.size()); }
  void archive(const Messages& m) override { note("archive", nullptr, m.size()); }
  void moveToFolder(const Messages& m, const FolderPtr& f) override { note("move", f, m.size()); }
  void copyToFolder(const Messages& m, const FolderPtr& f) override { note("copy", f, m.size()); }
  void removeFromFolder(const Messages& m, const FolderPtr& f) override { note("remove", f, m.size()); }
  void muteSwitch(const Messages& m) override { note("mute", nullptr, m.size()); }
  void transferToFolder(const Messages& m, const FolderPtr& f, bool move) override { note(move ? "transfer" : "clone", f, m.size()); }
  void emptyFolder(const FolderPtr& f, const Messages& m) override { note("empty", f, m.size()); }
  Messages listMessages() const override { return list; }
  void removeListFilters() override { note("showAll"); }
  void openMessages(const Messages& m) override { note("open", nullptr, m.size()); }
  void showRawSource(const LightModelPtr&) override { note("source"); }
  bool showsMessage(const LightModelPtr& m) const override { return shown.contains(m); }
  void loadImages(const LightModelPtr&) override { note("loadImages"); }
  void quickReply(const LightModelPtr&, qint64 type) override { calls << QStringLiteral("quickReply %1").arg(type); }
  void compose(qint64 type, const Messages& m) override { calls << QStringLiteral("compose %1 %2").arg(type).arg(m.size()); }
  bool composerCommand(qint64 tag, bool run) override {
    if (run) calls << QStringLiteral("composer %1").arg(tag);
    return composerInFront;
  }
  bool composerInFront = false;
  void toggleQuickFilter(int which) override { calls << QStringLiteral("filter %1").arg(which); }
  void selectListEnd(bool last) override { note(last ? "last" : "first"); }
  void searchAllMessages() override { note("searchAll"); }
  void showMainWindow() override { note("showMain"); }
  Messages shown;  // what the conversation in front shows
  void selectFolder(const FolderPtr& f) override { note("select", f); }
  void createFolder(const Account& a) override { calls << QStringLiteral("create %1").arg(a ? a->rowid() : -1); }
  void createSubFolder(const FolderPtr& f) override { note("createSub", f); }
  void renameFolder(const FolderPtr& f) override { note("rename", f); }
  void hideFolder(const FolderPtr& f, bool hide) override { note(hide ? "hide" : "reveal", f); }
  void fullSynchFolder(const FolderPtr& f) override { note("sync", f); }
  void markAllAsRead(const FolderPtr& f) override { note("markAll", f); }
  void deleteFolder(const FolderPtr& f) override { note("deleteFolder", f); }
  bool fullSynching(const Account& a) const override { return synching.value(a.get()); }
  QList<Account> realAccountsWithoutLocal() const override { return accounts; }
  QList<Account> realAccountsWithLocal() const override { return accounts; }
  void confirm(const QString& message, const QString&, const QString&, std::function<void()> ok) override {
    question = message;
    pendingConfirm = std::move(ok);
  }
  void track(const QString& kind, const QString& name) override { calls << QStringLiteral("event %1 %2").arg(kind, name); }
};

struct Menus {
  std::shared_ptr<FakeMenuPorts> ports = std::make_shared<FakeMenuPorts>();
  std::shared_ptr<FakeCommands> commands = std::make_shared<FakeCommands>();
  std::shared_ptr<PreferenceModel> prefs = std::make_shared<PreferenceModel>();
  std::shared_ptr<MainMenuController> controller = std::make_shared<MainMenuController>(ports);
  MainMenuModel model{controller};
  KWindow main{QRectF(0, 0, 600, 400)};

  Menus() {
    model.setValidator([c = controller.get()](const KMenuItem& item) { return c->validateMenuItem(item); });
    ports->main = &main;
    registerMenuCommands(*controller, commands, prefs);
  }
  void use(const Account& a) {
    ports->accounts << a.model;
    ports->folders.insert(a.model.get(), a.all());
    commands->accounts << a.model;
  }
  // Validates the item as a menu opening would, with a fresh capture.
  bool validate(KMenuItem* item) {
    controller->invalidateContext();
    return model.validator()(*item);
  }
  KMenuItem* tagged(qint64 tag) { return model.itemWithTag(tag); }
  void choose(KMenuItem* item) { controller->performAction(MainMenuModel::kTaggedAction, item); }
};

TEST(MenuCommands, ValidationByTagAndSelection) {
  Account a(1);
  const FolderPtr inbox = a.standard[kFolderInbox], trash = a.standard[kFolderTrash], spam = a.standard[kFolderSpam];
  const LightModelPtr unread = a.message({inbox}, 7, 1, 0);
  const LightModelPtr read = a.message({inbox}, 7);
  const LightModelPtr starred = a.message({inbox, a.standard[kFolderStarred]}, 7);
  const LightModelPtr important = a.message({inbox, a.standard[kFolderImportant]}, 7);
  const LightModelPtr junk = a.message({spam}, 8);
  const LightModelPtr muted = a.message({inbox, a.folder(199, kFolderMute, QStringLiteral("Mute"))}, 7);
  const LightModelPtr elsewhere = a.message({a.plain[0]}, 9);
  struct Case {
    const char* what;
    qint64 tag;
    Messages selection;
    FolderPtr folder;
    const char* title;
    bool enabled;
    qint64 mark = -1;  // the represented mark code, -1 none looked at
    bool useImportant = true;
  };
  const Case cases[] = {
      {"unread first: mark read", 1, {unread, read}, inbox, "Mark as Read", true, 2},
      {"read first: mark unread", 1, {read, unread}, inbox, "Mark as Unread", true, 1},
      {"no selection: nothing to mark", 1, {}, inbox, "Mark as Unread", false, 1},
      {"one unstarred: star", 2, {starred, read}, inbox, "Mark as Starred", true, 3},
      {"all starred: unstar", 2, {starred}, inbox, "Mark as Unstarred", true, 4},
      {"one not important", 3, {important, read}, inbox, "Mark as Important", true, 7},
      {"all important", 3, {important}, inbox, "Mark as Not Important", true, 8},
      {"none in spam: spam", 4, {read}, inbox, "Mark as Spam", true, 5},
      {"one in spam: not spam", 4, {read, junk}, spam, "Mark as Not Spam", true, 6},
      {"archive from the Inbox", 6, {read}, inbox, "Archive", true},
      {"nothing archivable", 6, {elsewhere}, a.plain[0], "Archive", false},
      {"one conversation of the Inbox: mute", 142, {read, unread}, inbox, "Mute Conversation", true},
      {"muted: unmute", 142, {muted}, inbox, "Unmute Conversation", true},
      {"Trash: Empty Trash", 1123, {}, trash, "Empty Trash...", true},
      {"Spam: Empty Spam", 1123, {}, spam, "Empty Spam...", true},
      {"Inbox: no emptying", 1123, {}, inbox, "Empty Spam...", false},  // keeps the last title
      {"Gmail message: Labels", 13, {read}, inbox, "Labels", false},
      {"nothing selected: Labels", 13, {}, inbox, "Labels", false},
      {"unread folder: mark all read", 136, {}, inbox, "Mark All As Read", true},
      {"no folder: no mark all", 136, {}, nullptr, "Mark All As Read", false},
      {"reply with a selection", 7, {read}, inbox, "Reply", true},
      {"reply without one", 7, {}, inbox, "Reply", false},
  };
  Menus m;
  m.use(a);
  activate(m.main);
  inbox->setUnreadCount(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.ports->focused = c.selection;
    m.ports->selection = c.selection;
    m.ports->folder = c.folder;
    m.ports->list.selectedRows = c.selection.size();
    m.prefs->setValue(PrefKey::useImportant, c.useImportant);
    KMenuItem* item = m.tagged(c.tag);
    ASSERT_TRUE(item);
    EXPECT_EQ(m.validate(item), c.enabled);
    EXPECT_EQ(item->title(), QString::fromUtf8(c.title));
    if (c.mark >= 0) {
      ASSERT_TRUE(item->representedAs<qint64>());
      EXPECT_EQ(*item->representedAs<qint64>(), c.mark);
    }
  }
  // Important follows its preference; Reply is enabled by the selection and opens a composer.
  m.prefs->setValue(PrefKey::useImportant, false);
  m.ports->focused = {important};
  m.validate(m.tagged(3));
  EXPECT_FALSE(m.tagged(3)->isVisible());
  m.ports->focused = {read};
  ASSERT_TRUE(m.validate(m.tagged(7)));
  m.commands->calls.clear();
  m.tagged(7)->fire();
  EXPECT_EQ(m.commands->calls.value(0), QStringLiteral("compose 1 1"));
  // Mute switches the conversation it was validated for.
  m.ports->focused = {muted};
  ASSERT_TRUE(m.validate(m.tagged(142)));
  m.commands->calls.clear();
  m.tagged(142)->fire();
  EXPECT_EQ(m.commands->calls, QStringList{QStringLiteral("mute 1")});
  m.commands->calls.clear();
  // Reply All first: the pair swaps titles.
  m.prefs->setValue(PrefKey::useReplayAll, true);
  m.validate(m.tagged(7));
  m.validate(m.tagged(8));
  EXPECT_EQ(m.tagged(7)->title(), QStringLiteral("Reply All"));
  EXPECT_EQ(m.tagged(8)->title(), QStringLiteral("Reply"));
  // The filter items are checked by the list; Show All is on whenever the list filters, and
  // clears the filters.
  m.ports->list.unreadFilter = 1;
  m.validate(m.tagged(240));
  m.validate(m.tagged(241));
  EXPECT_EQ(m.tagged(240)->state(), KMenuItem::State::On);
  EXPECT_EQ(m.tagged(241)->state(), KMenuItem::State::Off);
  EXPECT_FALSE(m.validate(m.tagged(260)));
  m.ports->list.filtering = true;
  ASSERT_TRUE(m.validate(m.tagged(260)));
  m.choose(m.tagged(260));
  EXPECT_EQ(m.commands->calls, QStringList{QStringLiteral("showAll")});
}

TEST(MenuCommands, FolderCommandsNeedTheRealAccountTheyActOn) {
  Account a(1), local(2);
  Menus m;
  m.use(a);
  activate(m.main);
  // The aggregate's folder stands in as a folder of no real account.
  const FolderPtr allInbox = FolderModel::init();
  allInbox->setStandardFolderid(kFolderInbox);
  struct Case {
    const char* what;
    FolderPtr folder;
    std::shared_ptr<AccountModel> account;
    bool allInbox;
    bool newFolder, rename, newSub;
  };
  const FolderPtr group = FolderModel::initGroupFolderWithAccount(a.model);
  const Case cases[] = {
      {"a plain folder", a.plain[0], a.model, false, true, true, true},
      {"the Inbox", a.standard[kFolderInbox], a.model, false, true, false, false},
      {"no folder, an account", nullptr, a.model, false, true, false, false},
      {"no folder, no account", nullptr, nullptr, false, false, false, false},
      {"the aggregate's Inbox", allInbox, nullptr, true, false, false, false},
      {"a group row", group, a.model, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.ports->folder = c.folder;
    m.ports->account = c.account;
    m.ports->allInbox = c.allInbox;
    EXPECT_EQ(m.validate(m.tagged(131)), c.newFolder);
    EXPECT_EQ(m.validate(m.tagged(132)), c.rename);
    EXPECT_EQ(m.validate(m.tagged(133)), c.rename);
    EXPECT_EQ(m.validate(m.tagged(1341)), c.newSub);
    EXPECT_EQ(m.validate(m.tagged(1311)), c.allInbox);
    EXPECT_EQ(m.tagged(131)->isVisible(), !c.allInbox);
    EXPECT_EQ(m.tagged(1311)->isVisible(), c.allInbox);
  }
  // Without a delimiter nothing can be nested.
  m.ports->folder = a.plain[0];
  m.ports->allInbox = false;
  a.model->updateSettings([](AccountSettings& s) { s.pathDelimiter.clear(); });
  EXPECT_FALSE(m.validate(m.tagged(1341)));
  // The command acts on the account validation judged: the folder's own, not another selected one.
  m.ports->folder = a.plain[1];
  m.ports->account = local.model;
  ASSERT_TRUE(m.validate(m.tagged(131)));
  m.choose(m.tagged(131));
  EXPECT_EQ(m.commands->calls, QStringList{QStringLiteral("create 1")});
  // All Accounts: New Folder… lists the accounts and creates in the one chosen.
  m.ports->allInbox = true;
  m.ports->folder = allInbox;
  ASSERT_TRUE(m.validate(m.tagged(1311)));
  KMenu* accounts = m.tagged(1311)->submenu();
  ASSERT_TRUE(accounts);
  ASSERT_EQ(accounts->items().size(), 1);
  m.commands->calls.clear();
  accounts->items()[0]->fire();
  EXPECT_EQ(m.commands->calls, (QStringList{QStringLiteral("create 1"), QStringLiteral("event Account Logic_CreateFolderMenuAcc")}));
}

// The commands that reach the windows, the reading pane and the list: each item enabled runs its
// command; Load Images only while a conversation in front shows the message.
TEST(MenuCommands, WindowsReadingPaneAndListCommandsRunWhatTheyName) {
  Account a(1);
  const FolderPtr inbox = a.standard[kFolderInbox];
  const Messages two{a.message({inbox}, 1, 1, 0), a.message({inbox}, 1)};
  struct Case {
    qint64 tag;
    QStringList calls;
  };
  const Case cases[] = {
      {10, {"source", "event Interaction MenuViewSource"}},
      {11, {"open 2", "event Interaction MenuOpenMessage"}},
      {71, {"quickReply 1", "event Interaction MenuQuickReply"}},
      {72, {"quickReply 2", "event Interaction MenuQuickReplyAll"}},
      {240, {"filter 1", "event Interaction MenuFilterUnread"}},
      {241, {"filter 2", "event Interaction MenuFilterStarred"}},
      {242, {"filter 3"}},
      {243, {"filter 4", "event Interaction MenuFilterConversation"}},
      {115, {"first", "event Interaction MenuGoFirst"}},
      {116, {"last", "event Interaction MenuGoLast"}},
      {49, {"event Interaction MenuGoSearch", "searchAll"}},
      {666, {"showMain"}},
      {1521, {"loadImages"}},
      {1421, {"bounce 2", "event Interaction MenuBounce"}},
      {1117, {"compose 10 2", "event Interaction MenuRedirect"}},
      {1121, {"compose 8 2", "event Interaction MenuSendAgain"}},
  };
  Menus m;
  m.use(a);
  activate(m.main);
  m.ports->folder = inbox;
  m.ports->list.selectedRows = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    m.commands->calls.clear();
    m.ports->focused = two;
    m.commands->shown = c.tag == 1521 ? two : Messages{};
    ASSERT_TRUE(m.validate(m.tagged(c.tag))) << m.tagged(c.tag)->toolTip().toStdString();
    m.choose(m.tagged(c.tag));
    EXPECT_EQ(m.commands->calls, c.calls);
  }
  // Show Message Filter while the search field is open: disabled, saying so.
  m.ports->list.globalSearchVisible = true;
  EXPECT_FALSE(m.validate(m.tagged(666)));
  EXPECT_EQ(m.tagged(666)->toolTip(), QStringLiteral("The search field is already open."));
  m.ports->list.globalSearchVisible = false;
  EXPECT_TRUE(m.validate(m.tagged(666)));
  // Load Images with no conversation showing the message: disabled, saying why.
  m.commands->shown.clear();
  EXPECT_FALSE(m.validate(m.tagged(1521)));
  EXPECT_FALSE(m.tagged(1521)->toolTip().isEmpty());
  // The composer window's commands: off, saying why, while no composer has the keyboard.
  // Make Link..., Quote Selection and the quote and indent levels go to the body in front.
  for (const qint64 tag : {12, 112, 3001, 3002, 3003, 3004, 200, 1451, 12001, 12002, 12003, 12004}) {
    m.commands->composerInFront = false;
    EXPECT_FALSE(m.validate(m.tagged(tag))) << tag;
    EXPECT_FALSE(m.tagged(tag)->toolTip().isEmpty()) << tag;
    EXPECT_NE(m.tagged(tag)->toolTip(), missingPartText(MissingPart::Composer)) << tag;
  }
  // Save Draft is built: it waits for a composer in front, not for a part of the program.
  m.commands->composerInFront = false;
  EXPECT_FALSE(m.validate(m.tagged(120)));
  EXPECT_NE(m.tagged(120)->toolTip(), missingPartText(MissingPart::Composer));
  m.commands->composerInFront = true;
  EXPECT_TRUE(m.validate(m.tagged(120)));
}

TEST(MenuCommands, DispatchByTagActsOnTheSelectionTheItemWasValidatedFor) {
  Account a(1);
  const FolderPtr inbox = a.standard[kFolderInbox];
  const Messages first{a.message({inbox}, 1, 1, 0), a.message({inbox}, 1)};
  const Messages later{a.message({inbox}, 2)};
  struct Case {
    qint64 tag;
    const char* call;
  };
  const Case cases[] = {{1, "mark 2 2"}, {2, "mark 3 2"}, {4, "mark 5 2"}, {5, "trash 2"}, {6, "archive 2"}, {136, "markAll S1"}};
  Menus m;
  m.use(a);
  activate(m.main);
  inbox->setUnreadCount(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    m.commands->calls.clear();
    m.ports->focused = first;
    m.ports->folder = inbox;
    m.ports->list.selectedRows = 2;
    ASSERT_TRUE(m.validate(m.tagged(c.tag)));
    // The selection changes while the menu is open: the command still acts on what it showed for.
    m.ports->focused = later;
    m.ports->folder = a.plain[0];
    m.controller->invalidateContext();
    m.choose(m.tagged(c.tag));
    EXPECT_EQ(m.commands->calls, QStringList{QString::fromLatin1(c.call)});
  }
  // One capture per menu opening: every item of the Messages menu validated against one snapshot.
  m.ports->captures = 0;
  m.controller->invalidateContext();
  KMenu* messages = m.model.messagesMenu();
  for (KMenuItem* item : messages->items()) m.model.validator()(*item);
  EXPECT_EQ(m.ports->captures, 1);
  // A key equivalent of an item validation disables runs nothing.
  m.commands->calls.clear();
  m.ports->focused = {};
  m.ports->list.selectedRows = 0;
  m.controller->invalidateContext();
  QKeyEvent archive(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, QStringLiteral("e"));
  m.model.root()->performKeyEquivalent(&archive);
  EXPECT_TRUE(m.commands->calls.isEmpty());
  // With something to archive the same key runs it, on the selection captured for that press.
  m.ports->focused = first;
  m.ports->folder = inbox;
  m.controller->invalidateContext();
  m.model.root()->performKeyEquivalent(&archive);
  EXPECT_EQ(m.commands->calls, QStringList{QStringLiteral("archive 2")});
}

TEST(MenuCommands, EmptyTrashAsksAndDeletesOnlyWhatItCaptured) {
  Account a(1), b(2);
  const FolderPtr trash = a.standard[kFolderTrash], spam = a.standard[kFolderSpam];
  Menus m;
  m.use(a);
  m.use(b);
  activate(m.main);
  const Messages inTrash{a.message({trash}), a.message({trash}), a.message({trash}, 0, -5)};  // one still pending
  m.commands->list = inTrash;
  m.ports->folder = trash;
  ASSERT_TRUE(m.validate(m.tagged(1123)));
  m.choose(m.tagged(1123));
  EXPECT_TRUE(m.commands->calls.isEmpty());  // nothing before the answer
  EXPECT_TRUE(m.commands->question.contains(QStringLiteral("2 messages")));
  EXPECT_TRUE(m.commands->question.contains(QStringLiteral("Trash")));
  // The user switches to another account's Trash before answering: the captured one is emptied.
  m.ports->folder = b.standard[kFolderTrash];
  m.commands->list = {b.message({b.standard[kFolderTrash]})};
  ASSERT_TRUE(m.commands->pendingConfirm);
  m.commands->pendingConfirm();
  EXPECT_EQ(m.commands->calls, QStringList{QStringLiteral("empty S7 2")});
  // Cancel: the question's answer never comes, nothing is deleted.
  m.commands->calls.clear();
  m.commands->pendingConfirm = nullptr;
  m.ports->folder = spam;
  m.commands->list = {a.message({spam})};
  ASSERT_TRUE(m.validate(m.tagged(1123)));
  EXPECT_EQ(m.tagged(1123)->title(), QStringLiteral("Empty Spam..."));
  m.choose(m.tagged(1123));
  EXPECT_TRUE(m.commands->question.contains(QStringLiteral("1 message from Spam")));
  EXPECT_TRUE(m.commands->calls.isEmpty());
  m.commands->pendingConfirm();
  EXPECT_EQ(m.commands->calls, QStringList{QStringLiteral("empty S8 1")});
}

TEST(MenuCommands, FolderContextMenuByFolderKind) {
  Account a(1), pop(3);
  FakeCommands* raw = nullptr;
  auto commands = std::make_shared<FakeCommands>();
  raw = commands.get();
  commands->accounts = {a.model};
  bool allInbox = false;
  FolderContextMenu::Ports ports;
  ports.isAllInbox = [&allInbox] { return allInbox; };
  ports.realAccountsWithLocal = [&a, &pop] { return QList<std::shared_ptr<AccountModel>>{a.model, pop.model}; };
  auto menus = std::make_shared<FolderContextMenu>(ports, commands);
  const FolderPtr toRead = FolderModel::initVirtualFolderWithAccount(a.model, kFolderToRead);
  const FolderPtr mute = a.folder(198, kFolderMute, QStringLiteral("Mute"));
  const FolderPtr hidden = a.folder(197, 0, QStringLiteral("Old"));
  hidden->setHided(true);
  const QString plainList = QStringLiteral(
      "New Folder\u2026|New Subfolder\u2026|Rename Folder\u2026|Hide Folder|Sync All Messages|Mark All as Read|-|Delete Folder...");
  struct Case {
    const char* what;
    FolderPtr folder;
    bool allInbox, synching;
    QString items;
  };
  const Case cases[] = {
      {"no folder", nullptr, false, false, QString()},
      {"a group row", FolderModel::initGroupFolderWithAccount(a.model), false, false, QString()},
      {"a user folder", a.plain[0], false, false, plainList},
      {"a hidden folder", hidden, false, false, QString(plainList).replace(QStringLiteral("Hide Folder"), QStringLiteral("Reveal Folder"))},
      {"the Inbox", a.standard[kFolderInbox], false, false, QStringLiteral("Hide Folder|Sync All Messages|Mark All as Read")},
      {"the Inbox while syncing", a.standard[kFolderInbox], false, true, QStringLiteral("Hide Folder|Syncing |Mark All as Read")},
      {"To Read", toRead, false, false, QStringLiteral("Hide Folder")},
      {"Mute", mute, false, false, QStringLiteral("Hide Folder")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    allInbox = c.allInbox;
    raw->synching[a.model.get()] = c.synching;
    std::unique_ptr<KMenu> menu(menus->FolderMenu(c.folder));
    QStringList titles;
    for (KMenuItem* i : menu->items()) titles << (i->isSeparator() ? QStringLiteral("-") : i->title());
    EXPECT_EQ(titles.join(QLatin1Char('|')), c.items);
    for (KMenuItem* i : menu->items())
      if (i->title() == QLatin1String("Syncing ")) {
        EXPECT_FALSE(menus->validateMenuItem(*i));
      }
  }
  // An Exchange folder being read again shows "Syncing" as an IMAP one does.
  Account exchange(5);
  exchange.model->provider()->setKeyProvider(kProviderExchange);
  for (const bool synching : {false, true}) {
    SCOPED_TRACE(synching ? "an Exchange Inbox while syncing" : "an Exchange Inbox");
    raw->synching[exchange.model.get()] = synching;
    std::unique_ptr<KMenu> menu(menus->FolderMenu(exchange.standard[kFolderInbox]));
    QStringList titles;
    for (KMenuItem* i : menu->items()) titles << i->title();
    EXPECT_EQ(titles.join(QLatin1Char('|')), synching ? QStringLiteral("Hide Folder|Syncing |Mark All as Read")
                                                      : QStringLiteral("Hide Folder|Sync All Messages|Mark All as Read"));
  }

  // All Accounts: New Folder… is a submenu of the accounts, local ones included.
  allInbox = true;
  raw->synching.clear();
  std::unique_ptr<KMenu> menu(menus->FolderMenu(a.plain[0]));
  KMenu* accounts = menu->items()[0]->submenu();
  ASSERT_TRUE(accounts);
  ASSERT_EQ(accounts->items().size(), 2);
  accounts->items()[1]->fire();
  EXPECT_EQ(raw->calls, (QStringList{QStringLiteral("create 3"), QStringLiteral("event Account Logic_CreateFolderMenuAcc")}));
  // Each item forwards its folder; Reveal on a hidden folder unhides it.
  allInbox = false;
  raw->calls.clear();
  std::unique_ptr<KMenu> hiddenMenu(menus->FolderMenu(hidden));
  for (KMenuItem* i : hiddenMenu->items())
    if (!i->isSeparator()) i->fire();
  EXPECT_EQ(raw->calls, (QStringList{QStringLiteral("create 1"), QStringLiteral("event Account Logic_CreateFolder"),
                                     QStringLiteral("createSub Old"), QStringLiteral("event Account Logic_CreateSubFolderMenu"),
                                     QStringLiteral("rename Old"), QStringLiteral("event Account Logic_EditFolderMenu"),
                                     QStringLiteral("reveal Old"), QStringLiteral("sync Old"), QStringLiteral("event Account Logic_FullSynch"),
                                     QStringLiteral("markAll Old"), QStringLiteral("event Account Logic_MarkAllAsReadFolder"),
                                     QStringLiteral("deleteFolder Old"), QStringLiteral("event Account Logic_DeleteFolderMenu")}));
}

// The sidebar's right-click: the menu shows at the row, validated, and goes when it closes.
TEST(MenuCommands, FolderMenuPopsUpAtTheRowAndGoesWhenClosed) {
  Account a(1);
  auto commands = std::make_shared<FakeCommands>();
  commands->synching[a.model.get()] = true;
  FolderContextMenu::Ports ports;
  ports.isAllInbox = [] { return false; };
  ports.realAccountsWithLocal = [&a] { return QList<std::shared_ptr<AccountModel>>{a.model}; };
  auto menus = std::make_shared<FolderContextMenu>(ports, commands);
  KWindow window(QRectF(0, 0, 400, 300));
  activate(window);
  menus->popUp(FolderModel::initGroupFolderWithAccount(a.model), &window, QPoint(10, 10));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // a group row has no menu
  menus->popUp(a.standard[kFolderInbox], &window, QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
  auto* shown = qobject_cast<KMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(shown);
  QStringList titles;
  for (KMenuItem* i : shown->items()) titles << i->title() + (i->isEnabled() ? QString() : QStringLiteral(" (off)"));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Hide Folder"), QStringLiteral("Syncing  (off)"), QStringLiteral("Mark All as Read")}));
  QPointer<KMenu> guard(shown);
  shown->hide();
  EXPECT_TRUE(QTest::qWaitFor([&guard] { return guard.isNull(); }, 2000));
}

TEST(MenuCommands, PerAccountSubmenusListStateAndTarget) {
  Account a(1), b(2, {kFolderInbox}, 1);
  Menus m;
  m.use(a);
  m.use(b);
  const FolderPtr inbox = a.standard[kFolderInbox], label = a.plain[0], other = a.plain[1];
  const Messages messages{a.message({inbox, label, a.standard[kFolderAllMail]}), a.message({inbox, other, a.standard[kFolderTrash]})};
  AccountFolderMenus builders(*m.ports, m.controller, {});
  auto titlesOf = [](KMenu* menu) {
    emit menu->aboutToShow();
    QStringList t;
    for (KMenuItem* i : menu->items()) t << (i->isSeparator() ? QStringLiteral("-") : i->title());
    return t.join(QLatin1Char('|'));
  };
  // Labels: never All Mail; checked where all lie, mixed where some do.
  std::unique_ptr<KMenuItem> labels(builders.SubLabelFoldersForMessages(a.model, messages));
  // The spam folder by the name the sidebar gives it, whatever the server calls it.
  EXPECT_EQ(titlesOf(labels->submenu()), QStringLiteral("S1|S2|S3|Spam|S7|-|P0|P1"));
  QHash<QString, KMenuItem::State> state;
  for (KMenuItem* i : labels->submenu()->items()) state[i->title()] = i->state();
  EXPECT_EQ(state[QStringLiteral("S1")], KMenuItem::State::On);
  EXPECT_EQ(state[QStringLiteral("P0")], KMenuItem::State::Mixed);
  EXPECT_EQ(state[QStringLiteral("S2")], KMenuItem::State::Off);
  // Remove From: only where a message lies, never All Mail, Trash or Spam, by name.
  std::unique_ptr<KMenuItem> remove(builders.SubDeleteForMessages(a.model, messages));
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_EQ(titlesOf(remove->submenu()), QStringLiteral("P0|-|P1|S1"));
  std::unique_ptr<KMenuItem> none(builders.SubDeleteForMessages(a.model, {a.message({a.standard[kFolderTrash]})}));
  EXPECT_FALSE(none->isEnabled());
  // Transfer: every account with its folders; a folder item carries the messages and the folder.
  std::unique_ptr<KMenuItem> transfer(builders.SubTransferFoldersForMessages(a.model, messages));
  EXPECT_EQ(titlesOf(transfer->submenu()).count(QLatin1Char('-')), 1);
  KMenu* bFolders = transfer->submenu()->items().last()->submenu();
  EXPECT_EQ(titlesOf(bFolders), QStringLiteral("S1|-|P0"));
  const FolderTarget* target = bFolders->items()[0]->representedAs<FolderTarget>();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->folder, b.standard[kFolderInbox]);
  EXPECT_EQ(target->messages.size(), 2);
  bFolders->items()[0]->fire();
  EXPECT_EQ(m.commands->calls, (QStringList{QStringLiteral("transfer S1 2"), QStringLiteral("event Interaction SL+MenuTransfer")}));
  // A label in the on state comes off; a mixed one goes onto every message.
  m.commands->calls.clear();
  for (KMenuItem* i : labels->submenu()->items())
    if (i->title() == QLatin1String("S1") || i->title() == QLatin1String("P0")) i->fire();
  EXPECT_EQ(m.commands->calls, (QStringList{QStringLiteral("remove S1 2"), QStringLiteral("event Interaction SL+MenuLabelFolderSelected"),
                                            QStringLiteral("copy P0 2"), QStringLiteral("event Interaction SL+MenuLabelFolderSelected")}));
  // Archive: out of the Inbox, off as soon as one message is not there.
  std::unique_ptr<KMenuItem> archive(builders.ArchiveForMessages(a.model, messages));
  EXPECT_TRUE(archive->isEnabled());
  std::unique_ptr<KMenuItem> noArchive(builders.ArchiveForMessages(a.model, {a.message({label})}));
  EXPECT_FALSE(noArchive->isEnabled());
}

TEST(MenuCommands, TheGoToMenuOfOneAccountListsItsFoldersAndSelectsTheChosenOne) {
  Account a(1, {kFolderInbox, kFolderTrash}, 1), b(2, {kFolderInbox}, 0);
  Menus m;
  m.use(a);
  m.use(b);
  AccountFolderMenus builders(*m.ports, m.controller, {});
  EXPECT_EQ(builders.GoToLabelMenu(nullptr, {a.model, b.model}), nullptr) << "no account selected: no menu";
  std::unique_ptr<KMenu> menu(builders.GoToLabelMenu(a.model, {a.model, b.model}));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title(), QStringLiteral("GoToLabel"));
  emit menu->aboutToShow();
  QStringList titles;
  for (KMenuItem* i : menu->items()) titles << (i->isSeparator() ? QStringLiteral("-") : i->title());
  EXPECT_EQ(titles.join(QLatin1Char('|')), QStringLiteral("S1|S7|-|P0")) << "standard folders first, only this account's";
  menu->items().last()->fire();
  EXPECT_EQ(m.commands->calls.value(0), QStringLiteral("select P0"));
}

TEST(MenuCommands, FolderItemsAreSetInByDepthWithTheirKindsIcon) {
  ImageCache::sharedImageCache().Initialize();
  Account a(1, {kFolderInbox, kFolderTodo}, 3);
  // As the sidebar's tree nests them: P2 in P0, P1 in P2, whatever their names' order.
  a.plain[2]->setParentFolder(a.plain[0]);
  a.plain[1]->setParentFolder(a.plain[2]);
  a.standard[kFolderTodo]->setIndent(2);  // the to-do folders stay at the left edge
  Menus m;
  m.use(a);
  AccountFolderMenus builders(*m.ports, m.controller, {});
  std::unique_ptr<KMenuItem> copy(builders.SubCopyFoldersForMessages(a.model, {a.message({a.standard[kFolderInbox]})}));
  emit copy->submenu()->aboutToShow();
  QHash<QString, KMenuItem*> byName;
  for (KMenuItem* i : copy->submenu()->items())
    if (!i->isSeparator()) byName[i->title().trimmed()] = i;
  const QString indent(6, QChar(0x2002));
  ASSERT_TRUE(byName.contains("P1") && byName.contains("P0") && byName.contains("S11"));
  EXPECT_EQ(byName["P1"]->title(), indent + QStringLiteral("P1"));
  EXPECT_EQ(byName["P2"]->title(), QString(3, QChar(0x2002)) + QStringLiteral("P2"));
  EXPECT_EQ(byName["P0"]->title(), QStringLiteral("P0"));
  // Each child right under its parent.
  QStringList order;
  for (KMenuItem* i : copy->submenu()->items())
    if (!i->isSeparator() && i->title().trimmed().startsWith(u'P')) order << i->title().trimmed();
  EXPECT_EQ(order, (QStringList{QStringLiteral("P0"), QStringLiteral("P2"), QStringLiteral("P1")}));
  EXPECT_EQ(byName["S11"]->title(), QStringLiteral("S11"));
  // A standard folder wears its kind's icon from the image cache: the Inbox's is key 2, not its
  // folder code (key 1 is no image at all).
  const QImage inboxIcon = ImageCache::ImageForKey(2);
  ASSERT_FALSE(inboxIcon.isNull());
  EXPECT_TRUE(ImageCache::ImageForKey(kFolderInbox).isNull());
  const QImage shown = byName["S1"]->image();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32).scaled(8, 8), inboxIcon.convertToFormat(QImage::Format_ARGB32).scaled(8, 8));
  EXPECT_TRUE(byName["P0"]->image().isNull() || byName["P0"]->image() != inboxIcon);

  // The account item of the rules editor's pop-ups.
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  a.model->provider()->setMail(QStringLiteral("r&d@example.org"));
  a.model->updateSettings([&picture](AccountSettings& s) { s.profileIcon = picture; });
  std::unique_ptr<KMenuItem> item(AccountFolderMenus::AccountMenuItem(a.model));
  EXPECT_EQ(item->title(), QStringLiteral("r&d@example.org"));
  EXPECT_EQ(item->representedAs<std::shared_ptr<AccountModel>>()->get(), a.model.get());
  EXPECT_TRUE(item->action().isEmpty());
  EXPECT_FALSE(item->image().isNull());
}

TEST(MenuCommands, SelectionTests) {
  Account a(1), b(2);
  const FolderPtr inbox = a.standard[kFolderInbox];
  const LightModelPtr plain = a.message({inbox}, 5);
  const LightModelPtr starred = a.message({inbox, a.standard[kFolderStarred]}, 5);
  const LightModelPtr flagged = a.message({inbox}, 5, 1, kFlagSeen | 4);
  const LightModelPtr pendingStar = a.message({inbox, a.standard[kFolderStarred]}, 5, -3);
  const LightModelPtr junk = a.message({a.standard[kFolderSpam]}, 6);
  const LightModelPtr trashed = a.message({a.standard[kFolderTrash]}, 6);
  const LightModelPtr muted = a.message({inbox, a.folder(196, kFolderMute, QStringLiteral("Mute"))}, 5);
  const LightModelPtr otherAccount = b.message({b.standard[kFolderInbox]}, 5);
  using namespace selection;
  // Empty list.
  EXPECT_FALSE(canStar({}, inbox));
  EXPECT_FALSE(canMakeImportant({}));
  EXPECT_TRUE(canSpam({}));
  EXPECT_TRUE(canTrash({}));
  EXPECT_FALSE(hasFakes({}));
  EXPECT_EQ(canMute({}), 2);
  EXPECT_EQ(InfoStar({}, inbox).mark, 4);
  EXPECT_EQ(InfoImportant({}).mark, 8);
  // Starring reads the Starred folder and the flags in the folder shown.
  EXPECT_TRUE(canStar({starred, plain}, inbox));
  EXPECT_FALSE(canStar({starred, flagged}, inbox));
  EXPECT_EQ(InfoStar({starred, flagged}, inbox).title, QStringLiteral("Mark as Unstarred"));
  const MarkInfo pending = InfoStar({plain, pendingStar}, inbox);
  EXPECT_TRUE(pending.disable);
  EXPECT_EQ(pending.title, QStringLiteral("Starring"));
  EXPECT_EQ(pending.mark, 0);
  EXPECT_TRUE(hasFakes({plain, pendingStar}) || !hasFakes({plain}));
  EXPECT_FALSE(canSpam({plain, junk}));
  EXPECT_FALSE(canTrash({trashed, plain}));
  // Mute: one conversation of one account; the first message decides.
  EXPECT_EQ(canMute({plain, starred}), 0);
  EXPECT_EQ(canMute({muted, plain}), 1);
  EXPECT_EQ(canMute({plain, junk}), 2);         // two conversations
  EXPECT_EQ(canMute({plain, otherAccount}), 2);  // two accounts
  EXPECT_EQ(canMute({a.message({inbox}, 0)}), 2);
  // An account without an Important folder: mark important, whatever the rest.
  Account noImportant(3, {kFolderInbox}, 0);
  const MarkInfo info = InfoImportant({a.message({a.standard[kFolderImportant]}), noImportant.message({})});
  EXPECT_EQ(info.mark, 7);
  EXPECT_TRUE(info.missingImportant);
  EXPECT_FALSE(info.disable);
}

}  // namespace
}  // namespace skylark
