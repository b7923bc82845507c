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
  EXPECT_EQ(m->date, QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC));
  ASSERT_EQ(m->fileItems.size(), 1);
  EXPECT_EQ(m->fileItems[0].fileName, QStringLiteral("report.pdf"));
  EXPECT_EQ(m->fileItems[0].data, QByteArray("%PDF-1.4 fixture\n"));
  const TnefReader::Bodies b = TnefReader::bodies(*m);
  EXPECT_EQ(b.text, QString::fromUtf8("Hello from the RTF body.\nCaf\u00e9 \u20ac total\n"));
  EXPECT_EQ(b.html, QString::fromUtf8("<html><body>Hello from the RTF body.<br>\nCaf\u00e9 \u20ac total<br>\n</body></html>"));
}

TEST(TnefReader, PlainAndHtmlBodiesKeepTheHtml) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-plain-html.dat"));
  ASSERT_TRUE(m);
  const TnefReader::Bodies b = TnefReader::bodies(*m);
  EXPECT_EQ(b.text, QStringLiteral("Plain text body"));
  EXPECT_EQ(b.html, QStringLiteral("<html><body><p>Kept HTML</p></body></html>"));
}

TEST(TnefReader, RtfMadeFromHtmlGivesItsHtml) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-rtf-html.dat"));
  ASSERT_TRUE(m);
  const TnefReader::Bodies b = TnefReader::bodies(*m);
  EXPECT_EQ(b.html, QString::fromUtf8("<html>\n<body><p>Encapsulated \u00e9 text</p></body></html>"));
  EXPECT_EQ(b.text, QString::fromUtf8("Encapsulated \u00e9 text\n"));
}

TEST(TnefReader, BrokenFilesGiveNothing) {
  for (const char* name : {"tnef-truncated.dat", "not-tnef.dat", "plain.rtf", "missing.dat"})
    EXPECT_FALSE(TnefReader::readFile(testing::logicTestDataPath(QString::fromLatin1(name)))) << name;
  EXPECT_FALSE(TnefReader::read(QByteArray("\x78\x9f\x3e\x22", 4)));
}

TEST(TnefReader, BuildsAMessageWithTheFilesAndNoRecipients) {
  const auto m = TnefReader::readFile(testing::logicTestDataPath("tnef-rtf-only.dat"));
  ASSERT_TRUE(m);
  const QByteArray data = TnefReader::buildMessage(*m, QStringLiteral("tnef-1@skylark.test"));
  ASSERT_FALSE(data.isEmpty());
  const auto parser = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->header()->subject(), QStringLiteral("Quarterly figures"));
  EXPECT_EQ(parser->header()->messageID(), QStringLiteral("tnef-1@skylark.test"));
  ASSERT_TRUE(parser->header()->from());
  EXPECT_EQ(parser->header()->from()->mailbox(), QStringLiteral("ann@example.org"));
  EXPECT_TRUE(parser->header()->to().isEmpty());
  ASSERT_EQ(parser->attachments().size(), 1);
  EXPECT_EQ(parser->attachments()[0]->filename(), QStringLiteral("report.pdf"));
  EXPECT_EQ(parser->attachments()[0]->data(), QByteArray("%PDF-1.4 fixture\n"));
}

}  // namespace
}  // namespace skylark
