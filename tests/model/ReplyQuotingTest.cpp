// Reply and forward bodies: the table over type, reply mode, text-only accounts, signature
// settings and the header preferences; line breaking; address lines; hostile quoted messages.
#include <gtest/gtest.h>

#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/Rfc822DetailBuilder.h"
#include "DetailTestSupport.h"
#include "ModelFakes.h"

namespace skylark {
namespace {

// Builds one hostile HTML mail, has it parsed into a detail and hands it to ContentReply as the
// quoted message, then searches the returned HTML for what must and must not be there. The remote
// model supplies the header data; the receiver, on which ContentReply is called, carries its own
// html and plain bodies and the signature id. The fixture is rebuilt for each test, but inside one
// test the values set through the ports stay until they are assigned again. The last two tests
// need no fixture and call the static helpers for line breaking and address lines.
struct ReplyQuoting : ::testing::Test {
  testing::ScopedDetailPorts ports;
  std::shared_ptr<testing::FakeAccount> account = std::make_shared<testing::FakeAccount>();
  LightModelPtr remote;
  DetailPtr receiver;

  void SetUp() override {
    remote = LightModel::initWithAccount(account);
    const QByteArray data = testing::mailText(QStringLiteral(
        "From: \"<img src=x onerror=alert(1)>\" <ann@example.com>\nTo: Bob <bob@example.com>\nCc: NoMail\n"
        "Subject: </blockquote><script>s()</script>\nMessage-ID: <q@x>\nDate: Tue, 02 Jan 2024 10:00:00 +0000\n"
        "Content-Type: text/html\n\n<html><head><style>p{}</style></head><body class=\"b\"><p>quoted</p></body></html>\n"));
    remote->set_realExt(BuildRfc822Detail(data, QString(), remote, false));
    // A fatal failure here ends SetUp and skips the test body, so no test runs against a remote
    // without its detail.
    ASSERT_TRUE(remote->hasReal());
    receiver = LightModelExtension::initWithLightModel(LightModel::initWithAccount(account));
    receiver->htmlBody.set(remote->htmlBody());
    // This text is set on the receiver alone and differs from the html body, so finding "line one"
    // in a reply proves that the plain body was the source.
    receiver->plainBody.set(QStringLiteral("line one <script>x</script>\nline two"));
    receiver->signId.set(QStringLiteral("1"));
    ports.settings->signature = QStringLiteral("SIG");
  }
  QString reply(qint64 type, bool quick = false, const QString& added = QStringLiteral("ADDED")) {
    return receiver->ContentReply(QStringLiteral("me@example.com"), remote, added, quick, type);
  }
};

TEST_F(ReplyQuoting, Table) {
  // The strings in present and absent are looked up as substrings of the whole reply; the other
  // fields are copied into the settings or passed to ContentReply.
  struct Case {
    const char* name;
    qint64 type, replyMode, textOnly;
    bool useSignatureReply, quick, useSignatureQuick, signDown, extended;
    QStringList present, absent;
  };
  const QString sign = QStringLiteral("<div id=\"quill_sign_1\" class=\"quill_sign\">SIG</div>");
  // With the reply signature off, an ordinary reply still carries the block with its id, just
  // without text. A quick reply with its own signature setting off carries no block at all.
  const QString voidSign = QStringLiteral("<div id=\"quill_sign_1\" class=\"quill_sign\"></div>");
  const QString bq = QStringLiteral("<blockquote type=\"cite\" class=\"clean_bq\">");
  // Types 1 and 2 behave as replies, 3 and 7 as forwards. For a reply, mode 0 quotes inside the
  // blockquote, mode 1 quotes without it and turns the body element into a div, and mode 2 drops
  // the quote. Forwards ignore both the mode and useSignatureReply: type 3 with mode 2 and the
  // flag off still expects the blockquote and the full signature. A text-only account also quotes
  // in mode 2, with "> " lines in place of the blockquote.
  const QList<Case> cases = {
      {"reply mode 0", 1, 0, 0, true, false, true, false, false, {bq, sign, QStringLiteral("wrote")}, {}},
      {"reply mode 1", 1, 1, 0, true, false, true, false, false, {QStringLiteral("<span><div  class=\"b\" >"), sign}, {bq}},
      {"reply mode 2", 2, 2, 0, true, false, true, false, false, {sign}, {bq, QStringLiteral("wrote"), QStringLiteral("quoted")}},
      {"forward keeps quote in mode 2", 3, 2, 0, false, false, true, false, false, {bq, sign}, {}},
      {"type 7 is a forward", 7, 2, 0, false, false, true, false, false, {bq, sign}, {}},
      {"reply without reply signature", 1, 0, 0, false, false, true, false, false, {voidSign}, {sign}},
      {"quick reply without signature", 1, 0, 0, true, true, false, false, false, {bq}, {QStringLiteral("quill_sign")}},
      {"long header", 1, 0, 0, true, false, true, true, true,
       {QStringLiteral("To:&nbsp;<span style=\"color:black\">Bob</span> <a href=\"mailto:bob@example.com\">&lt;bob@example.com&gt;</a><br/>"),
        QStringLiteral("Cc:&nbsp;<span style=\"color:black\">")},
       {QStringLiteral("Reply:")}},
      {"plain account quotes whatever the mode", 1, 2, 1, true, false, true, false, false,
       {QStringLiteral("> line one &lt;script&gt;"), QStringLiteral("> line two<br>")}, {bq}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every setting a case names is assigned on each pass, so the outcome of a row does not depend
    // on the row before it.
    ports.settings->replyMode = c.replyMode;
    ports.settings->compose.textOnlyxyz = c.textOnly;
    ports.settings->compose.useSignatureReply = c.useSignatureReply;
    ports.settings->compose.useSignatureQuickReply = c.useSignatureQuick;
    ports.prefs->signatureDown = c.signDown;
    ports.prefs->extendedRecipients = c.extended;
    const QString out = reply(c.type, c.quick);
    for (const QString& p : c.present) EXPECT_TRUE(out.contains(p)) << p.toStdString() << "\n in " << out.toStdString();
    for (const QString& a : c.absent) EXPECT_FALSE(out.contains(a)) << a.toStdString() << "\n in " << out.toStdString();
    // Nothing of the quoted message's header is live markup.
    EXPECT_FALSE(out.contains(QLatin1String("<img src=x"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("<script>s()"))) << out.toStdString();
    // This one comes from the receiver's plain body, not from the header; the text-only row is
    // where it is quoted, and there it must appear as &lt;script&gt;.
    EXPECT_FALSE(out.contains(QLatin1String("<script>x"))) << out.toStdString();
    EXPECT_TRUE(out.startsWith(c.textOnly == 1 ? QLatin1String("<br>ADDED") : QLatin1String(" ADDED")));
  }
  // Mode 2 with the signature above: a space, the text, a space, "<br/>", a space, the block.
  ports.settings->replyMode = 2;
  // The last row left textOnlyxyz at 1. Resetting the whole struct returns to HTML output, and the
  // full signature expected below relies on the defaults leaving the reply signature on.
  ports.settings->compose = {};
  ports.prefs->signatureDown = false;
  ports.prefs->extendedRecipients = false;
  // Equality, not a substring search, shows that mode 2 adds nothing else, neither a quote nor a
  // header line.
  EXPECT_EQ(reply(1), QStringLiteral(" ADDED <br/> ") + sign);
  ports.prefs->signatureDown = true;
  EXPECT_EQ(reply(1), QStringLiteral(" ADDED ") + sign);
}

TEST_F(ReplyQuoting, PlainQuoteFallsBackToTheHtmlBody) {
  ports.settings->compose.textOnlyxyz = 1;
  // An empty plain body makes the text-only quote take its text from the html body set next.
  receiver->plainBody.set(QString());
  // The entities must be decoded once and escaped once again: &lt;b&gt; in the body is the text
  // <b>, which has to come out as &lt;b&gt; and not as a live tag.
  receiver->htmlBody.set(QStringLiteral("<p>") + QString(60, QLatin1Char('w')) + QStringLiteral(" tail &lt;b&gt;</p>"));
  const QString out = reply(1);
  // The 60-letter word must stay in one piece right after the quote mark, and the mark itself must
  // not be escaped.
  EXPECT_TRUE(out.contains(QStringLiteral("> ") + QString(60, QLatin1Char('w')))) << out.toStdString();
  EXPECT_FALSE(out.contains(QLatin1String("&gt; w"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QLatin1String("&lt;b&gt;"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QLatin1String("<b>")));
}

TEST(ReplyLines, BreakStringOnSpaces) {
  using L = LightModelExtension;
  // The limit is not a hard maximum: a line closes after the word that takes it past the limit.
  // With 3, "abc" just fits, so "def" still joins it; with 2, "abc" is already too long and closes
  // the line alone.
  EXPECT_EQ(L::BreakStringOnSpaces(QStringLiteral("abc def"), 3), QStringList{QStringLiteral("abc def ")});
  EXPECT_EQ(L::BreakStringOnSpaces(QStringLiteral("abc def"), 2), (QStringList{QStringLiteral("abc "), QStringLiteral("def ")}));
  // Spaces alone give one empty line, while a missing string gives no line at all.
  EXPECT_EQ(L::BreakStringOnSpaces(QStringLiteral("   "), 3), QStringList{QString()});
  EXPECT_EQ(L::BreakStringOnSpaces(std::nullopt, 3), QStringList());
  // A word longer than the limit is never split. The rest, "x", stays within the limit and so ends
  // without the trailing space that closed lines carry.
  EXPECT_EQ(L::BreakStringOnSpaces(QStringLiteral("abcdefgh x"), 3), (QStringList{QStringLiteral("abcdefgh "), QStringLiteral("x")}));
}

TEST(ReplyLines, HtmlForAddressesClosesEveryElement) {
  AddressPtr noMail = AddressModel::init();
  noMail->setMail(std::nullopt);
  noMail->setFirstName(QStringLiteral("NoMail"));
  // Three kinds of entry: a full address whose name needs escaping, one with a name but no mail,
  // which gets no link, and a null pointer, which is skipped without leaving a separator behind.
  const QList<AddressPtr> list = {AddressModel::initWithMailName(QStringLiteral("a@x"), QStringLiteral("A <b>")), noMail, nullptr};
  EXPECT_EQ(LightModelExtension::HtmlForAddresses(list).toStdString(),
            QStringLiteral("<span style=\"color:black\">A &lt;b&gt;</span> <a href=\"mailto:a@x\">&lt;a@x&gt;</a>, "
                           "<span style=\"color:black\">NoMail</span>").toStdString());
  EXPECT_EQ(LightModelExtension::HtmlForAddresses({}), QString());
}

}  // namespace
}  // namespace skylark
