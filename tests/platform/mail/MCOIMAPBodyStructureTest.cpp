// The cross-check of the two roads to a message's parts: for every MIME fixture appended to
// Dovecot, the BODYSTRUCTURE sorted by the classifier equals the parser's result (order,
// section ids, types, names, content ids, inline marks).
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOMessageParser.h"

#include "ImapTestSupport.h"
#include "MailTestData.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

QStringList describe(const QList<MCOPartPtr>& parts) {
  QStringList out;
  for (const MCOPartPtr& p : parts)
    out << QStringLiteral("%1|%2|%3|%4|%5|%6")
               .arg(p->uniqueID(), p->mimeType(), p->filename(), p->contentID())
               .arg(p->isInlineAttachment())
               .arg(int(p->encoding()));
  return out;
}

TEST(MCOIMAPBodyStructure, AgreesWithTheParserOnEveryFixture) {
  SKYLARK_REQUIRE_SERVERS();
  const QStringList names = QDir(mailFixturePath({})).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(names.isEmpty());
  auto s = imapSession(33);
  const QString inbox = QStringLiteral("INBOX");
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray data = readMailFixture(name);
    std::shared_ptr<MCOMessageParser> parsed = MCOMessageParser::messageParserWithData(data);
    ASSERT_TRUE(parsed);
    uint32_t uid = 0;
    ASSERT_TRUE(s->appendMessage(inbox, data, 0, &uid).ok());
    MCOIMAPMessageList list;
    ASSERT_TRUE(s->fetchMessagesByUID(inbox, 15, MCOIndexSet::indexSetWithIndex(uid), &list).ok());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(describe(list[0]->attachments()), describe(parsed->attachments()));
    EXPECT_EQ(describe(list[0]->htmlInlineAttachments()), describe(parsed->htmlInlineAttachments()));
    EXPECT_EQ(list[0]->header()->messageID(), parsed->header()->messageID());
    EXPECT_EQ(list[0]->header()->subject(), parsed->header()->subject());
  }
}

}  // namespace
