// The accounts' redo as the outbox hears it: the 120-s timer of each account only wakes the
// scheduler, which sends what its stored due times say (it never sends by itself), and the network
// coming back makes the messages that failed on the way go at once, and an account whose connections
// come up gets the copies and searches that waited for them; the drafts' redo finishes uploads a
// kill interrupted. The rest goes on to the sink
// installed before.
#pragma once

#include <functional>
#include <memory>

#include "accounts/AccountServices.h"

namespace skylark {

class OutboxScheduler;

class OutboxRedoSink final : public RedoSink {
 public:
  // `scheduler`: the outbox's, or none while it is not open (then the outbox has nothing to do).
  // `drafts`: the outbox's redo of the account's drafts (by its row id), when it has one.
  OutboxRedoSink(std::shared_ptr<RedoSink> before, std::function<std::shared_ptr<OutboxScheduler>()> scheduler,
                 std::function<void(qint64 accRowId)> drafts = {})
      : before_(std::move(before)), scheduler_(std::move(scheduler)), drafts_(std::move(drafts)) {}
  void RedoDraft(const std::shared_ptr<AccountModel>& account) override;
  void RedoSend(const std::shared_ptr<AccountModel>& account) override;
  void RedoOperations(const std::shared_ptr<AccountModel>& account) override;
  void NetworkReturned(const std::shared_ptr<AccountModel>& account) override;
  void ConnectionsStarted(const std::shared_ptr<AccountModel>& account) override;

 private:
  std::shared_ptr<RedoSink> before_;
  std::function<std::shared_ptr<OutboxScheduler>()> scheduler_;
  std::function<void(qint64)> drafts_;
};

}  // namespace skylark
