// The outbox's copies in Sent on IMAP accounts: the spool's bytes appended once through
// ImapSentDrafts (recorded before the APPEND and looked for by Message-ID before any repeat), and
// the search of Sent for a message whose outcome is unknown. Accounts without an IMAP route keep
// no server copy (the message counts as copied).
#pragma once

#include <functional>
#include <optional>

#include "accounts/AccountReferences.h"
#include "backends/imap/ImapSentDrafts.h"
#include "send/OutboxScheduler.h"

namespace skylark {

class MCOIMAPSession;

class ImapOutboxCopies final : public OutboxCopies {
 public:
  // Runs the work with a session of the account (a pool operation), waiting for its result.
  using Run = std::function<Result(const std::function<Result(MCOIMAPSession&)>& work)>;
  struct Route {
    std::shared_ptr<ImapSentDrafts> copies;  // kept alive by the route's owner as long as needed
    FolderPtr sent;
    AccountNameMail identity;
    Run run;
  };
  using RouteFor = std::function<std::optional<Route>(const OutboxRow& row, const LightModelPtr& message)>;

  // `connected`: whether the row's account can be asked now (empty: always).
  explicit ImapOutboxCopies(RouteFor routeFor, std::function<bool(const OutboxRow&)> connected = {})
      : routeFor_(std::move(routeFor)), connected_(std::move(connected)) {}
  bool connected(const OutboxRow& row) override { return !connected_ || connected_(row); }
  bool wantsCopy(const OutboxRow& row, const LightModelPtr& message) override;
  Result copyToSent(const OutboxRow& row, const LightModelPtr& message) override;
  std::optional<bool> foundInSent(const OutboxRow& row, const LightModelPtr& message) override;

 private:
  RouteFor routeFor_;
  std::function<bool(const OutboxRow&)> connected_;
};

}  // namespace skylark
