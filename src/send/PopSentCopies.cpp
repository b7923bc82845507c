/*
 * Each question about a Sent copy is decided by the row's account, looked up anew on every call. A
 * POP account answers from its own store; any other row goes to the wrapped copies, which may be
 * null. Storing reads the row's spool bytes, hands them to the account, then reports the new copy
 * through the callback.
 */
#include "send/PopSentCopies.h"

#include "backends/pop_local/PopAccount.h"
#include "model/FolderModel.h"

namespace skylark {

PopSentCopies::PopSentCopies(AccountFor accountFor, SpoolFor spoolFor, std::shared_ptr<OutboxCopies> others, Stored stored)
    : accountFor_(std::move(accountFor)), spoolFor_(std::move(spoolFor)), others_(std::move(others)), stored_(std::move(stored)) {}

std::shared_ptr<PopAccount> PopSentCopies::popAccount(const OutboxRow& row) const {
  return accountFor_ ? std::dynamic_pointer_cast<PopAccount>(accountFor_(row.accRowId)) : nullptr;
}

bool PopSentCopies::wantsCopy(const OutboxRow& row, const LightModelPtr& message) {
  if (popAccount(row)) return true;
  return others_ && others_->wantsCopy(row, message);
}

Result PopSentCopies::copyToSent(const OutboxRow& row, const LightModelPtr& message) {
  const auto pop = popAccount(row);
  if (!pop) {
    if (others_) return others_->copyToSent(row, message);
    Result none;
    // With nobody to make a copy, the answer is the same ret 1 as after a store.
    none.ret = 1;
    return none;
  }
  const std::optional<QByteArray> bytes = spoolFor_ ? spoolFor_(row) : std::nullopt;
  if (!bytes || bytes->isEmpty())
    return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("The sent message's bytes could not be read")));
  LightModelPtr copy;
  if (Error e = pop->storeSentCopy(*bytes, row.messageId, &copy)) return Result::failure(e);
  // Runs only after a store without error that also handed back a copy.
  if (copy && stored_) stored_(row, copy, pop->GetStandardFolder(kFolderSentMail));
  Result stored;
  stored.ret = 1;
  return stored;
}

std::optional<bool> PopSentCopies::foundInSent(const OutboxRow& row, const LightModelPtr& message) {
  // Without a Message-ID the answer is unknown, not "no".
  if (const auto pop = popAccount(row)) return row.messageId.isEmpty() ? std::nullopt : std::optional<bool>(pop->holdsSentCopy(row.messageId));
  return others_ ? others_->foundInSent(row, message) : std::nullopt;
}

bool PopSentCopies::connected(const OutboxRow& row) {
  if (popAccount(row)) return true;  // its Sent Mail is here
  return !others_ || others_->connected(row);
}

}  // namespace skylark
