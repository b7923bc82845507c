// Building an outgoing message from hostile values: every header source crossed with every
// hostile text gives a message with no field of its own, the recipients as typed, and values
// that read back cleaned. The Message-ID comes from the identity's domain, never this machine.
#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/mail/HeaderValue.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/SMTPEnvelope.h"
#include "platform/mail/SLProxy.h"
#include "send/OutgoingMessage.h"

using namespace skylark;

namespace {

// The top-level field names, in order.
QStringList fieldNames(const QByteArray& data) {
  // Taking just the bytes before the first empty line keeps body text that looks like "Name:
  // value" from being counted as a field.
  const qsizetype end = data.indexOf("\r\n\r\n");
  QStringList names;
  // The split is on LF alone, so a bare LF that slipped into a header value starts a line here too
  // and its text shows up as a field. With CRLF the CR stays at the line's end, past the colon,
  // and does no harm.
  for (const QByteArray& line : data.left(end).split('\n')) {
    // A line starting with a space or tab is the folded rest of the field above it, not a field.
    if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t')) continue;
    names << QString::fromLatin1(line.left(line.indexOf(':'))).toLower();
  }
  return names;
}

// A valid message that the tests alter in one place before building. It leaves messageId empty, so
// the build has to make one, and the last of its references is the parent also named in inReplyTo.
OutgoingMessage base() {
  OutgoingMessage m;
  m.identityName = QStringLiteral("Me");
  m.identityAddress = QStringLiteral("me@example.org");
  m.to = {MCOAddress::addressWithDisplayName(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
  m.subject = QStringLiteral("Hello");
  m.text = QStringLiteral("Body.");
  m.inReplyTo = {QStringLiteral("<parent@example.com>")};
  m.references = {QStringLiteral("<root@example.com>"), QStringLiteral("<parent@example.com>")};
  return m;
}

// Seven values in six places make 42 messages. Each is checked twice over: by its raw field names,
// and by what the envelope and the parser read back from the same bytes.
TEST(OutgoingMessage, NoHostileValueAddsAFieldOrARecipient) {
  // Besides the line breaks and the NUL, the 2000 letters offer no space to fold at, and the last
  // value puts U+2028, a line separator that is neither CR nor LF, before its "Bcc:", which has to
  // stay plain text.
  const QString hostile[] = {QStringLiteral("a\rb"),
                             QStringLiteral("a\nb"),
                             QStringLiteral("a\r\nb"),
                             QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                             QStringLiteral("x@y\r\nBcc: evil@evil.example"),
                             QString(2000, QLatin1Char('w')),
                             QStringLiteral("Grüße ☃ \u2028 Bcc: evil@evil.example")};
  using Setter = std::function<void(OutgoingMessage&, const QString&)>;
  // Each setter replaces one member of the base message, so a failure points at one source. The
  // references case keeps a valid id in front of the hostile one.
  const std::pair<const char*, Setter> sources[] = {
      {"subject", [](OutgoingMessage& m, const QString& v) { m.subject = v; }},
      {"identity name", [](OutgoingMessage& m, const QString& v) { m.identityName = v; }},
      {"recipient name",
       [](OutgoingMessage& m, const QString& v) { m.to = {MCOAddress::addressWithDisplayName(v, QStringLiteral("bob@example.com"))}; }},
      {"message id", [](OutgoingMessage& m, const QString& v) { m.messageId = v; }},
      {"in-reply-to", [](OutgoingMessage& m, const QString& v) { m.inReplyTo = {v}; }},
      {"references", [](OutgoingMessage& m, const QString& v) { m.references = {QStringLiteral("<root@example.com>"), v}; }},
  };
  // The untouched message's field names are the upper limit for the hostile ones below.
  const QStringList expectedFields = fieldNames([] {
    OutgoingMessage m = base();
    return buildOutgoing(m);
  }());
  for (const auto& [source, set] : sources) {
    for (const QString& value : hostile) {
      // A fresh message for each pair, because the build writes the id it made back into the
      // message and would carry it over to the next pair.
      OutgoingMessage m = base();
      set(m, value);
      const QByteArray data = buildOutgoing(m);
      // Cut to 40 characters so that the 2000-letter value doesn't flood a failure's output.
      const std::string where = std::string(source) + " = " + value.left(40).toStdString();
      ASSERT_FALSE(data.isEmpty()) << where;
      QStringList fields = fieldNames(data);
      EXPECT_FALSE(fields.contains(QStringLiteral("bcc"))) << where;
      // A dropped id may drop its field, never add one.
      for (const QString& f : fields) EXPECT_TRUE(expectedFields.contains(f)) << where << " added " << f.toStdString();
      SMTPEnvelope envelope;
      // The envelope is read from the built bytes, not from the OutgoingMessage, so a recipient
      // smuggled in through a header would turn up in it.
      ASSERT_TRUE(envelopeFromMessage(data, &envelope).ok()) << where;
      // Comparing the whole list catches a lost or altered recipient as well as an added one.
      EXPECT_EQ(envelope.recipients, QStringList{QStringLiteral("bob@example.com")}) << where;
      EXPECT_EQ(envelope.sender, QStringLiteral("me@example.org")) << where;
      const auto parsed = MCOMessageParser::messageParserWithData(data);
      ASSERT_TRUE(parsed && parsed->header()) << where;
      // This holds even where the hostile value was the message id itself: the message still
      // leaves with a well-formed one.
      EXPECT_TRUE(HeaderValue::msgId(parsed->header()->messageID())) << where << " has an id of its own";
      // The expected subject is the cleaned text, since the raw value may hold characters that
      // can't be sent as they are.
      if (std::string(source) == "subject") EXPECT_EQ(parsed->header()->subject(), HeaderValue::text(value)) << where;
      EXPECT_FALSE(parsed->header()->subject().contains(QLatin1Char('\n'))) << where;
    }
  }
}

// Goes to MCOMessageBuilder directly, without buildOutgoing, so no cleaning done there can make
// this pass.
TEST(OutgoingMessage, AHostileMessageIdGivenToTheBuilderNeverBecomesARecipient) {
  // What a reply took from an answered message's ENVELOPE: the builder itself must not write it raw.
  auto header = std::make_shared<MCOMessageHeader>();
  header->setFrom(MCOAddress::addressWithMailbox(QStringLiteral("me@example.org")));
  header->setTo({MCOAddress::addressWithMailbox(QStringLiteral("bob@example.com"))});
  header->setMessageID(QStringLiteral("id@x\r\nBcc: msgid@evil.example"));
  MCOMessageBuilder builder;
  builder.setHeader(header);
  builder.setTextBody(QStringLiteral("Body."));
  SMTPEnvelope envelope;
  ASSERT_TRUE(envelopeFromMessage(builder.data(), &envelope).ok());
  EXPECT_EQ(envelope.recipients, QStringList{QStringLiteral("bob@example.com")});
}

TEST(OutgoingMessage, TheMessageIdNamesTheIdentitysDomainOnce) {
  // The domain is expected in lower case, and a non-ASCII one in its ASCII "xn--" form.
  struct Case {
    const char* address;
    const char* domain;
  } const cases[] = {{"me@Example.ORG", "example.org"}, {"me@bücher.example", "xn--bcher-kva.example"}};
  for (const Case& c : cases) {
    OutgoingMessage m = base();
    m.identityAddress = QString::fromUtf8(c.address);
    // The returned bytes don't matter here; the check is on the id that the build leaves in the
    // message.
    buildOutgoing(m);
    EXPECT_TRUE(m.messageId.endsWith(QLatin1Char('@') + QString::fromLatin1(c.domain))) << m.messageId.toStdString();
    EXPECT_FALSE(m.messageId.endsWith(QLatin1Char('@') + QSysInfo::machineHostName()));
    const QString kept = m.messageId;
    // The second build finds messageId set and has to reuse it, so a message built again goes out
    // under the same id. The member holds the id bare; the angle brackets appear in the header
    // alone.
    const QByteArray again = buildOutgoing(m);
    EXPECT_EQ(m.messageId, kept) << "a built message keeps its id";
    EXPECT_TRUE(again.contains(("<" + kept + ">").toUtf8()));
  }
}

TEST(OutgoingMessage, ReferencesFollowTheParentAndStayBounded) {
  // With no references to carry on, the answered message's In-Reply-To stands in for them,
  // followed by its own id. The brackets are stripped.
  EXPECT_EQ(referencesForAnswer({}, {QStringLiteral("<irt@x>")}, QStringLiteral("p@x")),
            (QStringList{QStringLiteral("irt@x"), QStringLiteral("p@x")}));
  QStringList long_;
  for (int i = 0; i < 40; ++i) long_ << QStringLiteral("<r%1@x>").arg(i);
  // 40 references and the parent make 41 ids, of which 20 stay. The thread's root and the direct
  // parent have to be among them, so the cut falls in between.
  const QStringList kept = referencesForAnswer(long_, {}, QStringLiteral("p@x"));
  ASSERT_EQ(kept.size(), 20);
  EXPECT_EQ(kept.first(), QStringLiteral("r0@x"));
  EXPECT_EQ(kept.last(), QStringLiteral("p@x"));
  // A malformed id is dropped whole rather than cleaned into some other id.
  EXPECT_EQ(referencesForAnswer({QStringLiteral("bad id\r\nBcc: x@y")}, {}, QStringLiteral("p@x")), QStringList{QStringLiteral("p@x")});
}

}  // namespace

// The priority codes as the header gives them: low "4", high "2", none for normal (or a code
// that is none of them).
TEST(OutgoingMessage, ThePriorityGoesOutAsXPriority) {
  const std::pair<int, QString> cases[] = {{0, {}}, {1, QStringLiteral("4")}, {2, QStringLiteral("2")}, {7, {}}, {-1, {}}};
  for (const auto& [priority, expected] : cases) {
    OutgoingMessage m = base();
    m.priority = priority;
    const QByteArray data = buildOutgoing(m);
    ASSERT_FALSE(data.isEmpty());
    const auto parsed = MCOMessageParser::messageParserWithData(data);
    ASSERT_TRUE(parsed);
    const QString value = parsed->header()->headerValueForName(QStringLiteral("X-Priority"));
    EXPECT_EQ(value, expected) << priority;
    // An empty value read back can't tell a missing field from one written empty, so the raw
    // fields are counted too; that also catches a field written twice.
    EXPECT_EQ(fieldNames(data).count(QStringLiteral("x-priority")), expected.isEmpty() ? 0 : 1) << priority;
  }
}

namespace {

// Returns the full path of the written file, which is closed by the time the caller uses it.
// EXPECT is used because gtest's ASSERT macros need a function returning void.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  return f.fileName();
}

}  // namespace

// An inline image's file URL becomes its part's cid, its name loses an extension a reader would
// run, and every other file URL is taken out of the HTML: no path of this computer goes out.
TEST(OutgoingMessage, InlineFilesBecomeCidsAndNoFileUrlIsLeftInTheHtml) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString logo = writeTemp(dir, QStringLiteral("logo.png"), QByteArray("PNG-bytes"));
  const QString trap = writeTemp(dir, QStringLiteral("run.exe"), QByteArray("MZ"));
  OutgoingMessage m = base();
  const QString pasted = writeTemp(dir, QStringLiteral("pasted.png"), QByteArray("PNG-pasted"));
  const QString deleted = writeTemp(dir, QStringLiteral("deleted.png"), QByteArray("PNG-deleted"));
  // Covers an image URL with a query after the file name, one for a file with a forbidden
  // extension, one in single quotes for a file that isn't among the parts, a path in plain text, a
  // link to a folder, and an image already given by cid.
  m.html = QStringLiteral("<p><img src=\"file://%1?quill_dummy=3\"><img src=\"file://%2\"><img src='file:///home/me/secret/plan.png'>"
                          " see file:///home/me/notes.txt <a href=\"file:///home/me\">x</a><img src=\"cid:PASTED-1\"></p>")
               .arg(logo, trap);
  OutgoingFile inlined;
  inlined.path = logo;
  // No contentId is set here, so the build has to choose one and put it in place of the URL.
  inlined.isInline = true;
  OutgoingFile exe;
  exe.path = trap;
  exe.isInline = true;
  // Parts the HTML names by their Content-ID already: the one it names goes, the other not.
  OutgoingFile byId;
  byId.path = pasted;
  byId.isInline = true;
  byId.contentId = QStringLiteral("PASTED-1");
  OutgoingFile unnamed;
  unnamed.path = deleted;
  unnamed.isInline = true;
  unnamed.contentId = QStringLiteral("DELETED-1");
  // The names and the index checked below rely on this order.
  m.files = {inlined, exe, byId, unnamed};
  m.forbiddenExtensions = {QStringLiteral("exe")};
  Error error;
  const QByteArray data = buildOutgoing(m, &error);
  ASSERT_TRUE(error.ok()) << error.description.toStdString();
  EXPECT_FALSE(data.contains("file:")) << "no file URL leaves";
  EXPECT_FALSE(data.contains(QFile::encodeName(dir.path()))) << "no folder of this computer leaves";
  const auto parsed = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parsed);
  const auto inlineParts = parsed->htmlInlineAttachments();
  // Four files go in and three parts come out: deleted.png is left out, as nothing in the HTML
  // refers to DELETED-1.
  ASSERT_EQ(inlineParts.size(), 3);
  QStringList names;
  for (const auto& p : inlineParts) names << p->filename();
  EXPECT_EQ(names, (QStringList{QStringLiteral("logo.png"), QStringLiteral("run"), QStringLiteral("pasted.png")}));
  // An id given beforehand is kept as it is, or the cid already in the HTML would point at
  // nothing.
  EXPECT_EQ(inlineParts.at(2)->contentID(), QStringLiteral("PASTED-1"));
  const QString html = parsed->htmlBodyRendering();
  for (const auto& p : inlineParts) EXPECT_TRUE(html.contains(QStringLiteral("cid:") + p->contentID())) << p->contentID().toStdString();
}

// A message written into a file streams its parts from their files: the same message as built
// in memory, and a part whose file is gone is an error, never a message without it.
TEST(OutgoingMessage, WrittenIntoAFileTheFilesAreStreamedAndAMissingOneIsAnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QByteArray bytes(300 * 1024, Qt::Uninitialized);
  // The pattern runs 0, 131, 11 and so on, and repeats after 251 bytes. As 251 is odd and prime, a
  // block of a power-of-two size that was lost, doubled or swapped wouldn't line up with it. It
  // also takes in NUL, CR and LF.
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
  OutgoingMessage m = base();
  OutgoingFile file;
  // The line break is part of the real name on disk, so it reaches the build through the path.
  file.path = writeTemp(dir, QStringLiteral("a\r\nBcc: x@evil.example.pdf"), bytes);
  m.files = {file};
  const QString spool = dir.filePath(QStringLiteral("outgoing.eml"));
  qint64 size = 0;
  const Error e = buildOutgoingInto(m, spool, &size);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  QFile written(spool);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray data = written.readAll();
  // The size reported has to match what was written to the disk.
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(fieldNames(data).count(QStringLiteral("bcc")), 0) << "a hostile file name adds no field";
  const auto parsed = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->attachments().size(), 1);
  const auto part = std::dynamic_pointer_cast<MCOAttachment>(parsed->attachments().first());
  ASSERT_TRUE(part);
  EXPECT_EQ(part->data(), bytes);
  // CR and LF each become a space, hence the two after "a"; the rest of the name stays as it was.
  EXPECT_EQ(part->filename(), QStringLiteral("a  Bcc: x@evil.example.pdf"));

  OutgoingMessage gone = base();
  OutgoingFile missing;
  // This path is never created, so opening it has to fail during the build.
  missing.path = dir.filePath(QStringLiteral("gone.pdf"));
  gone.files = {missing};
  EXPECT_FALSE(buildOutgoingInto(gone, dir.filePath(QStringLiteral("other.eml"))).ok());
}
