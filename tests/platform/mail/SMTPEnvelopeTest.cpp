// Envelope from header fields: sender, de-duplicated recipients, the Bcc field cut from the wire.
#include <gtest/gtest.h>

#include "platform/mail/MailError.h"
#include "platform/mail/RawHeaderFields.h"
#include "platform/mail/SMTPEnvelope.h"

namespace skylark {
namespace {

struct EnvelopeCase {
  const char* name;
  QByteArray data;
  int code;
  QString sender;
  QStringList recipients;
  QByteArray wire;  // empty: the data unchanged
};

class SMTPEnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(SMTPEnvelopeTest, FromHeaders) {
  const EnvelopeCase& c = GetParam();
  SMTPEnvelope env;
  EXPECT_EQ(envelopeFromMessage(c.data, &env).code, c.code);
  if (c.code != 0) return;
  EXPECT_EQ(env.sender, c.sender);
  EXPECT_EQ(env.recipients, c.recipients);
  EXPECT_EQ(env.wireData, c.wire.isEmpty() ? c.data : c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SMTPEnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"bccFoldedAndStripped",
                     "From: \"Ann\" <ann@example.org>, bob@example.org\r\nTo: c@example.org\r\nBcc: d@example.org,\r\n"
                     " e@example.org\r\nCc: C@EXAMPLE.org, f@example.org\r\nSubject: Bcc: not a field\r\n\r\n"
                     "Bcc: body@example.org\r\n",
                     0, QStringLiteral("ann@example.org"),
                     {QStringLiteral("c@example.org"), QStringLiteral("f@example.org"), QStringLiteral("d@example.org"),
                      QStringLiteral("e@example.org")},
                     "From: \"Ann\" <ann@example.org>, bob@example.org\r\nTo: c@example.org\r\n"
                     "Cc: C@EXAMPLE.org, f@example.org\r\nSubject: Bcc: not a field\r\n\r\nBcc: body@example.org\r\n"},
        EnvelopeCase{"lfOnlyAndGroups", "from: a@x.org\nTO: Team: b@x.org, c@x.org;\nBCC:\n\nbody\n", 0,
                     QStringLiteral("a@x.org"), {QStringLiteral("b@x.org"), QStringLiteral("c@x.org")},
                     "from: a@x.org\nTO: Team: b@x.org, c@x.org;\n\nbody\n"},
        EnvelopeCase{"noFrom", "To: b@x.org\r\n\r\n", MailErrorNoSender, {}, {}, {}},
        EnvelopeCase{"noRecipient", "From: a@x.org\r\nSubject: s\r\n\r\n", MailErrorNoRecipient, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawHeaderFieldsTest, RangesCoverFoldedFieldsAndStopAtTheBody) {
  const QByteArray data = "A: 1\r\nB: 2\r\n\t3\r\nC:4\r\n\r\nD: 5\r\n";
  qsizetype body = 0;
  const QList<RawHeaderField> f = splitRawHeader(data, &body);
  ASSERT_EQ(f.size(), 3);
  EXPECT_EQ(f[1].name, "B");
  EXPECT_EQ(f[1].value, " 2\r\n\t3");
  EXPECT_EQ(data.mid(f[1].begin, f[1].end - f[1].begin), "B: 2\r\n\t3\r\n");
  EXPECT_EQ(data.mid(body), "D: 5\r\n");
}

// Lines ending in bare CRs (classic Mac mail, and a stray one among CR LF lines) are lines too;
// the ranges are those of the data, folds kept as written.
TEST(RawHeaderFieldsTest, BareCRLineEndsSplitTheFields) {
  struct Case {
    const char* data;
    QList<QByteArray> values;
    const char* fields;  // the fields' ranges of the data, one after the other
    const char* body;
  };
  const Case cases[] = {
      {"A: 1\rB: 2\r\t3\r\rD: 5\r", {" 1", " 2\r\t3"}, "A: 1\rB: 2\r\t3\r", "D: 5\r"},
      // A lone CR in a CR LF header ends its line as well: "2" is no field.
      {"A: 1\r2\r\nB: 3\r\n\r\nC", {" 1", " 3"}, "A: 1\rB: 3\r\n", "C"},
      // CR CR LF is one line end; twice, the empty line.
      {"A: 1\r\r\nB: 3\r\r\n\r\r\nC", {" 1", " 3"}, "A: 1\r\r\nB: 3\r\r\n", "C"},
      // A byte-order mark before the first field is no part of its name.
      {"\xef\xbb\xbf" "A: 1\r\n\r\nC", {" 1"}, "A: 1\r\n", "C"},
  };
  for (const Case& c : cases) {
    const QByteArray data(c.data);
    qsizetype body = 0;
    QList<QByteArray> values, fields;
    for (const RawHeaderField& f : splitRawHeader(data, &body)) {
      values << f.value;
      fields << data.mid(f.begin, f.end - f.begin);
    }
    EXPECT_EQ(values, c.values) << c.data;
    EXPECT_EQ(fields.join(), c.fields) << c.data;
    EXPECT_EQ(data.mid(body), c.body) << c.data;
  }
}

}  // namespace
}  // namespace skylark
