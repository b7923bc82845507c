/*
 * Reads TNEF fixture files and checks what becomes of their subject, sender, date, bodies and
 * attached files. Each test takes the same path: readFile gives a parsed message or nothing,
 * bodies derives the text and HTML to show from it, and buildMessage turns it into an ordinary
 * mail, which a separate parser reads back. The fixtures differ in the kinds of body they hold,
 * which decides where text and HTML come from. The tests share no state and can run in any order.
 */
#include "app/logic/TnefReader.h"

#include <gtest/gtest.h>

#include "LogicTestData.h"
#include "platform/mail/MCOMessageParser.h"

namespace skylark {
namespace {

TEST(TnefReader, RtfOnlyBodyGivesTextAndHtmlFromTheRtf) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-rtf-only.dat"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->subject, QStringLiteral("Quarterly figures"));
  EXPECT_EQ(m->fromName, QStringLiteral("Ann Example"));
  EXPECT_EQ(m->fromAddress, QStringLiteral("ann@example.org"));
  // The sender's clock time without a zone, read as local time.
  EXPECT_EQ(m->date, QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime));
  ASSERT_EQ(m->fileItems.size(), 1);
  EXPECT_EQ(m->fileItems[0].fileName, QStringLiteral("report.pdf"));
  EXPECT_EQ(m->fileItems[0].data, QByteArray("%PDF-1.4 fixture\n"));
  const TnefReader::Bodies b = TnefReader::bodies(*m);
  // With RTF as the only body, both forms are made from it: each line ends in "\n" in the text and
  // in "<br>\n" in the HTML, which also gets the html and body tags around it.
  EXPECT_EQ(b.text, QString::fromUtf8("Hello from the RTF body.\nCaf\u00e9 \u20ac total\n"));
  EXPECT_EQ(b.html, QString::fromUtf8("<html><body>Hello from the RTF body.<br>\nCaf\u00e9 \u20ac total<br>\n</body></html>"));
}

TEST(TnefReader, PlainAndHtmlBodiesKeepTheHtml) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-plain-html.dat"));
  ASSERT_TRUE(m);
  const TnefReader::Bodies b = TnefReader::bodies(*m);
  // When the file has both bodies, each is given as it is. The wording differs between them, so a
  // text derived from the HTML would be noticed.
  EXPECT_EQ(b.text, QStringLiteral("Plain text body"));
  EXPECT_EQ(b.html, QStringLiteral("<html><body><p>Kept HTML</p></body></html>"));
}

TEST(TnefReader, RtfMadeFromHtmlGivesItsHtml) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-rtf-html.dat"));
  ASSERT_TRUE(m);
  const TnefReader::Bodies b = TnefReader::bodies(*m);
  // The tags kept inside the RTF come back as they were, without the "<br>" line ends that
  // converted RTF gets. The text is then that HTML without its tags.
  EXPECT_EQ(b.html, QString::fromUtf8("<html>\n<body><p>Encapsulated \u00e9 text</p></body></html>"));
  EXPECT_EQ(b.text, QString::fromUtf8("Encapsulated \u00e9 text\n"));
}

TEST(TnefReader, RtfWinsSpacesBecomeUnderscoresNamelessFilesStayObjectsAreLeftOutAndYearZeroIsNoDate) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-files.dat"));
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->date.isValid());
  EXPECT_FALSE(m->bodyRTF.isEmpty());
  EXPECT_TRUE(m->bodyHTML.isEmpty()) << "the HTML property is not read beside an RTF body";
  // An embedded object in the file yields no item, so the two files checked below are the whole
  // list.
  ASSERT_EQ(m->fileItems.size(), 2);
  EXPECT_EQ(m->fileItems[0].fileName, QStringLiteral("my_report.pdf"));
  EXPECT_EQ(m->fileItems[1].fileName, QStringLiteral("Untitled Attachment"));
  EXPECT_EQ(m->fileItems[1].data, QByteArray("nameless bytes"));
  EXPECT_TRUE(TnefReader::bodies(*m).text.startsWith(QStringLiteral("Hello from the RTF body.")));
}

TEST(TnefReader, HtmlIsReadInItsDeclaredCharsetElseLatin1) {
  const auto utf8 = TnefReader::readFile(testing::logicTestDataPath("tnef-html-utf8.dat"));
  ASSERT_TRUE(utf8);
  // The euro sign doesn't exist in Latin-1, so finding it proves that the declared charset was
  // used. Read as Latin-1, the two UTF-8 bytes of the "ö" would have become two characters.
  EXPECT_TRUE(utf8->bodyHTML.contains(QString::fromUtf8("K\u00f6ln \u20ac"))) << utf8->bodyHTML.toStdString();
  const auto plain = TnefReader::readFile(testing::logicTestDataPath("tnef-plain-html.dat"));
  ASSERT_TRUE(plain);
  // This markup names no charset, which is the case where Latin-1 applies.
  EXPECT_EQ(plain->bodyHTML, QStringLiteral("<html><body><p>Kept HTML</p></body></html>"));
}

TEST(TnefReader, BrokenFilesGiveNothing) {
  // A file cut short gives nothing at all, not the part that could be read, and a path without a
  // file ends the same way as wrong content.
  for (const char* name : {"tnef-truncated.dat", "not-tnef.dat", "plain.rtf", "missing.dat"})
    EXPECT_FALSE(TnefReader::readFile(testing::logicTestDataPath(QString::fromLatin1(name)))) << name;
  EXPECT_FALSE(TnefReader::read(QByteArray("\x78\x9f\x3e\x22", 4)));
}

TEST(TnefReader, BuildsAMessageWithTheFilesAndNoRecipients) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-rtf-only.dat"));
  ASSERT_TRUE(m);
  const QByteArray data = TnefReader::buildMessage(*m, QStringLiteral("tnef-1@skylark.test"));
  ASSERT_FALSE(data.isEmpty());
  // Parsing the result again checks its meaning, so the test doesn't depend on header order,
  // boundaries or transfer encoding.
  const auto parser = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->header()->subject(), QStringLiteral("Quarterly figures"));
  EXPECT_EQ(parser->header()->messageID(), QStringLiteral("tnef-1@skylark.test"));
  ASSERT_TRUE(parser->header()->from());
  EXPECT_EQ(parser->header()->from()->mailbox(), QStringLiteral("ann@example.org"));
  EXPECT_TRUE(parser->header()->to().isEmpty());
  ASSERT_EQ(parser->attachments().size(), 1);
  EXPECT_EQ(parser->attachments()[0]->filename(), QStringLiteral("report.pdf"));
  // Equal bytes here mean that the file survived being encoded into the mail and decoded out of
  // it.
  EXPECT_EQ(parser->attachments()[0]->data(), QByteArray("%PDF-1.4 fixture\n"));
}

}  // namespace
}  // namespace skylark
