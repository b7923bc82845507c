// Transcript tests of the FETCH reader: exact server bytes in (also cut into reads of every size),
// exact messages out; unsolicited answers, malformed answers and answers past the bounds.
#include "platform/mail/ImapFetchReader.h"
#include "platform/mail/MCOIMAPMessagesRequestKind.h"
#include "platform/mail/MailError.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <string>

namespace skylark {
namespace {

// Passed as the request kind in every fetch here. It asks for no RFC822.SIZE, so the expected
// texts say size=0 unless the scripted answer carries a size of its own.
constexpr uint32_t kKind = 15;  // flags, headers, structure, arrival date

// Gives the bytes in reads of at most `step` bytes; counts what was read.
struct ScriptSource {
  // Held by value, so a script built from temporaries stays alive for as long as it is read.
  std::string data;
  // The default is larger than any script here, so a read is then cut only by the reader's buffer
  // or the end of the data.
  size_t step = 1 << 20;
  size_t at = 0;
  long operator()(char* buffer, size_t capacity) {
    // A spent script answers -1, which the reader takes as the end of the link. Tests without a
    // tagged answer rely on this to get a connection error instead of waiting.
    if (at >= data.size()) return -1;
    // The smallest of the three bounds wins: with room for 512 bytes, a step of 3 and 100 bytes
    // left, 3 bytes are given.
    const size_t n = std::min({capacity, step, data.size() - at});
    std::memcpy(buffer, data.data() + at, n);
    at += n;
    return long(n);
  }
};

// Turns a message into one text in a fixed line order. Apart from the first line, a value that is
// absent gives no line, so comparing the whole text also catches a field that should not have been
// filled.
QString describe(const MCOIMAPMessage& m) {
  QStringList out;
  const MCOMessageHeader& h = *m.header();
  out << QStringLiteral("uid=%1 seq=%2 flags=%3 size=%4").arg(m.uid()).arg(m.sequenceNumber()).arg(m.flags()).arg(m.size());
  if (m.internalDate().isValid()) out << QStringLiteral("internal=") + m.internalDate().toString(Qt::ISODate);
  if (h.date().isValid()) out << QStringLiteral("date=") + h.date().toString(Qt::ISODate);
  if (h.hasSubject()) out << QStringLiteral("subject=") + h.subject();
  if (h.from()) out << QStringLiteral("from=") + h.from()->nonEncodedRFC822String();
  for (const MCOAddress& a : h.to()) out << QStringLiteral("to=") + a.nonEncodedRFC822String();
  for (const MCOAddress& a : h.cc()) out << QStringLiteral("cc=") + a.nonEncodedRFC822String();
  if (!h.messageID().isEmpty()) out << QStringLiteral("id=") + h.messageID();
  if (!h.inReplyTo().isEmpty()) out << QStringLiteral("in-reply-to=") + h.inReplyTo().join(QLatin1Char(' '));
  if (!h.references().isEmpty()) out << QStringLiteral("references=") + h.references().join(QLatin1Char(' '));
  // Tested with isNull and not isEmpty, so a header that is present without a value would still
  // give a line.
  const QString priority = h.headerValueForName(QStringLiteral("X-Priority"));
  if (!priority.isNull()) out << QStringLiteral("priority=") + priority;
  // The encoding is printed as its enum number; in the expected texts base64 is 3 and 7bit is 0.
  for (const MCOPartPtr& p : m.attachments())
    out << QStringLiteral("attachment=%1|%2|%3|%4").arg(p->uniqueID(), p->mimeType(), p->filename()).arg(int(p->encoding()));
  for (const MCOPartPtr& p : m.htmlInlineAttachments())
    out << QStringLiteral("inline=%1|%2|%3").arg(p->uniqueID(), p->mimeType(), p->contentID());
  for (const MCOPartPtr& p : m.classification().renderedParts)
    out << QStringLiteral("shown=%1|%2|%3").arg(p->uniqueID(), p->mimeType(), p->charset());
  return out.join(QLatin1Char('\n'));
}

// What one run left behind, kept after its reader and source are gone. messages and headers run in
// parallel: the same index is the same message, once as text and once as the shared header object.
struct Outcome {
  Error error;
  ImapCompletion completion;
  ImapMailboxEvents events;
  QStringList messages;
  std::vector<std::shared_ptr<MCOMessageHeader>> headers;
  bool refused = false;
  size_t read = 0;
};

// Plays one server transcript as the answer to the command tagged "7". The default set holds the
// low UIDs the transcripts use but not 500, which one test needs as a message nobody asked for.
Outcome run(const std::string& server, size_t step = 1 << 20, ImapReadLimits limits = {},
            MCOIndexSet set = MCOIndexSet::indexSetWithRange(RangeMake(1, 99))) {
  ScriptSource source{server, step};
  // The reader gets a lambda that refers to the local source, not a copy of it, so source.at still
  // tells afterwards how far the script was read. The source must therefore outlive the reader.
  ImapResponseReader reader([&](char* b, size_t n) { return source(b, n); }, limits);
  Outcome o;
  MCOIMAPMessageList list;
  o.error = ImapReadFetchAnswers(reader, "7", {true, kKind, set}, &list, &o.events, &o.completion);
  for (const auto& m : list) {
    o.messages << describe(*m);
    o.headers.push_back(m->header());
  }
  // Asked only after the fetch, since a refusal is a state of the reader and not part of the
  // returned error.
  o.refused = reader.refused();
  o.read = source.at;
  return o;
}

// The blank line at the end closes the header block and counts in the literal: 25 + 20 + 15 + 2 =
// 62 bytes. The fetch answer below takes the size from this string, so the announced length
// follows any edit.
const std::string kHeaderFields = "References: <a@x> <b@x>\r\nIn-Reply-To: <b@x>\r\nX-Priority: 1\r\n\r\n";

// One answer with every shape the reader must frame: atoms, quoted strings, nested lists, an
// encoded word, and a literal after which the same answer goes on. The envelope fields stand in
// the order date, subject, from, sender, reply-to, to, cc, bcc, in-reply-to, message-id.
const std::string kFetchMixed =
    "* 3 FETCH (UID 12 FLAGS (\\Seen $Forwarded) INTERNALDATE \"03-Jun-2024 10:11:00 +0200\" "
    "ENVELOPE (\"Mon, 3 Jun 2024 10:10:00 +0200\" \"Report for =?utf-8?q?caf=C3=A9?=\" "
    "((\"Sender One\" NIL \"sender\" \"example.org\")) ((\"Sender One\" NIL \"sender\" \"example.org\")) "
    "((\"Sender One\" NIL \"sender\" \"example.org\")) ((NIL NIL \"reader\" \"example.org\")(\"Other, Person\" NIL \"other\" \"example.org\")) "
    "NIL NIL \"<b@x>\" \"<m12@x>\") "
    "BODY[HEADER.FIELDS (REFERENCES IN-REPLY-TO X-PRIORITY)] {" + std::to_string(kHeaderFields.size()) + "}\r\n" +
    kHeaderFields +
    " BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 20 1 NIL NIL NIL NIL)"
    "(\"application\" \"pdf\" (\"name\" \"r12.pdf\") NIL NIL \"base64\" 58 NIL (\"attachment\" (\"filename\" \"r12.pdf\")) NIL NIL)"
    " \"mixed\" (\"boundary\" \"mix\") NIL NIL NIL))\r\n";

// Flags 66 is 64 + 2, one bit each for \Seen and $Forwarded. Message ids lose their angle
// brackets, and a display name is quoted only where it needs it, as with the comma in "Other,
// Person".
const QString kMixedDescription = QStringLiteral(
    "uid=12 seq=3 flags=66 size=0\n"
    "internal=2024-06-03T10:11:00+02:00\n"
    "date=2024-06-03T10:10:00+02:00\n"
    "subject=Report for caf\u00e9\n"
    "from=Sender One <sender@example.org>\n"
    "to=reader@example.org\n"
    "to=\"Other, Person\" <other@example.org>\n"
    "id=m12@x\n"
    "in-reply-to=b@x\n"
    "references=a@x b@x\n"
    "priority=1\n"
    "attachment=2|application/pdf|r12.pdf|3\n"
    "shown=1|text/plain|utf-8");

TEST(ImapFetchReader, MakesTheMessageTheServerDescribed) {
  const Outcome o = run(kFetchMixed + "7 OK Fetch completed.\r\n");
  ASSERT_TRUE(o.error.ok()) << o.error.description.toStdString();
  EXPECT_EQ(o.completion.status, ImapCompletion::Ok);
  // A fatal check, because the next line indexes the list and must not run on an empty one.
  ASSERT_EQ(o.messages.size(), 1);
  EXPECT_EQ(o.messages[0], kMixedDescription);
}

// The same answer cut into reads of every size up to its length: literals, strings, lists and
// line ends split anywhere give the same message.
TEST(ImapFetchReader, AnswersSplitAcrossReadsGiveTheSameMessage) {
  const std::string server = kFetchMixed + "7 OK Fetch completed.\r\n";
  // Steps run 1, 2, 3 up to 64 and then 101, 138 and so on: each small cut is tried, larger ones
  // are sampled, since every step replays the whole transcript.
  for (size_t step = 1; step <= server.size(); step += (step < 64 ? 1 : 37)) {
    SCOPED_TRACE(step);
    const Outcome o = run(server, step);
    ASSERT_TRUE(o.error.ok()) << o.error.description.toStdString();
    ASSERT_EQ(o.messages.size(), 1);
    EXPECT_EQ(o.messages[0], kMixedDescription);
  }
}

TEST(ImapFetchReader, UnsolicitedAnswersArePassedOverAndCounted) {
  const std::string server =
      "* 9 EXISTS\r\n"
      "* 5 FETCH (FLAGS (\\Seen))\r\n"               // a flag change without UID
      "* 6 FETCH (UID 500 FLAGS (\\Flagged))\r\n"    // a message outside the asked set
      "* OK [HIGHESTMODSEQ 12] noted\r\n" +
      kFetchMixed + "* 2 EXPUNGE\r\n7 OK done\r\n";
  const Outcome o = run(server);
  ASSERT_TRUE(o.error.ok()) << o.error.description.toStdString();
  // Neither the flag change without a UID nor UID 500 may add a message; only the asked UID 12 is
  // left.
  ASSERT_EQ(o.messages.size(), 1);
  EXPECT_EQ(o.messages[0], kMixedDescription);
  EXPECT_TRUE(o.events.existsKnown);
  // The events are applied in order: 9 EXISTS sets the count to 9, and the later EXPUNGE takes one
  // away, leaving 8.
  EXPECT_EQ(o.events.exists, 8u);
  EXPECT_EQ(o.events.expunged, 1u);
}

struct TextCase {
  const char* name;
  std::string fetch;  // the FETCH data after "* 1 FETCH "
  const char* expected;
};

class ImapFetchReaderTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ImapFetchReaderTextTest, ReadsTheValue) {
  // The fixed "* 1 FETCH" is why each expected text says seq=1; the UID comes from the case.
  const Outcome o = run("* 1 FETCH " + GetParam().fetch + "\r\n7 OK done\r\n");
  ASSERT_TRUE(o.error.ok()) << o.error.description.toStdString();
  ASSERT_EQ(o.messages.size(), 1);
  EXPECT_EQ(o.messages[0], QString::fromUtf8(GetParam().expected));
}

// The literal {11} is "line", CRLF and "break" (4 + 2 + 5), and its line end reads as one space.
// Flags 17 is 16 + 1 for \Draft and \Answered. Parts are numbered by position: inside the related
// group the HTML is 1.1 and the image 1.2, while the attached message is 2 as a whole and its
// inner text gets no line. A text type with a letter beyond ASCII is lower-cased but listed as an
// attachment, not shown.
INSTANTIATE_TEST_SUITE_P(
    Values, ImapFetchReaderTextTest,
    ::testing::Values(
        TextCase{"EscapedQuotes",
                 "(UID 4 ENVELOPE (NIL \"say \\\"hi\\\" \\\\ now\" NIL NIL NIL NIL NIL NIL NIL NIL))",
                 "uid=4 seq=1 flags=0 size=0\nsubject=say \"hi\" \\ now"},
        TextCase{"LiteralSubjectAndNilFields",
                 "(ENVELOPE (NIL {11}\r\nline\r\nbreak NIL NIL NIL NIL NIL NIL NIL NIL) UID 5)",
                 "uid=5 seq=1 flags=0 size=0\nsubject=line break"},
        TextCase{"GroupMarkersAreNoAddresses",
                 "(UID 6 ENVELOPE (NIL NIL NIL NIL NIL ((NIL NIL \"team\" NIL)(\"A\" NIL \"a\" \"x.org\")(NIL NIL NIL NIL)) "
                 "NIL NIL NIL NIL))",
                 "uid=6 seq=1 flags=0 size=0\nto=A <a@x.org>"},
        TextCase{"SizeModseqAndLowerCaseKeywords",
                 "(uid 7 rfc822.size 1234 modseq (99) flags (\\Answered \\Draft))",
                 "uid=7 seq=1 flags=17 size=1234"},
        TextCase{"AttachedMessageAndRelatedParts",
                 "(UID 8 BODYSTRUCTURE (((\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"quoted-printable\" 10 1)"
                 "(\"image\" \"png\" NIL \"<logo@x>\" NIL \"base64\" 10) \"related\" NIL)"
                 "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 100 (NIL \"inner\" NIL NIL NIL NIL NIL NIL NIL NIL)"
                 " (\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1) 4) \"mixed\"))",
                 "uid=8 seq=1 flags=0 size=0\nattachment=2|message/rfc822||0\ninline=1.2|image/png|logo@x\n"
                 "shown=1.1|text/html|utf-8"},
        TextCase{"SinglePartIsPartOne",
                 "(UID 9 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"ISO-8859-1\") NIL NIL \"8BIT\" 3 1))",
                 "uid=9 seq=1 flags=0 size=0\nshown=1|text/plain|ISO-8859-1"},
        TextCase{"EncodedFileNameGoesThroughTheDecoder",
                 "(UID 10 BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)(\"application\" \"octet-stream\" "
                 "(\"name*\" \"utf-8''caf%C3%A9.txt\") NIL NIL \"base64\" 4) \"mixed\"))",
                 "uid=10 seq=1 flags=0 size=0\nattachment=2|application/octet-stream|caf\u00e9.txt|3\nshown=1|text/plain|"},
        // Undeclared 8-bit header text: in the charset the body declares, else as the subject reads.
        TextCase{"UndeclaredSubjectWithoutABodyToGuessFrom",
                 "(UID 12 ENVELOPE (NIL \"\xd1\xf7\xb8\xf2 \xe7\xe0 \xe4\xe5\xea\xe0\xe1\xf0\xfc\" NIL NIL NIL NIL NIL NIL NIL "
                 "NIL) BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"8bit\" 30 1))",
                 "uid=12 seq=1 flags=0 size=0\nsubject=Счёт за декабрь\nshown=1|text/plain|"},
        TextCase{"UndeclaredSubjectInTheBodysCharset",
                 "(UID 13 ENVELOPE (NIL \"Re: \xe4\xe0\" ((\"\xc8\xe3\xee\xf0\xfc\" NIL \"igor\" \"x.ru\")) NIL NIL NIL NIL NIL "
                 "NIL NIL) BODYSTRUCTURE (\"text\" \"plain\" (\"charset\" \"windows-1251\") NIL NIL \"8bit\" 30 1))",
                 "uid=13 seq=1 flags=0 size=0\nsubject=Re: да\nfrom=Игорь <igor@x.ru>\nshown=1|text/plain|windows-1251"},
        TextCase{"TypesInAnyCaseAndBeyondAscii",
                 "(UID 11 BODYSTRUCTURE ((\"APPLICATION\" \"X-Custom\" (\"NAME\" \"Report.PDF\") NIL NIL \"BASE64\" 4)"
                 "(\"text\" \"PL\xc3\x84IN\" (\"charset\" NIL) NIL NIL \"7bit\" 1 1) \"MIXED\"))",
                 "uid=11 seq=1 flags=0 size=0\nattachment=1|application/x-custom|Report.PDF|3\nattachment=2|text/pl\u00e4in||0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImapFetchReader, SenderAndReplyToAreTheirOwnListsOrRepeatFrom) {
  const std::string from = "((\"Ann\" NIL \"ann\" \"x.org\"))";
  // The three lists fill from, sender and reply-to. Reply-to differs only in its domain, y.org
  // against x.org, so taking it from the wrong position would show.
  const Outcome o = run("* 1 FETCH (UID 1 ENVELOPE (NIL NIL " + from + " " + from +
                        " ((\"Ann\" NIL \"ann\" \"y.org\")) NIL NIL NIL NIL NIL))\r\n7 OK done\r\n");
  ASSERT_TRUE(o.error.ok()) << o.error.description.toStdString();
  ASSERT_EQ(o.headers.size(), 1u);
  const MCOMessageHeader& h = *o.headers[0];
  const MCOAddress ann = MCOAddress::addressWithDisplayName(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
  EXPECT_EQ(h.from(), ann);
  EXPECT_EQ(h.sender(), ann);
  EXPECT_EQ(h.replyTo(), QList<MCOAddress>{MCOAddress::addressWithDisplayName(QStringLiteral("Ann"), QStringLiteral("ann@y.org"))});
  EXPECT_TRUE(h.to().isEmpty());
}

// An answer that fails the whole fetch. refused separates a stream that can no longer be followed
// from a complete line that merely does not belong here, such as another command's tag.
struct BadCase {
  const char* name;
  std::string server;
  bool refused;  // the link must be dropped
};

class ImapFetchReaderBadTest : public ::testing::TestWithParam<BadCase> {};

// Limits small enough for each bound to be passed by a few bytes.
ImapReadLimits smallLimits() {
  ImapReadLimits limits;
  limits.maxLiteral = 1000;
  // Lower than maxLiteral on purpose: a header literal of 200 bytes is small enough to be framed
  // but too large to be accepted, so it costs one message and not the link.
  limits.maxHeader = 100;
  limits.maxDepth = 20;
  limits.maxListItems = 50;
  limits.maxParts = 5;
  // Large enough for the deep, long and many-part answers below, so that those pass only their own
  // bound. An endless line passes this one.
  limits.maxResponse = 4000;
  return limits;
}

TEST_P(ImapFetchReaderBadTest, FailsWithAClearErrorAndNoMessage) {
  // Reads of 512 bytes keep the overshoot small: stopping at the 4000-byte bound takes at most
  // about one read more, which stays under the 5000 checked below.
  const Outcome o = run(GetParam().server, 512, smallLimits());
  EXPECT_EQ(o.error.code, MailErrorParse) << o.error.description.toStdString();
  EXPECT_TRUE(o.messages.isEmpty());
  EXPECT_EQ(o.refused, GetParam().refused);
  // Broken is expected even where the script goes on with "7 OK": the fetch ended before that line
  // could complete it.
  EXPECT_EQ(o.completion.status, ImapCompletion::Broken);
  // A bound is enforced before what lies past it is read.
  EXPECT_LT(o.read, size_t(5000));
}

// Depth counts the parentheses around the text part; 30 is past the allowed 20. This builder and
// the next two end with "7 OK" and CRLF, 6 characters that a user of the bare answer has to cut
// off.
std::string nested(int depth) {
  return "* 1 FETCH (UID 1 BODYSTRUCTURE " + std::string(size_t(depth), '(') + "\"text\" \"plain\"" +
         std::string(size_t(depth), ')') + ")\r\n7 OK\r\n";
}

// Keywords k0, k1 and so on: 60 of them pass the limit of 50 items in only about 230 bytes.
std::string longList(int items) {
  std::string flags;
  for (int i = 0; i < items; ++i) flags += " k" + std::to_string(i);
  return "* 1 FETCH (UID 1 FLAGS (" + flags + "))\r\n7 OK\r\n";
}

// Equal text parts side by side in one multipart, so the part count grows while the nesting stays
// flat; 8 parts pass the limit of 5.
std::string manyParts(int parts) {
  std::string body;
  for (int i = 0; i < parts; ++i) body += "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)";
  return "* 1 FETCH (UID 1 BODYSTRUCTURE (" + body + " \"mixed\"))\r\n7 OK\r\n";
}

// The oversized literal must be refused on its announced length alone, and the endless line before
// its end is seen. Both scripts hold 100000 bytes, so reading on would break the check on bytes
// read.
INSTANTIATE_TEST_SUITE_P(
    Answers, ImapFetchReaderBadTest,
    ::testing::Values(
        BadCase{"ContinuationDuringFetch", "+ go on\r\n7 OK\r\n", false},
        BadCase{"OtherTag", "8 OK not yours\r\n", false},
        BadCase{"EmptyLine", "\r\n7 OK\r\n", true},
        BadCase{"LiteralLargerThanAllowed", "* 1 FETCH (UID 1 BODY[HEADER] {4000000000}\r\n" + std::string(100000, 'x'), true},
        BadCase{"LineLongerThanAllowed", "* 1 FETCH (UID 1 FLAGS (" + std::string(100000, 'x'), true}),
    [](const auto& info) { return std::string(info.param.name); });

// One FETCH answer that was framed whole but cannot be read: that message stands in the list by
// its UID, marked unreadable with a clear reason and nothing else of it, and the answers after
// it are read as usual (the stream is still in step).
struct UnreadableCase {
  const char* name;
  std::string answer;  // one "* n FETCH" answer
  uint32_t uid;        // what can be told of its UID (0: nothing)
};

class ImapFetchReaderUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(ImapFetchReaderUnreadableTest, PassesOverThatMessageAndReadsTheRest) {
  const ImapReadLimits limits = smallLimits();
  // A good answer and the tagged end follow the broken one. If the reader lost its place in the
  // broken answer, UID 2 or the completion would be missing.
  ScriptSource source{GetParam().answer + "* 2 FETCH (UID 2 FLAGS (\\Seen))\r\n7 OK\r\n", 512};
  ImapResponseReader reader([&](char* b, size_t n) { return source(b, n); }, limits);
  MCOIMAPMessageList list;
  ImapCompletion completion;
  const Error e = ImapReadFetchAnswers(reader, "7", {true, kKind, MCOIndexSet::indexSetWithRange(RangeMake(1, 99))}, &list,
                                       nullptr, &completion);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_EQ(completion.status, ImapCompletion::Ok);
  EXPECT_FALSE(reader.refused());
  // Without a UID there is nothing to list the message under, so it leaves no entry and only UID 2
  // remains.
  const bool named = GetParam().uid != 0;
  ASSERT_EQ(list.size(), named ? 2u : 1u);
  if (named) {
    EXPECT_EQ(list[0]->uid(), GetParam().uid);
    EXPECT_TRUE(list[0]->isUnreadable());
    EXPECT_FALSE(list[0]->unreadableReason().isEmpty());
    // Parts read before the failure must not stay behind in a message marked unreadable.
    EXPECT_FALSE(list[0]->mainPart());
  }
  // Holds in both cases, as the good answer comes last whether or not the broken one has an entry.
  EXPECT_EQ(list.back()->uid(), 2u);
  EXPECT_FALSE(list.back()->isUnreadable());
}

// In UidAfterALiteral the 9 literal bytes are "UID 77 x" and a line feed; they are data, so the
// UID is the 5 behind them. The substr calls drop the 6 characters of the builders' tagged line,
// because the test adds its own ending.
INSTANTIATE_TEST_SUITE_P(
    Answers, ImapFetchReaderUnreadableTest,
    ::testing::Values(
        UnreadableCase{"UnclosedList", "* 1 FETCH (UID 1 FLAGS (\\Seen)\r\n", 1},
        UnreadableCase{"UnclosedString", "* 1 FETCH (UID 1 ENVELOPE (\"Mon\r\n", 1},
        UnreadableCase{"BadUid", "* 1 FETCH (UID x1 FLAGS ())\r\n", 0},
        UnreadableCase{"ItemWithoutValue", "* 1 FETCH (UID 1 FLAGS)\r\n", 1},
        UnreadableCase{"UidWithoutValue", "* 1 FETCH (UID)\r\n", 0},
        UnreadableCase{"TrailingGarbage", "* 1 FETCH (UID 1) junk\r\n", 1},
        UnreadableCase{"UidAfterALiteral", "* 1 FETCH (BODY[HEADER] {9}\r\nUID 77 x\n UID 5 FLAGS)\r\n", 5},
        UnreadableCase{"HeaderLargerThanAllowed", "* 1 FETCH (UID 1 BODY[HEADER] {200}\r\n" + std::string(200, 'h') + ")\r\n", 1},
        UnreadableCase{"NestedDeeperThanAllowed", nested(30).substr(0, nested(30).size() - 6), 1},
        UnreadableCase{"ListLongerThanAllowed", longList(60).substr(0, longList(60).size() - 6), 1},
        UnreadableCase{"MorePartsThanAllowed", manyParts(8).substr(0, manyParts(8).size() - 6), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImapFetchReader, RefusalKeepsTheMessagesBeforeIt) {
  ScriptSource source{kFetchMixed + "* 2 FETCH (UID 13 FLAGS (\\Seen) BODY[HEADER] {4000000000}\r\n" + std::string(100, 'x')};
  // Runs with the default limits, which the announced 4000000000 bytes pass as well.
  ImapResponseReader reader([&](char* b, size_t n) { return source(b, n); });
  MCOIMAPMessageList list;
  ImapCompletion completion;
  const Error e = ImapReadFetchAnswers(reader, "7", {true, kKind, MCOIndexSet::indexSetWithRange(RangeMake(1, 99))}, &list,
                                       nullptr, &completion);
  EXPECT_EQ(e.code, MailErrorParse);
  EXPECT_TRUE(reader.refused());
  // UID 13 was already sent when the literal was refused, yet it gets no entry, not even an
  // unreadable one: its answer was never framed whole.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->uid(), 12u);
}

TEST(ImapFetchReader, ServerRefusalAndGoodbye) {
  Outcome o = run(kFetchMixed + "7 NO [SERVERBUG] Internal error\r\n");
  EXPECT_EQ(o.error.code, MailErrorFetch);
  EXPECT_EQ(o.completion.status, ImapCompletion::No);
  // The text starts after the tag and the status word and keeps the bracketed response code.
  EXPECT_EQ(o.completion.text, QStringLiteral("[SERVERBUG] Internal error"));
  EXPECT_EQ(o.messages.size(), 1);  // what came before the refusal is kept
  o = run("* BYE Shutting down\r\n");
  EXPECT_EQ(o.error.code, MailErrorConnection);
  EXPECT_EQ(o.completion.status, ImapCompletion::Bye);
  // The message itself is complete here, but without a line tagged "7" the command has no result,
  // so the fetch still fails.
  o = run("* 1 FETCH (UID 1 FLAGS ())\r\n");  // the link ends before the tagged answer
  EXPECT_EQ(o.error.code, MailErrorConnection);
  EXPECT_EQ(o.completion.status, ImapCompletion::Broken);
}

TEST(ImapFetchReader, FetchItemsNameWhatTheKindAsks) {
  // BODY.PEEK is used because a plain BODY fetch would set \Seen on the server. The next case, 29,
  // has bit 2 off and bit 16 on compared with 15, so the envelope and the chosen fields give way
  // to the whole header.
  EXPECT_EQ(ImapFetchItems(15, {}),
            "(UID FLAGS ENVELOPE BODY.PEEK[HEADER.FIELDS (References In-Reply-To X-Priority)] BODYSTRUCTURE INTERNALDATE)");
  EXPECT_EQ(ImapFetchItems(29, {}), "(UID FLAGS BODY.PEEK[HEADER] BODYSTRUCTURE INTERNALDATE)");
  // The UID is asked for even when the kind is empty, since messages are told apart by it.
  EXPECT_EQ(ImapFetchItems(0, {}), "(UID)");
  // A name that would break the command is left out.
  EXPECT_EQ(ImapFetchItems(2 | 32, {QStringLiteral("X-Mailer"), QStringLiteral("Bad]Name"), QStringLiteral("A B")}),
            "(UID ENVELOPE BODY.PEEK[HEADER.FIELDS (References In-Reply-To X-Priority X-Mailer)] RFC822.SIZE)");
}

}  // namespace
}  // namespace skylark
