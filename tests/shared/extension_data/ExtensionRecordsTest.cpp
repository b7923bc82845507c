// The exchange records' own texts: the HTML that shows a message (escaped before it is linked,
// and never changing the record), the names of addresses and groups, the encoder of command URLs
// and message references, record equality and the date texts.
#include "shared/extension_data/ExtensionRecords.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace skylark {
namespace {

TEST(ExtensionRecords, RenderHtmlOfHostileBodies) {
  struct Case {
    const char* what;
    QString html, plain;
    QStringList attachments;
    QString expected;
  } const cases[] = {
      {"markup in a plain body is text", QString(), QStringLiteral("<img src=x onerror=alert(1)>\n<script>"), {},
       QStringLiteral("&lt;img src=x onerror=alert(1)&gt;<br>&lt;script&gt;")},
      {"a link that begins another links each once", QString(),
       QStringLiteral("http://a.example and http://a.example/x"), {},
       QStringLiteral("<a href='http://a.example'>http://a.example</a> and "
                      "<a href='http://a.example/x'>http://a.example/x</a>")},
      {"a quote ends a link; an ampersand is escaped in it", QString(), QStringLiteral("see https://b.example/?q=1&r='x'."), {},
       QStringLiteral("see <a href='https://b.example/?q=1&amp;r='>https://b.example/?q=1&amp;r=</a>'x'.")},
      {"a link without a scheme stays text", QString(), QStringLiteral("www.example.org, mailto:ann@example.org"), {},
       QStringLiteral("www.example.org, <a href='mailto:ann@example.org'>mailto:ann@example.org</a>")},
      {"an HTML body with a path holding quotes and brackets", QStringLiteral("<p>hi</p>"), QString(),
       {QStringLiteral("/tmp/a\"b<c>.png")}, QStringLiteral("<p>hi</p><img src=\"file:///tmp/a%22b%3Cc%3E.png\"/><br/>")},
      {"both bodies empty give the images alone", QStringLiteral(""), QStringLiteral(""), {QStringLiteral("/x.png")},
       QStringLiteral("<img src=\"file:///x.png\"/><br/>")},
      {"nothing at all", QStringLiteral(""), QStringLiteral(""), {}, QStringLiteral("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtensionMessage m;
    m.htmlBody = c.html;
    m.plainBody = c.plain;
    m.attachments = c.attachments;
    const QString first = m.renderHtml();
    EXPECT_EQ(first, c.expected);
    EXPECT_EQ(m.renderHtml(), first) << "a second call changes nothing";
    EXPECT_EQ(m.htmlBody, c.html);
    EXPECT_EQ(m.plainBody, c.plain);
  }
}

TEST(ExtensionRecords, NamesOfAddressesAndGroups) {
  struct Case {
    QString first, last, company, mail, full, pretty;
  } const cases[] = {
      {"", "", "", "a@x.org", "", "<a@x.org>"},
      {"Ann", "", "", "a@x.org", "Ann", "Ann <a@x.org>"},
      {"", "", "Acme", "a@x.org", "", "Acme <a@x.org>"},
      {" Ann", "Lee\n", "Acme", "", "Ann Lee", "Ann Lee"},
      {"", "", "Acme", "", "", "Acme"},
  };
  for (const Case& c : cases) {
    ExtensionAddress a;
    a.firstName = c.first;
    a.lastName = c.last;
    a.company = c.company;
    a.mail = c.mail;
    EXPECT_EQ(a.fullName(), c.full) << qPrintable(c.pretty);
    EXPECT_EQ(a.prettyprint(), c.pretty);
  }
  ExtensionGroup g;
  g.name = QStringLiteral("Team");
  EXPECT_EQ(g.prettyprint(), QStringLiteral("Team"));
  g.addresses = {ExtensionAddress(), ExtensionAddress(), ExtensionAddress()};
  EXPECT_EQ(g.prettyprint(), QStringLiteral("Team (3)"));
}

TEST(ExtensionRecords, EncodingOfCommandsAndReferences) {
  EXPECT_EQ(ExtensionMessage::encode(QStringLiteral("a&b=c+d e/é~._-%41<>;:@")),
            QStringLiteral("a%26b%3Dc%2Bd%20e%2F%C3%A9~._-%2541%3C%3E%3B%3A%40"));
  ExtensionMessage m;
  m.account = QStringLiteral("me@example.org");
  m.messageId = QStringLiteral("<a+b/c$@x>");
  m.folderStandardId = 11;
  EXPECT_EQ(m.referenceUrl(commandArchive),
            QStringLiteral("skylark://archive?mail=me%40example.org&messageid=%3Ca%2Bb%2Fc%24%40x%3E&folderstandardid=11"));

  ExtensionMessage c;
  c.subject = QStringLiteral("Q&A = 1+1");
  c.to = {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")};
  for (int i = 0; i < 12; ++i) c.attachments.append(QStringLiteral("/s/%1.txt").arg(i));
  const QString url = c.queryUrl(commandSend);
  EXPECT_TRUE(url.startsWith(QStringLiteral("skylark://send?"))) << qPrintable(url);
  EXPECT_TRUE(url.contains(QStringLiteral("subject=Q%26A%20%3D%201%2B1")));
  EXPECT_TRUE(url.contains(QStringLiteral("to=a%40x.org%3Bb%40y.org%3B")));
  EXPECT_TRUE(url.contains(QStringLiteral("attachment_11=%2Fs%2F11.txt")));
  EXPECT_FALSE(url.contains(QStringLiteral("cc="))) << "no recipients, no key";
  EXPECT_FALSE(url.contains(QStringLiteral("plainBody=")));
}

TEST(ExtensionRecords, EqualityByMessageIdAndAccount) {
  ExtensionMessage a, b;
  a.messageId = b.messageId = QStringLiteral("<1@x>");
  a.account = b.account = QStringLiteral("me@x");
  a.subject = QStringLiteral("one");
  b.subject = QStringLiteral("two");
  EXPECT_TRUE(a == b);
  b.account = QStringLiteral("you@x");
  EXPECT_FALSE(a == b);
  ExtensionMessage none;
  EXPECT_TRUE(none == none);
  EXPECT_FALSE(none == ExtensionMessage());
}

TEST(ExtensionRecords, DateTexts) {
  // Today at a time whose digits cannot be the year's (a time of day at minute 26 would hold "26").
  const QDateTime now(QDate::currentDate(), QTime(9, 5));
  const QString today = ExtensionDate::centralDate(now);
  const QString yesterday = ExtensionDate::centralDate(now.addDays(-1));
  EXPECT_FALSE(today.isEmpty());
  EXPECT_NE(today, yesterday) << "today's time, another day's date";
  EXPECT_FALSE(today.contains(QString::number(now.date().year() % 100))) << qPrintable(today);
  EXPECT_EQ(ExtensionDate::centralDate(QDateTime()), QString(""));
  EXPECT_EQ(ExtensionDate::IntDate(QDateTime(QDate(2026, 3, 7), QTime(12, 0))), 20260307u);
  EXPECT_EQ(ExtensionDate::IntDate(QDateTime()), 0u);
  EXPECT_EQ(ExtensionDate::exchangeDate(QStringLiteral("2026-03-07T10:20:30Z")),
            QDateTime(QDate(2026, 3, 7), QTime(10, 20, 30), QTimeZone::utc()));
  EXPECT_FALSE(ExtensionDate::exchangeDate(QStringLiteral("yesterday")).isValid());
  ExtensionMessage m;
  m.date = 1700000000.25;
  EXPECT_EQ(m.sentDate().toMSecsSinceEpoch(), 1700000000250);
  EXPECT_FALSE(ExtensionMessage().sentDate().isValid());
}

}  // namespace
}  // namespace skylark
