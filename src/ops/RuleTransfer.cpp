// The rule transfer to another account.
#include "ops/RuleTransfer.h"

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountImap.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"

namespace skylark {

RuleTransfer::RuleTransfer(std::weak_ptr<Operations> history, ConnectionFor connections)
    : history_(std::move(history)), connections_(std::move(connections)) {}

// An injected factory is asked on every call and nothing it answers is kept here. Otherwise the
// lock covers both lookup and creation, so two rule runs for the same target end up sharing one
// connection. The lower-cased address is the key, so a difference in letter case does not open a
// second one.
ConnectionPtr RuleTransfer::connectionFor(const AccountModelPtr& target) {
  if (connections_) return connections_(target);
  std::lock_guard l(mutex_);
  ConnectionPtr& slot = kept_[target->mail().toLower()];
  if (!slot) slot = CTCoreAccountBase::AccountWithAccount(target, 999, 30, QStringLiteral("Rules"));
  return slot;
}

// With the history gone there is no transition table to ask, so the status is set on the record
// directly.
void RuleTransfer::settle(const OpModelPtr& op, qint64 status) {
  const auto history = history_.lock();
  if (!history) return op->setStatus(status);
  // A rule's operation comes pending: it ran, then it ended.
  history->UpdateOpStatus(op, kOpStatusRunning);
  history->UpdateOpStatus(op, status);
}

bool RuleTransfer::TransfersRuleToOther(const QByteArray& data, const OpModelPtr& op, const ActionPrepareModel& prepared,
                                        const std::function<void()>& meanwhile) {
  bool ranMeanwhile = false;
  // Wraps the source's work so that several places may call it and only the first call has an
  // effect; a caller that gave no work costs nothing.
  const auto besides = [&] {
    if (!ranMeanwhile && meanwhile) meanwhile();
    ranMeanwhile = true;
  };
  const FolderPtr folder = op ? op->folderTo() : nullptr;
  const AccountModelPtr target = folder ? std::dynamic_pointer_cast<AccountModel>(folder->acc()) : nullptr;
  if (!data.isEmpty() && target && target->isExchange()) return toExchange(data, op, target, besides);
  // Exchange, POP and local targets come with their back ends.
  const ConnectionPtr connection =
      !data.isEmpty() && target && target->isImapAccount() ? connectionFor(target) : nullptr;
  if (!connection) {
    besides();
    return false;
  }
  Error error;
  connection->OpSynchWithBlock([&](const ConnectionPtr& c) {
    auto* imap = dynamic_cast<CTCoreAccountImap*>(c.get());
    if (!imap) return void(error = Error(kSkylarkErrorDomain, 20003, QStringLiteral("Not an IMAP connection")));
    imap->AppendMessage(folder->name(), data, nullptr, &error, 0, besides);
  });
  // Catches the cases where the append never got to run it, such as a connection that is not IMAP.
  besides();
  if (!error.ok()) {
    SystemLog(kLogWordError, QStringLiteral("TransfersRule error second transfer %1 %2").arg(folder->name(), error.description));
    settle(op, kOpStatusFailed);
    return false;
  }
  Const::Test([&] {
    return QStringLiteral("TransfersRule to imap %1").arg(prepared.message ? prepared.message->subjectString() : QString());
  });
  settle(op, kOpStatusCompleted);
  return true;
}

bool RuleTransfer::toExchange(const QByteArray& data, const OpModelPtr& op, const AccountModelPtr& target,
                              const std::function<void()>& besides) {
  const auto history = history_.lock();
  const std::shared_ptr<TransferWriter> writer = history ? history->transfers()->writerOf(target) : nullptr;
  // Run before the writer is checked, so the source's work is done whether or not the target can
  // be written to.
  besides();
  if (!writer) return false;
  bool given = false, confirmed = false;
  const Error error = writer->Write(
      target, op,
      [&]() -> std::optional<TransferItem> {
        // The writer pulls until it gets nothing: the first call hands over the one message, the
        // second ends the run.
        if (given) return std::nullopt;
        given = true;
        TransferItem item;
        item.raw = data;
        return item;
      },
      [&](const TransferItem&) { confirmed = true; }, false);
  // No error is not enough: a writer may end cleanly without having stored the item, and the
  // caller removes the source on a true answer.
  if (error || !confirmed) {
    SystemLog(kLogWordError, QStringLiteral("TransfersRule error second transfer %1 %2").arg(op->folderTo()->name(), error.description));
    settle(op, kOpStatusFailed);
    return false;
  }
  settle(op, kOpStatusCompleted);
  return true;
}

}  // namespace skylark
