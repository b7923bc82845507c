// The copies in Sent of messages sent from POP accounts: the account's "Sent Mail" lives only
// here, so the copy is the outbox spool's bytes stored there under the built Message-ID. Rows of
// every other account go to the copies this one wraps.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

#include "send/OutboxScheduler.h"

namespace skylark {

class AccountModel;
class PopAccount;

class PopSentCopies final : public OutboxCopies {
 public:
  using AccountFor = std::function<std::shared_ptr<AccountModel>(qint64 accRowId)>;
  // The bytes the server was given for the row; nothing when the spool cannot be read.
  using SpoolFor = std::function<std::optional<QByteArray>(const OutboxRow& row)>;

  // A copy just stored, with the account's Sent Mail (the outgoing rules' turn).
  using Stored = std::function<void(const OutboxRow& row, const LightModelPtr& copy, const FolderPtr& sent)>;

  PopSentCopies(AccountFor accountFor, SpoolFor spoolFor, std::shared_ptr<OutboxCopies> others, Stored stored = {});

  bool wantsCopy(const OutboxRow& row, const LightModelPtr& message) override;
  // A refused store answers its error: the row keeps the copy owed and the outbox tries again.
  Result copyToSent(const OutboxRow& row, const LightModelPtr& message) override;
  std::optional<bool> foundInSent(const OutboxRow& row, const LightModelPtr& message) override;
  bool connected(const OutboxRow& row) override;

 private:
  std::shared_ptr<PopAccount> popAccount(const OutboxRow& row) const;

  const AccountFor accountFor_;
  const SpoolFor spoolFor_;
  const std::shared_ptr<OutboxCopies> others_;
  const Stored stored_;
};

}  // namespace skylark
