// The outbox's way out through SMTP: each message's identity (the account or one of its aliases,
// fixed when the message entered the outbox) gives the server settings, and the server's host,
// port and user name the queue. One CTCoreAccountSmtp per queue run.
#pragma once

#include <functional>

#include "accounts/AccountModel.h"
#include "send/OutboxScheduler.h"

namespace skylark {

class SmtpOutboxRoutes final : public OutboxRoutes {
 public:
  // `account`: the account of a row id (null when it is gone). `timeoutSeconds` bounds each read
  // and write of the link.
  explicit SmtpOutboxRoutes(std::function<AccountModelPtr(qint64 accRowId)> account, int timeoutSeconds = 60)
      : account_(std::move(account)), timeout_(timeoutSeconds) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& message) override;
  QString whyNoRoute(const OutboxRow& row) override;

 private:
  std::function<AccountModelPtr(qint64)> account_;
  int timeout_;
};

}  // namespace skylark
