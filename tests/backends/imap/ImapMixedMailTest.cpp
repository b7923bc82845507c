// Mixed line ends, UTF-8 with a few bad bytes and undeclared 8-bit header text, fetched from the
// loopback Dovecot as new mail is: the stored record has the subject and sender's name, and its
// body fetch stores the text and every attachment with its size. A new record's subject and
// sender come from the server's envelope, whose reading of a header split by lone CRs or
// behind a byte-order mark is the server's own: for those the source as fetched is read here.
#include "../../platform/mail/MixedMailFixtures.h"
#include "ImapContentFixture.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "platform/mail/MCOMessageParser.h"
#include "store/DetailLoader.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

TEST_F(ImapContentTest, MixedMailIsStoredWhole) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(68);
  auto session = imapSession(68);
  const FolderPtr box = serverFolder(*admin, QStringLiteral("MixedMail"));
  hooks.download = true;  // the attachments come with the body
  const QStringList envelopeOfItsOwn = {QStringLiteral("ends-cr-after-subject.eml"), QStringLiteral("ends-lf-with-cr.eml"),
                                        QStringLiteral("ends-cr-only-first-crlf.eml"), QStringLiteral("ends-bom.eml")};
  const std::vector<MixedMailCase> cases = allMixedMailCases();
  QList<QByteArray> messages;
  for (const MixedMailCase& c : cases) messages << mixedFixture(c);
  // A folder's first check takes its newest 21 messages: the rest arrive after it, as new mail.
  QList<LightModelPtr> records;
  for (qsizetype from = 0; from < messages.size(); from += 20) records += stored(*admin, *session, box, messages.mid(from, 20));
  ASSERT_EQ(records.size(), qsizetype(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const MixedMailCase& c = cases[i];
    SCOPED_TRACE(c.file);
    const LightModelPtr lm = records[qsizetype(i)];
    ASSERT_TRUE(lm);
    if (envelopeOfItsOwn.contains(QString::fromUtf8(c.file))) {
      Error e;
      const auto source = body.FetchRfc(*session, lm, &e);
      ASSERT_TRUE(source) << e.description.toStdString();
      const auto parsed = MCOMessageParser::messageParserWithData(*source);
      ASSERT_TRUE(parsed && parsed->header()->from());
      EXPECT_EQ(parsed->header()->subject().toStdString(), c.subject.toStdString());
      EXPECT_EQ(parsed->header()->from()->displayName().toStdString(), c.fromName.toStdString());
    } else {
      EXPECT_EQ(lm->subjectString().toStdString(), c.subject.toStdString());
      ASSERT_TRUE(lm->addr());
      EXPECT_EQ(lm->addr()->fullName().toStdString(), c.fromName.toStdString());
    }

    const Result r = body.FetchBody(*session, lm);
    ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
    sync.store->details().CleanBodyFromCache(lm->rowid());
    EXPECT_TRUE(lm->plainBody().contains(c.plainContains)) << lm->plainBody().toStdString();
    EXPECT_FALSE(lm->plainBody().contains(QStringLiteral("Content-Type")));
    // Every part past the text is listed with its decoded size.
    sync.store->details().CleanFullFromCache(lm->rowid());
    const auto listed = sync.store->details().ExtendAttachmentsMessageForRowid(*lm);
    QList<qint64> sizes;
    for (const AttachmentPtr& a : listed ? *listed : QList<AttachmentPtr>{}) sizes << a->size();
    QList<qint64> wanted;
    for (size_t p = 1; p < c.parts.size(); ++p) wanted << c.parts[p].size;
    EXPECT_EQ(sizes, wanted);
  }
}

}  // namespace
