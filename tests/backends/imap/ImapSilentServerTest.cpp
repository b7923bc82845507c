// A server that stops answering under a synced account: the account's check waits one stall
// window on it, then ends with the error the account shows at once; the folders after it, the
// pool's re-runs and the account's other steps do not each wait again. Once the server answers,
// the next check after the pool's hold clears it.
#include <QFile>

#include <chrono>
#include <future>

#include "ImapContentFixture.h"
#include "ImapLiveAccount.h"
#include "backends/imap/ImapMessageContent.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/InternetCheck.h"
#include "accounts/SLQueue.h"
#include "platform/mail/MailError.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kUser = 124;         // a mailbox no other test uses: suites run side by side
constexpr int kReadMs = 20000;     // one read's time-out: never what ends these waits
constexpr int kStallMs = 1000;     // the stall window, lowered from the program's minute

void writeRules(const QString& path, const QStringList& rules) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(rules.join(QLatin1Char('\n')).toUtf8() + "\n");
}

// The pool's connections, made by the first poll, take the lowered limits at their next link.
void lowerLimits(ImapAccountObject& account) {
  for (const ConnectionPtr& c : account.connQueue()->connections()) {
    if (const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c); imap && imap->session()) {
      imap->session()->setTimeLimitsForTesting(kReadMs, kStallMs);
      imap->session()->disconnect();
    }
  }
}

// The fault proxy in front of the main Dovecot, its rules in a file the test rewrites.
QString startProxy(FaultProxy& proxy) {
  const QString rules = proxy.logDir.filePath(QStringLiteral("rules"));
  writeRules(rules, {});
  EXPECT_TRUE(proxy.start({}, {QStringLiteral("--rules-file"), rules}));
  return rules;
}

TEST(ImapSilentServer, OneStallEndsTheCheckWithTheAccountsErrorAndTheNextCheckClearsIt) {
  SKYLARK_REQUIRE_SERVERS();
  InternetCheck::sharedInternet().setInternetyx(true);
  InternetCheck::sharedInternet().setSleeping(false);
  auto admin = freshMailbox(kUser);
  appendNumbered(*admin, QStringLiteral("INBOX"), 3, QStringLiteral("silent"));
  // Folders checked before the INBOX, each of which would wait its own window.
  for (const QString& name : {QStringLiteral("Archive"), QStringLiteral("Notes"), QStringLiteral("Later")}) {
    ASSERT_TRUE(admin->createFolder(name).ok());
    appendNumbered(*admin, name, 1, name);
  }
  FaultProxy proxy;
  const QString rules = startProxy(proxy);
  ASSERT_GT(proxy.port, 0);

  LiveAccount live;
  ASSERT_TRUE(live.start(kUser, proxy.port));
  const std::shared_ptr<ImapAccountObject> account = live.account;
  ASSERT_TRUE(account->backend() && account->connQueue());
  ASSERT_FALSE(account->isInError());
  lowerLimits(*account);

  auto poll = [&] {
    auto run = std::async(std::launch::async, [&] { return account->backend()->FoldersPoll(); });
    EXPECT_TRUE(live.waitFor([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return run.get();
  };

  // Silent from here: every command swallowed, every link left open.
  writeRules(rules, {QStringLiteral(":*:SILENT")});
  const qsizetype before = proxy.commands("").size();
  const auto began = std::chrono::steady_clock::now();
  const Error e = poll();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const qsizetype sent = proxy.commands("").size() - before;
  EXPECT_TRUE(mailServerStoppedAnswering(e)) << e.description.toStdString();
  EXPECT_EQ(sent, 1) << "one command waited on the silent server, then the check ended:\n"
                     << proxy.commands("").mid(before).join('\n').toStdString();
  EXPECT_TRUE(account->isInError()) << "the account says so after the one check";
  EXPECT_TRUE(account->errorText().contains(e.description)) << account->errorText().toStdString();
  // For the note's arithmetic: one window (lowered here) and the check's own work.
  std::cerr << "silent server to the account's error: " << seconds << " s with a " << kStallMs << " ms window\n";

  // Answering again: the next check, when the account's timer brings it after the pool's hold,
  // is the server's.
  writeRules(rules, {});
  live.clock->advance(SLQueue::kStallHold);
  EXPECT_TRUE(poll().ok());
  EXPECT_FALSE(account->isInError());
  EXPECT_TRUE(account->errorText().isEmpty());
}

// The account's whole run against a server that stopped answering: the inbox check, the folder
// list, the all-folders check and five bodies the user opens. The first command that meets the
// fault waits its window; every later step ends with the same error at once, nothing more sent.
struct StallRow {
  const char* name;
  int user;             // a mailbox of its own: the rows run side by side
  const char* rule;     // the proxy's rule from the moment the server stops answering
  QByteArray verb;      // the command the fault meets first ("": the first of any)
};

class ImapStalledAccount : public ::testing::TestWithParam<StallRow> {};

TEST_P(ImapStalledAccount, AfterTheFirstStallNoStepOfTheAccountWaits) {
  SKYLARK_REQUIRE_SERVERS();
  const StallRow& row = GetParam();
  InternetCheck::sharedInternet().setInternetyx(true);
  InternetCheck::sharedInternet().setSleeping(false);
  auto admin = freshMailbox(row.user);
  appendNumbered(*admin, QStringLiteral("INBOX"), 1, QStringLiteral("first"));
  FaultProxy proxy;
  const QString rules = startProxy(proxy);
  ASSERT_GT(proxy.port, 0);
  LiveAccount live;
  ASSERT_TRUE(live.start(row.user, proxy.port));
  const std::shared_ptr<ImapAccountObject> account = live.account;
  // Five messages whose bodies are still to come when the server stops answering.
  account->updateSettings([](AccountSettings& s) { s.downloadBody = false; });
  const QList<uint32_t> uids = appendNumbered(*admin, QStringLiteral("INBOX"), 5, QStringLiteral("due"));
  ASSERT_TRUE(account->backend()->InboxPoll().ok());
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  QList<LightModelPtr> due;
  for (uint32_t uid : uids) {
    const LightModelPtr lm = inbox->MessageForUid(uid);
    ASSERT_TRUE(lm && !lm->excerptLoaded()) << uid;
    due << lm;
  }
  lowerLimits(*account);
  RecordingContentHooks hooks;
  MemoryOutbox outbox;
  RecordingSendNeighbours sendNeighbours;
  ImapSendMarks marks;
  ImapAccountBackend& backend = *account->backend();
  ImapMessageContent content(account, backend, backend.sync().check(), hooks, outbox, sendNeighbours, marks);

  writeRules(rules, {QString::fromLatin1(row.rule)});
  const qsizetype before = proxy.commands("").size(), beforeVerb = proxy.commands(row.verb).size();
  auto run = std::async(std::launch::async, [&] {
    QList<Error> steps;
    steps << backend.InboxPoll() << backend.UpdateAccFolders() << backend.FoldersPoll();
    for (const LightModelPtr& lm : due) steps << content.FetchBodyWithAcc(lm);
    return steps;
  });
  ASSERT_TRUE(live.waitFor([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const QList<Error> steps = run.get();
  ASSERT_EQ(steps.size(), 8);
  for (qsizetype i = 0; i < steps.size(); ++i)
    EXPECT_TRUE(mailServerStoppedAnswering(steps[i])) << "step " << i << ": " << steps[i].description.toStdString();
  const QList<QByteArray> sent = proxy.commands("").mid(before), met = proxy.commands(row.verb).mid(beforeVerb);
  EXPECT_EQ(met.size(), 1) << "one command met the fault:\n" << sent.join('\n').toStdString();
  EXPECT_TRUE(!sent.isEmpty() && !met.isEmpty() && sent.last() == met.first())
      << "no later step sent a command:\n" << sent.join('\n').toStdString();
  EXPECT_TRUE(account->isInError());
  for (const LightModelPtr& lm : due) EXPECT_FALSE(lm->excerptLoaded());
}

INSTANTIATE_TEST_SUITE_P(Servers, ImapStalledAccount,
                         ::testing::Values(StallRow{"silent_after_the_greeting", 233, ":*:SILENT", ""},
                                           StallRow{"trickled_select", 237, "SELECT:*:TRICKLE", "SELECT"}),
                         [](const ::testing::TestParamInfo<StallRow>& i) { return std::string(i.param.name); });

}  // namespace
