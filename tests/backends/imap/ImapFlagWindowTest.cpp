// The folder check's flag sync compares only what its searches covered: mail that arrives between
// the SELECT and the uid sync is not taken for "unread here, seen there" (and marked read here and
// in its other folders), and after another client's expunge the searches name no message number
// past the count the server told. The fault proxy's delay holds the check right after its SELECT
// while another client changes the folder.
#include "backends/imap/ImapFolderCheck.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <thread>

#include "ImapBackendFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

class ImapFlagWindowTest : public ImapBackendTest {
 public:
  ImapFolderCheck check{sync, neighbours};
  FolderPtr inbox;
  void SetUp() override {
    ImapBackendTest::SetUp();
    inbox = folder(kInbox, kFolderInbox);
  }
  qint64 flagsAt(qint64 uid) {
    const LightModelPtr r = inbox->MessageForUid(uid);
    const UidFlagsPtr e = r ? r->UidFlagsFolderId(inbox->rowid()) : nullptr;
    return e ? e->flags() : -1;
  }
  // Runs a normal check through a slow proxy; `meanwhile` runs once the check's SELECT went out.
  // The check is one that has no quiet state of the folder yet (as after a start), so a SELECT
  // that looks as before does not end it there.
  Result checkWhile(int user, const std::function<void()>& meanwhile) {
    ImapFolderCheck check{sync, neighbours};
    FaultProxy proxy;
    EXPECT_TRUE(proxy.start({}, {QStringLiteral("--delay-ms"), QStringLiteral("150")}));
    auto session = imapSession(user, proxy.port);
    Result result;
    std::thread checking([&] { result = check.CheckFolderNgx(*session, inbox, kCheckNormal); });
    QElapsedTimer waited;
    waited.start();
    while (proxy.commands("SELECT").isEmpty() && waited.elapsed() < 20000) QThread::msleep(2);
    EXPECT_FALSE(proxy.commands("SELECT").isEmpty()) << "the check never selected the folder";
    meanwhile();
    checking.join();
    return result;
  }
};

TEST_F(ImapFlagWindowTest, MailArrivingAfterTheSelectStaysUnread) {
  SKYLARK_REQUIRE_SERVERS();
  // The folder's first check: its first messages are fetched by number, and the server tells of
  // the arrival with that answer, so the uid sync up to "*" fetches it too.
  auto admin = freshMailbox(95);
  appendNumbered(*admin, kInbox, 5, QStringLiteral("window"));
  QList<uint32_t> fresh;
  const Result r = checkWhile(95, [&] { fresh = appendNumbered(*admin, kInbox, 1, QStringLiteral("fresh")); });
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  ASSERT_EQ(fresh.size(), 1);
  ASSERT_EQ(inbox->Countx(), 6u) << "the uid sync fetched the new message";
  EXPECT_FALSE(flagsAt(fresh.first()) & kFlagSeen) << "unread on the server, unread here";
  for (const auto& [code, count] : sync.carried) EXPECT_NE(code, 2) << count << " marked read in other folders";
  // And on the server it is still unread.
  MCOIndexSet unseen;
  ASSERT_TRUE(admin->searchUnseen(kInbox, &unseen).ok());
  EXPECT_TRUE(unseen.containsIndex(fresh.first()));
}

TEST_F(ImapFlagWindowTest, AnExpungeByAnotherClientDuringTheCheckNamesNoNumberPastTheCount) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(80);
  const QList<uint32_t> uids = appendNumbered(*admin, kInbox, 6, QStringLiteral("expunged"));
  {
    auto direct = imapSession(80);
    ASSERT_FALSE(check.CheckFolderNgx(*direct, inbox, kCheckNormal).hasError());
  }
  ASSERT_EQ(inbox->Countx(), 6u);
  sync.carried.clear();
  const Result r = checkWhile(80, [&] {
    ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(uids[5]), MCOIMAPStoreFlagsRequestKind::Add,
                                  MCOMessageFlagDeleted).ok());
    ASSERT_TRUE(admin->expunge(kInbox).ok());
  });
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  for (qsizetype i = 0; i < 5; ++i) EXPECT_FALSE(flagsAt(uids[i]) & kFlagSeen) << i;
  for (const auto& [code, count] : sync.carried) EXPECT_NE(code, 2) << count << " marked read in other folders";
  // The expunged message leaves with the next check at the latest.
  auto direct = imapSession(80);
  ASSERT_FALSE(check.CheckFolderNgx(*direct, inbox, kCheckFull).hasError());
  EXPECT_EQ(inbox->Countx(), 5u);
  EXPECT_FALSE(inbox->MessageForUid(uids[5]));
}

}  // namespace
