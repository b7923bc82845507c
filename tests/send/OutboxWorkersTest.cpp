// The outbox's work beside the transfers, on a manual clock against scripted links: one account's
// slow copy in Sent never holds up another account's; a message taken out (Trash in Sending)
// while on the wire leaves the outbox once its transfer has ended, on the one command.
#include <gtest/gtest.h>

#include "OutboxTestSupport.h"
#include "platform/mail/MailError.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::Latch;
using testing::waitFor;

// Every message goes out through the test's transfer, on one queue per sending domain.
class TestLinks final : public OutboxRoutes {
 public:
  explicit TestLinks(outboxtest::ScriptedLink::Transfer transfer) : transfer_(std::move(transfer)) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr&) override {
    OutboxRoute r;
    r.server = row.identity.section(QLatin1Char('@'), 1);
    r.connect = [t = transfer_]() -> std::unique_ptr<OutboxLink> { return std::make_unique<outboxtest::ScriptedLink>(t); };
    return r;
  }

 private:
  outboxtest::ScriptedLink::Transfer transfer_;
};

Error delivered(const QByteArray&, const std::function<bool()>& gate) {
  return gate() ? Error() : Error(kMailErrorDomain, MailErrorCommitRefused, QStringLiteral("kept back"));
}

// Copies in Sent whose account 1 is slow: its copy waits until the test lets it go.
class SlowFirstAccount final : public OutboxCopies {
 public:
  Result copyToSent(const OutboxRow& row, const LightModelPtr&) override {
    if (row.accRowId == 1) {
      started.raise();
      EXPECT_TRUE(release.wait());
    }
    Result r;
    r.ret = 1;
    return r;
  }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override { return std::nullopt; }
  Latch started, release;
};

TEST(OutboxWorkersTest, OneAccountsSlowCopyInSentHoldsUpNoOtherAccount) {
  auto copies = std::make_shared<SlowFirstAccount>();
  OutboxScheduler::Ports ports;
  ports.routes = std::make_shared<TestLinks>(delivered);
  ports.copies = copies;
  outboxtest::ClockedOutbox outbox(ports);
  const qint64 slow = outbox.send(1, QStringLiteral("me@one.example"), QStringLiteral("you@example.org"), 0);
  ASSERT_TRUE(copies->started.wait()) << "the first account's copy began";
  const qint64 other = outbox.send(2, QStringLiteral("me@two.example"), QStringLiteral("you@example.org"), 0);
  EXPECT_TRUE(waitFor([&] { return outbox.state(other) == -1; })) << "copied and gone while the other account's copy still runs";
  EXPECT_EQ(outbox.state(slow), kSent);
  copies->release.raise();
  EXPECT_TRUE(waitFor([&] { return outbox.state(slow) == -1; }));
}

TEST(OutboxWorkersTest, AMessageTakenOutWhileOnTheWireLeavesOnceItsTransferEnds) {
  Latch onTheWire, let;
  OutboxScheduler::Ports ports;
  ports.routes = std::make_shared<TestLinks>([&](const QByteArray& data, const std::function<bool()>& gate) {
    onTheWire.raise();
    EXPECT_TRUE(let.wait());
    return delivered(data, gate);
  });
  outboxtest::ClockedOutbox outbox(ports);
  const qint64 id = outbox.send(1, QStringLiteral("me@one.example"), QStringLiteral("you@example.org"), 0);
  ASSERT_TRUE(onTheWire.wait());
  QString why;
  EXPECT_TRUE(outbox.scheduler->cancel(id, &why, true)) << why.toStdString();
  EXPECT_EQ(outbox.state(id), kCancelled) << "kept while its transfer still holds it";
  let.raise();
  EXPECT_TRUE(waitFor([&] { return outbox.state(id) == -1; })) << "gone without a second command";
  // The folder goes right after its row.
  EXPECT_TRUE(waitFor([&] { return QDir(outbox.dir.filePath(QStringLiteral("Messages"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }))
      << "its folder too";
}

}  // namespace
}  // namespace skylark
