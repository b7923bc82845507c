// The copy in Sent against the loopback Dovecot: a sent message lies once in the user's Sent,
// also when the fault proxy drops the APPEND's answer, and its bytes are what the SMTP server
// received plus the Bcc field. A message whose outcome is unknown is taken as sent when Sent
// already holds its Message-ID, also when the start finds it before the account has connected.
#include <gtest/gtest.h>

#include "ImapContentFixture.h"
#include "OutboxTestSupport.h"
#include "send/ImapOutboxCopies.h"
#include "send/OutboxRedoSink.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using namespace outboxtest;
using testing::waitFor;

// Row ids told from other threads.
class AskedRows {
 public:
  void insert(qint64 id) {
    std::lock_guard lock(mutex_);
    ids_.insert(id);
  }
  bool contains(qint64 id) const {
    std::lock_guard lock(mutex_);
    return ids_.contains(id);
  }

 private:
  mutable std::mutex mutex_;
  QSet<qint64> ids_;
};

class OutboxSentCopyTest : public testing::ImapContentTest {
 public:
  std::unique_ptr<accountstest::AccountEnv> env;

  testing::RecordingSendNeighbours sendNeighbours;
  FolderPtr sent;
  int imapPort = 0;
  std::shared_ptr<ImapSentDrafts> copies;

  void SetUp() override {
    testing::ImapContentTest::SetUp();
    env = std::make_unique<accountstest::AccountEnv>();
  }
  void TearDown() override {
    env.reset();
    testing::ImapContentTest::TearDown();
  }
  // Whether the account's connections are up; the copies' runs fail as the program's do before.
  std::atomic<bool> connected{true};
  AskedRows askedWhileDown;  // rows whose account was asked for while it was down
  std::shared_ptr<OutboxCopies> imapCopies(Outbox*& outbox, int user) {
    return std::make_shared<ImapOutboxCopies>([this, &outbox, user](const OutboxRow&, const LightModelPtr&) {
      std::optional<ImapOutboxCopies::Route> route;
      if (!outbox) return route;
      if (!copies) copies = std::make_shared<ImapSentDrafts>(sync, outbox->store->imapOutbox(), sendNeighbours, check);
      ImapOutboxCopies::Route r;
      r.copies = copies;
      r.sent = sent;
      r.identity.copySent = true;
      r.identity.mail = TestServers::userAt(user) + QStringLiteral("@example.org");
      const int port = imapPort;
      r.run = [this, user, port](const std::function<Result(MCOIMAPSession&)>& work) {
        if (!connected) return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("The account is not connected")));
        auto session = testing::imapSession(user, port);
        return work(*session);
      };
      route = r;
      return route;
    }, [this](const OutboxRow& row) {
      if (!connected) askedWhileDown.insert(row.rowid);
      return connected.load();
    });
  }
  static OutgoingMessage message(int user, const QString& to, const QString& subject) {
    OutgoingMessage m;
    m.accRowId = 1;
    m.identityAddress = TestServers::userAt(user) + QStringLiteral("@example.org");
    m.to = {MCOAddress::addressWithMailbox(to)};
    m.subject = subject;
    return m;
  }
  static QByteArray withoutBcc(const QByteArray& data) {
    QByteArray out;
    for (const QByteArray& line : data.split('\n'))
      if (!line.startsWith("Bcc:")) out += line + '\n';
    out.chop(1);
    return out;
  }
  static QByteArray onlyCopy(MCOIMAPSession& s, const FolderPtr& f) {
    uint32_t n = 0;
    EXPECT_TRUE(s.messageCount(f->name(), &n).ok());
    EXPECT_EQ(n, 1u) << "one copy in Sent";
    MCOIMAPMessageList list;
    EXPECT_TRUE(s.fetchMessagesByUID(f->name(), MCOIMAPMessagesRequestKindUid, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)), &list).ok());
    if (list.empty() || !list.front()) return {};
    QByteArray data;
    EXPECT_TRUE(s.fetchMessageByUID(f->name(), list.front()->uid(), &data).ok());
    return data;
  }
};

TEST_F(OutboxSentCopyTest, TheCopyInSentIsWhatTheServerGotPlusBccOnceEvenAfterALostAppendAnswer) {
  SKYLARK_REQUIRE_SERVERS();
  for (const bool lost : {false, true}) {
    const int user = lost ? 55 : 54;
    auto admin = testing::imapSession(user);
    sent = serverFolder(*admin, QStringLiteral("Outbox Sent"), kFolderSentMail);
    copies.reset();
    testing::FaultProxy proxy;
    if (lost) {
      ASSERT_TRUE(proxy.start({QStringLiteral("APPEND:1:DROP_REPLY")}));
      imapPort = proxy.port;
    } else {
      imapPort = 0;
    }
    Outbox* current = nullptr;
    Outbox outbox({{1, smtpAccount(user)}}, {}, imapCopies(current, user));
    current = &outbox;
    const QString to = accountstest::recipient(QStringLiteral("copy"));
    OutgoingMessage m = message(user, to, QStringLiteral("Copy"));
    m.bcc = {MCOAddress::addressWithMailbox(QStringLiteral("hidden@example.org"))};
    m.text = QStringLiteral("To Sent once.");
    const auto done = outbox.scheduler->enqueue(m, 0);
    ASSERT_TRUE(done.error.ok());
    if (lost) {
      // The first copy's answer never came: the row waits in 17 with its copy recorded, and the
      // next pass finds the copy by its Message-ID instead of appending again.
      ASSERT_TRUE(waitFor([&] {
        const auto r = outbox.store->row(done.rowid);
        return r && r->state == kSent && r->error.startsWith(QStringLiteral("Sent, but"));
      }));
      EXPECT_TRUE(outbox.store->UpdateColumns(done.rowid, {{QStringLiteral("sendAfter"), 0.0}}));
      outbox.scheduler->wake();
    }
    ASSERT_TRUE(waitFor([&] { return !outbox.store->row(done.rowid); })) << "sent, copied and gone";
    if (lost) {
      EXPECT_EQ(proxy.commands("APPEND").size(), 1);
    }
    QByteArray atServer;
    ASSERT_TRUE(accountstest::spooled(to, &atServer));
    const QByteArray copy = onlyCopy(*admin, sent);
    EXPECT_TRUE(copy.contains("Bcc: hidden@example.org"));
    EXPECT_EQ(withoutBcc(copy), atServer) << "the copy is the spool, the wire the spool minus Bcc";
  }
}

// An account whose server has no Sent folder (none flagged, none by name): the message goes out,
// its row says so and keeps the copy owed, and the copy is made once a Sent folder is there.
TEST_F(OutboxSentCopyTest, WithoutASentFolderTheRowSaysSoAndTheCopyIsMadeOnceOneIsThere) {
  SKYLARK_REQUIRE_SERVERS();
  const int user = 133;
  auto admin = testing::imapSession(user);
  sent = nullptr;
  imapPort = 0;
  Outbox* current = nullptr;
  Outbox outbox({{1, smtpAccount(user)}}, {}, imapCopies(current, user));
  current = &outbox;
  const QString to = accountstest::recipient(QStringLiteral("no-sent"));
  OutgoingMessage m = message(user, to, QStringLiteral("No Sent yet"));
  m.text = QStringLiteral("Kept for Sent.");
  const auto done = outbox.scheduler->enqueue(m, 0);
  ASSERT_TRUE(done.error.ok());
  ASSERT_TRUE(waitFor([&] {
    const auto r = outbox.store->row(done.rowid);
    return r && r->state == kSent && r->error == QStringLiteral("Sent; no Sent folder on the server");
  })) << "the copy is owed, and the row says why";
  QByteArray atServer;
  ASSERT_TRUE(accountstest::spooled(to, &atServer));

  // A later listing finds a Sent folder: the next pass makes the copy, and the row goes.
  sent = serverFolder(*admin, QStringLiteral("Found Sent"), kFolderSentMail);
  EXPECT_TRUE(outbox.store->UpdateColumns(done.rowid, {{QStringLiteral("sendAfter"), 0.0}}));
  outbox.scheduler->wake();
  ASSERT_TRUE(waitFor([&] { return !outbox.store->row(done.rowid); })) << "copied and gone";
  EXPECT_EQ(onlyCopy(*admin, sent), atServer);
}

// Also when the start comes before the account has any connection: its search waits for one,
// and runs when the connections come up, with nothing asked of the user.
TEST_F(OutboxSentCopyTest, AnUnknownOutcomeFoundInSentCountsAsSentAndIsNotCopiedAgain) {
  SKYLARK_REQUIRE_SERVERS();
  for (const bool down : {false, true}) {
    const int user = down ? 119 : 114;
    auto admin = testing::imapSession(user);
    sent = serverFolder(*admin, QStringLiteral("Outbox Sent"), kFolderSentMail);
    imapPort = 0;
    copies.reset();  // the last round's was over its own store
    connected = !down;
    Outbox* current = nullptr;
    Outbox outbox({{1, smtpAccount(user)}}, {}, imapCopies(current, user));
    current = &outbox;
    const QString to = accountstest::recipient(QStringLiteral("lost-reply-copy"));
    const OutgoingMessage m = message(user, to, QStringLiteral("Filed by the server"));
    const auto done = outbox.scheduler->enqueue(m, 0);
    ASSERT_TRUE(done.error.ok());
    ASSERT_TRUE(waitFor([&] {
      const auto r = outbox.store->row(done.rowid);
      return r && r->state == kUnknown && r->failure == kFailureUnknown && outbox.scheduler->transfers() == 0;
    }));
    // The server filed its own copy meanwhile (as some do); the next start's search finds it.
    QByteArray atServer;
    ASSERT_TRUE(accountstest::spooled(to, &atServer));
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(sent->name(), atServer, 0, &uid).ok());
    outbox.scheduler->start();
    if (down) {
      ASSERT_TRUE(waitFor([&] { return askedWhileDown.contains(done.rowid); })) << "the start's search came";
      // The accounts' word reaches the outbox through its redo sink, as the program wires it.
      OutboxRedoSink redo(nullptr, [&] { return outbox.scheduler; });
      const AccountModelPtr other = smtpAccount(user);
      other->setRowid(2);
      redo.ConnectionsStarted(other);  // another account's: nothing for this row
      EXPECT_EQ(outbox.state(done.rowid), kUnknown) << "nothing is asked of a server that cannot answer yet";
      connected = true;
      const AccountModelPtr own = outbox.accounts.value(1);
      own->setRowid(1);
      redo.ConnectionsStarted(own);
    }
    ASSERT_TRUE(waitFor([&] { return !outbox.store->row(done.rowid); })) << (down ? "found once the account connected" : "found");
    onlyCopy(*admin, sent);
  }
}

}  // namespace
}  // namespace skylark
