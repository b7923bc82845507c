// The IMAP account object: the back end made when the connections start, the update cycle's
// timers, and the operation and rule hooks handed to the back end.
#include "backends/imap/ImapAccountObject.h"

#include <chrono>

#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountServices.h"
#include "accounts/CTCoreAccountImap.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapMessageOperations.h"
#include "backends/imap/ImapRuleActions.h"
#include "core/LogSink.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

// Ties an IMAP account to its back end, message operations and rule actions, which
// StartConnections makes together under mutex_. Other methods take a shared copy under that lock
// and call it after releasing it, so a long server wait never holds the mutex. Three timers and
// the older-mail fetch drive the back end from their own serial queues, holding the account only
// weakly between runs. While the back end is absent, folder calls fail or do nothing, and
// operation models are set to scheduled.
std::shared_ptr<ImapAccountObject> imapSelf(const std::weak_ptr<AccountModel>& weak) {
  return std::dynamic_pointer_cast<ImapAccountObject>(weak.lock());
}

// A poll interval: zero or negative makes a 60 s timer (whose firings do nothing at zero).
std::chrono::seconds every(qint64 seconds) { return std::chrono::seconds(seconds > 0 ? seconds : 60); }

}  // namespace

// The factory captures the neighbours by value, so each account made later gets its own copy of
// the set given here.
void ImapAccountObject::Install(const InstallKey& key, Neighbours neighbours) {
  AccountModel::RegisterKind(key, AccountKind::Imap,
                             [neighbours] { return std::make_shared<ImapAccountObject>(neighbours); });
}

void ImapAccountObject::Uninstall(const InstallKey& key) { AccountModel::RegisterKind(key, AccountKind::Imap, nullptr); }

// Four queues, because the back end's calls block until the pool has run them: an IDLE or a long
// fetch on a shared serial queue would hold up the inbox and folder polls.
ImapAccountObject::ImapAccountObject(Neighbours neighbours)
    : neighbours_(std::move(neighbours)),
      idleQueue_(SerialQueue::create(QStringLiteral("imap.idle"), QueuePriority::Background)),
      inboxQueue_(SerialQueue::create(QStringLiteral("imap.inbox"), QueuePriority::Background)),
      foldersQueue_(SerialQueue::create(QStringLiteral("imap.folders"), QueuePriority::Background)),
      fetchQueue_(SerialQueue::create(QStringLiteral("imap.fetch"), QueuePriority::Background)) {}

// By now the weak pointers in the timer and fetch blocks no longer lock, so a block that still
// fires returns without touching the account.
ImapAccountObject::~ImapAccountObject() { StopUpdate(); }

std::shared_ptr<ImapAccountBackend> ImapAccountObject::backend() const {
  std::lock_guard l(mutex_);
  return backend_;
}

std::shared_ptr<ImapMessageOperations> ImapAccountObject::operations() const {
  std::lock_guard l(mutex_);
  return operations_;
}

void ImapAccountObject::StartConnections() {
  AccountModel::StartConnections();
  std::lock_guard l(mutex_);
  // Repeated calls keep the back end already made. A call that finds the store closed makes
  // nothing, and a later call can still do it.
  if (backend_ || !storeOpen() || !store()) return;
  if (!neighbours_.sync || !neighbours_.operations)
    SystemLog(kLogWordError, QStringLiteral("The IMAP back end of %1 starts without its neighbours: what it finds reaches no one").arg(mail()));
  // shared_from_this needs an account owned by a shared_ptr, as the registered factory makes it.
  const AccountModelPtr self = shared_from_this();
  backend_ = std::make_shared<ImapAccountBackend>(self, neighbours_.sync);
  // The operations take a reference to the back end, so it is made first. The back end gets them
  // through setOperations, which keeps only a weak pointer, so the two do not own each other.
  operations_ = std::make_shared<ImapMessageOperations>(self, *backend_, neighbours_.operations);
  backend_->setOperations(operations_);
  rules_ = std::make_shared<ImapRuleActions>(self, neighbours_.operations);
}

void ImapAccountObject::UpdateAccFolders() {
  AccountModel::UpdateAccFolders();
  if (const auto b = backend()) {
    // Waits for the pool to run the listing; a failure is only logged, as this method returns
    // nothing.
    if (Error e = b->UpdateAccFolders())
      SystemLog(kLogWordError, QStringLiteral("UpdateAccFolders %1 %2").arg(mail(), e.description));
  }
}

FolderPtr ImapAccountObject::CreateFolder(const QString& name, const FolderPtr&) {
  // IMAP names the parent in the full name; the parent argument is for Exchange.
  const auto b = backend();
  if (!b) return nullptr;
  Error e;
  FolderPtr made = b->CreateFolder(name, &e);
  // A null folder comes with the reason in e: a refusal, a failed connection, or a listing that
  // did not show the new folder.
  if (!made) SystemLog(kLogWordError, QStringLiteral("CreateFolder %1 %2").arg(mail(), e.description));
  return made;
}

bool ImapAccountObject::UpdateFolder(const FolderPtr& folder, const QString& name) {
  const auto b = backend();
  if (!b || !folder) return false;
  // An unchanged name counts as success without asking the server.
  if (folder->name() == name) return true;
  if (Error e = b->RenameFolder(folder, name)) {
    SystemLog(kLogWordError, QStringLiteral("UpdateFolder %1 %2").arg(mail(), e.description));
    return false;
  }
  return true;
}

bool ImapAccountObject::DeleteFolder(const FolderPtr& folder) {
  const auto b = backend();
  if (!b || !folder) return false;
  // False can also mean a partial delete: the back end reports an error when the server refused
  // some folders of the tree, while those it accepted are already gone.
  if (Error e = b->DeleteFolder(folder)) {
    SystemLog(kLogWordError, QStringLiteral("DeleteFolder %1 %2").arg(mail(), e.description));
    return false;
  }
  return true;
}

Error ImapAccountObject::FirstRoundFetch() {
  const auto b = backend();
  // Having no back end is an error here, whereas a back end that finds no inbox returns none.
  if (!b) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no connections"));
  return b->FirstRoundFetch();
}

void ImapAccountObject::StartFetch() {
  if (!backend()) return;
  // Asked while a fetch is ending (its last look found every folder complete, then a check
  // reopened one), the fetch runs once more: else that folder would wait for the next start.
  fetchAgain_ = true;
  // One loop at a time: a caller that finds fetching_ already set leaves its request in
  // fetchAgain_ for the running loop.
  if (fetching_.exchange(true)) return;
  std::weak_ptr<AccountModel> weak = weak_from_this();
  // The block takes a strong reference for each round only, so a queued fetch does not keep a
  // released account alive.
  fetchQueue_->async([weak] {
    for (;;) {
      const auto self = imapSelf(weak);
      if (!self) return;
      // Cleared before the fetch, not after it, so a request that arrives during the run is still
      // seen at the end.
      self->fetchAgain_ = false;
      if (const auto b = self->backend()) {
        ++self->fetchRuns_;
        reportError(b->FetchUntilComplete(), QStringLiteral("fetching older mail"));
      }
      // fetching_ must be released before fetchAgain_ is read. In the other order, a request
      // landing between the two steps would find fetching_ set, return, and be seen by no one.
      self->fetching_ = false;
      // Goes round again only if a request came in and this loop wins fetching_ back. If a new
      // StartFetch took it first, exchange returns true and the block that call queued does the
      // work.
      if (!self->fetchAgain_ || self->fetching_.exchange(true)) return;
    }
  });
}

void ImapAccountObject::StartUpdate() {
  AccountModel::StartUpdate();
  if (isAll()) return;
  std::weak_ptr<AccountModel> weak = weak_from_this();
  DispatchTimerOptions options;
  options.fireAtOnce = true;
  options.clock = AccountServices::shared()->clock;
  const AccountSettings s = settings();
  // Held while the timers are made, so two starts at once cannot create the same timer twice. A
  // timer that exists is kept with its old interval until StopUpdate drops it.
  std::lock_guard l(mutex_);
  // No fixed waits before the first firings: the pool's priorities put the inbox first.
  if (!idleTimer_) {
    // Idlex returns only when its IDLE has ended, so this short interval sets how soon the next
    // one is tried, not how long one lasts.
    idleTimer_ = DispatchTimer::start(std::chrono::seconds(1), idleQueue_, [weak] {
      if (const auto self = imapSelf(weak)) self->idleTick();
    }, options);
  }
  if (!inboxTimer_) {
    inboxTimer_ = DispatchTimer::start(every(s.inboxRefreshTimex), inboxQueue_, [weak] {
      const auto self = imapSelf(weak);
      // The interval is fixed when the timer is made, but the setting is read again at each
      // firing: changing it to 0 silences the poll at once, while changing 60 to 300 needs a new
      // timer.
      if (!self || self->settings().inboxRefreshTimex == 0 || !self->started()) return;
      if (const auto b = self->backend()) reportError(b->InboxPoll(), QStringLiteral("the inbox poll"));
    }, options);
  }
  if (!foldersTimer_) {
    foldersTimer_ = DispatchTimer::start(every(s.foldersRefreshTimex), foldersQueue_, [weak] {
      const auto self = imapSelf(weak);
      if (!self || self->settings().foldersRefreshTimex == 0 || !self->started()) return;
      const auto b = self->backend();
      if (!b) return;
      reportError(b->FoldersPoll(), QStringLiteral("the folders poll"));
      // Reached once the poll has returned, whether or not it reported an error.
      self->setFirstUpdateCycleToShowPercentOfCompleteness(true);
    }, options);
  }
}

void ImapAccountObject::idleTick() {
  if (!started() || !GoOn() || !settings().preferenceIdle) return;
  // The outcome can be dropped: Idlex runs the inbox update itself after a change, and a later
  // tick tries again after a failure.
  if (const auto b = backend()) b->Idlex();
}

// Moves the timers out under the lock and does the rest without it, because backend() takes mutex_
// itself and the wait for a running IDLE can last up to 3 seconds. The emptied members let a later
// StartUpdate make new timers; a second stop finds nothing to cancel.
void ImapAccountObject::StopUpdate() {
  std::shared_ptr<DispatchTimer> timers[3];
  {
    std::lock_guard l(mutex_);
    timers[0].swap(idleTimer_);
    timers[1].swap(inboxTimer_);
    timers[2].swap(foldersTimer_);
  }
  if (const auto b = backend()) b->CloseForSleep();  // a running IDLE would hold its queue
  for (auto& t : timers) {
    if (t) t->cancel();
  }
}

void ImapAccountObject::CloseForSleep() {
  // IDLE ends before the store closes, so nothing it wakes writes to a closed store.
  if (const auto b = backend()) b->CloseForSleep();
  AccountModel::CloseForSleep();
}

// ---- Operations ----

void ImapAccountObject::unreachable(const OpModelPtr& op) {
  // Re-run with the other scheduled operations once the account can reach its server.
  if (op) op->setStatus(kOpStatusScheduled);
}

// Passes one operation to the given hook, with a local shared pointer keeping the operations
// object alive during the call. Without that object the operation goes back to scheduled instead
// of being lost.
void ImapAccountObject::carry(const OpModelPtr& op, void (ImapMessageOperations::*hook)(const OpModelPtr&)) {
  if (const auto o = operations()) ((*o).*hook)(op);
  else unreachable(op);
}

void ImapAccountObject::CopyMessagesToFolderOpSingle(const OpModelPtr& op) {
  carry(op, &ImapMessageOperations::CopyMessagesToFolderOpSingle);
}
void ImapAccountObject::MoveMessagesToFolderOpSingle(const OpModelPtr& op) {
  carry(op, &ImapMessageOperations::MoveMessagesToFolderOpSingle);
}
void ImapAccountObject::DeleteMessagesToFolderOpSingle(const OpModelPtr& op) {
  carry(op, &ImapMessageOperations::DeleteMessagesToFolderOpSingle);
}
void ImapAccountObject::OperationsTogether(const QList<OpModelPtr>& ops) {
  // The list goes over whole, so the operations object sees the entire batch; only the fallback
  // below handles the entries one by one.
  if (const auto o = operations()) return o->OperationsTogether(ops);
  for (const OpModelPtr& op : ops) unreachable(op);
}
void ImapAccountObject::MarkMessagesOp(const OpModelPtr& op) { carry(op, &ImapMessageOperations::MarkMessagesOp); }
void ImapAccountObject::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages,
                                                        const FolderPtr& folder) {
  // There is no operation model here to set back to scheduled, so without the operations object
  // the call does nothing.
  if (const auto o = operations()) o->CompletelyDeleteMessagesNewCall(messages, folder);
}

// ---- Rule actions ----

namespace {
// Answers false without running the hook when there are no rule actions yet, or when the
// connection is null or not an IMAP one; the && order keeps both dereferences behind those checks.
// Otherwise the hook's own answer is returned.
template <typename Hook>
bool onRuleConnection(const std::shared_ptr<ImapRuleActions>& rules, const std::shared_ptr<CTCoreAccountBase>& connection,
                      Hook&& hook) {
  const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(connection);
  return rules && imap && hook(*rules, *imap);
}
}  // namespace

std::shared_ptr<ImapRuleActions> ImapAccountObject::rules() const {
  std::lock_guard l(mutex_);
  return rules_;
}

bool ImapAccountObject::MarkRule(const std::shared_ptr<CTCoreAccountBase>& c, const ActionPrepareModel& p) {
  // The temporary from rules() lives until the whole expression ends, so the reference the hook
  // receives stays valid throughout the call.
  return onRuleConnection(rules(), c, [&](ImapRuleActions& r, CTCoreAccountImap& i) { return r.MarkRule(i, p); });
}
bool ImapAccountObject::CopyRule(const std::shared_ptr<CTCoreAccountBase>& c, const ActionPrepareModel& p) {
  return onRuleConnection(rules(), c, [&](ImapRuleActions& r, CTCoreAccountImap& i) { return r.CopyRule(i, p); });
}
bool ImapAccountObject::MoveRule(const std::shared_ptr<CTCoreAccountBase>& c, const ActionPrepareModel& p) {
  return onRuleConnection(rules(), c, [&](ImapRuleActions& r, CTCoreAccountImap& i) { return r.MoveRule(i, p); });
}
bool ImapAccountObject::DeleteRule(const std::shared_ptr<CTCoreAccountBase>& c, const ActionPrepareModel& p) {
  return onRuleConnection(rules(), c, [&](ImapRuleActions& r, CTCoreAccountImap& i) { return r.DeleteRule(i, p); });
}
bool ImapAccountObject::TransfersRule(const std::shared_ptr<CTCoreAccountBase>& c, const ActionPrepareModel& p) {
  return onRuleConnection(rules(), c, [&](ImapRuleActions& r, CTCoreAccountImap& i) { return r.TransfersRule(i, p); });
}

}  // namespace skylark
