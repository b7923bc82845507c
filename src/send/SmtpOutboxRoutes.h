// The outbox's way out through SMTP: each message's identity (the account or one of its aliases,
// fixed when the message entered the outbox) gives the server settings, and the server's host,
// port and user name the queue. One CTCoreAccountSmtp per queue run.
#pragma once

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "send/OutboxScheduler.h"

namespace skylark {

// An SMTP reply's code in the error told to the outbox in its own terms: answered, and refused
// for good on a 5xx, for now on a 4xx. An error without a reply code is given back as it is.
Error withSmtpAnswer(Error e);

class SmtpOutboxRoutes final : public OutboxRoutes {
 public:
  // `account`: the account of a row id (null when it is gone). `timeoutSeconds` bounds each read
  // and write of the link.
  explicit SmtpOutboxRoutes(std::function<AccountModelPtr(qint64 accRowId)> account, int timeoutSeconds = 60)
      : account_(std::move(account)), timeout_(timeoutSeconds) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& message) override;
  QString whyNoRoute(const OutboxRow& row) override;

  // The largest message the identity's server said it takes (SIZE) at its last greeting on a link
  // of these routes; 0 when it said none or has not been met yet. Any thread.
  quint64 maxMessageSize(qint64 accRowId, const QString& identityKey) const;
  // The queue's key of an identity's server ("host:port:user"); empty when it has none.
  QString serverOf(qint64 accRowId, const QString& identityKey) const;

  struct Limits {
    mutable std::mutex mutex;
    QHash<QString, quint64> byServer;
  };

 private:
  std::function<AccountModelPtr(qint64)> account_;
  int timeout_;
  std::shared_ptr<Limits> limits_ = std::make_shared<Limits>();
};

}  // namespace skylark
