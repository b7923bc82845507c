// A program's account and operation history kept under one folder, so that a second process (the
// restart after a kill -9) finds both again: the kill tests' two lives of the program.
#pragma once

#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <atomic>
#include <functional>

#include "ImapLiveAccount.h"
#include "accounts/AccountModel.h"
#include "ops/Operations.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark::testing {

struct StoredProgram {
  accountstest::AccountEnv env;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ImapAccountObject> account;
  std::shared_ptr<Operations> history;
  std::shared_ptr<DbQuill> local;  // the program's Local.db, which holds the history

  // The history under `root`, loaded before any account starts.
  void openHistory(const QString& root) {
    env.install([&](AccountServices& s) {
      s.clock = clock;
      s.dataRoot = root + QStringLiteral("/data");
    });
    local = DbQuill::initWithName(QStringLiteral("Local"), root, false);
    StoreSchema::InitLocalDb(*local);
    history = Operations::create(local, UndoStack::create(clock), nullptr, clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  }
  // The account of test user `user` with what it stored loaded; no server reached yet.
  bool openAccount(int user, ImapAccountObject::Neighbours neighbours,
                   accountstest::Instance instance = accountstest::Instance::Main) {
    const AccountModelPtr model = accountstest::serverAccount(user, false, instance);
    account = std::make_shared<ImapAccountObject>(std::move(neighbours));
    account->setProvider(model->provider());
    account->updateSettings([](AccountSettings& s) {
      s.inboxRefreshTimex = 0;
      s.foldersRefreshTimex = 0;
      s.preferenceIdle = false;
    });
    if (!account->CreateAccount() || !account->OpenStore().ok()) return false;
    std::atomic<bool> loaded{false};
    account->LoadAccount(true, [&] { loaded = true; });
    if (!waitFor([&] { return loaded.load(); })) return false;
    OpModel::setAccountResolver([this](qint64) { return AccountModelPtr(account); });
    return true;
  }
  bool connect() {
    account->LoadConnectionInternal();
    return account->backend() && account->backend()->FoldersPoll().ok();
  }
  ~StoredProgram() {
    OpModel::setAccountResolver({});
    if (history) history->store().flush();
    if (!account) return;
    account->StopUpdate();
    account->StopConnections();
    EXPECT_TRUE(account->CloseDb().ok());
  }
  bool waitFor(const std::function<bool()>& done, int seconds = 90) const { return waitMovingClock(*clock, done, seconds); }
};

}  // namespace skylark::testing
