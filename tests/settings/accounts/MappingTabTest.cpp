// The Mapping tab over fixture folder sets: what each row shows and selects, what a choice does to
// the account's roles and to every menu, the rows each kind of account has, and how often folder
// notices rebuild the menus.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include "SheetTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/MappingTab.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using sheettest::accountWith;
using sheettest::Fixture;
using sheettest::HeldWorker;

// Runs the main queue until the condition holds, and returns false when 30 seconds pass first. The
// tab's delayed work, such as storing a typed root, rebuilding menus and finishing writes, shows
// only after pumping.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

// Shows one account in a Mapping tab. Given a HeldWorker, the tab's background blocks wait in a
// list until the test runs them, which makes the state between a choice and its write visible;
// otherwise a real background queue does the work.
struct Tab {
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  MappingTab* tab = nullptr;
  std::shared_ptr<HeldWorker> held;
  explicit Tab(const AccountModelPtr& account, std::shared_ptr<HeldWorker> worker = {}) : held(std::move(worker)) {
    AccountSheetPorts ports;
    if (held) ports.worker = held;
    else ports.worker = ConcurrentQueue::global(QueuePriority::Background);
    tab = new MappingTab(QRectF(0, 0, 520, 420), config, ports);
    config->selectedConfigAcc().set(account);
    tab->Refresh();
  }
  ~Tab() {
    // Blocks left in a held worker would never run by themselves, and the wait below would then
    // use up its whole time limit before the tab is deleted.
    if (held) held->runAll();
    pump([&] { return tab->pendingWrites() == 0; });
    delete tab;
  }
  KPopUpButton* pop(qint64 code) const { return tab->popUp(code); }
  QStringList titles() const {
    QStringList out;
    // Reads the tab's own item list and not the menu of one row, so the order checked below is
    // that of the shared list.
    for (const KPopUpItem& i : tab->items()->items()) out << i.title;
    return out;
  }
  bool enabled(const QString& title) const {
    for (const KPopUpItem& i : tab->items()->items())
      if (i.title == title) return i.enabled;
    // An unknown title fails the test as well as returning false, so a misspelt name cannot
    // satisfy an EXPECT_FALSE.
    ADD_FAILURE() << "no item " << title.toStdString();
    return false;
  }
  // Picks the item with the title in the row, as a click would.
  void pick(qint64 code, const QString& title) const {
    // Does not look at whether the item is enabled. The test that picks a folder already holding a
    // role relies on this: the refusal has to come from the code behind the menu.
    const QList<KPopUpItem> items = pop(code)->items();
    for (int i = 0; i < items.size(); ++i)
      if (items[i].title == title) return pop(code)->pickItemAtIndex(i);
    ADD_FAILURE() << "no item " << title.toStdString();
  }
};

// The second value is the folder's role, with 0 for a plain folder. Work and archive are plain, so
// the folder named archive does not fill the Archive role by its name alone.
const QList<Fixture> kUsual = {{"INBOX", kFolderInbox}, {"Sent", kFolderSentMail}, {"Drafts", kFolderDrafts},
                               {"Junk", kFolderSpam},   {"Trash", kFolderTrash},   {"Work", 0},
                               {"archive", 0},          {"Notes", kFolderNotes}};

TEST(MappingTab, TheRowsFollowTheFoldersAndTheChoices) {
  // act makes the choice and expect checks both sides of it, the menus in the tab and the roles in
  // the account's model.
  struct Case {
    const char* name;
    QList<Fixture> folders;
    std::function<void(Tab&)> act;
    std::function<void(Tab&, AccountModel&)> expect;
  };
  const QList<Case> cases = {
      {"no Trash: the row lists every folder and selects nothing",
       {{"INBOX", kFolderInbox}, {"Sent", kFolderSentMail}, {"Work", 0}},
       [](Tab&) {},
       [](Tab& t, AccountModel&) {
         EXPECT_EQ(t.titles(), (QStringList{"[None]", "INBOX", "Sent", "Work"}));
         // -1 means that no item is selected. An empty role does not select "[None]", which is the
         // item at index 0.
         EXPECT_EQ(t.pop(kFolderTrash)->indexOfSelectedItem(), -1);
         EXPECT_EQ(t.pop(kFolderTrash)->titleOfSelectedItem(), "");
         EXPECT_EQ(t.pop(kFolderInbox)->titleOfSelectedItem(), "INBOX");
       }},
      {"Spam moved: the old holder is plain again, the new one takes the role",
       kUsual,
       [](Tab& t) { t.pick(kFolderSpam, QStringLiteral("Work")); },
       [](Tab& t, AccountModel& a) {
         // The folders with a role come before the plain ones. Work has moved into the first
         // group, between Sent and Trash, and Junk has dropped to the end behind archive.
         EXPECT_EQ(t.titles(), (QStringList{"[None]", "INBOX", "Notes", "Drafts", "Sent", "Work", "Trash", "archive", "Junk"}));
         EXPECT_TRUE(t.enabled(QStringLiteral("Junk")));
         EXPECT_FALSE(t.enabled(QStringLiteral("Work")));
         EXPECT_EQ(t.pop(kFolderSpam)->titleOfSelectedItem(), "Work");
         // Guards the dereference on the next line; a failure leaves only this lambda, and the
         // loop goes on with the next case.
         ASSERT_TRUE(a.GetStandardFolder(kFolderSpam));
         EXPECT_EQ(a.GetStandardFolder(kFolderSpam)->name(), "Work");
       }},
      {"[None]: the holder goes back once to the plain folders and the role is empty",
       kUsual,
       [](Tab& t) { t.pick(kFolderSpam, QStringLiteral("[None]")); },
       [](Tab& t, AccountModel& a) {
         // The old holder has to return to the plain folders exactly once, neither lost nor listed
         // twice.
         EXPECT_EQ(t.titles().count(QStringLiteral("Junk")), 1);
         EXPECT_TRUE(t.enabled(QStringLiteral("Junk")));
         EXPECT_EQ(t.pop(kFolderSpam)->indexOfSelectedItem(), -1);
         EXPECT_FALSE(a.GetStandardFolder(kFolderSpam));
       }},
      {"a folder holding a role cannot be chosen in any row, its own included",
       kUsual,
       [](Tab& t) { t.pick(kFolderInbox, QStringLiteral("Sent")); },
       [](Tab& t, AccountModel& a) {
         EXPECT_FALSE(t.enabled(QStringLiteral("Sent")));
         // Notes holds a role that no row can change, yet it is still disabled, so it cannot be
         // taken for another role by mistake.
         EXPECT_FALSE(t.enabled(QStringLiteral("Notes")));
         EXPECT_EQ(t.pop(kFolderInbox)->titleOfSelectedItem(), "INBOX");
         EXPECT_EQ(a.GetStandardFolder(kFolderSentMail)->name(), "Sent");
         for (qint64 code : t.tab->pops().keys())
           EXPECT_NE(t.pop(code)->titleOfSelectedItem(), "Notes") << "no row selects the Notes folder";
       }},
      {"a server folder name is shown as it is, never as markup",
       {{"INBOX", kFolderInbox}, {"<b>R&D</b>", 0}},
       [](Tab& t) { t.pick(kFolderArchive, QStringLiteral("<b>R&D</b>")); },
       [](Tab& t, AccountModel&) { EXPECT_EQ(t.pop(kFolderArchive)->comboBox()->currentText(), "<b>R&D</b>"); }},
  };
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh account, since the choices change the roles in the model. The tab is
    // declared after it and is destroyed first.
    const auto account = accountWith(QStringLiteral("map@example.org"), kProviderGenericImap, c.folders);
    Tab t(account);
    c.act(t);
    c.expect(t, *account);
  }
}

TEST(MappingTab, EachKindOfAccountShowsItsRows) {
  struct Case {
    const char* name;
    qint64 key;
    const char* mail;
    bool rootShown, allMailShown, archiveShown, copySentShown;
  };
  // The two Gmail rows differ only in the mail address, and that alone decides whether the
  // copy-sent button is shown: hidden for gmail.com, shown for example.org.
  const Case cases[] = {
      {"generic IMAP with a root", kProviderGenericImap, "root@example.org", true, false, true, true},
      {"Gmail without Archive", kProviderGmail, "someone@gmail.com", false, true, false, false},
      {"Gmail on its own domain", kProviderGmail, "someone@example.org", false, true, false, true},
      {"POP without copy-sent", kProviderPop, "pop@example.org", false, true, true, false},
      {"Exchange", kProviderExchange, "ex@example.org", false, true, true, true},
  };
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto account = accountWith(QString::fromUtf8(c.mail), c.key, kUsual);
    // Every kind of account gets a root, so where the root field is hidden the reason is the kind
    // of account and not an empty value.
    account->updateSettings([](AccountSettings& s) { s.imapRootVar = QStringLiteral("INBOX."); });
    Tab t(account);
    EXPECT_EQ(!t.tab->textFieldImapRoot->isHidden(), c.rootShown);
    if (c.rootShown) {
      EXPECT_EQ(t.tab->textFieldImapRoot->stringValue(), "INBOX.");
    }
    EXPECT_EQ(!t.pop(kFolderAllMail)->isHidden(), c.allMailShown);
    EXPECT_EQ(!t.tab->textFieldTAll->isHidden(), c.allMailShown);
    EXPECT_EQ(!t.pop(kFolderArchive)->isHidden(), c.archiveShown);
    EXPECT_EQ(!t.tab->copySentBtn->isHidden(), c.copySentShown);
    EXPECT_EQ(t.pop(kFolderAllMail)->frame().y(), 205) << "a hidden row keeps its place";
  }
}

TEST(MappingTab, ARootIsStoredTrimmedOnceTypingStops) {
  AccountEnv env;
  const auto account = accountWith(QStringLiteral("typed@example.org"), kProviderGenericImap, kUsual);
  Tab t(account);
  // Emptied first, so the stored value can come only from the text typed next.
  t.tab->textFieldImapRoot->lineEdit()->clear();
  t.tab->textFieldImapRoot->typeText(QStringLiteral("  Mail/ "));
  EXPECT_EQ(account->settings().imapRootVar, "") << "nothing is stored while the user types";
  // The value is stored from the main queue after a pause in typing. Only the outer spaces go: "
  // Mail/ " is stored as "Mail/", with its slash.
  ASSERT_TRUE(pump([&] { return account->settings().imapRootVar == QStringLiteral("Mail/"); }));
  // The field keeps the text as typed; putting the trimmed value back would change it under the
  // user's cursor.
  EXPECT_EQ(t.tab->textFieldImapRoot->stringValue(), "  Mail/ ");
}

TEST(MappingTab, AChoiceShowsAtOnceAndIsWrittenOnTheWorker) {
  AccountEnv env;
  const auto account = accountWith(QStringLiteral("later@example.org"), kProviderGenericImap, kUsual);
  Tab t(account, std::make_shared<HeldWorker>());
  t.pick(kFolderSpam, QStringLiteral("Work"));
  EXPECT_EQ(t.pop(kFolderSpam)->titleOfSelectedItem(), "Work") << "the menus show the choice before the write";
  EXPECT_EQ(account->GetStandardFolder(kFolderSpam)->name(), "Work") << "the next operation asking for Spam gets Work";
  // The choice changes two folders, Junk losing the role and Work gaining it. With one block, the
  // worker cannot be left with only half of the change queued.
  EXPECT_EQ(t.held->blocks.size(), 1) << "both folders' rows are written in one block off the main thread";
  EXPECT_EQ(t.tab->pendingWrites(), 1);
  t.held->runAll();
  // The count drops only after the main queue has run, so running the held block is not enough by
  // itself.
  ASSERT_TRUE(pump([&] { return t.tab->pendingWrites() == 0; }));
}

TEST(MappingTab, RescanIsGivenBackAlsoWithNoAccountShown) {
  AccountEnv env;
  const auto account = accountWith(QStringLiteral("gone@example.org"), kProviderGenericImap, kUsual);
  Tab t(account, std::make_shared<HeldWorker>());
  // The tab is not refreshed after the selection is cleared, so the click has to find out for
  // itself that there is no account.
  t.config->selectedConfigAcc().set(nullptr);
  t.tab->applyBtn->performClick();
  EXPECT_FALSE(t.tab->applyBtn->isEnabled());
  ASSERT_TRUE(pump([&] { return t.tab->applyBtn->isEnabled(); }));
  // The button comes back through the main queue alone. Without an account nothing is handed to
  // the worker, so a return that depended on a worker block would never happen.
  EXPECT_TRUE(t.held->blocks.isEmpty());
}

TEST(MappingTab, DeletingTheCustomFoldersAsksFirst) {
  struct Case {
    const char* name;
    int answer;
    bool deleted;
  };
  const Case cases[] = {{"Cancel keeps them", 0, false}, {"Delete goes ahead", 1, true}};
  AccountEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto account = accountWith(QStringLiteral("custom@example.org"), kProviderGenericImap,
                                     {{"INBOX", kFolderInbox}, {"[Skylark]", kFolderSkylark}, {"To Do", kFolderTodo},
                                      {"Memo", kFolderMemo}, {"Done", kFolderDone}});
    Tab t(account, std::make_shared<HeldWorker>());
    EXPECT_EQ(t.tab->toDoBtn->title(), "Delete Custom Folders");
    QStringList asked;
    // The handler answers the alert in place of a user and records its text. setAutoAnswer returns
    // the handler set before, which is put back right after the click so that later alerts do not
    // reach this one. This works because the alert is asked and answered inside performClick.
    const auto previous = KAlert::setAutoAnswer([&](const KAlert& a) -> std::optional<int> {
      asked << a.informativeText();
      return c.answer;
    });
    t.tab->toDoBtn->performClick();
    KAlert::setAutoAnswer(previous);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(QStringLiteral("To Do"))) << asked.first().toStdString();
    EXPECT_EQ(t.held->blocks.size(), c.deleted ? 1 : 0);
    // After Delete the button stays disabled, since the held worker has not run the deletion;
    // after Cancel it can be used again at once.
    EXPECT_EQ(t.tab->toDoBtn->isEnabled(), !c.deleted);
    // Cleared before t goes, because its destructor would otherwise run the held deletion.
    t.held->blocks.clear();  // the server side of the deletion is the account's own, tested there
  }
}

TEST(MappingTab, FolderNoticesRebuildTheMenusAtMostFourTimesASecond) {
  AccountEnv env;
  const auto account = accountWith(QStringLiteral("busy@example.org"), kProviderGenericImap, kUsual);
  Tab t(account);
  // The tab has already been refreshed once, so only the difference from this count says anything
  // about the notices.
  const int before = t.tab->rebuilds();
  // A burst queued before the main thread runs gives one rebuild.
  for (int i = 0; i < 100; ++i) NotificationCenter::defaultCenter().post(Notification(kFoldersUpdated));
  ASSERT_TRUE(pump([&] { return t.tab->rebuilds() > before; }));
  const int afterBurst = t.tab->rebuilds();
  EXPECT_EQ(afterBurst - before, 1);
  // A steady stream over one second: the rebuilds keep their gap.
  QElapsedTimer clock;
  clock.start();
  int posted = 0;
  // The condition below is always false, so each round pumps for its full 10 ms. That allows about
  // 100 notices in the second, and the lower bound of 50 makes sure the stream was dense enough to
  // put the limit to the test.
  while (clock.elapsed() < 1000) {
    NotificationCenter::defaultCenter().post(Notification(kFoldersUpdated));
    ++posted;
    (void)MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(10));
  }
  EXPECT_GE(posted, 50);
  // Four rebuilds a second means a gap of 250 ms, which gives 4 in 1000 ms. The fifth leaves room
  // for one that falls on the edge of the measured time.
  EXPECT_LE(t.tab->rebuilds() - afterBurst, 5);
}

}  // namespace
}  // namespace skylark
