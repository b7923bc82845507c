// The account's connection start: its pool, the first round or folder-list update, the update
// cycle, and what a refused password does to the account.
#include <QDebug>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountDirectory.h"
#include "accounts/SLQueue.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"

namespace skylark {

std::shared_ptr<SLQueue> AccountModel::connQueue() const {
  std::lock_guard l(poolMutex_);
  return connQueue_;
}

qint64 AccountModel::PoolSize(qint64 registryWeight) const {
  if (isPopAccount() || isLocal()) return 1;
  return registryWeight > 70 ? 2 : 3;
}

void AccountModel::LoadConnectionInternal() {
  if (!enabled()) return;
  // Held to the end: the quit waits for it before the pools, stores and shared instances go.
  const auto ticket = beginLoadWork();
  if (!ticket) return;
  auto self = shared_from_this();
  ++loads_;
  struct LoadEnds {
    std::atomic<int>& loads;
    ~LoadEnds() { --loads; }
  } ends{loads_};
  const auto registry = AccountDirectory::shared();
  std::shared_ptr<SLQueue> old;
  std::uint64_t stops = 0;
  {
    std::lock_guard l(poolMutex_);
    stops = stops_;
    old.swap(connQueue_);
  }
  // Two pools of one account would log in twice and fight over the same folders.
  if (old) old->Stop();
  auto pool = SLQueue::initWithMax(PoolSize(registry ? registry->manageThreadCount() : 0), self);
  {
    std::lock_guard l(poolMutex_);
    // A stop that came while the pool was made wins: the account stays stopped.
    if (stops_ == stops) connQueue_ = pool;
  }
  if (connQueue() != pool) {
    pool->Stop();
    return;
  }
  pool->StartQueue();
  needsPassword_ = false;
  StartConnections();
  if (const auto services = AccountServices::shared(); services && services->redo) services->redo->ConnectionsStarted(self);
  // Marks the account started unless it was stopped since this load began; a stop arriving
  // during the first round or the folder update ends the load there.
  const auto markStarted = [this, stops] {
    std::lock_guard l(poolMutex_);
    if (stops_ != stops) return false;
    started_ = true;
    return true;
  };
  bool ranFirstRound = false;
  if (settings().firstRound) {
    UpdateAccFolders();
    if (!markStarted()) return;
    if (Error e = FirstRoundFetch()) {
      // Kept for the next start: the first round did not get through.
      qWarning("[***ERROR***] LoadConnection firstRound %s %s", qPrintable(e.description), qPrintable(mail()));
    } else {
      updateSettings([](AccountSettings& s) { s.firstRound = false; });
      if (registry) registry->UpdateAccountModel(self, false);
    }
    if (!markStarted()) return;
    for (const FolderPtr& f : AllFolders()) f->UpdateUnread();
    ranFirstRound = true;
  }
  if (!markStarted()) return;
  if (!ranFirstRound) {
    UpdateAccFolders();
    for (const FolderPtr& f : AllFolders()) f->UpdateUnread();
  }
  StartUpdateFetch();
}

std::shared_ptr<AccountLoadWork::Ticket> AccountModel::beginLoadWork() {
  return AccountLoadWork::take(loadWork_, shared_from_this());
}

void AccountModel::EndLoads() {
  loadWork_->end();
  StopConnections();
}

void AccountModel::StopConnections() {
  std::shared_ptr<SLQueue> pool;
  {
    std::lock_guard l(poolMutex_);
    ++stops_;
    pool.swap(connQueue_);
    started_ = false;
  }
  if (pool) pool->Stop();
}

void AccountModel::StartUpdateFetch() {
  if (!started()) return;
  // Weak: an account let go meanwhile (removed, a test's end) is not kept alive by its own start.
  std::weak_ptr<AccountModel> weak = weak_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([weak] {
    auto self = weak.lock();
    if (!self || !self->started()) return;
    self->StartUpdate();
    self->StartFetch();
  });
}

void AccountModel::NeedsPassword(const Error& error) {
  if (needsPassword_.exchange(true)) return;
  qWarning("[***ERROR***] needs password %s %s", qPrintable(error.description), qPrintable(mail()));
  directlyInError(error);
  AccountServices::alert(QStringLiteral("Enter the Password for the Account \"%1\"").arg(mail()));
}

void AccountModel::StartConnections() {
  if (auto pool = connQueue()) pool->RefreshConnections();
}

Error AccountModel::FirstRoundFetch() { return {}; }

}  // namespace skylark
