// The meeting bar with a fake Exchange port: button states by answer, the label, the reply body,
// what a confirmed answer stores and archives, failures that store nothing, a second press while
// busy, and an answer that stays with its message when the bar shows another.
#include "ui/reader/MeetingBar.h"

#include "platform/ui/RecordingCanvas.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

// Records what the bar asks for and answers nothing by itself; a test plays the server by calling
// the stored done.
struct FakePort : MeetingPort {
  struct Call {
    MeetingMessage message;
    int code;
    QString id, key, body;
    std::function<void(const MeetingAnswer&)> done;
  };
  QList<Call> calls;
  QList<std::pair<qint64, QVariantMap>> stored;
  QList<qint64> archived;
  QStringList errors;
  void respond(const MeetingMessage& m, int code, const QString& id, const QString& key,
               std::function<QString(const QString&)> body, std::function<void(const MeetingAnswer&)> done) override {
    // The body builder runs here, during the press, so the call holds the finished reply text,
    // while done is kept for the test to call later.
    calls << Call{m, code, id, key, body(m.htmlBody), std::move(done)};
  }
  void UpdateMessageMeeting(const MeetingMessage& m, const QVariantMap& data) override { stored << std::make_pair(m.row, data); }
  void ArchiveMessages(const QList<MeetingMessage>& ms) override { for (const auto& m : ms) archived << m.row; }
  void PostError(const QString& e) override { errors << e; }
};

// The ids are made from the row, so invite(7) carries AAMk7 and CK7 and a mix-up between messages
// shows. Entries in extra go in last and replace a default with the same key.
MeetingMessage invite(qint64 row, QVariantMap extra = {}) {
  MeetingMessage m;
  m.account = 3;
  m.row = row;
  m.exchange = true;
  m.meeting = {{"calendarid", QStringLiteral("AAMk%1").arg(row)}, {"calendarchangekey", QStringLiteral("CK%1").arg(row)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) m.meeting.insert(it.key(), it.value());
  m.htmlBody = QStringLiteral("<p>Hi</p>");
  return m;
}

// A fixed numeric format given to the bar, so the expected labels can be written out: 5 March
// 2026, nine o'clock, becomes 5/3/26 09:00.
QString dateText(const QDateTime& d) { return d.toString(QStringLiteral("d/M/yy HH:mm")); }

TEST(MeetingBar, ButtonsLabelAndLayout) {
  FakePort port;
  MeetingBar bar(QRectF(0, 0, 700, 40), &port, dateText);
  // The pointer to a getter names the button expected to be chosen; nullptr means none of them.
  struct Case { QVariant status; RemoteImagesBar::Button* (MeetingBar::*pressed)() const; };
  const Case cases[] = {{QVariant(), nullptr}, {2, &MeetingBar::deny}, {1, &MeetingBar::accept}, {3, &MeetingBar::maybe}, {5, nullptr}};
  for (const Case& c : cases) {
    // An invalid status leaves the entry out of the meeting data altogether, which is the state of
    // an invitation not yet answered.
    bar.PopulateCalendar(invite(1, c.status.isValid() ? QVariantMap{{"status", c.status}} : QVariantMap{}));
    RemoteImagesBar::Button* expected = c.pressed ? (bar.*c.pressed)() : nullptr;
    EXPECT_EQ(bar.highlighted(), expected);
    for (auto* b : {bar.accept(), bar.deny(), bar.maybe()}) {
      // Only the button of the given answer is disabled, so the user can still change to another
      // one. With no answer expected is nullptr, and all three stay enabled and unfilled.
      EXPECT_EQ(b->isEnabled(), b != expected);
      EXPECT_EQ(b->chosen(), b == expected) << "the given answer is drawn filled";
    }
  }
  const QDateTime start(QDate(2026, 3, 5), QTime(9, 0)), end(QDate(2026, 3, 5), QTime(10, 0));
  bar.PopulateCalendar(invite(1));
  EXPECT_EQ(bar.label(), QStringLiteral("Invite"));
  bar.PopulateCalendar(invite(1, {{"startdate", start}}));
  EXPECT_EQ(bar.label(), QStringLiteral("Invite 5/3/26 09:00"));
  bar.PopulateCalendar(invite(1, {{"enddate", end}}));
  // Two spaces: a missing start date leaves its empty place in front of the end date.
  EXPECT_EQ(bar.label(), QStringLiteral("Invite  5/3/26 10:00"));
  bar.PopulateCalendar(invite(1, {{"startdate", start}, {"enddate", end}}));
  EXPECT_EQ(bar.label(), QStringLiteral("Invite 5/3/26 09:00 5/3/26 10:00"));

  bar.setFrameSize(QSizeF(800, 40));
  // The buttons are 100 wide with gaps of 10, set out from the right: 666, then 666 - 110 = 556,
  // then 446. A height of 20 in a bar of 40 leaves 10 above and below.
  EXPECT_EQ(bar.accept()->frame(), QRectF(666, 10, 100, 20));
  EXPECT_EQ(bar.deny()->frame(), QRectF(556, 10, 100, 20));
  EXPECT_EQ(bar.maybe()->frame(), QRectF(446, 10, 100, 20));
  // The narrow width is the harder case, since the label has to give way to three buttons that
  // keep little room beside them.
  for (const double w : {800.0, 450.0}) {
    bar.setFrameSize(QSizeF(w, 40));
    // Looks at direct children only, so that a view of the same name deeper down, inside a button
    // for instance, is not measured instead.
    const KView* field = bar.findChild<KView*>(QStringLiteral("field"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(field);
    EXPECT_LE(field->frame().right(), bar.maybe()->frame().x()) << "the label runs under the buttons at width " << w;
  }
  bar.setFrameSize(QSizeF(800, 40));
  RecordingCanvas canvas;
  bar.drawRect(canvas, QRectF(0, 0, 800, 40));
  // One of the two fills is inset: from y 1 with height 38 it leaves one unit of the 40 uncovered
  // at the top and at the bottom.
  EXPECT_EQ(canvas.log().count(QStringLiteral("fill rect=")), 2) << canvas.log().toStdString();
  EXPECT_TRUE(canvas.log().contains(QStringLiteral("(0,1,800,38)")));
}

TEST(MeetingBar, ReplyBody) {
  // The capital BODY checks that the wrapper tags are found whatever their case.
  const QString body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head><BODY>Hi</BODY></html>");
  const QString reply = MeetingBar::replyHtml(MeetingBar::Accepted, body);
  // The doctype and the html, head and body tags are gone, but what stood inside them, the meta
  // and title included, follows the answer line.
  EXPECT_EQ(reply, QStringLiteral("<div style=\"font-family:Gotham, 'Helvetica Neue', Helvetica, Arial, sans-serif;font-size:36px;"
                                  "color:hsla(190, 0%, 100%, 0.5):\">Invite: Accepted</div><br><meta charset=\"utf-8\"><title>T</title>Hi"));
  EXPECT_TRUE(MeetingBar::replyHtml(MeetingBar::Declined, {}).contains(QStringLiteral(">Invite: Denied<")));
  EXPECT_TRUE(MeetingBar::replyHtml(MeetingBar::Tentative, {}).contains(QStringLiteral(">Invite: Tentative<")));
}

TEST(MeetingBar, AnswersStoreArchiveOrShowTheError) {
  FakePort port;
  MeetingBar bar(QRectF(0, 0, 800, 40), &port, dateText);
  bar.PopulateCalendar(invite(7));
  bar.accept()->performClick();
  ASSERT_EQ(port.calls.size(), 1);
  EXPECT_EQ(port.calls[0].code, 1);
  EXPECT_EQ(port.calls[0].id, QStringLiteral("AAMk7"));
  EXPECT_EQ(port.calls[0].key, QStringLiteral("CK7"));
  EXPECT_TRUE(bar.busy());
  EXPECT_FALSE(bar.deny()->isEnabled());
  bar.deny()->performClick();  // busy: nothing
  // This call goes round the disabled button, so the busy check has to sit in the method itself.
  bar.acceptDenyMaybe(MeetingBar::Declined);
  EXPECT_EQ(port.calls.size(), 1);
  // The fields are a failure flag, the error text, the number of items and the new change key.
  // After a failure the status is back at no answer and the buttons work again, so the user can
  // retry.
  port.calls[0].done({true, QStringLiteral("The server refused the answer."), 0, {}});
  EXPECT_EQ(port.errors, QStringList{QStringLiteral("The server refused the answer.")});
  EXPECT_TRUE(port.stored.isEmpty());
  EXPECT_TRUE(port.archived.isEmpty());
  EXPECT_EQ(bar.status(), MeetingBar::NoAnswer);
  EXPECT_TRUE(bar.accept()->isEnabled());

  // No item, or several: nothing at all.
  bar.maybe()->performClick();
  // Not marked as failed, but two items are no confirmation: the key X is not stored, and the
  // error count stays at the one from before.
  port.calls.last().done({false, {}, 2, QStringLiteral("X")});
  EXPECT_TRUE(port.stored.isEmpty());
  EXPECT_EQ(port.errors.size(), 1);

  // Confirmed; the item without a change key keeps the old one.
  bar.deny()->performClick();
  port.calls.last().done({false, {}, 1, {}});
  ASSERT_EQ(port.stored.size(), 1);
  EXPECT_EQ(port.stored[0].second.value("status").toInt(), 2);
  EXPECT_EQ(port.stored[0].second.value("calendarchangekey").toString(), QStringLiteral("CK7"));
  EXPECT_EQ(port.archived, QList<qint64>{7});
  EXPECT_EQ(bar.status(), MeetingBar::Declined);
  EXPECT_EQ(bar.highlighted(), bar.deny());

  // Not an Exchange account: a press does nothing.
  MeetingMessage local = invite(8);
  local.exchange = false;
  bar.PopulateCalendar(local);
  // Earlier presses have already filled the list, so only growth from here would mean a request.
  const auto before = port.calls.size();
  bar.accept()->performClick();
  EXPECT_EQ(port.calls.size(), before);
}

TEST(MeetingBar, AnswerStaysWithItsMessageWhenTheBarIsReused) {
  FakePort port;
  MeetingBar bar(QRectF(0, 0, 800, 40), &port, dateText);
  bar.PopulateCalendar(invite(1));
  bar.accept()->performClick();
  bar.PopulateCalendar(invite(2, {{"status", 3}}));  // the cell now shows another invitation
  // The first request is still out, but being busy goes with the message, so the second invitation
  // can be answered at once.
  EXPECT_FALSE(bar.busy());
  // The late answer has to use the message remembered at the press: row 1 gets the new key and is
  // archived, although the bar now holds row 2.
  port.calls[0].done({false, {}, 1, QStringLiteral("CK1-new")});
  ASSERT_EQ(port.stored.size(), 1);
  EXPECT_EQ(port.stored[0].first, 1);
  EXPECT_EQ(port.stored[0].second.value("calendarchangekey").toString(), QStringLiteral("CK1-new"));
  EXPECT_EQ(port.archived, QList<qint64>{1});
  EXPECT_EQ(bar.status(), MeetingBar::Tentative);  // the bar still shows message 2's answer
  EXPECT_EQ(bar.highlighted(), bar.maybe());
}

}  // namespace
