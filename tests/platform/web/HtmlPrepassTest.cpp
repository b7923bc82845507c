// The markup pass: what it takes out, what it leaves, and what it puts first.
#include "platform/web/HtmlPrepass.h"

#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>

using namespace skylark;

namespace {

// Returns only what became of the mail itself. The head put before it is found by preparing an
// empty message with the same options, then cut off by length. This works because the head depends
// on the options and not on the mail, so a test with other options can't use this helper.
QString body(const QString& html) {
  const QString out = prepareMessageHtml(html, {});
  const QString head = prepareMessageHtml(QString(), {});
  EXPECT_TRUE(out.startsWith(head));
  return out.mid(head.size());
}

}  // namespace

// Tag and attribute names match in any case but only as whole words, so <BASE> goes and <basement>
// stays. A rel value is read word by word: 'Prefetch Next' is removed for its first word. Text
// inside comments and quoted values is not taken for tags, and a '>' in quotes does not end one.
TEST(HtmlPrepass, StripsHintsMetasAndBase) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"<base href=\"http://evil.example/\"><a href=x>x</a>", "<a href=x>x</a>"},
      {"<BASE target=_blank>t", "t"},
      {"<link rel=preconnect href=//t.example>a", "a"},
      {"<link rel=\"dns-prefetch\" href=\"//t.example\">a", "a"},
      {"<link rel='Prefetch Next' href='//t.example/n'>a", "a"},
      {"<link rel=prerender href=//t.example/>a<link rel=preload href=x><link rel=modulepreload href=y>", "a"},
      {"<link rel=stylesheet href=\"http://t.example/s.css\">", "<link rel=stylesheet href=\"http://t.example/s.css\">"},
      {"<meta http-equiv=\"refresh\" content=\"0;url=http://t.example/\">p", "p"},
      {"<meta http-equiv=REFRESH content='0'>p", "p"},
      {"<meta http-equiv=\"Content-Security-Policy\" content=\"img-src *\">p", "p"},
      {"<meta http-equiv=set-cookie content=\"a=b\"><meta http-equiv=x-dns-prefetch-control content=on>p", "p"},
      {"<meta name=viewport content=\"width=device-width\">", "<meta name=viewport content=\"width=device-width\">"},
      {"<meta content=\"a>b\" http-equiv=refresh>p", "p"},  // a '>' inside a quoted value
      {"<!-- <base href=x> --><p>", "<!-- <base href=x> --><p>"},
      {"a < b and <basement>", "a < b and <basement>"},
      {"<base href=x", ""},  // unterminated: dropped
      {"<p title=\"<base>\">x</p>", "<p title=\"<base>\">x</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Only the attribute's name changes; its quotes, spacing and value stay as written. The scheme
// matches in any case and after leading blanks, and an address starting with // counts as remote.
// One remote candidate is enough to rename a whole srcset on <source>. An <img> with two src
// attributes, or one that is never closed, is left as it is.
TEST(HtmlPrepass, HoldsBackRemoteImageSourcesUnlessAllowed) {
  // Without remote content a remote <img> source is kept under another name, so the image asks
  // for nothing; local sources, other attributes and other tags stay as they are.
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"<img src=\"https://cdn.example/a.jpg\" width=80>", "<img data-skylark-remote=\"https://cdn.example/a.jpg\" width=80>"},
      {"<IMG alt='x' SRC = 'HTTP://cdn.example/b.png'>", "<IMG alt='x' data-skylark-remote = 'HTTP://cdn.example/b.png'>"},
      {"<img src=//cdn.example/c.gif>", "<img data-skylark-remote=//cdn.example/c.gif>"},
      {"<img src=\"  https://cdn.example/d\">", "<img data-skylark-remote=\"  https://cdn.example/d\">"},
      {"<img alt=\"src=https://x\" src=\"https://y/\">", "<img alt=\"src=https://x\" data-skylark-remote=\"https://y/\">"},
      {"<img src=\"https://y/1\" src=\"https://y/2\">", "<img src=\"https://y/1\" src=\"https://y/2\">"},
      {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
      {"<img src=\"skylark-part://a1/2/3\"><img src=\"cid:x@y\"><img src=\"rel.png\">",
       "<img src=\"skylark-part://a1/2/3\"><img src=\"cid:x@y\"><img src=\"rel.png\">"},
      {"<img srcset=\"https://cdn.example/s.png 2x\">", "<img srcset=\"https://cdn.example/s.png 2x\">"},
      {"<imgx src=\"https://cdn.example/a\"><iframe src=\"https://f.example\">", "<imgx src=\"https://cdn.example/a\"><iframe src=\"https://f.example\">"},
      {"<img src=\"https://cdn.example/never-ends", "<img src=\"https://cdn.example/never-ends"},
      // A <picture>'s remote <source> is held too, so that its <img> is shown.
      {"<picture><source srcset=\"https://cdn.example/l.webp\" type=image/webp><img src=\"cid:l@x\"></picture>",
       "<picture><source data-skylark-remote-srcset=\"https://cdn.example/l.webp\" type=image/webp><img src=\"cid:l@x\"></picture>"},
      {"<source media=\"(min-width:1px)\" SRCSET='l.png 1x, //cdn.example/l2.png 2x'>",
       "<source media=\"(min-width:1px)\" data-skylark-remote-srcset='l.png 1x, //cdn.example/l2.png 2x'>"},
      {"<source srcset=\"skylark-part://a1/2/3\">", "<source srcset=\"skylark-part://a1/2/3\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  PrepassOptions allowed;
  allowed.remoteAllowed = true;
  const QString remote = QStringLiteral("<img src=\"https://cdn.example/a.jpg\">");
  // Only the end is compared, since allowing remote content also changes the policy in the head.
  EXPECT_TRUE(prepareMessageHtml(remote, allowed).endsWith(remote));
}

TEST(HtmlPrepass, PutsReferrerPolicyAndStyleFirst) {
  // The head has to precede the mail because a policy given in a <meta> does not govern what the
  // parser has already passed.
  const QString out = prepareMessageHtml(QStringLiteral("<p>x</p>"), PrepassOptions{false, QStringLiteral("body{color:red}</style>")});
  EXPECT_TRUE(out.startsWith(QStringLiteral("<meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">")));
  EXPECT_TRUE(out.contains(QStringLiteral("script-src 'none'")));
  EXPECT_TRUE(out.contains(QStringLiteral("form-action 'none'")));
  EXPECT_TRUE(out.contains(QStringLiteral("base-uri 'none'")));
  EXPECT_FALSE(out.contains(QStringLiteral("http:")));
  // A closing tag inside the style text would end the element early and turn the rest into markup.
  // It is written as <\/style>, so the first real </style> is the one added after the text.
  EXPECT_TRUE(out.contains(QStringLiteral("<style>body{color:red}<\\/style></style><p>x</p>")));
  // The reverse of the http: check above: the image sources name http: and https: only when remote
  // content is allowed.
  EXPECT_TRUE(prepareMessageHtml(QString(), PrepassOptions{true, {}}).contains(QStringLiteral("img-src skylark-part: data: http: https:")));
}

// With account 3 and row 12, the token goes right after the index, before the closing quote, for
// one digit (0) or two (15). Row 120 starts with the same digits and account 4 has the same row,
// yet both stay bare, so the match must cover account and row in full.
TEST(HtmlPrepass, GivesThisMessagesPartUrlsThePageToken) {
  PrepassOptions o;
  o.account = 3;
  o.row = 12;
  o.pageToken = QStringLiteral("00112233445566778899aabbccddeeff");
  const QString out = prepareMessageHtml(
      QStringLiteral("<img src=\"skylark-part://a3/12/0\"><img src='skylark-part://a3/12/15'>"
                     "<img src=\"skylark-part://a3/120/1\"><img src=\"skylark-part://a4/12/1\">"),
      o);
  EXPECT_TRUE(out.endsWith(QStringLiteral("<img src=\"skylark-part://a3/12/0?t=00112233445566778899aabbccddeeff\">"
                                          "<img src='skylark-part://a3/12/15?t=00112233445566778899aabbccddeeff'>"
                                          "<img src=\"skylark-part://a3/120/1\"><img src=\"skylark-part://a4/12/1\">")))
      << out.toStdString();
}

TEST(HtmlPrepass, SurvivesBrokenMarkup) {
  // Fragments that cut tags, quotes and comments anywhere, in seeded random order.
  const QStringList pieces{"<", ">", "\"", "'", "=", "<!--", "-->", "<base", "<link rel=", "preload", "<meta http-equiv=",
                           "refresh", " ", "x", "skylark-part://a3/12/", "7", "?", "</", "<p", "\n"};
  // The fixed seed gives the same 3000 inputs on every run, so a failure can be repeated.
  quint32 seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    QString html;
    for (int i = 0; i < 40; ++i) {
      // Unsigned overflow wraps at 2^32, which the generator relies on. The high bits pick the
      // piece, because the low bits of such a sequence repeat quickly. The first step gives
      // 87628868; shifted by 16 that is 1337, and 1337 % 20 is 17, the piece "</".
      seed = seed * 1664525u + 1013904223u;
      html += pieces[int((seed >> 16) % quint32(pieces.size()))];
    }
    // These values match the part address among the pieces, so the step that adds the token also
    // meets broken input.
    PrepassOptions o;
    o.account = 3;
    o.row = 12;
    o.pageToken = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString out = prepareMessageHtml(html, o);
    // Nothing is asked of the mangled mail itself, only that the call returns with the head in
    // place. The first failing round stops the test and prints its input.
    ASSERT_TRUE(out.startsWith(QStringLiteral("<meta charset=\"utf-8\">"))) << html.toStdString();
  }
}
