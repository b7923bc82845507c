// Display HTML: the cleaning table, part addresses, quote folding (against the literal pattern),
// hostile bodies, and the content entry points with their signature blocks.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "model/AttachmentModel.h"
#include "model/DisplayHtml.h"
#include "model/DisplayHtmlCache.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartUrl.h"
#include "DetailTestSupport.h"
#include "ModelFakes.h"

namespace skylark {
namespace {

// Feeds literal HTML and plain bodies to the NSStringMail functions and compares the markup that
// comes back, mostly character for character. The fixture is built anew for each test, so a
// preference or signature changed through ports does not reach the next one. Bodies pass from
// cleaning to part addresses to quote folding, and the tests take these up in that order before
// the entry points of a message. The cache test at the end needs no ports and builds its own small
// cache.
struct DisplayHtml : ::testing::Test {
  testing::ScopedDetailPorts ports;
};

TEST_F(DisplayHtml, ContentBaseTable) {
  struct Case {
    const char* name;
    // Without a value the plain text is used and escaped; with one, the HTML is cleaned and plain
    // is left empty in these cases.
    std::optional<QString> html;
    QString plain;
    // When true, the frame divs are left out. The document shell then gives only its title and
    // text, and the body's remaining style, color:red, is dropped with the outer div that would
    // carry it.
    bool pure;
    QString expected;
    bool isHtml;
  };
  // The body style holds a height and a colour, so one input shows that the height goes while the
  // colour moves to the outer div.
  const QString doc = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head>"
      "<body style=\"height:100%;color:red\">Text</body></html>");
  // Spaces are part of the expected text: removing target="_blank" leaves two spaces after "<a",
  // and removing a height leaves "<td >". A change in the cleaning that only touches white space
  // fails here as well.
  const QList<Case> cases = {
      {"document shell", doc, {}, false,
       QStringLiteral("<div  style=\"color:red\"><div class=\"quill_container\"><div class=\"quill_frame\"> <title>T</title>Text </div></div></div>"), true},
      {"pure", doc, {}, true, QStringLiteral("<title>T</title>Text"), true},
      {"a plain body wrapped keeps its lines in an element of its own", std::nullopt, QStringLiteral("a\n  b"), false,
       QStringLiteral("<div ><div class=\"quill_container\"><div class=\"quill_frame\"> <div class=\"quill_plain\">a\n  b</div> </div></div></div>"), false},
      {"plain body is text", std::nullopt, QStringLiteral("a <b>&\nline <script>x</script>"), true,
       QStringLiteral("a &lt;b&gt;&amp;\nline &lt;script&gt;x&lt;/script&gt;"), false},
      {"unquoted cid source", QStringLiteral("<img src=cid:a@b>"), {}, true, QStringLiteral("<img src=\"cid:a@b\">"), true},
      {"targets and heights", QStringLiteral("<a target=\"_blank\" href=\"3D&quot;x\">l</a><td height=\"100%\">"), {}, true,
       QStringLiteral("<a  href=\"x\">l</a><td >"), true},
      {"background but not background-color", QStringLiteral("<p style=\"background:url(x); background-color:red;\">"), {}, true,
       QStringLiteral("<p style=\" background-color:red;\">"), true},
      {"a colour background stays as background-color",
       QStringLiteral("<h1 style=\"background:#1d3557;color:#fff\">T</h1><td style=\"BACKGROUND: rgb(0, 0, 0) !important\">"), {}, true,
       QStringLiteral("<h1 style=\"background-color:#1d3557;color:#fff\">T</h1><td style=\"background-color: rgb(0, 0, 0) !important\">"), true},
      {"an unterminated background ends with its style, the text after it kept",
       QStringLiteral("<td style=\"background:url('a;b.png') no-repeat\">Fish &amp; chips; peas</td>"), {}, true,
       QStringLiteral("<td style=\"\">Fish &amp; chips; peas</td>"), true},
      {"a style sheet's rule", QStringLiteral("<style>td{background:navy}p{background:url(x) red;color:red}</style>"), {}, true,
       QStringLiteral("<style>td{background-color:navy}p{color:red}</style>"), true},
      {"a parenthesis never closed", QStringLiteral("<p style=\"background:url(x\">Fish; chips</p>"), {}, true,
       QStringLiteral("<p style=\"\">Fish; chips</p>"), true},
      {"an empty background is left", QStringLiteral("<p style=\"background:;\">x</p>"), {}, true,
       QStringLiteral("<p style=\"background:;\">x</p>"), true},
      {"broken attributes joined", QStringLiteral("<img src=\n\"a\">"), {}, true, QStringLiteral("<img src=\"a\">"), true},
      {"no bodies", std::nullopt, {}, true, QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so a true left by an earlier row cannot carry over into the next.
    bool isHtml = false;
    EXPECT_EQ(NSStringMail::ContentBase(c.html, c.plain, c.pure, &isHtml), c.expected);
    EXPECT_EQ(isHtml, c.isHtml);
  }
}

TEST_F(DisplayHtml, InlinePartsGoThroughPartAddresses) {
  auto account = std::make_shared<testing::FakeAccount>(3);
  LightModelPtr lm = LightModel::initWithAccount(account);
  lm->setRowid(77);
  // Builds a part of message 77 in account 3. The content id and the path are separate arguments,
  // so a part can be stored under a name unlike its id.
  auto part = [&](const QString& path, const QString& cid, const QString& type, const QString& name) {
    AttachmentPtr a = AttachmentModel::init();
    a->setLm(lm);
    a->setInternalx(1);
    a->setPath(path);
    a->setContentId(cid);
    a->setContentype(type);
    a->setFileName(name);
    return a;
  };
  // The position in this list becomes the last number of a part's address. The first id holds
  // characters with a meaning in URLs, and the second part has a path unlike its id. The third is
  // an image the body never names, with markup in its file name, and the fourth is not an image.
  const QList<AttachmentPtr> parts = {
      part(QStringLiteral("/h/77/a#1 %?.png"), QStringLiteral("a#1 %?.png"), QStringLiteral("image/png"), QStringLiteral("a.png")),
      part(QStringLiteral("/h/77/sanitised"), QStringLiteral("b@x"), QStringLiteral("image/png"), QStringLiteral("b.png")),
      part(QStringLiteral("/h/77/c"), QStringLiteral("c@x"), QStringLiteral("image/png"), QStringLiteral("\"><img src=x onerror=alert(1)>")),
      part(QStringLiteral("/h/77/d"), QStringLiteral("d@x"), QStringLiteral("text/plain"), QStringLiteral("d.txt")),
  };
  // Names the first part in a quoted source and the second in an unquoted one; both must come out
  // as quoted part addresses.
  const QString out = NSStringMail::Contentx(QStringLiteral("<img src=\"cid:a#1 %?.png\"><img src=cid:b@x>"), {}, parts, false, {}, {});
  // The address is built from account 3, row id 77 and list position 0, so nothing of the odd
  // content id has to be escaped in it.
  EXPECT_TRUE(out.contains(QStringLiteral("src=\"skylark-part://a3/77/0\""))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("src=\"skylark-part://a3/77/1\""))) << out.toStdString();
  // The image no tag refers to is added after the body, with its file name escaped so that it
  // shows as text and cannot open a tag.
  EXPECT_TRUE(out.endsWith(QStringLiteral("<div class=\"quill_recover\"><br/><img src=\"skylark-part://a3/77/2\">"
                                          "<div>&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</div></div>")))
      << out.toStdString();
  // Neither a file address nor the stored path may reach the page, and the text part that the body
  // does not name leaves no trace of its name.
  EXPECT_FALSE(out.contains(QLatin1String("file:")));
  EXPECT_FALSE(out.contains(QLatin1String("/h/77")));
  EXPECT_FALSE(out.contains(QLatin1String("d.txt")));
  // Reads the address back into the same three numbers: account 3, row 77, position 2.
  EXPECT_EQ(ParsePartUrl(QStringLiteral("skylark-part://a3/77/2")), (PartRef{3, 77, 2}));
  // Refused are a negative position, a leading zero, another scheme, a missing position and an
  // extra segment. Refusing "01" leaves position 1 with a single spelling.
  for (const char* bad : {"skylark-part://a3/77/-1", "skylark-part://a3/77/01", "file:///etc/passwd",
                          "skylark-part://a3/77", "skylark-part://a3/77/2/x"}) {
    EXPECT_FALSE(ParsePartUrl(QString::fromLatin1(bad))) << bad;
  }
}

// A part's cid: reference is rewritten where markup names it (attributes, inline styles, style
// sheets), never in the text the reader sees, nor in comments.
TEST_F(DisplayHtml, OnlyReferencesToAPartAreRewritten) {
  auto account = std::make_shared<testing::FakeAccount>(3);
  LightModelPtr lm = LightModel::initWithAccount(account);
  lm->setRowid(77);
  AttachmentPtr logo = AttachmentModel::init();
  logo->setLm(lm);
  logo->setInternalx(1);
  logo->setPath(QStringLiteral("/h/77/logo"));
  logo->setContentId(QStringLiteral("Logo.B2@example"));
  logo->setContentype(QStringLiteral("image/png"));
  logo->setFileName(QStringLiteral("logo.png"));
  // The logo is the only part in the list, so its position is 0.
  const QString url = QStringLiteral("skylark-part://a3/77/0");
  // Several rows hold the same reference both in markup and in visible text, so replacing the
  // string everywhere would fail them. The comment row also writes the id in angle brackets, which
  // must still find the part.
  const struct {
    const char* name;
    QString html;
    QString expected;  // the body as shown, inside the frame
  } cases[] = {
      {"text only", QStringLiteral("<p>Write cid:Logo.B2@example in the field.</p>"),
       QStringLiteral("<p>Write cid:Logo.B2@example in the field.</p>")},
      {"text beside an image", QStringLiteral("<p>cid:Logo.B2@example</p><img src=\"cid:Logo.B2@example\">"),
       QStringLiteral("<p>cid:Logo.B2@example</p><img src=\"%1\">").arg(url)},
      {"unquoted source, text after it", QStringLiteral("<img src=cid:Logo.B2@example> means cid:Logo.B2@example"),
       QStringLiteral("<img src=\"%1\"> means cid:Logo.B2@example").arg(url)},
      {"inline style", QStringLiteral("<div style=\"background-image:url(cid:Logo.B2@example)\">cid:Logo.B2@example</div>"),
       QStringLiteral("<div style=\"background-image:url(%1)\">cid:Logo.B2@example</div>").arg(url)},
      {"style sheet", QStringLiteral("<style>.a{background-image:url('cid:Logo.B2@example')}</style><p class=a>cid:Logo.B2@example</p>"),
       QStringLiteral("<style>.a{background-image:url('%1')}</style><p class=a>cid:Logo.B2@example</p>").arg(url)},
      {"a comment", QStringLiteral("<!-- <img src=\"cid:Logo.B2@example\"> --><img src=\"cid:<Logo.B2@example>\">"),
       QStringLiteral("<!-- <img src=\"cid:Logo.B2@example\"> --><img src=\"%1\">").arg(url)},
      {"a picture's fallback", QStringLiteral("<picture><source srcset=\"https://x.example/l.png\"><img src=\"cid:Logo.B2@example\"></picture>"),
       QStringLiteral("<picture><source srcset=\"https://x.example/l.png\"><img src=\"%1\"></picture>").arg(url)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = NSStringMail::Contentx(c.html, {}, {logo}, false, {}, {});
    // Looks for the body between the frame's opening and closing tags instead of comparing the
    // whole output, because a part named only in text adds a block after the frame.
    EXPECT_TRUE(out.contains(QStringLiteral("quill_frame\"> ") + c.expected + QStringLiteral(" </div>"))) << out.toStdString();
  }
  // Named only in the text, the part is shown after the body.
  const QString unnamed = NSStringMail::Contentx(QStringLiteral("<p>cid:Logo.B2@example</p>"), {}, {logo}, false, {}, {});
  EXPECT_TRUE(unnamed.contains(QStringLiteral("quill_recover"))) << unnamed.toStdString();
}

TEST_F(DisplayHtml, QuoteFolding) {
  const QString quoted = QStringLiteral("<p>Answer</p><blockquote type=\"cite\">old<blockquote type=\"cite\">older</blockquote></blockquote>");
  const QString toggle = QStringLiteral("<br /><div class=\"quill_toggle\"><a href=\"quill://quill_expand\">...</a></div>");
  // Folding needs a non-empty list of references; the content of the entry plays no part in the
  // expected results.
  const QStringList refs{QStringLiteral("r@x")};
  // The outer quote goes together with the one nested in it, and a single toggle takes their
  // place.
  EXPECT_EQ(NSStringMail::ContentQuotedHtml(quoted, {}, false, {}, refs, true), QStringLiteral("<p>Answer</p>") + toggle);
  // When expanded, the toggle stays in front of the quotes, and at both levels the type attribute
  // gives way to the clean_bq class.
  const QString expanded = QStringLiteral("<p>Answer</p>") + toggle +
                           QStringLiteral("<blockquote class=\"clean_bq\">old<blockquote class=\"clean_bq\">older</blockquote></blockquote>");
  EXPECT_EQ(NSStringMail::ContentQuotedHtml(quoted, {}, true, {}, refs, true), expanded);
  // The preference alone must give the same result as the expand argument, which is false in the
  // next call.
  ports.prefs->expandedQuote = true;
  EXPECT_EQ(NSStringMail::ContentQuotedHtml(quoted, {}, false, {}, refs, true), expanded);
  // Put back, so that the unchanged bodies below are due to the missing references and the last
  // argument, not to the preference.
  ports.prefs->expandedQuote = false;
  EXPECT_EQ(NSStringMail::ContentQuotedHtml(quoted, {}, false, {}, {}, true), quoted);  // no References
  EXPECT_EQ(NSStringMail::ContentQuotedHtml(quoted, {}, false, {}, refs, false), quoted);
  // An answer between quotes keeps them all visible.
  const QString interrupted = QStringLiteral("<blockquote type=\"cite\">a</blockquote><p>mine</p><blockquote type=\"cite\">b</blockquote>");
  // No toggle is added here, yet the quotes still get the clean_bq class, so the body is not
  // returned untouched.
  EXPECT_EQ(NSStringMail::ContentQuotedHtml(interrupted, {}, false, {}, refs, true),
            QStringLiteral("<blockquote class=\"clean_bq\">a</blockquote><p>mine</p><blockquote class=\"clean_bq\">b</blockquote>"));

  EXPECT_TRUE(NSStringMail::htmlIsQuotedInterrupted(QStringLiteral("> a\nanswer\n> b")));
  EXPECT_TRUE(NSStringMail::htmlIsQuotedInterrupted(QStringLiteral("> a\n\n> b")));  // a blank line counts
  // A deeper quote is still a quote: all three lines start with ">", so nothing interrupts them.
  EXPECT_FALSE(NSStringMail::htmlIsQuotedInterrupted(QStringLiteral("> a\n>> b\n> c")));
  // Here the quote after the answer starts at a deeper level than the one before it, and that does
  // not count as an interruption.
  EXPECT_FALSE(NSStringMail::htmlIsQuotedInterrupted(QStringLiteral("> a\nanswer\n>> b")));
  // The mark counts only at the start of a line; the next check has it at the end of one.
  EXPECT_TRUE(NSStringMail::plainTextIsQuoted(QStringLiteral("x\n>y")));
  EXPECT_FALSE(NSStringMail::plainTextIsQuoted(QStringLiteral("x\n y>")));
}

TEST_F(DisplayHtml, FoldSpanAgreesWithTheLiteralPattern) {
  // The "?" makes the last "e" optional, so "e" itself can serve as the [^>] character. A bare
  // "<blockquote>" therefore needs one more ">" before the closing tag:
  // "<blockquote>x</blockquote>" does not match, but "<blockquote><p></blockquote>" does. The
  // greedy ".+" carries the span to the last closing tag in the text.
  const QRegularExpression literal(QStringLiteral("<blockquote?[^>].+>.*?</blockquote>"),
                                   QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption |
                                       QRegularExpression::MultilineOption);
  // Chosen around the edges of the pattern: "<blockquot>" cannot open a match because ">" follows
  // at once, while "<blockquotee>" can. Mixed case and the line break exercise the pattern's
  // options.
  const QStringList pieces = {QStringLiteral("<blockquote>"), QStringLiteral("<BlockQuote type=c>"), QStringLiteral("</blockquote>"),
                              QStringLiteral("</BLOCKQUOTE>"), QStringLiteral("<blockquot>"), QStringLiteral("x"),
                              QStringLiteral(">"), QStringLiteral("\n"), QStringLiteral("<blockquotee>"), QStringLiteral("<p>")};
  // The fixed seed yields the same 5000 texts on every run, so a failure can be repeated.
  QRandomGenerator random(42);
  for (int n = 0; n < 5000; ++n) {
    QString text;
    // The upper bound is excluded, giving one to seven pieces.
    const int count = random.bounded(1, 8);
    for (int i = 0; i < count; ++i) text += pieces[random.bounded(pieces.size())];
    const QRegularExpressionMatch m = literal.match(text);
    // The result is a start and a length, with a start of -1 for no match; the length is compared
    // only when the pattern matches.
    const auto [at, length] = NSStringMail::FoldSpan(text);
    if (!m.hasMatch()) {
      EXPECT_EQ(at, -1) << text.toStdString();
    } else {
      EXPECT_EQ(at, m.capturedStart()) << text.toStdString();
      EXPECT_EQ(length, m.capturedLength()) << text.toStdString();
    }
  }
}

TEST_F(DisplayHtml, HostileBodiesStayText) {
  const QStringList refs{QStringLiteral("r@x")};
  // 1,048,576 characters without a line break or a space.
  const QString mb(1 << 20, QLatin1Char('a'));
  struct Case {
    const char* name;
    std::optional<QString> html;
    QString plain;
  };
  // The nested row starts from 10000 null characters and replaces each with a tag, which repeats
  // the tag 10000 times. The rows with HTML cover input that is cut off, deeply nested or without
  // any ">".
  const QList<Case> cases = {
      {"plain script", std::nullopt, QStringLiteral("<script>alert(1)</script><img src=x onerror=alert(1)>")},
      {"1 MB single line", std::nullopt, mb},
      {"1 MB without >", QStringLiteral("<body") + QString(1 << 20, QLatin1Char('<')), {}},
      {"10000 nested quotes", QString(10000, QChar()).replace(QChar(), QStringLiteral("<blockquote type=c>")) + QStringLiteral("x") +
                                  QString(10000, QChar()).replace(QChar(), QStringLiteral("</blockquote>")), {}},
      {"unclosed img", QStringLiteral("<img src=cid:x onerror=alert(1)"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // References are passed so that quote folding can run on these bodies as well. No time is
    // checked, so an input that takes far too long shows only as a slow or hanging test.
    const QString out = NSStringMail::Contentx(c.html, c.plain, {}, false, {}, refs);
    EXPECT_FALSE(out.isEmpty());
    // Only plain bodies must come out free of tags; an HTML body may keep its own images.
    if (!c.html) {
      EXPECT_FALSE(out.contains(QLatin1String("<script")));
      EXPECT_FALSE(out.contains(QLatin1String("<img")));
    }
  }
}

TEST_F(DisplayHtml, SignatureBlocksAndEntryPoints) {
  auto account = std::make_shared<testing::FakeAccount>();
  LightModelPtr lm = LightModel::initWithAccount(account);
  DetailPtr d = LightModelExtension::initWithLightModel(lm);
  // Before signId is set, the id is just the prefix; once it is "7", the blocks below carry
  // quill_sign_7.
  EXPECT_EQ(d->ContentSignId(), QLatin1String("quill_sign_"));
  d->signId.set(QStringLiteral("7"));
  // No default signature is set yet, so the block is empty, but it is still written after a line
  // break.
  EXPECT_EQ(d->ContentNew(QStringLiteral("me@x")), QLatin1String("<br /><div id=\"quill_sign_7\" class=\"quill_sign\"></div>"));
  // The signature is raw HTML and goes into the block unescaped, unlike the plain body further
  // down.
  ports.settings->signature = QStringLiteral("<b>Me</b>");
  EXPECT_EQ(d->ContentSign(QStringLiteral("me@x")), QLatin1String("<div id=\"quill_sign_7\" class=\"quill_sign\"><b>Me</b></div>"));
  // Gives the empty block although a signature is now set.
  EXPECT_EQ(d->ContentSignVoid(QStringLiteral("me@x")), QLatin1String("<div id=\"quill_sign_7\" class=\"quill_sign\"></div>"));
  // Switching signatures off empties the block but keeps the div and its id.
  ports.settings->compose.useSignature = false;
  EXPECT_EQ(d->ContentSign(QStringLiteral("me@x")), QLatin1String("<div id=\"quill_sign_7\" class=\"quill_sign\"></div>"));
  // The same plain text is escaped for the editor without a wrapper, and for display inside the
  // quill_plain element.
  d->plainBody.set(QStringLiteral("<b>not bold</b>"));
  EXPECT_EQ(d->ContentEditor(true), QLatin1String("&lt;b&gt;not bold&lt;/b&gt;"));
  EXPECT_TRUE(d->Contentx().contains(QLatin1String("quill_plain\">&lt;b&gt;")));
  // Ten characters over what description() shows: 30 are kept and "..." is added.
  d->_subject.set(QString(40, QLatin1Char('s')));
  d->messageId.set(QStringLiteral("m@x"));
  EXPECT_EQ(d->description(), QStringLiteral("m@x [") + QString(30, QLatin1Char('s')) + QStringLiteral("...]"));
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

TEST(DisplayHtmlCacheTest, HitsMissesEvictionAndInvalidation) {
  DisplayHtmlCache cache(100);  // bytes: 50 characters
  // The first two values are the ones invalidate() takes below; the rest tell apart variants of
  // the same message.
  const DisplayHtmlKey a{1, 10, 1, false, false};
  DisplayHtmlKey aExpanded = a;
  aExpanded.expand = true;
  DisplayHtmlKey aNewer = a;
  aNewer.revision = 2;
  // 20 characters of two bytes each, so 40 of the 100 bytes are used.
  cache.insert(a, QString(20, QLatin1Char('a')));
  EXPECT_EQ(cache.lookup(a), QString(20, QLatin1Char('a')));
  // A different expand flag or revision is a miss, so a page made for another state of the message
  // is not returned.
  EXPECT_FALSE(cache.lookup(aExpanded));
  EXPECT_FALSE(cache.lookup(aNewer));
  cache.insert(aExpanded, QString(20, QLatin1Char('b')));
  ASSERT_TRUE(cache.lookup(a));  // a is now the most recent
  cache.insert({2, 5, 1, false, false}, QString(20, QLatin1Char('c')));  // 120 bytes: the oldest goes
  EXPECT_FALSE(cache.lookup(aExpanded));
  EXPECT_TRUE(cache.lookup(a));
  // Two entries of 40 bytes are left after the eviction.
  EXPECT_EQ(cache.bytes(), 80);
  // Drops the entry without being told its revision or flags; the entry of the other message keeps
  // its 40 bytes.
  cache.invalidate(1, 10);
  EXPECT_FALSE(cache.lookup(a));
  EXPECT_EQ(cache.bytes(), 40);
  // At 120 bytes it could not fit even in an empty cache, so it is not stored, and the byte count
  // shows that nothing was evicted for it.
  cache.insert({3, 1, 1, false, false}, QString(60, QLatin1Char('x')));  // larger than the cache
  EXPECT_EQ(cache.bytes(), 40);
}

}  // namespace
}  // namespace skylark
