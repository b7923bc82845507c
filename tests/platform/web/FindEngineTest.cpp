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
  auto search = [&](const QString& text, bool forward, bool wrap) {
    std::optional<bool> found;
    engine.searchFor(text, forward, false, wrap, [&](bool f) { found = f; });
    EXPECT_TRUE(waitFor([&] { return found.has_value(); }));
    return found.value_or(false);
  };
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

}  // namespace
}  // namespace skylark
