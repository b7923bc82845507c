// The paste allow-list: what a pasted page keeps, what it loses, and that nothing it names is
// fetched or read (held remote images, dropped local ones).
#include "core/PasteSanitizer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace skylark {
namespace {

// The sources an editor paste accepts. holdRemote keeps its default, and the held-image cases
// below depend on that default being on.
PasteImageSources editorSources() {
  PasteImageSources s;
  s.ownSchemes = {QStringLiteral("skylark-edit")};
  // Small enough for a test string to exceed: the PNG address that is kept has 34 characters,
  // while the one expected to vanish is well over 64.
  s.maxDataUriBytes = 64;
  return s;
}

// One input and its exact expected output; the name labels a failure.
struct Case {
  const char* name;
  const char* in;
  const char* out;  // inside the wrapping <div>
};

TEST(PasteSanitizer, AllowList) {
  // An element meets one of three fates. A listed one stays with its listed attributes; an unknown
  // one such as article loses its tag but keeps its text; script, iframe, object and form go with
  // everything inside them. An address that fails the scheme check costs a link only its href, so
  // the text survives, whereas an image is removed whole. The hidden javascript link has a space
  // before and a newline inside its scheme, which browsers ignore when they read an address, so
  // the check must not be misled by them.
  const Case cases[] = {
      {"plain text", "hello", "hello"},
      {"formatting kept", "<p><b>bold</b> <i>it</i> <u>u</u> <s>s</s></p>", "<p><b>bold</b> <i>it</i> <u>u</u> <s>s</s></p>"},
      {"lists, quotes, tables", "<ul><li>a</li></ul><blockquote>q</blockquote><table><tr><td colspan=\"2\">c</td></tr></table>",
       "<ul><li>a</li></ul><blockquote>q</blockquote><table><tr><td colspan=\"2\">c</td></tr></table>"},
      {"a whole page: head and body go, content stays",
       "<html><head><title>T</title><meta http-equiv=\"refresh\" content=\"0;url=http://x\"><base href=\"http://x/\">"
       "<link rel=\"stylesheet\" href=\"http://x/s.css\"><style>p{color:red}</style></head><body><p>text</p></body></html>",
       "<p>text</p>"},
      {"scripts with their content", "a<script>alert(1)</script>b<noscript>n</noscript>", "ab"},
      {"handlers", "<p onclick=\"x()\" onmouseover=\"y()\">t</p>", "<p>t</p>"},
      {"frames, objects, forms", "<iframe src=\"http://x\">f</iframe><object data=\"x\">o</object><form><input value=v>t</form>", ""},
      {"unknown elements unwrapped", "<article><section><custom>t</custom></section></article>", "t"},
      {"http link", "<a href=\"http://example.com/a?b=1&amp;c=2\">l</a>", "<a href=\"http://example.com/a?b=1&amp;c=2\">l</a>"},
      {"https, mailto, ftp links", "<a href=\"https://e.com\">1</a><a href=\"mailto:a@b.c\">2</a><a href=\"ftp://f.org\">3</a>",
       "<a href=\"https://e.com\">1</a><a href=\"mailto:a@b.c\">2</a><a href=\"ftp://f.org\">3</a>"},
      {"javascript link", "<a href=\"javascript:alert(1)\">l</a>", "<a>l</a>"},
      {"hidden javascript link", "<a href=\" j\navascript:alert(1)\">l</a>", "<a>l</a>"},
      {"data link", "<a href=\"data:text/html,<script>x</script>\">l</a>", "<a>l</a>"},
      {"file link", "<a href=\"file:///etc/passwd\">l</a>", "<a>l</a>"},
      {"remote image held", "<img src=\"http://tracker.example/p.gif\" alt=\"a\">",
       "<img data-skylark-remote=\"http://tracker.example/p.gif\" alt=\"a\">"},
      {"held image stays held", "<img data-skylark-remote=\"https://e.com/i.png\">", "<img data-skylark-remote=\"https://e.com/i.png\">"},
      {"file image dropped", "a<img src=\"file:///home/u/.ssh/id_rsa\">b", "ab"},
      {"path image dropped", "<img src=\"/etc/passwd\">", ""},
      {"own image kept", "<img src=\"skylark-edit://e1/img/a.png?v=1\">", "<img src=\"skylark-edit://e1/img/a.png?v=1\">"},
      {"small data image kept", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"},
      {"data image over the cap dropped",
       "<img src=\"data:image/png;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\">", ""},
      {"svg data image dropped", "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">", ""},
      {"javascript image dropped", "<img src=\"javascript:x\">", ""},
      {"srcset never kept", "<img src=\"skylark-edit://e1/img/a.png\" srcset=\"http://x/a 2x\">", "<img src=\"skylark-edit://e1/img/a.png\">"},
      {"style allow-list", "<span style=\"color: red; position: fixed; font-weight: bold\">t</span>",
       "<span style=\"color: red; font-weight: bold\">t</span>"},
      {"style url dropped", "<p style=\"background: url(http://x/t.gif); color: blue; background-image:url(x)\">t</p>",
       "<p style=\"color: blue\">t</p>"},
      {"style expression dropped", "<p style=\"width: expression(alert(1))\">t</p>", "<p>t</p>"},
      {"text escaped again", "&lt;script&gt;x&lt;/script&gt; &amp; \"q\"", "&lt;script&gt;x&lt;/script&gt; &amp; \"q\""},
      {"attributes escaped again", "<img data-skylark-remote='http://e.com/\"onerror=x' alt='\"<b>'>",
       "<img data-skylark-remote=\"http://e.com/&quot;onerror=x\" alt=\"&quot;&lt;b&gt;\">"},
      {"comments dropped", "a<!-- <script>x</script> -->b", "ab"},
      {"broken markup recovered", "<b>bold<i>both</b>rest", "<b>bold<i>both</i></b>rest"},
      {"font kept", "<font face=\"Arial\" color=\"#f00\" size=\"3\">f</font>", "<font face=\"Arial\" color=\"#f00\" size=\"3\">f</font>"},
      {"office markup", "<p class=\"MsoNormal\"><span lang=EN-GB>word</span><o:p></o:p></p>", "<p><span>word</span></p>"},
      {"no-break space kept", "a\xC2\xA0" "b", "a&nbsp;b"},
  };
  for (const Case& c : cases) {
    // Decoding as UTF-8 matters for the last case: the bytes C2 A0 become one no-break space,
    // which comes out as &nbsp;.
    const PasteResult r = PasteSanitizer::sanitize(QString::fromUtf8(c.in), editorSources());
    // The whole output is compared, so attribute order, quoting and the escaping of text count
    // too. The wrapping div is added here to keep it out of the table.
    EXPECT_EQ(r.html.toStdString(), "<div>" + std::string(c.out) + "</div>") << c.name;
  }
}

// The form a message is sent in: remote pictures named as the mail had them (held ones given
// back), related parts by "cid:", a cited block keeping its mark, and nothing else of the list
// loosened: a quoted hostile mail leaves with none of its handlers, frames or internal addresses.
TEST(PasteSanitizer, TheSentFormNamesRemotePicturesAndPartsAndNothingMore) {
  PasteImageSources sent;
  // Only cid: is an own scheme here, so a picture at an internal skylark-part address is dropped
  // and a link to one loses its href.
  sent.ownSchemes = {QStringLiteral("cid")};
  // Turns the handling of remote pictures round: an http or https src stays as it is, and an
  // address held in data-skylark-remote moves back into src, where the editor form would do the
  // opposite.
  sent.sentForm = true;
  // The cite mark survives only as type="cite"; the class beside it and any other type value are
  // removed. An image with an empty src is kept, so its alt text still marks the place. The
  // details element is unwrapped to its text, while input, button and the frames leave nothing.
  const Case cases[] = {
      {"remote picture named", "<img src=\"https://e.com/a.png\" alt=\"a\">", "<img src=\"https://e.com/a.png\" alt=\"a\">"},
      {"held picture given back", "<img data-skylark-remote=\"http://e.com/b.png\">", "<img src=\"http://e.com/b.png\">"},
      {"related part", "<img src=\"cid:badge.demo@example.org\" alt=\"badge\">", "<img src=\"cid:badge.demo@example.org\" alt=\"badge\">"},
      {"a picture without its part keeps its empty place", "<img src=\"\" alt=\"x\">", "<img src=\"\" alt=\"x\">"},
      {"cited block", "<blockquote type=\"cite\" class=\"clean_bq\">q</blockquote>", "<blockquote type=\"cite\">q</blockquote>"},
      {"another type is no mark", "<blockquote type=\"x\">q</blockquote>", "<blockquote>q</blockquote>"},
      {"our own part address",
       "<img src=\"skylark-part://a1/2/3?t=0123456789abcdef0123456789abcdef\"><a href=\"skylark-part://a1/2/3?t=00\">l</a>", "<a>l</a>"},
      {"handlers", "<img src=\"https://e.com/x\" onerror=\"alert(1)\"><input autofocus onfocus=\"x()\"><details ontoggle=\"x()\">d</details>",
       "<img src=\"https://e.com/x\">d"},
      {"frames and plug-ins",
       "<iframe src=\"data:text/html,x\"></iframe><iframe src=\"https://e.com/\"></iframe><object data=\"x\"></object><embed src=\"x\">", ""},
      {"forms", "<form action=\"https://e.com/steal\"><button>b</button></form>", ""},
      {"script and data links",
       "<a href=\"javascript:x()\">j</a><a href=\"data:text/html,x\">d</a><a href=\"https://e.com\" ping=\"https://e.com/p\">p</a>",
       "<a>j</a><a>d</a><a href=\"https://e.com\">p</a>"},
      {"style sheets", "<link rel=\"stylesheet\" href=\"https://e.com/s.css\"><style>p{}</style>t", "t"},
  };
  for (const Case& c : cases) {
    const PasteResult r = PasteSanitizer::sanitize(QString::fromUtf8(c.in), sent);
    EXPECT_EQ(r.html.toStdString(), "<div>" + std::string(c.out) + "</div>") << c.name;
  }
}

TEST(PasteSanitizer, CountsWhatItHoldsAndDrops) {
  const PasteResult r = PasteSanitizer::sanitize(
      QStringLiteral("<img src=\"http://a/1\"><img src=\"https://a/2\"><img src=\"file:///x.png\"><img src=\"javascript:1\">"),
      editorSources());
  // The http and the https picture are both held, and held pictures do not count as dropped.
  EXPECT_EQ(r.heldImages, 2);
  EXPECT_EQ(r.droppedImages, 2);
  // The file picture is counted twice, once here and once among the two dropped images; the
  // javascript one is only in the general count.
  EXPECT_EQ(r.droppedFileImages, 1);
}

TEST(PasteSanitizer, ImageSourcesAreAParameter) {
  // No own scheme is set either, so each of the three pictures fails for a reason of its own and
  // only the text is left.
  PasteImageSources none;
  // With holding off, a remote picture is removed rather than kept under data-skylark-remote.
  none.holdRemote = false;
  // A cap of zero refuses even the tiny AA== picture.
  none.maxDataUriBytes = 0;
  const PasteResult r = PasteSanitizer::sanitize(
      QStringLiteral("<img src=\"http://a/1\"><img src=\"data:image/png;base64,AA==\"><img src=\"skylark-edit://e1/img/a\">t"), none);
  EXPECT_EQ(r.html, QStringLiteral("<div>t</div>"));
}

TEST(PasteSanitizer, DeepNestingKeepsItsText) {
  QString html;
  // The 1500 elements are never closed, so the text sits at the very bottom of the tree.
  for (int i = 0; i < 1500; ++i) html += QStringLiteral("<div>");
  html += QStringLiteral("deep");
  const PasteResult r = PasteSanitizer::sanitize(html, editorSources());
  EXPECT_TRUE(r.html.contains(QStringLiteral("deep")));
  // Levels beyond the limit lose their tags but not their text. The bound is a little above
  // kMaxDepth, which leaves room for the wrapping div.
  EXPECT_LE(r.html.count(QStringLiteral("<div>")), PasteSanitizer::kMaxDepth + 2);
}

TEST(PasteSanitizer, PlainTextIsEscapedLines) {
  // A CR LF pair counts as a single break, while two newlines in a row give two, which keeps the
  // empty line. The markup characters are escaped, so <b> shows as typed.
  EXPECT_EQ(PasteSanitizer::plainTextHtml(QStringLiteral("a <b>\r\nc & d\n\ne")),
            QStringLiteral("<div>a &lt;b&gt;<br>c &amp; d<br><br>e</div>"));
  // HTML folds a run of spaces into one; making the first of the two a no-break space preserves
  // the width and still lets the line wrap at the second.
  EXPECT_EQ(PasteSanitizer::plainTextHtml(QStringLiteral("x  y")), QStringLiteral("<div>x&nbsp; y</div>"));
}

TEST(PasteSanitizer, LinkSchemes) {
  // Schemes are compared without regard to case.
  EXPECT_TRUE(PasteSanitizer::linkAllowed(QStringLiteral("HTTPS://e.com")));
  EXPECT_TRUE(PasteSanitizer::linkAllowed(QStringLiteral("mailto:a@b")));
  EXPECT_FALSE(PasteSanitizer::linkAllowed(QStringLiteral("file:///x")));
  // Refused because it is not on the list of link schemes; a new scheme stays out until it is
  // added there.
  EXPECT_FALSE(PasteSanitizer::linkAllowed(QStringLiteral("vbscript:x")));
}

}  // namespace
}  // namespace skylark
