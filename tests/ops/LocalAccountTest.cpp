// A local account over its own store, no server: its six folders made once; a folder's name under
// a parent counts the parent only at a "/"; a renamed tree carries every level; a deleted tree
// leaves its only messages in Trash; a move, a copy and a removal are each undone and redone
// through the history; a permanent deletion keeps what another folder holds.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "LocalAccountHarness.h"
#include "accounts/AccountTestSupport.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

using skylark::testing::LocalAccountHarness;

// Fixture of the tests below. The history and the undo stack run on one FakeClock, so a test can
// step time itself, and both the account and Local.db's history take part in each operation.
// Members are destroyed in reverse order: the harness goes before the history, and the temporary
// directory that holds Local.db goes after both.
struct LocalStore : ::testing::Test {
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<UndoStack> undo = UndoStack::create(clock);
  std::shared_ptr<Operations> history;
  LocalAccountHarness local;
  // A reference into the harness, so after a reopen it reads whatever pointer the harness holds
  // then. It has to stay declared after `local`, which it binds to.
  std::shared_ptr<LocalAccount>& account = local.account;

  // The order counts: the table is made before the history reads it, and the history is
  // initialized before the account opens, because an operation recorded earlier would get no row
  // and no undo entry.
  void SetUp() override {
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    history = Operations::create(db, undo, nullptr, clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    ASSERT_TRUE(local.open());
  }
  // The account closes first, so the flush also covers history rows queued up to that point; the
  // directory is removed later, with the members.
  void TearDown() override {
    local.close();
    history->store().flush();
  }
  bool reopen() { return local.reopen(); }
  FolderPtr inbox() const { return local.inbox(); }
  FolderPtr trash() const { return local.trash(); }
  QList<LightModelPtr> store(const FolderPtr& folder, const QString& tag, int count) { return local.store(folder, tag, count); }
  static std::string in(const LightModelPtr& m) { return LocalAccountHarness::in(m); }
  // Folders with a standard id are left out, so the six made by the account don't show. Sorting
  // makes the text independent of the account's own order, for example "Projects2, Work,
  // Work/2024".
  std::string names() const {
    QStringList out;
    for (const FolderPtr& f : account->AllRealFolders())
      if (f->standardFolderid() == 0) out << f->name();
    out.sort();
    return out.join(QStringLiteral(", ")).toStdString();
  }
  AccountOperations& ops() { return *history->accountOperations(account); }
};

}  // namespace

TEST_F(LocalStore, MakesItsSixFoldersOnceAndKeepsAFolderTreeWholeThroughRenameAndDelete) {
  // Five of the six are selectable and Spam is not, which the loop checks through `code !=
  // kFolderSpam`.
  const qint64 codes[] = {kFolderInbox, kFolderImportant, kFolderStarred, kFolderArchive, kFolderTrash, kFolderSpam};
  for (qint64 code : codes) {
    const FolderPtr f = account->GetStandardFolder(code);
    ASSERT_TRUE(f) << code;
    EXPECT_GT(f->rowid(), 0) << "its row is in the Folder table";
    EXPECT_TRUE(f->isFileSystemFolder());
    EXPECT_EQ(f->selectable(), code != kFolderSpam);
  }
  EXPECT_FALSE(account->GetStandardFolder(kFolderSentMail)) << "a local account sends nothing";
  EXPECT_FALSE(account->GetStandardFolder(kFolderDrafts));
  const qsizetype made = account->AllRealFolders().size();
  account->UpdateAccFolders();
  EXPECT_EQ(account->AllRealFolders().size(), made) << "run again, it adds nothing";

  // The parent's name is a prefix only up to a "/".
  const FolderPtr projects = account->CreateFolder(QStringLiteral("Projects"), nullptr);
  ASSERT_TRUE(projects);
  struct Case {
    const char* given;
    const char* full;
  } cases[] = {{"ProjectsX", "Projects/ProjectsX"}, {"Projects/Work", "Projects/Work"}, {"2024", "Projects/2024"}};
  // "ProjectsX" starts with the parent's name but has no "/" after it, so it is a child's name and
  // becomes "Projects/ProjectsX". "Projects/Work" already carries the parent's path and stays as
  // it is.
  for (const Case& c : cases) {
    const FolderPtr f = account->CreateFolder(QString::fromLatin1(c.given), projects);
    ASSERT_TRUE(f) << c.given;
    EXPECT_EQ(f->name(), QString::fromLatin1(c.full)) << c.given;
  }
  EXPECT_EQ(account->CreateFolder(QStringLiteral("Work"), projects), account->isFolderPresentName(QStringLiteral("Projects/Work")))
      << "a full name that exists answers the folder there";
  // A third level, so that the rename and the deletion have to reach a grandchild and not just
  // direct children.
  const FolderPtr q1 = account->CreateFolder(QStringLiteral("Q1"), account->isFolderPresentName(QStringLiteral("Projects/2024")));
  ASSERT_TRUE(q1);
  // A neighbour that shares the letters "Projects" without a "/". It has to come through both the
  // rename and the deletion of the tree untouched.
  ASSERT_TRUE(account->CreateFolder(QStringLiteral("Projects2"), nullptr));

  const QList<LightModelPtr> mail = store(inbox(), QStringLiteral("tree"), 3);
  ASSERT_EQ(mail.size(), 3);
  // `only` is moved, so the tree is its one place; `shared` is copied and stays in the Inbox too;
  // the third message doesn't leave the Inbox. The deletion below treats the first two
  // differently.
  const LightModelPtr only = mail[0], shared = mail[1];
  ops().MoveMessages({only}, inbox(), q1, false);
  ops().ProxyMessagesFolderx({shared}, inbox(), account->isFolderPresentName(QStringLiteral("Projects/Work")), false, kOpTypeCopy);
  EXPECT_EQ(in(only), "Projects/2024/Q1");

  // The new name equals that of a child, so only the leading part may change: "Projects" becomes
  // "Work" and "Projects/Work" becomes "Work/Work".
  ASSERT_TRUE(account->UpdateFolder(projects, QStringLiteral("Work")));
  const std::string renamed = "Projects2, Work, Work/2024, Work/2024/Q1, Work/ProjectsX, Work/Work";
  EXPECT_EQ(names(), renamed);
  EXPECT_EQ(in(only), "Work/2024/Q1");
  EXPECT_FALSE(account->UpdateFolder(projects, QStringLiteral("Projects2"))) << "onto a folder that exists";
  EXPECT_FALSE(account->UpdateFolder(projects, QStringLiteral("Work/2024/Deeper"))) << "into its own tree";
  EXPECT_FALSE(account->UpdateFolder(inbox(), QStringLiteral("Post"))) << "a standard folder keeps its name";
  // After three refusals the names are the same as before, so a refused rename leaves no level
  // half changed.
  EXPECT_EQ(names(), renamed);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(names(), renamed) << "every level's row was written";
  // Looked up by row id, so that the folders come from the reopened account and not from the
  // object held since before.
  const LightModelPtr onlyAgain = account->LightMessageForRowId(only->rowid());
  ASSERT_TRUE(onlyAgain);
  EXPECT_EQ(in(onlyAgain), "Work/2024/Q1");

  ASSERT_TRUE(account->DeleteFolder(account->isFolderPresentName(QStringLiteral("Work"))));
  EXPECT_EQ(names(), "Projects2");
  EXPECT_EQ(in(onlyAgain), "Trash") << "what only the tree held is in sight, in Trash";
  EXPECT_EQ(in(account->LightMessageForRowId(shared->rowid())), "Inbox");
  ASSERT_TRUE(reopen());
  EXPECT_EQ(names(), "Projects2") << "no orphan row comes back";
  ASSERT_TRUE(account->LightMessageForRowId(only->rowid()));
  EXPECT_EQ(in(account->LightMessageForRowId(only->rowid())), "Trash");
  // `shared` and the third message; `only` went to Trash with the tree.
  EXPECT_EQ(inbox()->Messages().size(), 2);
}

TEST_F(LocalStore, AMoveACopyAndARemovalAreEachCompleteAtOnceUndoneAndRedone) {
  const FolderPtr work = account->CreateFolder(QStringLiteral("Work"), nullptr);
  ASSERT_TRUE(work);
  // `after` and `undone` are compared with the whole list of a message's folders, so a copy that
  // lost its source, or a move that left it behind, fails as well.
  struct Case {
    const char* what;
    std::function<void(AccountOperations&, const QList<LightModelPtr>&)> run;
    const char* after;  // where each message is once the operation ran
    const char* undone;
  } cases[] = {
      {"move", [&](AccountOperations& o, const QList<LightModelPtr>& m) { o.MoveMessages(m, inbox(), work, false); }, "Work", "Inbox"},
      {"copy", [&](AccountOperations& o, const QList<LightModelPtr>& m) { o.ProxyMessagesFolderx(m, inbox(), work, false, kOpTypeCopy); }, "Inbox, Work", "Inbox"},
      {"removal", [&](AccountOperations& o, const QList<LightModelPtr>& m) { o.DeleteMessages(m, inbox()); }, "Trash", "Inbox"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A tag for each round ("op0", "op1", "op2") gives each operation messages of its own.
    const QList<LightModelPtr> mail = store(inbox(), QStringLiteral("op%1").arg(round++), 3);
    ASSERT_EQ(mail.size(), 3);
    c.run(ops(), mail);
    ASSERT_FALSE(history->data().isEmpty());
    // The history lists the newest record first, so this is the operation just run.
    const OpModelPtr op = history->data().first();
    EXPECT_EQ(op->status(), kOpStatusCompleted) << "nothing waits for a server";
    for (const LightModelPtr& m : mail) EXPECT_EQ(in(m), c.after);
    for (const LightModelPtr& m : mail) {
      for (const FolderPtr& f : m->Folders()) EXPECT_EQ(m->UidForFolderId(f->rowid()), m->rowid()) << "its own row id as uid";
    }
    // The undo stack ignores a second undo or redo that comes within 250 ms of the last one. A
    // full second on the manual clock passes that limit, here and before the redo.
    clock->advance(std::chrono::seconds(1));  // not a repeated key press
    ASSERT_TRUE(undo->undo());
    // The wait watches just the last message; the loop after it then checks all three.
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return in(mail.last()) == c.undone; }, std::chrono::seconds(10)));
    for (const LightModelPtr& m : mail) EXPECT_EQ(in(m), c.undone) << "undone";
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(undo->redo());
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return in(mail.last()) == c.after; }, std::chrono::seconds(10)));
    for (const LightModelPtr& m : mail) EXPECT_EQ(in(m), c.after) << "redone once";
    // Back where the next round expects nothing of them.
    for (const LightModelPtr& m : mail) {
      for (const FolderPtr& f : m->Folders()) m->RemoveFolder(f);
    }
  }
}

// Both messages start in Trash, and `filed` gets a copy in Work. Deleting both for good from Trash
// must take the Trash entry from `filed` but the whole record from `binned`.
TEST_F(LocalStore, APermanentDeletionKeepsWhatAnotherFolderHoldsAndDropsTheRest) {
  const FolderPtr work = account->CreateFolder(QStringLiteral("Work"), nullptr);
  const QList<LightModelPtr> mail = store(trash(), QStringLiteral("gone"), 2);
  ASSERT_EQ(mail.size(), 2);
  const LightModelPtr filed = mail[0], binned = mail[1];
  filed->CopyToFolder(work);
  ops().CompletelyDeleteMessagesNew({filed, binned}, trash());
  account->flushDeletions();
  // A uid of 0 means that the message is no longer in that folder. The deletion finishes through
  // the main queue, so the test pumps until it shows.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return filed->UidForFolderId(trash()->rowid()) == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(in(filed), "Work");
  // Reopening makes the checks that follow read the stored rows, not objects still in memory.
  ASSERT_TRUE(reopen());
  const LightModelPtr kept = account->LightMessageForRowId(filed->rowid());
  ASSERT_TRUE(kept) << "its record stays";
  EXPECT_EQ(in(kept), "Work");
  EXPECT_FALSE(account->LightMessageForRowId(binned->rowid())) << "no folder claimed it: its rows are gone";
  EXPECT_TRUE(trash()->Messages().isEmpty());
}
