// The bounce report's bytes, the receiving address it is sent from, and the messages it refuses.
#include <gtest/gtest.h>

#include "platform/mail/MCOMessageParser.h"
#include "send/BounceReport.h"

namespace skylark {
namespace {

// Builds a raw mail with CRLF line ends. Whatever is in extra lands between the Message-ID and
// MIME-Version lines, so it must be empty or whole header lines that each end in CRLF, or
// MIME-Version would run into it. The body is one unbroken run of x, which lets a test look for a
// stretch of it in a report.
QByteArray message(const QByteArray& extra = {}, qsizetype bodyBytes = 10) {
  return "From: Sam <sam@example.com>\r\nTo: me@example.org\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\n"
         "Subject: Cheap pills\r\nMessage-ID: <spam1@example.com>\r\n" + extra +
         "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + QByteArray(bodyBytes, 'x') + "\r\n";
}

TEST(BounceReport, TheReceivingAddressIsTheAccountsAsSoonAsItAppearsElseTheLastAlias) {
  // The capital S matters: the fourth row expects the address back in lower case, and the result
  // is compared exactly.
  const QList<BounceAlias> aliases{{QStringLiteral("Sales@example.org"), false}, {QStringLiteral("desk@example.org"), true}};
  struct Case {
    QStringList recipients;  // To, then Cc, then Bcc
    const char* mail;        // nullptr: none
    // Index into aliases, or -1 for the account's own address. In the second row the sales alias
    // comes first, yet the account's address further on wins; with the two aliases alone the later
    // one wins, so sales then desk gives 1 and desk then sales gives 0.
    int alias;
  } cases[] = {
      {{QStringLiteral("ME@example.org")}, "me@example.org", -1},
      {{QStringLiteral("sales@example.org"), QStringLiteral("other@example.net"), QStringLiteral("me@example.org")}, "me@example.org", -1},
      {{QStringLiteral("sales@example.org"), QStringLiteral("desk@example.org")}, "desk@example.org", 1},
      {{QStringLiteral("desk@example.org"), QStringLiteral("sales@example.org")}, "sales@example.org", 0},
      {{QStringLiteral("other@example.net")}, nullptr, -1},
      {{}, nullptr, -1},
  };
  for (const Case& c : cases) {
    const auto r = bounce::receiverOf(c.recipients, QStringLiteral("me@example.org"), aliases);
    if (!c.mail) {
      EXPECT_FALSE(r) << c.recipients.join(QLatin1Char(',')).toStdString();
      // Without a match there is no result to dereference, so the alias of such a row is not
      // checked.
      continue;
    }
    ASSERT_TRUE(r) << c.recipients.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(r->mail, QString::fromLatin1(c.mail));
    EXPECT_EQ(r->alias, c.alias);
  }
}

TEST(BounceReport, AutomaticListAndOwnMailIsRefusedWithAReason) {
  const QSet<QString> own{QStringLiteral("me@example.org"), QStringLiteral("sales@example.org")};
  struct Case {
    const char* sender;
    QByteArray extra;
    bool refused;
  } cases[] = {
      {"sam@example.com", {}, false},
      {"sam@example.com", "Auto-Submitted: no\r\n", false},
      {"", {}, true},
      {"Sales@Example.org", {}, true},
      {"sam@example.com", "Auto-Submitted: auto-replied\r\n", true},
      {"sam@example.com", "Return-Path: <>\r\n", true},
      {"sam@example.com", "List-Id: <news.example.com>\r\n", true},
      {"sam@example.com", "Precedence: bulk\r\n", true},
      {"sam@example.com", "Precedence: list\r\n", true},
  };
  for (const Case& c : cases) {
    const QString why = bounce::refusal(QString::fromLatin1(c.sender), message(c.extra), own);
    // An empty string means a report may be sent. The wording of a reason is not pinned, only
    // whether there is one.
    EXPECT_EQ(!why.isEmpty(), c.refused) << c.sender << " " << c.extra.constData() << ": " << why.toStdString();
  }
  // Written out by hand because message() would add a text/plain type of its own. The sender is
  // not in own and no other automatic-mail header is present, which leaves the report's content
  // type as the ground for refusal.
  const QByteArray report = "From: mailer@example.com\r\nContent-Type: multipart/report; report-type=delivery-status;\r\n"
                            " boundary=x\r\n\r\n--x--\r\n";
  EXPECT_FALSE(bounce::refusal(QStringLiteral("mailer@example.com"), report, own).isEmpty()) << "a report is never answered by one";
}

TEST(BounceReport, TheReportIsADeliveryStatusReportWithTheOriginalOrItsHeader) {
  // One body well under the limit and one a single byte over it, so both forms of the returned
  // original are built.
  for (const qsizetype body : {qsizetype(100), bounce::kWholeLimit + 1}) {
    const QByteArray original = message({}, body);
    Error error;
    // The time given is the same instant as the Date line in message(): 08:00 UTC is 10:00 at
    // +0200.
    const QByteArray data = bounce::build({QStringLiteral("sam@example.com"), QDateTime::fromSecsSinceEpoch(1717401600), original},
                                          QStringLiteral("me@example.org"), &error);
    ASSERT_FALSE(data.isEmpty()) << error.description.toStdString();
    // Cut at the first blank line, so that the fields of the quoted original cannot satisfy the
    // checks on the report's own header.
    const QByteArray head = data.left(data.indexOf("\r\n\r\n"));
    EXPECT_TRUE(head.contains("Subject: Returned mail: User unknown")) << head.constData();
    EXPECT_TRUE(head.contains("From: me@example.org"));
    EXPECT_TRUE(head.contains("To: sam@example.com"));
    EXPECT_TRUE(head.contains("Auto-Submitted: auto-replied")) << "its answers' auto-replies stay away";
    EXPECT_TRUE(head.contains("multipart/report")) << head.constData();
    EXPECT_TRUE(head.contains("report-type=delivery-status"));
    const auto parsed = MCOMessageParser::messageParserWithData(data);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->plainBody());
    const QStringList lines = parsed->plainBody()->split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 11);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The original message was received at ")));
    EXPECT_EQ(lines[4].trimmed(), QStringLiteral("<sam@example.com>"));
    EXPECT_EQ(lines[10].trimmed(), QStringLiteral("550 <sam@example.com>... User unknown"));
    EXPECT_TRUE(data.contains("Content-Type: message/delivery-status"));
    EXPECT_TRUE(data.contains("Final-Recipient: RFC822; sam@example.com"));
    EXPECT_TRUE(data.contains("Status: 5.1.1"));
    if (body == 100) {
      EXPECT_TRUE(data.contains("Content-Type: message/rfc822"));
      EXPECT_TRUE(data.contains(QByteArray(100, 'x'))) << "a small original goes back whole";
    } else {
      EXPECT_TRUE(data.contains("Content-Type: text/rfc822-headers"));
      EXPECT_TRUE(data.contains("Message-ID: <spam1@example.com>"));
      EXPECT_FALSE(data.contains(QByteArray(1000, 'x'))) << "a large one goes back as its header alone";
      // The search for x would miss a body carried in another encoding such as base64; the size
      // bound catches that too.
      EXPECT_LT(data.size(), 8 * 1024);
    }
  }
}

}  // namespace
}  // namespace skylark
