// The document windows as the program opens them: a message file handed to the program opens a
// message window showing it; a message opened twice raises its one window, while its source
// opened twice gives two windows; the find command reaches a source window. A quick reply sent
// from a message window is taken back by the window's Undo bar into its editor.
#include "AppTestHome.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/AppComposition.h"
#include "app/window/AppLogic.h"
#include "app/window/AppWindowService.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ReaderWindows.h"
#include "app/menus/MainMenuController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KSourceView.h"
#include "support/TestServers.h"
#include "app/outbox/AppOutbox.h"
#include "core/PreferenceModel.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/list/view/UndoSendBar.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/QuickReplySession.h"
#include "ui/reader/DocumentWindows.h"
#include "ui/reader/MessageWebView.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

constexpr int kUser = 113;  // a mailbox no other test uses

bool pumpUntil(const std::function<bool()>& done, int seconds = 30) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

int countOf(const AppWindowService& windows, const QString& type) {
  int n = 0;
  for (const DocumentInfo& d : windows.documents()) n += d.typeId == type;
  return n;
}

TEST(DocumentWindows, AMessageFileOpensAWindowShowingItAMessageOnceAndItsSourceTwice) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  AppComposition composition;
  const auto logic = composition.buildController();
  ASSERT_TRUE(logic);
  const auto windows = std::dynamic_pointer_cast<AppWindowService>(logic->ports().windows);
  ASSERT_TRUE(windows);
  // A message file is read with the first real account.
  const AccountModelPtr account = accountstest::serverAccount(kUser);
  ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());

  logic->entryPoints()->accountsLoaded();  // what the start-up says once every account is loaded
  bool done = false;
  OpenedFiles::Outcome outcome;
  logic->entryPoints()->openFiles({QStringLiteral(SKYLARK_TEST_DATA_DIR "/platform/mail/alternative-related.eml")},
                                  [&](const OpenedFiles::Outcome& o) {
                                    outcome = o;
                                    done = true;
                                  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(outcome.readers, 1) << outcome.problems.join(u'\n').toStdString();
  ASSERT_EQ(countOf(*windows, kDocumentTypeReader), 1);
  const DocumentInfo opened = windows->documents().first();
  auto* window = qobject_cast<MessageWindow*>(windows->documentWindow(opened.id));
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(MainMenuController::documentTypeOf(window), kDocumentTypeReader) << "the keys and menus tell it by its type";
  ASSERT_TRUE(pumpUntil([&] { return window->controller()->core().DataCount() == 1; })) << "the window shows the file's message";
  EXPECT_EQ(window->windowTitle(), opened.message->subjectString());
  // A message with no store row still gets a page address of its own, so its body loads.
  const MessageKey key = window->controller()->core().keyOfRow(0);
  EXPECT_GT(key.rowid, 0);
  EXPECT_TRUE(pumpUntil([&] {
    MessageWebView* view = window->controller()->liveViewFor(key);
    return view && view->loadedHtml();
  })) << "the body of the opened file loads";

  // A quick reply sent from the window waits out its send delay under the window's own Undo bar;
  // Undo gives its text back to the window's editor and the outbox lets go of it.
  const QList<UndoSendBar*> bars = window->findChildren<UndoSendBar*>();
  ASSERT_EQ(bars.size(), 1) << "the window has one Undo bar";
  UndoSendBar* bar = bars.first();
  EXPECT_TRUE(bar->isHidden());
  logic->prefs()->SaveSendDelay(10);
  const LightModelPtr shown = window->controller()->core().MessageForRow(0);
  const QString reply = QStringLiteral("Taken back into the window.");
  std::optional<Error> queued;
  logic->outbox()->makeQuickReplySending()->send({shown, 1, reply, reply}, [&](Error e) { queued = e; });
  ASSERT_TRUE(pumpUntil([&] { return queued.has_value(); }));
  ASSERT_TRUE(queued->ok()) << queued->description.toStdString();
  ASSERT_TRUE(pumpUntil([&] { return !bar->isHidden(); })) << "the window's bar never showed";
  EXPECT_TRUE(bar->strip().caption().startsWith(QStringLiteral("Sending in "))) << bar->strip().caption().toStdString();
  const qint64 rowid = bar->strip().rowid();
  bar->button()->performClick();
  ASSERT_TRUE(pumpUntil([&] {
    const QuickReplySession* s = window->controller()->quickReplyBook().find(key);
    return s && s->text() == reply && s->state() == QuickReplySession::State::Open;
  })) << "the editor never got its text back";
  const auto record = window->controller()->core().quickReply(key);
  EXPECT_TRUE(record && record->isQuickReplying) << "the editor shows under the message again";
  EXPECT_TRUE(pumpUntil([&] { return !logic->outbox()->store()->row(rowid); })) << "the outbox kept the reply taken back";
  EXPECT_TRUE(pumpUntil([&] { return bar->isHidden(); }));
  logic->prefs()->SaveSendDelay(0);

  ReaderWindows::Hooks hooks;
  hooks.windows = windows;
  ReaderWindows readers(hooks);
  readers.ReadWindowMessageFromMessage(opened.message, false);
  pumpUntil([] { return false; }, 0);
  EXPECT_EQ(countOf(*windows, kDocumentTypeReader), 1) << "an open message comes forward, no second window";

  readers.ReadWindowSourceFromMessage(opened.message);
  readers.ReadWindowSourceFromMessage(opened.message);
  ASSERT_TRUE(pumpUntil([&] { return countOf(*windows, kDocumentTypeSource) == 2; }));
  const std::optional<DocumentInfo> source = readers.DocumentForType(kDocumentTypeSource);
  ASSERT_TRUE(source);
  auto* sourceWindow = qobject_cast<SourceWindow*>(windows->documentWindow(source->id));
  ASSERT_TRUE(sourceWindow);
  ASSERT_TRUE(pumpUntil([&] { return sourceWindow->state() == RawSource::Result::State::Shown; }));
  EXPECT_TRUE(sourceWindow->sourceView()->text().contains(QStringLiteral("Content-Type: multipart/alternative")));
  windows->searchDocument(source->id);
  EXPECT_TRUE(sourceWindow->sourceView()->searchShown()) << "the find command reaches the source window";

  for (const DocumentInfo& d : windows->documents()) windows->documentWindow(d.id)->close();
  ASSERT_TRUE(pumpUntil([&] { return windows->documents().isEmpty(); }));
}

}  // namespace
}  // namespace skylark
