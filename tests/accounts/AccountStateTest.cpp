// Account state: error counting while online and awake, the progress text, the colour, the marks
// of the user's changes, and the connectivity flags with their delayed report.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/InternetCheck.h"
#include "model/FolderModel.h"
#include "platform/foundation/FakeClock.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// Sets the process-wide network flags for one test. The destructor puts them back to online and
// awake, also when an ASSERT leaves the test early, because a flag left down would stop error
// counting in the tests that follow.
struct NetworkScope {
  NetworkScope(bool up, bool asleep) {
    InternetCheck::sharedInternet().setInternetyx(up);
    InternetCheck::sharedInternet().setSleeping(asleep);
  }
  ~NetworkScope() {
    InternetCheck::sharedInternet().setInternetyx(true);
    InternetCheck::sharedInternet().setSleeping(false);
  }
};

// Four errors give a count of 3: the third one enters the error state and posts the notice, and
// the fourth changes nothing. Of the two resets only the first ends an error state, so only one
// notice of recovery goes out.
TEST(AccountState, ErrorCountingOnlineAndAwake) {
  AccountEnv env;
  NetworkScope net(true, false);
  auto a = newAccount(QStringLiteral("e@example.org"));
  for (int i = 0; i < 4; ++i) a->addInError();
  EXPECT_EQ(a->errorCount(), 3);
  EXPECT_TRUE(a->isInError());
  EXPECT_EQ(env.count(kErrorAccount), 1);
  a->resetInError();
  a->resetInError();
  EXPECT_EQ(env.count(kNoErrorAccount), 1);
  EXPECT_FALSE(a->isInError());
}

// Takes the error text through its stages: silent below the third failure, then the cause of the
// latest failure, then empty again after a reset.
TEST(AccountState, ErrorTextSaysTheLastCause) {
  AccountEnv env;
  NetworkScope net(true, false);
  auto a = newAccount(QStringLiteral("t@example.org"));
  const Error refused = makeMailError(MailErrorConnection, QStringLiteral("Connection refused"));
  const Error stalled = mailErrorSaying(MailErrorTimeout, mailTextStalled());
  a->addInError(refused);
  a->addInError(refused);
  // Below the third failure the account is not in error and says nothing.
  EXPECT_TRUE(a->errorText().isEmpty());
  EXPECT_EQ(a->accountUserNamePlusCounts(), QStringLiteral("t@example.org"));
  // The third failure has another cause than the first two, so the text shows that the last cause
  // is reported and not the first or the most frequent.
  a->addInError(stalled);
  EXPECT_EQ(a->errorText(), QStringLiteral("Cannot connect to the server: The server stopped answering."));
  EXPECT_EQ(a->accountUserNamePlusCounts(),
            QStringLiteral("t@example.org - Cannot connect to the server: The server stopped answering."));
  a->resetInError();
  EXPECT_TRUE(a->errorText().isEmpty());
  // A failed connection says the system's reason, not the generic words again.
  for (int i = 0; i < 3; ++i) a->addInError(refused);
  EXPECT_EQ(a->errorText(), QStringLiteral("Cannot connect to the server: Connection refused"));
  a->resetInError();
  // A refused log-in enters the error state at once, with the server's words on one bounded line.
  a->directlyInError(makeMailError(MailErrorAuthentication, QStringLiteral("NO [AUTHENTICATIONFAILED]\r\n") + QString(500, QLatin1Char('x'))));
  // The server's reply holds a line break and 500 more characters. The break must come out as a
  // single space, and the limit of 200 applies to the whole text, including the words put in front
  // of the reply.
  const QString text = a->errorText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot connect to the server: The server refused the user name or password. NO [AUTHENTICATIONFAILED] x"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QLatin1Char('\n')));
  EXPECT_LE(text.size(), 200);
  // Without a cause the account still says what is wrong.
  a->resetInError();
  // The reset before this call has dropped the refused log-in, so no old cause may appear in the
  // text.
  a->directlyInError();
  EXPECT_EQ(a->errorText(), QStringLiteral("Cannot connect to the server"));
}

// Runs the three combinations in which the network is down, the machine is asleep, or both. Five
// errors would be more than enough for the error state, and directlyInError() skips the counting,
// yet neither has any effect. GoOn() is false for the same reason.
TEST(AccountState, NoErrorsCountedWhileDownOrAsleep) {
  for (const auto& [up, asleep] : {std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
    AccountEnv env;
    NetworkScope net(up, asleep);
    auto a = newAccount(QStringLiteral("d@example.org"));
    for (int i = 0; i < 5; ++i) a->addInError();
    a->directlyInError();
    EXPECT_EQ(a->errorCount(), 0);
    EXPECT_FALSE(a->isInError());
    EXPECT_FALSE(a->GoOn());
    EXPECT_EQ(env.count(kErrorAccount), 0);
  }
}

// The suffix appears for 450 of 1000, which is 45%, and not for 0, 5, 900 or 1000. Progress is
// thus shown only in the middle range, and close to the start or the end the name stands alone.
TEST(AccountState, ProgressText) {
  struct Case {
    qint64 local, online;
    const char* suffix;
  };
  const QList<Case> cases = {{450, 1000, " - Initialization 45% - 450/1000"}, {900, 1000, ""}, {5, 1000, ""},
                             {1000, 1000, ""}, {0, 1000, ""}};
  for (const Case& c : cases) {
    AccountEnv env;
    auto a = newAccount(QStringLiteral("pr@example.org"));
    auto f = FolderModel::init();
    f->setRowid(1);
    f->setName(QStringLiteral("INBOX"));
    f->setAcc(std::static_pointer_cast<FolderAccount>(a));
    a->AddAccFolder(f);  // not fetched yet
    a->setCounts(c.local, c.online);
    // The flag and the unfetched folder are the same in every case, so the counts alone decide
    // whether the suffix is shown.
    a->setFirstUpdateCycleToShowPercentOfCompleteness(true);
    EXPECT_EQ(a->accountUserNamePlusCounts(), QStringLiteral("pr@example.org") + QString::fromLatin1(c.suffix)) << c.local;
  }
}

// Choice 1 takes the colour from the picture, choice 0 gives a fully transparent colour, and
// choice 2 without a stored colour gives a faint one with an alpha of about 0.1.
TEST(AccountState, ColourByChoice) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("col@example.org"));
  a->updateSettings([](AccountSettings& s) {
    s.colorAccountChoose = 1;
    s.profileIcon = QImage(4, 4, QImage::Format_ARGB32);
    s.profileIcon.fill(Qt::red);
  });
  const QColor first = a->color();
  // After the first color() the settings hold a valid colour, and a second call must return the
  // same one.
  EXPECT_TRUE(a->settings().colorAccount.isValid());
  EXPECT_EQ(a->color(), first);
  a->updateSettings([](AccountSettings& s) { s.colorAccountChoose = 0; });
  EXPECT_EQ(a->color().alpha(), 0);
  a->updateSettings([](AccountSettings& s) { s.colorAccountChoose = 2; s.colorAccount = QColor(); });
  EXPECT_NEAR(a->color().alphaF(), 0.1, 0.01);
}

// The marks for unread and for starred are separate sets of row ids: marking 42 as unread does not
// make it starred, and removing a mark affects only its own set.
TEST(AccountState, UserChangeMarksByRowId) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("mk@example.org"));
  a->setUserUnreading(42);
  EXPECT_TRUE(a->isUnreadingByUser(42));
  EXPECT_FALSE(a->isStarringByUser(42));
  a->removeUserUnreading(42);
  EXPECT_FALSE(a->isUnreadingByUser(42));
  a->setUserStarring(7);
  EXPECT_TRUE(a->isStarringByUser(7));
}

// Pending calls on the fake clock are counted instead of waiting for a timer. Two starts of one
// account leave one call, and starting the aggregate adds none, so the count stays at 1.
TEST(AccountState, RedoTimerIsMadeOnceAndNeverForTheAggregate) {
  AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  // The clock is put into the services before the account is made, so the account's timer lands on
  // it and not on a real one.
  env.install([&](AccountServices& s) { s.clock = clock; });
  auto a = newAccount(QStringLiteral("t@example.org"));
  a->StartUpdate();
  a->StartUpdate();
  EXPECT_EQ(clock->pendingCalls(), 1u);
  auto all = AccountModel::create(AccountKind::Base);
  all->CreateAll();
  all->StartUpdate();
  EXPECT_EQ(clock->pendingCalls(), 1u);
}

// The flag and the report are separate: NoConnection() clears Internet() at once, but the notice
// waits. A drop of 2 seconds followed by Connection() is never reported, even after 10 more
// seconds, while one that lasts 5 seconds is.
TEST(InternetCheckTest, ShortDropIsNotReported) {
  AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  InternetCheck& net = InternetCheck::sharedInternet();
  net.setClock(clock);
  net.NoConnection();
  EXPECT_FALSE(net.Internet());
  clock->advance(std::chrono::seconds(2));
  net.Connection();
  clock->advance(std::chrono::seconds(10));
  EXPECT_EQ(env.count(kInternetDown), 0);
  EXPECT_EQ(env.count(kInternetUp), 1);
  EXPECT_EQ(env.count(kHideErrorMessage), 1);

  // The counts run on through the whole test, so the 1 expected here is the first report of a lost
  // network, and the same 1 after the sleep shows that no second one came.
  net.NoConnection();
  clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(env.count(kInternetDown), 1);
  EXPECT_EQ(env.count(kShowErrorMessage), 1);

  net.setSleeping(true);
  net.NoConnection();
  clock->advance(std::chrono::seconds(30));
  EXPECT_EQ(env.count(kInternetDown), 1);  // going to sleep is no lost network
  net.setSleeping(false);
  net.setInternetyx(true);
  // The connectivity object is shared by the whole process, so the fake clock must be taken out
  // again; later tests would otherwise wait on a clock that nobody advances.
  net.setClock(nullptr);
}

}  // namespace
}  // namespace skylark
