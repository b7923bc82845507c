// Find in page on real message pages: what is highlighted, what clearing gives back, the
// selection through the rewrites, next and previous, and queries that replace each other.
#include "platform/web/FindEngine.h"

#include "WebTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::TestPage;
using testing::waitFor;

QVariant isolated(TestPage& p, const QString& code) { return skylark::testing::isolatedWorld(p.page, code); }

QString bodyHtml(TestPage& p) { return isolated(p, QStringLiteral("document.body.innerHTML")).toString(); }
int markCount(TestPage& p) { return isolated(p, QStringLiteral("document.querySelectorAll('span[data-skylark-mark]').length")).toInt(); }
int wrapCount(TestPage& p) { return isolated(p, QStringLiteral("document.querySelectorAll('span[data-skylark-find]').length")).toInt(); }

bool highlight(TestPage& p, FindEngine& engine, const QString& text, bool cs = false) {
  engine.highlightQuery(text, cs);
  return waitFor([&] { return engine.passDone(); });
}

// Moves to the next occurrence (or the previous), case ignored; whether there was one.
bool searchOnce(FindEngine& engine, const QString& text, bool forward, bool wrap) {
  std::optional<bool> found;
  engine.searchFor(text, forward, false, wrap, [&](bool f) { found = f; });
  EXPECT_TRUE(waitFor([&] { return found.has_value(); }));
  return found.value_or(false);
}

const char kNested[] =
    "<p>ab<b>c</b> abc<i>x</i></p><p>ABC and abcabc</p><style>p.abc{color:red}</style><!-- abc --><p>a&nbsp;b a\nb</p>";

TEST(FindEngine, HighlightCountsAndCaseAndClearingRestoresTheText) {
  TestPage p(QString::fromUtf8(kNested), false);
  ASSERT_TRUE(p.load());
  FindEngine engine(p.page);
  const QString before = bodyHtml(p);
  struct Case { const char* query; bool cs; int matches; int marks; int nodes; };
  const Case cases[] = {
      // "ab"+"c" spans two nodes: one occurrence, two marks in two wrapped nodes.
      {"abc", false, 5, 6, 4},
      {"ABC", true, 1, 1, 1},
      {"a b", false, 1, 1, 1},  // a no-break space matches, a line break does not
      {"zzz", false, 0, 0, 0},
      {"abc{", false, 0, 0, 0},  // text of style elements never matches
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(highlight(p, engine, QString::fromUtf8(c.query), c.cs)) << c.query;
    EXPECT_EQ(engine.matches(), c.matches) << c.query;
    EXPECT_EQ(markCount(p), c.marks) << c.query;
    EXPECT_EQ(wrapCount(p), c.nodes) << c.query;
  }
  ASSERT_TRUE(highlight(p, engine, QStringLiteral("abc")));
  EXPECT_NE(bodyHtml(p), before);
  engine.startClearingHighlights();
  ASSERT_TRUE(waitFor([&] { return wrapCount(p) == 0; }));
  EXPECT_EQ(bodyHtml(p), before);
}

TEST(FindEngine, QueryTextIsDataNeverCode) {
  TestPage p(QStringLiteral("<p>say \"');alert(1);//\\ and &lt;/script&gt; here</p>"), false);
  ASSERT_TRUE(p.load());
  FindEngine engine(p.page);
  for (const char* q : {"\"');alert(1);//\\", "</script>"}) {
    ASSERT_TRUE(highlight(p, engine, QString::fromUtf8(q))) << q;
    EXPECT_EQ(engine.matches(), 1) << q;
  }
}

TEST(FindEngine, SelectionSurvivesHighlightingAndClearing) {
  TestPage p(QStringLiteral("<p>one two three two one</p>"), false);
  ASSERT_TRUE(p.load());
  FindEngine engine(p.page);
  // Select "three" by hand, then highlight around it.
  isolated(p, QStringLiteral("(() => { const t = document.querySelector('p').firstChild; const r = document.createRange();"
                             " r.setStart(t, 8); r.setEnd(t, 13); getSelection().removeAllRanges(); getSelection().addRange(r); })()"));
  ASSERT_EQ(isolated(p, QStringLiteral("String(getSelection())")).toString(), QStringLiteral("three"));
  ASSERT_TRUE(highlight(p, engine, QStringLiteral("e")));
  EXPECT_EQ(markCount(p), 4);
  EXPECT_EQ(isolated(p, QStringLiteral("String(getSelection())")).toString(), QStringLiteral("three"));
  engine.startClearingHighlights();
  ASSERT_TRUE(waitFor([&] { return wrapCount(p) == 0; }));
  EXPECT_EQ(isolated(p, QStringLiteral("String(getSelection())")).toString(), QStringLiteral("three"));
  EXPECT_EQ(isolated(p, QStringLiteral("getSelection().anchorNode === document.querySelector('p').firstChild")).toBool(), true);
}

TEST(FindEngine, NextAndPreviousWithAndWithoutWrap) {
  TestPage p(QStringLiteral("<p>cat dog cat bird cat</p>"), false);
  ASSERT_TRUE(p.load());
  FindEngine engine(p.page);
  auto search = [&](const QString& text, bool forward, bool wrap) { return searchOnce(engine, text, forward, wrap); };
  auto selected = [&] {
    return isolated(p, QStringLiteral("(() => { const r = getSelection().getRangeAt(0); const pre = document.createRange();"
                                      " pre.setStart(document.body, 0); pre.setEnd(r.startContainer, r.startOffset);"
                                      " return pre.toString().length + ':' + r.toString(); })()")).toString();
  };
  EXPECT_TRUE(search(QStringLiteral("cat"), true, true));
  EXPECT_EQ(engine.matches(), 3);
  EXPECT_EQ(selected(), QStringLiteral("0:cat"));
  EXPECT_TRUE(search(QStringLiteral("cat"), true, false));
  EXPECT_EQ(selected(), QStringLiteral("8:cat"));
  EXPECT_TRUE(search(QStringLiteral("cat"), true, false));
  EXPECT_EQ(selected(), QStringLiteral("17:cat"));
  EXPECT_FALSE(search(QStringLiteral("cat"), true, false));  // past the last one, no wrap
  EXPECT_EQ(selected(), QStringLiteral("17:cat"));
  EXPECT_TRUE(search(QStringLiteral("cat"), true, true));    // with wrap: round to the first
  EXPECT_EQ(selected(), QStringLiteral("0:cat"));
  EXPECT_FALSE(search(QStringLiteral("cat"), false, false));
  EXPECT_TRUE(search(QStringLiteral("cat"), false, true));
  EXPECT_EQ(selected(), QStringLiteral("17:cat"));
  EXPECT_TRUE(search(QStringLiteral("CAT"), true, true));    // another query: a new pass, from the selection
  EXPECT_EQ(engine.activeMatch(), 1);
  EXPECT_EQ(markCount(p), 3);
  EXPECT_FALSE(search(QStringLiteral("cow"), true, true));
  EXPECT_TRUE(engine.queryText().isEmpty());
  ASSERT_TRUE(waitFor([&] { return wrapCount(p) == 0; }));
  EXPECT_FALSE(search(QString(), true, true));
}

TEST(FindEngine, QuickTypingLeavesOnePassOnALongPage) {
  QString html;
  for (int i = 0; i < 3000; ++i) html += QStringLiteral("<p>line %1 of the alphabet soup</p>").arg(i);
  TestPage p(html, false);
  ASSERT_TRUE(p.load());
  FindEngine engine(p.page);
  engine.prepare();
  ASSERT_TRUE(waitFor([&] { return engine.prepared(); })) << QJsonDocument::fromVariant(engine.lastStatus()).toJson().toStdString();
  const QString before = bodyHtml(p);
  for (const char* q : {"a", "al", "alp", "alph", "alpha"}) engine.highlightQuery(QString::fromUtf8(q), false);
  ASSERT_TRUE(waitFor([&] { return engine.passDone(); }));
  const QVariantMap status = p.call(QStringLiteral("findStatus")).toMap();
  EXPECT_EQ(status.value(QStringLiteral("query")).toString(), QStringLiteral("alpha"));
  EXPECT_EQ(status.value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
  EXPECT_EQ(engine.matches(), 3000);
  EXPECT_EQ(markCount(p), 3000);  // no mark of an earlier query is left
  EXPECT_GE(status.value(QStringLiteral("slices")).toInt(), 1);
  // Marks: one per distinct position, ascending, within the page.
  ASSERT_FALSE(engine.marks().isEmpty());
  EXPECT_TRUE(std::is_sorted(engine.marks().begin(), engine.marks().end()));
  EXPECT_GE(engine.marks().first(), 0.0);
  EXPECT_LE(engine.marks().last(), 1.0);
  engine.startClearingHighlights();
  ASSERT_TRUE(waitFor([&] { return wrapCount(p) == 0; }));
  EXPECT_EQ(bodyHtml(p), before);
}

// A page long enough that its wrappers are built and put in place over many slices: every
// occurrence is highlighted, in document order, the text reads as before, and next and previous
// walk the occurrences in order.
TEST(FindEngine, EveryOccurrenceOfALongPageInOrderWithNextAndPrevious) {
  QString html;
  int expected = 0;  // occurrences, each in a text node of its own
  for (int i = 0; i < 4000; ++i) {
    const int here = i % 3 == 0 ? 2 : (i % 3 == 1 ? 1 : 0);  // two, one or no occurrence per paragraph
    html += QStringLiteral("<p>row %1 %2 of the <b>bank</b> by the river%3</p>")
                .arg(i)
                .arg(here ? QStringLiteral("heron") : QStringLiteral("swan"))
                .arg(here == 2 ? QStringLiteral(", one more heron") : QString());
    expected += here;
  }
  TestPage p(html, false);
  ASSERT_TRUE(p.load());
  FindEngine engine(p.page);
  const QString text = isolated(p, QStringLiteral("document.body.textContent")).toString();
  ASSERT_TRUE(highlight(p, engine, QStringLiteral("Heron")));
  EXPECT_EQ(engine.matches(), expected);
  EXPECT_EQ(markCount(p), expected);
  EXPECT_EQ(wrapCount(p), expected);
  EXPECT_EQ(isolated(p, QStringLiteral("document.body.textContent")).toString(), text);
  // The marks in document order: each one's paragraph number, none skipped, none twice.
  const QString order = isolated(p, QStringLiteral(
      "(() => { const out = []; for (const m of document.querySelectorAll('span[data-skylark-mark]'))"
      " { if (m.textContent !== 'heron') return 'bad mark ' + m.textContent; out.push(m.closest('p').firstChild.textContent.split(' ')[1]); }"
      " return out.join(','); })()")).toString();
  QStringList want;
  for (int i = 0; i < 4000; ++i)
    for (int k = 0; k < (i % 3 == 0 ? 2 : (i % 3 == 1 ? 1 : 0)); ++k) want << QString::number(i);
  EXPECT_EQ(order, want.join(u','));
  // Next and previous: the selection goes from one occurrence to the next in the page's text.
  auto search = [&](bool forward) { return searchOnce(engine, QStringLiteral("Heron"), forward, true); };
  auto selectedAt = [&] {
    return isolated(p, QStringLiteral("(() => { const r = getSelection().getRangeAt(0); const pre = document.createRange();"
                                      " pre.setStart(document.body, 0); pre.setEnd(r.startContainer, r.startOffset);"
                                      " return r.toString() === 'heron' ? pre.toString().length : -1; })()")).toInt();
  };
  std::vector<int> at;
  for (qsizetype from = 0; (from = text.indexOf(QStringLiteral("heron"), from)) >= 0; from += 5) at.push_back(int(from));
  ASSERT_EQ(int(at.size()), expected);
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(search(true));
    EXPECT_EQ(engine.activeMatch(), k + 1);
    EXPECT_EQ(selectedAt(), at[size_t(k)]);
  }
  ASSERT_TRUE(search(false));
  EXPECT_EQ(engine.activeMatch(), 3);
  EXPECT_EQ(selectedAt(), at[2]);
  ASSERT_TRUE(search(false));
  ASSERT_TRUE(search(false));
  ASSERT_TRUE(search(false));  // before the first: round to the last
  EXPECT_EQ(engine.activeMatch(), expected);
  EXPECT_EQ(selectedAt(), at.back());
  EXPECT_EQ(markCount(p), expected);  // moving leaves the highlights as they are
}

}  // namespace
}  // namespace skylark
