// The account's folder tree: look-ups, the fixed orders, colours, custom folders, and the data
// folder of each account.
#include "support/InstallKeyForTesting.h"
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/CTCoreAccountBase.h"
#include "accounts/SharedData.h"
#include "model/FolderModel.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// An account whose back end makes folders in memory, as a server would.
class MemoryAccount : public AccountModelImap {
 public:
  FolderPtr CreateFolder(const QString& name, const FolderPtr&) override {
    if (refuse) return nullptr;
    created.append(name);
    auto f = FolderModel::init();
    f->setName(name);
    f->setRowid(1000 + created.size());
    f->setAcc(std::static_pointer_cast<FolderAccount>(shared_from_this()));
    return f;
  }
  bool DeleteFolder(const FolderPtr& f) override {
    if (f) deleted.append(f->name());
    return f && !refuse;
  }
  QStringList created, deleted;
  bool refuse = false;
};

std::shared_ptr<MemoryAccount> memoryAccount(const QString& mail) {
  auto a = std::make_shared<MemoryAccount>();
  a->setProvider(accountstest::imapProvider(mail));
  return a;
}

FolderPtr folder(const AccountModelPtr& a, qint64 rowid, const QString& name, qint64 code = 0) {
  auto f = FolderModel::init();
  f->setRowid(rowid);
  f->setName(name);
  f->setStandardFolderid(code);
  f->setAcc(std::static_pointer_cast<FolderAccount>(a));
  a->AddAccFolder(f);
  return f;
}

QStringList names(const QList<FolderPtr>& list) {
  QStringList out;
  for (const FolderPtr& f : list) out.append(f->name());
  return out;
}

TEST(AccountFolders, StandardLookupsAndOrders) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("f@example.org"));
  folder(a, 1, QStringLiteral("INBOX"), 1);
  folder(a, 2, QStringLiteral("Sent"), 5);
  folder(a, 3, QStringLiteral("Trash"), 7);
  folder(a, 4, QStringLiteral("zeta"));
  folder(a, 5, QStringLiteral("Alpha"));
  folder(a, 6, QStringLiteral("[Gmail]"));
  folder(a, 7, QStringLiteral("All"), 6);
  folder(a, 8, QStringLiteral("Archive"), 9);
  folder(a, 9, QStringLiteral("Mute"), 101);
  EXPECT_EQ(a->GetStandardFolder(5)->name(), QStringLiteral("Sent"));
  EXPECT_FALSE(a->GetStandardFolder(4));
  EXPECT_EQ(names(a->OrderedFoldersWithStandardFirst()),
            (QStringList{"INBOX", "Sent", "Trash", "Archive", "All", "Alpha", "zeta"}));
  EXPECT_EQ(names(a->OrderedFoldersWithStandardFirstMapping()),
            (QStringList{"INBOX", "Sent", "Trash", "All", "Archive", "Alpha", "zeta"}));
  EXPECT_FALSE(names(a->Folders()).contains(QStringLiteral("[Gmail]")));
  EXPECT_FALSE(a->isFolderPresentName(QStringLiteral("inbox")));
  EXPECT_TRUE(a->isFolderPresentName(QStringLiteral("INBOX")));
}

TEST(AccountFolders, DisabledHiddenAndRemoved) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("h@example.org"));
  auto hidden = folder(a, 1, QStringLiteral("Hidden"));
  hidden->setHided(true);
  auto off = folder(a, 2, QStringLiteral("Off"));
  off->setDisabled(true);
  EXPECT_FALSE(names(a->Folders()).contains(QStringLiteral("Hidden")));
  env.prefs->showHidden = true;
  EXPECT_TRUE(names(a->Folders()).contains(QStringLiteral("Hidden")));
  EXPECT_FALSE(names(a->Folders()).contains(QStringLiteral("Off")));
  EXPECT_FALSE(a->isFolderPresentId(2));
  EXPECT_TRUE(a->isFolderPresentName(QStringLiteral("Off")));
  auto first = folder(a, 3, QStringLiteral("Trash"), 7);
  auto second = folder(a, 4, QStringLiteral("Trash2"), 7);  // the last registered wins
  EXPECT_EQ(a->GetStandardFolder(7), second);
  a->RemoveAccFolder(first);
  EXPECT_TRUE(first->disabled());
  EXPECT_EQ(a->GetStandardFolder(7), second);  // found again by walking the folders
}

TEST(AccountFolders, PaletteCycling) {
  AccountEnv env;
  env.palettes->palettes.insert(3, {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta});
  env.palettes->palettes.insert(9, {Qt::red, Qt::green, Qt::blue});
  auto a = newAccount(QStringLiteral("c@example.org"));
  a->updateSettings([](AccountSettings& s) { s.colorTheme = 3; });
  QList<FolderPtr> ordinary;
  for (int i = 0; i < 7; ++i) ordinary.append(folder(a, 10 + i, QStringLiteral("f%1").arg(i)));
  auto inbox = folder(a, 1, QStringLiteral("INBOX"), 1);
  auto notes = folder(a, 2, QStringLiteral("Notes"), 10);
  a->AssignColorsx(true);
  const QList<QColor> expected = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::red, Qt::green};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ordinary[i]->colorx().rgb(), expected[i].rgb()) << i;
  EXPECT_NEAR(inbox->colorx().alphaF(), 0.5, 0.01);
  EXPECT_FALSE(notes->colorx().isValid());

  // Palette 9 keeps a colour a folder has, and its slot is used all the same.
  auto b = newAccount(QStringLiteral("d@example.org"));
  b->updateSettings([](AccountSettings& s) { s.colorTheme = 9; });
  auto fa = folder(b, 1, QStringLiteral("A"));
  auto fb = folder(b, 2, QStringLiteral("B"));
  auto fc = folder(b, 3, QStringLiteral("C"));
  fa->AssignColorx(QColor(Qt::yellow));
  b->AssignColorsx(true);
  EXPECT_EQ(fa->colorx().rgb(), QColor(Qt::yellow).rgb());
  EXPECT_EQ(fb->colorx().rgb(), QColor(Qt::green).rgb());
  EXPECT_EQ(fc->colorx().rgb(), QColor(Qt::blue).rgb());

  // No palette: no colours, no crash.
  auto c = newAccount(QStringLiteral("e@example.org"));
  c->updateSettings([](AccountSettings& s) { s.colorTheme = 42; });
  auto plain = folder(c, 1, QStringLiteral("X"));
  c->AssignColorsx(true);
  EXPECT_FALSE(plain->colorx().isValid());
}

TEST(AccountFolders, CustomFoldersUnderTheRootAndMarkedOnlyWhenMade) {
  AccountEnv env;
  auto refused = memoryAccount(QStringLiteral("r@example.org"));
  refused->refuse = true;
  EXPECT_FALSE(refused->CreateCustomFolders());
  EXPECT_FALSE(refused->settings().customFolders);  // tried again next time

  auto a = memoryAccount(QStringLiteral("m@example.org"));
  a->updateSettings([](AccountSettings& s) {
    s.imapRootVar = QStringLiteral("INBOX.");
    s.pathDelimiter = QStringLiteral(".");
  });
  EXPECT_TRUE(a->CreateCustomFolders());
  EXPECT_TRUE(a->settings().customFolders);
  EXPECT_EQ(a->created, (QStringList{"INBOX.[Skylark]", "INBOX.[Skylark].To Do", "INBOX.[Skylark].Memo", "INBOX.[Skylark].Done",
                                     "INBOX.Sent", "INBOX.Archive", "INBOX.Drafts", "INBOX.Trash"}));
  EXPECT_EQ(a->GetStandardFolder(14)->name(), QStringLiteral("INBOX.[Skylark]"));
  // To Do deleted on the server: no re-creation, the container is demoted.
  a->RemoveAccFolder(a->GetStandardFolder(11));
  EXPECT_FALSE(a->CreateCustomFolders());
  EXPECT_FALSE(a->GetStandardFolder(14));
  // The prefixed container is found for deletion.
  auto b = memoryAccount(QStringLiteral("n@example.org"));
  b->updateSettings([](AccountSettings& s) { s.imapRootVar = QStringLiteral("P/"); });
  folder(b, 1, QStringLiteral("P/[Skylark]"), 14);
  EXPECT_TRUE(b->DeleteCustomFolders());
  EXPECT_EQ(b->deleted, QStringList{"P/[Skylark]"});
  EXPECT_FALSE(AccountModel::create(AccountKind::Base)->DeleteCustomFolders());
}

TEST(AccountFolders, HasFolderCheckMarksOnlyAfterCreation) {
  AccountEnv env;
  auto a = memoryAccount(QStringLiteral("hf@example.org"));
  a->refuse = true;
  EXPECT_FALSE(a->HasFolderCheck(9));
  a->refuse = false;
  auto made = a->HasFolderCheck(9);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->standardFolderid(), 9);
  a->RemoveAccFolder(made);
  EXPECT_FALSE(a->HasFolderCheck(9));  // the user deleted it: not made again
  EXPECT_EQ(a->created.size(), 1);
}

TEST(AccountPaths, EachAccountHasItsOwnFolderInsideTheDataFolder) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("p@example.org"));
  a->CustomInit();
  EXPECT_EQ(a->accountPath(), QDir(env.root()).filePath(QStringLiteral("p@example.org_1")));
  EXPECT_TRUE(QFileInfo(a->attachDir()).isDir());
  for (const QString& mail : {QStringLiteral("../x@y"), QStringLiteral("a/b@c"), QStringLiteral("x@y/../z"), QString()}) {
    auto bad = newAccount(mail);
    bad->CustomInit();
    EXPECT_TRUE(bad->accountPath().isEmpty()) << mail.toStdString();
    EXPECT_TRUE(bad->hasQueues());     // queues always exist
    EXPECT_FALSE(bad->enabled());      // listed, switched off, in error, without a store
    EXPECT_FALSE(bad->store());
    EXPECT_EQ(bad->errorCount(), 3);
  }
  EXPECT_EQ(QDir(env.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"p@example.org_1"});
}

TEST(AccountPaths, TodayFilesStayInTheirFolder) {
  AccountEnv env;
  SharedData& d = *env.sharedData;
  const QString today = env.dir.filePath(QStringLiteral("SharedData/Today"));
  const QString good = d.todayFilePath(QStringLiteral("t@example.org"), QStringLiteral("Inbox"));
  EXPECT_EQ(good, today + QStringLiteral("/t@example.org/Inbox.plist"));
  for (const QString& name : {QStringLiteral("../../x"), QStringLiteral("a/b"), QStringLiteral("..")}) {
    const QString p = d.todayFilePath(QStringLiteral("t@example.org"), name);
    EXPECT_TRUE(p.isEmpty() || p.startsWith(today + QStringLiteral("/t@example.org/"))) << p.toStdString();
  }
  EXPECT_TRUE(d.todayFilePath(QStringLiteral(".."), QStringLiteral("Inbox")).isEmpty() ||
              d.todayFilePath(QStringLiteral(".."), QStringLiteral("Inbox")).startsWith(today + QStringLiteral("/")));
}

TEST(AccountHooks, BaseHooksDoNothing) {
  AccountEnv env;
  auto base = AccountModel::create(AccountKind::Base);
  EXPECT_FALSE(base->CreateFolder(QStringLiteral("x"), nullptr));
  // Nothing changed on a server: the base says so instead of pretending.
  EXPECT_FALSE(base->UpdateFolder(nullptr, QStringLiteral("x")));
  EXPECT_FALSE(base->DeleteFolder(nullptr));
  EXPECT_FALSE(base->ImportData({}, nullptr));
  EXPECT_FALSE(base->RuleGlobalSingle(nullptr, ActionPrepareModel{}));
  int calls = 0;
  bool answer = true;
  base->Draft([&](bool ok) { ++calls; answer = ok; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(answer);
  auto local = AccountModel::create(AccountKind::Local);
  auto p = ProviderModel::init();
  p->setKeyProvider(300);
  local->setProvider(p);
  local->Draft([&](bool ok) { answer = ok; });
  EXPECT_TRUE(answer);
}

// Records the rule hooks it is asked for and answers as told.
class RuleAccount : public AccountModelImap {
 public:
  QStringList calls;
  bool transferStores = true, moveSucceeds = true;
  bool MarkRule(const ConnectionPtr&, const ActionPrepareModel&) override { return note("mark", false); }
  bool CopyRule(const ConnectionPtr&, const ActionPrepareModel&) override { return note("copy", false); }
  bool MoveRule(const ConnectionPtr&, const ActionPrepareModel&) override { return note("move", moveSucceeds); }
  bool DeleteRule(const ConnectionPtr&, const ActionPrepareModel&) override { return note("delete", true); }
  bool TransfersRule(const ConnectionPtr&, const ActionPrepareModel&) override { return note("transfer", transferStores); }

 private:
  bool note(const char* what, bool answer) {
    calls << QString::fromLatin1(what);
    return answer;
  }
};

TEST(AccountHooks, RuleHooksRunInTheirOrderAndARemovalOnlyAfterItsMoveOrTransfer) {
  AccountEnv env;
  const auto op = std::make_shared<OpModel>(kOpTypeMove, nullptr);
  struct Case {
    QList<int> kinds;  // 0 mark, 1 copy, 2 move, 3 delete, 4 transfer
    bool transferStores, moveSucceeds;
    QStringList calls;
  } cases[] = {
      {{4, 3}, true, true, {"transfer", "delete"}},
      {{4, 3}, false, true, {"transfer"}},
      {{2, 3}, true, true, {"move", "delete"}},
      {{2, 3}, true, false, {"move"}},
      {{1, 0, 3}, true, true, {"copy"}},
      {{0, 3}, true, true, {"mark"}},
      {{3}, true, true, {"delete"}},
      {{}, true, true, {}},
  };
  for (const Case& c : cases) {
    auto account = std::make_shared<RuleAccount>();
    account->transferStores = c.transferStores;
    account->moveSucceeds = c.moveSucceeds;
    ActionPrepareModel prepared;
    QList<OpModelPtr>* lists[] = {&prepared.markOps, &prepared.copyOps, &prepared.moveOps, &prepared.deleteOps,
                                  &prepared.transferOps};
    for (int k : c.kinds) lists[k]->append(op);
    account->RuleGlobalSingle(nullptr, prepared);
    EXPECT_EQ(account->calls, c.calls) << c.calls.join(QLatin1Char(',')).toStdString();
  }
}

TEST(AccountHooks, AnInstalledKindMakesItsOwnClassUntilItIsRemoved) {
  AccountEnv env;
  AccountModel::RegisterKind(skylark::testing::installKeyForTesting(), AccountKind::Imap, [] { return std::make_shared<RuleAccount>(); });
  EXPECT_TRUE(std::dynamic_pointer_cast<RuleAccount>(AccountModel::create(AccountKind::Imap)));
  EXPECT_FALSE(std::dynamic_pointer_cast<RuleAccount>(AccountModel::create(AccountKind::Pop)));
  // A factory that makes another kind is not taken.
  AccountModel::RegisterKind(skylark::testing::installKeyForTesting(), AccountKind::Pop, [] { return std::make_shared<RuleAccount>(); });
  EXPECT_EQ(AccountModel::create(AccountKind::Pop)->kind(), AccountKind::Pop);
  AccountModel::RegisterKind(skylark::testing::installKeyForTesting(), AccountKind::Imap, nullptr);
  AccountModel::RegisterKind(skylark::testing::installKeyForTesting(), AccountKind::Pop, nullptr);
  EXPECT_FALSE(std::dynamic_pointer_cast<RuleAccount>(AccountModel::create(AccountKind::Imap)));
}

}  // namespace
}  // namespace skylark
