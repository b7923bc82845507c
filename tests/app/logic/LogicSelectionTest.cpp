// The selected folder, the accounts it covers, the messages of the focused pane and the scope.
#include "app/logic/LogicCore.h"

#include "LogicTestSupport.h"
#include "accounts/AccountsController.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using logictest::addFolder;
using logictest::Bench;

struct Accounts {
  AccountModelPtr all, a, b;
  FolderPtr allInbox, aInbox, bInbox, aWork, bWork;
};

// Builds the aggregate and two accounts with matching folders. Both Work folders have the same
// name but code 0, so a lookup that matched them by name would be noticed. It returns a value, so
// it can use only the non-fatal checks.
Accounts twoAccounts(Bench& bench) {
  Accounts s;
  const auto registry = bench.logic->accounts();
  s.a = accountstest::newAccount(QStringLiteral("a@example.org"));
  s.b = accountstest::newAccount(QStringLiteral("b@example.org"));
  EXPECT_TRUE(registry->AddModel(s.a));
  EXPECT_TRUE(registry->AddModel(s.b));
  s.all = registry->GetSpecialAllAccount();
  s.allInbox = s.all->GetStandardFolder(1);
  if (!s.allInbox) s.allInbox = addFolder(s.all, 1, 1, QStringLiteral("INBOX"));
  s.aInbox = addFolder(s.a, 21, 1, QStringLiteral("INBOX"));
  s.bInbox = addFolder(s.b, 31, 1, QStringLiteral("INBOX"));
  s.aWork = addFolder(s.a, 22, 0, QStringLiteral("Work"));
  s.bWork = addFolder(s.b, 32, 0, QStringLiteral("Work"));
  return s;
}

// Each call makes a new record, so two calls with the same rowid give different objects for one
// row, which the thread test relies on.
LightModelPtr messageOf(const AccountModelPtr& account, qint64 rowid, qint64 sender = 0) {
  auto m = LightModel::initWithAccount(account);
  m->setRowid(rowid);
  m->setSenderMailInt(sender);
  return m;
}

TEST(LogicSelection, TheRealFolderOfEachAccountForTheSelection) {
  Bench bench;
  bench.start();
  const Accounts s = twoAccounts(bench);
  EXPECT_EQ(bench.logic->GetRealSelectedFolderForAccount(s.a), nullptr) << "nothing selected";
  struct Case {
    FolderPtr selected;
    AccountModelPtr account;
    FolderPtr expected;
  };
  // A standard folder is carried over to the other account by its code: A's inbox selected, asked
  // for B, gives B's inbox. An ordinary folder counts only for its own account, so A's Work asked
  // for B gives null although B has a Work folder too.
  const Case cases[] = {
      {s.allInbox, s.a, s.aInbox}, {s.allInbox, s.b, s.bInbox}, {s.aInbox, s.b, s.bInbox},
      {s.aWork, s.a, s.aWork},     {s.aWork, s.b, nullptr},     {s.bWork, s.a, nullptr},
  };
  for (const Case& c : cases) {
    bench.logic->SelectFolder(c.selected);
    EXPECT_EQ(bench.logic->GetRealSelectedFolderForAccount(c.account), c.expected)
        << qPrintable(c.selected->name()) << " for " << qPrintable(c.account->mail());
  }
  bench.logic->SelectFolder(s.aWork);
  // The message's account decides, not its rowid: both messages have rowid 5, and only the one
  // from A finds the selected folder.
  EXPECT_EQ(bench.logic->GetRealSelectedFolderForMessage(messageOf(s.b, 5)), nullptr);
  EXPECT_EQ(bench.logic->GetRealSelectedFolderForMessage(messageOf(s.a, 5)), s.aWork);
}

TEST(LogicSelection, UnifiedFoldersCoverTheAccountsOfTheUnifiedViews) {
  Bench bench;
  bench.start();
  const Accounts s = twoAccounts(bench);
  EXPECT_EQ(bench.logic->AccountsForFolder(s.allInbox), bench.logic->accounts()->RealAccountsWithLocalPartyUnified());
  EXPECT_EQ(bench.logic->AccountsForFolder(s.allInbox).size(), 2);
  EXPECT_EQ(bench.logic->AccountsForFolder(s.bWork), QList<AccountModelPtr>{s.b});
  EXPECT_FALSE(bench.logic->isVoidAccounts());

  AccountModelPtr same;
  // An empty list counts as having the same account, but there is none to give, so the result
  // stays null.
  EXPECT_TRUE(bench.logic->AllHaveSameAccount({}, &same));
  EXPECT_EQ(same, nullptr);
  EXPECT_TRUE(bench.logic->AllHaveSameAccount({messageOf(s.a, 1), messageOf(s.a, 2)}, &same));
  EXPECT_EQ(same, s.a);
  // Cleared so that the account left by the call before cannot pass for an answer of the next one.
  same.reset();
  EXPECT_FALSE(bench.logic->AllHaveSameAccount({messageOf(s.a, 1), messageOf(s.b, 2)}, &same));
  // Even when the accounts differ, the out parameter holds the first message's account; callers
  // have to go by the returned bool.
  EXPECT_EQ(same, s.a);
}

TEST(LogicSelection, SelectingAFolderChangesItOnceAndTellsItsObserversOnTheMainQueue) {
  Bench bench;
  bench.start();
  const Accounts s = twoAccounts(bench);
  QList<FolderPtr> seen;
  bool onMain = true;
  auto token = bench.logic->observeSelectedFolder([&](const FolderPtr& f) {
    // Once one delivery comes off the main thread, the flag stays false for the rest of the test.
    onMain = onMain && MainQueue::isMainThread();
    seen.append(f);
  });
  // SelectFolder returns true only for a real change: null and the folder already selected both
  // give false, so four calls lead to two notices.
  EXPECT_FALSE(bench.logic->SelectFolder(nullptr));
  EXPECT_TRUE(bench.logic->SelectFolder(s.aWork));
  EXPECT_FALSE(bench.logic->SelectFolder(s.aWork));
  EXPECT_TRUE(bench.logic->SelectFolder(s.bWork));
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return seen.size() == 2; }, std::chrono::seconds(10)));
  // Pumps once more after the second notice, so that a surplus one already queued would show in
  // the comparison.
  MainQueue::shared()->pump();
  EXPECT_EQ(seen, QList<FolderPtr>({s.aWork, s.bWork}));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(bench.logic->selectedFolderx(), s.bWork);

  bench.logic->accounts()->setSelectedObjects({});  // the registry falls back to the aggregate
  // The code is looked up in the selected account, so 1 gives the aggregate's inbox here and A's
  // inbox once A is selected.
  EXPECT_TRUE(bench.logic->SelectStandardFolder(1));
  EXPECT_EQ(bench.logic->selectedFolderx(), s.allInbox);
  bench.logic->accounts()->setSelectedObjects({s.a});
  EXPECT_TRUE(bench.logic->SelectStandardFolder(1));
  EXPECT_EQ(bench.logic->selectedFolderx(), s.aInbox);
  EXPECT_FALSE(bench.logic->SelectStandardFolder(7)) << "the account has no Trash";
  // A code the account lacks leaves the earlier selection in place.
  EXPECT_EQ(bench.logic->selectedFolderx(), s.aInbox);
}

TEST(LogicSelection, TheFocusedPanesMessagesFallBackToTheMessageList) {
  Bench bench;
  bench.start();
  const Accounts s = twoAccounts(bench);
  const auto m1 = messageOf(s.a, 1), m2 = messageOf(s.a, 2), m3 = messageOf(s.a, 3);
  bench.focus->listSelection = {m1};
  // The two lists differ on purpose, so the result shows which was read: the plain call takes the
  // threaded selection, and GetSelectedMessagesFuzzyThread(false) the one without threads.
  bench.focus->listSelectionThreaded = {m1, m2};
  bench.focus->table = FocusProvider::Table::Conversation;
  EXPECT_EQ(bench.logic->GetSelectedMessagesFuzzy(), QList<LightModelPtr>({m1, m2})) << "nothing selected there";
  EXPECT_EQ(bench.logic->GetSelectedMessagesFuzzyThread(false), QList<LightModelPtr>({m1}));
  // As soon as the conversation has a selection of its own, it wins over the message list.
  bench.focus->conversationSelection = {m3};
  EXPECT_EQ(bench.logic->GetSelectedMessagesFuzzy(), QList<LightModelPtr>({m3}));

  bench.focus->windowKind = FocusProvider::kWindowPreferences;
  // The pane is set to the message list throughout; only the window kind changes, and the pane is
  // reported just while the main window is in front.
  bench.focus->pane = FocusProvider::kPaneMessageList;
  EXPECT_EQ(bench.logic->GetPanelResponder(), FocusProvider::kPaneNone) << "the main window is not key";
  EXPECT_EQ(bench.logic->GetWindowResponder(), FocusProvider::kWindowPreferences);
  bench.focus->windowKind = FocusProvider::kWindowMain;
  EXPECT_EQ(bench.logic->GetPanelResponder(), FocusProvider::kPaneMessageList);
}

TEST(LogicSelection, ThreadCheckBringsEachMessageOnce) {
  Bench bench;
  bench.start();
  const Accounts s = twoAccounts(bench);
  const auto m1 = messageOf(s.a, 1), m2 = messageOf(s.a, 2);
  const auto again = messageOf(s.a, 1);  // another record of the same row
  bench.logic->prefs()->SavePrefUseThreads(true);
  // Duplicates are found by row, not by object: the separate record of row 1 is dropped as well as
  // the repeated m1. The first of each stays, in the given order.
  EXPECT_EQ(bench.logic->ThreadCheck({m1, m2, again, m1}, true), QList<LightModelPtr>({m1, m2}));
  // With false the list passes through with its duplicate, even though the threads preference is
  // on.
  EXPECT_EQ(bench.logic->ThreadCheck({m1, m2, m1}, false), QList<LightModelPtr>({m1, m2, m1})) << "as given";
}

TEST(LogicSelection, ScopeAndTheMessagesOfTheSameSenders) {
  Bench bench;
  bench.start();
  const Accounts s = twoAccounts(bench);
  auto list = std::make_shared<logictest::FakeMessageList>();
  bench.logic->setMessageLayoutController(list);
  // Senders 7, 8, 7 and 9 by row: 7 has two messages and 9 only one, which gives both cases of
  // ScopeSelect.
  list->rows = {messageOf(s.a, 1, 7), messageOf(s.a, 2, 8), messageOf(s.a, 3, 7), messageOf(s.a, 4, 9)};
  bench.logic->prefs()->SaveUseInteractionSound(true);
  // Only what ScopeSelect itself logs is to be compared below.
  bench.log->clear();

  list->selected = {list->rows[3]};
  bench.logic->ScopeSelect();
  EXPECT_EQ(list->selectedRows, QList<qint64>({3}));
  EXPECT_TRUE(bench.log->lines().isEmpty()) << "one row: no sound";
  list->selected = {list->rows[0]};
  bench.logic->ScopeSelect();
  // The selected message in row 0 has sender 7, which also appears in row 2, so both rows are
  // selected and the sound is played.
  EXPECT_EQ(list->selectedRows, QList<qint64>({0, 2}));
  EXPECT_EQ(bench.log->lines(), QStringList({"sound t.wav"}));

  // ScopeSwitch toggles: the first call scopes the list to the selected message, and the second
  // removes the scope again.
  bench.logic->ScopeSwitch();
  EXPECT_EQ(list->scope, list->rows[0]);
  bench.logic->ScopeSwitch();
  EXPECT_EQ(list->scope, nullptr);
  list->selected.clear();
  bench.logic->Scope(true);
  EXPECT_EQ(list->scope, nullptr) << "no selected message clears the scope";
}

TEST(LogicSelection, Orderings) {
  auto at = [](qint64 rowid, qint64 ms) {
    auto m = std::make_shared<LightModel>();
    m->setRowid(rowid);
    m->setSenderDateMSecs(ms);
    return m;
  };
  // The rowids do not follow the dates. Newest first gives rows 2, 3, 1, an order that sorting by
  // rowid could not produce either way.
  const auto older = at(1, 1000), newer = at(2, 5000), middle = at(3, 3000);
  EXPECT_EQ(LogicCore::ReOrderMessages({older, newer, middle}), QList<LightModelPtr>({newer, middle, older}));
}

}  // namespace
}  // namespace skylark
