// The Composer tab over a registry in a temporary folder: it shows the chosen account, a change
// writes that account only, a burst of colour steps writes once, and a refused write shows.
#include <gtest/gtest.h>

#include <QColorDialog>

#include "AccountTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KPopUpButton.h"
#include "settings/accounts/ComposerTab.h"
#include "settings/accounts/ConfigController.h"
#include "support/InstallKeyForTesting.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// Runs the main queue until the condition holds, and returns false when 30 seconds pass first. The
// tab hands its writes to a background worker, so the tests wait here on busy(), writes() or
// errorText() instead of sleeping.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

// Members are built in this order and destroyed in reverse: env has to exist before the registry
// opens, and it goes last, after everything that uses its folder.
struct Tab {
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  AccountModelPtr one, two;
  ComposerTab* tab = nullptr;
  Tab() {
    for (const char* mail : {"one@example.org", "two@example.org"})
      EXPECT_TRUE(registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(accountstest::imapProvider(QString::fromLatin1(mail)))));
    one = registry->GetModelForMail(QStringLiteral("one@example.org"));
    two = registry->GetModelForMail(QStringLiteral("two@example.org"));
    // This changes the model in memory and nothing here stores it, so a second registry still
    // reads the defaults for this account. The first test relies on that difference.
    two->updateSettings([](AccountSettings& s) {
      s.textOnlyxyz = 1;
      s.rtl = true;
      s.replyMode = 2;
    });
    AccountSheetPorts ports;
    ports.worker = ConcurrentQueue::global(QueuePriority::Background);
    const auto r = registry;
    ports.registry = [r] { return r; };
    tab = new ComposerTab(QRectF(0, 0, 540, 430), config, ports);
    config->selectedConfigAcc().set(one);
    tab->Refresh();
  }
  ~Tab() {
    // A write still under way would outlive the tab and the registry behind it. The result is
    // ignored, so after the time limit the tab is deleted all the same.
    pump([&] { return !tab->busy(); });
    delete tab;
  }
  AccountSettings stored(const QString& mail) {
    // A second registry opened with the same key reads what was really stored, where the first one
    // would answer from its models in memory.
    const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    return again->GetModelForMail(mail)->settings();
  }
};

TEST(ComposerTab, ItShowsTheChosenAccountAndWritesOnlyThatOne) {
  Tab t;
  EXPECT_EQ(t.tab->popBoxComposerTypeBtn->selectedTag(), 0);
  EXPECT_EQ(t.tab->rtl->state(), kOffState);
  t.config->selectedConfigAcc().set(t.two);
  t.tab->Refresh();
  EXPECT_EQ(t.tab->popBoxComposerTypeBtn->selectedTag(), 1);
  EXPECT_EQ(t.tab->rtl->state(), kOnState);
  EXPECT_EQ(t.tab->popreplyOptionsBtn->selectedTag(), 2);

  t.config->selectedConfigAcc().set(t.one);
  t.tab->Refresh();
  t.tab->useSignatureReplyBut->performClick();
  t.tab->popBoxComposerTypeBtn->pickItemAtIndex(2);
  // Two changes were made, so writes() > 0 alone could hold after the first; waiting for the tab
  // to be idle as well covers both.
  ASSERT_TRUE(pump([&] { return !t.tab->busy() && t.tab->writes() > 0; }));
  const AccountSettings one = t.stored("one@example.org");
  EXPECT_FALSE(one.useSignatureReply);
  EXPECT_EQ(one.textOnlyxyz, 2);
  const AccountSettings two = t.stored("two@example.org");
  EXPECT_EQ(two.textOnlyxyz, 0) << "the other account's row is not written (its change was in memory only)";
  EXPECT_TRUE(two.useSignatureReply);
}

TEST(ComposerTab, SixtyColourStepsWriteOnceTheyHaveSettled) {
  Tab t;
  // The well's chooser, as a drag through it reports each step.
  t.tab->colorWellDefaultFont->activate();
  QColorDialog* chooser = t.tab->window()->findChild<QColorDialog*>();
  ASSERT_TRUE(chooser);
  // The loop never gives control back to the main queue, so no write can finish between two steps.
  // Red runs from 0 to 59 * 4 = 236, and that last value is the one expected in the store.
  for (int i = 0; i < 60; ++i) emit chooser->colorSelected(QColor(i * 4, 10, 20));
  chooser->close();
  ASSERT_TRUE(pump([&] { return t.tab->writes() > 0 && !t.tab->busy(); }));
  EXPECT_EQ(t.tab->writes(), 1);
  EXPECT_EQ(t.stored("one@example.org").customColorFontHtml, QColor(59 * 4, 10, 20));
}

TEST(ComposerTab, AReadOnlyAccountsDbShowsTheErrorLine) {
  Tab t;
  // SQLite then refuses every write on this connection while reads still work, so the failure
  // comes from the store itself.
  ASSERT_TRUE(t.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
  t.tab->rtl->performClick();
  ASSERT_TRUE(pump([&] { return !t.tab->errorText().isEmpty(); }));
  EXPECT_TRUE(t.tab->errorText().startsWith("The account's settings could not be stored: ")) << t.tab->errorText().toStdString();
  EXPECT_TRUE(t.tab->errorText().contains("readonly")) << "in the store's words";
  ASSERT_TRUE(t.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));
}

}  // namespace
}  // namespace skylark
