// Builds the set-up for the running program: the controller over the on-screen panels, the
// program's checks and the registry, with the sheet's delegate wired to the controller.
#pragma once

#include <functional>
#include <memory>

#include "settings/setup/AddAccountController.h"
#include "settings/setup/SetupPanels.h"

namespace skylark {

class AccountsController;

struct AddAccountSetup {
  struct Hooks {
    std::function<std::shared_ptr<AccountsController>()> registry;
    std::function<void()> showMainWindow;
    std::function<void()> terminate;
    std::function<void()> firstPaint;
    // Tests: checks, detection and waits of their own.
    std::shared_ptr<SetupChecks> checks;
    std::function<qint64(const ProviderModel&)> providerType;
    std::optional<std::chrono::milliseconds> shortWait, longWait;
    AccountRegistration::Starter start;
    // Exchange can be chosen once its back end is installed.
    bool exchangeAvailable = false;
    std::function<void(const QString&)> usageEvent;
    // "Import Accounts": opens the import window of the other editions (the set-up hides first).
    std::function<void()> importAccounts;
  };
  std::shared_ptr<AddAccountController> controller;
  std::shared_ptr<SetupPanels> panels;

  static AddAccountSetup make(Hooks hooks);
};

}  // namespace skylark
