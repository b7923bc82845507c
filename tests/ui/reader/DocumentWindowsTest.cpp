// The message window (its own conversation controller, the one message it was opened for, the
// space bar) and the raw-source window (the source read off the main thread, read-only, find).
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

#include <atomic>

#include "ControllerFixture.h"
#include "support/UiHarness.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KSourceView.h"
#include "ui/reader/DocumentWindows.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::waitFor;

// A message window's conversation over in-memory messages, as the program makes it: no list
// selection of its own, the message window's kind of controller.
struct WindowFixture : testing::ControllerFixture {
  // Hides the base method of the same name, so a test that wants the pane's kind of controller has
  // to call ControllerFixture::controller(true) by its qualified name.
  std::shared_ptr<BodyLayoutController> controller() { return ControllerFixture::controller(false); }
};

using testing::settled;
using testing::steadyShot;

TEST(MessageWindow, ShowsTheMessageItWasOpenedForEvenWhereTheFolderWouldHideItAndTheSpaceBarClosesIt) {
  WindowFixture f;
  // The main window shows Spam; the message is in Trash: a reading pane would filter it away, the
  // window keeps it.
  f.settings.folderCode = kFolderSpam;
  const auto m = f.facts->add(7, 3, 100);
  f.facts->texts[7].sender = QStringLiteral("Mira Castell");
  f.facts->texts[7].subject = QStringLiteral("Notes on the garden project");
  f.facts->texts[7].date = QStringLiteral("15/12/2026 09:12");
  f.facts->texts[7].to = QStringLiteral("Alice Lark");
  f.facts->trash << 7;
  f.plain(7, QStringLiteral("Thanks for the notes yesterday.\n\nThe beds are in and the first seedlings are up.\n\nBest,\nMira"));
  // The window frees itself when it closes, so the test holds it through a QPointer, which turns
  // null at that moment.
  QPointer<MessageWindow> window = new MessageWindow(m, false, f.controller());
  window->resize(760, 560);
  window->show();
  // The body loads asynchronously; the row count, the title and the picture are checked once the
  // controller has settled.
  ASSERT_TRUE(settled(*window->controller()));
  EXPECT_EQ(window->controller()->core().DataCount(), 1);
  EXPECT_EQ(window->windowTitle(), m->subjectString());
  testing::expectGolden(steadyShot(*window), QStringLiteral("tests/data/golden/ui/message_window.png"));

  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  // The key goes straight to the table inside the window, so the test does not depend on which
  // widget has the focus. The window goes away later, from the event loop, hence the wait for
  // null.
  QApplication::sendEvent(window->docView()->table(), &space);
  EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 5000)) << "the space bar closes the window (and frees it)";
}

TEST(MessageWindow, WithoutTheLiteralQuirkTheSpaceBarLeavesItOpen) {
  WindowFixture f;
  const auto m = f.facts->add(8, 4, 100);
  f.plain(8, QStringLiteral("Hello"));
  auto window = std::make_unique<MessageWindow>(m, false, f.controller());
  // The unique_ptr owns this window. Were it also to delete itself on close, it would be freed
  // twice.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setLiteralQuirks(false);
  window->show();
  ASSERT_TRUE(settled(*window->controller()));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(window->docView()->table(), &space);
  // Nothing signals that a window stayed open, so the test gives a delayed close 400 ms to happen
  // before it looks.
  waitFor([] { return false; }, 400);
  EXPECT_TRUE(window->isVisible());
}

TEST(MessageWindow, OpenedForTheMessageThePaneShowsItsHeaderIsThereAtOnceAndItsOwnLoadRefreshesTheTexts) {
  WindowFixture f;
  const auto m = f.facts->add(9, 5, 100);
  f.facts->texts[9].sender = QStringLiteral("Mira");
  f.plain(9, QStringLiteral("Hello"));
  // This controller plays the main window's pane. It loads the message first, while the sender is
  // still "Mira", and stays alive while the window opens.
  auto pane = f.ControllerFixture::controller(true);
  bool loaded = false;
  pane->RefreshBodyTable({m}, false);
  pane->whenSettled([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded; }));

  // Its row before any turn of the event loop: the texts the pane loaded.
  f.facts->texts[9].sender = QStringLiteral("Mira Castell");
  // The sender now differs from what the pane loaded, which tells the two sources apart: "Mira"
  // can come from the pane's load alone, "Mira Castell" from the window's own. No event loop turn
  // may come between here and the checks below, or the window's load could already have replaced
  // the text.
  auto window = std::make_unique<MessageWindow>(m, false, f.controller());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  ASSERT_EQ(window->controller()->core().DataCount(), 1);
  EXPECT_EQ(window->controller()->core().textsOf(0).sender, QStringLiteral("Mira"));
  EXPECT_EQ(window->docView()->mode(), 1u);
  window->show();
  const MessageKey key{1, 9};
  ASSERT_TRUE(waitFor([&] { return window->controller()->liveViewFor(key) != nullptr; }));
  // A QPointer rather than a plain pointer: if the load destroyed this view and made another, it
  // would turn null and the later comparison would fail, even if the new view got the same
  // address.
  QPointer<MessageWebView> body = window->controller()->liveViewFor(key);
  ASSERT_TRUE(settled(*window->controller()));
  EXPECT_EQ(window->controller()->core().textsOf(0).sender, QStringLiteral("Mira Castell")) << "its own load's texts";
  EXPECT_EQ(window->controller()->liveViewFor(key), body.data()) << "the body was not made again";

  // A message no conversation loaded: the row waits for the window's load, on plain white.
  const auto other = f.facts->add(10, 6, 100);
  f.plain(10, QStringLiteral("Hi"));
  auto cold = std::make_unique<MessageWindow>(other, false, f.controller());
  cold->setAttribute(Qt::WA_DeleteOnClose, false);
  // Zero rows right after construction and one after settling show that the row came from the
  // window's own load.
  EXPECT_EQ(cold->controller()->core().DataCount(), 0);
  cold->show();
  ASSERT_TRUE(settled(*cold->controller()));
  EXPECT_EQ(cold->controller()->core().DataCount(), 1);
}

// An 8-bit ISO-8859-1 message with CRLF line ends. The literal is split after \xdf because a hex
// escape takes in every hex digit that follows, and the "e" of the next word would become part of
// it.
const QByteArray kSource =
    "Return-Path: <mira@example.com>\r\nReceived: from mx.example.com (mx.example.com [192.0.2.7])\r\n"
    "\tby mail.example.org with ESMTPS id 4F2A1; Tue, 15 Dec 2026 09:12:03 +0100\r\n"
    "From: Mira Castell <mira@example.com>\r\nTo: Alice Lark <alice@example.org>\r\n"
    "Subject: Notes on the garden project\r\nDate: Tue, 15 Dec 2026 09:12:00 +0100\r\n"
    "Message-ID: <garden-17@example.com>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "Thanks for the notes yesterday. Gr\xfc\xdf" "e aus K\xf6ln.\r\n\r\nBest,\r\nMira\r\n";

TEST(SourceWindow, ShowsAnEightBitSourceReadOffTheMainThreadReadOnlyWithoutUndoAndFindsInIt) {
  const auto m = LightModel::init();
  // Written on the background queue and read here, hence atomic. The loader holds it by reference,
  // so the test waits for the Shown state before it reads the flag.
  std::atomic<bool> offMain{false};
  SourceWindow::Loader load = [&offMain] {
    offMain = !MainQueue::isMainThread();
    return RawSource::resolve(RawSource::Server::None, [] { return std::optional<QByteArray>(kSource); }, {});
  };
  QPointer<SourceWindow> window = new SourceWindow(m, load, ConcurrentQueue::global(QueuePriority::Background));
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->state() == RawSource::Result::State::Shown; }));
  EXPECT_TRUE(offMain);
  QPlainTextEdit* text = window->sourceView()->textView();
  // The bytes FC, DF and F6 must come out as ü, ß and ö; taken as UTF-8 they would be invalid.
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln")));
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_FALSE(text->isUndoRedoEnabled());
  // Titled as the source, apart from the message's own window.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Source of \u201c%1\u201d").arg(m->subjectString()));

  window->Search();
  EXPECT_TRUE(window->sourceView()->searchShown());
  // A hit returns true and leaves the match selected; text that does not occur returns false.
  EXPECT_TRUE(window->sourceView()->findNext(QStringLiteral("Message-ID")));
  EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("Message-ID"));
  EXPECT_FALSE(window->sourceView()->findNext(QStringLiteral("not in the source")));
  // The search left a selection and a term behind. Both are cleared so that the golden picture
  // does not depend on them.
  text->moveCursor(QTextCursor::Start);
  window->sourceView()->findField()->clear();
  window->resize(760, 420);
  testing::expectGolden(steadyShot(*window), QStringLiteral("tests/data/golden/ui/raw_source_window.png"));
  window->close();
}

TEST(SourceWindow, KeepsLoadingWithoutASourceAndDropsAResultForAWindowThatClosed) {
  const auto m = LightModel::init();
  {
    // An empty optional stands for a source that is not there: the state stays Waiting and the
    // loading text remains, yet sourceShown is still emitted, which gives the test something to
    // wait for.
    SourceWindow waiting(m, [] { return RawSource::resolve(RawSource::Server::None, [] { return std::optional<QByteArray>(); }, {}); },
                         ConcurrentQueue::global(QueuePriority::Background));
    // This window lives on the stack, so it must not delete itself on close.
    waiting.setAttribute(Qt::WA_DeleteOnClose, false);
    bool shown = false;
    // Connecting after construction is early enough, because the result reaches the window through
    // the main thread, which is busy here until waitFor.
    QObject::connect(&waiting, &SourceWindow::sourceShown, [&] { shown = true; });
    ASSERT_TRUE(waitFor([&] { return shown; }));
    EXPECT_EQ(waiting.state(), RawSource::Result::State::Waiting);
    EXPECT_EQ(waiting.sourceView()->text(), QStringLiteral("Loading ..."));
  }
  // The two flags fix the order: the loader spins until release is set, which happens after the
  // window is deleted, so its result is bound to come too late. The loader refers to both by
  // reference, so the test must see finished before it leaves this scope.
  std::atomic<bool> release{false}, finished{false};
  auto* late = new SourceWindow(m, [&] {
    while (!release) std::this_thread::yield();
    // Set just before the result is returned, so the result may still be on its way when the test
    // sees it; the short pause at the end covers that.
    finished = true;
    return RawSource::Result{RawSource::Result::State::Shown, QStringLiteral("late")};
  }, ConcurrentQueue::global(QueuePriority::Background));
  delete late;
  release = true;
  ASSERT_TRUE(waitFor([&] { return finished.load(); }));
  waitFor([] { return false; }, 100);  // the result's hop to the main thread finds no window
}

}  // namespace
}  // namespace skylark
