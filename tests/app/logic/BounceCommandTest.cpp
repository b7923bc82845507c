// Messages ▸ Bounce against the loopback SMTP server: each sender gets its report from the
// receiving address, each message goes to the Trash once its own report went, and a failure or a
// refusal leaves that message alone and says so once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include "accounts/AccountTestSupport.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/logic/BounceCommand.h"
#include "model/AddressModel.h"
#include "model/LightModelExtension.h"
#include "support/TestServers.h"
#include "platform/foundation/MainQueue.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using testing::TestServers;

// Picks both the server account the test signs in with and the address that ownAddresses reports,
// so the two must come from the same number.
constexpr int kUser = 199;

// Builds a received message in memory only. The sender, recipient and subject go into the extended
// detail, which is why it starts from initVoidExtended.
LightModelPtr incoming(const AccountModelPtr& account, const QString& sender, const QString& subject, const QString& to) {
  LightModelPtr m = LightModel::initVoidExtended();
  m->setAcc(account);
  m->setIsLocal(false);
  const DetailPtr d = m->extReal();
  d->addr.set(AddressModel::initWithMailName(sender, QString()));
  d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(to, QString())});
  d->_subject.set(subject);
  return m;
}

// Renders the message as raw mail with CRLF line ends. It needs a sender and at least one
// recipient, since both are dereferenced. Any extra text is inserted among the headers, so it must
// consist of whole lines ending in CRLF. The Message-ID is the subject in hex, "One" giving
// 4f6e65, so different subjects get different IDs.
QByteArray sourceOf(const LightModelPtr& m, const QByteArray& extra = {}) {
  return "From: " + m->addr()->mail()->toUtf8() + "\r\nTo: " + m->to().first()->mail()->toUtf8() +
         "\r\nSubject: " + m->subjectString().toUtf8() + "\r\nMessage-ID: <" + m->subjectString().toUtf8().toHex() +
         "@example.com>\r\n" + extra + "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\n\r\nBuy now.\r\n";
}

// Records what the command does through its ports. The port functions capture this object, so it
// has to outlive the command; the tests declare it first, which makes it the last of the two to be
// destroyed.
struct Fixture {
  QList<AlertSpec> asked;
  QList<std::function<void(int)>> answers;
  QList<LightModelPtr> trashed;
  QList<QPair<QString, QString>> told;
  QStringList logged;
  int sends = 0;
  QHash<LightModelPtr, QByteArray> sources;

  // With real set, a report goes through sendOverSmtp to the test server; otherwise sending
  // succeeds at once. Both ways count the attempt before its outcome is known, so refused sends
  // are included in sends.
  BounceCommand::Ports ports(bool real) {
    BounceCommand::Ports p;
    // The question is not answered here. Its callback is kept so that a test can choose a button
    // later by calling answers[n] with the button's index.
    p.ask = [this](const AlertSpec& a, std::function<void(int)> done) {
      asked << a;
      answers << std::move(done);
    };
    // A message without an entry in sources yields an empty array rather than nullopt, so tests
    // register the source of what they mean to bounce.
    p.raw = [this](const LightModelPtr& m) -> std::optional<QByteArray> { return sources.value(m); };
    if (real) {
      p.send = [this](const AccountModelPtr& account, const ProviderPtr& provider, const MCOAddress& from, const MCOAddress& to,
                      const QByteArray& data) {
        ++sends;
        return BounceCommand::sendOverSmtp(account, provider, from, to, data);
      };
    } else {
      p.send = [this](auto&&...) {
        ++sends;
        return Error::none();
      };
    }
    p.trash = [this](const QList<LightModelPtr>& list) { trashed << list; };
    p.tell = [this](const QString& text, const QString& informative) { told << qMakePair(text, informative); };
    p.ownAddresses = [] { return QSet<QString>{testing::TestServers::userAt(kUser) + QStringLiteral("@example.org")}; };
    p.log = [this](const QString& line) { logged << line; };
    return p;
  }
};

TEST(BounceCommand, TheConfirmationNamesTheCountAndCancelSendsNothing) {
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("me@example.org"));
  Fixture f;
  const auto command = std::make_shared<BounceCommand>(f.ports(false));
  command->BounceMessages({});
  EXPECT_TRUE(f.asked.isEmpty()) << "nothing selected: no question";
  const LightModelPtr one = incoming(account, QStringLiteral("sam@example.com"), QStringLiteral("Pills"), QStringLiteral("me@example.org"));
  f.sources[one] = sourceOf(one);
  command->BounceMessages({one});
  // The same message three times still counts as three in the question.
  command->BounceMessages({one, one, one});
  ASSERT_EQ(f.asked.size(), 2);
  EXPECT_EQ(f.asked[0].messageText, QStringLiteral("Are you sure you want to bounce the selected message to its sender?"));
  EXPECT_EQ(f.asked[1].messageText, QStringLiteral("Are you sure you want to bounce the 3 selected messages to its sender?"));
  EXPECT_EQ(f.asked[0].informativeText, QStringLiteral("The sender will receive a reply indicating your email address was invalid"));
  EXPECT_EQ(f.asked[0].buttons, (QStringList{QStringLiteral("Bounce"), QStringLiteral("Cancel")}));
  // The number is the position in the buttons list checked above: 0 is Bounce, 1 is Cancel.
  f.answers[0](1);  // Cancel
  f.answers[1](1);
  // The condition never holds, so the queue is pumped for the full 50 ms. That gives a send
  // wrongly started after Cancel the time to show up in the counts below.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(f.sends, 0);
  EXPECT_TRUE(f.trashed.isEmpty());
}

// Three messages, the second's sender refused by the server and the fourth a mailing list's:
// the first and third get their reports and go to the Trash, the others stay, one summary.
TEST(BounceCommand, EachMessageIsTrashedOnceItsReportWentAndAFailureLeavesOnlyItsOwn) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::serverAccount(kUser);
  const QString me = account->mail();
  Fixture f;
  const auto command = std::make_shared<BounceCommand>(f.ports(true));
  // The time in the addresses keeps this run's reports apart from mail spooled for an earlier run,
  // which the lookup by recipient would otherwise find.
  const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
  const QString first = QStringLiteral("first-%1@example.com").arg(tag), third = QStringLiteral("third-%1@example.com").arg(tag);
  QList<LightModelPtr> messages{
      incoming(account, first, QStringLiteral("One"), me),
      incoming(account, QStringLiteral("reject-rcpt-%1@example.com").arg(tag), QStringLiteral("Two"), me),
      incoming(account, third, QStringLiteral("Three"), QStringLiteral("x@example.net")),
      incoming(account, QStringLiteral("list-%1@example.com").arg(tag), QStringLiteral("Four"), me),
  };
  // The third reached the user as a hidden copy.
  messages[2]->extReal()->bcc.set(QList<AddressPtr>{AddressModel::initWithMailName(me, QString())});
  // Only the fourth message carries a List-Id header, and that is what marks it as list mail.
  for (const LightModelPtr& m : messages) f.sources[m] = sourceOf(m, m == messages[3] ? "List-Id: <news.example.com>\r\n" : "");
  command->BounceMessages(messages);
  ASSERT_EQ(f.asked.size(), 1);
  f.answers[0](0);
  // The summary is awaited because sending goes on after the answer; the checks below rely on the
  // whole batch being finished by then.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return f.told.size() == 1; }, testing::kWaitBound));
  // Message two was attempted and refused, message four was never attempted, and neither may reach
  // the Trash. The order follows the selection.
  EXPECT_EQ(f.trashed, (QList<LightModelPtr>{messages[0], messages[2]}));
  EXPECT_EQ(f.told[0].first, QStringLiteral("2 of 4 messages were bounced."));
  EXPECT_TRUE(f.told[0].second.contains(QStringLiteral("Two")));
  EXPECT_TRUE(f.told[0].second.contains(QStringLiteral("Four")));
  EXPECT_FALSE(f.told[0].second.contains(QStringLiteral("One")));
  // One, Two and Three make three attempts; the refused recipient of Two is counted as well.
  EXPECT_EQ(f.sends, 3) << "the list's message is refused before anything goes";
  EXPECT_EQ(f.logged.size(), 2);

  for (const QString& sender : {first, third}) {
    QByteArray data;
    QJsonObject meta;
    ASSERT_TRUE(accountstest::spooled(sender, &data, &meta)) << sender.toStdString();
    EXPECT_EQ(meta.value(QStringLiteral("mail_from")).toString(), me);
    EXPECT_EQ(meta.value(QStringLiteral("rcpt_tos")).toArray().size(), 1);
    EXPECT_TRUE(data.contains("Subject: Returned mail: User unknown"));
    EXPECT_TRUE(data.contains("From: " + me.toUtf8())) << "from the address that received it, also as a hidden copy";
    EXPECT_TRUE(data.contains("Final-Recipient: RFC822; " + sender.toUtf8()));
    EXPECT_TRUE(data.contains("Content-Type: message/rfc822"));
  }
}

}  // namespace
}  // namespace skylark
