// The import window and its progress window over fixture records: the list's order, marks and
// colours, "Import" following the ticks, the bar and counts from the run's notices, Return as
// "Import Complete", and the set-up coming back when the import window is closed.
#include "settings/setup/AccountImporterWindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KProgressBar.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AccountImporterProgressView.h"
#include "settings/setup/AccountImporterView.h"
#include "support/EditionFixture.h"
#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// Runs main-queue work on the calling thread until done() holds. A false result means the 20
// seconds ran out first, so a stuck run fails the test instead of hanging it.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(20)); }

// Members are destroyed in reverse order: windows goes first, while the importer, registry and
// temporary folder that its hooks reach through this still exist. Keep windows declared last and
// env first. The lambdas hold this, so a Windows must stay where it was built.
struct Windows {
  AccountEnv env;
  QTemporaryDir home;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::unique_ptr<testing::EditionFixture> fixture;
  std::shared_ptr<AccountImporter> importer;
  // One entry for each reopenSetup call, holding the firstLaunch flag it was given. An empty list
  // therefore means that the set-up never came back.
  QList<bool> reopened;
  int finished = 0;
  std::unique_ptr<AccountImporterWindows> windows;

  // Writes the mails as accounts of one fixture edition, then builds the importer and its windows
  // over it. When old is given the accounts are marked as POP, which is how a run gets to
  // importOldMessages; without it they stay IMAP and bring no messages.
  explicit Windows(const QStringList& mails, std::shared_ptr<OldMessageImport> old = {}) {
    // The shared controller and the one handed out by s.registry are the same object, so code
    // taking either path sees the same accounts.
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
    fixture = std::make_unique<testing::EditionFixture>(home.filePath(QStringLiteral("beta")), EditionLayout::second);
    for (const QString& m : mails) {
      auto p = accountstest::imapProvider(m);
      if (old) p->setKeyProvider(kProviderPop);
      EXPECT_TRUE(fixture->addAccount(AccountModel::AccountWithCreateUserWithProvider(p)));
    }
    // The accounts are written and the fixture closed before the importer exists, so a scan never
    // meets a half-filled edition.
    fixture->close();
    AccountImporter::Services s;
    // Captures a copy of the pointer, not this, so the registry lives at least as long as the
    // importer's services.
    s.registry = [r = registry] { return r; };
    // Imported accounts are registered but not started, loaded or connected, which keeps the tests
    // off the network.
    s.start = s.load = s.connect = [](const AccountModelPtr&) {};
    // Ignores the path it is asked about and answers with the one fixture edition, so nothing
    // installed on the machine can turn up in the list.
    s.editions = [this](const QString&) { return QList<EditionFolder>{fixture->edition()}; };
    s.home = [this] { return home.path(); };
    s.accountPause = s.connectPause = std::chrono::milliseconds(0);
    s.oldMessages = old;
    importer = std::make_shared<AccountImporter>(std::move(s));
    AccountImporterWindows::Hooks h;
    h.importer = importer;
    h.reopenSetup = [this](bool firstLaunch) { reopened << firstLaunch; };
    // Evaluated when the hook is called, so accounts imported after the windows were built count
    // too.
    h.hasAccounts = [this] { return !registry->isVoid(); };
    h.finished = [this] { ++finished; };
    // Even with no delay the tests let queued work run before they look at reopened, as the call
    // need not come from inside close().
    h.reopenDelayMs = 0;
    windows = std::make_unique<AccountImporterWindows>(std::move(h));
  }
  // Shows the import window and returns its view once the search has ended. The view belongs to
  // windows, so the pointer must not outlive it.
  AccountImporterView* open() {
    windows->showAccountImporterInternal();
    AccountImporterView* view = windows->importView();
    EXPECT_TRUE(view);
    // The search is over when the status line is hidden, as accounts were found, or when it shows
    // some text other than the searching one, as with an empty result.
    EXPECT_TRUE(pump([&] { return view->statusField()->isHidden() || view->statusField()->stringValue() != "Looking for accounts…"; }));
    return view;
  }
};

TEST(AccountImporterWindows, NewAccountsComeFirstTickedAndRegisteredOnesLastGreyWithoutABox) {
  Windows w({QStringLiteral("old@example.org"), QStringLiteral("new@example.org")});
  // Registered as OLD@ while the fixture holds old@: the row below reads "Already Imported" only
  // if addresses are matched without regard to case.
  ASSERT_TRUE(AccountRegistration::registerAccount(*w.registry, accountstest::newAccount(QStringLiteral("OLD@example.org")), {}));
  AccountImporterView* view = w.open();
  ASSERT_EQ(view->cells().size(), 2);
  const AccountImporterCellView* fresh = view->cells()[0];
  const AccountImporterCellView* present = view->cells()[1];
  EXPECT_EQ(fresh->accountMailfield->stringValue(), QStringLiteral("new@example.org"));
  EXPECT_EQ(fresh->accountBundlefield->stringValue(), QStringLiteral("Skylark Beta"));
  EXPECT_FALSE(fresh->onOffButton->isHidden());
  EXPECT_EQ(fresh->onOffButton->state(), kOnState);
  EXPECT_EQ(fresh->accountMailfield->textCell().textColor(), QColor(0, 0, 0));
  EXPECT_EQ(present->accountBundlefield->stringValue(), QStringLiteral("Already Imported"));
  EXPECT_TRUE(present->onOffButton->isHidden());
  EXPECT_DOUBLE_EQ(present->accountimageView->alphaValue(), 0.5);
  EXPECT_NE(present->accountMailfield->textCell().textColor(), QColor(0, 0, 0));
  EXPECT_TRUE(view->importAllBtn->isEnabled());
  // Unticking the only new account disables Import; ticking it again enables it.
  view->cells()[0]->addToImportList();
  // Waits for the button instead of reading it at once, so the test holds whether it follows the
  // tick directly or through the main queue.
  EXPECT_TRUE(pump([&] { return !view->importAllBtn->isEnabled(); }));
  view->cells()[0]->addToImportList();
  EXPECT_TRUE(pump([&] { return view->importAllBtn->isEnabled(); }));
  // Selection: the selected row's lines white, the others back to their colours.
  view->selectRow(1);
  EXPECT_EQ(present->accountMailfield->textCell().textColor(), QColor(255, 255, 255));
  view->selectRow(0);
  EXPECT_EQ(fresh->accountBundlefield->textCell().textColor(), QColor(255, 255, 255));
  EXPECT_NE(present->accountMailfield->textCell().textColor(), QColor(255, 255, 255));
  // Not white is not enough: a row wrongly reset to black would pass the check above. Excluding
  // black as well shows that the registered row got its grey back.
  EXPECT_NE(present->accountMailfield->textCell().textColor(), QColor(0, 0, 0));
}

// The edition exists but holds no account, and the registry is empty too. hasAccounts therefore
// answers false, which becomes firstLaunch = true when the window is closed.
TEST(AccountImporterWindows, NothingFoundSaysSoAndClosingBringsTheSetUpBackInFirstLaunchMode) {
  Windows w({});
  AccountImporterView* view = w.open();
  EXPECT_FALSE(view->statusField()->isHidden());
  EXPECT_EQ(view->statusField()->stringValue(), QStringLiteral("No other Skylark data was found"));
  EXPECT_FALSE(view->importAllBtn->isEnabled());
  w.windows->importerWindow()->close();
  ASSERT_TRUE(pump([&] { return !w.reopened.isEmpty(); }));
  EXPECT_EQ(w.reopened, (QList<bool>{true})) << "no account yet: the set-up comes back in first-launch mode";
}

TEST(AccountImporterWindows, ImportSwapsInTheProgressWindowThatFollowsTheRunAndEndsWithReturn) {
  Windows w({QStringLiteral("one@example.org")});
  AccountImporterView* view = w.open();
  ASSERT_TRUE(view->importAllBtn->isEnabled());
  view->importAllBtn->performClick();
  // Read straight after the click without pumping: the progress view has to exist by the time
  // performClick returns.
  AccountImporterProgressView* progress = w.windows->progressView();
  ASSERT_TRUE(progress);
  EXPECT_FALSE(w.windows->importerWindow()->isVisible());
  ASSERT_TRUE(pump([&] { return !progress->btnOk->isHidden(); })) << "the run's end shows Import Complete";
  EXPECT_TRUE(w.registry->GetModelForMail(QStringLiteral("one@example.org")));
  EXPECT_EQ(progress->importAccountsField->stringValue(), QStringLiteral("Importing... 1/1"));
  EXPECT_EQ(progress->accountField->stringValue(), QStringLiteral("one@example.org"));
  EXPECT_TRUE(progress->progressDown->isHidden()) << "an IMAP account brings no messages";
  // The bar and the counts line from a notice's numbers.
  progress->progressbar(true, 3, 1, 10);
  EXPECT_FALSE(progress->progressDown->isHidden());
  EXPECT_DOUBLE_EQ(progress->progressDown->maxValue(), 10);
  // Failed messages count as done: 3 imported + 1 failed = 4 of a total of 10, hence the fraction
  // 0.4 below.
  EXPECT_DOUBLE_EQ(progress->progressDown->doubleValue(), 4);
  EXPECT_DOUBLE_EQ(progress->progressDown->fraction(), 0.4);
  EXPECT_EQ(progress->countField->stringValue(), QStringLiteral("Imported 3 failed 1 total 10"));
  progress->progressbar(false, 0, 0, 0);
  EXPECT_TRUE(progress->progressDown->isHidden());
  EXPECT_TRUE(progress->countField->isHidden());
  // Return is Import Complete; the import window's close never came, so no set-up.
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(progress, &ret);
  EXPECT_EQ(w.finished, 1);
  EXPECT_FALSE(w.windows->importerProgressWindow()->isVisible());
  // Gives a reopening queued with zero delay its chance to run. Without this step the empty list
  // below would prove nothing.
  QApplication::processEvents();
  EXPECT_TRUE(w.reopened.isEmpty()) << "pressing Import does not bring the set-up back";
}

// Holds the run inside the second account's old messages until the test lets it go.
class HeldOldMessages final : public OldMessageImport {
 public:
  // Atomic because importOldMessages runs off the test's thread; if it ran there, its wait would
  // block the very pump that has to see the progress.
  std::atomic<int> calls{0};
  testing::Latch release;
  // Calls other than the second return success at once and report no progress, so only the second
  // account shows a messages bar.
  Error importOldMessages(const AccountModelPtr&, const ImportableAccount&, const Progress& progress) override {
    // The progress is reported before the wait, so the windows can show it while the run stands
    // still. The 30 second limit is longer than pump's 20, so a failing test gives up first and
    // the run still ends by itself.
    if (++calls == 2) {
      progress(3, 1, 10);
      (void)release.wait(std::chrono::seconds(30));
    }
    return {};
  }
};

// Five POP accounts, pop1 to pop5, are imported in list order, so the held second call belongs to
// pop2 and the title stands at 2/5 while the test looks.
TEST(AccountImporterWindows, TheSecondOfFiveReadsTwoOfFiveWithItsMessagesBar) {
  auto held = std::make_shared<HeldOldMessages>();
  QStringList mails;
  for (int i = 1; i <= 5; ++i) mails << QStringLiteral("pop%1@example.org").arg(i);
  Windows w(mails, held);
  AccountImporterView* view = w.open();
  ASSERT_EQ(view->cells().size(), 5);
  view->importAllBtn->performClick();
  AccountImporterProgressView* progress = w.windows->progressView();
  ASSERT_TRUE(progress);
  // Both conditions are awaited together, since the title can already read 2/5 before the held
  // call's progress has made the bar appear. The result is kept so that a failure can print the
  // last title seen.
  const bool shown = pump([&] {
    return progress->importAccountsField->stringValue() == QStringLiteral("Importing... 2/5") && !progress->progressDown->isHidden();
  });
  EXPECT_TRUE(shown) << progress->importAccountsField->stringValue().toStdString();
  EXPECT_EQ(progress->accountField->stringValue(), QStringLiteral("pop2@example.org"));
  EXPECT_EQ(progress->countField->stringValue(), QStringLiteral("Imported 3 failed 1 total 10"));
  EXPECT_TRUE(progress->btnOk->isHidden()) << "the run is not over";
  held->release.raise();
  EXPECT_TRUE(pump([&] { return !progress->btnOk->isHidden(); }));
  // The "failed 1" reported for pop2 counts a message, not the account: all five are still
  // registered.
  EXPECT_EQ(w.registry->RealAccountsWithDisabled().size(), 5);
}

}  // namespace
}  // namespace skylark
