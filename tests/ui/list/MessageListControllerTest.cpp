// The list controller on real stores: superseded loads, the selection after a load, mark on
// selection on the manual clock, the direction of the selection, the double click, row heights of
// every theme, the folder refresh after a second, the filter predicates, and the one merge path
// of new mail, removals and flag changes.
#include "ListTestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <thread>

#include "ui/list/LayoutController.h"

namespace skylark::listtest {
namespace {

using std::chrono::milliseconds;

class ListControllerTest : public ListTest {
 public:
  // Seven read messages in account one's Inbox, m0 the newest.
  void seven() {
    for (int i = 0; i < 7; ++i) add(one, QStringLiteral("m%1").arg(i), QStringLiteral("2024-05-%1T10:00:00Z").arg(20 - i), {kFolderInbox});
    show(one[kFolderInbox]);
    table->log.clear();
  }
  void selectRows(const QList<qint64>& rows) {
    table->selection = rows;
    list->tableViewSelectionDidChange();
    MainQueue::shared()->pump();
  }
  QString log() { return std::exchange(table->log, {}).join(QStringLiteral(", ")); }
};

TEST_F(ListControllerTest, ALoadAskedForAgainBeforeItIsShownIsDroppedAndTheFirstLoadSelectsRowZero) {
  add(one, "i1", "2024-05-02T10:00:00Z", {kFolderInbox});
  add(one, "t1", "2024-05-01T10:00:00Z", {kFolderTrash});
  env->select(one[kFolderInbox]);
  env->select(one[kFolderTrash]);
  settle();
  MainQueue::shared()->pump();
  EXPECT_EQ(rows(), QStringLiteral("(t1)"));
  EXPECT_EQ(log(), QStringLiteral("reload, select 0 scroll"));
  EXPECT_TRUE(list->isReady());
  EXPECT_FALSE(list->isTempSearching());
  // A message to select after the next load is selected and forgotten.
  list->toSelect = byName.value(QStringLiteral("i1"));
  show(one[kFolderInbox]);
  EXPECT_EQ(log(), QStringLiteral("reload, select 0 scroll focus"));
  EXPECT_FALSE(list->toSelect);
}

TEST_F(ListControllerTest, AFailedLoadLeavesTheListAndNeverStaysSearching) {
  add(one, "i1", "2024-05-02T10:00:00Z", {kFolderInbox});
  show(one[kFolderInbox]);
  local->fail = true;
  show(one[kFolderDrafts]);
  EXPECT_EQ(rows(), QStringLiteral("(i1)"));
  EXPECT_TRUE(list->isReady());
  EXPECT_FALSE(list->isTempSearching());
}

TEST_F(ListControllerTest, MarkOnSelectionAfterHalfASecondOnlyForTheMessageStillSelected) {
  seven();
  setPref(PrefKey::useMarkOnClick, qint64(1));
  selectRows({0});
  clock->advance(milliseconds(300));
  selectRows({1});  // moved away within the delay: m0 stays unread
  clock->advance(milliseconds(300));
  EXPECT_EQ(actions->log, QStringList());
  clock->advance(milliseconds(200));
  EXPECT_EQ(actions->log, QStringList{QStringLiteral("read m1")});
  // Leaving and coming back within the delay: marked when the first timer fires.
  actions->log.clear();
  selectRows({2});
  clock->advance(milliseconds(100));
  selectRows({3});
  clock->advance(milliseconds(100));
  selectRows({2});
  clock->advance(milliseconds(300));
  EXPECT_EQ(actions->log, QStringList{QStringLiteral("read m2")});
  // Two selected rows mark nothing.
  actions->log.clear();
  selectRows({4, 5});
  clock->advance(milliseconds(3000));
  EXPECT_EQ(actions->log.filter(QStringLiteral("m4")), QStringList());
  // At once, or never from here.
  for (const auto& [pref, expected] : {std::pair<qint64, int>{0, 1}, {2, 0}, {3, 0}, {4, 0}}) {
    setPref(PrefKey::useMarkOnClick, pref);
    actions->log.clear();
    selectRows({6});
    clock->advance(milliseconds(3000));
    EXPECT_EQ(actions->log.size(), expected) << pref;
  }
}

TEST_F(ListControllerTest, LastDirectionFollowsTheSingleSelection) {
  seven();
  struct Step {
    QList<qint64> rows;
    qint64 direction;
  };
  for (const Step& s : {Step{{5}, 1}, Step{{6}, 1}, Step{{2}, 0}, Step{{2}, 0}, Step{{3, 4}, 0}, Step{{4}, 1}}) {
    selectRows(s.rows);
    EXPECT_EQ(list->lastDirection, s.direction) << s.rows.first();
  }
}

TEST_F(ListControllerTest, DoubleClickOpensWhatTheMessageIs) {
  add(one, "received", "2024-05-05T10:00:00Z", {kFolderInbox});
  const auto sending = add(one, "sending", "2024-05-04T10:00:00Z", {kFolderInbox});
  const auto draft = add(one, "local", "2024-05-03T10:00:00Z", {kFolderInbox});
  const auto server = add(one, "server", "2024-05-02T10:00:00Z", {kFolderDrafts});
  auto detail = [](const LightModelPtr& m, qint64 status) {
    DetailPtr d = LightModelExtension::initWithLightModel(m);
    d->sendingStatus.store(status);
    m->set_realExt(d);
  };
  detail(sending, 12);
  detail(draft, 1);
  server->setExcerptLoaded(1);
  struct Case {
    qint64 code;
    qint64 row;
    const char* expected;
  };
  for (const Case& c : {Case{kFolderInbox, 0, "open received"}, Case{kFolderInbox, 1, ""}, Case{kFolderInbox, 2, "edit local"},
                        Case{kFolderDrafts, 0, "edit server"}}) {
    show(one[c.code]);
    actions->log.clear();
    table->selection = {c.row};
    list->doubleClickx();
    EXPECT_EQ(actions->log.join(QLatin1Char(',')), QString::fromLatin1(c.expected)) << c.code << c.row;
  }
  table->selection = {};
  list->doubleClickx();
  EXPECT_EQ(actions->log.size(), 1);
}

TEST_F(ListControllerTest, RowHeightsOfEveryTheme) {
  add(one, "three", "2024-05-05T10:00:00Z", {kFolderInbox, kFolderArchive, kFolderStarred});
  struct Case {
    qint64 theme, inbox, overview;
  };
  show(one[kFolderInbox]);
  const std::vector<Case> cases = {{2, 100 + 15 * 2, 100 + 15 * 3}, {3, 89, 109}, {4, 84, 104}, {5, 29, 29}, {6, 86, 106},
                                   {7, 145, 145}, {8, 50, 50}, {9, 95, 95}, {10, 50, 70}, {11, 90, 90}, {12, 107, 107},
                                   {-1, 95, 95}, {1, 95, 95}};
  for (const Case& c : cases) {
    list->setTemacorrenteCache(c.theme);
    EXPECT_EQ(list->HForRowM(0), c.inbox) << c.theme;
  }
  show(one[kFolderArchive]);
  for (const Case& c : cases) {
    list->setTemacorrenteCache(c.theme);
    EXPECT_EQ(list->HForRowM(0), c.overview) << c.theme;
  }
  list->setTemacorrenteCache(7);
  EXPECT_EQ(list->HForRowM(5), 100);  // beyond the end: no folders
}

// The tab themes' rows are as tall as the tabs they draw: a folder-map entry whose folder the
// account does not hold draws no tab and takes no room.
TEST_F(ListControllerTest, TabThemeHeightsCountTheTabsTheyDraw) {
  const LightModelPtr m = add(one, "three", "2024-05-05T10:00:00Z", {kFolderInbox, kFolderArchive, kFolderStarred});
  ASSERT_TRUE(m);
  m->_folderUids().setObject(UidFlags::make(77, 1), 987654);
  ASSERT_EQ(m->FolderUidsCount(), 4u);
  show(one[kFolderInbox]);
  list->setTemacorrenteCache(7);
  EXPECT_EQ(list->HForRowM(0), 100 + 15 * 3);
  list->setTemacorrenteCache(2);
  EXPECT_EQ(list->HForRowM(0), 100 + 15 * 2);  // the folders other than the Inbox
}

TEST_F(ListControllerTest, AFolderKeptSelectedForASecondIsRefreshedExceptTheFirstAfterLaunch) {
  env->select(one[kFolderInbox]);
  clock->advance(milliseconds(1000));
  EXPECT_EQ(env->refreshed, QStringList());
  env->select(one[kFolderArchive]);
  clock->advance(milliseconds(1000));
  EXPECT_EQ(env->refreshed, QStringList{QStringLiteral("Archive")});
  env->select(one[kFolderTrash]);
  clock->advance(milliseconds(400));
  env->select(one[kFolderSpam]);
  clock->advance(milliseconds(400));
  env->select(one[kFolderInbox]);
  clock->advance(milliseconds(400));
  EXPECT_EQ(env->refreshed, QStringList{QStringLiteral("Archive")});
  settle();
}

TEST_F(ListControllerTest, FilterAndEmptyingPredicates) {
  const auto s = add(one, "s", "2024-05-05T10:00:00Z", {kFolderSpam});
  list->setScopeMessage(s);
  s->setSenderMailInt(9);
  EXPECT_TRUE(list->isFiltering());
  EXPECT_FALSE(list->isMultipleFiltering());
  list->unreadFilter = 1;
  EXPECT_TRUE(list->isMultipleFiltering());
  list->removeFiltersWithoutRefresh();
  EXPECT_FALSE(list->isFiltering());
  show(one[kFolderTrash]);
  EXPECT_FALSE(list->isEmptable());
  show(one[kFolderSpam]);
  EXPECT_TRUE(list->isEmptable());
}

TEST_F(ListControllerTest, TheListModelAnswersByItsSnapshot) {
  seven();
  EXPECT_EQ(list->MessageForRow(-1), nullptr);
  EXPECT_EQ(list->MessageForRow(7), nullptr);
  const auto m = [&](const char* n) { return byName.value(QString::fromLatin1(n)); };
  EXPECT_EQ(list->IndexArrayForMessages({m("m5"), m("m1"), m("m3")}), (QList<qint64>{5, 1, 3}));
  EXPECT_EQ(list->IndexSetForMessages({m("m5"), m("m1"), m("m3")}), (QList<qint64>{1, 3, 5}));
  // The table still shows rows the list no longer has.
  table->selection = {1, 9};
  EXPECT_EQ(list->GetSelectedMessages(), QList<LightModelPtr>{m("m1")});
  table->selection = {1, 2};
  EXPECT_EQ(list->SelectedMessage(), nullptr);
  list->RemoveMessagesIndex({1, 7});
  EXPECT_EQ(list->DataCount(), 7);
  list->RemoveMessagesIndex({1, 6});
  EXPECT_EQ(rows(), QStringLiteral("(m0 m2 m3 m4 m5)"));
  QList<LightModelPtr> mine{m("m6"), m("m1")};
  list->AssignMessages(mine);
  mine.removeFirst();
  EXPECT_EQ(rows(), QStringLiteral("(m6 m1)"));
  // Where a message would go: after rows of its date newest first, before them oldest first.
  show(one[kFolderInbox]);
  const auto same = add(one, "same", "2024-05-17T10:00:00Z", {kFolderArchive});
  const auto older = add(one, "older", "2024-01-01T10:00:00Z", {kFolderArchive});
  EXPECT_EQ(list->HypoteticRowForMessage(same), 4);
  EXPECT_EQ(list->HypoteticRowForMessage(older), 7);
  setPref(PrefKey::useReverseOrder, true);
  show(one[kFolderInbox]);
  EXPECT_EQ(list->HypoteticRowForMessage(same), 3);
  EXPECT_EQ(list->HypoteticRowForMessage(older), 0);
  list->SelectMessageOrThread(m("m2"));
  EXPECT_EQ(table->selection, QList<qint64>{4});
  EXPECT_EQ(list->SelectMessage(m("m5")->rowid(), 2), nullptr);  // another account
}

// Another thread reads the list and the selection of one moment, and never waits for this one.
TEST_F(ListControllerTest, OtherThreadsReadTheSelectionPublishedWithItsList) {
  seven();
  table->selection = {1, 3};
  list->tableViewSelectionDidChange();
  table->selection = {2};  // not yet told: the published pair stays as it was
  QStringList seen;
  qint64 count = 0;
  std::thread reader([&] {
    for (const auto& m : list->GetSelectedMessages()) seen << nameOf(m);
    count = list->DataCount();
  });
  reader.join();
  EXPECT_EQ(seen, (QStringList{QStringLiteral("m1"), QStringLiteral("m3")}));
  EXPECT_EQ(count, 7);
  // A shorter list published with a selection beyond its end gives only the rows it has.
  show(one[kFolderTrash]);
  table->selection = {0, 3};
  list->tableViewSelectionDidChange();
  std::thread([&] { count = list->GetSelectedMessages().size(); }).join();
  EXPECT_EQ(count, 0);
}

TEST_F(ListControllerTest, NewMailRemovalsAndFlagChangesGoThroughOneMergePath) {
  const auto a1 = add(one, "a1", "2024-05-10T10:00:00Z", {kFolderInbox}, 3);
  add(one, "b", "2024-05-09T10:00:00Z", {kFolderInbox});
  add(one, "c", "2024-05-08T10:00:00Z", {kFolderInbox}, 0, 0);
  show(one[kFolderInbox]);
  EXPECT_EQ(rows(), QStringLiteral("(a1 b c)"));
  table->log.clear();
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* rows;
    const char* table;
  };
  const std::vector<Step> steps = {
      {"a newer message moves its conversation's row up",
       [&] { list->AddLayoutMessages(one[kFolderInbox], {add(one, "a2", "2024-05-11T10:00:00Z", {kFolderInbox}, 3)}); },
       "(a2 b c)", "-0 +0"},
      {"an older one keeps the conversation's row in place and draws its count again",
       [&] { list->AddLayoutMessages(one[kFolderInbox], {add(one, "a0", "2024-05-01T10:00:00Z", {kFolderInbox}, 3)}); },
       "(a2 b c)", "redraw 0"},
      {"two of an unlisted conversation give one row, the newer",
       [&] {
         list->AddLayoutMessages(one[kFolderInbox], {add(one, "d1", "2024-05-08T12:00:00Z", {kFolderInbox}, 4),
                                                     add(one, "d2", "2024-05-09T12:00:00Z", {kFolderInbox}, 4)});
       },
       "(a2 d2 b c)", "+1"},
      {"another account's message never enters",
       [&] { list->AddLayoutMessages(two[kFolderInbox], {add(two, "x", "2024-05-12T10:00:00Z", {kFolderInbox})}); },
       "(a2 d2 b c)", ""},
      {"mail of another folder is not this list's",
       [&] { list->AddLayoutMessages(one[kFolderArchive], {add(one, "y", "2024-05-12T10:00:00Z", {kFolderArchive})}); },
       "(a2 d2 b c)", ""},
      {"a removal", [&] { list->RemoveLayoutMessages(one[kFolderInbox], {byName.value(QStringLiteral("b"))}); },
       "(a2 d2 c)", "-2"},
      {"a message moved to Trash leaves on its flag change",
       [&] {
         const auto c = byName.value(QStringLiteral("c"));
         c->InsertFolderEntry({one[kFolderTrash]->rowid(), 77, 0});
         list->ReloadMessages({c});
       },
       "(a2 d2)", "-2"},
      {"and comes back when it leaves Trash",
       [&] {
         const auto c = byName.value(QStringLiteral("c"));
         c->TakeFolderEntry(one[kFolderTrash]->rowid());
         list->ReloadMessages({c, byName.value(QStringLiteral("a2"))});
       },
       "(a2 d2 c)", "+2, redraw 0"},
  };
  for (const Step& s : steps) {
    s.act();
    settle();
    EXPECT_EQ(rows(), QString::fromLatin1(s.rows)) << s.what;
    EXPECT_EQ(log(), QString::fromLatin1(s.table)) << s.what;
  }
  // With the unread filter on, read new mail stays out.
  list->unreadFilter = 1;
  show(one[kFolderInbox]);
  EXPECT_EQ(rows(), QStringLiteral("(c)"));
  list->AddLayoutMessages(one[kFolderInbox], {add(one, "r", "2024-05-20T10:00:00Z", {kFolderInbox})});
  list->AddLayoutMessages(one[kFolderInbox], {add(one, "u", "2024-05-21T10:00:00Z", {kFolderInbox}, 0, 0)});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(u c)"));
  (void)a1;
}

TEST_F(ListControllerTest, AChangeOfAMessageRedrawsTheRowThatShowsItsConversation) {
  // The row of a conversation shows its count and unread mark: reading, or marking unread, a
  // message of it that has no row of its own draws that row again.
  add(one, "a1", "2024-05-10T10:00:00Z", {kFolderInbox}, 3);
  const auto a0 = add(one, "a0", "2024-05-09T10:00:00Z", {kFolderInbox}, 3, 0);
  add(one, "b", "2024-05-08T10:00:00Z", {kFolderInbox});
  show(one[kFolderInbox]);
  ASSERT_EQ(rows(), QStringLiteral("(a1 b)"));
  table->log.clear();
  a0->setflags(kFlagSeen);
  list->ReloadMessages({a0});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a1 b)"));
  EXPECT_EQ(log(), QStringLiteral("redraw 0"));
  // A message moved out of the folder and back (an undone archive) takes its row again.
  const auto b = byName.value(QStringLiteral("b"));
  FolderEntry inbox;
  ASSERT_TRUE(b->TakeFolderEntry(one[kFolderInbox]->rowid(), &inbox));
  b->InsertFolderEntry({one[kFolderArchive]->rowid(), 90, kFlagSeen});
  list->ReloadMessages({b});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a1)"));
  b->TakeFolderEntry(one[kFolderArchive]->rowid());
  b->InsertFolderEntry(inbox);
  list->ReloadMessages({b});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a1 b)"));
  // A change of a message held only elsewhere (its body stored, say) never brings it in.
  list->ReloadMessages({add(one, "elsewhere", "2024-05-12T10:00:00Z", {kFolderArchive}, 0, 0)});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a1 b)"));
}

TEST_F(ListControllerTest, ABurstOfRecordChangesIsDrawnInAFewMergesInTheOrderTheyCame) {
  // A first sync storing previews and flags of rows already drawn: each change a call of its
  // own, all of them drawn, at most one merge a frame.
  for (int i = 0; i < 5; ++i) add(one, QStringLiteral("m%1").arg(i), QStringLiteral("2024-05-%1T10:00:00Z").arg(20 - i), {kFolderInbox});
  show(one[kFolderInbox]);
  table->log.clear();
  QElapsedTimer since;
  since.start();
  for (int round = 0; round < 40; ++round)
    for (int i = 0; i < 5; ++i) list->ReloadMessages({byName.value(QStringLiteral("m%1").arg(i))});
  // A removal after the changes is not overtaken by them.
  list->RemoveLayoutMessages(one[kFolderInbox], {byName.value(QStringLiteral("m4"))});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(m0 m1 m2 m3)"));
  const QStringList steps = table->log;
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_EQ(steps.last(), QStringLiteral("-4"));
  EXPECT_TRUE(steps.contains(QStringLiteral("redraw 0 1 2 3 4"))) << steps.join(QStringLiteral(", ")).toStdString();
  const qsizetype redraws = steps.filter(QRegularExpression(QStringLiteral("^redraw"))).size();
  EXPECT_LE(redraws, 1 + since.elapsed() / 16);
  EXPECT_LT(redraws, 10);
}

TEST_F(ListControllerTest, ABurstOfArrivalsReachesTheTableInAFewMerges) {
  add(one, "old", "2024-05-01T10:00:00Z", {kFolderInbox});
  show(one[kFolderInbox]);
  table->log.clear();
  // A sync handing over forty batches in a row: they join the merge on its way.
  QList<LightModelPtr> stored;
  for (int i = 0; i < 40; ++i) stored << add(one, QStringLiteral("n%1").arg(i), QStringLiteral("2024-06-01T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')), {kFolderInbox});
  QElapsedTimer since;
  since.start();
  for (const auto& m : stored) list->AddLayoutMessages(one[kFolderInbox], {m});
  settle();
  EXPECT_EQ(list->DataCount(), 41);
  EXPECT_EQ(list->MessageForRow(0), stored.last());
  // At most one merge a frame, and far fewer merges than batches.
  const qsizetype merges = table->log.filter(QRegularExpression(QStringLiteral("^\\+"))).size();
  EXPECT_GE(merges, 1);
  EXPECT_LE(merges, 1 + since.elapsed() / 16);
  EXPECT_LT(merges, 10);
}

TEST_F(ListControllerTest, AMainThreadBusyThroughABurstOfChangesTakesThemInOneEditNotOneAFrame) {
  // A first sync storing message after message of one conversation, while the main thread is
  // busy drawing: when it comes back it has one edit to take (and the one the rest joined), not
  // one for every frame it was away, so it never ends up drawing long after the sync has ended.
  add(one, "a1", "2024-05-10T10:00:00Z", {kFolderInbox}, 3);
  QList<LightModelPtr> members;
  for (int i = 0; i < 20; ++i)
    members << add(one, QStringLiteral("a0-%1").arg(i), QStringLiteral("2024-05-09T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')),
                   {kFolderInbox}, 3, 0);
  show(one[kFolderInbox]);
  ASSERT_EQ(rows(), QStringLiteral("(a1)"));
  table->log.clear();
  const quint64 before = list->editsApplied();
  // The main thread away for a dozen frames, the changes coming all the while.
  QElapsedTimer away;
  away.start();
  for (int i = 0; away.elapsed() < 12 * 16; ++i) {
    members[i % members.size()]->setflags(i % 2 ? kFlagSeen : 0);
    list->ReloadMessages({members[i % members.size()]});
    std::this_thread::yield();
  }
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a1)"));
  const qsizetype redraws = table->log.filter(QRegularExpression(QStringLiteral("^redraw 0$"))).size();
  EXPECT_GE(redraws, 1);
  EXPECT_LE(redraws, 2) << table->log.join(QStringLiteral(", ")).toStdString();
  EXPECT_LE(list->editsApplied() - before, 2u);
}

}  // namespace
}  // namespace skylark::listtest

namespace skylark::listtest {
namespace {

// The reading pane as the list reaches it, recorded.
class RecordingConversation final : public ListConversation {
 public:
  QStringList log;
  std::function<QString(const LightModelPtr&)> name;
  void AddLayoutMessages(const QList<LightModelPtr>& ms) override { record(QStringLiteral("add "), ms); }
  void alertNewMsgShow(const LightModelPtr& m) override { record(QStringLiteral("alert "), {m}); }
  void RemoveLayoutMessages(const QList<LightModelPtr>& ms) override { record(QStringLiteral("remove "), ms); }
  void CloseReaderWindows(const QList<LightModelPtr>& ms) override { record(QStringLiteral("close "), ms); }

 private:
  void record(const QString& what, const QList<LightModelPtr>& ms) {
    QStringList names;
    for (const auto& m : ms) names << name(m);
    log << what + names.join(QLatin1Char(','));
  }
};

class ReadingTest : public ListControllerTest {
 public:
  std::shared_ptr<RecordingConversation> pane = std::make_shared<RecordingConversation>();
  void SetUp() override {
    ListControllerTest::SetUp();
    pane->name = [this](const LightModelPtr& m) { return nameOf(m); };
    list->setConversation(pane);
  }
  QString paneLog() { return std::exchange(pane->log, {}).join(QStringLiteral(", ")); }
  int selectionPosts() { return int(env->takePosted().count(QStringLiteral("selectedMessage"))); }
};

struct ReadingCase {
  const char* what;
  bool autoUpdate;
  qint64 readRow;       // the row selected: 0 the conversation "a", 1 the conversation "b"
  qint64 thread;        // the new message joins "a" (3) or "b" (5)
  const char* date;
  const char* rows;
  const char* pane;
  qint64 selectedAfter;
};
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.what; }

class ReadingCaseTest : public ReadingTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ReadingCaseTest, NewMailOfTheConversationBeingReadIsAnnouncedJoinedOrMovesItsRowWithTheSelection) {
  const ReadingCase& c = GetParam();
  setPref(PrefKey::AutoUpdateThreads, c.autoUpdate);
  add(one, "a1", "2024-05-10T10:00:00Z", {kFolderInbox}, 3);
  add(one, "b1", "2024-05-09T10:00:00Z", {kFolderInbox}, 5);
  add(one, "c", "2024-05-08T10:00:00Z", {kFolderInbox});
  show(one[kFolderInbox]);
  selectRows({c.readRow});
  settle();
  env->takePosted();
  table->log.clear();
  list->AddLayoutMessages(one[kFolderInbox], {add(one, "new", QString::fromLatin1(c.date), {kFolderInbox}, c.thread)});
  settle();
  EXPECT_EQ(rows(), QString::fromLatin1(c.rows));
  EXPECT_EQ(paneLog(), QString::fromLatin1(c.pane));
  EXPECT_EQ(table->selection, QList<qint64>{c.selectedAfter});
  if (QString::fromLatin1(c.pane).startsWith(QStringLiteral("add")))
    EXPECT_EQ(selectionPosts(), 0) << "the pane keeps its conversation: no new selection is posted";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingCaseTest,
    ::testing::Values(
        ReadingCase{"in place, updates off: only announced", false, 0, 3, "2024-05-11T10:00:00Z", "(a1 b1 c)", "alert new", 0},
        ReadingCase{"in place, updates on: the row shows it and the pane takes it", true, 0, 3, "2024-05-11T10:00:00Z",
                    "(new b1 c)", "add new", 0},
        ReadingCase{"its row moves up: the pane takes it whatever the setting, the selection moves along", false, 1, 5,
                    "2024-05-11T10:00:00Z", "(new a1 c)", "add new", 0},
        ReadingCase{"an older message of it changes nothing", false, 0, 3, "2024-05-01T10:00:00Z", "(a1 b1 c)", "", 0},
        ReadingCase{"another conversation's new mail is not the pane's", false, 1, 3, "2024-05-11T10:00:00Z",
                    "(new b1 c)", "", 1}));

TEST_F(ListControllerTest, WhileTheMachineSleepsNewMailAndRemovalsReadTheFolderAgain) {
  add(one, "a", "2024-05-10T10:00:00Z", {kFolderInbox});
  show(one[kFolderInbox]);
  const quint64 before = list->generation();
  env->sleeping = true;
  const auto b = add(one, "b", "2024-05-11T10:00:00Z", {kFolderInbox});
  list->AddLayoutMessages(one[kFolderInbox], {b});
  settle();
  EXPECT_EQ(list->generation(), before + 1) << "a load, not a merge";
  EXPECT_EQ(rows(), QStringLiteral("(b a)"));
  list->RemoveLayoutMessages(one[kFolderInbox], {b});
  settle();
  EXPECT_EQ(list->generation(), before + 2);
  env->sleeping = false;
}

TEST_F(ReadingTest, TheBannersUpdateGivesTheRowItsNewMessageAndRemovalsReachThePaneAndReaderWindows) {
  add(one, "a1", "2024-05-10T10:00:00Z", {kFolderInbox}, 3);
  const auto b = add(one, "b", "2024-05-09T10:00:00Z", {kFolderInbox});
  show(one[kFolderInbox]);
  selectRows({0});
  settle();
  const auto a2 = add(one, "a2", "2024-05-11T10:00:00Z", {kFolderInbox}, 3);
  list->AddLayoutMessages(one[kFolderInbox], {a2});
  settle();
  ASSERT_EQ(paneLog(), QStringLiteral("alert a2"));
  ASSERT_EQ(rows(), QStringLiteral("(a1 b)"));
  env->takePosted();
  // Update in the banner: the pane inserted it itself; the list's row now shows it, still selected.
  list->UpdateSelectedMessageThreadWithNewOne({a2});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a2 b)"));
  EXPECT_EQ(paneLog(), QString());
  EXPECT_EQ(table->selection, QList<qint64>{0});
  EXPECT_EQ(selectionPosts(), 0);
  // A removal reaches the reader windows and the pane, which keeps only what it shows.
  list->RemoveLayoutMessages(one[kFolderInbox], {b});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a2)"));
  EXPECT_EQ(paneLog(), QStringLiteral("close b, remove b"));
}

}  // namespace
}  // namespace skylark::listtest
