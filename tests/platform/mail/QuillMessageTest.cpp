// Message-structure helpers: attachments by id, calendar parts, and the generated Message-ID,
// which must be the same whether the message was parsed or fetched over IMAP.
#include "platform/mail/QuillMessage.h"

#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPMessagesRequestKind.h"
#include "ImapTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace skylark;

namespace {

const QByteArray kInvitation =
    "From: Organiser <org@example.org>\r\n"
    "To: Guest <guest@example.org>\r\n"
    "Date: Tue, 4 Jun 2024 09:30:00 +0000\r\n"
    "Subject: Planning\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain\r\n\r\nSee you.\r\n"
    "--alt\r\nContent-Type: TEXT/CALENDAR; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
    "--alt--\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n\r\n"
    "Subject: inner\r\nContent-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
    "--in\r\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n--in--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
    "--outer--\r\n";

}  // namespace

TEST(QuillMessage, CalendarPartsAreTheNestedLeavesOutsideAttachedMessages) {
  auto parser = MCOMessageParser::messageParserWithData(kInvitation);
  ASSERT_TRUE(parser);
  const QList<MCOPartPtr> calendars = quill::CalendarParts(*parser);
  ASSERT_EQ(calendars.size(), 1);
  EXPECT_EQ(calendars.first()->mimeType().toLower(), QStringLiteral("text/calendar"));
  // The type is compared without regard to case on both sides.
  EXPECT_EQ(quill::Parts(parser->mainPart(), QStringLiteral("TEXT/Calendar")).size(), 1);
  // A leaf given itself finds nothing, even of its own type.
  EXPECT_TRUE(quill::Parts(calendars.first(), QStringLiteral("text/calendar")).isEmpty());
  EXPECT_TRUE(quill::Parts(nullptr, QStringLiteral("text/calendar")).isEmpty());
}

TEST(QuillMessage, PartIsInAttachmentsComparesUniqueIds) {
  auto parser = MCOMessageParser::messageParserWithData(kInvitation);
  ASSERT_TRUE(parser);
  ASSERT_FALSE(parser->attachments().isEmpty());
  const MCOPartPtr pdf = parser->attachments().last();
  EXPECT_TRUE(quill::PartIsInAttachments(*parser, pdf));
  EXPECT_FALSE(quill::PartIsInAttachments(*parser, quill::CalendarParts(*parser).first()));
  // A part without a unique id is never "in", even the very same object.
  const QString id = pdf->uniqueID();
  pdf->setUniqueID(QString());
  EXPECT_FALSE(quill::PartIsInAttachments(*parser, pdf));
  pdf->setUniqueID(id);
}

TEST(QuillMessage, AlternativeMessageIdIsADigestWithTheFixedSuffix) {
  MCOMessageHeader empty;
  EXPECT_FALSE(quill::alternativeMessageId(empty).has_value());

  auto a = MCOMessageParser::messageParserWithData(kInvitation);
  auto b = MCOMessageParser::messageParserWithData(kInvitation);
  const auto id = quill::alternativeMessageId(*a->header());
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}@VadozaruZozuruder\\.ar$")).match(*id).hasMatch()) << id->toStdString();
  EXPECT_EQ(id, quill::alternativeMessageId(*b->header()));

  QByteArray other = kInvitation;
  other.replace("Subject: Planning", "Subject: Planning 2");
  EXPECT_NE(id, quill::alternativeMessageId(*MCOMessageParser::messageParserWithData(other)->header()));
}

// A message without a Message-ID gets the same generated id from its parsed source and from the
// headers an IMAP list fetch gives, even when the envelope fills in Sender and Reply-To.
TEST(QuillMessage, GeneratedIdAgreesBetweenParsingAndImapFetch) {
  SKYLARK_REQUIRE_SERVERS();
  QByteArray data = kInvitation;
  data.prepend("Received: from relay.example.org by mx.example.org; Tue, 4 Jun 2024 09:31:00 +0000\r\n");
  auto session = skylark::testing::imapSession(40);
  uint32_t uid = 0;
  ASSERT_TRUE(session->appendMessage(QStringLiteral("INBOX"), data, 0, &uid).ok());
  ASSERT_GT(uid, 0u);
  MCOIMAPMessageList list;
  const uint32_t kind = MCOIMAPMessagesRequestKindFlags | MCOIMAPMessagesRequestKindHeaders |
                        MCOIMAPMessagesRequestKindStructure | MCOIMAPMessagesRequestKindInternalDate;
  ASSERT_TRUE(session->fetchMessagesByUID(QStringLiteral("INBOX"), kind, MCOIndexSet::indexSetWithIndex(uid), &list).ok());
  ASSERT_EQ(list.size(), 1);
  auto parsed = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(list.front()->header()->messageID().isEmpty());
  EXPECT_EQ(quill::alternativeMessageId(*list.front()->header()), quill::alternativeMessageId(*parsed->header()))
      << "fetched:\n" << list.front()->header()->description().toStdString() << "\nparsed:\n"
      << parsed->header()->description().toStdString();
}
