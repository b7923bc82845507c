// Every tab of the account sheet that stores a change at once, over a registry whose Accounts.db
// refuses writes: the refusal is said in the tab, in the store's words, the control and the
// account show the stored value again, and the next opening reads that value.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/ComposerTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/MappingTab.h"
#include "settings/accounts/MoreTab.h"
#include "store/DbAccount.h"
#include "support/InstallKeyForTesting.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

struct Case {
  const char* tab;
  // Makes the tab over the ports; answers the switch to click and the tab's error line.
  std::function<std::pair<KCheckBox*, KTextField*>(FlippedView** made, std::shared_ptr<ConfigController>, AccountSheetPorts)> make;
  bool AccountSettings::*field;
};

template <class Tab, class Line>
std::function<std::pair<KCheckBox*, KTextField*>(FlippedView**, std::shared_ptr<ConfigController>, AccountSheetPorts)> tab(
    KCheckBox* Tab::*box, Line line) {
  return [box, line](FlippedView** made, std::shared_ptr<ConfigController> config, AccountSheetPorts ports) {
    auto* t = new Tab(QRectF(0, 0, 540, 440), std::move(config), std::move(ports));
    *made = t;
    t->Refresh();
    return std::make_pair(t->*box, t->*line);
  };
}

TEST(RefusedAccountSave, EachTabSaysWhyAndShowsTheStoredValueAgain) {
  const Case cases[] = {
      {"Mapping", tab(&MappingTab::copySentBtn, &MappingTab::saveLine), &AccountSettings::copySent},
      {"More", tab(&MoreTab::idleBtn, &MoreTab::saveLine), &AccountSettings::preferenceIdle},
      {"Advanced", tab(&AdvancedTab::unifiedInboxButton, &AdvancedTab::saveLine), &AccountSettings::partyUnified},
      {"Composer", tab(&ComposerTab::rtl, &ComposerTab::errorLine), &AccountSettings::rtl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    AccountEnv env;
    auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    ASSERT_TRUE(registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(accountstest::imapProvider(QStringLiteral("one@example.org")))));
    const AccountModelPtr account = registry->GetModelForMail(QStringLiteral("one@example.org"));
    const bool stored = account->settings().*c.field;
    auto config = std::make_shared<ConfigController>();
    config->selectedConfigAcc().set(account);
    AccountSheetPorts ports;
    ports.worker = ConcurrentQueue::global(QueuePriority::Background);
    ports.registry = [registry] { return registry; };
    FlippedView* view = nullptr;
    const auto [box, line] = c.make(&view, config, ports);
    ASSERT_TRUE(box && line);
    ASSERT_TRUE(line->isHidden());

    ASSERT_TRUE(registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
    box->performClick();
    EXPECT_EQ(account->settings().*c.field, !stored) << "the change is in the account at once";
    ASSERT_TRUE(pump([line = line] { return !line->isHidden(); }));
    EXPECT_TRUE(line->stringValue().contains(QStringLiteral("readonly"))) << line->stringValue().toStdString();
    EXPECT_EQ(account->settings().*c.field, stored) << "the refused change is taken back";
    EXPECT_EQ(box->state(), stored ? kOnState : kOffState) << "the switch shows the stored value";
    ASSERT_TRUE(registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));

    // The next opening reads what the record holds.
    const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    EXPECT_EQ(again->GetModelForMail(QStringLiteral("one@example.org"))->settings().*c.field, stored);

    // A write the record takes clears the line.
    box->performClick();
    ASSERT_TRUE(pump([line = line] { return line->isHidden(); }));
    const auto third = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    EXPECT_EQ(third->GetModelForMail(QStringLiteral("one@example.org"))->settings().*c.field, !stored);
    delete view;
  }
}

}  // namespace
}  // namespace skylark
