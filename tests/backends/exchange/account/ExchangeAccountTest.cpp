// The Exchange account's folders from the loopback stand-in (tests/servers/ews_server.py): the
// mail tree with its roles, kept in the account's own store, following the server's renames and
// moves, and untouched by a listing that fails.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <future>

#include <QJsonObject>

#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeOperations.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/AttachmentModel.h"
#include "model/MessageDetails.h"
#include "store/DetailLoader.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "support/ExchangeStandIn.h"
#include "support/FakeEwsServer.h"
#include "support/InstallKeyForTesting.h"
#include "support/ResidentMemory.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using skylark::testing::FakeEws;

// The subjects of the folder's stored messages, newest first.
std::vector<std::string> inboxSubjects(const FolderPtr& inbox) {
  QList<LightModelPtr> records = inbox->Messages();
  std::stable_sort(records.begin(), records.end(), [](const LightModelPtr& a, const LightModelPtr& b) {
    return a->senderDate() > b->senderDate();
  });
  std::vector<std::string> subjects;
  for (const LightModelPtr& r : records) subjects.push_back(r->subjectString().toStdString());
  return subjects;
}
const std::vector<std::string> kNewestFirst{"The new badge readers (Exchange)", "Lunch on Friday (Exchange)",
                                            "The quarter's figures (Exchange)"};

class ExchangeAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(standIn.start(key));
  }
  void TearDown() override {
    close();
    if (restoreDetails) ModelServices::install(key, saved);
    standIn.stop();
  }

  ProviderPtr alice(const QString& password = QStringLiteral("alice-secret")) const { return standIn.alice(password); }
  // As a start loads it: the store made and opened, then the stored folders.
  bool open(const ProviderPtr& provider, ExchangeNeighbours neighbours = {}) {
    account = std::make_shared<ExchangeAccount>(std::move(neighbours));
    account->setProvider(provider);
    if (!account->CreateAccount()) return false;
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    return loaded.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready && account->storeOpen();
  }
  void close() {
    if (!account) return;
    EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
  }
  // "display name <parent's display name> [role]" of every folder with a row, by display name.
  std::string tree() const {
    QStringList lines;
    for (const FolderPtr& f : account->AllRealFolders()) {
      if (f->uniqueIdx().isEmpty()) continue;
      const FolderPtr father = f->GetFather();
      lines.append(QStringLiteral("%1<%2>%3").arg(f->displayName(), father ? father->displayName() : QString()).arg(f->standardFolderid()));
    }
    lines.sort();
    return lines.join(QStringLiteral(", ")).toStdString();
  }
  // The record builder the program installs at start, for the test's length.
  void withDetails() {
    saved = ModelServices::get();
    ModelServices details = saved;
    details.details = std::make_shared<MessageDetails>();
    ModelServices::install(key, details);
    restoreDetails = true;
  }
  qint64 mimeRequests() const { return server.log().filter(QStringLiteral("op=GetItem")).filter(QStringLiteral("mime=1")).size(); }
  static LightModelPtr bySubject(const FolderPtr& folder, const char* subject) {
    for (const LightModelPtr& r : folder->Messages())
      if (r->subjectString() == QString::fromUtf8(subject)) return r;
    return nullptr;
  }
  // A request of that op waits at the stand-in, held (within 30 s).
  bool heldAtServer(const QString& op) const {
    const auto held = [&] {
      for (const QJsonValue& line : server.control(QStringLiteral("snapshot")).value(QStringLiteral("log")).toArray())
        if (line.toString() == QStringLiteral("held ") + op) return true;
      return false;
    };
    QDeadlineTimer deadline(30000);
    while (!held() && !deadline.hasExpired()) QThread::yieldCurrentThread();
    return held();
  }
  ews::EwsConnection& direct() {
    if (!connection) connection = CTCoreAccountBase::AccountWithAccount(account, 5, 20, QStringLiteral("Test"));
    return *std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(connection)->ews();
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  skylark::testing::ExchangeStandIn standIn;
  FakeEws& server = standIn.server;
  std::shared_ptr<ExchangeAccount> account;
  ConnectionPtr connection;
  ModelServices saved;
  bool restoreDetails = false;
};

constexpr const char* kFirstTree = "Drafts<>4, Inbox<>1, Projects<Inbox>0, Sent Items<>5";

// The first listing: the mail folders only (no calendar, contacts or search folder), the sub-folder
// under its parent by id, the distinguished folders in their roles; a second listing changes nothing.
TEST_F(ExchangeAccountTest, AFirstListingGivesTheMailTreeWithItsRolesAndASecondChangesNothing) {
  ASSERT_TRUE(open(alice()));
  const ExchangeListingReport first = account->ListFolders();
  ASSERT_FALSE(first.error) << first.error.description.toStdString();
  EXPECT_EQ(first.listed, 6);  // the search folder never comes back from the listing
  EXPECT_EQ(first.added, 4);
  EXPECT_EQ(tree(), kFirstTree);
  EXPECT_EQ(account->GetStandardFolder(kFolderInbox)->uniqueIdx(), QStringLiteral("AAMkInbox"));
  EXPECT_EQ(account->GetStandardFolder(kFolderSentMail)->uniqueIdx(), QStringLiteral("AAMkSent"));
  EXPECT_FALSE(account->GetStandardFolder(kFolderTrash)) << "the stand-in has no Deleted Items";
  const ExchangeListingReport second = account->ListFolders();
  ASSERT_FALSE(second.error) << second.error.description.toStdString();
  EXPECT_EQ(second.added, 0);
  EXPECT_EQ(second.changed, 0);
  EXPECT_EQ(tree(), kFirstTree);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=FindFolder")).size(), 2);
}

// The tree is the store's: a new start shows it before any listing, roles and parents included.
TEST_F(ExchangeAccountTest, TheTreeIsKeptInTheStoreAndShownAgainOnTheNextStart) {
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const ProviderPtr provider = account->provider();
  close();
  ASSERT_TRUE(open(provider));
  EXPECT_EQ(tree(), kFirstTree);
  EXPECT_EQ(account->ListFolders().added, 0);
}

// A folder the server renamed and moved is the same folder here, renamed and under its new parent.
TEST_F(ExchangeAccountTest, AServerRenameAndMoveAreAppliedToTheSameFolder) {
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_TRUE(projects);
  const qint64 row = projects->rowid();
  Error error;
  ASSERT_TRUE(direct().updateFolder(QStringLiteral("Projects 2027"), QStringLiteral("AAMkProjects"), &error)) << error.description.toStdString();
  ASSERT_TRUE(direct().moveFolder(QStringLiteral("AAMkProjects"), QStringLiteral("AAMkDrafts"), &error)) << error.description.toStdString();
  const ExchangeListingReport report = account->ListFolders();
  ASSERT_FALSE(report.error) << report.error.description.toStdString();
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(report.changed, 1);
  EXPECT_EQ(tree(), "Drafts<>4, Inbox<>1, Projects 2027<Drafts>0, Sent Items<>5");
  EXPECT_EQ(account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"))->rowid(), row);
}

// A listing the server refuses stores and removes nothing.
TEST_F(ExchangeAccountTest, AListingThatFailsChangesNothing) {
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  account->provider()->setRPswd(QStringLiteral("wrong"));
  const ExchangeListingReport refused = account->ListFolders();
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(refused.added + refused.changed, 0);
  EXPECT_EQ(tree(), kFirstTree);
}

// The Inbox's mail: its created items fetched whole in one GetItem and stored, newest first, each
// under its index row as uid; the next pass asks from the state it stored and fetches nothing; a new
// start goes on from the stored state and fetches nothing again either.
TEST_F(ExchangeAccountTest, TheInboxsNewestMailIsStoredOnceAndKeptAcrossAStart) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const ExchangeFolderReport first = account->SyncFolder(inbox);
  ASSERT_FALSE(first.error) << first.error.description.toStdString();
  EXPECT_EQ(first.created, 3);
  EXPECT_EQ(first.stored, 3);
  EXPECT_EQ(inboxSubjects(inbox), kNewestFirst);
  EXPECT_EQ(mimeRequests(), 1);
  for (const LightModelPtr& r : inbox->Messages())
    EXPECT_FALSE(account->index().itemIdFor(r->UidForFolderId(inbox->rowid())).isEmpty()) << "a message's uid is its index row";

  const ExchangeFolderReport second = account->SyncFolder(inbox);
  ASSERT_FALSE(second.error) << second.error.description.toStdString();
  EXPECT_EQ(second.created + second.stored, 0);
  EXPECT_EQ(mimeRequests(), 1) << "nothing new, nothing fetched";

  const ProviderPtr provider = account->provider();
  close();
  ASSERT_TRUE(open(provider));
  const FolderPtr again = account->GetStandardFolder(kFolderInbox);
  EXPECT_FALSE(again->syncState().isEmpty()) << "the state is the store's";
  const ExchangeFolderReport restarted = account->SyncFolder(again);
  ASSERT_FALSE(restarted.error) << restarted.error.description.toStdString();
  EXPECT_EQ(restarted.created + restarted.stored + restarted.resets, 0);
  EXPECT_EQ(mimeRequests(), 1) << "a start fetches nothing again";
  EXPECT_EQ(server.log().filter(QStringLiteral("folder=AAMkInbox state=-")).size(), 1) << "only the first pass had no state";
  EXPECT_EQ(inboxSubjects(again), kNewestFirst);
}

// Every mail folder, the Inbox first; a folder of more than a page's changes in pages of 512
// while the server says there is more; its messages ten a request, newest first.
TEST_F(ExchangeAccountTest, EveryMailFolderIsSyncedInboxFirstInPagesOfAtMost512) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkProjects"}, {"count", 600}}).isEmpty());
  ASSERT_FALSE(account->ListFolders().error);
  const QList<ExchangeFolderReport> reports = account->SyncAllFolders();
  for (const ExchangeFolderReport& r : reports) EXPECT_FALSE(r.error) << r.error.description.toStdString();
  const QStringList syncs = server.log().filter(QStringLiteral("op=SyncFolderItems"));
  ASSERT_FALSE(syncs.isEmpty());
  EXPECT_TRUE(syncs.first().contains(QStringLiteral("folder=AAMkInbox"))) << syncs.first().toStdString();
  const FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  EXPECT_EQ(account->lastSync(projects).pages, 2);
  EXPECT_EQ(syncs.filter(QStringLiteral("folder=AAMkProjects")).size(), 2);
  EXPECT_EQ(projects->Messages().size(), 600);
  for (const QString& line : server.log().filter(QStringLiteral("mime=1"))) {
    const qsizetype at = line.indexOf(QStringLiteral("ids="));
    EXPECT_LE(line.mid(at + 4, line.indexOf(QLatin1Char(' '), at) - at - 4).toInt(), ExchangeAccount::kFetchSpan) << line.toStdString();
  }
  // Newest first: the first message fetched is the newest of the folder.
  const QList<LightModelPtr> all = projects->Messages();
  const auto newest = std::max_element(all.begin(), all.end(), [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() < b->senderDate(); });
  const auto lowest = std::min_element(all.begin(), all.end(), [&](const LightModelPtr& a, const LightModelPtr& b) {
    return a->UidForFolderId(projects->rowid()) < b->UidForFolderId(projects->rowid());
  });
  EXPECT_EQ((*newest)->subjectString(), QStringLiteral("Bulk message 602"));
  EXPECT_TRUE(*lowest) << "every message has a uid";
}

// Changes made on another device arrive on the next pass, matched by item id: a read state, a
// flag, a deletion (the message leaves the store), a move (gone here, there in its new folder) and
// a delivery. The Update alone is asked for with GetItem.
TEST_F(ExchangeAccountTest, AnotherDevicesChangesArriveOnTheNextPassByItemId) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  ASSERT_FALSE(account->SyncFolder(projects).error);
  const LightModelPtr figures = bySubject(inbox, "The quarter's figures (Exchange)");
  const LightModelPtr lunch = bySubject(inbox, "Lunch on Friday (Exchange)");
  const LightModelPtr badges = bySubject(inbox, "The new badge readers (Exchange)");
  ASSERT_TRUE(figures && lunch && badges);
  const qint64 badgesRow = badges->rowid();
  ASSERT_FALSE(server.control(QStringLiteral("mark"), {{"id", "AAMkInboxMail1"}, {"read", true}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("mark"), {{"id", "AAMkInboxMail2"}, {"flagged", true}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("delete"), {{"id", "AAMkInboxMail3"}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "Moved away later"}, {"id", "AAMkMover"}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "Just delivered"}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  EXPECT_TRUE(figures->flagsforFolder(inbox) & kFlagSeen);
  EXPECT_TRUE(lunch->flagsforFolder(inbox) & kFlagFlagged);
  EXPECT_FALSE(lunch->flagsforFolder(inbox) & kFlagSeen);
  EXPECT_FALSE(bySubject(inbox, "The new badge readers (Exchange)"));
  EXPECT_EQ(account->messages()->intake().GetRowIdForMessageId(QStringLiteral("AAMkInboxMail3@corp.example")), -1)
      << "a message no folder holds leaves the store (row " << badgesRow << ")";
  EXPECT_TRUE(bySubject(inbox, "Just delivered"));
  EXPECT_EQ(server.log().filter(QStringLiteral("op=GetItem ids=1 mime=0")).size(), 1) << "the flag change alone is asked for";

  ASSERT_FALSE(server.control(QStringLiteral("move"), {{"id", "AAMkMover"}, {"folder", "AAMkProjects"}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  ASSERT_FALSE(account->SyncFolder(projects).error);
  EXPECT_FALSE(bySubject(inbox, "Moved away later"));
  EXPECT_TRUE(bySubject(projects, "Moved away later"));

  // The states taken are the store's: the next start shows them.
  const ProviderPtr provider = account->provider();
  close();
  ASSERT_TRUE(open(provider));
  const FolderPtr again = account->GetStandardFolder(kFolderInbox);
  const LightModelPtr figuresAgain = bySubject(again, "The quarter's figures (Exchange)");
  const LightModelPtr lunchAgain = bySubject(again, "Lunch on Friday (Exchange)");
  ASSERT_TRUE(figuresAgain && lunchAgain);
  EXPECT_TRUE(figuresAgain->flagsforFolder(again) & kFlagSeen);
  EXPECT_TRUE(lunchAgain->flagsforFolder(again) & kFlagFlagged);
}

// A change another device made is stored as due with the page that named it: when its states
// could not be read in that pass (the server failed the request, or the sync stopped), the next
// pass reads them, though the server names the change no more.
TEST_F(ExchangeAccountTest, AChangeWhoseStatesCouldNotBeReadIsReadInTheNextPass) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const LightModelPtr lunch = bySubject(inbox, "Lunch on Friday (Exchange)");
  ASSERT_TRUE(lunch);
  ASSERT_FALSE(lunch->flagsforFolder(inbox) & kFlagFlagged);
  ASSERT_FALSE(server.control(QStringLiteral("mark"), {{"id", "AAMkInboxMail2"}, {"flagged", true}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("fail"), {{"op", "GetItem"}, {"status", 500}, {"times", 1}}).isEmpty());
  (void)account->SyncFolder(inbox);
  EXPECT_FALSE(lunch->flagsforFolder(inbox) & kFlagFlagged) << "the states were read though the server failed the request";
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  EXPECT_TRUE(lunch->flagsforFolder(inbox) & kFlagFlagged) << "the change was lost with the failed request";
  EXPECT_EQ(server.log().filter(QStringLiteral("op=GetItem ids=1 mime=0")).size(), 2) << "asked once and once more, no more";
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=GetItem ids=1 mime=0")).size(), 2) << "a change read is not asked again";
}

// A change made here and not on the server yet is kept when the server's older state arrives.
TEST_F(ExchangeAccountTest, AChangeMadeHereAndNotOnTheServerYetIsKept) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const LightModelPtr figures = bySubject(inbox, "The quarter's figures (Exchange)");
  ASSERT_TRUE(figures);
  account->setUserUnreading(figures->rowid());
  ASSERT_FALSE(server.control(QStringLiteral("mark"), {{"id", "AAMkInboxMail1"}, {"read", true}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  EXPECT_FALSE(figures->flagsforFolder(inbox) & kFlagSeen) << "the user's own mark is not overwritten";
  account->removeUserUnreading(figures->rowid());
}

// A message above the reader's old 1-MiB element bound is stored; a message the server keeps
// failing on is given up after its third try, the rest of its batch stored each time; one above
// the per-message bound fails alone.
TEST_F(ExchangeAccountTest, ALargeMessageIsStoredAndAFailingOneIsGivenUpAfterThreeTries) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "The big plan"}, {"size", 1500000}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("fail_item"), {{"id", "AAMkInboxMail2"}, {"code", "ErrorInternalServerError"}, {"times", 10}}).isEmpty());
  const ExchangeFolderReport first = account->SyncFolder(inbox);
  EXPECT_FALSE(first.error) << first.error.description.toStdString();
  EXPECT_EQ(first.stored, 3);
  EXPECT_EQ(first.failed, 1);
  EXPECT_TRUE(bySubject(inbox, "The big plan")) << "a 1.5-MB message is stored";
  EXPECT_EQ(account->SyncFolder(inbox).failed, 1);
  const ExchangeFolderReport third = account->SyncFolder(inbox);
  EXPECT_EQ(third.givenUp, 1);
  const qint64 asked = mimeRequests();
  EXPECT_EQ(account->SyncFolder(inbox).failed, 0) << "a given-up item is not asked for again";
  EXPECT_EQ(mimeRequests(), asked);
  EXPECT_FALSE(bySubject(inbox, "Lunch on Friday (Exchange)"));

  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "A long text"}, {"size", 22 * 1024 * 1024}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "Beside the large one"}}).isEmpty());
  const ExchangeFolderReport large = account->SyncFolder(inbox);
  EXPECT_EQ(large.failed, 0);
  EXPECT_TRUE(bySubject(inbox, "Beside the large one"));
  const LightModelPtr longText = bySubject(inbox, "A long text");
  ASSERT_TRUE(longText) << "a 22-MB message arrives as a file and is stored";
  const auto longBody = account->messages()->details().ExtendBodiesForRowid(*longText);
  ASSERT_TRUE(longBody);
  const qint64 shown = longBody->plainBody.value_or(QString()).size();
  EXPECT_GT(shown, 512 * 1024);
  EXPECT_LE(shown, 2 * 1024 * 1024) << "its body is kept up to a bound";
}

// A 100-MB message is read from the file its content arrived in: its large part is decoded into
// a file of its own, placed with the stored message, equal to the server's, in bounded memory;
// nothing is left in the folder the content arrived in.
TEST_F(ExchangeAccountTest, AHundredMegabyteMessageIsStoredFromItsFileInBoundedMemory) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  constexpr qint64 kHundredMb = 100ll * 1024 * 1024;
  const QJsonObject delivered = server.control(QStringLiteral("deliver"), {{"subject", "The whole archive"}, {"attachment", kHundredMb}});
  ASSERT_FALSE(delivered.value(QStringLiteral("sha256")).toString().isEmpty());

  const qint64 before = skylark::testing::residentBytes();
  ASSERT_TRUE(skylark::testing::resetPeak());
  const ExchangeFolderReport report = account->SyncFolder(inbox);
  const qint64 growth = skylark::testing::peakResidentBytes() - before;
  RecordProperty("resident_growth_bytes", std::to_string(growth));
  EXPECT_FALSE(report.error) << report.error.description.toStdString();
  EXPECT_EQ(report.stored, 1);
  EXPECT_EQ(report.failed, 0);
  EXPECT_LE(growth, 48ll * 1024 * 1024) << "resident growth " << growth;
  const LightModelPtr record = bySubject(inbox, "The whole archive");
  ASSERT_TRUE(record);
  const auto body = account->messages()->details().ExtendBodiesForRowid(*record);
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->plainBody.value_or(QString()).contains(QStringLiteral("the text of the message")));
  const auto stored = account->messages()->details().ExtendAttachmentsMessageForRowid(*record);
  ASSERT_TRUE(stored);
  const QList<AttachmentPtr> parts = *stored;
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts[0]->fileName().toStdString(), "archive.bin");
  EXPECT_EQ(parts[0]->size(), kHundredMb);
  ASSERT_TRUE(parts[0]->isDownloaded());
  QFile file(*parts[0]->path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QCryptographicHash sha(QCryptographicHash::Sha256);
  ASSERT_TRUE(sha.addData(&file));
  EXPECT_EQ(QString::fromLatin1(sha.result().toHex()), delivered.value(QStringLiteral("sha256")).toString());
  EXPECT_TRUE(QDir(account->attachDir() + QStringLiteral("/.incoming")).entryList(QDir::Files | QDir::Hidden).isEmpty())
      << "nothing is left where the content arrived";
}

// What a process stopped midway left where downloads arrive (a cut ".part", a whole answer never
// moved to its message) goes when the account is loaded again; the attachments stay.
TEST_F(ExchangeAccountTest, FilesADownloadLeftAreRemovedWhenTheAccountIsLoaded) {
  ASSERT_TRUE(open(alice()));
  const QDir attachments(account->attachDir());
  ASSERT_TRUE(attachments.mkpath(QStringLiteral(".incoming")));
  const QStringList left{QStringLiteral(".incoming/content-0123.part"), QStringLiteral(".incoming/part-4567.part"),
                         QStringLiteral(".incoming/content-89ab")};
  for (const QString& name : left + QStringList{QStringLiteral("kept.bin")}) {
    QFile file(attachments.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("left by a stopped download"), 26);
  }
  close();
  ASSERT_TRUE(open(alice()));
  for (const QString& name : left) EXPECT_FALSE(QFile::exists(attachments.filePath(name))) << name.toStdString();
  EXPECT_TRUE(QFile::exists(attachments.filePath(QStringLiteral("kept.bin"))));
}

// A sync answer that never came stores nothing (the state stays), and the next pass brings its
// changes once. A sync stopped between pages goes on, after a new start, from the last page stored.
TEST_F(ExchangeAccountTest, ALostAnswerStoresNothingAndAStopBetweenPagesGoesOnWhereItStopped) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const QString state = inbox->syncState();
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "After the cut"}}).isEmpty());
  // Cut twice: a read the HTTP client tries again on a new connection is cut again.
  ASSERT_FALSE(server.control(QStringLiteral("fail"), {{"op", "SyncFolderItems"}, {"status", 0}, {"times", 2}}).isEmpty());
  EXPECT_TRUE(account->SyncFolder(inbox).error);
  EXPECT_EQ(inbox->syncState(), state);
  ASSERT_FALSE(server.control(QStringLiteral("fail"), {{"op", "SyncFolderItems"}, {"times", 0}}).isEmpty());
  const ExchangeFolderReport next = account->SyncFolder(inbox);
  ASSERT_FALSE(next.error) << next.error.description.toStdString();
  EXPECT_EQ(next.created, 1);
  EXPECT_EQ(inbox->Messages().size(), 4);

  const FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkProjects"}, {"count", 700}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("fail"), {{"op", "SyncFolderItems"}, {"after", 1}, {"code", "ErrorInternalServerError"}}).isEmpty());
  const ExchangeFolderReport cut = account->SyncFolder(projects);
  EXPECT_TRUE(cut.error);
  EXPECT_EQ(cut.pages, 1);
  const ProviderPtr provider = account->provider();
  close();
  ASSERT_TRUE(open(provider));
  const FolderPtr again = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  const ExchangeFolderReport rest = account->SyncFolder(again);
  ASSERT_FALSE(rest.error) << rest.error.description.toStdString();
  EXPECT_EQ(rest.pages, 1);
  EXPECT_EQ(rest.created, 700 - 512);
  EXPECT_EQ(again->Messages().size(), 700);
  EXPECT_EQ(account->index().rowCount(again->rowid()), 700);
  qint64 fetchedIds = 0;
  for (const QString& line : server.log().filter(QStringLiteral("mime=1"))) {
    const qsizetype at = line.indexOf(QStringLiteral("ids="));
    fetchedIds += line.mid(at + 4, line.indexOf(QLatin1Char(' '), at) - at - 4).toInt();
  }
  EXPECT_EQ(fetchedIds, 4 + 700) << "nothing was fetched twice";
}

// A state the server refuses: one reset, in which nothing stored is fetched again; what the server
// deleted meanwhile goes once the whole folder was listed, the rest is kept with the server's states.
// A second refusal during the reset ends the same way. No account error.
TEST_F(ExchangeAccountTest, ARefusedStateIsReadAgainWithoutDownloadingAndWhatIsGoneGoes) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", 600}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  ASSERT_EQ(inbox->Messages().size(), 603);
  const qint64 asked = mimeRequests();
  const LightModelPtr figures = bySubject(inbox, "The quarter's figures (Exchange)");
  const qint64 uid = figures->UidForFolderId(inbox->rowid());
  ASSERT_FALSE(server.control(QStringLiteral("delete"), {{"id", "AAMkInboxMail3"}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("mark"), {{"id", "AAMkInboxMail1"}, {"read", true}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("invalidate"), {{"folder", "AAMkInbox"}}).isEmpty());
  // The second page of the reset is refused as well: a second generation.
  ASSERT_FALSE(server.control(QStringLiteral("fail"), {{"op", "SyncFolderItems"}, {"after", 2}, {"code", "ErrorInvalidSyncStateData"}}).isEmpty());
  const ExchangeFolderReport reset = account->SyncFolder(inbox);
  ASSERT_FALSE(reset.error) << reset.error.description.toStdString();
  EXPECT_EQ(reset.resets, 2);
  EXPECT_TRUE(reset.resetEnded);
  EXPECT_EQ(reset.removedByReset, 1);
  EXPECT_EQ(reset.stored, 0);
  EXPECT_EQ(mimeRequests(), asked) << "a reset downloads nothing stored";
  EXPECT_EQ(inbox->Messages().size(), 602);
  EXPECT_FALSE(bySubject(inbox, "The new badge readers (Exchange)"));
  EXPECT_EQ(figures->UidForFolderId(inbox->rowid()), uid) << "kept under its uid";
  EXPECT_EQ(account->index().rowCount(inbox->rowid()), 602);
  EXPECT_EQ(account->errorCount(), 0);
  EXPECT_FALSE(account->SyncFolder(inbox).resets) << "the reset ended";
}

// "Sync All Messages": the folder read again from no state, nothing stored fetched again, the
// server's set afterwards.
TEST_F(ExchangeAccountTest, AFullSyncEndsWithTheServersSetAndDownloadsNothingStored) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  const qint64 asked = mimeRequests();
  std::promise<ExchangeFolderReport> ended;
  account->FullSyncFolder(inbox, [&](const ExchangeFolderReport& r) { ended.set_value(r); });
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const ExchangeFolderReport r = future.get();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.resets, 1);
  EXPECT_TRUE(r.resetEnded);
  EXPECT_EQ(r.removedByReset, 0);
  EXPECT_EQ(mimeRequests(), asked);
  EXPECT_EQ(inboxSubjects(inbox), kNewestFirst);
  EXPECT_FALSE(account->fullSyncing(inbox));
}

// A folder deleted and made again by another client under the same parent and name: its row
// under the new id, a reset, the old messages gone and the new ones in.
TEST_F(ExchangeAccountTest, AFolderMadeAgainKeepsItsRowUnderItsNewIdAndIsReadAgain) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"folder", "AAMkProjects"}, {"subject", "Old plan"}}).isEmpty());
  ASSERT_FALSE(account->ListFolders().error);
  FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_FALSE(account->SyncFolder(projects).error);
  ASSERT_TRUE(bySubject(projects, "Old plan"));
  const qint64 row = projects->rowid();
  const QJsonObject made = server.control(QStringLiteral("recreate"), {{"folder", "AAMkProjects"}, {"count", 2}});
  const QString id = made.value(QStringLiteral("id")).toString();
  ASSERT_FALSE(id.isEmpty());
  const ExchangeListingReport listed = account->ListFolders();
  ASSERT_FALSE(listed.error);
  EXPECT_EQ(listed.renewed, 1);
  EXPECT_EQ(listed.added, 0);
  projects = account->isFolderPresentUniqueId(id);
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->rowid(), row);
  const ExchangeFolderReport r = account->SyncFolder(projects);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_TRUE(r.resetEnded);
  EXPECT_FALSE(bySubject(projects, "Old plan"));
  EXPECT_EQ(projects->Messages().size(), 2);
}

// "Sync All Messages" as the folder menu reaches it (the account's full-sync call with a done
// callback), after the server changed a stored folder: what the server deleted goes, what it
// delivered comes in, and of the stored messages none is fetched again.
TEST_F(ExchangeAccountTest, SyncAllMessagesFromTheMenuEndsWithTheServersSetFetchingOnlyWhatIsNew) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", 300}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  ASSERT_EQ(inbox->Messages().size(), 303);
  const qint64 asked = mimeRequests();
  ASSERT_FALSE(server.control(QStringLiteral("delete"), {{"id", "AAMkInboxMail3"}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("delete"), {{"id", "bulk-AAMkInbox-100"}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "Delivered before the full sync"}}).isEmpty());
  std::promise<void> ended;
  ASSERT_TRUE(static_cast<AccountModel&>(*account).FullSyncFolder(inbox, std::function<void()>([&] { ended.set_value(); })));
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const ExchangeFolderReport r = account->lastSync(inbox);
  EXPECT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_TRUE(r.resetEnded);
  EXPECT_EQ(r.removedByReset, 2);
  EXPECT_EQ(mimeRequests(), asked + 1) << "only the delivered message is fetched";
  EXPECT_EQ(inbox->Messages().size(), 302);
  EXPECT_EQ(account->index().rowCount(inbox->rowid()), 302);
  EXPECT_FALSE(bySubject(inbox, "The new badge readers (Exchange)"));
  EXPECT_FALSE(bySubject(inbox, "Bulk message 100"));
  EXPECT_TRUE(bySubject(inbox, "Delivered before the full sync"));
  EXPECT_TRUE(bySubject(inbox, "Bulk message 101"));
  EXPECT_FALSE(account->fullSyncing(inbox));
  EXPECT_EQ(account->errorCount(), 0);
}

// A folder of many stored messages deleted and made again by another client: a reset in which
// only the new folder's messages are fetched, and none of the old ones stays, in the folder or in
// its index rows, after a restart as well.
TEST_F(ExchangeAccountTest, AFolderMadeAgainByAnotherClientLosesItsOldMessagesAndFetchesOnlyTheNew) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkProjects"}, {"count", 200}}).isEmpty());
  ASSERT_FALSE(account->ListFolders().error);
  FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_TRUE(projects);
  ASSERT_FALSE(account->SyncFolder(projects).error);
  ASSERT_EQ(projects->Messages().size(), 200);
  const qint64 asked = mimeRequests();
  const QString id = server.control(QStringLiteral("recreate"), {{"folder", "AAMkProjects"}, {"count", 3}})
                         .value(QStringLiteral("id")).toString();
  ASSERT_FALSE(id.isEmpty());
  ASSERT_FALSE(account->ListFolders().error);
  projects = account->isFolderPresentUniqueId(id);
  ASSERT_TRUE(projects);
  const ExchangeFolderReport r = account->SyncFolder(projects);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_TRUE(r.resetEnded);
  EXPECT_EQ(r.removedByReset, 200);
  EXPECT_EQ(mimeRequests() - asked, 1) << "the three new messages in one request, nothing old";
  EXPECT_EQ(projects->Messages().size(), 3);
  EXPECT_TRUE(bySubject(projects, "In the new folder 0"));
  EXPECT_FALSE(bySubject(projects, "Bulk message 7"));
  EXPECT_EQ(account->index().rowCount(projects->rowid()), 3);
  EXPECT_EQ(account->errorCount(), 0);
  const qint64 row = projects->rowid();
  close();
  ASSERT_TRUE(open(alice()));
  projects = account->isFolderPresentUniqueId(id);
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->rowid(), row);
  EXPECT_EQ(projects->Messages().size(), 3);
  EXPECT_EQ(account->index().rowCount(row), 3);
}

// ErrorServerBusy (with its back-off) and HTTP 503 are waited out: the sync completes, requests
// spaced by the back-off, and the account is not in error.
TEST_F(ExchangeAccountTest, ABusyServerIsWaitedOutWithoutAnAccountError) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  for (const int status : {500, 503}) {
    SCOPED_TRACE(status);
    ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", QStringLiteral("During %1").arg(status)}}).isEmpty());
    ASSERT_FALSE(server.control(QStringLiteral("busy"), {{"ms", 1000}, {"times", 2}, {"status", status}}).isEmpty());
    const auto before = std::chrono::steady_clock::now();
    const ExchangeFolderReport r = account->SyncFolder(inbox);
    EXPECT_FALSE(r.error) << r.error.description.toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2000)) << "two back-offs of 1 s waited";
    EXPECT_TRUE(bySubject(inbox, QStringLiteral("During %1").arg(status).toStdString().c_str()));
    EXPECT_EQ(account->errorCount(), 0);
  }
}

// Every request refused busy for ten seconds, each with a back-off of two: the requests are spaced
// by the back-off, the sync completes after it and the account is not in error.
TEST_F(ExchangeAccountTest, TenSecondsOfBusyAnswersAreWaitedOutWithRequestsSpacedByTheBackOff) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  ASSERT_FALSE(server.control(QStringLiteral("deliver"), {{"subject", "After the busy spell"}}).isEmpty());
  ASSERT_FALSE(server.control(QStringLiteral("busy"), {{"ms", 2000}, {"seconds", 10}}).isEmpty());
  const ExchangeFolderReport r = account->SyncFolder(inbox);
  EXPECT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_TRUE(bySubject(inbox, "After the busy spell"));
  EXPECT_EQ(account->errorCount(), 0);
  QList<double> at;
  for (const QJsonValue& line : server.control(QStringLiteral("snapshot")).value(QStringLiteral("log")).toArray())
    if (line.toString().startsWith(QLatin1String("busy "))) at << line.toString().section(QStringLiteral("at="), 1).toDouble();
  ASSERT_GE(at.size(), 2) << "the server was not asked during its busy spell";
  EXPECT_LE(at.size(), 7) << "asked more often than the back-off allows";
  for (qsizetype i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 1.99) << "request " << i << " came early";
}

// The account removed while its first fetch waits on the server: the removal does what the
// Accounts pane's does (disabled, its store closed, its folder deleted), then the answer comes.
// The sync ends without storing into the closed store or opening its deleted files again.
TEST_F(ExchangeAccountTest, AnAccountRemovedDuringItsFirstFetchStoresNothingMoreAndOpensNoDeletedFile) {
  withDetails();
  const auto lines = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(lines);
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_FALSE(server.control(QStringLiteral("hold"), {{"op", "GetItem"}}).isEmpty());
  std::shared_ptr<ExchangeAccount> syncing = account;
  auto fetched = std::async(std::launch::async, [syncing, inbox] { return syncing->SyncFolder(inbox); });
  ASSERT_TRUE(heldAtServer(QStringLiteral("GetItem"))) << "the first fetch reached the server";

  const QString path = account->accountPath();
  account->DisableAcc();
  EXPECT_TRUE(account->CloseDb().ok());
  ASSERT_TRUE(QDir(path).removeRecursively());
  account.reset();
  ASSERT_FALSE(server.control(QStringLiteral("release"), {{"op", "GetItem"}}).isEmpty());
  ASSERT_EQ(fetched.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const ExchangeFolderReport report = fetched.get();
  EXPECT_EQ(report.stored, 0) << "nothing stored into the closed store";
  syncing.reset();
  EXPECT_TRUE(lines->lines().filter(QStringLiteral("cannot reopen")).isEmpty()) << lines->lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QFileInfo::exists(path)) << "the removed account's files are not made again";
}

// The store closed for the machine's sleep and opened at its wake: the syncs go on as before.
TEST_F(ExchangeAccountTest, AfterTheMachineWakesTheInboxIsSyncedAsBefore) {
  withDetails();
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  account->CloseForSleep();
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  EXPECT_EQ(account->SyncFolder(inbox).stored, 0) << "nothing is stored while the store is closed";
  account->OpenFromSleep();
  ASSERT_TRUE(account->storeOpen());
  const ExchangeFolderReport woken = account->SyncFolder(inbox);
  ASSERT_FALSE(woken.error) << woken.error.description.toStdString();
  EXPECT_EQ(woken.stored, 3);
  EXPECT_EQ(inboxSubjects(inbox), kNewestFirst);
}

// ---- Recorded operations on the server ----

// The network is up for the operations whatever the machine's own check says, unless the test
// takes it down.
struct OnlineNeighbours : OperationNeighbours {
  std::atomic<bool> online{true};
  bool Internet() const override { return online.load(); }
};

class ExchangeOperationsTest : public ExchangeAccountTest {
 protected:
  void SetUp() override {
    ExchangeAccountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    withDetails();
    ASSERT_FALSE(server.control(QStringLiteral("add_folder"), {{"id", "AAMkArchive"}, {"name", "Archive"}}).isEmpty());
    ASSERT_FALSE(server.control(QStringLiteral("add_folder"), {{"id", "AAMkDeleted"}, {"name", "Deleted Items"}, {"distinguished", "deleteditems"}})
                     .isEmpty());
    ExchangeNeighbours neighbours;
    neighbours.operations = network;
    ASSERT_TRUE(open(alice(), neighbours));
    ASSERT_FALSE(account->ListFolders().error);
    inbox = account->GetStandardFolder(kFolderInbox);
    archive = account->isFolderPresentUniqueId(QStringLiteral("AAMkArchive"));
    projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
    trash = account->GetStandardFolder(kFolderTrash);
    ASSERT_TRUE(inbox && archive && projects && trash);
    ASSERT_FALSE(account->SyncFolder(inbox).error);
  }
  // As the history records one and changes the records at once; then carried out and waited for.
  OpModelPtr carry(qint64 type, const FolderPtr& from, const FolderPtr& to, QList<LightModelPtr> records, qint64 mark = 0,
                   bool waitForIt = true) {
    auto op = std::make_shared<OpModel>(type, from, to, mark);
    QList<qint64> uids;
    for (const LightModelPtr& r : records) uids << r->UidForFolderId(from->rowid());
    op->addFolderMessages(std::make_shared<OpFoldersMessages>(from, records, uids));
    op->setIdx(++ops);
    for (const LightModelPtr& r : records) {
      if (type == kOpTypeMove) r->MoveFolderFrom(from, to);
      else if (type == kOpTypeCopy) r->CopyToFolder(to);
      else if (type == kOpTypeRemove) r->RemoveFolder(from);
      else {
        qint64 flags = r->UidFlagsFolderId(from->rowid()) ? r->UidFlagsFolderId(from->rowid())->flags() : 0;
        if (OpModel::applyMarkToFlags(mark, &flags)) r->SetFolderFlags(from->rowid(), flags);
      }
    }
    switch (type) {
      case kOpTypeMove: account->MoveMessagesToFolderOpSingle(op); break;
      case kOpTypeCopy: account->CopyMessagesToFolderOpSingle(op); break;
      case kOpTypeRemove: account->DeleteMessagesToFolderOpSingle(op); break;
      default: account->MarkMessagesOp(op); break;
    }
    if (waitForIt) account->operations()->drain();
    return op;
  }
  // Message-ID -> how many items of the server's folder carry it.
  QMap<QString, int> held(const QString& folderId) const {
    QMap<QString, int> out;
    const QJsonObject items = server.control(QStringLiteral("snapshot")).value(QStringLiteral("folders")).toObject()
                                  .value(folderId).toObject().value(QStringLiteral("items")).toObject();
    for (const QJsonValue& item : items) ++out[item.toObject().value(QStringLiteral("mid")).toString()];
    return out;
  }
  // The server's read or flagged state of every item of the folder.
  int serverCount(const QString& folderId, const char* state) const {
    int n = 0;
    const QJsonObject items = server.control(QStringLiteral("snapshot")).value(QStringLiteral("folders")).toObject()
                                  .value(folderId).toObject().value(QStringLiteral("items")).toObject();
    for (const QJsonValue& item : items) n += item.toObject().value(QString::fromLatin1(state)).toBool();
    return n;
  }
  static QMap<QString, int> once(const QList<LightModelPtr>& records) {
    QMap<QString, int> out;
    for (const LightModelPtr& r : records) {
      QString id = r->messageId();
      id.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
      out[id.section(QLatin1Char('@'), 0, 0)] = 1;
    }
    return out;
  }
  // Each record's uid in the folder is its index row, and that row holds the server's item.
  void expectIndexed(const FolderPtr& folder, const QList<LightModelPtr>& records) {
    for (const LightModelPtr& r : records) {
      const qint64 uid = r->UidForFolderId(folder->rowid());
      EXPECT_GT(uid, 0) << "no uid in " << folder->name().toStdString();
      const auto entry = account->index().entries({uid}).value(uid);
      EXPECT_EQ(entry.folderRowid, folder->rowid());
      EXPECT_FALSE(entry.itemId.isEmpty());
    }
  }
  FolderPtr inbox, archive, projects, trash;
  qint64 ops = 0;
  const std::shared_ptr<OnlineNeighbours> network = std::make_shared<OnlineNeighbours>();
};

// Each kind on the server, then its undoing, the server's mailbox as the records say after each
// step; the moved and copied items' new ids are taken at once, so syncing the folders afterwards
// fetches nothing.
TEST_F(ExchangeOperationsTest, EachKindReachesTheServerAndIsUndoneThere) {
  const QList<LightModelPtr> three = inbox->Messages();
  ASSERT_EQ(three.size(), 3);
  const QMap<QString, int> all = once(three);
  const qint64 fetched = mimeRequests();

  const OpModelPtr move = carry(kOpTypeMove, inbox, archive, three);
  EXPECT_EQ(move->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), all);
  EXPECT_TRUE(held(QStringLiteral("AAMkInbox")).isEmpty());
  expectIndexed(archive, three);
  const OpModelPtr back = carry(kOpTypeMove, archive, inbox, three);
  EXPECT_EQ(back->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkInbox")), all);
  EXPECT_TRUE(held(QStringLiteral("AAMkArchive")).isEmpty());
  expectIndexed(inbox, three);

  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 2)->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "read"), 3);
  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 1)->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "read"), 0);
  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 3)->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "flagged"), 3);
  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 4)->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "flagged"), 0);

  const OpModelPtr copy = carry(kOpTypeCopy, inbox, projects, three);
  EXPECT_EQ(copy->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkProjects")), all);
  EXPECT_EQ(held(QStringLiteral("AAMkInbox")), all);
  expectIndexed(projects, three);
  const OpModelPtr uncopy = carry(kOpTypeRemove, projects, nullptr, three);
  EXPECT_EQ(uncopy->status(), kOpStatusCompleted);
  EXPECT_TRUE(held(QStringLiteral("AAMkProjects")).isEmpty());
  EXPECT_EQ(held(QStringLiteral("AAMkInbox")), all);

  // Deleting is a move to Deleted Items, and comes back the same way.
  EXPECT_EQ(carry(kOpTypeMove, inbox, trash, three)->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkDeleted")), all);
  EXPECT_EQ(carry(kOpTypeMove, trash, inbox, three)->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkInbox")), all);

  for (const FolderPtr& f : {inbox, archive, projects, trash}) EXPECT_FALSE(account->SyncFolder(f).error) << f->name().toStdString();
  EXPECT_EQ(mimeRequests(), fetched) << "a moved or copied message was fetched again";
  EXPECT_EQ(inbox->Messages().size(), 3);
  EXPECT_EQ(archive->Messages().size(), 0);
  EXPECT_EQ(projects->Messages().size(), 0);
  for (const QString& line : server.log().filter(QStringLiteral("op=")))
    EXPECT_FALSE(line.contains(QStringLiteral("Id=\"\""))) << "a request carried an empty item id";
}

// A lost answer: the server moved (or copied) the chunk, the connection broke before its answer.
// The target is searched by Message-ID, what is there counts as done and nothing is sent twice:
// each message is once in the target.
TEST_F(ExchangeOperationsTest, ALostAnswerThenARetryLeavesEachMessageOnceInTheTarget) {
  const QList<LightModelPtr> three = inbox->Messages();
  const QMap<QString, int> all = once(three);
  ASSERT_FALSE(server.control(QStringLiteral("drop_reply"), {{"op", "MoveItem"}}).isEmpty());
  const OpModelPtr move = carry(kOpTypeMove, inbox, archive, three);
  EXPECT_EQ(move->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), all);
  EXPECT_TRUE(held(QStringLiteral("AAMkInbox")).isEmpty());
  EXPECT_EQ(server.log().filter(QStringLiteral("reply dropped")).size(), 1);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=FindItem")).size(), 1);
  expectIndexed(archive, three);

  ASSERT_FALSE(server.control(QStringLiteral("drop_reply"), {{"op", "CopyItem"}}).isEmpty());
  const OpModelPtr copy = carry(kOpTypeCopy, archive, projects, three);
  EXPECT_EQ(copy->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkProjects")), all) << "a copy was made twice";
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), all);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=CopyItem")).size(), 1);
}

// A message another client moved into the target before our move: the server knows its old id
// no more (ErrorItemNotFound), it is found in the target and counts as moved.
TEST_F(ExchangeOperationsTest, AMovedSourceTheServerNoLongerKnowsIsFoundInTheTarget) {
  const QList<LightModelPtr> three = inbox->Messages();
  const QString first = account->index().entries({three.first()->UidForFolderId(inbox->rowid())}).value(
      three.first()->UidForFolderId(inbox->rowid())).itemId;
  ASSERT_FALSE(server.control(QStringLiteral("move"), {{"id", first}, {"folder", "AAMkArchive"}}).isEmpty());
  const OpModelPtr move = carry(kOpTypeMove, inbox, archive, three);
  EXPECT_EQ(move->status(), kOpStatusCompleted);
  EXPECT_EQ(move->executedMessages().size(), 3);
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), once(three));
  expectIndexed(archive, three);
}

// One item of an UpdateItem of ten refused (ErrorItemNotFound): nine marked on the server and
// recorded done, the tenth not counted, back unread here, and the record failed.
TEST_F(ExchangeOperationsTest, OneRefusedItemOfTenIsNotCountedDoneAndNineAreMarked) {
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", 10}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  QList<LightModelPtr> ten;
  for (const LightModelPtr& r : inbox->Messages())
    if (r->subjectString().startsWith(QStringLiteral("Bulk message"))) ten << r;
  ASSERT_EQ(ten.size(), 10);
  ASSERT_FALSE(server.control(QStringLiteral("item_error"), {{"op", "UpdateItem"}, {"at", 4}, {"code", "ErrorItemNotFound"}}).isEmpty());
  const OpModelPtr mark = carry(kOpTypeMark, inbox, nullptr, ten, 2);
  EXPECT_EQ(mark->status(), kOpStatusFailed);
  EXPECT_EQ(mark->executedMessages().size(), 9);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "read"), 9);
  int readHere = 0;
  for (const LightModelPtr& r : ten) readHere += (r->UidFlagsFolderId(inbox->rowid())->flags() & kFlagSeen) ? 1 : 0;
  EXPECT_EQ(readHere, 9) << "the refused one is not shown read";
  EXPECT_EQ(server.log().filter(QStringLiteral("op=UpdateItem")).size(), 1);
}

// An account that does not use Exchange flags: a star and its removal stay here alone (no
// UpdateItem, the server's items unflagged), a read mark still reaches the server, and a flag set
// by another client is not taken by the next pass.
TEST_F(ExchangeOperationsTest, WithoutExchangeFlagsAStarStaysHereAndReadMarksStillReachTheServer) {
  account->updateSettings([](AccountSettings& s) { s.useExchangeFlags = false; });
  const QList<LightModelPtr> three = inbox->Messages();
  ASSERT_EQ(three.size(), 3);
  const auto starred = [&] {
    int n = 0;
    for (const LightModelPtr& r : three) n += (r->UidFlagsFolderId(inbox->rowid())->flags() & kFlagFlagged) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 3)->status(), kOpStatusCompleted);
  EXPECT_EQ(starred(), 3);
  EXPECT_TRUE(server.log().filter(QStringLiteral("op=UpdateItem")).isEmpty()) << "a star was sent";
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "flagged"), 0);
  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 4)->status(), kOpStatusCompleted);
  EXPECT_EQ(starred(), 0);
  EXPECT_EQ(carry(kOpTypeMark, inbox, nullptr, three, 2)->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "read"), 3);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=UpdateItem")).size(), 1);

  ASSERT_FALSE(server.control(QStringLiteral("mark"), {{"id", "AAMkInboxMail1"}, {"flagged", true}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  EXPECT_EQ(starred(), 0) << "another client's flag was taken";
}

// Operations recorded while the network is down send nothing and wait, scheduled, with the
// messages moved and marked here; run again once it is back (as the history's redo runs them),
// they reach the server and each message is once in the target.
TEST_F(ExchangeOperationsTest, OperationsRecordedOfflineWaitAndReachTheServerWhenRunAgain) {
  const QList<LightModelPtr> three = inbox->Messages();
  const QMap<QString, int> all = once(three);
  network->online = false;
  const OpModelPtr mark = carry(kOpTypeMark, inbox, nullptr, three, 2);
  const OpModelPtr move = carry(kOpTypeMove, inbox, archive, three);
  EXPECT_EQ(mark->status(), kOpStatusScheduled);
  EXPECT_EQ(move->status(), kOpStatusScheduled);
  EXPECT_TRUE(server.log().filter(QStringLiteral("op=UpdateItem")).isEmpty());
  EXPECT_TRUE(server.log().filter(QStringLiteral("op=MoveItem")).isEmpty());
  EXPECT_EQ(archive->Messages().size(), 3) << "the moved messages left Archive here while the move waits";

  network->online = true;
  account->MarkMessagesOp(mark);
  account->MoveMessagesToFolderOpSingle(move);
  account->operations()->drain();
  EXPECT_EQ(mark->status(), kOpStatusCompleted);
  EXPECT_EQ(move->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), all);
  EXPECT_TRUE(held(QStringLiteral("AAMkInbox")).isEmpty());
  EXPECT_EQ(serverCount(QStringLiteral("AAMkArchive"), "read"), 3);
  expectIndexed(archive, three);
}

// Marks and moves recorded on messages that have just been moved to Archive, before the move has
// given them their uids there: they wait for the uids and then reach the server. One moved on to
// Projects at once ends there alone; the others are read in Archive.
TEST_F(ExchangeOperationsTest, OperationsOnMessagesJustMovedWaitForTheirUidsAndReachTheServer) {
  const QList<LightModelPtr> three = inbox->Messages();
  ASSERT_EQ(three.size(), 3);
  const QList<LightModelPtr> first{three[0]}, rest{three[1], three[2]};
  const OpModelPtr move = carry(kOpTypeMove, inbox, archive, three, 0, false);
  for (const LightModelPtr& r : three) ASSERT_LT(r->UidForFolderId(archive->rowid()), 0) << "the move ended before the test";
  const OpModelPtr mark = carry(kOpTypeMark, archive, nullptr, three, 2, false);
  const OpModelPtr onward = carry(kOpTypeMove, archive, projects, first, 0, false);
  const OpModelPtr star = carry(kOpTypeMark, projects, nullptr, first, 3, false);
  account->operations()->drain();
  for (const OpModelPtr& op : {move, mark, onward, star}) EXPECT_EQ(op->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), once(rest));
  EXPECT_EQ(held(QStringLiteral("AAMkProjects")), once(first));
  EXPECT_TRUE(held(QStringLiteral("AAMkInbox")).isEmpty());
  EXPECT_EQ(serverCount(QStringLiteral("AAMkArchive"), "read"), 2);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkProjects"), "read"), 1);
  EXPECT_EQ(serverCount(QStringLiteral("AAMkProjects"), "flagged"), 1);
  expectIndexed(archive, rest);
  expectIndexed(projects, first);
  EXPECT_FALSE(first[0]->FolderEntryFor(archive->rowid(), nullptr)) << "the message moved on came back to Archive";
  EXPECT_EQ(account->operations()->waitingCount(), 0);
  for (const QString& line : server.log().filter(QStringLiteral("op=")))
    EXPECT_FALSE(line.contains(QStringLiteral("Id=\"\""))) << "a request carried an empty item id";

  // The move waits for the network; a mark recorded once it is back waits for the move, sends
  // nothing, and reaches the server when the move is run again.
  network->online = false;
  const OpModelPtr back = carry(kOpTypeMove, archive, inbox, rest);
  EXPECT_EQ(back->status(), kOpStatusScheduled);
  network->online = true;
  const qsizetype updates = server.log().filter(QStringLiteral("op=UpdateItem")).size();
  const OpModelPtr unread = carry(kOpTypeMark, inbox, nullptr, rest, 1);
  EXPECT_EQ(unread->status(), kOpStatusScheduled);
  EXPECT_EQ(account->operations()->waitingCount(), 1);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=UpdateItem")).size(), updates) << "a mark was sent without its item";
  account->MoveMessagesToFolderOpSingle(back);
  account->operations()->drain();
  EXPECT_EQ(back->status(), kOpStatusCompleted);
  EXPECT_EQ(unread->status(), kOpStatusCompleted);
  EXPECT_EQ(held(QStringLiteral("AAMkInbox")), once(rest));
  EXPECT_EQ(serverCount(QStringLiteral("AAMkInbox"), "read"), 0);
  expectIndexed(inbox, rest);
}

// A folder made under the Inbox, renamed and deleted on the server, and each time in the tree;
// the deleted folder's copies go with it, the Inbox keeps its messages.
TEST_F(ExchangeOperationsTest, AFolderIsMadeRenamedAndDeletedOnTheServerAndInTheTree) {
  const FolderPtr made = account->CreateFolder(QStringLiteral("Inbox/Receipts"), inbox);
  ASSERT_TRUE(made) << "no folder came back";
  EXPECT_EQ(made->displayName(), QStringLiteral("Receipts"));
  EXPECT_EQ(made->GetFather(), inbox);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=CreateFolder")).size(), 1);
  ASSERT_TRUE(account->UpdateFolder(made, QStringLiteral("Inbox/Receipts 2027")));
  EXPECT_EQ(made->displayName(), QStringLiteral("Receipts 2027"));
  EXPECT_TRUE(server.log().filter(QStringLiteral("op=UpdateFolder")).first().contains(QStringLiteral("Receipts 2027")));
  const QList<LightModelPtr> three = inbox->Messages();
  ASSERT_EQ(carry(kOpTypeCopy, inbox, made, three)->status(), kOpStatusCompleted);
  EXPECT_EQ(made->Messages().size(), 3);
  const QString id = made->uniqueIdx();
  ASSERT_TRUE(account->DeleteFolder(made));
  EXPECT_FALSE(account->isFolderPresentUniqueId(id));
  EXPECT_EQ(server.log().filter(QStringLiteral("op=DeleteFolder")).size(), 1);
  EXPECT_EQ(account->index().rowCount(made->rowid()), 0) << "the deleted folder's index rows stay";
  EXPECT_EQ(inbox->Messages().size(), 3);
  for (const LightModelPtr& r : three) EXPECT_GT(r->UidForFolderId(inbox->rowid()), 0);
  EXPECT_FALSE(account->DeleteFolder(inbox)) << "a distinguished folder was deleted";
  EXPECT_FALSE(account->isFolderPresentUniqueId(id));
}

// A run killed after its chunk's request left: the chunk was stored in flight, and the server
// moved it. The next run looks in the target by Message-ID first and sends no MoveItem again;
// each message is once in the target.
TEST_F(ExchangeOperationsTest, AChunkFoundInFlightIsLookedForInTheTargetBeforeAnythingIsSentAgain) {
  const QList<LightModelPtr> three = inbox->Messages();
  const qint64 opIdx = ops + 1;
  QList<QPair<qint64, QString>> flying;
  for (const LightModelPtr& r : three) {
    const qint64 uid = r->UidForFolderId(inbox->rowid());
    QString mid = r->messageId();
    mid.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    flying.append({uid, mid});
    // What the killed run's request did on the server.
    ASSERT_FALSE(server.control(QStringLiteral("move"), {{"id", account->index().entries({uid}).value(uid).itemId}, {"folder", "AAMkArchive"}})
                     .isEmpty());
  }
  ASSERT_TRUE(account->index().noteInFlight(opIdx, flying, archive->rowid()));
  const OpModelPtr move = carry(kOpTypeMove, inbox, archive, three);
  ASSERT_EQ(move->idx(), opIdx);
  EXPECT_EQ(move->status(), kOpStatusCompleted);
  EXPECT_EQ(move->executedMessages().size(), 3);
  EXPECT_TRUE(server.log().filter(QStringLiteral("op=MoveItem")).isEmpty()) << "the chunk was sent again";
  EXPECT_EQ(server.log().filter(QStringLiteral("op=FindItem")).size(), 1);
  EXPECT_EQ(held(QStringLiteral("AAMkArchive")), once(three));
  EXPECT_TRUE(account->index().inFlight(opIdx).isEmpty()) << "the chunk stays in flight";
  expectIndexed(archive, three);
}

// The Inbox's state refused while a move out of it is under way, the server having moved the item
// already (as a killed run's request did): while the move looks for it in the target, the Inbox's
// reset keeps the row the move still needs; the move finds the item there, and the message is
// there once, fetched never again.
TEST_F(ExchangeOperationsTest, ARefusedStateWhileAMoveIsUnderWayKeepsTheMovedMessage) {
  const LightModelPtr moving = bySubject(inbox, "Lunch on Friday (Exchange)");
  ASSERT_TRUE(moving);
  const qint64 uid = moving->UidForFolderId(inbox->rowid());
  ASSERT_FALSE(server.control(QStringLiteral("move"), {{"id", account->index().itemIdFor(uid)}, {"folder", "AAMkArchive"}}).isEmpty());
  const qint64 fetched = mimeRequests();
  ASSERT_FALSE(server.control(QStringLiteral("hold"), {{"op", "FindItem"}}).isEmpty());
  auto carried = std::async(std::launch::async, [&] { return carry(kOpTypeMove, inbox, archive, {moving}); });
  ASSERT_TRUE(heldAtServer(QStringLiteral("FindItem"))) << "the move did not look in the target";

  ASSERT_FALSE(server.control(QStringLiteral("invalidate"), {{"folder", "AAMkInbox"}}).isEmpty());
  const ExchangeFolderReport reset = account->SyncFolder(inbox);
  ASSERT_FALSE(reset.error) << reset.error.description.toStdString();
  EXPECT_TRUE(reset.resetEnded);
  EXPECT_EQ(reset.removedByReset, 0) << "the row the move needs was removed";
  EXPECT_FALSE(account->index().itemIdFor(uid).isEmpty());

  ASSERT_FALSE(server.control(QStringLiteral("release"), {{"op", "FindItem"}}).isEmpty());
  ASSERT_EQ(carried.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(carried.get()->status(), kOpStatusCompleted);
  ASSERT_FALSE(account->SyncFolder(archive).error);
  ASSERT_FALSE(account->SyncFolder(inbox).error);
  EXPECT_EQ(archive->Messages().size(), 1);
  EXPECT_EQ(inbox->Messages().size(), 2);
  expectIndexed(archive, {moving});
  EXPECT_EQ(mimeRequests(), fetched) << "the moved message was fetched again";
}

// Emptying Deleted Items: its 150 items deleted for good in two requests (100, then 50), gone from
// the folder and from the store; the Inbox untouched.
TEST_F(ExchangeOperationsTest, EmptyingTrashDeletesOnTheServerInChunksOfAHundred) {
  ASSERT_FALSE(server.control(QStringLiteral("bulk"), {{"folder", "AAMkDeleted"}, {"count", 150}}).isEmpty());
  ASSERT_FALSE(account->SyncFolder(trash).error);
  QMap<qint64, LightModelPtr> all;
  for (const LightModelPtr& r : trash->Messages()) all.insert(r->UidForFolderId(trash->rowid()), r);
  ASSERT_EQ(all.size(), 150);
  account->CompletelyDeleteMessagesNewCall(all, trash);
  account->operations()->drain();
  EXPECT_TRUE(held(QStringLiteral("AAMkDeleted")).isEmpty());
  const QStringList deletes = server.log().filter(QStringLiteral("op=DeleteItem"));
  ASSERT_EQ(deletes.size(), 2);
  EXPECT_TRUE(deletes[0].contains(QStringLiteral("ids=100 done=100"))) << deletes[0].toStdString();
  EXPECT_TRUE(deletes[1].contains(QStringLiteral("ids=50 done=50"))) << deletes[1].toStdString();
  EXPECT_EQ(trash->Messages().size(), 0);
  EXPECT_EQ(account->index().rowCount(trash->rowid()), 0);
  EXPECT_EQ(held(QStringLiteral("AAMkInbox")).size(), 3);
  EXPECT_EQ(inbox->Messages().size(), 3);
}

}  // namespace
}  // namespace skylark
