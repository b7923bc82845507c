// The body editor's source modes on a real page: the mode switches with their states, a fake
// converter that answers late (coalesced conversions, a flush before the body is read, answers
// for a session already left dropped, the text kept across a leave), the marker render, the
// HTML source tidied and applied in place through the allow-list (a hostile source runs nothing),
// and turndown in its own page (the hostile corpus, a renderer that dies).
#include "composer/view/MarkdownMode.h"

#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QWebEngineScript>

#include <csignal>
#include <deque>
#include <memory>
#include <optional>

#include "composer/MarkdownConverter.h"
#include "composer/view/EditorWebView.h"
#include "composer/view/HtmlToMarkdown.h"
#include "platform/ui/KCodeView.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebTestSupport.h"
#include "support/CountingHttpServer.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::CountingHttpServer;
using testing::testWebProfile;
using testing::waitFor;

// Answers only when told, each with the real conversion of what it was asked.
class LateConverter final : public MarkdownToHtml {
 public:
  // Only queues the request. Nothing is converted until the test calls answerNext, which lets a
  // test type, leave the mode or read the body while a conversion is open.
  void convert(const QString& markdown, std::function<void(MarkdownAnswer)> done) override {
    asked.push_back({markdown, std::move(done)});
  }
  // Answers the oldest open request.
  void answerNext() {
    // A failed ASSERT returns from this method only; the calling test goes on.
    ASSERT_FALSE(asked.empty());
    // The request is moved out and removed before its callback runs, because the callback may ask
    // for the next conversion at once. After the call the queue then holds open requests only.
    auto [markdown, done] = std::move(asked.front());
    asked.pop_front();
    done(MarkdownConverter::toHtml(markdown));
  }
  // Open requests with the oldest at the front, each as the Markdown asked for and the callback
  // waiting for its HTML.
  std::deque<std::pair<QString, std::function<void(MarkdownAnswer)>>> asked;
};

// Records what the editor reports to its owner: a count of body edits and the list of mode numbers
// in the order they came. The other two notices are ignored.
class ModeOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override { ++edits; }
  void sendFromEditor() override {}
  void editorModeChanged(int mode) override { modes << mode; }
  int edits = 0;
  QList<int> modes;
};

// A shown splitter with the source pane, the editor with its page, and the mode object that joins
// them. Construction returns once the page is ready or the wait has run out, so tests can act on
// the body straight away.
struct Rig {
  explicit Rig(MarkdownToHtml* converter, const QString& text = QStringLiteral("Earlier text\n> quoted line"),
               bool reply = false) {
    split = std::make_unique<QSplitter>(Qt::Horizontal);
    source = new KCodeView(split.get());
    editor = new EditorWebView(testWebProfile(), split.get());
    // The source pane is added first, so index 0 of the splitter's sizes is its width throughout
    // these tests.
    split->addWidget(source);
    split->addWidget(editor);
    split->resize(800, 400);
    modes = std::make_unique<MarkdownMode>(editor, source, split.get(), converter);
    // The owner is set before the load, so it is in place for whatever the editor reports from
    // then on.
    editor->setOwner(&owner);
    split->show();
    EditorContent content;
    content.text = text;
    content.reply = reply;
    editor->load(content);
    // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(waitFor([&] { return editor->ready(); }));
  }
  // The mode object works on the two widgets through plain pointers, so it goes first, while they
  // still exist. The splitter then deletes both as its children. The owner is a member and is
  // destroyed after this body has run, so it outlives the editor that points to it.
  ~Rig() {
    modes.reset();
    split.reset();
  }
  // Runs a script in the application world, which shares the DOM with the page but not its script
  // variables, and waits for the result as a string. It is empty when no answer came in time.
  std::optional<QString> js(const QString& source) {
    // Held by a shared pointer because the callback may still run after the wait has given up,
    // when a local variable would be gone.
    auto got = std::make_shared<std::optional<QString>>();
    editor->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v.toString(); });
    waitFor([&] { return got->has_value(); });
    return *got;
  }
  QString userHtml() { return js(QStringLiteral("document.getElementById('skylark-user').innerHTML")).value_or(QString()); }
  std::optional<QString> finalHtml() {
    auto got = std::make_shared<std::optional<QString>>();
    editor->finalHtml([got](const QString& html) { *got = html; });
    waitFor([&] { return got->has_value(); });
    return *got;
  }
  // Entering completes later, so this waits for the mode and for the end of the switch. False
  // means the wait ran out.
  bool enter() {
    modes->enterMarkdown();
    return waitFor([&] { return modes->mode() == MarkdownMode::kMarkdown && !modes->switching(); });
  }
  // Sends the keys one at a time, so each is a change of the text by itself. On a freshly filled
  // pane the caret is at 0 and the keys land above the marker.
  void type(const QString& keys) {
    source->setFocus();
    QTest::keyClicks(source, keys);
  }

  std::unique_ptr<QSplitter> split;
  // Both widgets belong to the splitter and are deleted with it.
  KCodeView* source = nullptr;
  EditorWebView* editor = nullptr;
  std::unique_ptr<MarkdownMode> modes;
  ModeOwner owner;
};

TEST(MarkdownMode, EnteringShowsTheMarkerTextBesideAReadOnlyBodyAndLeavingGivesTheBodyBack) {
  LateConverter converter;
  Rig rig(&converter);
  // Attached before the mode is entered, so that the signal of the first switch is caught.
  QSignalSpy changed(rig.modes.get(), &MarkdownMode::modeChanged);
  EXPECT_EQ(rig.modes->mode(), MarkdownMode::kRich);
  EXPECT_EQ(rig.split->sizes().value(0), 0) << "the source pane starts collapsed";
  ASSERT_TRUE(rig.enter());
  EXPECT_EQ(rig.source->toPlainText(), QStringLiteral("\n\n[original-html]"));
  // With the caret at the start, what the user types goes above the kept message.
  EXPECT_EQ(rig.source->textCursor().position(), 0);
  EXPECT_FALSE(rig.source->hasFocus()) << "a new message keeps its focus";
  // The rig makes the splitter 800 wide, so half is 400.
  EXPECT_NEAR(rig.split->sizes().value(0), 400, 2) << "the pane opens at half the width";
  EXPECT_TRUE(rig.modes->originalHtml().contains(QStringLiteral("Earlier text"))) << rig.modes->originalHtml().toStdString();
  EXPECT_TRUE(rig.modes->originalHtml().contains(QStringLiteral("quoted line")));
  // The attribute is compared as the text "false". A script that got no answer gives an empty
  // optional, which equals no string and fails too.
  EXPECT_EQ(rig.js(QStringLiteral("document.getElementById('skylark-user').getAttribute('contenteditable')")), QStringLiteral("false"));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed.first().first().toInt(), 2);
  EXPECT_EQ(rig.owner.modes, QList<int>{2}) << "the composer hears of it through its owner's port";
  rig.modes->leaveMarkdown();
  EXPECT_EQ(rig.modes->mode(), MarkdownMode::kRich);
  EXPECT_EQ(rig.split->sizes().value(0), 0);
  // The mode changes within the call, but the page is reached through a script, so the attribute
  // is polled until it has changed back.
  EXPECT_TRUE(waitFor([&] {
    return rig.js(QStringLiteral("document.getElementById('skylark-user').getAttribute('contenteditable')")) == QStringLiteral("true");
  }));
  // In the numbers the owner receives, 2 is Markdown and 1 is the rich mode.
  EXPECT_EQ(rig.owner.modes, (QList<int>{2, 1}));
}

TEST(MarkdownMode, ChangesWhileAConversionRunsWaitAsOneAndTheLastRenderHoldsEveryKey) {
  LateConverter converter;
  Rig rig(&converter);
  ASSERT_TRUE(rig.enter());
  rig.type(QStringLiteral("a"));
  ASSERT_EQ(converter.asked.size(), 1u) << "the first key converts at once";
  // Two more changes while the request for "a" is still open. They must not queue a request each.
  rig.type(QStringLiteral("bc"));
  EXPECT_EQ(converter.asked.size(), 1u) << "the keys after it wait while it runs";
  // The callback itself sends the waiting text, so the next request is in the queue as soon as
  // this returns.
  converter.answerNext();
  ASSERT_EQ(converter.asked.size(), 1u) << "the waiting text goes as one conversion";
  // The conversion gets the pane's text with a newline in front: the pane starts with "abc" and
  // the request with "\nabc".
  EXPECT_TRUE(converter.asked.front().first.startsWith(QStringLiteral("\nabc"))) << converter.asked.front().first.toStdString();
  converter.answerNext();
  ASSERT_TRUE(waitFor([&] { return rig.userHtml().contains(QStringLiteral("abc")); })) << rig.userHtml().toStdString();
  const QString html = rig.userHtml();
  EXPECT_TRUE(html.contains(QStringLiteral("class=\"quill_markdown\"")));
  // Typed text first, kept message after it, as the marker stands below the typed text in the
  // pane.
  EXPECT_LT(html.indexOf(QStringLiteral("abc")), html.indexOf(QStringLiteral("class=\"quill_original_html\"")));
  EXPECT_GT(html.indexOf(QStringLiteral("quoted line")), html.indexOf(QStringLiteral("class=\"quill_original_html\"")))
      << "the quoted message is kept below the marker";
  // The second answer found no newer text, so no further conversion was asked for.
  EXPECT_TRUE(converter.asked.empty());
  EXPECT_GT(rig.owner.edits, 0) << "a render is an edit of the body";
}

TEST(MarkdownMode, ReadingTheBodyWithAConversionInFlightWaitsForTheTextAsTyped) {
  LateConverter converter;
  Rig rig(&converter);
  ASSERT_TRUE(rig.enter());
  // The first "*" goes out as a request of its own, and everything typed after it waits. The open
  // conversion is therefore far behind the text when the body is read.
  rig.type(QStringLiteral("**first**"));
  rig.type(QStringLiteral(" second"));
  auto body = std::make_shared<std::optional<BodySnapshot>>();
  // The snapshot goes through the editor, not the mode object, so this shows that a plain read of
  // the body also waits for the pending text.
  rig.editor->snapshot([body](BodySnapshot s) { *body = std::move(s); });
  EXPECT_FALSE(body->has_value()) << "the read waits for the render";
  // Every answer given as it is asked for, the read last.
  ASSERT_TRUE(waitFor([&] {
    // At most one answer per poll: the first, for "*", releases the request for the full text, and
    // the answer to that one lets the read finish.
    if (!converter.asked.empty()) converter.answerNext();
    return body->has_value();
  }));
  ASSERT_TRUE((*body)->html.has_value());
  EXPECT_TRUE((*body)->html->contains(QStringLiteral("<strong>first</strong> second"))) << (*body)->html->toStdString();
  EXPECT_TRUE((*body)->html->contains(QStringLiteral("quoted line")));
  // The attribute that makes the body read-only during the mode must not travel with the message.
  EXPECT_FALSE((*body)->html->contains(QStringLiteral("contenteditable")));
  EXPECT_TRUE((*body)->text.contains(QStringLiteral("first second"))) << (*body)->text.toStdString();
}

TEST(MarkdownMode, AnAnswerForASessionLeftIsDroppedAndTheRichEditStays) {
  LateConverter converter;
  Rig rig(&converter);
  ASSERT_TRUE(rig.enter());
  rig.type(QStringLiteral("late"));
  ASSERT_EQ(converter.asked.size(), 1u);
  // Leaves with the request for the first key still open; its callback stays in the converter's
  // queue.
  rig.modes->leaveMarkdown();
  // Puts the caret at the end of the body and inserts text through the page's own editing command,
  // so it counts as an edit by the user.
  ASSERT_TRUE(rig.js(QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();"
                                    "var r=document.createRange();r.selectNodeContents(u);r.collapse(false);"
                                    "getSelection().removeAllRanges();getSelection().addRange(r);"
                                    "document.execCommand('insertText',false,' rich edit');return 'ok';})()")) == QStringLiteral("ok"));
  // The answer comes for a session that has ended. Rendering it would replace the body and the
  // rich edit with it.
  converter.answerNext();
  // A marker run after the answer: its render would have been applied before it.
  auto done = std::make_shared<bool>(false);
  rig.modes->flush([done] { *done = true; });
  ASSERT_TRUE(waitFor([&] { return *done; }));
  const QString html = rig.userHtml();
  // The edit being there and the Markdown block being absent together show that the late answer
  // changed nothing.
  EXPECT_TRUE(html.contains(QStringLiteral("rich edit"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("quill_markdown"))) << html.toStdString();
}

TEST(MarkdownMode, LeavingAndEnteringAgainKeepsTheTextWhenTheBodyWasNotEditedSince) {
  LateConverter converter;
  Rig rig(&converter);
  ASSERT_TRUE(rig.enter());
  rig.type(QStringLiteral("kept *text*"));
  while (!converter.asked.empty()) converter.answerNext();
  // Waits until the render has reached the page, so that the body really holds the converted text
  // when the mode is left.
  ASSERT_TRUE(waitFor([&] { return rig.userHtml().contains(QStringLiteral("<em>text</em>")); }));
  rig.modes->leaveMarkdown();
  ASSERT_TRUE(rig.enter());
  // The typed text is back, not the empty template that a first entry gives.
  EXPECT_EQ(rig.source->toPlainText(), QStringLiteral("kept *text*\n\n[original-html]"));
  EXPECT_TRUE(rig.modes->originalHtml().contains(QStringLiteral("quoted line")));
  EXPECT_FALSE(rig.modes->originalHtml().contains(QStringLiteral("quill_markdown"))) << "the kept body is the one before the mode";
  // After a rich edit the body as it is becomes the kept one.
  rig.modes->leaveMarkdown();
  ASSERT_TRUE(rig.js(QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();"
                                    "document.execCommand('insertText',false,'x');return 'ok';})()")) == QStringLiteral("ok"));
  ASSERT_TRUE(rig.enter());
  // The rich edit made the stored text out of date, so the pane starts again with the bare marker.
  EXPECT_EQ(rig.source->toPlainText(), QStringLiteral("\n\n[original-html]"));
  // Leaving keeps the rendered text in the body, so the body kept this time contains the Markdown
  // block of the earlier session.
  EXPECT_TRUE(rig.modes->originalHtml().contains(QStringLiteral("quill_markdown")));
}

// The counterpart of the first test, where a new message leaves the focus where it was.
TEST(MarkdownMode, AReplyGivesTheKeyboardToTheText) {
  LateConverter converter;
  Rig rig(&converter, QStringLiteral("\n\nOn Monday, Ann wrote:\n> the question"), true);
  // A widget reports focus only while its window is the active one.
  rig.split->activateWindow();
  ASSERT_TRUE(rig.enter());
  EXPECT_TRUE(waitFor([&] { return rig.source->hasFocus(); }));
}

TEST(MarkdownMode, TheFormatOfTheFirstContentOpensTheMode) {
  LateConverter converter;
  auto split = std::make_unique<QSplitter>();
  auto* source = new KCodeView(split.get());
  auto* editor = new EditorWebView(testWebProfile(), split.get());
  split->addWidget(source);
  split->addWidget(editor);
  // Declared after the splitter, so it is destroyed before the widgets it points to. It also has
  // to exist before the load, since here the loaded content is what opens the mode.
  MarkdownMode modes(editor, source, split.get(), &converter);
  split->resize(600, 300);
  split->show();
  EditorContent content;
  content.text = QStringLiteral("hello");
  // The same number that the owner is given for Markdown.
  content.format = 2;
  editor->load(content);
  // No enter call comes before this; the mode must open from the load alone.
  EXPECT_TRUE(waitFor([&] { return modes.mode() == MarkdownMode::kMarkdown && !modes.switching(); }));
  EXPECT_EQ(source->toPlainText(), QStringLiteral("\n\n[original-html]"));
  modes.loadMarkdown();
  EXPECT_EQ(modes.mode(), MarkdownMode::kMarkdown) << "already on: nothing changes";
}

TEST(MarkdownMode, DraggingThePaneShutEndsTheModeAndOpeningItAgainBringsItBack) {
  LateConverter converter;
  Rig rig(&converter);
  ASSERT_TRUE(rig.enter());
  // Handle 1 lies between the first and the second widget; a splitter keeps handle 0 hidden.
  QSplitterHandle* handle = rig.split->handle(1);
  ASSERT_TRUE(handle);
  const auto drag = [&](int dx) {
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    // Built by hand so that it carries the held left button, without which a splitter handle
    // ignores the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx, 0)), handle->mapToGlobal(QPointF(from + QPoint(dx, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
  };
  // Further than the full 800 width, so the pane is pushed past its smallest size and collapses.
  drag(-1000);
  EXPECT_EQ(rig.split->sizes().value(0), 0);
  EXPECT_EQ(rig.modes->mode(), MarkdownMode::kRich);
  // The mode to come back to is remembered separately while the current one is rich.
  EXPECT_EQ(rig.modes->tempmode(), MarkdownMode::kMarkdown);
  // The handle now lies at the left edge, and this pulls it back into the splitter with no call to
  // enter the mode.
  drag(300);
  EXPECT_GT(rig.split->sizes().value(0), 0);
  EXPECT_EQ(rig.modes->mode(), MarkdownMode::kMarkdown);
  EXPECT_GE(rig.split->sizes().value(0), MarkdownMode::kMinPaneWidth);
}

TEST(MarkdownMode, TheHtmlSourceIsTidiedAndAnEditGoesInPlaceThroughTheAllowList) {
  LateConverter converter;
  Rig rig(&converter, QStringLiteral("plain words"));
  // Every address in the hostile source points at this server, so a fetch or a navigation would
  // show up in its count.
  CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  // Taken before the edit and compared at the end: loading the source as a page would change the
  // address.
  const QString before = rig.editor->url().toString();
  rig.modes->enterHtmlSource();
  ASSERT_TRUE(waitFor([&] { return rig.modes->mode() == MarkdownMode::kHtmlSource && !rig.modes->switching(); }));
  EXPECT_TRUE(rig.source->toPlainText().contains(QStringLiteral("plain words"))) << rig.source->toPlainText().toStdString();
  EXPECT_EQ(rig.source->syntax(), KCodeView::Syntax::Html);
  EXPECT_TRUE(rig.source->lineNumbersVisible());
  // A hostile source: nothing of it runs, fetches or navigates.
  const QString hostile = QStringLiteral(
      "<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\"><p>safe <b>bold</b></p>"
      "<script>document.title='ran';new Image().src='%1/js.png'</script>"
      "<img src=\"%1/pixel.png\" onerror=\"document.title='ran'\"><a href=\"javascript:alert(1)\">j</a>"
      "<iframe src=\"%1/frame\"></iframe>").arg(server.url(QString()));
  // The source pane needs the keyboard here, since without it a change in the body rewrites the
  // source.
  rig.source->setFocus();
  rig.source->selectAll();
  // A real key replaces the selected source, and the hostile text is then inserted behind the "x".
  QTest::keyClicks(rig.source, QStringLiteral("x"));
  rig.source->insertPlainText(hostile);
  auto done = std::make_shared<bool>(false);
  // Calls back once the edited source has been applied, so the body read next is the result of
  // this edit.
  rig.modes->flush([done] { *done = true; });
  ASSERT_TRUE(waitFor([&] { return *done; }));
  const QString html = rig.userHtml();
  // The permitted markup has to survive; an empty body would pass all the checks for absence
  // below.
  EXPECT_TRUE(html.contains(QStringLiteral("safe <b>bold</b>"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("onerror")));
  EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
  EXPECT_FALSE(html.contains(QStringLiteral("iframe")));
  EXPECT_TRUE(html.contains(QStringLiteral("data-skylark-remote"))) << "the remote image is held";
  // Gives a stray request time to reach the server before the count is read.
  testing::settle(300);
  EXPECT_EQ(server.count(), 0) << server.paths().join(u',').toStdString();
  EXPECT_NE(rig.js(QStringLiteral("document.title")), QStringLiteral("ran"));
  EXPECT_EQ(rig.editor->url().toString(), before) << "applied in place, never loaded";
  rig.modes->leaveHtmlSource();
  EXPECT_EQ(rig.modes->mode(), MarkdownMode::kRich);
  // Leaving this mode empties the pane.
  EXPECT_TRUE(rig.source->toPlainText().isEmpty());
}

TEST(MarkdownMode, AWebEditInHtmlSourceModeRewritesTheSourceUnlessTheSourceHasTheKeyboard) {
  LateConverter converter;
  Rig rig(&converter, QStringLiteral("start"));
  rig.modes->enterHtmlSource();
  ASSERT_TRUE(waitFor([&] { return rig.modes->mode() == MarkdownMode::kHtmlSource && !rig.modes->switching(); }));
  // Moves the keyboard out of the source pane, which is the condition for the rewrite this test
  // expects.
  rig.editor->setFocus();
  rig.editor->focusBody();
  ASSERT_TRUE(rig.js(QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();"
                                    "var r=document.createRange();r.selectNodeContents(u);r.collapse(false);"
                                    "getSelection().removeAllRanges();getSelection().addRange(r);"
                                    "document.execCommand('insertText',false,' typed');return 'ok';})()")) == QStringLiteral("ok"));
  // The body held "start" and the script added " typed" at its end, so the joined words show that
  // the source was read again after the edit.
  EXPECT_TRUE(waitFor([&] { return rig.source->toPlainText().contains(QStringLiteral("start typed")); }))
      << rig.source->toPlainText().toStdString();
}

TEST(HtmlToMarkdown, TheHostileCorpusBecomesMarkdownAndNothingRunsOrFetches) {
  CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  HtmlToMarkdown converter(testWebProfile());
  const QString base = server.url(QString());
  const QString html = QStringLiteral(
      "<html><head><title>T</title><style>p{color:red}</style><script>document.title='ran'</script></head><body>"
      "<h2>Heading</h2><p>a <img src=\"%1/pixel.png\" onerror=\"new Image().src='%1/onerror.png'\"> "
      "<script>x()</script> <b>b</b> <a href=\"javascript:alert(1)\">j</a> <a href=\"https://example.org/\">site</a></p>"
      "<iframe src=\"%1/frame\"></iframe><meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">"
      "<ul><li>one</li><li>two</li></ul></body></html>").arg(base);
  // Shared with the callback, which may outlive this test's stack if the wait runs out.
  auto got = std::make_shared<std::optional<MarkdownFromHtml>>();
  converter.convert(html, [got](MarkdownFromHtml m) { *got = std::move(m); });
  ASSERT_TRUE(waitFor([&] { return got->has_value(); }, 20000));
  ASSERT_TRUE((*got)->ok) << (*got)->error.toStdString();
  const QString md = (*got)->markdown;
  EXPECT_TRUE(md.contains(QStringLiteral("## Heading"))) << md.toStdString();
  EXPECT_TRUE(md.contains(QStringLiteral("**b**")));
  EXPECT_TRUE(md.contains(QStringLiteral("[site](https://example.org/)")));
  // Either spacing after the bullet is accepted; the test is about the item becoming a list entry.
  EXPECT_TRUE(md.contains(QStringLiteral("-   one")) || md.contains(QStringLiteral("- one"))) << md.toStdString();
  EXPECT_FALSE(md.contains(QStringLiteral("x()"))) << "a script's text is no text";
  EXPECT_FALSE(md.contains(QStringLiteral("color:red")));
  EXPECT_FALSE(md.contains(QStringLiteral("ran")));
  testing::settle(300);
  EXPECT_EQ(server.count(), 0) << server.paths().join(u',').toStdString();
}

TEST(HtmlToMarkdown, ARendererThatDiesFailsTheCallWithinItsLimitAndTheNextOneWorks) {
  HtmlToMarkdown converter(testWebProfile());
  converter.setTimeLimit(5000);
  auto first = std::make_shared<std::optional<MarkdownFromHtml>>();
  // A small conversion first, so that the page and its renderer are up and there is a process to
  // end.
  converter.convert(QStringLiteral("<p>warm</p>"), [first](MarkdownFromHtml m) { *first = std::move(m); });
  ASSERT_TRUE(waitFor([&] { return first->has_value(); }, 20000));
  ASSERT_TRUE((*first)->ok) << (*first)->error.toStdString();
  ASSERT_TRUE(converter.page());
  const qint64 pid = converter.page()->renderProcessPid();
  // Needed before the kill below: with 0 as its target, kill signals the whole process group of
  // the test itself.
  ASSERT_GT(pid, 0);
  // A conversion of a large body, and the renderer ended under it.
  QString big;
  // Twenty thousand paragraphs keep the conversion from being a trivial one.
  for (int i = 0; i < 20000; ++i) big += QStringLiteral("<p>line %1 <b>bold</b></p>").arg(i);
  auto killed = std::make_shared<std::optional<MarkdownFromHtml>>();
  converter.convert(big, [killed](MarkdownFromHtml m) { *killed = std::move(m); });
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  // The wait is longer than the 5000 limit set above, so a call that fails only when its limit is
  // reached is still seen.
  ASSERT_TRUE(waitFor([&] { return killed->has_value(); }, 8000)) << "no answer within the limit";
  // The conversion starts on the next turn of the loop, after the kill: it fails, with a reason.
  EXPECT_FALSE((*killed)->ok);
  EXPECT_FALSE((*killed)->error.isEmpty());
  auto next = std::make_shared<std::optional<MarkdownFromHtml>>();
  // The same converter object is used again, so it has to recover from the lost renderer by
  // itself.
  converter.convert(QStringLiteral("<p><em>again</em></p>"), [next](MarkdownFromHtml m) { *next = std::move(m); });
  ASSERT_TRUE(waitFor([&] { return next->has_value(); }, 20000));
  ASSERT_TRUE((*next)->ok) << (*next)->error.toStdString();
  // Compared as a whole, so stray blank lines around the text would fail as well.
  EXPECT_EQ((*next)->markdown, QStringLiteral("_again_"));
}

}  // namespace
}  // namespace skylark
