// The pieces the controller starts and stops, one call a step, so the order lives in one place
// (LogicCore) and a test can stand in for every piece. StandardLogicParts is the program's.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountsController;
class ImapAccountBackend;
class Logic;
class PreferenceModel;

class LogicParts {
 public:
  virtual ~LogicParts() = default;

  // ---- Start ----
  // Application information, date formatters, the image cache: the shared instances made first.
  virtual void createSharedInstances() = 0;
  virtual void startReachability() = 0;
  // Points the mail framework's temporary files at `tmp`.
  virtual void setMailTemp(const QString& tmp) = 0;
  // Opens Local.db in `folder` and makes its tables.
  virtual Error openLocalDb(const QString& folder) = 0;
  virtual std::shared_ptr<PreferenceModel> loadPrefs(const std::shared_ptr<Logic>& logic) = 0;
  virtual void createLogger() = 0;
  // Opens the account database and loads every account; null when it cannot be opened.
  virtual std::shared_ptr<AccountsController> createRegistry() = 0;
  virtual void startLogger() = 0;

  // ---- After start ----
  // The enabled accounts, local ones included, without the aggregate.
  virtual QList<AccountModelPtr> accountsToLoad() = 0;
  virtual bool isLoaded(const AccountModelPtr& account) = 0;
  // Runs `block` once the account has loaded (at once when it has), on any thread.
  virtual void whenLoaded(const AccountModelPtr& account, std::function<void()> block) = 0;
  // Starts the account's connections; returns at once.
  virtual void startConnections(const AccountModelPtr& account) = 0;
  // The extensions' account list.
  virtual void saveAccountsForExtensions() = 0;
  // The back end an IMAP account syncs through, for the message commands and the refresh; null
  // (the default) where no back end is reached.
  virtual std::shared_ptr<ImapAccountBackend> imapBackend(const AccountModelPtr& /*account*/) { return nullptr; }
  // The queue of outgoing mail that Trash in Sending reaches; the named stand-in where the
  // program has none.
  virtual std::shared_ptr<SendingQueuePart> sendingQueue() { return std::make_shared<NoSendingQueue>(); }

  // ---- Stop ----
  virtual void exitPreferences() = 0;
  // Saves the account order; `done` runs when it is on disk (any thread).
  virtual void saveAccountOrder(std::function<void()> done) = 0;
  virtual void saveSplit() = 0;
  // Every account of the registry, the aggregate included.
  virtual QList<AccountModelPtr> accountsToClose() = 0;
  virtual bool accountStarted(const AccountModelPtr& account) = 0;
  // Ends the accounts' load work (a message index being built, connection loads queued or
  // running: their pools stop) and waits for it, serving the main queue meanwhile, so nothing a
  // load runs outlives the pools, stores and shared instances it reaches.
  virtual void endLoads(const QList<AccountModelPtr>& accounts) = 0;
  // Stops the account's pool and server work, waiting for it.
  virtual void stopConnections(const AccountModelPtr& account) = 0;
  virtual void closeOperations() = 0;
  // Lets the body prefetch go while everything it reads still lives, before the accounts close;
  // the composition root owns it (nothing where none runs).
  virtual void endBodyPrefetch() {}
  // Removes placeholder messages (unless `dirty`), then closes the store; waits for its queues.
  // Both closings answer an error when a file may not hold everything written to it.
  virtual Error closeAccount(const AccountModelPtr& account, bool dirty) = 0;
  virtual Error closeLocalDb() = 0;
  virtual void stopLogger() = 0;
};

}  // namespace skylark
