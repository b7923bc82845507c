// The rich body editor on a real page: JavaScript off in the page, each formatting command as
// execCommand on a fixture (its HTML, then Undo giving the fixture back and Redo the result), the
// toolbar's state from the caret, the first letter made a capital once, edits reported, and the
// final HTML clean of our editing attributes with held image sources given back.
#include "composer/view/EditorWebView.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineSettings>

#include "composer/view/EditorToolbar.h"
#include "composer/view/SpareEditor.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/ui/KFocus.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KResponder.h"
#include "platform/web/EditorSchemeHandler.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/WebTestSupport.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KTextField.h"
#include "support/CountingHttpServer.h"
#include "ui/appearance/AlertWWWView.h"
#include "ui/appearance/BlockBtn.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace skylark {
namespace {

using testing::testWebProfile;
using testing::waitFor;

class CountingOwner final : public EditorOwner {
 public:
  void editorReady() override { ++ready; }
  void bodyEdited() override { ++edits; }
  void sendFromEditor() override { ++sends; }
  // The signature images it answers, PNG bytes by address, and the addresses the page asked for.
  QHash<QString, QByteArray> pictures;
  QStringList askedPictures;
  void signatureImage(const QString& url, std::function<void(const QByteArray&, const QByteArray&)> done) override {
    askedPictures << url;
    const QByteArray bytes = pictures.value(url);
    done(bytes.isEmpty() ? QByteArray() : QByteArrayLiteral("image/png"), bytes);
  }
  int ready = 0;
  int edits = 0;
  int sends = 0;
};

template <typename T, typename Ask>
std::optional<T> answer(Ask ask, int ms = 10000) {
  auto got = std::make_shared<std::optional<T>>();
  ask([got](const T& v) { *got = v; });
  waitFor([&] { return got->has_value(); }, ms);
  return *got;
}

std::optional<QString> userHtml(EditorWebView& view) {
  return answer<QString>([&](auto done) {
    view.page()->runJavaScript(QStringLiteral("document.getElementById('skylark-user').innerHTML"),
                               QWebEngineScript::ApplicationWorld, [done](const QVariant& v) { done(v.toString()); });
  });
}

// Selects the user's part whole, in the isolated world.
void selectUserPart(EditorWebView& view) {
  bool done = false;
  view.page()->runJavaScript(QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();"
                                            "var r=document.createRange();r.selectNodeContents(u);var s=getSelection();"
                                            "s.removeAllRanges();s.addRange(r);})()"),
                             QWebEngineScript::ApplicationWorld, [&](const QVariant&) { done = true; });
  waitFor([&] { return done; });
}

std::optional<QString> run(EditorWebView& view, const QString& source);

// The quote in too: it follows the user's part.
bool waitComplete(EditorWebView& view) {
  return waitFor([&] { return run(view, QStringLiteral("document.readyState")) == QStringLiteral("complete"); });
}

struct Loaded {
  std::unique_ptr<EditorWebView> view;
  CountingOwner owner;
};

void loadContent(Loaded& l, const EditorContent& content, const QString& imageFolder = {}) {
  l.view = std::make_unique<EditorWebView>(testWebProfile());
  l.view->setImageFolder(imageFolder);
  l.view->setOwner(&l.owner);
  l.view->resize(600, 300);
  l.view->show();
  l.view->load(content);
  waitFor([&] { return l.view->ready(); });
}

void loadInto(Loaded& l, const QString& text, const QString& quoteHtml = {}, const QString& imageFolder = {}) {
  EditorContent content;
  content.text = text;
  content.quoteHtml = quoteHtml;
  loadContent(l, content, imageFolder);
}

TEST(EditorWebView, AnOwnPageWithJavaScriptOffAndThreeHosts) {
  Loaded l;
  loadInto(l, QStringLiteral("Hello <b>there</b>\n-- \nMe\n> quoted line\n> second"));
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(waitComplete(*l.view));
  EXPECT_EQ(l.owner.ready, 1);
  EXPECT_FALSE(l.view->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
  EXPECT_EQ(l.view->url().scheme(), QLatin1String(kEditScheme));
  const auto editable = answer<QString>([&](auto done) {
    l.view->page()->runJavaScript(
        QStringLiteral("[document.body.isContentEditable].concat(Array.from(document.querySelectorAll('[contenteditable]'))"
                       ".map(function(n){return n.id;})).join(',')"),
        QWebEngineScript::ApplicationWorld, [done](const QVariant& v) { done(v.toString()); });
  });
  EXPECT_EQ(editable, QStringLiteral("false,skylark-user,skylark-signature,skylark-quote"));
  EXPECT_EQ(userHtml(*l.view), QStringLiteral("Hello &lt;b&gt;there&lt;/b&gt;")) << "markup in the text stays text";

  // The Composer menu's formatting actions reach the editor through the responder chain.
  for (const char* action : {"bold:", "italic:", "underline:", "alignLeft:", "alignCenter:", "alignJustified:", "alignRight:"})
    EXPECT_TRUE(KResponderChain::respondsToAction(l.view.get(), action)) << action;
  selectUserPart(*l.view);
  ASSERT_TRUE(KResponderChain::performAction(l.view.get(), "italic:", nullptr));
  EXPECT_TRUE(waitFor([&] { return userHtml(*l.view).value_or(QString()).startsWith(QLatin1String("<i>")); }))
      << userHtml(*l.view).value_or(QString()).toStdString();
}

// A first content quoting `html` as the composer quotes a reply's or a forward's message: the
// plain quote named in the text, the message quoted as the reply's HTML body quotes it.
EditorContent quotedAs(qint64 type, const QString& html) {
  const DetailPtr receiver = LightModelExtension::initWithLightModel(LightModel::init());
  receiver->htmlBody.set(html);
  EditorContent content;
  const QString plainQuote = QStringLiteral("On Monday, Ann wrote:\n> Quoted");
  content.text = QStringLiteral("Mine\n\n") + plainQuote;
  content.quoteFrom = 6;
  content.quoteLength = plainQuote.size();
  content.quoteHtml = receiver->ContentReplyQuoteHtml(QStringLiteral("me@example.org"), LightModel::init(), type).trimmed();
  return content;
}

// Hostile mail quoted: nothing of it runs, fetches or navigates, and its remote images are held;
// as the message's own HTML in place of the quoted lines, and as a reply and a forward quote it.
TEST(EditorWebView, AQuotedHostileMessageRunsNothingFetchesNothingAndGoesNowhere) {
  testing::CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  const QString u = server.url(QStringLiteral("/"));
  const QString hostile =
      QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0;url=%1refresh\"><base href=\"%1base/\">"
                     "<link rel=\"stylesheet\" href=\"%1sheet.css\"><style>@import url(%1import.css);"
                     "body{background:url(%1bg.png)}</style></head>"
                     "<body onload=\"document.title='ran'\"><script>document.title='ran';location='%1script';</script>"
                     "<p>Quoted <a href=\"%1link\">link</a></p><img src=\"%1pixel.png\">"
                     "<img src=\"nothing:\" onerror=\"document.title='ran'\"><iframe src=\"%1frame\"></iframe>"
                     "<video poster=\"%1poster.png\"></video><table background=\"%1table.png\"><tr><td>t</td></tr></table>"
                     "<picture><source srcset=\"%1set.png\"><img src=\"%1pic.png\"></picture>"
                     "<form action=\"%1form\"><input name=\"q\" value=\"x\"><button>go</button></form></body></html>")
          .arg(u);
  EditorContent raw;
  raw.text = QStringLiteral("Mine\n\n> Quoted");
  raw.quoteHtml = hostile;
  for (const EditorContent& content : {raw, quotedAs(1, hostile), quotedAs(3, hostile)}) {
    SCOPED_TRACE(content.quoteFrom < 0 ? "raw" : content.quoteHtml.left(40).toStdString());
    Loaded l;
    loadContent(l, content);
    ASSERT_TRUE(l.view->ready());
    ASSERT_TRUE(waitComplete(*l.view)) << "the quote never came";
    // Two round trips through the page after it is in: whatever it would fetch has been asked by now.
    const auto marks = answer<QString>([&](auto done) {
      l.view->page()->runJavaScript(
          QStringLiteral("document.title + '|' + document.querySelectorAll('#skylark-quote img[data-skylark-remote]').length"),
          QWebEngineScript::ApplicationWorld, [done](const QVariant& v) { done(v.toString()); });
    });
    ASSERT_TRUE(marks);
    EXPECT_FALSE(marks->startsWith(QLatin1String("ran"))) << "a script of the mail ran";
    EXPECT_TRUE(marks->endsWith(QLatin1String("|2"))) << marks->toStdString();
    EXPECT_TRUE(userHtml(*l.view).has_value());
    EXPECT_EQ(server.count(), 0) << server.paths().join(u',').toStdString();
    EXPECT_EQ(l.view->url(), l.view->policyPage()->policy().ownUrl) << "the page went elsewhere";
    const auto html = answer<QString>([&](auto done) { l.view->finalHtml(done); });
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->contains(QLatin1String("<script"))) << "the mail's scripts are not sent on";
    EXPECT_TRUE(html->contains(u + QStringLiteral("pixel.png"))) << "the held source is given back for sending";
    EXPECT_TRUE(html->contains(QStringLiteral("Quoted <a href=\"%1link\">link</a>").arg(u))) << "the quote's text is intact";
    // The quoted header replaces the plain one: it is shown once (drawn text: the quote's blocks
    // are laid out once the first frame has found them on screen).
    const QString shown = QString::fromLatin1(content.quoteFrom < 0 ? "0" : "1");
    const QString count = QStringLiteral("String(document.body.innerText.split('wrote').length - 1)");
    EXPECT_TRUE(waitFor([&] { return run(*l.view, count) == shown; })) << run(*l.view, count).value_or(QString()).toStdString();
  }
}

TEST(EditorWebView, EachCommandChangesTheFixtureAndUndoAndRedoTakeItBackAndAgain) {
  using C = EditorWebView::Command;
  struct Case {
    C command;
    const char* expected;
  };
  const Case cases[] = {
      {C::Bold, "<b>word</b>"},
      {C::Italic, "<i>word</i>"},
      {C::Underline, "<u>word</u>"},
      {C::Strike, "<strike>word</strike>"},
      {C::AlignCenter, "<div style=\"text-align: center;\">word</div>"},
      {C::AlignRight, "<div style=\"text-align: right;\">word</div>"},
      {C::AlignJustified, "<div style=\"text-align: justify;\">word</div>"},
      {C::BulletList, "<ul><li>word</li></ul>"},
      {C::NumberedList, "<ol><li>word</li></ol>"},
  };
  Loaded l;
  loadInto(l, QStringLiteral("word"));
  ASSERT_TRUE(l.view->ready());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    selectUserPart(*l.view);
    bool ran = false;
    l.view->run(c.command, [&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(userHtml(*l.view), QString::fromUtf8(c.expected));
    ran = false;
    l.view->run(C::Undo, [&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(userHtml(*l.view), QStringLiteral("word")) << "Undo gives the fixture back";
    ran = false;
    l.view->run(C::Redo, [&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(userHtml(*l.view), QString::fromUtf8(c.expected)) << "Redo gives the result again";
    ran = false;
    l.view->run(C::Undo, [&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
  }
}

TEST(EditorWebView, TheToolbarStateFollowsTheCaretAndTheFirstLetterIsMadeACapitalOnce) {
  Loaded l;
  loadInto(l, QString());
  ASSERT_TRUE(l.view->ready());
  l.view->setFocus();
  ASSERT_TRUE(l.view->focusProxy());
  QTest::keyClicks(l.view->focusProxy(), QStringLiteral("hello"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view).value_or(QString()) == QLatin1String("Hello"); }))
      << userHtml(*l.view).value_or(QString()).toStdString();
  EXPECT_GE(l.owner.edits, 5) << "each key is an edit";
  // Ctrl+B at the caret: bold is on there, and what is typed next is bold.
  QTest::keyClick(l.view->focusProxy(), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(l.view->focusProxy(), QStringLiteral("x"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view).value_or(QString()) == QLatin1String("Hello<b>x</b>"); }))
      << userHtml(*l.view).value_or(QString()).toStdString();
  const auto state = answer<QStringList>([&](auto done) { l.view->state(done); });
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->contains(QStringLiteral("bold"))) << state->join(u',').toStdString();
  EXPECT_FALSE(state->contains(QStringLiteral("italic")));
  // Bold off again, and the letters after the first stay as typed: the capital is made once.
  QTest::keyClick(l.view->focusProxy(), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(l.view->focusProxy(), QStringLiteral("y"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view).value_or(QString()) == QLatin1String("Hello<b>x</b>y"); }))
      << userHtml(*l.view).value_or(QString()).toStdString();
  // Ctrl+Return asks the owner to send.
  QTest::keyClick(l.view->focusProxy(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return l.owner.sends == 1; }));
}

TEST(EditorWebView, TheFinalHtmlIsCleanAndGivesHeldSourcesBack) {
  Loaded l;
  loadInto(l, QStringLiteral("Mine\n-- \nSigned\n> theirs"));
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(waitComplete(*l.view));
  // A held remote image in the quote, as the pre-pass marks one.
  bool put = false;
  l.view->page()->runJavaScript(QStringLiteral("(function(){var i=document.createElement('img');"
                                               "i.setAttribute('data-skylark-remote','https://tracker.example/p.gif');"
                                               "document.getElementById('skylark-quote').appendChild(i);})()"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant&) { put = true; });
  ASSERT_TRUE(waitFor([&] { return put; }));
  const auto html = answer<QString>([&](auto done) { l.view->finalHtml(done); });
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, QStringLiteral("<div>Mine</div><div>-- <br>Signed</div>"
                                  "<blockquote type=\"cite\">theirs<img src=\"https://tracker.example/p.gif\"></blockquote>"));
  EXPECT_FALSE(html->contains(QLatin1String("contenteditable")));
  EXPECT_FALSE(html->contains(QLatin1String("data-skylark")));
  const auto snapshot = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->text, QStringLiteral("Mine\n-- \nSigned\n> theirs"));
  EXPECT_EQ(snapshot->html, *html);
  // Text only: the snapshot has no HTML.
  l.view->setTextOnly(true);
  const auto plain = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->html.has_value());
}

// A quote under its header, as a reply quotes a message: sent as it stands (its own cited block,
// no editing attribute), and in the plain text its header stands as it is over marked lines.
TEST(EditorWebView, AQuoteUnderItsHeaderIsSentAsItStandsAndMarkedInThePlainText) {
  Loaded l;
  loadContent(l, quotedAs(1, QStringLiteral("<p>Line one</p><p>Line two</p>")));
  ASSERT_TRUE(l.view->ready());
  const auto snapshot = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->text.startsWith(QStringLiteral("Mine\nOn "))) << snapshot->text.toStdString();
  EXPECT_TRUE(snapshot->text.endsWith(QStringLiteral(" wrote:\n> Line one\n>\n> Line two"))) << snapshot->text.toStdString();
  const QString html = snapshot->html.value_or(QString());
  EXPECT_TRUE(html.startsWith(QStringLiteral("<div>Mine</div><div>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<blockquote type=\"cite\" class=\"clean_bq\"><span><div><p>Line one</p><p>Line two</p></div></span></blockquote>")))
      << html.toStdString();
  EXPECT_EQ(html.count(QStringLiteral("<blockquote")), 1) << "the quote is not cited twice";
  EXPECT_FALSE(html.contains(QStringLiteral("data-skylark"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("contenteditable")));
}

std::optional<QString> run(EditorWebView& view, const QString& source) {
  return answer<QString>([&](auto done) {
    view.page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [done](const QVariant& v) { done(v.toString()); });
  });
}

// Tab writes a tab in the text instead of leaving it; Shift+Tab goes back and types nothing.
TEST(EditorWebView, TabWritesATabAndShiftTabGoesBack) {
  Loaded l;
  loadInto(l, QString());
  ASSERT_TRUE(l.view->ready());
  QSignalSpy back(l.view.get(), &EditorWebView::backtabbed);
  l.view->setFocus();
  QTest::keyClicks(l.view->focusProxy(), QStringLiteral("A"));
  QTest::keyClick(l.view->focusProxy(), Qt::Key_Tab);
  QTest::keyClicks(l.view->focusProxy(), QStringLiteral("b"));
  ASSERT_TRUE(waitFor([&] { return run(*l.view, QStringLiteral("document.getElementById('skylark-user').innerText")) == QStringLiteral("A\tb"); }))
      << run(*l.view, QStringLiteral("document.getElementById('skylark-user').innerHTML")).value_or(QString()).toStdString();
  EXPECT_TRUE(l.view->hasFocus() || l.view->focusProxy()->hasFocus()) << "Tab kept the keyboard in the body";
  QTest::keyClick(l.view->focusProxy(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(back.count(), 1);
  EXPECT_EQ(run(*l.view, QStringLiteral("document.getElementById('skylark-user').innerText")), QStringLiteral("A\tb"));
}

// A click on the page below the text (the page itself is not editable) puts the caret at the
// end of the nearest part, so what is typed next goes there.
TEST(EditorWebView, AClickBesideThePartsPutsTheCaretInTheNearestOne) {
  Loaded l;
  loadInto(l, QStringLiteral("Mine"));
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(testing::waitDrawn(l.view.get()));
  l.view->setFocus();
  QTest::mouseClick(l.view->focusProxy(), Qt::LeftButton, {}, QPoint(300, 250));
  // A round trip through the page: the click is handled by now.
  run(*l.view, QStringLiteral("1"));
  QTest::keyClicks(l.view->focusProxy(), QStringLiteral("s"));
  EXPECT_TRUE(waitFor([&] { return userHtml(*l.view) == QStringLiteral("Mines"); })) << userHtml(*l.view).value_or(QString()).toStdString();
}

// The menus' single keys and editing sequences see the body as a text field.
TEST(EditorWebView, TheBodyCountsAsATextFieldForTheMenus) {
  Loaded l;
  loadInto(l, QStringLiteral("text"));
  ASSERT_TRUE(l.view->ready());
  l.view->activateWindow();
  l.view->setFocus();
  ASSERT_TRUE(waitFor([&] { return l.view->focusProxy()->hasFocus(); }));
  EXPECT_TRUE(KFocus::isTextInput(l.view->focusProxy()));
  // The Edit menu's editing items reach the body as they reach a text field.
  for (const QByteArray action : {"undo:", "redo:", "cut:", "copy:", "paste:", "pasteAsPlainText:", "selectAll:"})
    EXPECT_TRUE(KResponderChain::respondsToAction(l.view.get(), action)) << action.constData();
  // Select All and Copy act on the page's own selection.
  QApplication::clipboard()->clear();
  l.view->selectAll();
  EXPECT_TRUE(waitFor([&] { return run(*l.view, QStringLiteral("String(getSelection()).indexOf('text') >= 0")) == QStringLiteral("true"); }));
  l.view->copy();
  EXPECT_TRUE(waitFor([&] { return QApplication::clipboard()->text().contains(QStringLiteral("text")); })) << QApplication::clipboard()->text().toStdString();
  l.view.reset();
  EXPECT_FALSE(KFocus::isTextInput(nullptr));
}

// A click on a link never navigates the editor; only http, https, mailto and ftp open outside.
TEST(EditorWebView, AClickedLinkOpensOutsideOnlyForTheWebAndMailSchemes) {
  struct Case {
    const char* href;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.org/a", true}, {"http://example.org/b", true},  {"mailto:someone@example.org", true},
      {"ftp://example.org/c", true},   {"file:///etc/passwd", false},   {"javascript:void(0)", false},
      {"data:text/html,x", false},     {"skylark-edit://e1/doc", false}, {"about:blank", false},
  };
  QString quote;
  for (const Case& c : cases)
    quote += QStringLiteral("<p><a href=\"%1\" style=\"display:inline-block;width:200px;height:16px\">link</a></p>").arg(QLatin1String(c.href));
  Loaded l;
  loadInto(l, QStringLiteral("Mine"), quote);
  ASSERT_TRUE(l.view->ready());
  QList<QUrl> opened;
  l.view->setLinkOpener([&](const QUrl& url) { opened << url; });
  ASSERT_TRUE(waitComplete(*l.view));
  ASSERT_TRUE(waitFor([&] { return run(*l.view, QStringLiteral("String(document.querySelectorAll('#skylark-quote a').length)")) ==
                                   QString::number(std::size(cases)); }));
  ASSERT_TRUE(testing::waitDrawn(l.view.get()));
  // The body has the keyboard before the first click, as when the user clicks into a composer.
  l.view->activateWindow();
  l.view->setFocus();
  ASSERT_TRUE(waitFor([&] { return l.view->focusProxy()->hasFocus(); }));
  run(*l.view, QStringLiteral("1"));
  const QUrl own = l.view->url();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    const auto where = run(*l.view, QStringLiteral("(function(){var r=document.querySelectorAll('#skylark-quote a')[%1]"
                                                   ".getBoundingClientRect();return Math.round(r.left+5)+','+Math.round(r.top+8);})()")
                                        .arg(index++));
    ASSERT_TRUE(where);
    const QPoint at(where->section(u',', 0, 0).toInt(), where->section(u',', 1, 1).toInt());
    const qsizetype before = opened.size();
    QTest::mouseClick(l.view->focusProxy(), Qt::LeftButton, {}, at);
    if (c.opens) {
      ASSERT_TRUE(waitFor([&] { return opened.size() == before + 1; }))
          << "not opened; at " << at.x() << "," << at.y() << " lies "
          << run(*l.view, QStringLiteral("(function(){var e=document.elementFromPoint(%1,%2);return e?e.outerHTML.slice(0,80):'nothing';})()")
                              .arg(at.x()).arg(at.y())).value_or(QString()).toStdString();
      EXPECT_EQ(opened.last(), QUrl(QString::fromLatin1(c.href)));
    } else {
      // A round trip through the page: a click it would hand on has been handed on by now.
      run(*l.view, QStringLiteral("1"));
      EXPECT_EQ(opened.size(), before) << "opened";
    }
    EXPECT_EQ(l.view->url(), own) << "the editor went elsewhere";
  }
}

// A reply's quote comes after the first frame of the user's part: the document is held until the
// page has drawn, and the editor takes keys from then on.
TEST(EditorWebView, AQuotedReplyIsServedInTwoStepsAndReadyBeforeItsQuoteIsParsed) {
  EditorSchemeHandler* handler = testWebProfile()->editorSchemeHandler();
  const int held = handler->heldDocuments();
  const int released = handler->releasedByPage();
  // The limit is long here, so only the page's frame can release the quote on a loaded machine.
  handler->setHoldLimitMs(20000);
  struct Restore {
    EditorSchemeHandler* h;
    ~Restore() { h->setHoldLimitMs(EditorSchemeHandler::kHoldLimitMs); }
  } restore{handler};
  QString quote;
  for (int i = 0; i < 4000; ++i) quote += QStringLiteral("<p>Quoted paragraph %1 of a long message, with some words in it.</p>").arg(i);
  Loaded l;
  loadInto(l, QStringLiteral("Mine"), quote);
  ASSERT_TRUE(l.view->ready());
  EXPECT_EQ(handler->heldDocuments(), held + 1);
  EXPECT_EQ(handler->releasedByPage(), released + 1) << "released by the page's first frame, not the limit";
  // The body asked for at once holds the whole quote: a send right after ready loses nothing.
  const auto snapshot = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->html.value_or(QString()).contains(QLatin1String("Quoted paragraph 3999 of"))) << "the quote's end is missing";
  // The plain text too, though the quote's blocks off screen are never laid out for the view.
  EXPECT_TRUE(snapshot->text.contains(QLatin1String("> Quoted paragraph 3999 of"))) << "the plain quote's end is missing";
  EXPECT_TRUE(waitFor([&] { return run(*l.view, QStringLiteral("String(document.querySelectorAll('#skylark-quote p').length)")) == QStringLiteral("4000"); }));
  // A new message has no quote to hold.
  Loaded n;
  loadInto(n, QStringLiteral("Mine"));
  ASSERT_TRUE(n.view->ready());
  EXPECT_EQ(handler->heldDocuments(), held + 1);
}

// The draft's inline images come from the editor's folder alone: a regular file there loads; a
// name that leaves it, a link out of it or a file that is not there loads nothing.
TEST(EditorWebView, InlineImagesLoadOnlyAsRegularFilesOfTheEditorsFolder) {
  QTemporaryDir dir;
  QTemporaryDir outside;
  ASSERT_TRUE(dir.isValid() && outside.isValid());
  QImage pixel(3, 2, QImage::Format_RGB32);
  pixel.fill(Qt::red);
  ASSERT_TRUE(pixel.save(dir.filePath(QStringLiteral("a.png"))));
  ASSERT_TRUE(pixel.save(outside.filePath(QStringLiteral("b.png"))));
  ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("b.png")), dir.filePath(QStringLiteral("link.png"))));
  const QString quote = QStringLiteral("<img src=\"img/a.png\"><img src=\"img/link.png\"><img src=\"img/..%2Fb.png\">"
                                       "<img src=\"img/none.png\">");
  Loaded l;
  loadInto(l, QStringLiteral("Mine"), quote, dir.path());
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(waitFor([&] {
    return run(*l.view, QStringLiteral("document.readyState")) == QStringLiteral("complete") &&
           run(*l.view, QStringLiteral("Array.from(document.images).every(function(i){return i.complete;})")) == QStringLiteral("true");
  }));
  EXPECT_EQ(run(*l.view, QStringLiteral("Array.from(document.images,function(i){return i.naturalWidth;}).join(',')")),
            QStringLiteral("3,0,0,0"));
}

// The toolbar: its controls wait for the document, then each acts on the selection, and the
// buttons show what is in effect at the caret. Each of the seven sizes is applied and undone.
TEST(EditorWebView, TheToolbarActsOnTheSelectionAndShowsTheCaretsState) {
  Loaded l;
  loadInto(l, QStringLiteral("word"));
  EditorToolbar toolbar(l.view.get(), 20);
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(waitFor([&] { return toolbar.boldButton()->isEnabled(); }));
  EXPECT_EQ(toolbar.controls().size(), 13);
  EXPECT_EQ(toolbar.boldButton()->frame().x(), 20);
  EXPECT_EQ(toolbar.sizePopUp()->frame().x(), 20 + 145);
  EXPECT_EQ(toolbar.alignButton(0)->frame().x(), 20 + 187);
  EXPECT_EQ(toolbar.colourWell()->frame().x(), 20 + 250);
  EXPECT_EQ(toolbar.listPopUp()->frame().x(), 20 + 313);
  EXPECT_EQ(toolbar.linkButton()->frame().x(), 20 + 333);
  EXPECT_EQ(toolbar.linkButton()->toolTip(), QStringLiteral("Create Link"));
  selectUserPart(*l.view);
  toolbar.boldButton()->sendAction();
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view) == QStringLiteral("<b>word</b>"); })) << userHtml(*l.view).value_or(QString()).toStdString();
  EXPECT_TRUE(waitFor([&] { return toolbar.boldButton()->state() == kOnState; })) << "the caret is in bold text";
  toolbar.alignButton(1)->sendAction();
  EXPECT_TRUE(waitFor([&] { return toolbar.alignButton(1)->state() == kOnState && toolbar.alignButton(0)->state() == kOffState; }));
  for (int i = 0; i < 2; ++i) {
    bool ran = false;
    l.view->run(EditorWebView::Command::Undo, [&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
  }
  ASSERT_EQ(userHtml(*l.view), QStringLiteral("word"));
  for (int size = 1; size <= 7; ++size) {
    SCOPED_TRACE(size);
    selectUserPart(*l.view);
    toolbar.sizePopUp()->selectItemAtIndex(size - 1);
    toolbar.sizePopUp()->sendAction();
    ASSERT_TRUE(waitFor([&] { return userHtml(*l.view) == QStringLiteral("<font size=\"%1\">word</font>").arg(size); }))
        << userHtml(*l.view).value_or(QString()).toStdString();
    bool ran = false;
    l.view->run(EditorWebView::Command::Undo, [&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(userHtml(*l.view), QStringLiteral("word")) << "Undo takes the size back";
  }
  // A colour chosen in the well's chooser colours the selection where the caret was left, and
  // the well shows the colour at the caret.
  selectUserPart(*l.view);
  toolbar.colourWell()->setColor(Qt::black);
  toolbar.colourWell()->activate();
  ASSERT_TRUE(toolbar.colourWell()->chooser());
  toolbar.colourWell()->chooser()->setCurrentColor(QColor(0, 128, 0));
  toolbar.colourWell()->chooser()->accept();
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view) == QStringLiteral("<font color=\"#008000\">word</font>"); }))
      << userHtml(*l.view).value_or(QString()).toStdString();
  toolbar.colourWell()->setColor(Qt::black);
  run(*l.view, QStringLiteral("(function(){var f=document.querySelector('#skylark-user font').firstChild;"
                              "getSelection().collapse(f, 2);})()"));
  EXPECT_TRUE(waitFor([&] { return toolbar.colourWell()->color() == QColor(0, 128, 0); })) << "the well follows the caret";
}

// Create Link: the sheet offers the selection's web address; Done links the selection to what was
// typed (completed to a web address), Cancel changes nothing.
TEST(EditorWebView, CreateLinkAsksForTheAddressAndLinksTheSelection) {
  Loaded l;
  loadInto(l, QStringLiteral("see https://example.org/s now"));
  EditorToolbar toolbar(l.view.get(), 20);
  ASSERT_TRUE(waitFor([&] { return toolbar.linkButton()->isEnabled(); }));
  const auto sheetView = [&]() -> AlertWWWView* {
    return toolbar.linkSheet() ? dynamic_cast<AlertWWWView*>(toolbar.linkSheet()->contentView()) : nullptr;
  };
  selectUserPart(*l.view);
  toolbar.linkButton()->sendAction();
  ASSERT_TRUE(waitFor([&] { return sheetView() != nullptr; }));
  EXPECT_EQ(sheetView()->linkField()->stringValue(), QStringLiteral("https://example.org/s"));
  sheetView()->Cancel();
  ASSERT_TRUE(waitFor([&] { return toolbar.linkSheet() == nullptr || !toolbar.linkSheet()->isVisible(); }));
  EXPECT_EQ(userHtml(*l.view), QStringLiteral("see https://example.org/s now"));
  toolbar.linkButton()->sendAction();
  ASSERT_TRUE(waitFor([&] { return sheetView() != nullptr && sheetView()->isVisible(); }));
  sheetView()->linkField()->setStringValue(QStringLiteral("example.org/x"));
  sheetView()->Done();
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view) == QStringLiteral("<a href=\"http://example.org/x\">see https://example.org/s now</a>"); }))
      << userHtml(*l.view).value_or(QString()).toStdString();
}

// The commands that take a value, and the link, as one table: each on its fixture, then Undo
// gives the fixture back and Redo the result. A link of another scheme is refused.
TEST(EditorWebView, EachValueCommandChangesItsFixtureAndUndoAndRedoTakeItBackAndAgain) {
  using V = EditorWebView::ValueCommand;
  struct Case {
    const char* name;
    std::function<void(EditorWebView&, std::function<void()>)> before;  // makes the fixture
    bool caretAtEnd;
    std::function<void(EditorWebView&, std::function<void()>)> act;
    const char* expected;
  };
  const auto value = [](V command, const char* v) {
    return [command, v](EditorWebView& e, std::function<void()> done) { e.runWithValue(command, QString::fromUtf8(v), done); };
  };
  const auto link = [](const char* address) {
    return [address](EditorWebView& e, std::function<void()> done) { e.insertLink(QString::fromUtf8(address), done); };
  };
  const auto command = [](EditorWebView::Command c) { return [c](EditorWebView& e, std::function<void()> done) { e.run(c, done); }; };
  const Case cases[] = {
      {"colour", {}, false, value(V::ForeColor, "#ff0000"), "<font color=\"#ff0000\">word</font>"},
      {"family", {}, false, value(V::FontName, "DejaVu Serif"), "<font face=\"DejaVu Serif\">word</font>"},
      {"size", {}, false, value(V::FontSize, "5"), "<font size=\"5\">word</font>"},
      {"link", {}, false, link("https://example.org/a?b=1&c=2"), "<a href=\"https://example.org/a?b=1&amp;c=2\">word</a>"},
      {"link at the caret", {}, true, link("mailto:ann@example.org"), "word<a href=\"mailto:ann@example.org\">mailto:ann@example.org</a>"},
      {"indent", {}, false, command(EditorWebView::Command::Indent),
       "<blockquote style=\"margin: 0 0 0 40px; border: none; padding: 0px;\">word</blockquote>"},
      {"outdent", command(EditorWebView::Command::Indent), false, command(EditorWebView::Command::Outdent), "word"},
  };
  const auto wait = [](EditorWebView& e, const std::function<void(EditorWebView&, std::function<void()>)>& step) {
    bool ran = false;
    step(e, [&] { ran = true; });
    return waitFor([&] { return ran; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    loadInto(l, QStringLiteral("word"));
    ASSERT_TRUE(l.view->ready());
    selectUserPart(*l.view);
    if (c.before) ASSERT_TRUE(wait(*l.view, c.before));
    const auto fixture = userHtml(*l.view);
    if (c.caretAtEnd) run(*l.view, QStringLiteral("getSelection().collapseToEnd()"));
    else selectUserPart(*l.view);
    ASSERT_TRUE(wait(*l.view, c.act));
    EXPECT_EQ(userHtml(*l.view), QString::fromUtf8(c.expected));
    ASSERT_TRUE(wait(*l.view, command(EditorWebView::Command::Undo)));
    EXPECT_EQ(userHtml(*l.view), fixture) << "Undo gives the fixture back";
    ASSERT_TRUE(wait(*l.view, command(EditorWebView::Command::Redo)));
    EXPECT_EQ(userHtml(*l.view), QString::fromUtf8(c.expected)) << "Redo gives the result again";
  }
  // Only web, mail and ftp addresses become links.
  Loaded l;
  loadInto(l, QStringLiteral("word"));
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x"}) {
    selectUserPart(*l.view);
    ASSERT_TRUE(wait(*l.view, link(refused)));
    EXPECT_EQ(userHtml(*l.view), QStringLiteral("word")) << refused;
  }
}


// The editor kept warm for the next composer: its blank page never counts as ready; taken into a
// window, its first document comes on the same page (a navigation, not a new page) and reads
// back; the next one is warmed once the taken one is drawn. A second load of the taken editor is
// a page of its own again.
TEST(EditorWebView, AWarmedEditorTakesItsFirstDocumentOnItsOwnPageAndTheNextOneIsWarmedAfter) {
  SpareEditor spare(testWebProfile());
  EXPECT_EQ(spare.take(), nullptr) << "nothing is warm before start";
  spare.start(0);
  ASSERT_TRUE(waitFor([&] { return spare.holds(); }));
  std::unique_ptr<EditorWebView> view(spare.take());
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->warmed());
  CountingOwner owner;
  view->setOwner(&owner);
  const QString warmedHost = view->policyPage()->policy().ownUrl.host();
  ASSERT_TRUE(waitFor([&] { return view->page()->url().host() == warmedHost && !view->page()->isLoading(); }))
      << "the blank document loads while nobody waits";
  EXPECT_EQ(owner.ready, 0) << "the blank page is never ready";
  QWebEnginePage* warmedPage = view->page();
  QWidget window;
  window.resize(600, 300);
  view->setParent(&window);
  view->resize(600, 300);
  window.show();
  EditorContent content;
  content.text = QStringLiteral("Taken back\n> the quoted line");
  view->load(content);
  ASSERT_TRUE(waitFor([&] { return view->ready(); }));
  EXPECT_EQ(owner.ready, 1);
  EXPECT_FALSE(view->warmed());
  EXPECT_EQ(view->page(), warmedPage) << "the warmed page took the document";
  EXPECT_EQ(view->page()->url().host(), warmedHost);
  const auto snapshot = answer<BodySnapshot>([&](auto done) { view->snapshot(done); });
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->text, QStringLiteral("Taken back\n> the quoted line"));
  ASSERT_TRUE(waitFor([&] { return spare.holds(); })) << "the next one follows the first frame";
  EXPECT_EQ(spare.warmedCount(), 2);
  EXPECT_EQ(spare.takenCount(), 1);
  // Another load is a new page of a new host, as any editor's is.
  EditorContent again;
  again.text = QStringLiteral("Again");
  view->load(again);
  ASSERT_TRUE(waitFor([&] { return view->ready(); }));
  EXPECT_NE(view->page()->url().host(), warmedHost);
  view->setParent(nullptr);
}


// A composer's own editor, warmed while its message is prepared, given its first document at
// once or while the blank one is still loading: the document comes on the same page (after the
// blank's load ended), and the whole document's end is seen, so a snapshot answers with the text.
TEST(EditorWebView, ADocumentGivenWhileTheBlankOneLoadsCompletesAndReadsBack) {
  for (const auto& [shown, whenStarted] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string(shown ? "shown" : "hidden") + (whenStarted ? ", once the blank's load started" : ", at once"));
    QWidget window;
    window.resize(600, 300);
    if (shown) window.show();
    auto* view = new EditorWebView(testWebProfile(), &window);
    view->resize(600, 300);
    CountingOwner owner;
    view->setOwner(&owner);
    view->warm(true);
    QWebEnginePage* warmedPage = view->page();
    if (whenStarted) {
      bool started = false;
      QObject::connect(warmedPage, &QWebEnginePage::loadStarted, view, [&started] { started = true; });
      ASSERT_TRUE(waitFor([&] { return started; }));
    }
    EditorContent content;
    content.text = QStringLiteral("Straight in\n> the quoted line");
    view->load(content);
    ASSERT_TRUE(waitFor([&] { return view->ready(); }));
    EXPECT_EQ(owner.ready, 1);
    EXPECT_EQ(view->page(), warmedPage) << "the warmed page took the document";
    const auto snapshot = answer<BodySnapshot>([&](auto done) { view->snapshot(done); });
    ASSERT_TRUE(snapshot) << "the document's end was seen";
    EXPECT_EQ(snapshot->text, QStringLiteral("Straight in\n> the quoted line"));
    view->setOwner(nullptr);
  }
}


// The first content's family and size are the body's own, and a family this machine lacks falls
// back to its sans-serif face.
TEST(EditorWebView, TheFirstContentsFamilyAndSizeAreTheBodys) {
  EditorContent content;
  content.text = QStringLiteral("Hello");
  content.fontFamily = QStringLiteral("DejaVu Serif");
  content.fontSize = 16;
  Loaded l;
  loadContent(l, content);
  EditorWebView& view = *l.view;
  ASSERT_TRUE(view.ready());
  EXPECT_EQ(view.fontFamily(), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(view.fontSize(), 16);
  EXPECT_EQ(run(view, QStringLiteral("getComputedStyle(document.body).fontSize")), QStringLiteral("16px"));
  EXPECT_EQ(run(view, QStringLiteral("getComputedStyle(document.body).fontFamily")), QStringLiteral("\"DejaVu Serif\", sans-serif"));
  // Another sending account's font on the open body (an identity switch), the toolbar told.
  QSignalSpy told(&view, &EditorWebView::defaultFontChanged);
  const int edits = l.owner.edits;
  view.setAccountFont(QStringLiteral("Liberation Mono"), 18);
  EXPECT_EQ(told.count(), 1);
  EXPECT_TRUE(waitFor([&] { return run(view, QStringLiteral("getComputedStyle(document.getElementById('skylark-user')).fontSize")) == QStringLiteral("18px"); }));
  EXPECT_EQ(run(view, QStringLiteral("getComputedStyle(document.getElementById('skylark-user')).fontFamily")),
            QStringLiteral("\"Liberation Mono\", sans-serif"));
  EXPECT_EQ(view.fontFamily(), QStringLiteral("Liberation Mono"));
  EXPECT_EQ(l.owner.edits, edits) << "no edit";
}


// A quote's remote images load only when the answered message's own decision let them: held
// otherwise (the hostile corpus above), fetched here.
TEST(EditorWebView, AQuotesRemoteImagesLoadWhenItsMessagesDecisionLetThem) {
  testing::CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  EditorContent content;
  content.text = QStringLiteral("Mine\n\n> Quoted");
  content.quoteHtml = QStringLiteral("<p>Quoted</p><img src=\"%1\">").arg(server.url(QStringLiteral("/pixel.png")));
  content.remoteAllowed = true;
  Loaded l;
  loadContent(l, content);
  EditorWebView& view = *l.view;
  ASSERT_TRUE(view.ready());
  ASSERT_TRUE(waitComplete(view));
  EXPECT_TRUE(waitFor([&] { return server.count() > 0; })) << "the allowed image was never fetched";
  EXPECT_EQ(run(view, QStringLiteral("String(document.querySelectorAll('#skylark-quote img[data-skylark-remote]').length)")),
            QStringLiteral("0"));
}


// A signature switched in the header: the last occurrence of the old one's text becomes the new
// one's, none is taken out, a missing one is added at the end; each is one edit that Undo takes
// back.
TEST(EditorWebView, ASwitchedSignatureReplacesTheOldOnesTextAndUndoTakesItBack) {
  struct Row {
    const char* old;
    const char* now;
    const char* expected;
  };
  const Row rows[] = {
      {"Ann\nof the garden", "Bea", "Hello\n\nBea"},
      {"Ann\nof the garden", "", "Hello"},
      {"Not there", "Cy\n<b>", "Hello\n\nAnn\nof the garden\n\nCy\n<b>"},
  };
  for (const Row& row : rows) {
    Loaded l;
    loadInto(l, QStringLiteral("Hello\n\nAnn\nof the garden"));
    ASSERT_TRUE(l.view->ready());
    const auto text = [&] {
      const auto snapshot = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
      QString t = snapshot ? snapshot->text : QString();
      while (t.endsWith(u'\n')) t.chop(1);
      return t;
    };
    const QString before = text();
    l.view->replaceSignature(QString::fromUtf8(row.old), QString::fromUtf8(row.now));
    EXPECT_EQ(text(), QString::fromUtf8(row.expected)) << row.old << " -> " << row.now;
    l.view->run(EditorWebView::Command::Undo);
    EXPECT_EQ(text(), before) << "Undo after " << row.now;
  }
}

// A signature's own markup stands in its block, and its images are the owner's answers: a listed
// one is drawn at its size, one the owner does not answer (unlisted, or leaving the signature's
// folder) stays empty. Another signature's markup replaces it whole, images too, in one edit
// that Undo takes back; the sent HTML still names the images by their signature addresses.
TEST(EditorWebView, ASignaturesImagesAreTheOwnersAnswersAndAnotherSignatureReplacesThemInOneEdit) {
  const QString sig = QStringLiteral("skylark-sig://s/4B1A2C3D-0000-4000-8000-00000000000A/");
  Loaded l;
  l.owner.pictures.insert(sig + QStringLiteral("logo.png"), testing::CountingHttpServer::png(7, 5, QStringLiteral("2a7a2a")));
  l.owner.pictures.insert(sig + QStringLiteral("bea.png"), testing::CountingHttpServer::png(3, 9, QStringLiteral("7a2a2a")));
  EditorContent content;
  content.text = QStringLiteral("Hello\n\nAnn");
  content.signature = QStringLiteral("Ann");
  content.signatureHtml = QStringLiteral("<div><b>Ann</b> <img id=\"logo\" src=\"%1logo.png\"><img id=\"other\" src=\"%1other.png\">"
                                         "<img id=\"out\" src=\"%1..%2F..%2Fsecret.png\"></div>")
                              .arg(sig);
  loadContent(l, content);
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(waitComplete(*l.view));
  const auto sizes = [&] {
    return run(*l.view, QStringLiteral("Array.from(document.querySelectorAll('#skylark-signature img')).map(function(i){"
                                       "return i.id+'='+(i.complete?i.naturalWidth+'x'+i.naturalHeight:'loading');}).join(',')"))
        .value_or(QString());
  };
  EXPECT_TRUE(waitFor([&] { return sizes() == QStringLiteral("logo=7x5,other=0x0,out=0x0"); })) << sizes().toStdString();
  EXPECT_TRUE(l.owner.askedPictures.contains(sig + QStringLiteral("logo.png"))) << l.owner.askedPictures.join(u' ').toStdString();
  EXPECT_TRUE(l.owner.askedPictures.contains(sig + QStringLiteral("other.png")));
  EXPECT_EQ(run(*l.view, QStringLiteral("document.querySelector('#skylark-signature b').textContent")), QStringLiteral("Ann"));
  const auto html = answer<QString>([&](auto done) { l.view->finalHtml(done); });
  ASSERT_TRUE(html);
  EXPECT_TRUE(html->contains(QStringLiteral("src=\"%1logo.png\"").arg(sig))) << html->toStdString();

  l.view->replaceSignature(QStringLiteral("Ann"), QStringLiteral("Bea"),
                           QStringLiteral("<div>Bea <img id=\"bea\" src=\"%1bea.png\"></div>").arg(sig));
  EXPECT_TRUE(waitFor([&] { return sizes() == QStringLiteral("bea=3x9"); })) << sizes().toStdString();
  const auto text = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->text.trimmed().endsWith(QStringLiteral("Bea")) && !text->text.contains(QStringLiteral("Ann")))
      << text->text.toStdString();
  l.view->run(EditorWebView::Command::Undo);
  EXPECT_TRUE(waitFor([&] { return sizes() == QStringLiteral("logo=7x5,other=0x0,out=0x0"); })) << "one Undo: " << sizes().toStdString();
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

std::optional<QString> bodyHtml(EditorWebView& view) { return run(view, QStringLiteral("document.body.innerHTML")); }

// Undo in the body, as Edit ▸ Undo asks it, once the page it leaves is ready again.
void undoInBody(EditorWebView& view) {
  bool ran = false;
  view.undoStep([&] { ran = true; });
  ASSERT_TRUE(waitFor([&] { return ran && view.ready(); }));
  ASSERT_TRUE(waitComplete(view));
}

// Make Plain Text: the body's text alone, as text, and a plain message; Undo ("Switch to Html")
// gives the page back exactly as it was, its formatting in it. Text that looked like markup
// stays text both ways.
TEST(EditorWebView, MakePlainTextKeepsTheTextAloneAndUndoGivesTheHtmlBackExactly) {
  struct Row {
    const char* first;      // the first content, plain
    bool bold;              // the user's part made bold before the switch
    const char* plainHtml;  // the user's part on the plain page
  };
  const Row rows[] = {
      {"word", true, "word"},
      {"&lt;b&gt;x", false, "&amp;lt;b&amp;gt;x"},
      {"<b>x</b> & <script>alert(1)</script>", true, "&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    Loaded l;
    loadInto(l, QString::fromUtf8(row.first));
    ASSERT_TRUE(l.view->ready());
    if (row.bold) {
      selectUserPart(*l.view);
      bool ran = false;
      l.view->run(EditorWebView::Command::Bold, [&] { ran = true; });
      ASSERT_TRUE(waitFor([&] { return ran; }));
    }
    const auto before = bodyHtml(*l.view);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->contains(QStringLiteral("<b>")), row.bold);
    EXPECT_TRUE(l.view->undoName().isEmpty());
    const int edits = l.owner.edits;

    ASSERT_TRUE(l.view->switchToPlainText());
    EXPECT_FALSE(l.view->switchToPlainText()) << "plain already";
    ASSERT_TRUE(waitFor([&] { return l.view->ready() && userHtml(*l.view) == QString::fromUtf8(row.plainHtml); }))
        << userHtml(*l.view).value_or(QString()).toStdString();
    EXPECT_EQ(run(*l.view, QStringLiteral("document.querySelectorAll('b,script').length")), QStringLiteral("0"));
    EXPECT_GT(l.owner.edits, edits) << "the switch is an edit";
    EXPECT_EQ(l.view->undoName(), QStringLiteral("Switch to Html"));
    const auto plain = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->html.has_value()) << "a plain message has no HTML part";
    EXPECT_EQ(plain->text.trimmed(), QString::fromUtf8(row.first)) << "the text as the user saw it";

    undoInBody(*l.view);
    EXPECT_FALSE(l.view->textOnly());
    EXPECT_EQ(bodyHtml(*l.view), before) << "the HTML as it was";
    const auto rich = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
    ASSERT_TRUE(rich && rich->html.has_value());
    EXPECT_EQ(rich->html->contains(QStringLiteral("<b>")), row.bold);
    EXPECT_EQ(rich->text.trimmed(), QString::fromUtf8(row.first));
  }
}

// On the plain page, Undo takes back what was typed there first, and the switch after it.
TEST(EditorWebView, UndoAfterMakePlainTextTakesBackThePlainTypingFirst) {
  Loaded l;
  loadInto(l, QStringLiteral("Hello"));
  ASSERT_TRUE(l.view->ready());
  selectUserPart(*l.view);
  bool ran = false;
  l.view->run(EditorWebView::Command::Italic, [&] { ran = true; });
  ASSERT_TRUE(waitFor([&] { return ran; }));
  const auto before = bodyHtml(*l.view);
  ASSERT_TRUE(l.view->switchToPlainText());
  ASSERT_TRUE(waitFor([&] { return l.view->ready() && userHtml(*l.view) == QStringLiteral("Hello"); }));
  ASSERT_TRUE(waitComplete(*l.view));
  run(*l.view, QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();var r=document.createRange();"
                              "r.selectNodeContents(u);r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);"
                              "document.execCommand('insertText',false,' there');})()"));
  ASSERT_TRUE(waitFor([&] { return userHtml(*l.view) == QStringLiteral("Hello there"); }));
  // Edit ▸ Undo is named by what it takes back next: the typing, then the switch.
  KMenuItem undo(QStringLiteral("Undo"), "undo:", QString());
  const auto undoTitle = [&] {
    l.view->validateMenuItem(undo);
    return undo.title();
  };
  EXPECT_TRUE(waitFor([&] { return undoTitle() == QStringLiteral("Undo"); })) << undoTitle().toStdString();
  undoInBody(*l.view);
  EXPECT_TRUE(l.view->textOnly()) << "the typing went first";
  EXPECT_EQ(userHtml(*l.view), QStringLiteral("Hello"));
  EXPECT_TRUE(waitFor([&] { return undoTitle() == QStringLiteral("Undo Switch to Html"); })) << undoTitle().toStdString();
  undoInBody(*l.view);
  EXPECT_FALSE(l.view->textOnly());
  EXPECT_EQ(bodyHtml(*l.view), before);
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo"));
}

// A quoted hostile message across the switch and its undo: the page given back holds its remote
// images as the first one did, and nothing of the mail runs or fetches on either page.
TEST(EditorWebView, AQuotedHostileMessageStaysHeldAcrossMakePlainTextAndItsUndo) {
  testing::CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  const QString u = server.url(QStringLiteral("/"));
  const QString hostile = QStringLiteral("<p>Quoted <b>bold</b></p><img src=\"%1pixel.png\"><script>document.title='ran';</script>"
                                         "<img src=\"nothing:\" onerror=\"document.title='ran'\"><iframe src=\"%1frame\"></iframe>")
                              .arg(u);
  for (const qint64 type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    Loaded l;
    loadContent(l, quotedAs(type, hostile));
    ASSERT_TRUE(l.view->ready());
    ASSERT_TRUE(waitComplete(*l.view));
    const auto before = bodyHtml(*l.view);
    ASSERT_TRUE(l.view->switchToPlainText());
    ASSERT_TRUE(waitFor([&] { return l.view->ready() && l.view->textOnly(); }));
    ASSERT_TRUE(waitComplete(*l.view));
    const auto plain = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->text.contains(QStringLiteral("Quoted bold"))) << "[" << plain->text.toStdString() << "]";
    EXPECT_EQ(run(*l.view, QStringLiteral("document.querySelectorAll('img,script,iframe,b').length")), QStringLiteral("0"));
    undoInBody(*l.view);
    EXPECT_EQ(bodyHtml(*l.view), before);
    EXPECT_EQ(run(*l.view, QStringLiteral("String(document.querySelectorAll('#skylark-quote img[data-skylark-remote]').length)")),
              QStringLiteral("1"))
        << "the remote image is held again";
    EXPECT_FALSE(run(*l.view, QStringLiteral("document.title")).value_or(QString()).startsWith(QLatin1String("ran")));
    EXPECT_EQ(server.count(), 0) << server.paths().join(u',').toStdString();
    EXPECT_EQ(l.view->url(), l.view->policyPage()->policy().ownUrl) << "the page went elsewhere";
  }
}

// A message's own HTML as the first content: its formatting is the user's part, what only a
// whole page may have is gone, and nothing of it runs.
TEST(EditorWebView, AMessagesOwnHtmlIsTheUserPartWithItsFormatting) {
  EditorContent content;
  content.text = QStringLiteral("Hi bold");
  content.bodyHtml = QStringLiteral("<html><head><title>t</title><style>p{color:red}</style></head><body onload=\"document.title='ran'\">"
                                    "<p>Hi <b>bold</b></p><script>document.title='ran'</script></body></html>");
  Loaded l;
  loadContent(l, content);
  ASSERT_TRUE(l.view->ready());
  ASSERT_TRUE(waitComplete(*l.view));
  EXPECT_EQ(userHtml(*l.view), QStringLiteral("<p>Hi <b>bold</b></p>"));
  EXPECT_FALSE(run(*l.view, QStringLiteral("document.title")).value_or(QString()).startsWith(QLatin1String("ran")));
  const auto s = answer<BodySnapshot>([&](auto done) { l.view->snapshot(done); });
  ASSERT_TRUE(s && s->html.has_value());
  EXPECT_TRUE(s->html->contains(QStringLiteral("<b>bold</b>")));
  EXPECT_EQ(s->text.trimmed(), QStringLiteral("Hi bold"));
}

}  // namespace
}  // namespace skylark
