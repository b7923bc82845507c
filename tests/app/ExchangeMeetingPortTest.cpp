// The meeting bar's port over an Exchange account on the loopback stand-in
// (tests/servers/ews_server.py): a press of the bar queues the answer and the organiser gets one
// reply, stored with the message; a reply whose answer was lost is recorded on the message, and the
// next press reads the calendar item's answer first and sends nothing more.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

#include "accounts/AccountTestSupport.h"
#include "app/window/ExchangeMeetingPort.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "support/ExchangeAccountOpen.h"
#include "support/ExchangeStandIn.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using skylark::testing::waitFor;

class ExchangeMeetingPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(standIn.start(key));
    details.emplace(key);
    ASSERT_TRUE(skylark::testing::openExchangeAccount(standIn, account));
  }
  void TearDown() override {
    if (port) {
      bool idle = false;
      port->whenIdle([&idle] { idle = true; });
      EXPECT_TRUE(pump([&] { return idle; }));
      port.reset();
    }
    if (account) {
      EXPECT_TRUE(account->CloseDb().ok());
    }
    account.reset();
    details.reset();
    standIn.stop();
  }
  template <class C>
  bool pump(C&& condition) {
    return skylark::testing::pumpUntil(condition);
  }
  // The invitation delivered and synced: as the conversation hands it to the bar.
  MeetingMessage invitation(const char* id) {
    calendar = standIn.server.control(QStringLiteral("invite"), {{"id", id}, {"subject", QString::fromLatin1(id)}})
                   .value(QStringLiteral("calendar")).toString();
    const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
    EXPECT_FALSE(account->SyncFolder(inbox).error);
    MeetingMessage m;
    for (const LightModelPtr& r : inbox->Messages())
      if (r->subjectString() == QString::fromLatin1(id)) m.model = r;
    EXPECT_TRUE(m.model);
    if (!m.model) return m;
    m.account = account->rowid();
    m.row = m.model->rowid();
    m.exchange = true;
    m.meeting = stored(m.model);
    return m;
  }
  // The message's meeting data: its detail's while it holds one, else the store's.
  static QVariantMap stored(const LightModelPtr& model) {
    if (const DetailPtr d = model->_realExt()) return d->meeitng.get();
    return model->meeting().value_or(QVariantMap{});
  }
  int replies() const {
    int n = 0;
    for (const QJsonValue& r : standIn.server.control(QStringLiteral("replies")).value(QStringLiteral("replies")).toArray())
      n += r.toObject().value(QStringLiteral("calendar")).toString() == calendar;
    return n;
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  skylark::testing::ExchangeStandIn standIn;
  std::optional<skylark::testing::ProgramDetails> details;
  std::shared_ptr<ExchangeAccount> account;
  std::unique_ptr<ExchangeMeetingPort> port;
  QString calendar;
  QStringList errors;
  QList<LightModelPtr> archived;
  ExchangeMeetingPort& meetings() {
    if (!port)
      port = std::make_unique<ExchangeMeetingPort>(ExchangeMeetingPort::Ports{
          [this](const QList<LightModelPtr>& m) { archived << m; }, [this](const QString& e) { errors << e; }});
    return *port;
  }
};

// A press on the bar: the answer queued at once (the press returns before any request), one reply
// to the organiser, the answer and the new change key stored with the message and shown by a bar
// filled again; the message handed to the archive.
TEST_F(ExchangeMeetingPortTest, APressGivesOneReplyAndTheAnswerStaysWithTheMessage) {
  const MeetingMessage m = invitation("AAMkPortAccept");
  ASSERT_TRUE(m.model);
  MeetingBar bar(QRectF(0, 0, 700, 40), &meetings());
  bar.PopulateCalendar(m);
  ASSERT_EQ(bar.status(), MeetingBar::NoAnswer);
  bar.acceptDenyMaybe(MeetingBar::Accepted);
  EXPECT_EQ(meetings().queued(), 1);
  EXPECT_TRUE(bar.busy());
  bar.acceptDenyMaybe(MeetingBar::Declined);  // a second press while the first is under way
  EXPECT_EQ(meetings().queued(), 1);
  ASSERT_TRUE(pump([&] { return !bar.busy(); }));
  EXPECT_EQ(bar.status(), MeetingBar::Accepted);
  EXPECT_EQ(bar.highlighted(), bar.accept());
  EXPECT_EQ(replies(), 1);
  EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
  ASSERT_EQ(archived.size(), 1);
  EXPECT_EQ(archived.first(), m.model);
  ASSERT_TRUE(pump([&] { return stored(m.model).value(QStringLiteral("status")).toInt() == MeetingBar::Accepted; }));
  EXPECT_NE(stored(m.model).value(QStringLiteral("calendarchangekey")), m.meeting.value(QStringLiteral("calendarchangekey")));

  MeetingBar again(QRectF(0, 0, 700, 40), &meetings());
  again.PopulateCalendar(m);  // the data as the conversation loaded it, before the answer
  EXPECT_EQ(again.status(), MeetingBar::Accepted);
  EXPECT_EQ(again.highlighted(), again.accept());
}

// The reply carried out and its answer lost: the bar shows the error and offers the answers again,
// the message records the doubt; the next press finds the calendar item answered and sends nothing.
TEST_F(ExchangeMeetingPortTest, ALostAnswerIsRecordedAndTheNextPressSendsNoSecondReply) {
  const MeetingMessage m = invitation("AAMkPortLost");
  ASSERT_TRUE(m.model);
  ASSERT_FALSE(standIn.server.control(QStringLiteral("drop_reply"), {{"op", "CreateItem"}}).isEmpty());
  MeetingBar bar(QRectF(0, 0, 700, 40), &meetings());
  bar.PopulateCalendar(m);
  bar.acceptDenyMaybe(MeetingBar::Accepted);
  ASSERT_TRUE(pump([&] { return !bar.busy(); }));
  EXPECT_EQ(replies(), 1);
  EXPECT_EQ(bar.status(), MeetingBar::NoAnswer);
  EXPECT_TRUE(bar.accept()->isEnabled());
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().contains(QStringLiteral("may not have reached"))) << errors.first().toStdString();
  EXPECT_TRUE(meetings().meetingOf(m).contains(QStringLiteral("unknown")));
  ASSERT_TRUE(pump([&] { return stored(m.model).value(QStringLiteral("unknown")).toInt() == MeetingBar::Accepted; }))
      << "the doubt is not stored with the message";
  EXPECT_TRUE(archived.isEmpty());

  bar.acceptDenyMaybe(MeetingBar::Accepted);
  ASSERT_TRUE(pump([&] { return !bar.busy(); }));
  EXPECT_EQ(bar.status(), MeetingBar::Accepted);
  EXPECT_EQ(replies(), 1) << "a second reply went to the organiser";
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(standIn.server.log().filter(QStringLiteral("op=GetItem ids=1 mime=0")).size(), 1) << "the calendar item was not read first";
  ASSERT_TRUE(pump([&] { return !stored(m.model).contains(QStringLiteral("unknown")); }));
  EXPECT_EQ(stored(m.model).value(QStringLiteral("status")).toInt(), MeetingBar::Accepted);
}

}  // namespace
}  // namespace skylark
