// The address validators, tag and element removal, excerpts and the flattening of HTML to text.
#include "core/HtmlText.h"
#include "core/QuillHtml.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using namespace quill;

// Checks the HTML helpers by comparing their output for small inputs with exact text. A table puts
// each address through three validators, with one expected answer per validator. The tag tests go
// from single tags to whole elements with their content, the excerpt tests cover the length limit
// and the fallback text, and the flattening tests cover quotes, blanks and links. The last tests
// tidy markup and check that inline text survives and that a second tidying changes nothing.
struct AddressCase {
  const char* address;
  bool simple, special, full;
};

TEST(QuillHtmlAddresses, Validators) {
  const QString label63(63, u'a'), label64(64, u'a');
  // No validator is just a looser form of another. The domain without a dot passes the second
  // alone, the quoted name containing an at sign the third alone, and the domain starting with a
  // hyphen the first alone. Changing one of them can therefore not be judged by the results of the
  // others.
  const AddressCase cases[] = {
      {"bob@example.com", true, true, true},
      {"bob@example.museum", true, true, true},
      {"bob@example.photography", true, true, true},      // a long top-level domain
      {"bob@example.xn--p1ai", true, true, true},          // an internationalised one
      {"bob@example.c", false, true, true},
      {"bob@example.123", false, true, true},
      {"bob@example.com-", false, false, false},
      {"Bob@Example.com", true, true, false},
      {"bob@localhost", false, true, false},
      {"\"bob@home\"@example.com", false, false, true},
      {"\"bob smith\"@example.com", false, false, false},
      {"bob@[192.168.0.1]", false, false, true},
      {"bob@-example.com", true, false, false},
      {"bob example@example.com", false, false, false},
      {"@example.com", false, false, false},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(validateEmail(c.address), c.simple);
    EXPECT_EQ(validateEmailSpecialChars(c.address), c.special);
    EXPECT_EQ(validateEmailFull(c.address), c.full);
  }
  // 63 characters is the DNS limit for one label, so 63 must pass and 64 must fail.
  EXPECT_TRUE(validateEmail("bob@example." + label63));
  EXPECT_FALSE(validateEmail("bob@example." + label64));
  EXPECT_TRUE(validateEmailSpecialChars("bob@" + label63 + ".com"));
  EXPECT_FALSE(validateEmailSpecialChars("bob@" + label64 + ".com"));
  // The full validator accepts lower case alone: the same address fails in the table above, so a
  // caller has to lower it first.
  EXPECT_TRUE(validateEmailFull(QString("Bob@Example.com").toLower()));
}

TEST(QuillHtmlTags, Removal) {
  // Whatever stands between the two angle brackets goes, tag or not. The blanks on either side
  // stay, hence two in the result.
  EXPECT_EQ(CleanTags("one < two > three"), "one  three");
  EXPECT_EQ(CleanTags("<p>a<br/>b</p>"), "ab");
  // The name is matched as a prefix, so cleaning "head" takes the opening header tag as well.
  // Closing tags stay, since a slash comes before their name.
  EXPECT_EQ(CleanTag("<head><header>x</header></head>", "head"), "x</header></head>");
  EXPECT_EQ(CleanTag("<HEAD>x", "head"), "x");
  // The element goes with its content, whatever its case or attributes and even across line
  // breaks.
  EXPECT_EQ(CleanTagTillClosure("a<style>p{}</style>b<STYLE type=x>\nq\n</style>c", "style"), "abc");
  // An empty element goes alone; the text after it stays.
  EXPECT_EQ(CleanTagTillClosure("<style></style>Hello<style>x</style>", "style"), "Hello");
  EXPECT_EQ(CleanTagTillClosure("<style></style>Hello", "style"), "Hello");
}

TEST(QuillHtmlTags, CleanHtmlAndSend) {
  const QString doc = "<!DOCTYPE html><html><head><title>Subject</title><style>p{}</style></head>"
                      "<body><p>Body</p></body></html>";
  // CleanHtml keeps the title element, while CleanHtmlSend below removes it together with its
  // text.
  EXPECT_EQ(CleanHtml(doc), "<title>Subject</title><p>Body</p>");
  EXPECT_EQ(CleanHtmlSend(doc), "<p>Body</p>");
  EXPECT_EQ(CleanHtmlSend("<style></style><p>Keep me</p><title>t</title>"), "<p>Keep me</p>");
  EXPECT_EQ(CleanHtmlSend("<head><style></style></head><body>Text after</body>"), "Text after");
}

TEST(QuillHtmlExcerpt, Bounds) {
  const QString t250(250, u'a'), t251(251, u'a');
  EXPECT_EQ(CalculateExcerpt("", t250), t250);
  // The dots come on top of the limit: 250 + 3 = 253 characters at most.
  EXPECT_EQ(CalculateExcerpt("", t251), t250 + "...");
  EXPECT_EQ(CalculateExcerpt("", "  x  "), "x");
  // The emoji takes two UTF-16 units, at positions 249 and 250. A cut at 250 would split the pair,
  // so the excerpt stops at 249.
  const QString pairAtCut = QString(249, u'a') + QString::fromUtf8("\xf0\x9f\x98\x80") + "b";
  EXPECT_EQ(CalculateExcerpt("", pairAtCut), QString(249, u'a') + "...");
  // With one argument the text is taken from the HTML: the quote is left out and the paragraphs
  // are joined by a blank.
  EXPECT_EQ(CalculateExcerpt("<p>Hello</p><blockquote>quoted</blockquote><p>world</p>"), "Hello world");
  EXPECT_EQ(CalculateExcerpt("<p>" + QString(300, u'b') + "</p>").size(), 253);
}

TEST(QuillHtmlExcerpt, PlainBody) {
  const QString none = "This message has no content";
  // Nothing readable is left of these once tags, styles, punctuation and links are removed, so the
  // fixed sentence takes their place.
  for (const char* body : {"", "<p></p>", "!!! ??? $$$ ***", "http://example.com/a/b.html", "<style>p{}</style>"})
    EXPECT_EQ(CalculateExcerptPlainBody(body), none) << body;
  EXPECT_EQ(CalculateExcerptPlainBody("(first) -- second"), "first second");
  EXPECT_EQ(CalculateExcerptPlainBody("<p>Hi *there*</p><p>Bob | =</p>"), "Hi there Bob");
  // A removed link leaves the blanks on both its sides, whereas the gap left by punctuation above
  // shrinks to one.
  EXPECT_EQ(CalculateExcerptPlainBody("Read http://a.org/x today"), "Read  today");
  EXPECT_LE(CalculateExcerptPlainBody(QString(600, u'w')).size(), 253);
}

TEST(QuillHtmlFlatten, QuotesAreMarkedPerLevel) {
  const QString html = "<p>Reply</p><blockquote>Quoted one<br>Quoted two<blockquote><p>Deeper</p>"
                       "<p>Deeper two</p></blockquote>Back</blockquote><p>After</p>";
  // Each level adds one mark, and "Back" returns to a single mark once the inner quote has closed.
  // Omit drops the whole outer quote, "Back" included, and Plain keeps the text without marks.
  EXPECT_EQ(HtmlToPlainText(html, QuoteStyle::Mark, false),
            "Reply\n> Quoted one\n> Quoted two\n>> Deeper\n>> Deeper two\n> Back\nAfter");
  EXPECT_EQ(HtmlToPlainText(html, QuoteStyle::Omit, false), "Reply\nAfter");
  EXPECT_EQ(HtmlToPlainText(html, QuoteStyle::Plain, false),
            "Reply\nQuoted one\nQuoted two\nDeeper\nDeeper two\nBack\nAfter");
  // The empty line keeps its mark, with no blank after it.
  EXPECT_EQ(flattenHtmlBase("<blockquote>a<br><br>b</blockquote>"), "> a\n>\n> b");
}

TEST(QuillHtmlFlatten, LinesSpacesAndLinks) {
  const QString html = "<html><head><title>T</title><script>x()</script></head><body>"
                       "<p>One   two</p>\n<p>Three&amp;four&nbsp;five</p><div>Six\t<b>seven</b></div></body></html>";
  EXPECT_EQ(flattenHtmlBase(html), "One two\nThree&four five\nSix seven");
  EXPECT_EQ(flattenHtml(html, true, true), "One two Three&four five Six seven");
  EXPECT_FALSE(flattenHtml(html).contains("  "));
  const QString links = "<a href=\"https://a.org/x\">site</a> <a href=\"https://b.org\">https://b.org</a> "
                        "<a href=\"mailto:bob@example.com\">bob@example.com</a>";
  // The last argument adds link targets, but a target that repeats the visible text is left out,
  // also when it differs just by the mailto scheme.
  EXPECT_EQ(flattenHtml(links, true, true), "site (https://a.org/x) https://b.org bob@example.com");
  EXPECT_EQ(flattenHtml(links, true, false), "site https://b.org bob@example.com");
  EXPECT_EQ(flattenHtml("plain text, no tags"), "plain text, no tags");
  EXPECT_EQ(flattenHtml(""), "");
  // Line breaks in preformatted text survive, but runs of blanks still shrink to one.
  EXPECT_EQ(flattenHtmlBase("<pre>a  b\n  c</pre>"), "a b\n c");
  EXPECT_EQ(flattenHtml("<ul><li>x</li><li>y</li></ul>"), "- x - y");
}

TEST(QuillHtmlFlatten, DeepNestingDoesNotCrash) {
  QString deep;
  // This leaves 10000 elements open. Code that recurses once per level could exhaust the stack,
  // which would end the whole test program instead of failing one check.
  for (int i = 0; i < 5000; ++i) deep += "<div><blockquote>";
  deep += "core";
  EXPECT_NO_FATAL_FAILURE(flattenHtml(deep, true, true));
  EXPECT_NO_FATAL_FAILURE(flattenHtmlBase(QString(100000, u'<')));
}

TEST(QuillHtmlFlatten, SecondFlatteningAndPrettyPrint) {
  EXPECT_EQ(flattenHTML2(""), "");
  const QString notRoman = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87");  // two CJK characters
  EXPECT_EQ(flattenHTML2(notRoman), notRoman);
  EXPECT_EQ(flattenHTML2("<p>a</p><blockquote>b</blockquote>"), "a\nb");
  // The b element is never closed in the input; the tidied text closes it inside the paragraph.
  const std::optional<QString> pretty = prettyHtml("<p>one<b>two</p>");
  ASSERT_TRUE(pretty.has_value());
  EXPECT_TRUE(pretty->contains("<b>two</b>")) << pretty->toStdString();
  EXPECT_TRUE(pretty->contains("\n  ")) << pretty->toStdString();
  EXPECT_FALSE(prettyHtml("").has_value());
}

// Tidying indents block content alone: a run of text and inline elements is written as it
// stands, so applying the tidied text never shows a space the body did not have.
TEST(QuillHtmlPretty, BlocksAreIndentedAndInlineRunsStayAsTheyStand) {
  struct Case {
    const char* html;
    const char* kept;  // must appear in the tidied text as it stands
  };
  // The tidied text wraps the fragment in outer elements, so blocks start four blanks in, two per
  // level. Preformatted lines must keep their own blanks, because indenting them would change what
  // is displayed.
  const Case cases[] = {
      {"<b>a</b><i>b</i>", "<b>a</b><i>b</i>"},
      {"<div>one <b>two</b><i>three</i> four</div>", "<div>one <b>two</b><i>three</i> four</div>"},
      {"<p>x<a href=\"https://example.org/?a=1&amp;b=2\">y</a>z</p>", "<p>x<a href=\"https://example.org/?a=1&amp;b=2\">y</a>z</p>"},
      {"<ul><li>a<b>b</b></li><li>c</li></ul>", "    <ul>\n      <li>a<b>b</b></li>\n      <li>c</li>\n    </ul>"},
      {"<div><div>inner</div><p>para</p></div>", "    <div>\n      <div>inner</div>\n      <p>para</p>\n    </div>"},
      {"<pre>  two\n   lines</pre>", "<pre>  two\n   lines</pre>"},
  };
  for (const Case& c : cases) {
    const std::optional<QString> tidy = prettyHtml(QString::fromUtf8(c.html));
    ASSERT_TRUE(tidy.has_value()) << c.html;
    EXPECT_TRUE(tidy->contains(QString::fromUtf8(c.kept))) << c.html << "\n" << tidy->toStdString();
    // Tidy twice: the same text.
    EXPECT_EQ(prettyHtml(*tidy), tidy) << c.html;
  }
}

}  // namespace
}  // namespace skylark
