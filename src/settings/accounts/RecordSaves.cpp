// A tab's writes of the account record, and the way back when one is refused.
#include "settings/accounts/RecordSaves.h"

#include "accounts/AccountsController.h"
#include "accounts/ProviderModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

RecordSaves::Kept RecordSaves::capture(const AccountModel& account) {
  Kept k;
  k.settings = account.settings();
  if (const ProviderPtr p = account.provider()) k.keyProvider = p->keyProvider();
  return k;
}

void RecordSaves::restore(AccountModel& account, const Kept& kept) {
  account.updateSettings([&kept](AccountSettings& s) { s = kept.settings; });
  if (const ProviderPtr p = account.provider(); p && p->keyProvider() != kept.keyProvider) p->setKeyProvider(kept.keyProvider);
}

Error RecordSaves::store(AccountsController& registry, const AccountModelPtr& account, bool notify) {
  if (registry.UpdateAccountModel(account, notify, false)) return {};
  if (Error why = registry.lastError()) return why;
  return Error(kSkylarkErrorDomain, 7, QStringLiteral("The account's settings could not be stored"));
}

RecordSaves::RecordSaves(std::shared_ptr<DispatchQueue> worker, std::function<std::shared_ptr<AccountsController>()> registry, Ended ended)
    : worker_(std::move(worker)), registry_(std::move(registry)), ended_(std::move(ended)) {}

void RecordSaves::willChange(const AccountModelPtr& account) {
  if (!account) return;
  State& s = states_[account.get()];
  if (s.pending == 0) s.stored = capture(*account);
}

bool RecordSaves::save(const AccountModelPtr& account, bool notify, std::function<void()> work, std::function<void()> after) {
  if (!account || !worker_) return false;
  ++states_[account.get()].pending;
  ++pending_;
  std::weak_ptr<bool> alive = alive_;
  // The tab outlives none of its blocks: `this` is reached only while `alive` says it stands.
  worker_->async([this, alive, account, notify, registry = registry_, work = std::move(work), after = std::move(after)] {
    if (work) work();
    // What this write stores, taken before it: the way back of a later write that is refused.
    const Kept written = capture(*account);
    const auto r = registry ? registry() : nullptr;
    const Error error = r ? store(*r, account, notify) : Error();
    MainQueue::shared()->async([this, alive, account, written, error, after] {
      if (after) after();
      if (!alive.lock()) return;
      --pending_;
      State& s = states_[account.get()];
      --s.pending;
      s.last = error;
      if (error.ok()) s.stored = written;
      if (s.pending > 0) return;
      // Every write writes the whole record: the last one's answer says what the record holds.
      const Error last = s.last;
      if (!last.ok()) restore(*account, s.stored);
      states_.remove(account.get());
      if (ended_) ended_(account, last);
    });
  });
  return true;
}

}  // namespace skylark
