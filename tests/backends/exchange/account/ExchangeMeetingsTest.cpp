// Meeting answers of an Exchange account against the loopback stand-in (tests/servers/ews_server.py):
// an invitation's download keeps its calendar item and times; accept, tentative and decline each
// leave the organiser one reply and the calendar item answered; a reply whose answer was lost and a
// second press leave one reply; a change key made stale elsewhere is read again; a refusal sends nothing.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>
#include <QJsonObject>

#include <optional>

#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeMeetings.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "support/ExchangeAccountOpen.h"
#include "support/ExchangeStandIn.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

class ExchangeMeetingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(standIn.start(key));
    details.emplace(key);
    ASSERT_TRUE(skylark::testing::openExchangeAccount(standIn, account));
  }
  void TearDown() override {
    // The meetings object was built on the account and goes first; the account closes its database
    // before it is released, and the server stops last.
    meetings.reset();
    if (account) EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
    details.reset();
    standIn.stop();
  }
  // An invitation delivered to the Inbox: its calendar item's id.
  QString invite(const char* id) {
    const QJsonObject made = standIn.server.control(QStringLiteral("invite"), {{"id", id}, {"subject", QStringLiteral("Meeting %1").arg(id)}});
    return made.value(QStringLiteral("calendar")).toString();
  }
  // Reads the key over a connection of its own, apart from the object under test, so the tests can
  // compare it with what respond() returned. An item that is not found gives an empty string.
  QString keyOf(const QString& calendar) {
    Error e;
    auto link = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Test")));
    const auto item = link->ews()->calendarResponse(calendar, &e);
    link->disconnect();
    return item ? item->changeKey : QString();
  }
  // The replies the organisers received for the calendar item, by element name.
  QStringList repliesFor(const QString& calendar) const {
    QStringList out;
    for (const QJsonValue& r : standIn.server.control(QStringLiteral("replies")).value(QStringLiteral("replies")).toArray())
      if (r.toObject().value(QStringLiteral("calendar")).toString() == calendar) out << r.toObject().value(QStringLiteral("element")).toString();
    return out;
  }
  // The server's record of how the item was answered, apart from the replies sent; an item it does
  // not list gives an empty string.
  QString responseOf(const QString& calendar) const {
    return standIn.server.control(QStringLiteral("replies")).value(QStringLiteral("responses")).toObject().value(calendar).toString();
  }
  // Made on first use and kept for the rest of the test, so a second press goes through the same
  // object as the first.
  ExchangeMeetings& link() {
    if (!meetings) meetings = std::make_unique<ExchangeMeetings>(account);
    return *meetings;
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  skylark::testing::ExchangeStandIn standIn;
  std::optional<skylark::testing::ProgramDetails> details;
  std::shared_ptr<ExchangeAccount> account;
  std::unique_ptr<ExchangeMeetings> meetings;
};

TEST_F(ExchangeMeetingsTest, AnInvitationKeepsItsCalendarItemAndTimes) {
  const QString calendar = invite("AAMkInviteA");
  ASSERT_FALSE(calendar.isEmpty());
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const ExchangeFolderReport report = account->SyncFolder(inbox);
  ASSERT_FALSE(report.error) << report.error.description.toStdString();
  LightModelPtr invitation;
  // The invitation is found by its subject, which invite() builds from the id.
  for (const LightModelPtr& r : inbox->Messages())
    if (r->subjectString() == QStringLiteral("Meeting AAMkInviteA")) invitation = r;
  ASSERT_TRUE(invitation);
  // As the store holds it, for the conversation to read.
  const QVariantMap m = invitation->meeting().value_or(QVariantMap{});
  EXPECT_EQ(m.value("calendarid").toString(), calendar);
  EXPECT_EQ(m.value("calendarchangekey").toString(), keyOf(calendar));
  EXPECT_EQ(m.value("startdate").toDateTime(), QDateTime(QDate(2027, 1, 5), QTime(9, 0), Qt::UTC));
  EXPECT_EQ(m.value("enddate").toDateTime(), QDateTime(QDate(2027, 1, 5), QTime(10, 0), Qt::UTC));
  // The invitation and three other mails, which the loop below needs to show that only the
  // invitation carries meeting data.
  EXPECT_EQ(inbox->Messages().size(), 4);
  for (const LightModelPtr& r : inbox->Messages())
    if (r != invitation) EXPECT_FALSE(r->meeting().has_value()) << "plain mail has no meeting data";
}

TEST_F(ExchangeMeetingsTest, EachAnswerLeavesTheOrganiserOneReply) {
  // The code is what respond() takes; the other three are what the server must have recorded for
  // it. The calls differ only in code and item, yet the tentative reply alone is expected to be
  // saved as a copy as well as sent.
  struct Case { int code; const char* element; const char* response; const char* disposition; };
  const Case cases[] = {{1, "AcceptItem", "Accept", "SendOnly"},
                        {3, "TentativelyAcceptItem", "Tentative", "SendAndSaveCopy"},
                        {2, "DeclineItem", "Decline", "SendOnly"}};
  int n = 0;
  for (const Case& c : cases) {
    // A new item for each case, AAMkInvite1 to AAMkInvite3, so that one answer cannot be taken for
    // a change of another.
    const QString calendar = invite(QStringLiteral("AAMkInvite%1").arg(++n).toUtf8().constData());
    const ExchangeMeetings::Answer a = link().respond(c.code, calendar, keyOf(calendar), QStringLiteral("<p>Yes</p>"), false);
    EXPECT_FALSE(a.failed) << c.element << ": " << a.error.toStdString();
    EXPECT_EQ(a.items, 1) << c.element;
    EXPECT_FALSE(a.already);
    // keyOf() is asked again after the reply, so this fails if respond() hands back the key it was
    // given and the answer has changed it.
    EXPECT_EQ(a.changeKey, keyOf(calendar)) << "the calendar item's new key";
    EXPECT_EQ(repliesFor(calendar), QStringList{QString::fromLatin1(c.element)});
    EXPECT_EQ(responseOf(calendar), QString::fromLatin1(c.response));
  }
  // The list holds the replies of all three items in the order they were sent, so entry i belongs
  // to cases[i].
  const QJsonArray all = standIn.server.control(QStringLiteral("replies")).value(QStringLiteral("replies")).toArray();
  ASSERT_EQ(all.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].toObject().value("disposition").toString(), QString::fromLatin1(cases[i].disposition));
    EXPECT_EQ(all[i].toObject().value("organizer").toString(), QStringLiteral("carol@corp.example"));
  }
}

TEST_F(ExchangeMeetingsTest, ALostAnswerAndASecondPressLeaveOneReply) {
  const QString calendar = invite("AAMkInviteLost");
  const QString key = keyOf(calendar);
  // The server still carries out the next CreateItem but its answer does not arrive, so the client
  // cannot tell whether the reply went out.
  ASSERT_FALSE(standIn.server.control(QStringLiteral("drop_reply"), {{"op", "CreateItem"}}).isEmpty());
  const ExchangeMeetings::Answer lost = link().respond(1, calendar, key, QStringLiteral("<p>Yes</p>"), false);
  // An outcome that is not known is reported as such, with no item counted, even though the server
  // has the reply.
  EXPECT_TRUE(lost.unknown) << lost.error.toStdString();
  EXPECT_EQ(lost.items, 0);
  EXPECT_EQ(repliesFor(calendar).size(), 1) << "the server carried it out";

  // The second press, with the stale key of the download: the item's answer is read first.
  const ExchangeMeetings::Answer second = link().respond(1, calendar, key, QStringLiteral("<p>Yes</p>"), true);
  EXPECT_FALSE(second.failed) << second.error.toStdString();
  EXPECT_TRUE(second.already);
  // One item is counted although this press sent nothing: the reply found on the server stands for
  // it.
  EXPECT_EQ(second.items, 1);
  EXPECT_EQ(second.changeKey, keyOf(calendar));
  EXPECT_EQ(repliesFor(calendar).size(), 1) << "no second reply";

  // A different answer afterwards is a change of mind: sent, with the item's current key.
  const ExchangeMeetings::Answer changed = link().respond(2, calendar, second.changeKey, QStringLiteral("<p>No</p>"), false);
  EXPECT_FALSE(changed.failed) << changed.error.toStdString();
  // The first entry is the reply whose answer was lost, the second the change of mind. The outer
  // parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(repliesFor(calendar), (QStringList{QStringLiteral("AcceptItem"), QStringLiteral("DeclineItem")}));
}

TEST_F(ExchangeMeetingsTest, AStaleChangeKeyIsReadAgainAndTheReplySentOnce) {
  const QString calendar = invite("AAMkInviteStale");
  // Read before the item is touched, so the key passed to respond() is one the server no longer
  // accepts.
  const QString old = keyOf(calendar);
  ASSERT_FALSE(standIn.server.control(QStringLiteral("touch_calendar"), {{"id", calendar}}).isEmpty());
  const ExchangeMeetings::Answer a = link().respond(3, calendar, old, QStringLiteral("<p>Maybe</p>"), false);
  EXPECT_FALSE(a.failed) << a.error.toStdString();
  EXPECT_EQ(a.items, 1);
  EXPECT_EQ(repliesFor(calendar), QStringList{QStringLiteral("TentativelyAcceptItem")});
  // One stale entry in the server's log means the old key was refused once and the retry used a
  // fresh one; with no entry the test would not have reached that path.
  EXPECT_EQ(standIn.server.log().filter(QStringLiteral("stale")).size(), 1) << standIn.server.log().join('\n').toStdString();
}

TEST_F(ExchangeMeetingsTest, ARefusalSendsNothingAndSaysWhy) {
  const QString calendar = invite("AAMkInviteRefused");
  // The next CreateItem is answered with this error code and text instead of being carried out.
  ASSERT_FALSE(standIn.server.control(QStringLiteral("fail"), {{"op", "CreateItem"}, {"code", "ErrorSendAsDenied"},
                                                               {"text", "The user has no right to send as this mailbox."}}).isEmpty());
  const ExchangeMeetings::Answer a = link().respond(1, calendar, keyOf(calendar), QStringLiteral("<p>Yes</p>"), false);
  EXPECT_TRUE(a.failed);
  // A refusal is a definite answer, unlike the lost one above, so the outcome is not left open.
  EXPECT_FALSE(a.unknown);
  EXPECT_EQ(a.items, 0);
  // The server's own words must reach the error text, not just the fact that it failed.
  EXPECT_TRUE(a.error.contains(QStringLiteral("no right to send"))) << a.error.toStdString();
  EXPECT_TRUE(repliesFor(calendar).isEmpty());
  // The calendar item still counts as unanswered, so the refusal left no trace on it either.
  EXPECT_EQ(responseOf(calendar), QStringLiteral("NoResponseReceived"));
}

}  // namespace
}  // namespace skylark
