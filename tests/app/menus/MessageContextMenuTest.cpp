// The message menus over fake ports: the list's menu by selection kind, the body menu, the
// handler table (action → command, arguments, usage event), the many-composers question, the
// plug-in items with their time limit, and the to-do command.
#include "MenuFixtures.h"

#include "app/menus/MessageContextMenu.h"
#include "app/menus/MissingParts.h"
#include "app/menus/PluginMenus.h"
#include "model/LightModelExtension.h"
#include "model/MenuModel.h"
#include "platform/ui/FlagsMenu.h"
#include "platform/ui/KMenu.h"

#include <gtest/gtest.h>

#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark {
namespace {

using testing::Account;
using testing::FakeMenuPorts;
using Messages = QList<LightModelPtr>;

// Records every command as "Command code count", every event as "event name".
class FakeMessagePorts final : public MessageMenuPorts {
 public:
  MessageMenuPrefs p;
  FolderPtr folder;
  QList<std::shared_ptr<AccountModel>> accounts;
  QList<MenuRulePtr> rules;
  bool archivable = true;
  // Commands and events share this list, so a test can check their order. args grows with commands
  // alone, so the indexes drift apart: after command, event, command, event, the second command is
  // calls[2] but args[1].
  QStringList calls;
  QList<MessageCommandArgs> args;
  std::function<void()> pendingConfirm;
  QString question;

  MessageMenuPrefs prefs() const override { return p; }
  Messages threadCheck(const Messages& m, bool thread) const override {
    if (!thread || !p.useThreads) return m;
    // A message with thread 0 matches just itself, and the contains() test keeps a conversation
    // from being added twice when two of its messages are selected. A message that was never put
    // in `all` drops out of the result, so threaded tests must create theirs through
    // Fixture::inbox or add them by hand.
    Messages out;  // the fixtures' conversations: every message of the same thread in `all`
    for (const auto& x : m)
      for (const auto& y : all)
        if ((y == x || (x->threadid() > 0 && y->threadid() == x->threadid())) && !out.contains(y)) out << y;
    return out;
  }
  FolderPtr selectedFolder() const override { return folder; }
  std::shared_ptr<AccountModel> accountForId(qint64 rowid) const override {
    for (const auto& a : accounts)
      if (a->rowid() == rowid) return a;
    return nullptr;
  }
  bool canArchive(const Messages& m) const override { return archivable && !m.isEmpty(); }
  QList<MenuRulePtr> menuRules() const override { return rules; }
  QList<std::pair<QString, QImage>> senderPictures(const LightModelPtr&) const override { return pictures; }
  QHash<int, MissingPart> missing;  // by command; none: everything runs
  MissingPart missingFor(MessageCommand command) const override { return missing.value(int(command), MissingPart::None); }
  void perform(MessageCommand command, const MessageCommandArgs& a) override {
    // The text must keep the form that line() builds, because the expectations compare the two as
    // strings.
    calls << QStringLiteral("%1 %2 %3").arg(int(command)).arg(a.code).arg(a.messages.size());
    args << a;
  }
  void track(const QString& name) override { calls << QStringLiteral("event ") + name; }
  void confirm(const QString& message, const QString&, const QString&, std::function<void()> ok) override {
    // Nothing runs here. The test calls pendingConfirm to answer yes and leaves it alone to answer
    // no.
    question = message;
    pendingConfirm = std::move(ok);
  }
  Messages all;
  QList<std::pair<QString, QImage>> pictures;
};

// Expected text for one performed command: its number, its code and how many messages it got.
QString line(MessageCommand c, qint64 code, qsizetype n) { return QStringLiteral("%1 %2 %3").arg(int(c)).arg(code).arg(n); }

// The visible titles of a menu, separators as "-".
QStringList titles(const KMenu* menu) {
  QStringList out;
  // Walks the Qt actions, so an action that is not a KMenuItem is still listed, by its text. For a
  // KMenuItem the title is used, because its text has "&" doubled for Qt.
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out << QStringLiteral("-");
      continue;
    }
    const auto* i = qobject_cast<KMenuItem*>(a);
    out << (i ? i->title() : a->text());
  }
  return out;
}

// Searches one level; for a nested item pass the submenu. The first match wins when a title occurs
// twice, and null means the title is absent, which several tests rely on.
KMenuItem* find(const KMenu* menu, const QString& title) {
  for (KMenuItem* i : menu->items())
    if (i->title() == title) return i;
  return nullptr;
}

// Two accounts, with rowids 1 and 2, behind both sets of ports. Member order matters: controller
// is built from mainPorts, so mainPorts must be declared first. The menus are made last, in the
// constructor body, once the ports are filled. Tests keep changing ports afterwards, and the menus
// see it because they share the object.
struct Fixture {
  Account a{1}, b{2};
  std::shared_ptr<FakeMessagePorts> ports = std::make_shared<FakeMessagePorts>();
  std::shared_ptr<FakeMenuPorts> mainPorts = std::make_shared<FakeMenuPorts>();
  std::shared_ptr<MainMenuController> controller = std::make_shared<MainMenuController>(mainPorts);
  std::shared_ptr<MessageContextMenu> menus;
  Fixture() {
    ports->accounts = {a.model, b.model};
    mainPorts->accounts = {a.model, b.model};
    mainPorts->folders.insert(a.model.get(), a.all());
    mainPorts->folders.insert(b.model.get(), b.all());
    // The Inbox of the first account is the folder on show until a test replaces it.
    ports->folder = a.standard[kFolderInbox];
    menus = std::make_shared<MessageContextMenu>(ports, controller, nullptr);
  }
  // Each message is also added to ports->all, where threadCheck looks for the rest of a
  // conversation. Passing flags 0 makes the message unread.
  LightModelPtr inbox(qint64 thread = 0, qint64 flags = kFlagSeen) {
    auto m = a.message({a.standard[kFolderInbox]}, thread, 1, flags);
    ports->all << m;
    return m;
  }
};

TEST(MessageMenu, ShortMenusForSendingAndLocalMessages) {
  Fixture f;
  auto sending = [&](qint64 status, qint64 failure = 0) {
    // The sending state lives in the extension object, so these messages need neither an account
    // nor a folder.
    LightModelPtr m = LightModel::initVoid();
    m->_realExt()->sendingStatus = status;
    m->_realExt()->sendFailure = failure;
    return m;
  };
  auto local = std::make_shared<LightModel>();
  local->setIsLocal(true);
  struct Case {
    Messages selection;
    QStringList titles;
    QStringList actions;
  };
  // A mixed selection gets the union of the commands of its messages. Status 12 alone offers
  // Cancel Sending; status 19 with failure 4 offers Send Again, Mark as Sent, Edit and Delete;
  // selected together they show those five. Retry appears in the rows that hold a 14, 15 or 16,
  // and the failure code decides whether 19 offers more than Delete.
  const Case cases[] = {
      {{sending(12)}, {"Cancel Sending"}, {"CancelSendLocalMenu:"}},
      {{sending(12), sending(9)}, {"Cancel Sending", "Delete"}, {"CancelSendLocalMenu:", "DeleteSendMenu:"}},
      // Failed, cancelled and held messages go again as they are, or back to the composer.
      {{sending(14)}, {"Retry", "Edit", "Delete"}, {"RetrySendLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      {{sending(15)}, {"Retry", "Edit", "Delete"}, {"RetrySendLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      {{sending(16)}, {"Retry", "Edit", "Delete"}, {"RetrySendLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      {{sending(10)}, {"Cancel Sending"}, {"CancelSendLocalMenu:"}},
      {{sending(19, 4), sending(14)}, {"Send Again", "Mark as Sent", "Retry", "Edit", "Delete"},
       {"SendAgainLocalMenu:", "MarkAsSentLocalMenu:", "RetrySendLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      // Handed to the server without an answer: the user says what it was.
      {{sending(19, 4)}, {"Send Again", "Mark as Sent", "Edit", "Delete"},
       {"SendAgainLocalMenu:", "MarkAsSentLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      // While its answer is awaited there is nothing to answer yet.
      {{sending(19)}, {"Delete"}, {"DeleteSendMenu:"}},
      {{sending(12), sending(19, 4)}, {"Cancel Sending", "Send Again", "Mark as Sent", "Edit", "Delete"},
       {"CancelSendLocalMenu:", "SendAgainLocalMenu:", "MarkAsSentLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      // The sending test comes first.
      {{local, sending(14)}, {"Retry", "Edit", "Delete"}, {"RetrySendLocalMenu:", "EditSendLocalMenu:", "DeleteSendMenu:"}},
      {{local}, {"Delete"}, {"DeleteLocalMenu:"}},
  };
  for (const Case& c : cases) {
    // MessageMenu returns a menu that the caller owns, hence the unique_ptr.
    std::unique_ptr<KMenu> menu(f.menus->MessageMenu(c.selection));
    EXPECT_EQ(titles(menu.get()), c.titles);
    QStringList actions;
    // Comparing the action names as well as the titles catches an item that reads correctly but
    // would run another command.
    for (KMenuItem* i : menu->items()) {
      actions << QString::fromLatin1(i->action());
      EXPECT_TRUE(i->isEnabled());
    }
    EXPECT_EQ(actions, c.actions);
    EXPECT_FALSE(menu->autoenablesItems());
  }
}

// Each state's word in its row, beside the commands above: what the user reads before opening
// the menu.
TEST(MessageMenu, EachSendingStateHasTheRowWordItsCommandsAnswer) {
  struct Case {
    qint64 status, failure;
    const char* word;
  };
  // The word does not identify the status: 11 and 16 both read "Waiting". Status 19 is tried with
  // failure 4, the combination that offers Send Again and Mark as Sent in the table of the test
  // before.
  const Case cases[] = {{10, 0, "Pending"},  {11, 0, "Waiting"}, {12, 0, "Sending"},     {14, 2, "Failed"},
                        {15, 0, "Canceled"}, {16, 0, "Waiting"}, {19, 4, "Unconfirmed"}};
  for (const Case& c : cases) {
    LightModelPtr m = LightModel::initVoid();
    m->_realExt()->sendingStatus = c.status;
    m->_realExt()->sendFailure = c.failure;
    // With a std::string on one side the comparison is by characters, not by pointer, and a
    // mismatch prints readable text.
    EXPECT_EQ(rows::StringForSending(RowContent::of(*m, kFolderSending, nullptr)).toStdString(), c.word) << c.status;
  }
}

// A command this build cannot run shows disabled in every message menu, saying what it waits for,
// the way the Messages menu shows it; the others stay as they were.
TEST(MessageMenu, ItemsWaitingForAMissingPartAreDisabledAndSayWhy) {
  Fixture f;
  using C = MessageCommand;
  // The fake is keyed by the number of the command. The entries go in before a menu is built,
  // since the menus below are expected to carry the disabled state from the start.
  for (const C c : {C::Reply, C::ReplyAll, C::Forward, C::Redirect, C::Bounce}) f.ports->missing.insert(int(c), MissingPart::Composer);
  const LightModelPtr m = f.inbox();
  // The same checks run on the menu of the list and on that of the message body, so both must
  // treat a missing part alike.
  for (const bool body : {false, true}) {
    std::unique_ptr<KMenu> menu(body ? f.menus->BodyMenu(m, nullptr) : f.menus->MessageMenu({m}));
    // A QMenu hides the tooltips of its actions by default; without this setting the reason on a
    // disabled item would never show.
    EXPECT_TRUE(menu->toolTipsVisible());
    for (const char* title : {"Reply", "Reply All", "Forward", "Redirect", "Bounce..."}) {
      KMenuItem* i = find(menu.get(), title);
      // ASSERT rather than EXPECT, because the next lines dereference the item.
      ASSERT_TRUE(i) << title;
      EXPECT_FALSE(i->isEnabled()) << title;
      EXPECT_EQ(i->toolTip(), missingPartText(MissingPart::Composer)) << title;
    }
    // Print has no entry in `missing`, which shows that just the named commands are held back.
    EXPECT_TRUE(find(menu.get(), "Print")->isEnabled());
    // The body menu has no Quick Reply, so find() would return null there.
    if (!body) {
      EXPECT_TRUE(find(menu.get(), "Quick Reply")->isEnabled());
    }
  }
}

TEST(MessageMenu, OneMessageInTheInbox) {
  Fixture f;
  const LightModelPtr m = f.inbox();
  std::unique_ptr<KMenu> menu(f.menus->MessageMenu({m}));
  // The whole menu in order. The two "-" in a row after "Bounce..." are expected: titles() lists
  // each separator action, also neighbours that Qt would by default draw as one.
  const QStringList expected = {"Mark as Unread", "Mark as Spam", "Mark as Important", "Mark as Starred", "-",
                                "Archive", "Mute Conversation", "Move to Trash", "-",
                                "Quick Reply", "Reply", "Reply All", "Forward", "Redirect", "Bounce...", "-", "-",
                                "To Do", "Memo", "Done", "None", "-", "Flags", "Folder", "Labels", "-", "Icons", "-", "Print"};
  EXPECT_EQ(titles(menu.get()), expected);
  // The several-message form even for one message, without the "all" items.
  EXPECT_EQ(find(menu.get(), "Mark as Unread")->action(), QByteArray("MarkMenu:"));
  // The tag carries the mark to set: 1 for unread here, 2 for read in the conversation test.
  EXPECT_EQ(find(menu.get(), "Mark as Unread")->tag(), 1);
  EXPECT_TRUE(find(menu.get(), "Quick Reply")->isEnabled());
  // No conversation: nothing to mute.
  EXPECT_FALSE(find(menu.get(), "Mute Conversation")->isEnabled());
  // Print carries a single message pointer, while a command such as Reply carries a list. The
  // handlers look for the exact type, so the two forms are not interchangeable.
  EXPECT_EQ(find(menu.get(), "Print")->representedAs<LightModelPtr>()->get(), m.get());
  // Flags: seven colours, a separator before None.
  EXPECT_EQ(titles(find(menu.get(), "Flags")->submenu()),
            QStringList({"Red", "Yellow", "Orange", "Purple", "Blue", "Green", "-", "None"}));
  // The fixture supplies no sender pictures, so there is none to offer beside the choice of an
  // icon.
  EXPECT_EQ(titles(find(menu.get(), "Icons")->submenu()), QStringList({"Select Icon..."}));
}

TEST(MessageMenu, AConversationAndTheAllItems) {
  Fixture f;
  // Without this preference threadCheck returns the selection unchanged, and the "all" item would
  // carry one message instead of two.
  f.ports->p.useThreads = true;
  const LightModelPtr read = f.inbox(7);
  // Never selected itself. It shares thread 7 with the selected message and is found through
  // ports->all; being unread, it turns the offer into "Mark as Read".
  const LightModelPtr unread = f.inbox(7, 0);
  std::unique_ptr<KMenu> menu(f.menus->MessageMenu({read}));
  KMenuItem* mark = find(menu.get(), "Mark as Read");
  KMenuItem* all = find(menu.get(), "Mark all as Read");
  ASSERT_TRUE(mark && all);
  EXPECT_EQ(mark->tag(), 2);
  EXPECT_EQ(all->action(), QByteArray("MarkMenuAll:"));
  // One message was selected, but the list holds both of the thread.
  EXPECT_EQ(all->representedAs<Messages>()->size(), 2);
  // The conversation can be muted from the Inbox.
  KMenuItem* mute = find(menu.get(), "Mute Conversation");
  EXPECT_TRUE(mute->isEnabled());
  mute->fire();
  // Code 1 mutes and code 0 unmutes; the count 2 shows that the whole conversation is muted.
  // value(0) gives an empty string if nothing was recorded, so a failure is reported instead of
  // crashing.
  EXPECT_EQ(f.ports->calls.value(0), line(MessageCommand::Mute, 1, 2));
  (void)unread;
}

TEST(MessageMenu, SelectionKinds) {
  Fixture f;
  const LightModelPtr ofA = f.inbox();
  // Made through the second account directly, so it is not in ports->all; that list matters just
  // when conversations are on.
  const LightModelPtr ofB = f.b.message({f.b.standard[kFolderInbox]});
  // Two accounts: the one-account items disabled, transfer usable; no Send to with nothing to
  // send to.
  {
    std::unique_ptr<KMenu> menu(f.menus->MessageMenu({ofA, ofB}));
    for (KMenuItem* i : find(menu.get(), "Flags")->submenu()->items()) EXPECT_FALSE(i->isEnabled()) << i->title().toStdString();
    const QList<KMenuItem*> folder = find(menu.get(), "Folder")->submenu()->items();
    // The indexes below depend on this count, so the test stops here if the submenu changes.
    ASSERT_EQ(folder.size(), 5);
    EXPECT_FALSE(folder[0]->isEnabled());  // Move To
    EXPECT_FALSE(folder[2]->isEnabled());  // Remove From
    EXPECT_TRUE(folder[3]->isEnabled());   // Transfer to Account
    EXPECT_FALSE(find(menu.get(), "Labels")->isEnabled());
    EXPECT_EQ(find(menu.get(), "Send to"), nullptr);
    EXPECT_FALSE(find(menu.get(), "Quick Reply")->isEnabled());
    EXPECT_EQ(find(menu.get(), "Icons"), nullptr);  // only for one message
  }
  // Exchange: no Redirect.
  {
    auto provider = ProviderModel::init();
    provider->setKeyProvider(200);
    // The new provider stays on the second account for the rest of this test; the block after this
    // one uses the first account.
    f.b.model->setProvider(provider);
    std::unique_ptr<KMenu> menu(f.menus->MessageMenu({ofB}));
    EXPECT_EQ(find(menu.get(), "Redirect"), nullptr);
    EXPECT_NE(find(menu.get(), "Bounce..."), nullptr);
  }
  // The Trash shown: Delete for good, enabled even though the message cannot go to the Trash.
  {
    // The folder on show is changed together with the message, since the menu takes its form from
    // where the user is looking.
    f.ports->folder = f.a.standard[kFolderTrash];
    const LightModelPtr trashed = f.a.message({f.a.standard[kFolderTrash]});
    std::unique_ptr<KMenu> menu(f.menus->MessageMenu({trashed}));
    KMenuItem* del = find(menu.get(), "Delete");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->action(), QByteArray("DeleteMenu:"));
    EXPECT_TRUE(del->isEnabled());
    EXPECT_EQ(find(menu.get(), "Move to Trash"), nullptr);
  }
}

TEST(MessageMenu, RulesInTheReplyArray) {
  Fixture f;
  const Messages two = {f.inbox(), f.inbox()};
  // No rules, two messages: no separator after Bounce, no Actions, no Rules.
  QList<KMenuItem*> items = f.menus->SubArrayReplayReplyAllForward(two, false);
  EXPECT_EQ(items.last()->title(), QStringLiteral("Bounce..."));
  // The items come back without a menu around them, so the test has to free them.
  qDeleteAll(items);
  // The two flags decide where a rule appears: the first puts it under Actions, the second under
  // Rules. "From boss" has both set and is in both lists, "Tidy" is an action alone, and "Hidden"
  // can take new senders but cannot be run from here.
  auto withFrom = std::make_shared<MenuRule>(MenuRule{1, QStringLiteral("From boss"), true, true, QKeySequence(QStringLiteral("Ctrl+Shift+B"))});
  auto plain = std::make_shared<MenuRule>(MenuRule{2, QStringLiteral("Tidy"), true, false, {}});
  auto hidden = std::make_shared<MenuRule>(MenuRule{3, QStringLiteral("Hidden"), false, true, {}});
  f.ports->rules = {withFrom, plain, hidden};
  items = f.menus->SubArrayReplayReplyAllForward(two, false);
  QStringList names;
  for (KMenuItem* i : items) names << (i->isSeparator() ? QStringLiteral("-") : i->title());
  EXPECT_EQ(names, QStringList({"Quick Reply", "Reply", "Reply All", "Forward", "Redirect", "Bounce...", "-", "Actions", "Rules"}));
  // Counting from 0, the six reply items take 0 to 5 and the separator 6, so Actions is 7 and
  // Rules 8.
  KMenu* actions = items[7]->submenu();
  EXPECT_EQ(titles(actions), QStringList({"From boss", "Tidy"}));
  // The key equivalent is the bare letter in lower case: Ctrl+Shift+B gives "b". A rule without a
  // shortcut gives an empty string.
  EXPECT_EQ(actions->items()[0]->keyEquivalent(), QStringLiteral("b"));
  EXPECT_TRUE(actions->items()[1]->keyEquivalent().isEmpty());
  KMenu* rules = items[8]->submenu();
  EXPECT_EQ(titles(rules), QStringList({"From boss", "Hidden"}));
  // An entry under Rules does nothing by itself but opens a submenu, whose first item adds the
  // senders.
  KMenuItem* add = rules->items()[0]->submenu()->items()[0];
  EXPECT_EQ(add->title(), QStringLiteral("Add Senders to the Rule"));
  add->fire();
  actions->items()[1]->fire();
  // Both items act on the two messages given when the array was built, and in each pair the
  // command is recorded before its event. The event names are compared exactly as written, so
  // changing one in the menu code fails here.
  EXPECT_EQ(f.ports->calls, QStringList({line(MessageCommand::AppendFromRule, 0, 2), "event Logic+Menu_AppendFromRuleMenu",
                                         line(MessageCommand::ExecuteRule, 0, 2), "event Logic+Menu_ExecureRule"}));
  // The second command, from "Tidy", must carry that very rule object; the pointer is compared,
  // not the name.
  EXPECT_EQ(f.ports->args[1].rule, plain);
  // Freed last, because actions, rules and add point into the submenus of these items.
  qDeleteAll(items);
}

TEST(BodyMenu, PiecesForOneShownMessage) {
  Fixture f;
  // Without a message the result is an empty menu, not null, so callers can use it unchecked.
  EXPECT_TRUE(std::unique_ptr<KMenu>(f.menus->BodyMenu(nullptr, nullptr))->isEmpty());
  const LightModelPtr m = f.inbox();
  // Any shared object will do as the body: the menu code just passes it along, and the test checks
  // that the same pointer comes back.
  auto delegate = std::make_shared<int>(5);
  std::unique_ptr<KMenu> menu(f.menus->BodyMenu(m, delegate));
  const QStringList t = titles(menu.get());
  EXPECT_FALSE(t.contains("Quick Reply"));
  EXPECT_FALSE(t.contains("Expand Quote"));  // no quoted text
  EXPECT_FALSE(t.contains("Save All Attachments to Disk"));
  // With the same preferences the menu of the list does show "Mark as Important"; here the item
  // appears once useImportant is set.
  EXPECT_EQ(t.mid(0, 4), QStringList({"Mark as Unread", "Mark as Spam", "Mark as Starred", "-"}));  // Important is off
  EXPECT_EQ(t.mid(4, 3), QStringList({"Archive Message", "Move to Trash", "-"}));
  // Taken from the end, so items added in the middle of the menu do not disturb this check.
  EXPECT_EQ(t.mid(t.size() - 5), QStringList({"Redownload Message", "Show Raw Source", "Save message to EML...", "-", "Print"}));
  // The body menu uses the "Single" form of the action names, for commands on the one message
  // shown.
  EXPECT_EQ(find(menu.get(), "Archive Message")->action(), QByteArray("ArchiveMenuSingle:"));
  EXPECT_EQ(find(menu.get(), "Mark as Unread")->action(), QByteArray("MarkMenuSingle:"));
  // The test build's extra items, with a second "Redownload Message".
  f.ports->p.testBuild = true;
  f.ports->p.useImportant = true;
  // The preferences are read when a menu is built, so the change needs a new menu to show.
  menu.reset(f.menus->BodyMenu(m, delegate));
  EXPECT_EQ(titles(menu.get()).count("Redownload Message"), 2);
  EXPECT_TRUE(titles(menu.get()).contains("Mark as Important"));
  find(menu.get(), "Log Html")->fire();
  // Log Html is the first item fired in this test, so exactly one command may have been recorded.
  ASSERT_EQ(f.ports->args.size(), 1);
  EXPECT_EQ(f.ports->args[0].body, delegate);
}

// Drives the handlers without building a menu: a loose item gets an action name, an object and a
// tag, and is fired at the menus object. The table thus fixes what each action name expects as its
// object and what it sends to the ports.
TEST(MessageMenuHandlers, EveryActionReachesItsCommand) {
  Fixture f;
  const Messages three = {f.inbox(), f.inbox(), f.inbox()};
  const LightModelPtr one = three[0];
  struct Case {
    const char* action;
    // std::any keeps the exact type, and nothing is converted on the way out: a single
    // LightModelPtr is not taken for a list of one. That is why "ReplyMenu:" with `one` is
    // expected to do nothing.
    std::any object;
    qint64 tag;
    QStringList calls;
  };
  using C = MessageCommand;
  const Case cases[] = {
      {"MarkMenu:", three, 2, {line(C::Mark, 2, 3), "event Logic+Menu_MarkMenu"}},
      {"MarkMenuAll:", three, 1, {line(C::Mark, 1, 3), "event Logic+Menu_MarkMenuAll"}},
      {"MarkMenuSingle:", Messages{one}, 3, {line(C::Mark, 3, 1), "event Logic+Menu_MarkMenuSingle"}},
      {"ReplyMenu:", three, 0, {line(C::Reply, 0, 3), "event Logic+Menu_ReplyMenu"}},
      {"QuickReplyMenu:", one, 0, {line(C::QuickReply, 0, 1), "event Logic+Menu_QuickReplyMenu"}},
      {"BounceMenu:", Messages{}, 0, {}},  // nothing to bounce
      {"SearchTest:", Messages{}, 0, {}},
      {"ViewSourceMenu:", one, 0, {line(C::ViewSource, 0, 1), "event Logic+Menu_ViewSource"}},
      {"PrintMenu:", one, 0, {line(C::Print, 0, 1)}},
      {"TrashMenu:", three, 0, {line(C::Trash, 0, 3)}},
      {"TrashMenuSingle:", three, 0, {line(C::Trash, 0, 3)}},
      {"ArchiveMenuSingle:", three, 0, {line(C::Archive, 0, 3)}},
      {"DeleteLocalMenu:", three, 0, {line(C::DeleteLocal, 0, 3)}},
      {"CancelSendLocalMenu:", three, 0, {line(C::CancelSend, 0, 3)}},
      {"RetrySendLocalMenu:", three, 0, {line(C::RetrySend, 0, 3)}},
      {"RetrySendLocalMenu:", Messages{}, 0, {}},
      {"SendAgainLocalMenu:", three, 0, {line(C::SendAgain, 0, 3)}},
      {"MarkAsSentLocalMenu:", three, 0, {line(C::MarkAsSent, 0, 3)}},
      {"EditSendLocalMenu:", three, 0, {line(C::EditSend, 0, 3)}},
      {"SendAgainLocalMenu:", Messages{}, 0, {}},
      {"MuteMenu:", MessageMenuMutePair{three, 1}, 0, {line(C::Mute, 0, 3)}},  // muted: unmute
      {"MuteMenu:", MessageMenuMutePair{three, 0}, 0, {line(C::Mute, 1, 3)}},
      {"ExecuteRuleMenu:", MessageMenuRulePair{nullptr, three}, 0, {}},  // malformed pair
      {"ExpandMenu:", MessageMenuBodyPair{one, nullptr}, 0, {line(C::Expand, 0, 1), "event Logic+Menu_ExpandMenu"}},
      {"ReplyMenu:", one, 0, {}},  // the wrong shape does nothing
      {"FlagCall:", FlagsMenuChoice{three, 5}, 5, {line(C::Flag, 5, 3)}},
      {"ToDoCall:", MessageMenuToDoChoice{three}, 12, {line(C::ToDo, 12, 3)}},
      {"IconsMenu:", MessageMenuIconPair{one, QImage(2, 2, QImage::Format_ARGB32)}, 0, {line(C::SetSenderPicture, 0, 1)}},
  };
  for (const Case& c : cases) {
    // The fixture is shared by the rows, so the record of the previous one has to go first.
    f.ports->calls.clear();
    KMenuItem item;
    item.setAction(c.action);
    // The item needs the menus object as its KActionTarget base; the action name then picks the
    // handler in it.
    item.setTarget(std::static_pointer_cast<KActionTarget>(f.menus));
    item.setRepresentedObject(c.object);
    item.setTag(c.tag);
    item.fire();
    EXPECT_EQ(f.ports->calls, c.calls) << c.action;
  }
}

TEST(MessageMenuHandlers, DeleteForGoodWithAndWithoutConversations) {
  Fixture f;
  const Messages two = {f.inbox(), f.inbox()};
  // Both actions delete for good and differ in the thread argument: the plain one asks for whole
  // conversations, the "Single" one for the message alone. std::pair deduces const char* for both
  // names despite their different lengths, which the braced list needs.
  for (const auto& [action, thread] : {std::pair{"DeleteMenu:", true}, std::pair{"DeleteMenuSingle:", false}}) {
    f.ports->args.clear();
    KMenuItem item;
    item.setAction(action);
    item.setTarget(std::static_pointer_cast<KActionTarget>(f.menus));
    item.setRepresentedObject(two);
    item.fire();
    ASSERT_EQ(f.ports->args.size(), 1);
    EXPECT_EQ(f.ports->args[0].thread, thread) << action;
  }
}

TEST(MessageMenuHandlers, ManyComposersAskFirst) {
  Fixture f;
  Messages many;
  // Eleven is the first count that brings the question; the second half of the test shows that ten
  // still open without it.
  for (int i = 0; i < 11; ++i) many << f.inbox();
  KMenuItem item;
  item.setAction("ForwardMenu:");
  item.setTarget(std::static_pointer_cast<KActionTarget>(f.menus));
  item.setRepresentedObject(many);
  item.fire();
  EXPECT_EQ(f.ports->question, QStringLiteral("Open 11 composer windows?"));
  EXPECT_TRUE(f.ports->calls.isEmpty());  // cancelled: nothing opens
  // Plays the user agreeing. The command and its event come from this callback, so a refusal
  // leaves no usage event either.
  f.ports->pendingConfirm();
  EXPECT_EQ(f.ports->calls, QStringList({line(MessageCommand::Forward, 0, 11), "event Logic+Menu_ForwardMenu"}));
  // Ten open at once.
  f.ports->calls.clear();
  // Cleared so that an empty question afterwards proves that ten messages did not ask.
  f.ports->question.clear();
  item.setRepresentedObject(many.mid(0, 10));
  item.fire();
  EXPECT_TRUE(f.ports->question.isEmpty());
  EXPECT_EQ(f.ports->calls.value(0), line(MessageCommand::Forward, 0, 10));
}

// A plug-in whose hook gives items and may take long on a manual clock.
class FakeHook final : public PluginMenuHook {
 public:
  // The clock belongs to the test and must outlive the hook. menuItems() moves it forward by
  // `takes`, so a slow plug-in is simulated without sleeping.
  FakeHook(QString name, std::chrono::steady_clock::time_point* now, std::chrono::milliseconds takes)
      : name_(std::move(name)), now_(now), takes_(takes) {}
  QString name() const override { return name_; }
  QList<KMenuItem*> menuItems(const QList<LightModelPtr>& messages) override {
    // Lets the test prove that a skipped hook is not called again.
    ++asked;
    seen = messages.size();
    *now_ += takes_;
    // Three levels are built, each with its own represented object, so the test can tell whether
    // the wrapping reaches the innermost item and mixes nothing up.
    auto* top = new KMenuItem(name_);
    top->setRepresentedObject(QStringLiteral("top"));
    auto* sub = new KMenu();
    auto* child = new KMenuItem(QStringLiteral("child"), sub);
    child->setRepresentedObject(QStringLiteral("child"));
    auto* inner = new KMenu();
    auto* grandchild = new KMenuItem(QStringLiteral("grandchild"), inner);
    grandchild->setRepresentedObject(QStringLiteral("grandchild"));
    inner->addItem(grandchild);
    child->setSubmenu(inner);
    sub->addItem(child);
    top->setSubmenu(sub);
    // The top item has no parent, so it passes to the caller together with its submenus.
    return {top};
  }
  int asked = 0;
  qsizetype seen = -1;

 private:
  QString name_;
  std::chrono::steady_clock::time_point* now_;
  std::chrono::milliseconds takes_;
};

class FakeHost final : public PluginMenuHost {
 public:
  std::vector<std::shared_ptr<PluginMenuHook>> hooks;
  std::vector<std::shared_ptr<PluginMenuHook>> menuHooks() const override { return hooks; }
};

TEST(PluginMenus, ItemsAreWrappedAndASlowHookIsSkipped) {
  // A manual clock, shared by both hooks and read by PluginMenus through the lambda below. It must
  // be declared before them, as they refer to it.
  std::chrono::steady_clock::time_point now{};
  auto host = std::make_shared<FakeHost>();
  auto quick = std::make_shared<FakeHook>(QStringLiteral("Quick"), &now, std::chrono::milliseconds(5));
  // 5 ms is within the limit and 80 ms beyond it. The clock moves during the call, so the slowness
  // is known only once the hook has returned its items, and these are then left out.
  auto slow = std::make_shared<FakeHook>(QStringLiteral("Slow"), &now, std::chrono::milliseconds(80));
  host->hooks = {quick, slow};
  PluginMenus plugins(host, [&now] { return now; });
  const Messages two = {std::make_shared<LightModel>(), std::make_shared<LightModel>()};
  std::unique_ptr<KMenuItem> sendTo(plugins.PluginEventMenuItem(two));
  EXPECT_EQ(sendTo->title(), QStringLiteral("Send to"));
  EXPECT_EQ(sendTo->submenu()->objectName(), QStringLiteral("pluginmenu"));
  EXPECT_EQ(titles(sendTo->submenu()), QStringList({"Quick"}));
  // Skipped hooks are remembered by name, so two hooks with one name could not be told apart here.
  EXPECT_EQ(plugins.skipped(), QSet<QString>({"Slow"}));
  // Every level carries its own earlier object and the same messages.
  KMenuItem* top = sendTo->submenu()->items()[0];
  KMenuItem* child = top->submenu()->items()[0];
  KMenuItem* grandchild = child->submenu()->items()[0];
  // The same check at three depths: the hook's own object must survive inside the wrapper, next to
  // the messages the menu was opened for.
  for (const auto& [item, was] : {std::pair{top, "top"}, std::pair{child, "child"}, std::pair{grandchild, "grandchild"}}) {
    const auto* action = item->representedAs<PluginMenuAction>();
    ASSERT_NE(action, nullptr);
    // any_cast throws if the stored object is not a QString, so a changed type fails the test as
    // well.
    EXPECT_EQ(std::any_cast<QString>(action->representedObject), QString::fromLatin1(was));
    EXPECT_EQ(action->messages, two);
  }
  // The slow hook is not asked again; an empty selection gives records with no messages.
  const QList<KMenuItem*> again = plugins.PluginMenu({});
  EXPECT_EQ(slow->asked, 1);
  // Quick is asked once for each of the two menus, while Slow stays at its first call.
  EXPECT_EQ(quick->asked, 2);
  ASSERT_EQ(again.size(), 1);
  EXPECT_TRUE(again[0]->representedAs<PluginMenuAction>()->messages.isEmpty());
  // PluginMenu returns loose items that the caller must free, unlike PluginEventMenuItem, whose
  // single item owns the submenu checked above.
  qDeleteAll(again);
  // Without a host: an empty submenu, still attached.
  PluginMenus none(nullptr);
  std::unique_ptr<KMenuItem> empty(none.PluginEventMenuItem(two));
  // Checked first, because the next line dereferences the submenu.
  ASSERT_NE(empty->submenu(), nullptr);
  EXPECT_TRUE(empty->submenu()->isEmpty());
}

TEST(AddressesMenu, TheRecordsMenuModelBecomesAMenu) {
  MenuModel model;
  model.title = QStringLiteral("AddressesforMessage");
  model.autoenablesItems = false;
  int chosen = 0;
  MenuItemModel sender;
  sender.title = QStringLiteral(" R&D <rd@example.org>");
  // Counts the calls through a reference; chosen is declared before the menu and so outlives it.
  sender.action = [&chosen](const MenuItemModel&) { ++chosen; };
  MenuItemModel to;
  // U+202E is the right-to-left override: left in a title, it would make the address after it
  // display in reverse.
  to.title = QStringLiteral("To: Ann\u202e <ann@example.org>");
  to.enabled = false;
  model.items << sender << MenuItemModel::separatorItem() << to;
  std::unique_ptr<KMenu> menu(MessageContextMenu::menuFromModel(model));
  EXPECT_FALSE(menu->autoenablesItems());
  // The separator counts as an item, so the "To:" entry is at index 2.
  ASSERT_EQ(menu->items().size(), 3);
  // The title keeps the leading space and the single "&", whereas the text given to Qt doubles it,
  // since a lone "&" would underline the next letter as a shortcut.
  EXPECT_EQ(menu->items()[0]->title(), QStringLiteral(" R&D <rd@example.org>"));
  EXPECT_EQ(menu->items()[0]->text(), QStringLiteral(" R&&D <rd@example.org>"));  // no mnemonic
  EXPECT_FALSE(menu->items()[2]->title().contains(QChar(0x202e)));  // no direction override
  EXPECT_FALSE(menu->items()[2]->isEnabled());
  // Firing the menu item must reach the action stored in the model, once.
  menu->items()[0]->fire();
  EXPECT_EQ(chosen, 1);
  // As with the body menu, no message gives an empty menu rather than null.
  EXPECT_TRUE(std::unique_ptr<KMenu>(MessageContextMenu::AddressesMenu(nullptr))->isEmpty());
}

TEST(ToDo, CopiesMovesAndRemovals) {
  Account a{1, {kFolderInbox, kFolderTodo, kFolderMemo, kFolderDone, kFolderArchive}};
  QStringList calls;
  ToDoPorts ports;
  // The ports are plain functions that write into one list, so the rows below can check the order
  // of the steps as well as the steps.
  ports.moveTo = [&](const Messages& m, qint64 code) { calls << QStringLiteral("move %1 %2").arg(code).arg(m.size()); };
  ports.copyTo = [&](const Messages& m, qint64 code) { calls << QStringLiteral("copy %1 %2").arg(code).arg(m.size()); };
  ports.removeFrom = [&](const Messages& m, qint64 code) { calls << QStringLiteral("remove %1 %2").arg(code).arg(m.size()); };
  ports.archive = [&](const Messages& m) { calls << QStringLiteral("archive %1").arg(m.size()); };
  ports.playSound = [&] { calls << QStringLiteral("sound"); };
  // This message lies in the Inbox and in To Do, the other one in the Inbox alone; the difference
  // shows which messages a removal picks.
  const LightModelPtr todo = a.message({a.standard[kFolderInbox], a.standard[kFolderTodo]});
  const LightModelPtr plain = a.message({a.standard[kFolderInbox]});
  struct Case {
    Messages messages;
    qint64 code;
    bool move;
    QStringList calls;
  };
  // The folder codes in the strings are 11 for To Do, 12 for Memo and 13 for Done. Marking the
  // first message Done copies it to 13 and then removes it from 11, but choosing To Do again
  // removes nothing, as that is the target itself. None with two messages removes just the one
  // lying in 11. With move set there is no separate removal: both messages go to 12, or to the
  // archive for None. An empty selection does nothing, not even the sound.
  const Case cases[] = {
      {{todo}, kFolderDone, false, {"sound", "copy 13 1", "remove 11 1"}},
      {{todo}, kFolderTodo, false, {"sound", "copy 11 1"}},
      {{todo, plain}, 0, false, {"remove 11 1"}},  // None: no sound, only where it lies
      {{todo, plain}, kFolderMemo, true, {"sound", "move 12 2"}},
      {{todo, plain}, 0, true, {"archive 2"}},
      {{}, kFolderMemo, false, {}},
  };
  for (const Case& c : cases) {
    // The lambdas keep writing to the same list, so it is emptied for each row.
    calls.clear();
    ApplyToDo(ports, c.messages, c.code, c.move, true);
    EXPECT_EQ(calls, c.calls) << c.code << " " << c.move;
  }
  // Type 137 stands for To Do. The other two types give 0, the same code that means None in the
  // rows above.
  EXPECT_EQ(ToDoCodeForType(137), kFolderTodo);
  EXPECT_EQ(ToDoCodeForType(140), 0);
  EXPECT_EQ(ToDoCodeForType(99), 0);
}

}  // namespace
}  // namespace skylark
