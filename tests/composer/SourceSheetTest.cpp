// The source sheet over a real editor: its keys, the colouring of both kinds, a hostile source
// in the preview, Save right after typing, a slow back-conversion against newer typing, and the
// question before an empty source replaces the body.
#include "composer/view/SourceSheet.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWebEngineScript>

#include <memory>
#include <optional>

#include "composer/view/ComposerConverters.h"
#include "composer/view/EditorWebView.h"
#include "composer/view/MarkdownMode.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KCodeView.h"
#include "platform/web/WebTestSupport.h"
#include "support/CountingHttpServer.h"
#include "support/InstallKeyForTesting.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::CountingHttpServer;
using testing::testWebProfile;
using testing::waitFor;

// Opens SourceSheet over a live EditorWebView and drives it with keys, direct calls and page
// scripts. Body builds the splitter, the source view, the editor and the MarkdownMode, loads the
// text and waits until the page is ready; open() then puts a sheet on top and waits for that too.
// Web pages and conversions answer later, so the tests poll with waitFor for what should happen
// and use settle before checking that something did not. A sheet that has closed is seen as a null
// QPointer.
struct Body {
  explicit Body(const QString& text) {
    // The sheets and the modes convert with the program's converters, as the root installs them.
    ComposerConverters::install(testing::installKeyForTesting(), converters);
    // The splitter is the parent of the source view, the editor and the sheets from open(), so it
    // owns them; the raw pointers below are valid as long as it lives.
    split = std::make_unique<QSplitter>();
    source = new KCodeView(split.get());
    editor = new EditorWebView(testWebProfile(), split.get());
    split->addWidget(source);
    split->addWidget(editor);
    modes = std::make_unique<MarkdownMode>(editor, source, split.get());
    split->resize(700, 400);
    split->show();
    EditorContent content;
    content.text = text;
    editor->load(content);
    EXPECT_TRUE(waitFor([&] { return editor->ready(); }));
  }
  ~Body() {
    // The modes hold pointers to the editor and the source view, so they go before the splitter
    // deletes those widgets.
    modes.reset();
    split.reset();
    // Takes back what the constructor installed, so these converters do not stay installed for the
    // next test.
    ComposerConverters::install(testing::installKeyForTesting(), nullptr);
  }
  // The initializer runs before the constructor's body, which already hands this pointer to
  // install().
  std::shared_ptr<ComposerConverters> converters = std::make_shared<ComposerConverters>(testWebProfile());
  QString js(const QString& code, QWebEnginePage* page = nullptr) {
    // The callback shares ownership of the result. If waitFor gives up first, a late answer still
    // writes into live memory, and the caller gets an empty string.
    auto got = std::make_shared<std::optional<QString>>();
    (page ? page : editor->page())->runJavaScript(code, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v.toString(); });
    waitFor([&] { return got->has_value(); });
    return got->value_or(QString());
  }
  QString userHtml() { return js(QStringLiteral("document.getElementById('skylark-user').innerHTML")); }
  QPointer<SourceSheet> open(SourceSheet::Kind kind) {
    // The QPointer turns null when the sheet is deleted, which is how the tests tell a closed
    // sheet from an open one.
    QPointer<SourceSheet> sheet = new SourceSheet(kind, editor, modes.get(), split.get());
    sheet->show();
    sheet->activateWindow();
    sheet->start();
    EXPECT_TRUE(waitFor([&] { return sheet && sheet->ready(); }));
    return sheet;
  }
  std::unique_ptr<QSplitter> split;
  KCodeView* source = nullptr;
  EditorWebView* editor = nullptr;
  std::unique_ptr<MarkdownMode> modes;
};

TEST(SourceSheet, ReturnTypesANewLineCtrlReturnSavesAndEscapeCancels) {
  Body body(QStringLiteral("first words"));
  QPointer<SourceSheet> sheet = body.open(SourceSheet::Kind::Html);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->source()->toPlainText().contains(QStringLiteral("first words"))) << sheet->source()->toPlainText().toStdString();
  sheet->source()->setFocus();
  QTextCursor end = sheet->source()->textCursor();
  end.movePosition(QTextCursor::End);
  sheet->source()->setTextCursor(end);
  // Counted before the key, so that one more block proves Return reached the text and was not
  // taken by the sheet.
  const int lines = sheet->source()->blockCount();
  QTest::keyClick(sheet->source(), Qt::Key_Return);
  EXPECT_TRUE(sheet && sheet->isVisible()) << "Return did not close the sheet";
  EXPECT_EQ(sheet->source()->blockCount(), lines + 1) << "Return typed a new line";
  QTest::keyClicks(sheet->source(), QStringLiteral("<p>added line</p>"));
  QTest::keyClick(sheet->source(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return !sheet; })) << "Ctrl+Return did not save and close";
  // The page is polled separately, because the sheet may be gone before the body's new html can be
  // read back.
  EXPECT_TRUE(waitFor([&] { return body.userHtml().contains(QStringLiteral("added line")); })) << body.userHtml().toStdString();
  // Escape: nothing written.
  const QString before = body.userHtml();
  sheet = body.open(SourceSheet::Kind::Html);
  sheet->source()->setFocus();
  QTest::keyClicks(sheet->source(), QStringLiteral("<p>never</p>"));
  QTest::keyClick(sheet->source(), Qt::Key_Escape);
  EXPECT_TRUE(waitFor([&] { return !sheet; }));
  // Gives an unwanted write time to reach the page; comparing at once could pass before it
  // arrived.
  testing::settle(100);
  EXPECT_EQ(body.userHtml(), before);
}

TEST(SourceSheet, GroupsSixAndSevenAreColouredByTheSheetForEachKind) {
  const QColor green(0x1e, 0x8e, 0x3e), suggestion(0x6e, 0x6e, 0x73);
  struct Spot {
    // The block number and the column within that block, both counted from zero.
    int line, at;
    QColor colour;
  };
  struct Case {
    SourceSheet::Kind kind;
    const char* text;
    std::vector<Spot> spots;
  };
  // The columns point into the middle of each piece. In the html line, 2 is inside the comment, 15
  // is the "a" of &amp; and 21 the "b" of <b>. In the second Markdown line, 1 is the "l" of the
  // link and 16 the second star before the bold b.
  const Case cases[] = {
      // A comment (6) green, an entity (7) and a tag name (the view's own) as they are.
      {SourceSheet::Kind::Html, "<!-- note --> &amp; <b>b</b>",
       {{0, 2, green}, {0, 15, suggestion}, {0, 21, KCodeView::formatOf(KCodeView::kTag).foreground().color()}}},
      // A quoted line (6) and a link (7) in the suggestion colour, emphasis the view's own.
      {SourceSheet::Kind::Markdown, "> quoted\n[l](https://x) **b**",
       {{0, 3, suggestion}, {1, 1, suggestion}, {1, 16, KCodeView::formatOf(KCodeView::kEmphasis).foreground().color()}}},
  };
  for (const Case& c : cases) {
    Body body(QStringLiteral("x"));
    QPointer<SourceSheet> sheet = body.open(c.kind);
    sheet->source()->setSource(QString::fromUtf8(c.text));
    for (const Spot& spot : c.spots) {
      const QTextBlock block = sheet->source()->document()->findBlockByNumber(spot.line);
      // Stays an invalid colour when no range covers the column, so text without colouring fails
      // the comparison.
      QColor found;
      // Highlighting lives in the block layout's format ranges, not in the document's own
      // character formats. Where ranges overlap, the last one covering the column decides.
      for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (spot.at >= r.start && spot.at < r.start + r.length) found = r.format.foreground().color();
      EXPECT_EQ(found, spot.colour) << c.text << " line " << spot.line << " at " << spot.at;
    }
    sheet->cancel();
  }
}

TEST(SourceSheet, AHostileSourceInThePreviewRunsAndFetchesNothing) {
  CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  Body body(QStringLiteral("x"));
  QPointer<SourceSheet> sheet = body.open(SourceSheet::Kind::Html);
  // Remembered before the source goes in, so that a navigation by the meta refresh shows as a
  // changed address.
  const QString url = sheet->preview()->url().toString();
  int updates = 0;
  QObject::connect(sheet, &SourceSheet::previewUpdated, [&] { ++updates; });
  sheet->source()->setFocus();
  sheet->source()->selectAll();
  // Four ways to reach the server: the refresh, a fetch from a script, a picture and a frame. The
  // script and the picture's onerror also set the title, which shows whether code ran even if no
  // request was made.
  sheet->source()->insertPlainText(QStringLiteral(
      "<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\"><p>shown</p><script>document.title='ran';fetch('%1/f')</script>"
      "<img src=\"%1/p.png\" onerror=\"document.title='ran'\"><iframe src=\"%1/frame\"></iframe>").arg(server.url(QString())));
  // Without this wait the checks below would look at a preview that has not received the source
  // yet, and the negative ones would pass for nothing.
  ASSERT_TRUE(waitFor([&] { return updates > 0; }));
  QWebEnginePage* page = sheet->preview()->page();
  // The harmless paragraph proves that the source was rendered, so the missing script was taken
  // out and not merely late.
  EXPECT_TRUE(body.js(QStringLiteral("document.getElementById('skylark-user').innerHTML"), page).contains(QStringLiteral("shown")));
  EXPECT_FALSE(body.js(QStringLiteral("document.getElementById('skylark-user').innerHTML"), page).contains(QStringLiteral("<script")));
  // Requests arrive some time after the html is set, so the count is read after a pause.
  testing::settle(300);
  EXPECT_EQ(server.count(), 0) << server.paths().join(u',').toStdString();
  EXPECT_NE(body.js(QStringLiteral("document.title"), page), QStringLiteral("ran"));
  EXPECT_EQ(sheet->preview()->url().toString(), url);
  sheet->cancel();
}

TEST(SourceSheet, SaveRightAfterTypingWritesTheTyping) {
  Body body(QStringLiteral("x"));
  QPointer<SourceSheet> sheet = body.open(SourceSheet::Kind::Html);
  sheet->source()->setFocus();
  sheet->source()->selectAll();
  QTest::keyClicks(sheet->source(), QStringLiteral("<p>typed just now</p>"));
  // No wait stands between the last key and the save, so the sheet must write the source as it is
  // now, whether or not the preview has caught up.
  sheet->save();
  EXPECT_TRUE(waitFor([&] { return body.userHtml().contains(QStringLiteral("typed just now")); })) << body.userHtml().toStdString();
}

TEST(SourceSheet, APreviewEditComesBackAsMarkdownUnlessTheTextWasTypedIntoMeanwhile) {
  Body body(QStringLiteral("x"));
  body.modes->enterMarkdown();
  // Entering Markdown takes time; the mode has to be on and the switch finished before a source is
  // handed over.
  ASSERT_TRUE(waitFor([&] { return body.modes->markdownOn() && !body.modes->switching(); }));
  body.modes->takeSource(QStringLiteral("Some **text**\n\n[original-html]"));
  for (bool typeMeanwhile : {false, true}) {
    QPointer<SourceSheet> sheet = body.open(SourceSheet::Kind::Markdown);
    // Three states matter here: empty while no signal has come, then true or false for whether the
    // converted text was applied.
    std::optional<bool> applied;
    QObject::connect(sheet, &SourceSheet::backConverted, [&](bool a) { applied = a; });
    sheet->preview()->setFocus();
    // The focus lands on a widget inside the web view, so the test asks for a descendant instead
    // of the view itself.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && sheet->preview()->isAncestorOf(QApplication::focusWidget()); }));
    // Puts the caret at the end of the bold words and inserts through the page's editing command,
    // so it counts as an edit. "text" becomes "text more" inside strong, which must return as
    // **text more**.
    body.js(QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();"
                           "var r=document.createRange();r.selectNodeContents(u.querySelector('strong'));r.collapse(false);"
                           "getSelection().removeAllRanges();getSelection().addRange(r);"
                           "document.execCommand('insertText',false,' more');return 'ok';})()"),
            sheet->preview()->page());
    if (typeMeanwhile) {
      // Typed in the text while the preview's edit waits to come back.
      ASSERT_TRUE(waitFor([&] { return true; }));
      sheet->source()->setFocus();
      QTextCursor end = sheet->source()->textCursor();
      end.movePosition(QTextCursor::End);
      sheet->source()->setTextCursor(end);
      QTest::keyClicks(sheet->source(), QStringLiteral(" newer"));
      // Waits past the delay with half a second to spare, so a conversion that would overwrite the
      // new typing has had its chance.
      testing::settle(SourceSheet::kBackDelayMs + 500);
      EXPECT_TRUE(sheet->source()->toPlainText().endsWith(QStringLiteral(" newer"))) << sheet->source()->toPlainText().toStdString();
      // Both outcomes are right: no signal at all, or one that says the conversion was not
      // applied.
      EXPECT_NE(applied, std::optional<bool>(true));
    } else {
      // The longer limit covers the delay and the conversion together.
      ASSERT_TRUE(waitFor([&] { return applied.has_value(); }, 20000));
      EXPECT_TRUE(*applied);
      EXPECT_TRUE(sheet->source()->toPlainText().contains(QStringLiteral("original-html"))) << "the marker comes back";
      EXPECT_TRUE(sheet->source()->toPlainText().contains(QStringLiteral("**text more**"))) << sheet->source()->toPlainText().toStdString();
    }
    sheet->cancel();
    // The next pass opens another sheet over the same editor and modes, so this one has to be gone
    // first.
    ASSERT_TRUE(waitFor([&] { return !sheet; }));
  }
}

TEST(SourceSheet, SavingAnEmptySourceAsksFirst) {
  Body body(QStringLiteral("keep me"));
  QPointer<SourceSheet> sheet = body.open(SourceSheet::Kind::Html);
  // Empties the source from code; the question depends on the text being empty at save, not on how
  // it became so.
  sheet->source()->setSource(QString());
  sheet->save();
  ASSERT_TRUE(waitFor([&] { return sheet && sheet->question(); }));
  sheet->question()->pressButton(1);  // Cancel
  testing::settle(100);
  // Cancel must leave both the sheet and the body alone, so that the user can go on editing.
  EXPECT_TRUE(sheet && sheet->isVisible());
  EXPECT_TRUE(body.userHtml().contains(QStringLiteral("keep me")));
  // A second save asks again; the earlier answer is not kept.
  sheet->save();
  ASSERT_TRUE(waitFor([&] { return sheet && sheet->question(); }));
  sheet->question()->pressButton(0);  // Replace
  EXPECT_TRUE(waitFor([&] { return !sheet; }));
  EXPECT_TRUE(waitFor([&] { return !body.userHtml().contains(QStringLiteral("keep me")); })) << body.userHtml().toStdString();
}

TEST(SourceSheet, TheBodysContextMenuOffersTheSheetAndNothingThatLeavesThePage) {
  Body body(QStringLiteral("words"));
  bool asked = false;
  body.editor->setContextMenuAdditions([&](QMenu* menu) {
    // Set from inside the callback, so the test can tell that the view asked for additions while
    // it built the menu.
    asked = true;
    menu->addAction(QStringLiteral("Edit HTML Source…"))->setObjectName(QStringLiteral("editSource"));
  });
  const QPoint at(30, 15);
  // Sent straight to the view with matching local and global positions, so no real mouse is
  // needed.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, body.editor->mapToGlobal(at));
  QApplication::sendEvent(body.editor, &event);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(body.editor->lastContextMenu());
  EXPECT_TRUE(body.editor->lastContextMenu()->findChild<QAction*>(QStringLiteral("editSource")));
  // Compared by pointer, since the page hands out one action object for each of its web actions;
  // the check does not depend on titles.
  for (QAction* a : body.editor->lastContextMenu()->actions()) {
    EXPECT_NE(a, body.editor->page()->action(QWebEnginePage::Reload));
    EXPECT_NE(a, body.editor->page()->action(QWebEnginePage::ViewSource));
  }
  body.editor->lastContextMenu()->close();
}

}  // namespace
}  // namespace skylark
