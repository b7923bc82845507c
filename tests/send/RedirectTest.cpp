// A redirect: the message as it came with a Resent block first, its hidden recipients nowhere in
// the data; against the loopback SMTP server, what its recipients receive and who the envelope
// names, and the envelope kept beside the spool for a later try.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include "OutboxTestSupport.h"
#include "send/RedirectBuilder.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace outboxtest;
using testing::waitFor;

constexpr int kUser = 137;

const QByteArray kSource =
    "Return-Path: <ann@example.com>\r\n"
    "Message-ID: <original-1@example.com>\r\n"
    "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\n"
    "From: Ann <ann@example.com>\r\n"
    "To: Bob <bob@example.com>\r\n"
    "Bcc: secret@example.com,\r\n"
    " other-secret@example.com\r\n"
    "Resent-Bcc: earlier-secret@example.com\r\n"
    "Subject: Plans\r\n"
    "X-Unknown-To-Builders: kept\r\n"
    "\r\n"
    "Bcc: this line is the body's and stays.\r\n";

// Takes the mailbox first and the name second, the reverse of addressWithDisplayName, so that a
// case can leave the name out.
MCOAddress a(const char* mailbox, const char* name = "") { return MCOAddress::addressWithDisplayName(QString::fromUtf8(name), QString::fromUtf8(mailbox)); }

// The entries of present and absent are searched as raw bytes in the whole result, header and body
// alike. An entry that must end its line therefore carries the line end itself.
struct Case {
  const char* name;
  QList<MCOAddress> to, cc;
  QByteArray source;
  QList<QByteArray> present, absent;
};

TEST(RedirectBuilder, TheResentBlockComesFirstAndNoHiddenRecipientIsWritten) {
  // In the first row "\r\n\r\nBcc:" ties the body's first line to the blank line before it, and
  // "Resent-Cc" must be missing because cc is empty. The third row forbids "\r" anywhere, so the
  // added block has to take over the source's bare line feeds. In the last row the words of the
  // name may survive, but not at the start of a line, where they would be read as a field.
  const QList<Case> cases{
      {"two To, no Cc", {a("c@example.net", "Carl"), a("d@example.net")}, {}, kSource,
       {"Resent-To: Carl <c@example.net>, d@example.net\r\n", "Resent-From: Me <me@example.org>\r\n",
        "Resent-Message-ID: <ours-1@example.org>\r\n", "Message-ID: <original-1@example.com>\r\n",
        "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\n", "From: Ann <ann@example.com>\r\n", "To: Bob <bob@example.com>\r\n",
        "X-Unknown-To-Builders: kept\r\n", "\r\n\r\nBcc: this line is the body's and stays.\r\n"},
       {"Resent-Cc", "secret@example.com", "earlier-secret", "Resent-Bcc", "Return-Path"}},
      {"a Cc", {a("c@example.net")}, {a("e@example.net")}, kSource, {"Resent-Cc: e@example.net\r\n"}, {"secret@example.com"}},
      {"a source with bare line feeds", {a("c@example.net")}, {}, QByteArray(kSource).replace("\r\n", "\n"),
       {"Resent-To: c@example.net\n", "Subject: Plans\n"}, {"\r", "secret@example.com"}},
      {"a display name that tries to end its line", {a("c@example.net", "Carl\r\nBcc: x@evil.example")}, {}, kSource,
       {"<c@example.net>\r\n"}, {"\nBcc: x", "\rBcc: x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    redirect::Block block;
    block.from = a("me@example.org", "Me");
    block.to = c.to;
    block.cc = c.cc;
    // QTimeZone(3600) lies one hour east of UTC, which gives the +0100 expected below; 4 June 2024
    // is a Tuesday. startsWith also pins Resent-Date as the very first field of the data.
    block.date = QDateTime(QDate(2024, 6, 4), QTime(9, 30), QTimeZone(3600));
    block.messageId = QStringLiteral("ours-1@example.org");
    const QByteArray data = redirect::build(c.source, block);
    EXPECT_TRUE(data.startsWith("Resent-Date: Tue, 04 Jun 2024 09:30:00 +0100")) << data.left(60).toStdString();
    for (const QByteArray& p : c.present) EXPECT_TRUE(data.contains(p)) << p.toStdString() << "\n" << data.toStdString();
    for (const QByteArray& x : c.absent) EXPECT_FALSE(data.contains(x)) << x.toStdString() << "\n" << data.toStdString();
  }
}

TEST(RedirectBuilder, ManyRecipientsAreFoldedAndTheDateIsEnglishInAnyLanguage) {
  QList<MCOAddress> many;
  // Eight addresses of 21 characters and seven separators of two make 182 characters, far more
  // than one line may hold, so Resent-To has to fold.
  for (int i = 0; i < 8; ++i) many << MCOAddress::addressWithMailbox(QStringLiteral("someone-%1@example.net").arg(i));
  redirect::Block block;
  block.from = a("me@example.org");
  block.to = many;
  const QByteArray data = redirect::build(kSource, block);
  // The cut falls where the source's own Message-ID starts. The Return-Path before it is dropped,
  // so what is left is the added block.
  const QByteArray head = data.left(data.indexOf("Message-ID: <original"));
  // Splitting at the line feed leaves the carriage return on the line, so 79 allows 78 characters
  // of text.
  for (const QByteArray& line : head.split('\n')) EXPECT_LE(line.size(), 79) << line.toStdString();
  // Searching for the unbroken address shows that a fold falls between two recipients and not
  // inside one.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(head.contains(QStringLiteral("someone-%1@example.net").arg(i).toLatin1()));

  // A default-constructed QLocale is the current default. It is put back before the comparison, so
  // a failure leaves no German locale to later tests. In German the month would read "Dez".
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Both parts of the offset are negative: -18000 - 1800 = -19800 seconds, which is -0530. Adding
  // the half hour instead would give -0430.
  const QByteArray date = redirect::resentDate(QDateTime(QDate(2024, 12, 2), QTime(8, 5, 1), QTimeZone(-5 * 3600 - 1800)));
  QLocale::setDefault(before);
  EXPECT_EQ(date, QByteArray("Mon, 02 Dec 2024 08:05:01 -0530"));
}

TEST(RedirectEnvelope, IsTheIdentityToEveryRecipientAndReadsBackAsWritten) {
  OutgoingMessage m;
  m.identityAddress = QStringLiteral("me@example.org");
  // The same mailbox in another letter case counts as a repeat: the first spelling stays, and the
  // order is To, Cc, Bcc.
  m.to = {a("c@example.net"), a("C@example.net")};
  m.cc = {a("e@example.net")};
  m.bcc = {a("hidden@example.net")};
  EXPECT_FALSE(envelopeOf(m)) << "an ordinary message goes by its header";
  // Setting the source is what turns the message into a redirect; until then envelopeOf answers
  // nothing.
  m.redirectSource = kSource;
  const auto e = envelopeOf(m);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->from, QStringLiteral("me@example.org"));
  EXPECT_EQ(e->recipients, (QStringList{QStringLiteral("c@example.net"), QStringLiteral("e@example.net"), QStringLiteral("hidden@example.net")}));
  const auto back = SmtpEnvelope::parse(e->text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recipients, e->recipients);
  // A sender without a recipient is refused, and below one unreadable recipient line refuses the
  // whole text instead of being skipped.
  EXPECT_FALSE(SmtpEnvelope::parse("me@example.org\n"));
  EXPECT_FALSE(SmtpEnvelope::parse("me@example.org\nnot an address\n"));
}

// Both SMTP tests build their message here. A caller may pass the same address as to and cc, as
// the second one does to get a repeat.
OutgoingMessage redirectOf(const AccountModelPtr& account, const QString& to, const QString& cc, const QString& bcc) {
  OutgoingMessage m = testMessage(1, account->mail(), to);
  m.identityName = QStringLiteral("Redirecting Tester");
  m.composerType = 10;
  m.cc = {MCOAddress::addressWithMailbox(cc)};
  m.bcc = {MCOAddress::addressWithMailbox(bcc)};
  m.redirectSource = kSource;
  return m;
}

TEST(RedirectOverSmtp, EachRecipientGetsTheOriginalWithTheResentFieldsAndTheBccOnlyInTheEnvelope) {
  SKYLARK_REQUIRE_SERVERS();
  const AccountModelPtr account = smtpAccount(kUser);
  Outbox outbox({{1, account}});
  const QString to = accountstest::recipient(QStringLiteral("redirected")), cc = accountstest::recipient(QStringLiteral("copy")),
                bcc = accountstest::recipient(QStringLiteral("hidden"));
  const auto done = outbox.scheduler->enqueue(redirectOf(account, to, cc, bcc), 0);
  ASSERT_TRUE(done.error.ok()) << done.error.description.toStdString();
  ASSERT_TRUE(waitFor([&] { return outbox.settled(done.rowid); }));
  EXPECT_EQ(outbox.state(done.rowid), -1);
  QByteArray data;
  QJsonObject meta;
  ASSERT_TRUE(accountstest::spooled(to, &data, &meta));
  EXPECT_EQ(meta.value(QStringLiteral("mail_from")).toString(), account->mail());
  QStringList rcpts;
  // Both sides are put in lower case, so the letter case the server kept does not matter, while
  // the order To, Cc, Bcc still does. The hidden address has to be in this list and missing from
  // the data below.
  for (const auto& v : meta.value(QStringLiteral("rcpt_tos")).toArray()) rcpts << v.toString().toLower();
  EXPECT_EQ(rcpts, (QStringList{to.toLower(), cc.toLower(), bcc.toLower()}));
  for (const QByteArray& p : {QByteArray("Message-ID: <original-1@example.com>"), QByteArray("Date: Mon, 3 Jun 2024 10:00:00 +0200"),
                              QByteArray("From: Ann <ann@example.com>"), QByteArray("To: Bob <bob@example.com>"),
                              QByteArray("Resent-From: Redirecting Tester <") + account->mail().toUtf8() + '>',
                              QByteArray("Resent-To: ") + to.toUtf8(), QByteArray("Resent-Cc: ") + cc.toUtf8(), QByteArray("Resent-Date: "),
                              QByteArray("Resent-Message-ID: <")})
    EXPECT_TRUE(data.contains(p)) << p.toStdString();
  EXPECT_FALSE(data.contains(bcc.toUtf8())) << "the hidden recipient is in the envelope only";
  EXPECT_FALSE(data.contains("secret@example.com"));
  EXPECT_FALSE(data.contains("Resent-Bcc"));
}

// The envelope outlives the process with the row; one that cannot be read stops the message
// rather than send it to the original's header recipients.
TEST(RedirectOverSmtp, TheEnvelopeIsKeptWithTheRowAndADamagedOneSendsNothing) {
  SKYLARK_REQUIRE_SERVERS();
  const AccountModelPtr account = smtpAccount(kUser);
  Outbox outbox({{1, account}});
  const QString to = accountstest::recipient(QStringLiteral("kept")), bcc = accountstest::recipient(QStringLiteral("hidden"));
  // The row goes straight into the store, not through the scheduler's enqueue, so that the
  // envelope can be damaged before wake() starts the sending. The To address is given as Cc too,
  // which leaves two recipients and not three.
  const auto done = outbox.store->Enqueue(redirectOf(account, to, to, bcc), OutboxState::kQueued, 0);
  ASSERT_TRUE(done.error.ok()) << done.error.description.toStdString();
  const auto kept = outbox.store->readEnvelope(done.rowid);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->recipients, (QStringList{to, bcc}));

  const auto row = outbox.store->row(done.rowid);
  ASSERT_TRUE(row);
  // The envelope lies in the row's own folder, found by its signId. Truncating replaces the
  // content, and "garbage" is a single line with no recipient after it.
  QFile f(outbox.store->folderFor(row->signId) + QLatin1Char('/') + LocalController::kEnvelopeName);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("garbage");
  f.close();
  Error why;
  EXPECT_FALSE(outbox.store->readEnvelope(done.rowid, &why));
  EXPECT_FALSE(why.ok());
  outbox.scheduler->wake();
  ASSERT_TRUE(waitFor([&] { return outbox.settled(done.rowid); }));
  EXPECT_EQ(outbox.state(done.rowid), OutboxState::kFailed);
  // Bob is the To of the original's header. A fall back to the header would reach him, and one to
  // the Resent fields would reach the redirect's own recipient, so both counts must stay at zero.
  EXPECT_EQ(received(QStringLiteral("bob@example.com")), 0);
  EXPECT_EQ(received(to), 0);
}

}  // namespace
}  // namespace skylark
