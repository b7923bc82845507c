// The send plug-ins' pass in the outbox, on a manual clock against scripted links: the bytes they
// make are what goes out and what the copy in Sent reads, a retry does not hand them their own
// output again, and a refusal sends nothing, keeping the message as failed with its text.
#include <gtest/gtest.h>

#include <atomic>

#include "OutboxTestSupport.h"
#include "platform/mail/MailError.h"
#include "send/OutboxSendPass.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::waitFor;

// A pass of the test's own: it puts a header line in front, or refuses with the test's text.
class TestPass final : public OutboxSendPass {
 public:
  bool active() const override { return true; }
  Error pass(const OutboxRow&, const LightModelPtr&, const QByteArray& data, std::optional<QByteArray>* replaced) override {
    ++calls;
    if (!refusal.isEmpty()) return Error(kSkylarkErrorDomain, 1, refusal);
    if (replace) *replaced = "X-Pass: changed\r\n" + data;
    return {};
  }
  std::atomic<int> calls{0};
  QString refusal;
  bool replace = true;
};

// The links: what each transfer got; the first `failFirst` transfers end before their gate.
struct Wire {
  std::mutex mutex;
  QList<QByteArray> sent;
  std::atomic<int> connects{0};
  std::atomic<int> failFirst{0};
};

class WireRoutes final : public OutboxRoutes {
 public:
  explicit WireRoutes(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow&, const LightModelPtr&) override {
    OutboxRoute r;
    r.server = QStringLiteral("smtp.example");
    r.connect = [w = wire_]() -> std::unique_ptr<OutboxLink> {
      ++w->connects;
      return std::make_unique<outboxtest::ScriptedLink>([w](const QByteArray& data, const std::function<bool()>& gate) {
        if (w->failFirst.fetch_sub(1) > 0) return Error(kMailErrorDomain, MailErrorCommitRefused, QStringLiteral("kept back"));
        {
          std::lock_guard l(w->mutex);
          w->sent << QByteArray(data.constData(), data.size());
        }
        return gate() ? Error() : Error(kMailErrorDomain, MailErrorCommitRefused, QStringLiteral("kept back"));
      });
    };
    return r;
  }

 private:
  std::shared_ptr<Wire> wire_;
};

// The copy in Sent as the program makes it: the spool's bytes at the time of the copy.
class SpoolCopies final : public OutboxCopies {
 public:
  Result copyToSent(const OutboxRow& row, const LightModelPtr&) override {
    if (const auto s = store.lock()) {
      Error e;
      const auto bytes = s->readSpool(row.rowid, &e);
      std::lock_guard l(mutex);
      copied << bytes.value_or(QByteArray());
    }
    Result r;
    r.ret = 1;
    return r;
  }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override { return std::nullopt; }
  std::weak_ptr<LocalController> store;
  std::mutex mutex;
  QList<QByteArray> copied;
};

struct PassWorld {
  std::shared_ptr<TestPass> pass = std::make_shared<TestPass>();
  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
  std::shared_ptr<SpoolCopies> copies = std::make_shared<SpoolCopies>();
  std::unique_ptr<outboxtest::ClockedOutbox> outbox;

  PassWorld() {
    OutboxScheduler::Ports ports;
    ports.routes = std::make_shared<WireRoutes>(wire);
    ports.copies = copies;
    ports.sendPass = pass;
    outbox = std::make_unique<outboxtest::ClockedOutbox>(ports);
    copies->store = outbox->store;
  }
  QList<QByteArray> sent() {
    std::lock_guard l(wire->mutex);
    return wire->sent;
  }
};

TEST(OutboxSendPass, TheReplacedBytesGoOutAndAreTheCopyInSentAndARetryIsNotPassedAgain) {
  PassWorld w;
  w.wire->failFirst = 1;  // the first try ends before its gate: the message fails, kept
  const qint64 id = w.outbox->send(1, QStringLiteral("me@one.example"), QStringLiteral("you@example.org"), 0);
  ASSERT_TRUE(waitFor([&] { return w.outbox->state(id) == kFailed; }));
  EXPECT_EQ(w.pass->calls, 1);
  EXPECT_TRUE(w.sent().isEmpty());

  ASSERT_TRUE(w.outbox->scheduler->retry(id));
  ASSERT_TRUE(waitFor([&] { return w.outbox->state(id) == -1; })) << "sent and copied";
  EXPECT_EQ(w.pass->calls, 1) << "the plug-ins' own output is not handed to them again";
  const QList<QByteArray> sent = w.sent();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent[0].startsWith("X-Pass: changed\r\n"));
  EXPECT_EQ(sent[0].count("X-Pass:"), 1);
  std::lock_guard l(w.copies->mutex);
  ASSERT_EQ(w.copies->copied.size(), 1);
  EXPECT_EQ(w.copies->copied[0], sent[0]) << "Sent holds the bytes the server got";
}

TEST(OutboxSendPass, ARefusalSendsNothingAndKeepsTheMessageAsFailedWithItsText) {
  PassWorld w;
  w.pass->refusal = QStringLiteral("The plug-in Sealer failed: no key for you@example.org");
  const qint64 id = w.outbox->send(1, QStringLiteral("me@one.example"), QStringLiteral("you@example.org"), 0);
  ASSERT_TRUE(waitFor([&] { return w.outbox->state(id) == kFailed; }));
  const auto row = w.outbox->store->row(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->error, w.pass->refusal);
  EXPECT_EQ(row->failure, kFailureLocal);
  EXPECT_EQ(w.wire->connects, 0) << "no connection was even made";
  EXPECT_TRUE(w.sent().isEmpty());

  // "Nothing done" passes the built bytes on as they are.
  w.pass->refusal.clear();
  w.pass->replace = false;
  ASSERT_TRUE(w.outbox->scheduler->retry(id));
  ASSERT_TRUE(waitFor([&] { return w.outbox->state(id) == -1; }));
  ASSERT_EQ(w.sent().size(), 1);
  EXPECT_FALSE(w.sent()[0].contains("X-Pass:"));
}

}  // namespace
}  // namespace skylark
