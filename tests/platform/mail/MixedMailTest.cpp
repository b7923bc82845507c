// Mixed line ends, UTF-8 with a few bad bytes and undeclared 8-bit header text: each message
// reads with its subject, sender's name and every part, whole; then mutants of the same messages
// neither crash the parser nor hang it.
#include "MixedMailFixtures.h"
#include "platform/mail/MCOAbstractMessagePart.h"
#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/RawHeaderFields.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <vector>

using namespace skylark;
using namespace skylark::testing;

namespace {

void leavesOf(const MCOPartPtr& p, QList<MCOPartPtr>* out) {
  if (!p) return;
  switch (p->partType()) {
    case MCOPartType::Single: *out << p; return;
    case MCOPartType::Message: *out << p; return;
    case MCOPartType::Multipart:
      for (const MCOPartPtr& c : static_cast<const MCOAbstractMultipart&>(*p).parts()) leavesOf(c, out);
      return;
  }
}

class MixedMail : public ::testing::TestWithParam<MixedMailCase> {};

TEST_P(MixedMail, ReadsWhole) {
  const MixedMailCase& c = GetParam();
  const QByteArray data = mixedFixture(c);
  ASSERT_FALSE(data.isEmpty()) << c.file;
  auto parser = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->header()->subject().toStdString(), c.subject.toStdString());
  ASSERT_TRUE(parser->header()->from());
  EXPECT_EQ(parser->header()->from()->displayName().toStdString(), c.fromName.toStdString());
  QList<MCOPartPtr> leaves;
  leavesOf(parser->mainPart(), &leaves);
  ASSERT_EQ(leaves.size(), qsizetype(c.parts.size()));
  for (size_t i = 0; i < c.parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(leaves[i]->uniqueID(), QString::fromUtf8(c.parts[i].id));
    EXPECT_EQ(leaves[i]->mimeType(), QString::fromUtf8(c.parts[i].type));
    EXPECT_EQ(leaves[i]->data().size(), c.parts[i].size);
  }
  ASSERT_TRUE(parser->plainBody());
  EXPECT_TRUE(parser->plainBody()->contains(c.plainContains)) << parser->plainBody()->toStdString();
  // Nothing of a wrong single-byte reading, and no header text in the body.
  EXPECT_FALSE(parser->plainBody()->contains(QStringLiteral("Ã")));
  EXPECT_FALSE(parser->plainBody()->contains(QStringLiteral("Content-Type")));
  // The header read alone, as a header fetch reads it, gives the same subject and name (but
  // where only the body names the charset).
  QList<MCOHeaderField> fields;
  for (const RawHeaderField& f : splitRawHeader(data)) fields.append({f.name, f.value});
  const auto alone = MCOMessageHeader::headerWithFields(fields);
  if (QByteArray(c.file) != "charset-declared-body.eml") {
    EXPECT_EQ(alone->subject().toStdString(), c.subject.toStdString());
    ASSERT_TRUE(alone->from());
    EXPECT_EQ(alone->from()->displayName().toStdString(), c.fromName.toStdString());
  }
}

// The text ICU's UTF-8 converter makes of the bytes: one U+FFFD for each maximal bad
// subsequence, as the WHATWG Encoding Standard decodes.
QString utf8AsTheStandardReadsIt(const QByteArray& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open("UTF-8", &status);
  std::vector<UChar> out(size_t(bytes.size()) * 2 + 16);
  const int32_t n = ucnv_toUChars(c, out.data(), int32_t(out.size()), bytes.constData(), int32_t(bytes.size()), &status);
  ucnv_close(c);
  EXPECT_TRUE(U_SUCCESS(status));
  return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

// UTF-8 with a few bad bytes: the body is the UTF-8 of its bytes, each bad place U+FFFD.
TEST(MixedMailBody, BadSequencesStayLocal) {
  for (const MixedMailCase& c : badUtf8Cases()) {
    SCOPED_TRACE(c.file);
    const QByteArray data = mixedFixture(c);
    const QByteArray body = data.mid(data.indexOf("\r\n\r\n") + 4).replace("\r\n", "\n");
    auto parser = MCOMessageParser::messageParserWithData(data);
    ASSERT_TRUE(parser && parser->plainBody());
    EXPECT_EQ(parser->plainBody()->toStdString(), utf8AsTheStandardReadsIt(body).toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(LineEnds, MixedMail, ::testing::ValuesIn(lineEndCases()));
INSTANTIATE_TEST_SUITE_P(BadUtf8, MixedMail, ::testing::ValuesIn(badUtf8Cases()));
INSTANTIATE_TEST_SUITE_P(HeaderCharsets, MixedMail, ::testing::ValuesIn(headerCharsetCases()));

// The bytes a gateway or a bad disk makes of a message: bytes changed, line ends put in or
// taken out, pieces repeated or cut, the end cut off.
QByteArray mutant(QByteArray m, std::mt19937& rng) {
  static const char kBytes[] = {'\r', '\n', '-', ':', ' ', '=', '?', '"', '\0', '\xef', '\xbb', '\xbf', '\x82', '\xa4'};
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !m.isEmpty(); ++e) {
    const qsizetype at = qsizetype(rng() % quint32(m.size()));
    switch (rng() % 6) {
      case 0: m[at] = kBytes[rng() % sizeof kBytes]; break;
      case 1: m.insert(at, kBytes[rng() % sizeof kBytes]); break;
      case 2: m.remove(at, 1 + qsizetype(rng() % 8)); break;
      case 3: m.insert(at, m.mid(qsizetype(rng() % quint32(m.size())), 1 + qsizetype(rng() % 64))); break;
      case 4: m.truncate(at); break;
      default: m[at] = char(rng()); break;
    }
  }
  return m;
}

TEST(MixedMailMutants, NeitherCrashNorHang) {
  std::mt19937 rng(121);
  int parsed = 0;
  for (const MixedMailCase& c : allMixedMailCases()) {
    const QByteArray data = mixedFixture(c);
    ASSERT_FALSE(data.isEmpty()) << c.file;
    for (int i = 0; i < 500; ++i) {
      const QByteArray m = mutant(data, rng);
      auto parser = MCOMessageParser::messageParserWithData(m);
      if (!parser) continue;
      ++parsed;
      (void)parser->header()->subject();
      (void)parser->header()->from();
      (void)parser->plainBody();
      (void)parser->htmlBodyRendering();
      (void)parser->renderBodies();
      for (const MCOPartPtr& p : parser->attachments() + parser->htmlInlineAttachments()) {
        (void)p->data();
        (void)p->decodedString();
        if (p->partType() == MCOPartType::Message) (void)MCOMessageParser::messageParserWithData(p->data());
      }
      QList<MCOHeaderField> fields;
      for (const RawHeaderField& f : splitRawHeader(m)) fields.append({f.name, f.value});
      (void)MCOMessageHeader::headerWithFields(fields)->subject();
    }
  }
  EXPECT_GT(parsed, 5000);
}

}  // namespace
