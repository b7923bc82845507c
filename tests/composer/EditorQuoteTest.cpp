// The body editor's lists, quotes, Return inside a quote and links, each one undoable step: a
// table of command × fixture → HTML, then Undo → the fixture again. Then find in the body (the
// document never changes, marks as many as matches, typing into a match kept) and spelling.
#include "composer/view/EditorWebView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>

#include "composer/view/EditorFind.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/ui/KMenuItem.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/WebTestSupport.h"
#include "ui/reader/FindBar.h"
#include "ui/reader/ScrollbarMarksView.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace skylark {
namespace {

using testing::testWebProfile;
using testing::waitFor;

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

std::optional<QString> js(EditorWebView& view, const QString& source) {
  auto got = std::make_shared<std::optional<QString>>();
  view.page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v.toString(); });
  waitFor([&] { return got->has_value(); }, 20000);
  return *got;
}

// As text, so that a failure shows the markup.
std::string text(const QString& s) { return s.toStdString(); }

QString userHtml(EditorWebView& view) {
  return js(view, QStringLiteral("document.getElementById('skylark-user').innerHTML")).value_or(QStringLiteral("<none>"));
}

struct Editor {
  NoOwner owner;
  std::unique_ptr<EditorWebView> view;
  // The user's part holds `html` as its own (a draft's body).
  explicit Editor(const EditorContent& content) {
    view = std::make_unique<EditorWebView>(testWebProfile());
    view->setOwner(&owner);
    view->resize(700, 400);
    view->show();
    view->load(content);
    waitFor([&] { return view->ready(); }, 20000);
    waitFor([&] { return js(*view, QStringLiteral("document.readyState")) == QStringLiteral("complete"); });
  }
  static EditorContent html(const QString& html) {
    EditorContent c;
    c.bodyHtml = html;
    return c;
  }
  void done(std::function<void(std::function<void()>)> step) {
    bool ran = false;
    step([&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
  }
  void undo() {
    done([&](auto d) { view->run(EditorWebView::Command::Undo, d); });
  }
};

// A selection by the text: from `at` characters into the first text holding `from` to `length`
// characters on (0: a caret there), within the user's part.
QString selectScript(const QString& from, int at, int length) {
  return QStringLiteral(R"JS((function(needle, at, length){
  var u = document.getElementById('skylark-user');
  u.focus();
  var w = document.createTreeWalker(u, NodeFilter.SHOW_TEXT), n, i;
  while ((n = w.nextNode()) && (i = n.data.indexOf(needle)) < 0) {}
  if (!n) return 'missing';
  var r = document.createRange();
  r.setStart(n, i + at);
  var end = i + at + length, m = n;
  while (end > m.data.length) { end -= m.data.length; m = w.nextNode(); }
  r.setEnd(m, end);
  var s = getSelection(); s.removeAllRanges(); s.addRange(r);
  return 'ok';
})(%1, %2, %3))JS")
      .arg(QStringLiteral("'") + from + QStringLiteral("'"))
      .arg(at)
      .arg(length);
}

const QString kCite = QStringLiteral("<blockquote type=\"cite\" class=\"clean_bq\">");
const QString kStyle = QStringLiteral("border-left:1px #004080 solid !important;border-width:1px;margin-left:0px;padding-left:5px;");

TEST(EditorQuotes, EachCommandOnItsFixtureGivesItsHtmlAndUndoGivesTheFixtureBack) {
  using Q = EditorWebView::QuoteCommand;
  using C = EditorWebView::Command;
  struct Case {
    const char* name;
    QString fixture;
    QString select;  // text the selection starts in
    int at, length;
    std::function<void(EditorWebView&, std::function<void()>)> command;
    QString expected;
  };
  const auto quote = [](Q q) { return [q](EditorWebView& v, std::function<void()> d) { v.runQuote(q, std::move(d)); }; };
  const auto command = [](C c) { return [c](EditorWebView& v, std::function<void()> d) { v.run(c, std::move(d)); }; };
  const QString img = QStringLiteral("<img src=\"skylark-edit:pic.png\" alt=\"p\">");
  const QString listed = QStringLiteral("<div>one <a href=\"https://example.org/\">link</a> and <b>bold</b></div><div>two %1 image</div>").arg(img);
  const QString lines = QStringLiteral("<div>first line</div><div>second line</div>");
  const QString quoted = kCite + QStringLiteral("<div>alpha beta</div><div>gamma delta</div></blockquote>");
  const QString nested = kCite + QStringLiteral("<div>outer one</div>") + kCite +
                         QStringLiteral("<div>inner two three</div></blockquote><div>outer four</div></blockquote>");
  const Case cases[] = {
      // Lists keep the links, bold and images inside them.
      {"bullets", listed, "one", 0, 20, command(C::BulletList),
       QStringLiteral("<div><ul><li>one <a href=\"https://example.org/\">link</a> and <b>bold</b></li><li>two %1 image</li></ul></div>").arg(img)},
      {"numbers", listed, "one", 0, 20, command(C::NumberedList),
       QStringLiteral("<div><ol><li>one <a href=\"https://example.org/\">link</a> and <b>bold</b></li><li>two %1 image</li></ol></div>").arg(img)},
      {"quote selection", lines, "first", 0, 16, quote(Q::QuoteSelection),
       QStringLiteral("<blockquote type=\"cite\" style=\"%1\"><div>first line</div><div>second line</div></blockquote>").arg(kStyle)},
      {"increase with a selection", lines, "second", 0, 6, quote(Q::IncreaseQuote),
       QStringLiteral("<div>first line</div><div><blockquote type=\"cite\" style=\"%1\">second line</blockquote></div>").arg(kStyle)},
      {"increase at the caret", lines, "second", 3, 0, quote(Q::IncreaseQuote),
       QStringLiteral("<div>first line</div><div><blockquote type=\"cite\" style=\"%1\">second line</blockquote></div>").arg(kStyle)},
      {"decrease in two levels", nested, "inner", 2, 0, quote(Q::DecreaseQuote),
       kCite + QStringLiteral("<div>outer one</div><div>inner two three</div></blockquote>") + kCite +
           QStringLiteral("<div>outer four</div></blockquote>")},
      {"decrease outside a quote", lines, "first", 1, 0, quote(Q::DecreaseQuote), lines},
      {"return at the end of a quoted line", quoted, "delta", 5, 0, quote(Q::BreakQuote), quoted + QStringLiteral("<p><br></p>")},
      {"return in the middle of a quoted line", quoted, "alpha", 6, 0, quote(Q::BreakQuote),
       kCite + QStringLiteral("<div>alpha </div></blockquote><p><br></p>") + kCite + QStringLiteral("<div>beta</div><div>gamma delta</div></blockquote>")},
      {"return at the start of a quoted line", quoted, "alpha", 0, 0, quote(Q::BreakQuote), QStringLiteral("<p><br></p>") + quoted},
      {"return in nested quotes", nested, "inner", 6, 0, quote(Q::BreakQuote),
       kCite + QStringLiteral("<div>outer one</div>") + kCite + QStringLiteral("<div>inner </div></blockquote></blockquote><p><br></p>") +
           kCite + kCite + QStringLiteral("<div>two three</div></blockquote><div>outer four</div></blockquote>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e(Editor::html(c.fixture));
    const QString before = userHtml(*e.view);
    ASSERT_EQ(js(*e.view, selectScript(c.select, c.at, c.length)), QStringLiteral("ok"));
    e.done([&](auto d) { c.command(*e.view, d); });
    EXPECT_EQ(text(userHtml(*e.view)), text(c.expected));
    e.undo();
    EXPECT_EQ(text(userHtml(*e.view)), text(before)) << "Undo gives the fixture back in one step";
  }
}

// Return typed inside a quote breaks it, the caret in the new paragraph: what is typed there
// stands between the two halves, outside both. Outside a quote Return is the engine's own.
TEST(EditorQuotes, ReturnTypedInAQuoteLeavesTheCaretBetweenItsHalves) {
  Editor e(Editor::html(QStringLiteral("<div>mine</div>") + kCite + QStringLiteral("<div>alpha beta</div></blockquote>")));
  e.view->setFocus();
  ASSERT_TRUE(waitFor([&] { return e.view->focusProxy() != nullptr; }));
  ASSERT_EQ(js(*e.view, selectScript(QStringLiteral("alpha"), 6, 0)), QStringLiteral("ok"));
  QTest::keyClick(e.view->focusProxy(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return userHtml(*e.view).contains(QLatin1String("<p><br></p>")); })) << userHtml(*e.view).toStdString();
  QTest::keyClicks(e.view->focusProxy(), QStringLiteral("ok"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*e.view).contains(QLatin1String("<p>ok</p>")); })) << userHtml(*e.view).toStdString();
  EXPECT_EQ(text(userHtml(*e.view)), text(QStringLiteral("<div>mine</div>") + kCite + QStringLiteral("<div>alpha </div></blockquote><p>ok</p>") +
                                             kCite + QStringLiteral("<div>beta</div></blockquote>")));
  // Outside: the engine's own new line.
  ASSERT_EQ(js(*e.view, selectScript(QStringLiteral("mine"), 4, 0)), QStringLiteral("ok"));
  QTest::keyClick(e.view->focusProxy(), Qt::Key_Return);
  EXPECT_TRUE(waitFor([&] { return userHtml(*e.view).startsWith(QLatin1String("<div>mine</div><div><br></div>")); }))
      << userHtml(*e.view).toStdString();
}

// A reply's quote as the composer makes it (a header, then the message cited in a span and a
// div): Return in the middle of a line breaks it with that structure on both halves and no text
// lost, and Undo mends it.
TEST(EditorQuotes, AReplysQuoteBreaksWithItsStructureOnBothHalvesAndItsTextWhole) {
  const DetailPtr receiver = LightModelExtension::initWithLightModel(LightModel::init());
  receiver->htmlBody.set(QStringLiteral("Part 1 of the talk.<br><br>Part 2 of the talk.<br><br>"));
  EditorContent reply;
  const QString plainQuote = QStringLiteral("On Monday, Mira wrote:\n> the quote");
  reply.text = QStringLiteral("\n\n") + plainQuote;
  reply.quoteFrom = 2;
  reply.quoteLength = plainQuote.size();
  reply.quoteHtml = receiver->ContentReplyQuoteHtml(QStringLiteral("me@example.com"), LightModel::init(), 1).trimmed();
  Editor e(reply);
  const QString quote = QStringLiteral("document.getElementById('skylark-quote').innerHTML");
  const QString before = js(*e.view, quote).value_or(QString());
  const QString cited = kCite + QStringLiteral("<span><div>Part 1 of the talk.<br><br>Part 2 of the talk.<br><br></div></span></blockquote>");
  ASSERT_TRUE(before.endsWith(cited)) << text(before);
  ASSERT_EQ(js(*e.view, QStringLiteral("(function(){var q=document.querySelector('#skylark-quote blockquote');"
                                       "document.getElementById('skylark-quote').focus();"
                                       "getSelection().collapse(q.querySelector('div').firstChild, 7);return 'ok';})()")),
            QStringLiteral("ok"));
  e.view->setFocus();
  ASSERT_TRUE(waitFor([&] { return e.view->focusProxy() != nullptr; }));
  QTest::keyClick(e.view->focusProxy(), Qt::Key_Return);
  QTest::keyClicks(e.view->focusProxy(), QStringLiteral("abc"));
  const QString broken = kCite + QStringLiteral("<span><div>Part 1 </div></span></blockquote><p>abc</p>") + kCite +
                         QStringLiteral("<span><div>of the talk.<br><br>Part 2 of the talk.<br><br></div></span></blockquote>");
  EXPECT_TRUE(waitFor([&] { return js(*e.view, quote).value_or(QString()).endsWith(broken); })) << text(js(*e.view, quote).value_or(QString()));
  // Undo takes back the typing (the engine's typing steps), then the break alone, in one step.
  const QString emptyAnswer = kCite + QStringLiteral("<span><div>Part 1 </div></span></blockquote><p><br></p>");
  int steps = 0;
  while (steps < 4 && !js(*e.view, quote).value_or(QString()).contains(emptyAnswer)) {
    e.undo();
    ++steps;
  }
  EXPECT_LT(steps, 4) << "the typing never went";
  e.undo();
  EXPECT_EQ(text(js(*e.view, quote).value_or(QString())), text(before)) << "the break is one step";
}

// Links: only the web and mail schemes become links; the address is never markup. With a
// selection the engine sets the attribute; without one an escaped anchor goes in at the caret.
TEST(EditorQuotes, TheLinkAddressTableWithAndWithoutASelection) {
  struct Case {
    const char* address;
    const char* selected;  // the user's part after linking "word" selected
    const char* caret;     // after linking at the caret, after "word"
  };
  const Case cases[] = {
      {"https://example.org/a\"b", "<a href=\"https://example.org/a%22b\">word</a>",
       "word<a href=\"https://example.org/a%22b\">https://example.org/a\"b</a>"},
      {"javascript:alert(1)", "word", "word"},
      {"javascript://%0Aalert(1)", "word", "word"},
      {"data:text/html,<b>x</b>", "word", "word"},
      {"file:///etc/passwd", "word", "word"},
      {"https://example.org/a b", "<a href=\"https://example.org/a%20b\">word</a>",
       "word<a href=\"https://example.org/a%20b\">https://example.org/a b</a>"},
      {"https://bücher.example/x<y>", "<a href=\"https://xn--bcher-kva.example/x%3Cy%3E\">word</a>",
       "word<a href=\"https://xn--bcher-kva.example/x%3Cy%3E\">https://bücher.example/x&lt;y&gt;</a>"},
      {"mailto:ann@example.org", "<a href=\"mailto:ann@example.org\">word</a>",
       "word<a href=\"mailto:ann@example.org\">mailto:ann@example.org</a>"},
  };
  Editor e(Editor::html(QStringLiteral("word")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    for (const bool selected : {true, false}) {
      ASSERT_EQ(js(*e.view, selectScript(QStringLiteral("word"), selected ? 0 : 4, selected ? 4 : 0)), QStringLiteral("ok"));
      e.done([&](auto d) { e.view->insertLink(QString::fromUtf8(c.address), d); });
      EXPECT_EQ(text(userHtml(*e.view)), std::string(selected ? c.selected : c.caret)) << (selected ? "selected" : "at the caret");
      if (userHtml(*e.view) != QStringLiteral("word")) e.undo();
      EXPECT_EQ(text(userHtml(*e.view)), "word");
    }
  }
}

// A reply quoting about `kb` kilobytes of a newsletter, as the composer quotes it.
EditorContent longReply(int kb) {
  QString html = QStringLiteral("<html><body>");
  for (int i = 1; html.size() < kb * 1024; ++i)
    html += QStringLiteral("<table><tr><td><p>Item %1: the account of the quick brown fox, and the dog's account.</p>"
                           "<p><a href=\"https://example.com/%1\">Read more</a></p></td></tr></table>")
                .arg(i);
  const DetailPtr receiver = LightModelExtension::initWithLightModel(LightModel::init());
  receiver->htmlBody.set(html + QStringLiteral("</body></html>"));
  EditorContent reply;
  const QString plainQuote = QStringLiteral("On Monday, Mira wrote:\n> the quote");
  reply.text = QStringLiteral("My account\n\n") + plainQuote;
  reply.quoteFrom = 12;
  reply.quoteLength = plainQuote.size();
  reply.quoteHtml = receiver->ContentReplyQuoteHtml(QStringLiteral("me@example.com"), LightModel::init(), 1).trimmed();
  return reply;
}

// Find never changes the document: the count and marks come from the engine's find and a
// read-only pass; typing into a match while it is highlighted is kept when the highlights go,
// and Undo takes back only the typing. The bar shows the count; Escape clears.
TEST(EditorFind, FindOnALongReplyChangesNothingAndKeepsWhatIsTypedIntoAMatch) {
  Editor e(longReply(1024));
  // The body's markup (the title is our script's report, which the caret's moves change).
  const QString all = QStringLiteral("document.body.innerHTML");
  const QString before = js(*e.view, all).value_or(QString());
  ASSERT_GT(before.size(), 1000 * 1000);
  const int expected = int(js(*e.view, QStringLiteral("String(document.body.innerText.split(/account/i).length - 1)")).value_or("0").toInt());
  ASSERT_GT(expected, 1000);
  FindBar bar(QRectF(0, 0, 700, 45), {});
  bar.setBody(FindBar::Composer);
  bar.setTextTarget(e.view->find(), [] { return true; });
  bar.WebSearch(FindBar::Composer);
  int marked = -1;
  QObject::connect(e.view->find(), &EditorFind::marked, [&](int n) { marked = n; });
  bar.search()->setText(QStringLiteral("account"));
  ASSERT_TRUE(waitFor([&] { return bar.matchCount() >= 0 && marked >= 0; }, 30000));
  EXPECT_EQ(bar.matchCount(), expected);
  EXPECT_EQ(marked, expected) << "one mark for each match";
  ASSERT_TRUE(e.view->find()->marks());
  EXPECT_FALSE(e.view->find()->marks()->highlightRects().isEmpty());
  EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("%1 matches").arg(expected));
  EXPECT_TRUE(js(*e.view, all) == before) << "find changed the document";
  // Typing into the match in the user's part, with the highlights standing.
  ASSERT_EQ(js(*e.view, selectScript(QStringLiteral("account"), 3, 0)), QStringLiteral("ok"));
  ASSERT_EQ(js(*e.view, QStringLiteral("String(document.execCommand('insertText', false, 'XY'))")), QStringLiteral("true"));
  QTest::keyClick(bar.search(), Qt::Key_Escape);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(e.view->find()->marks(), nullptr) << "Escape clears the marks";
  EXPECT_TRUE(waitFor([&] { return userHtml(*e.view) == QStringLiteral("My accXYount"); })) << userHtml(*e.view).toStdString();
  e.undo();
  EXPECT_EQ(userHtml(*e.view), QStringLiteral("My account"));
  EXPECT_TRUE(js(*e.view, all) == before) << "Undo takes back the typing alone";
}

// Right-clicks the middle of the first occurrence of `word` in the user's part.
QPoint pointOf(EditorWebView& view, const QString& word) {
  const QString at = js(view, selectScript(word, 0, int(word.size())) +
                                  QStringLiteral(";(function(){var r=getSelection().getRangeAt(0).getBoundingClientRect();"
                                                 "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()"))
                         .value_or(QString());
  return QPoint(at.section(u',', 0, 0).toInt(), at.section(u',', 1, 1).toInt());
}

bool underlined(EditorWebView& view, const QString& word) {
  // The checker's marks are not in the DOM: a right-click on the word names it misspelled.
  const QPoint p = pointOf(view, word);
  view.setFocus();
  QTest::mouseClick(view.focusProxy(), Qt::RightButton, {}, p);
  const bool menu = waitFor([&] { return view.contextMenu() != nullptr && view.contextMenu()->isVisible(); }, 5000);
  const bool misspelled = menu && !view.lastContextMenuRequest()->misspelledWord().isEmpty();
  if (view.contextMenu()) view.contextMenu()->close();
  return misspelled;
}

// With the tests' dictionary "helo" is misspelled, its guesses are the context menu's first
// items, and one replaces it undoably. With no dictionary for the language nothing is checked.
TEST(EditorSpelling, AMisspelledWordGetsItsGuessesInTheMenuAndOneAppliesUndoably) {
  ASSERT_TRUE(MailWebProfile::dictionaryLanguages().contains(QStringLiteral("en-US")))
      << "the tests' dictionary was not built in " << MailWebProfile::dictionariesPath().toStdString();
  ASSERT_EQ(testWebProfile()->setSpellChecking(true, {QStringLiteral("en-US")}), QStringList{QStringLiteral("en-US")});
  Editor e(Editor::html(QStringLiteral("I say helo to the world")));
  e.view->setFocus();
  ASSERT_TRUE(waitFor([&] { return e.view->focusProxy() != nullptr; }));
  // The checker looks at text the user has been in.
  ASSERT_EQ(js(*e.view, selectScript(QStringLiteral("world"), 5, 0)), QStringLiteral("ok"));
  QTest::keyClicks(e.view->focusProxy(), QStringLiteral(" again"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*e.view).endsWith(QLatin1String("again")); }));
  ASSERT_TRUE(waitFor([&] { return underlined(*e.view, QStringLiteral("helo")); }, 15000)) << "helo is not marked";
  EXPECT_FALSE(underlined(*e.view, QStringLiteral("world"))) << "a word of the dictionary is";
  QTest::mouseClick(e.view->focusProxy(), Qt::RightButton, {}, pointOf(*e.view, QStringLiteral("helo")));
  ASSERT_TRUE(waitFor([&] { return e.view->contextMenu() && e.view->contextMenu()->isVisible(); }));
  const QStringList guesses = e.view->spellingSuggestions();
  EXPECT_TRUE(guesses.contains(QStringLiteral("hello"))) << guesses.join(u',').toStdString();
  EXPECT_TRUE(guesses.contains(QStringLiteral("help"))) << guesses.join(u',').toStdString();
  const QList<KMenuItem*> items = e.view->contextMenu()->items();
  ASSERT_GE(items.size(), guesses.size());
  EXPECT_EQ(items.first()->title(), guesses.first());
  KMenuItem* hello = nullptr;
  for (KMenuItem* a : items)
    if (a->title() == QStringLiteral("hello")) hello = a;
  ASSERT_TRUE(hello);
  hello->trigger();
  e.view->contextMenu()->close();
  ASSERT_TRUE(waitFor([&] { return userHtml(*e.view).startsWith(QLatin1String("I say hello to")); })) << userHtml(*e.view).toStdString();
  e.undo();
  EXPECT_TRUE(waitFor([&] { return userHtml(*e.view).startsWith(QLatin1String("I say helo to")); })) << userHtml(*e.view).toStdString();

  // No dictionary for the language: nothing is checked, nothing fails.
  EXPECT_TRUE(testWebProfile()->setSpellChecking(true, {QStringLiteral("xx-XX")}).isEmpty());
  EXPECT_FALSE(testWebProfile()->profile()->isSpellCheckEnabled());
  Editor none(Editor::html(QStringLiteral("I say helo to the world")));
  none.view->setFocus();
  ASSERT_TRUE(waitFor([&] { return none.view->focusProxy() != nullptr; }));
  ASSERT_EQ(js(*none.view, selectScript(QStringLiteral("world"), 5, 0)), QStringLiteral("ok"));
  QTest::keyClicks(none.view->focusProxy(), QStringLiteral(" again"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*none.view).endsWith(QLatin1String("again")); }));
  testing::settle(500);
  EXPECT_FALSE(underlined(*none.view, QStringLiteral("helo")));
  testWebProfile()->setSpellChecking(false);
}

}  // namespace
}  // namespace skylark
