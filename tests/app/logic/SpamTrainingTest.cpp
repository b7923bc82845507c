// Training the spam filter from the message menu over a real IMAP account on the loopback Dovecot
// and the real bogofilter: the messages came in batches and keep no source of their own, so
// their texts are read from the server, off the main thread; 500 of them train in three
// children (200 a child), and the move to Spam comes once the texts are read.
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "LogicImapAccount.h"
#include "app/logic/MessageCommands.h"
#include "backends/imap/ImapBackendFixture.h"
#include "platform/foundation/MainQueue.h"
#include "scripting/BogofilterSpam.h"
#include "support/RequirePeer.h"
#include "support/SpamCorpus.h"

namespace skylark {
namespace {

constexpr int kUser = 247;
constexpr int kCount = 500;

bool waitFor(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(120)); }

// The real filter, with what the main thread would have done noted.
class WatchedSpam final : public SpamFilter {
 public:
  explicit WatchedSpam(std::shared_ptr<BogofilterSpam> real) : real_(std::move(real)) {}
  std::atomic<bool> onMainThread{false};
  std::atomic<int> texts{0};
  bool enabled() const override { return real_->enabled(); }
  void setEnabled(bool value) override { real_->setEnabled(value); }
  void ActivateSpamSieve() override {}
  void DeActivateSpamSieve() override {}
  void addToGoodMessages(const QList<QByteArray>& raw) override { heard(raw), real_->addToGoodMessages(raw); }
  void addToSpamMessages(const QList<QByteArray>& raw) override { heard(raw), real_->addToSpamMessages(raw); }

 private:
  void heard(const QList<QByteArray>& raw) {
    if (MainQueue::isMainThread()) onMainThread = true;
    texts += int(raw.size());
  }
  std::shared_ptr<BogofilterSpam> real_;
};

TEST(SpamTraining, FiveHundredImapMessagesTrainFromTheServersTextsOffTheMainThreadInThreeChildren) {
  SKYLARK_REQUIRE_SERVERS();
  if (!BogofilterSpam::installed()) SKYLARK_MISSING_PEER("bogofilter (scripts/setup-deps)");
  auto admin = testing::freshMailbox(kUser);
  QRandomGenerator random(500);
  QList<QByteArray> sent;
  for (int i = 1; i <= kCount; ++i) {
    sent << testing::corpusMessage(i, true, random, {}, QStringLiteral("train.test"));
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), sent.last(), 0, &uid).ok());
  }
  logictest::Bench bench;
  logictest::LiveImapAccount live(bench, kUser);
  ASSERT_TRUE(live.started);
  const FolderPtr inbox = live.account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(waitFor([&] { return inbox->Countx() == quint64(kCount); })) << inbox->Countx();
  QList<LightModelPtr> messages;
  for (qint64 uid : inbox->Uids())
    if (const LightModelPtr m = inbox->MessageForUid(uid)) messages << m;
  ASSERT_EQ(messages.size(), kCount);
  // What the fault was: no message of the batch has a source stored to train from.
  const std::optional<QString> stored = live.account->ExtendRfcForRowid(messages.first()->rowid());
  ASSERT_TRUE(!stored || stored->isEmpty());

  QTemporaryDir dir;
  BogofilterSpam::Options options;
  options.wordListFolder = dir.filePath(QStringLiteral("bogofilter"));
  const auto real = BogofilterSpam::create(options);
  real->setEnabled(true);
  const auto watched = std::make_shared<WatchedSpam>(real);
  QList<QPair<int, qint64>> moves;
  MessageCommandPorts ports;
  ports.spam = watched;
  ports.accountModel = [&](const AccountPtr&) { return live.account; };
  ports.moveToStandardFolder = [&](const QList<LightModelPtr>& list, qint64 code) { moves.append({int(list.size()), code}); };
  MessageCommands commands(ports);

  commands.TrainSpamSieveAsBad(messages);
  EXPECT_TRUE(moves.isEmpty()) << "the move waits until the texts are read";
  ASSERT_TRUE(waitFor([&] { return !moves.isEmpty(); }));
  EXPECT_EQ(moves, (QList<QPair<int, qint64>>{{kCount, kFolderSpam}}));
  EXPECT_EQ(watched->texts.load(), kCount) << "every message's text came from the server";
  EXPECT_FALSE(watched->onMainThread.load());
  real->drain();
  EXPECT_EQ(real->childrenStarted(), 3);
  for (const QByteArray& text : {sent.first(), sent[kCount / 2], sent.last()})
    EXPECT_EQ(real->trainedAs(text), BogofilterSpam::Kind::Spam);
}

}  // namespace
}  // namespace skylark
