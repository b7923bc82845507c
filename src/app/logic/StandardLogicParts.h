// The program's own start and stop steps: the shared instances, the local database, the
// preferences, the logger, the account registry with the accounts' connections, and their closing.
#pragma once

#include <memory>

#include "app/logic/LogicParts.h"

namespace skylark {

class DbQuill;

class StandardLogicParts : public LogicParts {
 public:
  // The registry is the composition root's (with the account services the accounts start
  // with): made when the start-up reaches it, after the logger and before the accounts load.
  explicit StandardLogicParts(std::function<std::shared_ptr<AccountsController>()> makeRegistry);
  ~StandardLogicParts() override;

  void createSharedInstances() override;
  void startReachability() override;
  void setMailTemp(const QString& tmp) override;
  Error openLocalDb(const QString& folder) override;
  std::shared_ptr<PreferenceModel> loadPrefs(const std::shared_ptr<Logic>& logic) override;
  void createLogger() override;
  std::shared_ptr<AccountsController> createRegistry() override;
  void startLogger() override;

  QList<AccountModelPtr> accountsToLoad() override;
  bool isLoaded(const AccountModelPtr& account) override { return account->loaded(); }
  void whenLoaded(const AccountModelPtr& account, std::function<void()> block) override;
  void startConnections(const AccountModelPtr& account) override;
  void saveAccountsForExtensions() override;
  std::shared_ptr<ImapAccountBackend> imapBackend(const AccountModelPtr& account) override;

  void exitPreferences() override;
  void saveAccountOrder(std::function<void()> done) override;
  void saveSplit() override {}
  QList<AccountModelPtr> accountsToClose() override;
  bool accountStarted(const AccountModelPtr& account) override;
  void endLoads(const QList<AccountModelPtr>& accounts) override;
  void stopConnections(const AccountModelPtr& account) override;
  void closeOperations() override {}
  Error closeAccount(const AccountModelPtr& account, bool dirty) override;
  Error closeLocalDb() override;
  void stopLogger() override;

  std::shared_ptr<DbQuill> dbLocalData() const { return local_; }

 private:
  std::function<std::shared_ptr<AccountsController>()> makeRegistry_;
  std::shared_ptr<DbQuill> local_;
  std::shared_ptr<PreferenceModel> prefs_;
  std::shared_ptr<AccountsController> registry_;
};

}  // namespace skylark
