// The controller's panels and the questions before a folder or an account goes.
#include "app/logic/LogicCore.h"

#include "LogicTestSupport.h"
#include "accounts/AccountsController.h"
#include "core/SecureArray.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"

namespace skylark {
namespace {

using logictest::addFolder;
using logictest::Bench;

// Covers the questions asked before a folder or account is removed and the opening and closing of
// panels. The dialogs are scripted: answers holds the index of the button to press, and each alert
// is kept for inspection. Removal runs as panel work away from the caller, so a test first waits
// for that work and then, where a result is shown on the main thread, pumps the main queue. The
// texts come from static functions and need no controller.
TEST(LogicPanels, TheFolderRemovalQuestion) {
  auto folder = FolderModel::init();
  folder->setName(QStringLiteral("Work"));
  EXPECT_EQ(LogicCore::DeleteFolderText(folder),
            QStringLiteral("Are you sure to remove the folder \"Work\"?\nAll contained messages will be lost"));
  // Subfolders go with their parent, so they must be named in the question. With two of them the
  // wording turns plural and lists the parent first.
  for (const char* name : {"2023", "2024"}) {
    auto sub = FolderModel::init();
    sub->setName(QString::fromLatin1(name));
    folder->subFoldersx()->addObject(sub);
  }
  EXPECT_EQ(LogicCore::DeleteFolderText(folder),
            QStringLiteral("Are you sure to remove the folders  \"Work\",\"2023\",\"2024\"?\nAll contained messages will be lost"));
}

TEST(LogicPanels, RemovingAFolderOnlyOnRemoveAndAFailureIsShown) {
  Bench bench;
  bench.start();
  auto orphan = FolderModel::init();  // no account can remove it
  orphan->setName(QStringLiteral("Lost"));
  bench.dialogs->answers = {1};  // "Cancel"
  bench.logic->DeleteFolderPanel(orphan);
  bench.logic->waitForPanelWork();
  // Gives an error that was queued for the main thread the chance to appear, so the single log
  // line proves that "Cancel" removed nothing.
  MainQueue::shared()->pump();
  EXPECT_EQ(bench.log->lines(), QStringList({"sheet Remove Folder"}));
  bench.dialogs->answers = {0};  // "Remove"
  bench.logic->DeleteFolderPanel(orphan);
  bench.logic->waitForPanelWork();
  // The log is not cleared in between: the first sheet, the second sheet and the error make three
  // lines.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return bench.log->lines().size() == 3; }, std::chrono::seconds(10)));
  EXPECT_TRUE(bench.log->lines().last().startsWith(QStringLiteral("error "))) << qPrintable(bench.log->lines().join(u','));
  EXPECT_EQ(bench.dialogs->alerts.last().buttons, QStringList({"Remove", "Cancel"}));
}

TEST(LogicPanels, RemovingAnAccountOnYesOffTheMainThread) {
  Bench bench;
  bench.start();
  const auto registry = bench.logic->accounts();
  const auto a = accountstest::newAccount(QStringLiteral("gone@example.org"));
  const auto kept = accountstest::newAccount(QStringLiteral("kept@example.org"));
  ASSERT_TRUE(registry->AddModel(a));
  ASSERT_TRUE(registry->AddModel(kept));
  // This form takes its account from the settings' selection. With none it answers false and must
  // not ask anything.
  EXPECT_FALSE(bench.logic->RemoveAccountPanel(WindowRef{})) << "no account selected in the settings";
  EXPECT_TRUE(bench.dialogs->alerts.isEmpty());
  bench.dialogs->answers = {1};  // "No"
  EXPECT_TRUE(bench.logic->RemoveAccountPanel(a, WindowRef{WindowRef::Kind::Preferences}));
  bench.logic->waitForPanelWork();
  // The panel answered true although "No" was chosen: the result says that the question was put,
  // not that the account went.
  EXPECT_TRUE(registry->GetModelForMail(QStringLiteral("gone@example.org")));
  EXPECT_EQ(bench.dialogs->alerts.last().informativeText, QStringLiteral("Are you sure to remove the user account?"));
  // The settings' choice is what the window form removes; the registry's wait is a worker's.
  *bench.settingsChoice = a;
  bench.dialogs->answers = {0};  // "Yes"
  skylark::testing::RecordedFaults faults;
  // Started on the main queue as the program would do it, while this thread waits for the panel
  // work. A removal that waited on the main thread would be recorded as a fault.
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] { EXPECT_TRUE(bench.logic->RemoveAccountPanel(WindowRef{WindowRef::Kind::Preferences})); }));
  bench.logic->waitForPanelWork();
  EXPECT_TRUE(faults.lines().isEmpty()) << qPrintable(faults.lines().join(u'\n'));
  EXPECT_FALSE(registry->GetModelForMail(QStringLiteral("gone@example.org")));
  EXPECT_TRUE(registry->GetModelForMail(QStringLiteral("kept@example.org")));
  // The test still holds the account object, so it can see that removal also disabled it and did
  // not merely drop it from the registry.
  EXPECT_FALSE(a->enabled());
}

TEST(LogicPanels, TheRemovalQuestionNamesMailLossWhereMailLivesOnlyHere) {
  struct Case {
    qint64 keyProvider;  // IMAP, POP, Exchange, local
    bool loses;
  };
  // The warning about lost mail is expected for 100 and 300 only; the opening question is the same
  // for all four.
  for (const Case c : {Case{1, false}, Case{100, true}, Case{200, false}, Case{300, true}}) {
    const auto a = accountstest::newAccount(QStringLiteral("user@example.org"));
    a->provider()->setKeyProvider(c.keyProvider);
    const QString text = LogicCore::RemoveAccountText(a);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Are you sure to remove the user account?"))) << qPrintable(text);
    EXPECT_EQ(text.contains(QStringLiteral("will be lost")), c.loses) << c.keyProvider;
  }
}

TEST(LogicPanels, PanelsEndThroughTheDialogsAndNothingEndsForNoPanel) {
  Bench bench;
  bench.start();
  bench.logic->ShowForwardPanel(nullptr);  // no message: no sheet
  // The forward's download is a sheet on the main window, with the download it shows.
  bench.logic->ShowForwardPanel(LightModel::initVoidExtended());
  bench.logic->ShowFolderPanel(nullptr, nullptr, nullptr);
  // Zero stands for no panel, so this call leaves no line in the log.
  bench.logic->HideModalPanel(0);
  bench.logic->HideModalPanel(1);
  bench.logic->HideSheetPanel(2);
  // Six calls give four lines: the null message and the zero panel add nothing, while a folder
  // panel opens even with null arguments. Modal panels and sheets are ended by separate calls,
  // each with the number it was given.
  EXPECT_EQ(bench.log->lines(), QStringList({"sheetPanel 1 1", "modalPanel 2 0 Edit Folder", "endModal 1", "endSheet 2"}));
}

}  // namespace
}  // namespace skylark
