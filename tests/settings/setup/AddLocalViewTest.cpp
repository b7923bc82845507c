// The offline-account sheet: a blank name shows the mark and keeps the sheet; a name is trimmed
// into the user name and the address; another letter case of a registered name is refused; the
// account is registered before it starts; Return is Done and Escape is Cancel.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/ProviderController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/setup/AddLocalView.h"
#include "settings/setup/OfflineAccount.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

struct Offline {
  accountstest::AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  QStringList errors, started;
  int added = 0;
  QPointer<Panel> panel;

  Offline() {
    AddLocalView::Delegate d;
    d.registry = [r = registry] { return r; };
    d.start = [this](const AccountModelPtr& a) {
      // Registered before anything starts.
      started << (registry->GetModelForMail(a->mail()) ? a->mail() : QStringLiteral("unregistered"));
    };
    d.postError = [this](const QString& e) { errors << e; };
    d.added = [this](const Registration&) { ++added; };
    panel = AddLocalView::ShowLocalAccount(d);
  }
  AddLocalView* view() const { return static_cast<AddLocalView*>(panel->contentView()); }
  bool closed() {
    return MainQueue::shared()->pumpUntil([&] { return !panel || !panel->isVisible(); }, std::chrono::seconds(10));
  }
  void key(int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &e);
  }
};

TEST(AddLocalView, ABlankNameShowsTheMarkAndKeepsTheSheet) {
  Offline f;
  f.view()->nameField->setStringValue(QStringLiteral("   "));
  f.key(Qt::Key_Return);
  EXPECT_FALSE(f.view()->kpiName->isHidden());
  EXPECT_TRUE(f.panel->isVisible());
  EXPECT_TRUE(f.registry->RealAccountsWithDisabled().isEmpty());
  // A name no address can hold: the mark too, the sheet stays.
  f.view()->nameField->setStringValue(QStringLiteral("old letters"));
  f.key(Qt::Key_Return);
  EXPECT_FALSE(f.view()->kpiName->isHidden());
  EXPECT_TRUE(f.panel->isVisible());
  EXPECT_TRUE(f.registry->RealAccountsWithDisabled().isEmpty());
  EXPECT_TRUE(f.errors.isEmpty());
  // A name then, and Return again: the mark goes, the account is made, the sheet closes.
  f.view()->nameField->setStringValue(QStringLiteral("  Notes  "));
  f.view()->descField->setStringValue(QStringLiteral(" Old letters "));
  f.key(Qt::Key_Return);
  EXPECT_TRUE(f.view()->kpiName->isHidden());
  ASSERT_TRUE(f.closed());
  const QString mail = QStringLiteral("Notes@") + OfflineAccount::localDomain();
  const AccountModelPtr a = f.registry->GetModelForMail(mail);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->provider()->userName(), QStringLiteral("Notes"));
  EXPECT_EQ(a->provider()->descriptionName(), QStringLiteral("Old letters"));
  EXPECT_EQ(a->provider()->keyProvider(), 300);
  EXPECT_TRUE(a->isLocal());
  EXPECT_EQ(f.started, QStringList{mail});
  EXPECT_EQ(f.added, 1);
  EXPECT_TRUE(f.errors.isEmpty());
  // The table's own row is untouched.
  EXPECT_TRUE(ProviderController::shared().GetProviderModelForKey(300)->mail().isEmpty());
}

TEST(AddLocalView, AnotherLetterCaseOfARegisteredNameIsRefused) {
  Offline f;
  auto first = OfflineAccount::check(*f.registry, QStringLiteral("notes"), {});
  ASSERT_EQ(first.check, OfflineAccount::Check::Ready);
  ASSERT_TRUE(OfflineAccount::add(*f.registry, first.provider, {}));
  f.view()->nameField->setStringValue(QStringLiteral("NOTES"));
  f.view()->Done();
  ASSERT_TRUE(f.closed());
  EXPECT_EQ(f.errors, QStringList{QStringLiteral("Account already exists")});
  EXPECT_EQ(f.registry->RealAccountsWithDisabled().size(), 1);
  EXPECT_TRUE(f.started.isEmpty());
}

TEST(AddLocalView, EscapeCancelsAndChangesNothing) {
  Offline f;
  f.view()->nameField->setStringValue(QStringLiteral("Notes"));
  f.key(Qt::Key_Escape);
  ASSERT_TRUE(f.closed());
  EXPECT_TRUE(f.registry->RealAccountsWithDisabled().isEmpty());
  EXPECT_TRUE(f.errors.isEmpty());
}

}  // namespace
}  // namespace skylark
