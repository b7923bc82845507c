// Built messages checked by python's email package (an independent reader) and by our parser.
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/SLProxy.h"
#include "MailTestData.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>
#include <QTimeZone>

#include <thread>

using namespace skylark;
using skylark::testing::describeWithPython;

namespace {

// Builds the message and returns python's description of it, after checking line ends and defects.
// Its expectations are non-fatal, so the caller gets the description even when one fails. With
// parsed given, the same bytes also go through our parser; the pointer may come back empty, so
// callers assert it before use.
QJsonObject check(MCOMessageBuilder& builder, std::shared_ptr<MCOMessageParser>* parsed = nullptr) {
  Error error;
  const QByteArray data = builder.data(&error);
  EXPECT_TRUE(error.ok());
  EXPECT_FALSE(data.isEmpty());
  const QJsonObject d = describeWithPython(data);
  // An empty description stands for a message that python could not read.
  EXPECT_FALSE(d.isEmpty()) << "python could not read:\n" << data.toStdString();
  EXPECT_TRUE(d.value("crlf_only").toBool()) << "a bare line feed in:\n" << data.toStdString();
  EXPECT_TRUE(d.value("defects").toArray().isEmpty()) << QJsonDocument(d.value("defects").toArray()).toJson().toStdString();
  if (parsed) *parsed = MCOMessageParser::messageParserWithData(data);
  return d;
}

// Gives the type of a part followed by one bracketed group for each child, worked out by
// recursion. A multipart/alternative with two leaves becomes "multipart/alternative (text/plain)
// (text/html)", which lets a test compare a whole tree as one string.
QStringList types(const QJsonObject& part) {
  QStringList out{part.value("type").toString()};
  for (const QJsonValue& child : part.value("parts").toArray()) {
    const QStringList inner = types(child.toObject());
    out << QLatin1Char('(') + inner.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out;
}

QString shape(const QJsonObject& d) { return types(d.value("body").toObject()).join(QLatin1Char(' ')); }

TEST(MessageBuilder, PlainOnlyWithIdDateAndHeaders) {
  MCOMessageBuilder b;
  b.header()->setFrom(MCOAddress::addressWithDisplayName("Ann", "ann@example.com"));
  b.header()->setTo({MCOAddress::addressWithMailbox("bob@example.com")});
  b.header()->setSubject("Hello");
  // One id comes bare and one in angle brackets; both must be written with exactly one pair.
  b.header()->setReferences({"r1@example.com", "<r2@example.com>"});
  b.header()->setInReplyTo({"r2@example.com"});
  // The value comes first and the header name second.
  b.header()->addHeaderValue("2", "X-Priority");
  // The user agent is written as the X-Mailer header, which is where the check below looks for it.
  b.header()->setUserAgent("Skylark (42)");
  b.setTextBody("Line one\nLine two\n");
  std::shared_ptr<MCOMessageParser> parsed;
  const QJsonObject d = check(b, &parsed);
  EXPECT_EQ(shape(d), QStringLiteral("text/plain"));
  EXPECT_EQ(d.value("subject").toString(), QStringLiteral("Hello"));
  EXPECT_EQ(d.value("x_priority").toString(), QStringLiteral("2"));
  EXPECT_EQ(d.value("x_mailer").toString(), QStringLiteral("Skylark (42)"));
  EXPECT_EQ(d.value("references").toString(), QStringLiteral("<r1@example.com> <r2@example.com>"));
  EXPECT_EQ(d.value("in_reply_to").toString(), QStringLiteral("<r2@example.com>"));
  EXPECT_EQ(d.value("body").toObject().value("charset").toString(), QStringLiteral("utf-8"));
  EXPECT_EQ(d.value("body").toObject().value("text").toString(), QStringLiteral("Line one\nLine two\n"));
  // The id and date set while building are in the header and in the message.
  EXPECT_FALSE(b.header()->messageID().isEmpty());
  EXPECT_TRUE(b.header()->date().isValid());
  // The header object holds the id without angle brackets, and the message carries it with them.
  EXPECT_EQ(d.value("message_id").toString(), QLatin1Char('<') + b.header()->messageID() + QLatin1Char('>'));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->header()->messageID(), b.header()->messageID());
  // Compared in whole seconds, because a mail Date header holds nothing finer.
  EXPECT_EQ(parsed->header()->date().toSecsSinceEpoch(), b.header()->date().toSecsSinceEpoch());
  EXPECT_EQ(*parsed->plainBody(), QStringLiteral("Line one\nLine two\n"));
}

TEST(MessageBuilder, HtmlAndTextRelatedWithCidsAndAttachments) {
  MCOMessageBuilder b;
  b.header()->setFrom(MCOAddress::addressWithMailbox("ann@example.com"));
  // An id set by the caller must be kept, not replaced by a new one, and its brackets must not be
  // doubled.
  b.header()->setMessageID("<given@example.com>");
  b.setTextBody("Text");
  b.setHTMLBody("<p>Pic <img src=\"cid:img1\"></p>");
  // The length 10 is needed because the data holds a zero byte, where a plain C string would end:
  // 8 signature bytes and 2 more.
  auto image = MCOAttachment::attachmentWithData(QByteArray("\x89PNG\r\n\x1a\n\0\1", 10), "pic.png");
  // The content ID is what the HTML's cid:img1 refers to, so the two have to agree.
  image->setContentID("img1");
  b.setRelatedAttachments({image});
  // 300 bytes that are no text, which base64 turns into 400 characters, more than one MIME line
  // may hold. The check below thus covers folding as well.
  auto pdf = MCOAttachment::attachmentWithData(QByteArray(300, '\xff'), "doc.pdf");
  b.setAttachments({pdf});
  std::shared_ptr<MCOMessageParser> parsed;
  const QJsonObject d = check(b, &parsed);
  // From the outside in: mixed holds the body and the PDF, alternative offers the text or the
  // HTML, and related ties the image to the HTML only. The index paths below follow this nesting.
  EXPECT_EQ(shape(d), QStringLiteral("multipart/mixed (multipart/alternative (text/plain) (multipart/related (text/html) "
                                     "(image/png))) (application/pdf)"));
  EXPECT_EQ(d.value("message_id").toString(), QStringLiteral("<given@example.com>"));
  const QJsonObject related = d["body"]["parts"][0]["parts"][1].toObject();
  const QJsonObject img = related["parts"][1].toObject();
  EXPECT_EQ(img.value("cid").toString(), QStringLiteral("img1"));
  EXPECT_EQ(img.value("disposition").toString(), QStringLiteral("inline"));
  EXPECT_EQ(QByteArray::fromBase64(img.value("data_b64").toString().toLatin1()), image->data());
  const QJsonObject att = d["body"]["parts"][1].toObject();
  EXPECT_EQ(att.value("disposition").toString(), QStringLiteral("attachment"));
  EXPECT_EQ(att.value("cte").toString(), QStringLiteral("base64"));
  EXPECT_EQ(QByteArray::fromBase64(att.value("data_b64").toString().toLatin1()), pdf->data());
  // Our parser sees the same structure: the image inline, the PDF an attachment.
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->htmlInlineAttachments().size(), 1);
  EXPECT_EQ(parsed->htmlInlineAttachments().first()->contentID(), QStringLiteral("img1"));
  ASSERT_EQ(parsed->attachments().size(), 1);
  EXPECT_EQ(parsed->attachments().first()->filename(), QStringLiteral("doc.pdf"));
  EXPECT_EQ(*parsed->plainBody(), QStringLiteral("Text"));
  EXPECT_EQ(parsed->htmlBodyRendering(), QStringLiteral("<p>Pic <img src=\"cid:img1\"></p>"));
}

TEST(MessageBuilder, EmptyLevelsCollapse) {
  // Each row says which parts are set and which tree must result. A level appears only when
  // something needs it: HTML alone stays a bare text/html. An attachment alone still gets
  // multipart/mixed around it, and a builder with nothing set gives a text/plain part.
  const struct {
    bool text, html, related, attachment;
    const char* shape;
  } cases[] = {
      {false, true, false, false, "text/html"},
      {true, true, false, false, "multipart/alternative (text/plain) (text/html)"},
      {false, true, true, false, "multipart/related (text/html) (image/png)"},
      {true, false, false, true, "multipart/mixed (text/plain) (application/pdf)"},
      {false, false, false, true, "multipart/mixed (application/pdf)"},
      {true, false, true, false, "multipart/mixed (text/plain) (image/png)"},  // no HTML: inline parts still sent
      {false, false, false, false, "text/plain"},
  };
  for (const auto& c : cases) {
    MCOMessageBuilder b;
    if (c.text) b.setTextBody("t");
    if (c.html) b.setHTMLBody("<b>h</b>");
    if (c.related) {
      auto img = MCOAttachment::attachmentWithData("img", "a.png");
      img->setContentID("c1");
      b.addRelatedAttachment(img);
    }
    if (c.attachment) b.addAttachment(MCOAttachment::attachmentWithData("pdf", "a.pdf"));
    EXPECT_EQ(shape(check(b)), QString::fromUtf8(c.shape));
  }
}

TEST(MessageBuilder, NonAsciiSubjectNamesAndFileNames) {
  MCOMessageBuilder b;
  b.header()->setFrom(MCOAddress::addressWithDisplayName(QStringLiteral("Jörg Müller"), "joerg@example.de"));
  // The comma must be quoted in the header, or the reader would see two recipients.
  b.header()->setTo({MCOAddress::addressWithDisplayName(QStringLiteral("Doe, Jane"), "jane@example.com"),
                     MCOAddress::addressWithDisplayName(QStringLiteral("日本 太郎"), "taro@example.jp")});
  b.header()->setCc({MCOAddress::addressWithMailbox("cc@example.com")});
  // The built data contains the Bcc header; python is expected to read it back below.
  b.header()->setBcc({MCOAddress::addressWithMailbox("hidden@example.com")});
  // Too long for one header line, and not ASCII: it has to be split into several encoded words,
  // which must join again without a lost or added blank.
  const QString subject = QStringLiteral("Grüße — ein sehr langer Betreff, der gefaltet werden muss, mit Umlauten äöüß und mehr Text");
  b.header()->setSubject(subject);
  b.setTextBody(QStringLiteral("Ünïcödé body with a very long line that goes on and on and on and on and on and on and on and on "
                               "and on and on and on and on and on and on and on and on"));
  const QString fileName = QStringLiteral("Über die Brücke – ein sehr langer Dateiname für den Test.pdf");
  b.addAttachment(MCOAttachment::attachmentWithData("x", fileName));
  std::shared_ptr<MCOMessageParser> parsed;
  const QJsonObject d = check(b, &parsed);
  EXPECT_EQ(d.value("subject").toString(), subject);
  EXPECT_EQ(d["from"][0]["name"].toString(), QStringLiteral("Jörg Müller"));
  EXPECT_EQ(d["to"][0]["name"].toString(), QStringLiteral("Doe, Jane"));
  EXPECT_EQ(d["to"][1]["name"].toString(), QStringLiteral("日本 太郎"));
  EXPECT_EQ(d["bcc"][0]["mailbox"].toString(), QStringLiteral("hidden@example.com"));
  EXPECT_EQ(d["body"]["parts"][1]["filename"].toString(), fileName);
  // Mostly ASCII text with a few accented letters goes out as quoted-printable. The overlong line
  // is broken only in transit, so our parser must give back the body exactly as it was set.
  EXPECT_EQ(d["body"]["parts"][0]["cte"].toString(), QStringLiteral("quoted-printable"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->header()->subject(), subject);
  EXPECT_EQ(parsed->header()->to(), b.header()->to());
  EXPECT_EQ(parsed->attachments().first()->filename(), fileName);
  EXPECT_EQ(*parsed->plainBody(), *b.textBody());
}

TEST(MessageBuilder, AttachedMessageAndDeliveryStatusAreNeverBase64) {
  MCOMessageBuilder inner;
  inner.header()->setSubject("Original");
  inner.header()->setFrom(MCOAddress::addressWithMailbox("orig@example.com"));
  // The accented letter gives the inner message content that needs encoding. MIME does not allow
  // base64 around a message/rfc822 part, so the encoding has to happen inside the inner message
  // and not on the attachment.
  inner.setTextBody(QStringLiteral("Original body é"));
  const QByteArray innerData = inner.data();
  MCOMessageBuilder bounce;
  bounce.header()->setSubject("Returned mail: User unknown");
  bounce.setTextBody("The original message was received\n");
  bounce.addAttachment(MCOAttachment::attachmentWithText("Reporting-MTA: dns; mx.local\nAction: failed\n",
                                                         "message/delivery-status"));
  bounce.addAttachment(MCOAttachment::attachmentWithRFC822Message(innerData));
  std::shared_ptr<MCOMessageParser> parsed;
  const QJsonObject d = check(bounce, &parsed);
  EXPECT_EQ(shape(d), QStringLiteral("multipart/mixed (text/plain) (message/delivery-status) (message/rfc822)"));
  EXPECT_NE(d["body"]["parts"][1]["cte"].toString(), QStringLiteral("base64"));
  EXPECT_NE(d["body"]["parts"][2]["cte"].toString(), QStringLiteral("base64"));
  EXPECT_EQ(d["body"]["parts"][2]["inner_subject"].toString(), QStringLiteral("Original"));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->attachments().size(), 2);
  EXPECT_EQ(parsed->attachments().at(1)->partType(), MCOPartType::Message);
  // Parses the attachment's bytes as a message of their own, which shows that the accented letter
  // survived both layers.
  auto reparsed = MCOMessageParser::messageParserWithData(parsed->attachments().at(1)->data());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(*reparsed->plainBody(), QStringLiteral("Original body é"));
}

TEST(MessageBuilder, HeaderFieldsCannotBeInjected) {
  MCOMessageBuilder b;
  // Written out as it is, this value would end its line and begin a Bcc header. The next call
  // tries the same through the header name. Python must find no Bcc, and check also demands a
  // message without defects.
  b.header()->addHeaderValue("x\r\nBcc: victim@example.com", "X-Note");
  b.header()->addHeaderValue("v", "Bad:\r\nName");
  b.setTextBody("t");
  const QJsonObject d = check(b);
  EXPECT_TRUE(d.value("bcc").toArray().isEmpty());
}

TEST(MessageBuilder, MimeTypeOfUnknownExtensionIsEmpty) {
  // The extension is matched without regard to case. A name with an unknown, a missing or an empty
  // extension gives an empty string, not a general type.
  EXPECT_EQ(MCOAttachment::mimeTypeForFilename("a.PDF"), QStringLiteral("application/pdf"));
  EXPECT_EQ(MCOAttachment::mimeTypeForFilename("winmail.dat"), QStringLiteral("application/ms-tnef"));
  EXPECT_TRUE(MCOAttachment::mimeTypeForFilename("a.qqq").isEmpty());
  EXPECT_TRUE(MCOAttachment::mimeTypeForFilename("noext").isEmpty());
  EXPECT_TRUE(MCOAttachment::mimeTypeForFilename("trailing.").isEmpty());
}

TEST(SLProxy, UniqueSafeIdsFromManyThreads) {
  // One list for each thread, all made before the first thread starts, so the vector never grows
  // while threads hold references into it. The shared SLProxy is the only object they have in
  // common.
  std::vector<QStringList> perThread(8);
  std::vector<std::thread> threads;
  for (auto& list : perThread)
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) list << SLProxy::shared().messageId();
    });
  // All threads have to end before the lists are read.
  for (auto& t : threads) t.join();
  QSet<QString> all;
  for (const auto& list : perThread)
    for (const QString& id : list) {
      // These characters would get in the way where an id is put between angle brackets or used in
      // a path.
      EXPECT_FALSE(id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('<')) || id.contains(QLatin1Char('>')) ||
                   id.contains(QLatin1Char(' ')));
      EXPECT_EQ(id.count(QLatin1Char('@')), 1);
      all.insert(id);
    }
  // The set drops duplicates, so it reaches 4000 only if no two of the ids are equal, within a
  // thread or across threads.
  EXPECT_EQ(all.size(), 8 * 500);
}

}  // namespace
