// The outbox's share of the accounts' redo.
#include "send/OutboxRedoSink.h"

#include "accounts/AccountModel.h"
#include "send/OutboxScheduler.h"

namespace skylark {

void OutboxRedoSink::RedoDraft(const std::shared_ptr<AccountModel>& account) {
  if (before_) before_->RedoDraft(account);
  // An empty std::function throws when called, so a sink built without a drafts redo skips this.
  if (drafts_ && account) drafts_(account->rowid());
}

void OutboxRedoSink::RedoSend(const std::shared_ptr<AccountModel>& account) {
  if (before_) before_->RedoSend(account);
  // Holding the shared_ptr keeps the scheduler alive through the call; wake() only queues a tick.
  if (const auto s = scheduler_ ? scheduler_() : nullptr) s->wake();
}

void OutboxRedoSink::RedoOperations(const std::shared_ptr<AccountModel>& account) {
  if (before_) before_->RedoOperations(account);
}

void OutboxRedoSink::NetworkReturned(const std::shared_ptr<AccountModel>& account) {
  if (before_) before_->NetworkReturned(account);
  // A null account becomes 0, which retryWaiting() takes as every account, not none.
  if (const auto s = scheduler_ ? scheduler_() : nullptr) s->networkReturned(account ? account->rowid() : 0);
}

void OutboxRedoSink::ConnectionsStarted(const std::shared_ptr<AccountModel>& account) {
  if (before_) before_->ConnectionsStarted(account);
  // accountConnected() compares row ids exactly, so 0 would not mean every account here; a null
  // account is skipped.
  if (const auto s = scheduler_ ? scheduler_() : nullptr; s && account) s->accountConnected(account->rowid());
}

}  // namespace skylark
