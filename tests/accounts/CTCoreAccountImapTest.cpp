// The IMAP connection against the loopback Dovecot: mark codes, refused UIDs, number windows,
// a move on a server without MOVE or UIDPLUS, and the password rule.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/ConnectionErrors.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPSession.h"
#include "accounts/ConnectionSecurity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/MailError.h"
#include "platform/mail/ScriptedServer.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::Instance;
using accountstest::serverAccount;
using accountstest::testMessage;

std::shared_ptr<CTCoreAccountImap> imapConnection(const AccountModelPtr& account) {
  return std::dynamic_pointer_cast<CTCoreAccountImap>(
      CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Operation_0")));
}

// A fresh folder holding `count` new messages; their UIDs in order.
QList<qint64> freshFolder(CTCoreAccountImap& c, const QString& folder, int count) {
  Error e;
  c.DeleteFolder(folder, &e);
  e = {};
  EXPECT_TRUE(c.CreateFolder(folder, &e)) << qPrintable(e.description);
  QList<qint64> uids;
  for (int i = 0; i < count; ++i) {
    quint64 uid = 0;
    EXPECT_TRUE(c.AppendMessage(folder, testMessage(QStringLiteral("%1 %2").arg(folder).arg(i)), &uid, &e))
        << qPrintable(e.description);
    uids.append(qint64(uid));
  }
  return uids;
}

uint32_t flagsOf(CTCoreAccountImap& c, const QString& folder, qint64 uid) {
  Error e;
  auto list = c.FetchMessagesUid(folder, QList<qint64>{uid}, MCOIMAPMessagesRequestKindFlags, false, &e);
  if (!list || list->size() != 1) return 0xFFFFFFFF;
  return list->front()->flags();
}

TEST(CTCoreAccountImap, EveryMarkCodeOnDovecot) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto c = imapConnection(serverAccount(41));
  ASSERT_TRUE(c);
  const QList<qint64> uids = freshFolder(*c, QStringLiteral("Marks"), 1);
  ASSERT_EQ(uids.size(), 1);
  struct Case {
    qint64 code;
    uint32_t flag;
    bool set;
  } const cases[] = {
      {2, MCOMessageFlagSeen, true},        {1, MCOMessageFlagSeen, false},
      {3, MCOMessageFlagFlagged, true},     {4, MCOMessageFlagFlagged, false},
      {11, MCOMessageFlagAnswered, true},   {12, MCOMessageFlagAnswered, false},
      {13, MCOMessageFlagForwarded, true},  {14, MCOMessageFlagForwarded, false},
      {9, MCOMessageFlagDeleted, true},     {10, MCOMessageFlagDeleted, false},
  };
  for (const Case& k : cases) {
    Error e;
    ASSERT_TRUE(c->StoreFlags(QStringLiteral("Marks"), uids, k.code, &e)) << k.code << qPrintable(e.description);
    EXPECT_EQ((flagsOf(*c, QStringLiteral("Marks"), uids[0]) & k.flag) != 0, k.set) << "mark code " << k.code;
  }
  // A code that names no flag still sends a store, and changes nothing.
  Error e;
  EXPECT_TRUE(c->StoreFlags(QStringLiteral("Marks"), uids, 7, &e));
  EXPECT_EQ(flagsOf(*c, QStringLiteral("Marks"), uids[0]) & kMCOMessageFlagsKnown, 0u);
}

TEST(CTCoreAccountImap, UidsOutOfRangeAreRefusedBeforeAnyRequest) {
  AccountEnv env;
  auto account = accountstest::newAccount(QStringLiteral("a@example.org"));
  account->provider()->setRServer(QStringLiteral("127.0.0.1"));
  account->provider()->setRPort(1);  // nothing listens: a request would fail with a connection error
  auto c = imapConnection(account);
  ASSERT_TRUE(c);
  for (qint64 uid : {qint64(0), qint64(-5), qint64(0x100000000LL)}) {
    Error e;
    EXPECT_FALSE(c->StoreFlags(QStringLiteral("INBOX"), {5, uid}, 2, &e));
    EXPECT_EQ(e.domain, kConnectionErrorDomain);
    EXPECT_EQ(e.code, ConnectionErrorInvalidUid) << uid;
    e = {};
    EXPECT_FALSE(c->FetchRfc(QStringLiteral("INBOX"), uid, &e));
    EXPECT_EQ(e.code, ConnectionErrorInvalidUid);
    e = {};
    EXPECT_FALSE(c->CopyMessagesx(QStringLiteral("INBOX"), QStringLiteral("X"), {uid}, &e));
    EXPECT_EQ(e.code, ConnectionErrorInvalidUid);
  }
  EXPECT_TRUE(c->isDisconnected());
}

TEST(CTCoreAccountImap, RangeFetchEdges) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto c = imapConnection(serverAccount(42));
  const QList<qint64> uids = freshFolder(*c, QStringLiteral("Ranges"), 3);
  ASSERT_EQ(uids.size(), 3);
  Error e;
  auto count = [&](qint64 start, qint64 end) {
    auto list = c->FetchMessagesUid(QStringLiteral("Ranges"), start, end, MCOIMAPMessagesRequestKindUid, false, &e);
    return list ? int(list->size()) : -1;
  };
  EXPECT_EQ(count(0, uids[2]), 3);         // start 0 fetches from 1
  EXPECT_EQ(count(uids[2], uids[0]), 3);   // reversed range swapped
  EXPECT_EQ(count(uids[1], uids[1]), 1);   // one index
  EXPECT_EQ(count(1, 0), 0);               // end 0: empty, no request
  EXPECT_TRUE(e.ok()) << qPrintable(e.description);
}

TEST(CTCoreAccountImap, UnseenAndFlaggedByNumberWindows) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto c = imapConnection(serverAccount(43));
  const QList<qint64> uids = freshFolder(*c, QStringLiteral("Windows"), 4);
  Error e;
  ASSERT_TRUE(c->StoreFlags(QStringLiteral("Windows"), {uids[0], uids[1]}, 2, &e));  // 1, 2 seen
  ASSERT_TRUE(c->StoreFlags(QStringLiteral("Windows"), {uids[3]}, 3, &e));           // 4 flagged
  auto unseen = c->SearchUnseenRange(QStringLiteral("Windows"), 1, 3, &e);
  ASSERT_TRUE(unseen) << qPrintable(e.description);
  EXPECT_EQ(unseen->count(), 1u);  // numbers 1..3: only the third is unseen
  EXPECT_TRUE(unseen->containsIndex(uint64_t(uids[2])));
  auto flagged = c->SearchFlaggedRange(QStringLiteral("Windows"), 1, 3, &e);
  ASSERT_TRUE(flagged);
  EXPECT_EQ(flagged->count(), 0u);
  flagged = c->SearchFlaggedRange(QStringLiteral("Windows"), 4, 10000, &e);
  ASSERT_TRUE(flagged);
  EXPECT_TRUE(flagged->containsIndex(uint64_t(uids[3])));
}

TEST(CTCoreAccountImap, MoveOnTrimKeepsAnotherDeletedMessage) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  // The trimmed server keeps every folder under "INBOX.".
  const QString kSrc = QStringLiteral("INBOX.MoveSrc"), kDst = QStringLiteral("INBOX.MoveDst");
  auto c = imapConnection(serverAccount(44, false, Instance::Trim));
  freshFolder(*c, kSrc, 3);
  // Without UIDPLUS the server names no new UIDs: they are read back by message number.
  Error listError;
  const auto listed = c->FetchMessagesNumber(kSrc, 1, 3, MCOIMAPMessagesRequestKindUid, false, &listError);
  ASSERT_TRUE(listed && listed->size() == 3) << qPrintable(listError.description);
  QList<qint64> uids;
  for (const auto& m : *listed) uids.append(m->uid());
  freshFolder(*c, kDst, 0);
  Error e;
  ASSERT_FALSE(c->session()->hasCapability("MOVE"));
  ASSERT_FALSE(c->session()->hasCapability("UIDPLUS"));
  // Another action marked the first message deleted and has not expunged it yet.
  ASSERT_TRUE(c->StoreFlags(kSrc, {uids[0]}, 9, &e));
  ASSERT_TRUE(c->MoveMessagesx(kSrc, kDst, {uids[1]}, &e))
      << qPrintable(e.description);
  EXPECT_EQ(c->FolderInfoCount(kDst, &e), 1);
  EXPECT_EQ(c->FolderInfoCount(kSrc, &e), 3);  // nothing expunged
  EXPECT_TRUE(flagsOf(*c, kSrc, uids[0]) & MCOMessageFlagDeleted);
  EXPECT_TRUE(flagsOf(*c, kSrc, uids[1]) & MCOMessageFlagDeleted);
  // With no other deleted message the move expunges as usual.
  ASSERT_TRUE(c->StoreFlags(kSrc, {uids[0], uids[1]}, 10, &e));
  ASSERT_TRUE(c->MoveMessagesx(kSrc, kDst, {uids[2]}, &e));
  EXPECT_EQ(c->FolderInfoCount(kSrc, &e), 2);
}

// A connection that has had the folder selected since before another client delivered a message
// still moves that message: the server's view of the selected folder is refreshed first, else
// its UID MOVE finds nothing and answers OK, and the move would look done with the message left
// where it was.
TEST(CTCoreAccountImap, AMoveReachesMailDeliveredSinceTheFolderWasSelected) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  const QString kSrc = QStringLiteral("StaleSrc"), kDst = QStringLiteral("StaleDst");
  const AccountModelPtr account = serverAccount(47);
  auto c = imapConnection(account);
  auto other = imapConnection(account);
  ASSERT_TRUE(c && other);
  const QList<qint64> before = freshFolder(*c, kSrc, 1);
  freshFolder(*c, kDst, 0);
  ASSERT_EQ(flagsOf(*c, kSrc, before.first()) & MCOMessageFlagDeleted, 0u);  // kSrc is selected now
  ASSERT_TRUE(c->session()->hasCapability("MOVE"));
  Error e;
  quint64 delivered = 0;
  ASSERT_TRUE(other->AppendMessage(kSrc, testMessage(QStringLiteral("delivered later")), &delivered, &e)) << qPrintable(e.description);
  const auto moved = c->MoveMessagesx(kSrc, kDst, {qint64(delivered)}, &e);
  ASSERT_TRUE(moved) << qPrintable(e.description);
  EXPECT_EQ(moved->size(), 1u) << "the server named no new UID for the message";
  EXPECT_EQ(other->FolderInfoCount(kDst, &e), 1) << "the message did not reach the target";
  EXPECT_EQ(other->FolderInfoCount(kSrc, &e), 1) << "the message is still in its folder";
}

// The same for a mark: a flag stored on mail delivered since the connection selected its folder
// reaches that message, not a view of the folder from before it came.
TEST(CTCoreAccountImap, AMarkReachesMailDeliveredSinceTheFolderWasSelected) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  const QString kMarks = QStringLiteral("StaleMarks");
  const AccountModelPtr account = serverAccount(256);
  auto c = imapConnection(account);
  auto other = imapConnection(account);
  ASSERT_TRUE(c && other);
  const QList<qint64> before = freshFolder(*c, kMarks, 1);
  ASSERT_EQ(flagsOf(*c, kMarks, before.first()) & MCOMessageFlagSeen, 0u);  // kMarks is selected now
  Error e;
  quint64 delivered = 0;
  ASSERT_TRUE(other->AppendMessage(kMarks, testMessage(QStringLiteral("delivered later")), &delivered, &e)) << qPrintable(e.description);
  ASSERT_TRUE(c->StoreFlags(kMarks, {qint64(delivered)}, 2, &e)) << qPrintable(e.description);  // seen
  EXPECT_NE(flagsOf(*other, kMarks, qint64(delivered)) & MCOMessageFlagSeen, 0u) << "the mark did not reach the message";
}

TEST(CTCoreAccountImap, ClearTextPasswordOnlyToThisMachineOrWithConsent) {
  AccountEnv env;
  auto account = accountstest::newAccount(QStringLiteral("far@example.org"));
  account->provider()->setRServer(QStringLiteral("192.0.2.1"));  // TEST-NET: never reached
  account->provider()->setRTls(0);
  account->provider()->setRPswd(QStringLiteral("pw"));
  auto c = std::dynamic_pointer_cast<CTCoreAccountImap>(CTCoreAccountBase::AccountWithAccount(account, 0, 1, {}));
  Error e = c->checkAccount();
  EXPECT_EQ(e.domain, kConnectionErrorDomain);
  EXPECT_EQ(e.code, ConnectionErrorClearText);
  EXPECT_TRUE(AccountServices::userDefaults().setValue(ClearTextConsentKey(QStringLiteral("far@example.org")), true).ok());
  c->InitStorage(account->provider());
  // Now the connection is tried (and fails: nothing answers there).
  const Error again = c->checkAccount();
  EXPECT_NE(again.domain, kConnectionErrorDomain);
  EXPECT_TRUE(again);
}

TEST(CTCoreAccountImap, WrongPasswordIsAnAuthenticationError) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto c = imapConnection(serverAccount(45, false, Instance::Main, QStringLiteral("wrong")));
  const Error e = c->checkAccount();
  EXPECT_EQ(e.domain, kMailErrorDomain);
  EXPECT_EQ(e.code, MailErrorAuthentication);
}

TEST(CTCoreAccountImap, FolderNameThatDoesNotDecodeKeepsItsRawName) {
  AccountEnv env;
  using skylark::testing::ScriptedServer;
  using skylark::testing::tagOf;
  ScriptedServer server("* OK [CAPABILITY IMAP4rev1] scripted\r\n", [](const std::string& line, ScriptedServer& s) {
    const std::string tag = tagOf(line);
    if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
    if (line.find(" CAPABILITY") != std::string::npos) return s.send("* CAPABILITY IMAP4rev1\r\n" + tag + " OK caps\r\n");
    if (line.find(" LIST ") != std::string::npos)
      return s.send("* LIST () \"/\" INBOX\r\n* LIST () \"/\" \"Bad&Jjo\"\r\n* LIST () \"/\" \"&AMk-t&AOk-\"\r\n" + tag +
                    " OK listed\r\n");
    if (line.find(" LOGOUT") != std::string::npos) return false;
    return s.send(tag + " BAD unexpected\r\n");
  });
  auto account = accountstest::newAccount(QStringLiteral("list@example.org"));
  account->provider()->setRServer(QStringLiteral("127.0.0.1"));
  account->provider()->setRPort(server.port());
  account->provider()->setRTls(0);
  account->provider()->setRPswd(QStringLiteral("p"));
  auto c = imapConnection(account);
  Error e;
  const auto folders = c->ListFolders(&e, false);
  ASSERT_TRUE(folders) << qPrintable(e.description);
  QStringList paths;
  for (const MCOIMAPFolder& f : *folders) paths.append(f.path);
  // The name that is not modified UTF-7 stays in the listing without a path: shown as "Bad&Jjo"
  // it would select "Bad&-Jjo", a folder the server does not have.
  EXPECT_EQ(paths, QStringList({QStringLiteral("INBOX"), QString(), QString::fromUtf8("\xc3\x89t\xc3\xa9")}));
  ASSERT_EQ(folders->size(), 3u);
  EXPECT_FALSE((*folders)[1].pathDecoded);
  EXPECT_EQ((*folders)[1].rawPath, QByteArray("Bad&Jjo"));
}

}  // namespace
}  // namespace skylark
