// The count of an account's load work and the end the quit gives it.
#include "accounts/AccountLoadWork.h"

namespace skylark {

AccountLoadWork::Ticket::Ticket(std::shared_ptr<AccountModel> account, std::shared_ptr<AccountLoadWork> work)
    : account_(std::move(account)), work_(std::move(work)) {}

AccountLoadWork::Ticket::~Ticket() {
  // Done outside the lock, because dropping the last reference runs the account's destructor.
  account_.reset();
  {
    std::lock_guard lock(work_->mutex_);
    --work_->held_;
  }
  work_->changed_.notify_all();
}

bool AccountLoadWork::Ticket::endedWithin(std::chrono::milliseconds time) const {
  std::unique_lock lock(work_->mutex_);
  // The predicate keeps the wait going when another ticket's end wakes it; only ended_ or the
  // timeout finishes it.
  return work_->changed_.wait_for(lock, time, [this] { return work_->ended_; });
}

std::shared_ptr<AccountLoadWork::Ticket> AccountLoadWork::take(const std::shared_ptr<AccountLoadWork>& work,
                                                               std::shared_ptr<AccountModel> account) {
  if (!work || !account) return nullptr;
  {
    // The test and the count share one lock with end(), so once end() has returned, no new ticket
    // can be counted.
    std::lock_guard lock(work->mutex_);
    if (work->ended_) return nullptr;
    ++work->held_;
  }
  return std::shared_ptr<Ticket>(new Ticket(std::move(account), work));
}

void AccountLoadWork::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool AccountLoadWork::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool AccountLoadWork::busy() const {
  std::lock_guard lock(mutex_);
  return held_ > 0;
}

}  // namespace skylark
