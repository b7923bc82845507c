// Markdown made HTML in process: smart punctuation, footnotes, tables and strikethrough, and raw
// HTML in the text through the paste allow-list; the rendered document around the kept body.
#include "composer/MarkdownConverter.h"
#include "composer/view/MarkdownMode.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "platform/web/WebTestSupport.h"

namespace skylark {
namespace {

// One row of the conversion table. The checks are substring searches over the whole HTML answer,
// so a row says nothing about the order of its strings or how often they occur, and either list
// may be empty.
struct Case {
  const char* name;
  const char* markdown;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

TEST(MarkdownConverter, ATableOfSourcesAndWhatTheirHtmlHoldsAndLacks) {
  // Rows that expect nothing in one list leave it as {}. In the autolink row the text
  // "javascript:alert(3)" stays visible inside a bare <a>, so what must be absent there is the
  // href and not the scheme itself.
  const Case cases[] = {
      {"smart quotes", "\"quoted\" and 'single'", {"\u201Cquoted\u201D", "\u2018single\u2019"}, {"&quot;"}},
      {"ellipsis and dashes", "wait... then -- and ---", {"wait\u2026", "\u2013", "\u2014"}, {"..."}},
      {"footnote", "A claim[^1].\n\n[^1]: The source.", {"<sup", "<ol>", "The source."}, {"[^1]"}},
      {"table", "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |", {"<table>", "<th>a</th>", "<td align=\"center\">2</td>", "<td>3</td>"}, {"|---|"}},
      {"strikethrough", "~~gone~~ kept", {"<del>gone</del>"}, {"~~"}},
      {"emphasis and links", "**bold** [site](https://example.org/a)", {"<strong>bold</strong>", "<a href=\"https://example.org/a\">site</a>"}, {}},
      {"a script", "text\n\n<script>document.title='ran'</script>\n\nafter", {"text", "after"}, {"<script", "ran"}},
      {"a handler", "<p onclick=\"x()\">p</p> <img src=\"x\" onerror=\"y()\">", {"<p>p</p>"}, {"onclick", "onerror", "x()"}},
      {"a javascript: link", "[j](javascript:alert(1)) <a href=\"javascript:alert(2)\">k</a>", {">j</a>", ">k</a>"}, {"javascript:"}},
      {"a remote image", "![pixel](https://tracker.example/p.png) <img src=\"http://tracker.example/q.png\">",
       {"data-skylark-remote=\"https://tracker.example/p.png\"", "data-skylark-remote=\"http://tracker.example/q.png\""}, {"src=\"http"}},
      {"an autolink to a script", "<javascript:alert(3)> <https://example.org/ok>", {"href=\"https://example.org/ok\"", "<a>javascript:alert(3)</a>"}, {"href=\"javascript"}},
      {"a data link", "[d](data:text/html,<script>x()</script>)", {">d</a>"}, {"data:", "<script"}},
      {"a local file image", "<img src=\"file:///etc/passwd\">", {}, {"file:", "passwd"}},
      {"frames and styles", "<iframe src=\"https://e.example/\"></iframe><style>p{}</style>x", {"x"}, {"iframe", "<style"}},
  };
  for (const Case& c : cases) {
    // The static call answers directly, so this test needs neither a converter object nor an event
    // loop.
    const MarkdownAnswer answer = MarkdownConverter::toHtml(QString::fromUtf8(c.markdown));
    // A failed conversion ends the whole table here, while a missing or unwanted string below is
    // reported and the remaining rows still run.
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.error.toStdString();
    for (const char* want : c.present)
      EXPECT_TRUE(answer.html.contains(QString::fromUtf8(want))) << c.name << ": no " << want << " in " << answer.html.toStdString();
    for (const char* not_ : c.absent)
      EXPECT_FALSE(answer.html.contains(QString::fromUtf8(not_))) << c.name << ": " << not_ << " in " << answer.html.toStdString();
  }
}

TEST(MarkdownConverter, AnswersComeInOrderOnTheMainThreadAfterTheCall) {
  MarkdownConverter converter;
  QStringList got;
  // True for as long as the loop below is still calling convert. A callback run from inside
  // convert would see it as true.
  bool inside = true;
  bool answeredInside = false;
  for (int i = 0; i < 5; ++i)
    converter.convert(QStringLiteral("n%1").arg(i), [&, i](MarkdownAnswer a) {
      // Once set it stays set, so a single early answer among the five is enough to fail the check
      // after the wait.
      answeredInside = answeredInside || inside;
      // Answers are stored in order of arrival with the number of their request at the end:
      // request 3 gives "<p>n3</p>3".
      got << (a.ok ? a.html.trimmed() : a.error) + QString::number(i);
    });
  // Cleared before the wait starts, so answers delivered while the wait runs count as coming after
  // the call.
  inside = false;
  ASSERT_TRUE(testing::waitFor([&] { return got.size() == 5; }));
  EXPECT_FALSE(answeredInside);
  // Position i has to hold the text of request i, so two answers that changed places fail here
  // although all five arrived.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(got[i].contains(QStringLiteral("n%1").arg(i))) << got[i].toStdString();
}

TEST(MarkdownConverter, ASourceTooLargeIsRefusedWithAReason) {
  // Each 'a' is one byte in UTF-8, so the source is exactly one byte over the limit.
  const MarkdownAnswer answer = MarkdownConverter::toHtml(QString(MarkdownConverter::kMaxSourceBytes + 1, u'a'));
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.error.isEmpty());
}

TEST(MarkdownRender, TheMarkerBecomesTheKeptBodyBetweenTwoMarkdownBlocks) {
  // A complete document with doctype, head and body, so the checks below can tell which of its
  // parts reach the result.
  const QString kept = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>quoted</p></body></html>");
  const QString converted = MarkdownConverter::toHtml(QStringLiteral("\nabove\n\n[original-html]\n\nbelow")).html;
  const QString doc = MarkdownMode::renderedDocument(converted, kept, QStringLiteral("p{}"));
  EXPECT_TRUE(doc.startsWith(QStringLiteral("<style>p{}</style><div class=\"quill_markdown\">"))) << doc.toStdString();
  // A word that is missing gives -1, and the chain of comparisons below then fails as it does for
  // a wrong order.
  const qsizetype above = doc.indexOf(QStringLiteral("above")), quoted = doc.indexOf(QStringLiteral("quoted")),
                  below = doc.indexOf(QStringLiteral("below"));
  EXPECT_TRUE(above > 0 && above < quoted && quoted < below) << doc.toStdString();
  // The body element goes into the wrapper with its tags, while the doctype and the head around it
  // are dropped.
  EXPECT_TRUE(doc.contains(QStringLiteral("<div class=\"quill_original_html\"><body><p>quoted</p></body></div>"))) << doc.toStdString();
  // One block holds the text above the marker and the other the text below it, with the kept body
  // between them.
  EXPECT_EQ(doc.count(QStringLiteral("class=\"quill_markdown\"")), 2);
  EXPECT_FALSE(doc.contains(QStringLiteral("DOCTYPE")));
  EXPECT_FALSE(doc.contains(QStringLiteral("<meta")));
  EXPECT_FALSE(doc.contains(QStringLiteral("[original-html]")));
  // The marker converts to a paragraph of its own. Cutting out only its text would leave the
  // opening <p> right before the </div> that closes the first block.
  EXPECT_FALSE(doc.contains(QStringLiteral("<p></div>"))) << "the marker's paragraph went with it";
  // Without the marker: the style and the converted text alone.
  EXPECT_EQ(MarkdownMode::renderedDocument(QStringLiteral("<p>x</p>"), kept, QStringLiteral("s")),
            QStringLiteral("<style>s</style><p>x</p>"));
}

}  // namespace
}  // namespace skylark
