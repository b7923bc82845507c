// The send chain over real hosts of the test plug-ins, as one table: a replacement then "nothing"
// gives the replacement; a refusal, a crash, a thrown error, an unreadable answer, "replaced"
// without bytes and a time-out each fail with a text naming the plug-in. The outbox's worker
// asks through `pass`, which waits off the main thread while the manager answers on it.
#include "app/services/AppPluginSend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../plugins/PluginTestSupport.h"
#include "plugins/SLPluginManager.h"

namespace skylark {
namespace {

using testing::pumpUntil;

const QString kSample = QStringLiteral("org.example.skylark.sample");
const QString kFaulty = QStringLiteral("org.example.skylark.faulty");

void enable(SLPluginManager& manager, const QString& id, bool on) {
  std::optional<Error> done;
  manager.setEnabled(id, on, [&](Error e) { done = e; });
  ASSERT_TRUE(pumpUntil([&] { return done.has_value(); }));
  ASSERT_TRUE(done->ok()) << done->description.toStdString();
}

QByteArray messageFrom(const char* from) {
  return QByteArray("From: Tester <") + from + ">\r\nTo: you@example.org\r\nSubject: Chain\r\n\r\nHello.\r\n";
}

class PluginSendChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // By file, the sample's call comes first, then the faulty one's.
    folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("a_sample.so"));
    folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("b_faulty.so"));
    manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
        folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
    bool refreshed = false;
    manager->refresh([&] { refreshed = true; });
    ASSERT_TRUE(pumpUntil([&] { return refreshed; }));
  }
  PluginSendChain::Outcome run(const PluginSendChain& chain, const QByteArray& data) {
    std::optional<PluginSendChain::Outcome> out;
    chain.run({{QStringLiteral("message"), PluginSendChain::snapshotOf({}, nullptr, data)}}, data,
              [&](PluginSendChain::Outcome o) { out = std::move(o); });
    EXPECT_TRUE(pumpUntil([&] { return out.has_value(); }));
    return out.value_or(PluginSendChain::Outcome{});
  }

  testing::PluginFolder folder;
  std::shared_ptr<SLPluginManager> manager;
};

TEST_F(PluginSendChainTest, EachAnswerOfTheChainAsOneTable) {
  PluginSendChain chain(manager, 1500);
  EXPECT_FALSE(chain.active());
  enable(*manager, kSample, true);
  enable(*manager, kFaulty, true);
  ASSERT_TRUE(chain.active());
  struct Case {
    const char* from;
    const char* sent;     // the bytes that go out, in front of the message's; null: it fails
    const char* failure;  // the start of the failure's text
  };
  const Case cases[] = {
      {"ann@example.org", "X-Sample: sent through the sample\r\n", nullptr},  // replaced, then nothing done
      {"replace@example.org", "X-Faulty: replaced\r\nX-Sample: sent through the sample\r\n", nullptr},
      {"refuse@example.org", nullptr, "The plug-in Faulty Renderer failed: refused on purpose"},
      {"mumble@example.org", nullptr, "The plug-in Faulty Renderer failed: its answer could not be read"},
      {"empty@example.org", nullptr, "The plug-in Faulty Renderer failed: it replaced the message with nothing"},
      {"throw@example.org", nullptr, "The plug-in Faulty Renderer failed: "},
      {"crash@example.org", nullptr, "The plug-in Faulty Renderer stopped: "},
      {"hang@example.org", nullptr, "The plug-in Faulty Renderer failed: it did not answer in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const QByteArray data = messageFrom(c.from);
    const PluginSendChain::Outcome out = run(chain, data);
    if (c.sent) {
      EXPECT_TRUE(out.error.ok()) << out.error.description.toStdString();
      ASSERT_TRUE(out.replaced.has_value());
      EXPECT_EQ(*out.replaced, QByteArray(c.sent) + data);
    } else {
      EXPECT_TRUE(out.error.description.startsWith(QString::fromUtf8(c.failure))) << out.error.description.toStdString();
      EXPECT_FALSE(out.replaced.has_value()) << "nothing of a failed chain is sent";
    }
  }
}

TEST_F(PluginSendChainTest, TheOutboxsWorkerWaitsForTheChainWhileTheMainThreadAnswers) {
  PluginSendChain chain(manager);
  enable(*manager, kSample, true);
  OutboxRow row;
  row.rowid = 3;
  const QByteArray data = messageFrom("ann@example.org");
  std::optional<QByteArray> replaced;
  Error passed;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    passed = chain.pass(row, nullptr, data, &replaced);
    done = true;
  });
  const bool answered = pumpUntil([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(passed.ok()) << passed.description.toStdString();
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(*replaced, "X-Sample: sent through the sample\r\n" + data);

  // Switched off: the outbox sends as built, without asking.
  enable(*manager, kSample, false);
  EXPECT_FALSE(chain.active());
}

}  // namespace
}  // namespace skylark
