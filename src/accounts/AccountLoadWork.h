// The background work of an account's load (its message index after the store opened, a
// connection load queued or running), counted so the quit can end it and wait for it before the
// stores and the shared instances it reaches go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace skylark {

class AccountModel;

class AccountLoadWork {
 public:
  // Held by one piece of the work for as long as it may run. It holds the account and lets go of
  // it before the piece counts as ended: a quit that saw the count fall to nothing holds the
  // account's last reference on its own thread, never a worker.
  class Ticket {
   public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    const std::shared_ptr<AccountModel>& account() const { return account_; }
    // Waits `time`, cut short when the loads end; true when they ended.
    bool endedWithin(std::chrono::milliseconds time) const;

   private:
    friend class AccountLoadWork;
    Ticket(std::shared_ptr<AccountModel> account, std::shared_ptr<AccountLoadWork> work);
    std::shared_ptr<AccountModel> account_;
    std::shared_ptr<AccountLoadWork> work_;
  };

  // A ticket for `account`'s next piece of work; null once the loads ended.
  static std::shared_ptr<Ticket> take(const std::shared_ptr<AccountLoadWork>& work, std::shared_ptr<AccountModel> account);
  // No piece starts from now on; the waits of those queued are cut short.
  void end();
  bool ended() const;
  // A piece holds its ticket (queued or running).
  bool busy() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int held_ = 0;
  bool ended_ = false;
};

}  // namespace skylark
