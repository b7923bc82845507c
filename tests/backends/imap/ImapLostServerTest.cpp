// A server lost under a synced account (the connection refused from then on): the account's
// failed checks put it in error with the cause the user reads, and a good check clears it.
#include <future>

#include "ImapLiveAccount.h"
#include "accounts/AccountServices.h"
#include "accounts/InternetCheck.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

TEST(ImapLostServer, TheAccountSaysWhyItIsInErrorUntilTheServerIsBack) {
  SKYLARK_REQUIRE_SERVERS();
  InternetCheck::sharedInternet().setInternetyx(true);
  InternetCheck::sharedInternet().setSleeping(false);
  auto admin = freshMailbox(72);
  appendNumbered(*admin, QStringLiteral("INBOX"), 5, QStringLiteral("lost"));
  auto proxy = std::make_unique<FaultProxy>();
  ASSERT_TRUE(proxy->start({}));
  const int port = proxy->port;
  LiveAccount live;
  ASSERT_TRUE(live.start(72, port));
  const FolderPtr inbox = live.account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(live.account->backend()->FirstRoundFetch().ok());
  EXPECT_FALSE(live.account->isInError());
  EXPECT_TRUE(live.account->errorText().isEmpty());

  // The server goes away: its connections close and its port refuses every new one.
  proxy.reset();
  auto check = [&] {
    auto run = std::async(std::launch::async, [&] { return live.account->backend()->RefreshMails(inbox); });
    EXPECT_TRUE(live.waitFor([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return run.get();
  };
  for (int i = 0; i < 3 && !live.account->isInError(); ++i) EXPECT_FALSE(check().ok());
  ASSERT_TRUE(live.account->isInError());
  EXPECT_EQ(live.env.count(kErrorAccount), 1);
  const QString text = live.account->errorText();
  // The system's own words for the refusal, not the generic words of a failed connection again.
  EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot connect to the server: Could not connect to 127.0.0.1 port %1").arg(port)))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("Connection refused"))) << text.toStdString();
  EXPECT_TRUE(live.account->accountUserNamePlusCounts().endsWith(QStringLiteral(" - ") + text));

  // The server back on the same port: the next good check clears the error and its words.
  FaultProxy back;
  ASSERT_TRUE(back.start({}, {QStringLiteral("--port"), QString::number(port)}));
  ASSERT_EQ(back.port, port);
  EXPECT_TRUE(check().ok());
  EXPECT_FALSE(live.account->isInError());
  EXPECT_TRUE(live.account->errorText().isEmpty());
  EXPECT_EQ(live.env.count(kNoErrorAccount), 1);
}

}  // namespace
