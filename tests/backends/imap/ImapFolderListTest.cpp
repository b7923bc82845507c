// The folder listing merge on a real store, and the server's folder commands against Dovecot:
// what an empty, failed or undecodable listing leaves alone, standard codes from SPECIAL-USE and
// Gmail's names, a subtree renamed at once and deleted deepest first.
#include "backends/imap/ImapFolderList.h"

#include "ImapBackendFixture.h"
#include "TestFolderRegistry.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

using Registry = TestFolderRegistry;

class ImapFolderListTest : public ImapBackendTest {
 public:
  Registry registry;
  void SetUp() override {
    ImapBackendTest::SetUp();
    registry.attach(sync);
  }
  bool merge(const std::optional<std::vector<MCOIMAPFolder>>& listing, bool gmail = false) {
    return ApplyFolderMerge(PlanFolderMerge(registry.folders, listing, gmail), store->folders(), registry);
  }
  qint64 storedRows() {
    return store->dbData()->Select(QStringLiteral("select count(*) as n from Folder where standardFolderid < 50"))
        .value(0).value(QStringLiteral("n")).toLongLong();
  }
};

TEST_F(ImapFolderListTest, ListingsThatSayNothingChangeNothing) {
  ASSERT_TRUE(merge(std::vector<MCOIMAPFolder>{listed("INBOX"), listed("Work"), listed("Work/Plans")}));
  ASSERT_EQ(registry.names(), (QStringList{"INBOX", "Work", "Work/Plans"}));
  const qint64 rows = storedRows();

  struct Case {
    const char* name;
    std::optional<std::vector<MCOIMAPFolder>> listing;
  } cases[] = {
      {"failed", std::nullopt},
      {"empty", std::vector<MCOIMAPFolder>{}},
      {"undecoded name beside", std::vector<MCOIMAPFolder>{listed("INBOX"), listed("", 0, false)}},
      {"the same again", std::vector<MCOIMAPFolder>{listed("INBOX"), listed("Work"), listed("Work/Plans")}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(merge(c.listing)) << c.name;
    EXPECT_EQ(registry.names(), (QStringList{"INBOX", "Work", "Work/Plans"})) << c.name;
    EXPECT_EQ(storedRows(), rows) << c.name;
  }
  // A plain listing without Work does remove it (and only it).
  EXPECT_TRUE(merge(std::vector<MCOIMAPFolder>{listed("INBOX"), listed("Work/Plans")}));
  EXPECT_EQ(registry.names(), (QStringList{"INBOX", "Work/Plans"}));
}

TEST_F(ImapFolderListTest, CodesFromSpecialUseThenGmailNames) {
  const std::vector<MCOIMAPFolder> gmail{
      listed("[Gmail]/Gesendet"),  // German "sent mail": a name only
      listed("[Gmail]/Sent Mail", MCOIMAPFolderFlagSentMail),
      listed("[Gmail]/Chats"),
      listed("[Gmail]/Papierkorb"),
      listed("Receipts"),
  };
  const FolderMergePlan plan = PlanFolderMerge({}, gmail, true);
  ASSERT_TRUE(plan.merged);
  QStringList names;
  for (const auto& n : plan.added) names << n.name;
  // INBOX is added when missing; SPECIAL-USE comes first; chats never.
  EXPECT_EQ(names, (QStringList{"[Gmail]/Sent Mail", "INBOX", "[Gmail]/Gesendet", "[Gmail]/Papierkorb", "Receipts"}));
  ASSERT_TRUE(ApplyFolderMerge(plan, store->folders(), registry));
  EXPECT_EQ(registry.named("[Gmail]/Sent Mail")->standardFolderid(), kFolderSentMail);
  EXPECT_EQ(registry.named("[Gmail]/Gesendet")->standardFolderid(), 0) << "the code went to the SPECIAL-USE folder";
  EXPECT_EQ(registry.named("[Gmail]/Papierkorb")->standardFolderid(), kFolderTrash);
  EXPECT_EQ(registry.named("INBOX")->standardFolderid(), kFolderInbox);
  EXPECT_EQ(registry.named("Receipts")->standardFolderid(), 0);
  EXPECT_EQ(StandardCodeForListing(listed("[Gmail]/Papierkorb"), false), 0) << "names are Gmail's only";
}

TEST_F(ImapFolderListTest, ServerFoldersListedRenamedAsATreeAndDeletedDeepestFirst) {
  SKYLARK_REQUIRE_SERVERS();
  auto session = freshMailbox(91);
  QString prefix;
  QChar delimiter;
  ASSERT_TRUE(session->defaultNamespacePrefix(&prefix, &delimiter).ok());
  if (delimiter.isNull()) delimiter = QLatin1Char('/');
  const QString work = prefix + QStringLiteral("Work");
  const QString plans = work + delimiter + QStringLiteral("Plans");
  const QString deep = plans + delimiter + QStringLiteral("Deep");
  for (const QString& f : {work, plans, deep}) ASSERT_TRUE(session->createFolder(f).ok()) << f.toStdString();

  FolderListOutcome out = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
  ASSERT_TRUE(out.error.ok());
  EXPECT_TRUE(out.changed);
  for (const QString& f : {QStringLiteral("INBOX"), work, plans, deep}) EXPECT_TRUE(registry.named(f)) << f.toStdString();
  // The server's special-use folders take their codes from the listing.
  if (const FolderPtr sent = registry.named(prefix + QStringLiteral("Sent"))) {
    EXPECT_EQ(sent->standardFolderid(), kFolderSentMail);
  }
  out = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
  EXPECT_FALSE(out.changed) << "a listing identical to the folders changes nothing";

  // Rename: the server moves the subtree, the rows follow at once.
  const QString jobs = prefix + QStringLiteral("Jobs");
  ASSERT_TRUE(session->renameFolder(work, jobs).ok());
  const FolderPtr plansFolder = registry.named(plans);
  const qint64 plansRow = plansFolder->rowid();
  const QList<FolderPtr> renamed = RenameFolderTree(registry.folders, registry.named(work), jobs, delimiter, store->folders());
  EXPECT_EQ(renamed.size(), 3);
  EXPECT_EQ(plansFolder->name(), jobs + delimiter + QStringLiteral("Plans"));
  EXPECT_EQ(store->dbData()->Select(QStringLiteral("select name from Folder where idx = ?"), {plansRow})
                .value(0).value(QStringLiteral("name")).toString(),
            plansFolder->name());
  out = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
  EXPECT_FALSE(out.changed) << "after the rename the listing agrees with the rows";
  EXPECT_EQ(registry.named(jobs + delimiter + QStringLiteral("Plans"))->rowid(), plansRow);

  // Delete: deepest first, so a server that refuses parents with children still deletes all.
  const FolderPtr top = registry.named(jobs);
  const QList<FolderPtr> order = DeletionOrder(registry.folders, top, delimiter);
  ASSERT_EQ(order.size(), 3);
  EXPECT_EQ(order.last(), top);
  EXPECT_TRUE(order.first()->name().endsWith(QStringLiteral("Deep")));
  EXPECT_TRUE(DeleteFolderTree(*session, top, delimiter, store->folders(), registry));
  for (const QString& name : registry.names()) EXPECT_FALSE(name.startsWith(jobs)) << name.toStdString();
  EXPECT_TRUE(registry.named(QStringLiteral("INBOX")));
  std::vector<MCOIMAPFolder> left;
  ASSERT_TRUE(session->fetchAllFolders(QString(), &left).ok());
  for (const auto& f : left) EXPECT_FALSE(f.path.startsWith(jobs)) << f.path.toStdString();
}

// The listing first checks that the server answers for the INBOX. A session that has the INBOX
// open, having fetched from it, checks with a NOOP: a SELECT again would cost the server the
// INBOX's whole index, about half a second for 50,000 messages on a busy machine. A session with
// another folder open selects it.
TEST_F(ImapFolderListTest, TheListingChecksAnOpenInboxWithoutOpeningItAgain) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(122);
  appendNumbered(*admin, QStringLiteral("INBOX"), 3, QStringLiteral("open"));
  SentCommands sent;  // outlives the session, which logs its LOGOUT
  auto session = imapSession(122);
  session->setConnectionLogger(sent.logger());
  MCOIMAPMessageList fetched;
  ASSERT_TRUE(session->fetchMessagesByNumber(QStringLiteral("INBOX"), MCOIMAPMessagesRequestKindUid,
                                             MCOIndexSet::indexSetWithRange(RangeMake(1, 2)), &fetched)
                  .ok());
  ASSERT_EQ(sent.count("SELECT"), 1);
  ASSERT_TRUE(UpdateAccFolders(*session, QString(), false, store->folders(), registry).error.ok());
  EXPECT_EQ(sent.count("SELECT"), 1) << "the open INBOX is not opened again";
  EXPECT_EQ(sent.count("NOOP"), 1);
  EXPECT_TRUE(registry.named(QStringLiteral("INBOX")));

  uint32_t count = 0;
  ASSERT_TRUE(session->messageCount(QStringLiteral("Trash"), &count).ok());
  sent.clear();
  ASSERT_TRUE(UpdateAccFolders(*session, QString(), false, store->folders(), registry).error.ok());
  EXPECT_EQ(sent.countContaining("SELECT INBOX"), 1) << "with another folder open the INBOX is selected";
}

}  // namespace
