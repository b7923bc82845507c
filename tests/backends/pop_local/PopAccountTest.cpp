// A POP account against the loopback Dovecot: the Inbox fills once, newest first; leave-on-server
// counts from the first download; mail deleted for good here leaves the server at the next pass;
// POP3S and STLS; no clear-text log-in without consent; a kill between commit and place loses
// nothing; a folder tree renamed and deleted keeps every message in sight; a ledger row refused
// is written before the next download, which fetches nothing twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>

#include "PopTestSupport.h"
#include "accounts/ConnectionErrors.h"
#include "store/MessageRows.h"

namespace skylark {
namespace {

using poptest::PopFixture;
using testing::TestServers;

constexpr int kUser = 156;       // the 30-message pass, leave-on-server and Trash
constexpr int kUserTls = 157;    // POP3S
constexpr int kUserStls = 158;   // STLS
constexpr int kUserKill = 159;   // the kill between commit and place
constexpr int kUserFolders = 174;  // user folders: a tree renamed, then deleted
constexpr int kUserLedger = 243;   // ledger rows refused, then written by the next pass

QList<LightModelPtr> byRowid(const FolderPtr& folder) {
  QList<LightModelPtr> records = folder->Messages();
  std::sort(records.begin(), records.end(), [](const LightModelPtr& a, const LightModelPtr& b) { return a->rowid() < b->rowid(); });
  return records;
}

TEST(PopAccount, FillsTheInboxOnceNewestFirstThenLeavesTheServerByFirstSight) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(poptest::fillMaildrop(kUser, 30));
  PopFixture f;
  ASSERT_TRUE(f.open(accountstest::serverAccount(kUser, true)->provider()));

  const PopPassReport first = f.account->UpdatePop();
  ASSERT_TRUE(first.error.ok()) << first.error.description.toStdString();
  EXPECT_EQ(first.downloaded, 30);
  const QList<LightModelPtr> stored = byRowid(f.inbox());
  ASSERT_EQ(stored.size(), 30);
  for (qsizetype i = 1; i < stored.size(); ++i) EXPECT_GT(stored[i - 1]->senderDate(), stored[i]->senderDate()) << i;
  EXPECT_EQ(f.seen->addedCount(), 30);
  for (const LightModelPtr& m : stored) EXPECT_TRUE(f.account->files()->hasFile(m->rowid()));
  EXPECT_TRUE(QDir(f.account->files()->stagingFolder()).entryList(QDir::Files).isEmpty());

  const PopPassReport second = f.account->UpdatePop();
  EXPECT_TRUE(second.error.ok());
  EXPECT_EQ(second.downloaded, 0);
  EXPECT_EQ(second.known, 30);
  EXPECT_EQ(second.deleted, 0);

  // Two days on the server, counted from the first download: ten first seen three days ago go.
  f.account->updateSettings([](AccountSettings& s) { s.popDeleteTime = 2; });
  QStringList old;
  for (int i = 0; i < 10; ++i) old << stored[i]->messageId();
  for (const QString& id : old)
    ASSERT_TRUE(f.sql(QStringLiteral("update PopUidl set firstSeen = firstSeen - 3 * 86400 where uidl = '%1'").arg(id)));
  const PopPassReport third = f.account->UpdatePop();
  EXPECT_TRUE(third.error.ok());
  EXPECT_EQ(third.deleted, 10);
  EXPECT_EQ(poptest::maildropCount(f.account->provider()), 20);
  EXPECT_EQ(f.inbox()->Messages().size(), 30);  // kept here
  for (const QString& id : old) EXPECT_EQ(f.ledger().value(id).state, PopLedgerRow::ServerGone);

  // Five deleted for good: gone here at once, from the server at the next pass, never back.
  const QList<LightModelPtr> five = stored.mid(20, 5);
  f.deleteForGood(five);
  EXPECT_EQ(f.inbox()->Messages().size(), 25);
  for (const LightModelPtr& m : five) {
    EXPECT_EQ(f.account->LightMessageForRowId(m->rowid()), nullptr);
    EXPECT_FALSE(f.account->files()->hasFile(m->rowid()));
    EXPECT_EQ(f.ledger().value(m->messageId()).state, PopLedgerRow::Tombstone);
  }
  EXPECT_EQ(poptest::maildropCount(f.account->provider()), 20);
  const PopPassReport fourth = f.account->UpdatePop();
  EXPECT_TRUE(fourth.error.ok());
  EXPECT_EQ(fourth.downloaded, 0);
  EXPECT_EQ(fourth.deleted, 5);
  EXPECT_EQ(poptest::maildropCount(f.account->provider()), 15);
}

struct TlsCase {
  const char* name;
  int user;
  qint64 tls;  // 1 STLS, 2 POP3S
};

class PopAccountTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(PopAccountTls, DownloadsOverTls) {
  SKYLARK_REQUIRE_SERVERS();
  const TlsCase c = GetParam();
  ASSERT_TRUE(poptest::fillMaildrop(c.user, 3));
  PopFixture f;
  ProviderPtr p = accountstest::serverAccount(c.user, true)->provider();
  p->setRTls(c.tls);
  p->setRServer(QStringLiteral("localhost"));  // the name the test certificate holds
  p->setRPort(c.tls == 2 ? TestServers::get().pop3s : TestServers::get().pop3);
  ASSERT_TRUE(f.open(p));
  const PopPassReport r = f.account->UpdatePop();
  ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_EQ(r.downloaded, 3);
}

INSTANTIATE_TEST_SUITE_P(Both, PopAccountTls,
                         ::testing::Values(TlsCase{"pop3s", kUserTls, 2}, TlsCase{"stls", kUserStls, 1}),
                         [](const ::testing::TestParamInfo<TlsCase>& i) { return std::string(i.param.name); });

TEST(PopAccount, ClearTextWithoutConsentIsRefusedBeforeLogIn) {
  PopFixture f;
  ProviderPtr p = accountstest::serverAccount(kUser, true)->provider();
  p->setRServer(QStringLiteral("192.0.2.1"));  // TEST-NET: never reached
  p->setRTls(0);
  ASSERT_TRUE(f.open(p));
  const PopPassReport r = f.account->UpdatePop();
  EXPECT_EQ(r.error.domain, kConnectionErrorDomain);
  EXPECT_EQ(r.error.code, ConnectionErrorClearText);
  EXPECT_EQ(r.downloaded, 0);
}

// A kill after the commit and before the place: the bytes wait in the staging folder; the next
// open puts them under their row with the metadata a rebuild from the files reads (its server id
// and folders), and no pass fetches the message again.
TEST(PopAccount, StagedBytesOfACommittedMessageArePlacedAtTheNextOpen) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(poptest::fillMaildrop(kUserKill, 3));
  PopFixture f;
  ASSERT_TRUE(f.open(accountstest::serverAccount(kUserKill, true)->provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 3);
  const LightModelPtr m = byRowid(f.inbox()).first();
  const qint64 rowid = m->rowid();
  const QString id = m->messageId();
  const auto files = f.account->files();
  QDir().mkpath(files->stagingFolder());
  ASSERT_TRUE(QFile::rename(files->emlPath(rowid), files->stagedPath(id)));
  ASSERT_TRUE(QFile::remove(files->plistPath(rowid)));
  files->setDirty(true);
  ASSERT_TRUE(f.reopen());
  const PopPassReport r = f.account->UpdatePop();
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.downloaded, 0);
  EXPECT_TRUE(f.account->files()->hasFile(rowid));
  const PopMessageFiles::Meta meta = PopMessageFiles::readMeta(f.account->files()->plistPath(rowid));
  EXPECT_EQ(meta.uid, id);
  EXPECT_EQ(meta.folders, QStringList{QStringLiteral("Inbox")});
  EXPECT_TRUE(QDir(f.account->files()->stagingFolder()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(f.inbox()->Messages().size(), 3);
}

TEST(PopAccount, ALedgerRowRefusedIsWrittenBeforeTheNextDownloadAndNothingIsFetchedTwice) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(poptest::fillMaildrop(kUserLedger, 4));
  PopFixture f;
  ASSERT_TRUE(f.open(accountstest::serverAccount(kUserLedger, true)->provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 4);
  // The ledger lost (as a damaged Data.db gives it back), and its rows of stored messages refused.
  ASSERT_TRUE(f.sql(QStringLiteral("delete from PopUidl")));
  ASSERT_TRUE(f.sql(QStringLiteral("create trigger refuse before insert on PopUidl when new.state = 0 "
                                   "begin select raise(abort, 'ledger refused'); end")));
  const PopPassReport refused = f.account->UpdatePop();
  EXPECT_TRUE(refused.error.ok()) << refused.error.description.toStdString();
  EXPECT_TRUE(f.ledger().isEmpty());
  EXPECT_EQ(QDir(f.account->files()->stagingFolder()).entryList(QDir::Files).size(), 4) << "the bytes stay staged";
  // Refused again: still nothing fetched a third time.
  const PopPassReport again = f.account->UpdatePop();
  EXPECT_EQ(again.downloaded, 0);
  EXPECT_EQ(again.known, 4);

  ASSERT_TRUE(f.sql(QStringLiteral("drop trigger refuse")));
  const PopPassReport mended = f.account->UpdatePop();
  EXPECT_TRUE(mended.error.ok());
  EXPECT_EQ(mended.downloaded, 0) << "the rows are written before the download, which then finds them";
  EXPECT_EQ(mended.known, 4);
  EXPECT_EQ(f.ledger().size(), 4);
  EXPECT_TRUE(QDir(f.account->files()->stagingFolder()).entryList(QDir::Files).isEmpty());
  for (const LightModelPtr& m : f.inbox()->Messages()) EXPECT_TRUE(f.account->files()->hasFile(m->rowid()));
  EXPECT_EQ(f.inbox()->Messages().size(), 4);
}

// Names sorted and joined, so that a failure prints them.
std::string folderNames(const PopAccount& account) {
  QStringList names;
  for (const FolderPtr& f : account.AllRealFolders())
    if (f->standardFolderid() == 0) names << f->name();
  names.sort();
  return names.join(QStringLiteral(", ")).toStdString();
}

std::string listedFolders(const PopAccount& account, const LightModelPtr& m) {
  QStringList names = PopMessageFiles::readMeta(account.files()->plistPath(m->rowid())).folders;
  names.sort();
  return names.join(QStringLiteral(", ")).toStdString();
}

// A three-level tree renamed carries every level along, here and in the property lists, and
// stays so after a new start; deleted, a message it alone held goes to Trash, one the Inbox also
// holds stays there only.
TEST(PopAccount, AFolderTreeRenamedCarriesItsSubFoldersAndDeletedSendsItsOnlyMessagesToTrash) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(poptest::fillMaildrop(kUserFolders, 3));
  PopFixture f;
  ASSERT_TRUE(f.open(accountstest::serverAccount(kUserFolders, true)->provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 3);
  const QList<LightModelPtr> stored = byRowid(f.inbox());
  ASSERT_EQ(stored.size(), 3);

  const FolderPtr projects = f.account->CreateFolder(QStringLiteral("Projects"), nullptr);
  ASSERT_TRUE(projects);
  // The parent's name is a prefix only up to a "/": "ProjectsX" is a new child, not the parent.
  const FolderPtr x = f.account->CreateFolder(QStringLiteral("ProjectsX"), projects);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->name(), QStringLiteral("Projects/ProjectsX"));
  const FolderPtr year = f.account->CreateFolder(QStringLiteral("2024"), projects);
  const FolderPtr quarter = f.account->CreateFolder(QStringLiteral("Q1"), year);
  ASSERT_TRUE(year && quarter);
  EXPECT_EQ(quarter->name(), QStringLiteral("Projects/2024/Q1"));
  const FolderPtr alone = f.account->CreateFolder(QStringLiteral("Projects2"), nullptr);  // no child of Projects
  ASSERT_TRUE(alone);

  const LightModelPtr only = stored[0], shared = stored[1];
  only->RemoveFolder(f.inbox());
  only->AddForcingFolder(quarter, only->rowid());
  shared->AddForcingFolder(year, shared->rowid());

  ASSERT_TRUE(f.account->UpdateFolder(projects, QStringLiteral("Work")));
  f.account->flushFiles();
  const std::string renamed = "Projects2, Work, Work/2024, Work/2024/Q1, Work/ProjectsX";
  EXPECT_EQ(folderNames(*f.account), renamed);
  EXPECT_EQ(listedFolders(*f.account, only), "Work/2024/Q1");
  EXPECT_EQ(listedFolders(*f.account, shared), "Inbox, Work/2024");
  // Renaming onto a folder that exists, or into its own sub-tree, is refused and changes nothing.
  EXPECT_FALSE(f.account->UpdateFolder(projects, QStringLiteral("Projects2")));
  EXPECT_FALSE(f.account->UpdateFolder(projects, QStringLiteral("Work/2024/Deeper")));
  EXPECT_EQ(folderNames(*f.account), renamed);

  ASSERT_TRUE(f.reopen());
  EXPECT_EQ(folderNames(*f.account), renamed);

  const FolderPtr work = f.account->isFolderPresentName(QStringLiteral("Work"));
  ASSERT_TRUE(work);
  ASSERT_TRUE(f.account->DeleteFolder(work));
  f.account->flushFiles();
  EXPECT_EQ(folderNames(*f.account), "Projects2");
  const FolderPtr trash = f.account->GetStandardFolder(kFolderTrash);
  ASSERT_TRUE(trash);
  const LightModelPtr onlyNow = f.account->LightMessageForRowId(only->rowid());
  const LightModelPtr sharedNow = f.account->LightMessageForRowId(shared->rowid());
  ASSERT_TRUE(onlyNow && sharedNow);
  EXPECT_EQ(listedFolders(*f.account, onlyNow), "Trash");
  EXPECT_EQ(listedFolders(*f.account, sharedNow), "Inbox");
  EXPECT_EQ(trash->Messages().size(), 1);
  EXPECT_EQ(f.inbox()->Messages().size(), 2);

  ASSERT_TRUE(f.reopen());
  EXPECT_EQ(folderNames(*f.account), "Projects2");
  EXPECT_EQ(f.account->GetStandardFolder(kFolderTrash)->Messages().size(), 1);
  EXPECT_EQ(f.inbox()->Messages().size(), 2);
}

}  // namespace
}  // namespace skylark
