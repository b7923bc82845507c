// The IMAP account's folder changes against the loopback Dovecot: a create lists the new folder,
// a rename moves the whole sub-tree (server, rows and parent links), a delete removes it deepest
// first, and a refusal is reported, not pretended.
#include "ImapLiveAccount.h"

#include "model/FolderModel.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

QStringList serverNames(MCOIMAPSession& s) {
  std::vector<MCOIMAPFolder> listed;
  EXPECT_TRUE(s.fetchAllFolders(QString(), &listed).ok());
  QStringList out;
  for (const MCOIMAPFolder& f : listed) out << f.path;
  out.sort();
  return out;
}

TEST(ImapFolderOperations, CreateRenameAndDeleteReachTheServerWithTheirSubTrees) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(3);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Work")).ok());
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Plans")).ok());
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Plans/2027")).ok());
  LiveAccount live;
  ASSERT_TRUE(live.start(3));
  // The first round fetches every folder; a rename while it fetches one races that fetch.
  ASSERT_TRUE(live.synced());
  const auto& a = live.account;

  // Create: the server has it, and so has the account, with a row.
  const FolderPtr made = a->CreateFolder(QStringLiteral("Work/Notes"), a->isFolderPresentName(QStringLiteral("Work")));
  ASSERT_TRUE(made);
  EXPECT_GT(made->rowid(), 0);
  EXPECT_EQ(made->name(), QStringLiteral("Work/Notes"));
  EXPECT_TRUE(serverNames(*admin).contains(QStringLiteral("Work/Notes")));
  // The server refuses a name that exists: nothing is made.
  EXPECT_FALSE(a->CreateFolder(QStringLiteral("Work"), nullptr));

  // Rename into another parent: the sub-folder goes along, and the links follow the new paths.
  const FolderPtr plans = live.folder(QStringLiteral("Plans"));
  const FolderPtr year = live.folder(QStringLiteral("Plans/2027"));
  const FolderPtr work = live.folder(QStringLiteral("Work"));
  ASSERT_TRUE(plans && year && work);
  ASSERT_TRUE(a->UpdateFolder(plans, QStringLiteral("Work/Plans")));
  EXPECT_EQ(plans->name(), QStringLiteral("Work/Plans"));
  EXPECT_EQ(year->name(), QStringLiteral("Work/Plans/2027"));
  EXPECT_EQ(plans->parentFolder(), work);
  const QStringList afterRename = serverNames(*admin);
  EXPECT_TRUE(afterRename.contains(QStringLiteral("Work/Plans/2027")));
  EXPECT_FALSE(afterRename.contains(QStringLiteral("Plans")));
  // And back to the top level: no parent any more.
  ASSERT_TRUE(a->UpdateFolder(plans, QStringLiteral("Plans")));
  EXPECT_FALSE(plans->parentFolder());
  EXPECT_EQ(year->name(), QStringLiteral("Plans/2027"));
  // The rows hold the new names: a store opened again finds them.
  EXPECT_EQ(a->isFolderPresentName(QStringLiteral("Plans/2027")), year);

  // A rename the server refuses (the target exists) changes nothing and says so.
  EXPECT_FALSE(a->UpdateFolder(plans, QStringLiteral("Work")));
  EXPECT_EQ(plans->name(), QStringLiteral("Plans"));

  // Delete: the sub-tree goes, children first.
  ASSERT_TRUE(a->DeleteFolder(plans));
  // Another session's list can show a mailbox for a moment after its DELETE was answered.
  QStringList afterDelete;
  EXPECT_TRUE(live.waitFor([&] {
    afterDelete = serverNames(*admin);
    return !afterDelete.contains(QStringLiteral("Plans")) && !afterDelete.contains(QStringLiteral("Plans/2027"));
  }, 10)) << afterDelete.join(QLatin1Char(' ')).toStdString();
  EXPECT_FALSE(a->isFolderPresentName(QStringLiteral("Plans")));
  EXPECT_FALSE(a->isFolderPresentName(QStringLiteral("Plans/2027")));
  // A folder the server no longer has cannot be deleted: reported.
  EXPECT_FALSE(a->DeleteFolder(plans));
}

}  // namespace
