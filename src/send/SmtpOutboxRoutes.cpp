// SMTP links for the outbox.
#include "send/SmtpOutboxRoutes.h"

#include "accounts/AccountReferences.h"
#include "accounts/CTCoreAccountSmtp.h"
#include "accounts/ProviderModel.h"
#include "platform/mail/SMTPSession.h"

namespace skylark {

namespace {

// Both send overloads keep the same order: put the gate on the session, send, take the gate off,
// note the size limit, translate the error. The shared limits table outlives the routes object if
// a link is still open.
class SmtpLink final : public OutboxLink {
 public:
  SmtpLink(std::shared_ptr<CTCoreAccountSmtp> smtp, QString server, std::shared_ptr<SmtpOutboxRoutes::Limits> limits)
      : smtp_(std::move(smtp)), server_(std::move(server)), limits_(std::move(limits)) {}
  Error send(const QByteArray& data, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> progress) override {
    if (!smtp_->session()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("No SMTP session"));
    smtp_->session()->setCommitGate(std::move(gate));
    const Error e = smtp_->sendMessage(data, [progress](CTCoreAccountSmtp&, uint32_t current, uint32_t maximum) {
      if (progress) progress(current, maximum);
    });
    // The gate belongs to one message. Left on the session, it would also be asked for the next
    // message sent over this link.
    smtp_->session()->setCommitGate({});
    // This runs after a failed send too, since the greeting may have named a limit before the
    // message was refused.
    keepLimit();
    return withSmtpAnswer(e);
  }
  Error send(const QByteArray& data, const std::optional<SmtpEnvelope>& envelope, std::function<bool()> gate,
             std::function<void(uint32_t, uint32_t)> progress) override {
    // Without an envelope the plain overload does the work; gate and progress may be moved because
    // this branch returns.
    if (!envelope) return send(data, std::move(gate), std::move(progress));
    if (!smtp_->session()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("No SMTP session"));
    QList<MCOAddress> to;
    for (const QString& r : envelope->recipients) to << MCOAddress::addressWithMailbox(r);
    smtp_->session()->setCommitGate(std::move(gate));
    // The sender and recipients come from the envelope, not from the message's headers. All
    // recipients go into the first list and the two after it stay empty.
    const Error e = smtp_->sendMessage(MCOAddress::addressWithMailbox(envelope->from), to, {}, {}, data,
                                       [progress](CTCoreAccountSmtp&, uint32_t current, uint32_t maximum) {
                                         if (progress) progress(current, maximum);
                                       });
    smtp_->session()->setCommitGate({});
    keepLimit();
    return withSmtpAnswer(e);
  }
  void cancel() override { smtp_->cancel(); }

 private:
  // What the server's last greeting said of its limit, for the composer's check before the next
  // message is put into the outbox.
  void keepLimit() {
    if (!limits_ || !smtp_->session()) return;
    const uint64_t limit = smtp_->session()->maxMessageSize();
    // A zero is stored only while the session is connected, where it means the server named no
    // limit. Storing it for a dead link would wipe out a limit learned earlier.
    if (!limit && smtp_->session()->isDisconnected()) return;  // a link that never got its greeting
    std::lock_guard lock(limits_->mutex);
    limits_->byServer.insert(server_, quint64(limit));
  }
  std::shared_ptr<CTCoreAccountSmtp> smtp_;
  QString server_;
  std::shared_ptr<SmtpOutboxRoutes::Limits> limits_;
};

// Only the host is lower-cased: "SMTP.Example.org", 587 and "Ann" give "smtp.example.org:587:Ann".
// The provider must not be null, so callers check it first.
QString serverKey(const ProviderPtr& provider) {
  return QStringLiteral("%1:%2:%3").arg(provider->sServer().toLower()).arg(provider->sPort()).arg(provider->sUser());
}

}  // namespace

Error withSmtpAnswer(Error e) {
  if (!e.userInfo.contains(QStringLiteral("smtpCode"))) return e;
  const int cls = e.userInfo.value(QStringLiteral("smtpClass")).toInt();
  // For a 550 reply the class is 5 and the error is marked answered and final; for a 451 it is 4,
  // answered but not final. A code of another class is marked only as answered.
  if (cls == 4 || cls == 5) OutboxLink::markAnswer(e, true, cls == 5);
  else e.userInfo.insert(QStringLiteral("serverAnswered"), true);
  return e;
}

// The checks and their order mirror routeFor, so an empty text means a route can be made. A change
// to one belongs in the other. An empty identity in the row stands for the account's own address.
QString SmtpOutboxRoutes::whyNoRoute(const OutboxRow& row) {
  const AccountModelPtr account = account_ ? account_(row.accRowId) : nullptr;
  if (!account) return OutboxScheduler::accountGoneText();
  const auto identity = GetAccountNameModelForKey(account, row.identity.isEmpty() ? account->mail() : row.identity);
  if (!identity) return OutboxScheduler::identityGoneText();
  const ProviderPtr provider = identity->provider();
  if (!provider || provider->sServer().isEmpty()) return OutboxScheduler::noServerText();
  return {};
}

std::optional<OutboxRoute> SmtpOutboxRoutes::routeFor(const OutboxRow& row, const LightModelPtr&) {
  const AccountModelPtr account = account_ ? account_(row.accRowId) : nullptr;
  if (!account) return std::nullopt;
  const auto identity = GetAccountNameModelForKey(account, row.identity.isEmpty() ? account->mail() : row.identity);
  if (!identity) return std::nullopt;
  const ProviderPtr provider = identity->provider();
  if (!provider || provider->sServer().isEmpty()) return std::nullopt;
  OutboxRoute route;
  route.server = serverKey(provider);
  const int timeout = timeout_;
  // The lambda copies what it needs and does not capture this, so connecting later does not depend
  // on the routes object. A null link tells the caller that no SMTP account could be made.
  route.connect = [account, provider, timeout, server = route.server, limits = limits_]() -> std::unique_ptr<OutboxLink> {
    auto smtp = std::dynamic_pointer_cast<CTCoreAccountSmtp>(
        CTCoreAccountBase::SmtpAccountWithAccount(account, provider, 3000, timeout, QStringLiteral("Send")));
    if (!smtp) return nullptr;
    return std::make_unique<SmtpLink>(std::move(smtp), server, limits);
  };
  return route;
}

QString SmtpOutboxRoutes::serverOf(qint64 accRowId, const QString& identityKey) const {
  const AccountModelPtr account = account_ ? account_(accRowId) : nullptr;
  if (!account) return {};
  const auto identity = GetAccountNameModelForKey(account, identityKey.isEmpty() ? account->mail() : identityKey);
  const ProviderPtr provider = identity ? identity->provider() : nullptr;
  if (!provider || provider->sServer().isEmpty()) return {};
  return serverKey(provider);
}

// Zero covers three cases: no server, a server not met yet, and one that named no limit. The key
// is worked out before the lock, which guards only the table that links write to.
quint64 SmtpOutboxRoutes::maxMessageSize(qint64 accRowId, const QString& identityKey) const {
  const QString server = serverOf(accRowId, identityKey);
  if (server.isEmpty()) return 0;
  std::lock_guard lock(limits_->mutex);
  return limits_->byServer.value(server);
}

}  // namespace skylark
