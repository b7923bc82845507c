// Calendar items made from messages: the event and the reminder of a fixture message read back as
// components with its fields, and hostile subjects and notes that stay text.
#include "platform/calendar/CalendarItems.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Shared fixture; a test that needs other values changes a copy. The notes hold a CRLF on purpose,
// so that a reading can show what becomes of the carriage return.
const CalendarRequest kBadge{QStringLiteral("The new team badge"), QStringLiteral("Badges are ready.\r\nCollect yours at reception."),
                             QDateTime(QDate(2026, 2, 3), QTime(14, 0), QTimeZone::utc()), QStringLiteral("skylark-message://acc-1/INBOX/4711")};

TEST(CalendarItems, TheEventAndTheReminderOfAMessageCarryItsFields) {
  for (const auto kind : {CalendarItems::Kind::Event, CalendarItems::Kind::Task}) {
    SCOPED_TRACE(int(kind));
    QString uid;
    const QByteArray text = CalendarItems::calendar(kind, kBadge, &uid);
    EXPECT_TRUE(text.startsWith("BEGIN:VCALENDAR"));
    EXPECT_TRUE(text.contains(kind == CalendarItems::Kind::Event ? "BEGIN:VEVENT" : "BEGIN:VTODO"));
    EXPECT_FALSE(text.contains("\r\r")) << "a carriage return of the notes was kept";
    const CalendarItems::Read read = CalendarItems::read(text);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.kind, kind);
    EXPECT_EQ(read.uid, uid);
    // Without this, a UID missing on both sides would pass the comparison above as two equal empty
    // strings.
    EXPECT_FALSE(uid.isEmpty());
    EXPECT_EQ(read.summary, kBadge.subject);
    // The CRLF in the notes comes back as a single line feed: the line break survives, the
    // carriage return does not.
    EXPECT_EQ(read.description, QStringLiteral("Badges are ready.\nCollect yours at reception."));
    EXPECT_EQ(read.url, kBadge.link);
    EXPECT_EQ(read.start, kBadge.start);
    // The request has no end of its own; for both kinds it is the start plus the fixed length.
    EXPECT_EQ(read.end, kBadge.start.addSecs(CalendarItems::kLengthSeconds));
    // The component alone reads the same, with a UID of its own.
    QString other;
    // The reader also takes a bare component with no VCALENDAR around it.
    const CalendarItems::Read alone = CalendarItems::read(CalendarItems::component(kind, kBadge, &other));
    EXPECT_EQ(alone.summary, kBadge.subject);
    EXPECT_NE(other, uid);
  }
}

TEST(CalendarItems, HostileSubjectsAndNotesRoundTripAsText) {
  // In turn: the characters iCalendar text escapes, a bare line feed, CRLFs that would forge
  // component lines, a subject that is itself an end marker, text beyond ASCII, and a control
  // character.
  const QStringList subjects = {QStringLiteral("a;b,c\\d"), QStringLiteral("line one\nline two"), QStringLiteral("x\r\nEND:VEVENT\r\nBEGIN:VTODO"),
                                QStringLiteral("END:VCALENDAR"), QStringLiteral("Grüße; 日本語, ok"), QStringLiteral("bell\x07 and nul-free")};
  for (const QString& subject : subjects) {
    SCOPED_TRACE(subject.toStdString());
    for (const auto kind : {CalendarItems::Kind::Event, CalendarItems::Kind::Task}) {
      CalendarRequest r = kBadge;
      r.subject = subject;
      r.notes = subject;
      r.link = QStringLiteral("skylark-message://a/b\r\nEND:VEVENT");
      const QByteArray text = CalendarItems::calendar(kind, r);
      // No text made a line of its own: one item, one calendar, whatever the subject said.
      const QList<QByteArray> lines = text.split('\n');
      // Counts whole lines only, so "SUMMARY:END:VCALENDAR" is no match. Trimming removes the
      // carriage return that splitting at the line feed leaves behind.
      const auto lineCount = [&](const char* line) {
        return std::count_if(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.trimmed() == line; });
      };
      EXPECT_EQ(lineCount("BEGIN:VEVENT") + lineCount("BEGIN:VTODO"), 1);
      EXPECT_EQ(lineCount("END:VCALENDAR"), 1);
      EXPECT_EQ(lineCount("END:VEVENT") + lineCount("END:VTODO"), 1);
      const CalendarItems::Read read = CalendarItems::read(text);
      ASSERT_TRUE(read.ok);
      QString expected = subject;
      // Line feeds stay: "x\r\nEND:VEVENT\r\nBEGIN:VTODO" is expected back as
      // "x\nEND:VEVENT\nBEGIN:VTODO", three lines of one text value.
      expected.remove(u'\r');
      expected.remove(QChar(0x07));
      EXPECT_EQ(read.summary, expected);
      EXPECT_EQ(read.description, expected);
      // Unlike the subject and notes, the link loses the line feed too, so its two parts are
      // joined.
      EXPECT_EQ(read.url, QStringLiteral("skylark-message://a/bEND:VEVENT")) << "a link kept a line break";
    }
  }
}

TEST(CalendarItems, AMessageWithoutADateStartsNowAndTextThatIsNoCalendarReadsAsNothing) {
  CalendarRequest r = kBadge;
  r.start = {};
  // iCalendar times have whole seconds: a start made at 12:00:00.7 may read back as 12:00:00,
  // earlier than the moment before the call. The second of slack allows for that.
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
  const CalendarItems::Read read = CalendarItems::read(CalendarItems::calendar(CalendarItems::Kind::Event, r));
  ASSERT_TRUE(read.ok);
  EXPECT_GE(read.start, before);
  EXPECT_LE(read.start, QDateTime::currentDateTimeUtc().addSecs(1));
  EXPECT_FALSE(CalendarItems::read("not a calendar").ok);
  EXPECT_FALSE(CalendarItems::read("").ok);
}

}  // namespace
}  // namespace skylark
