// SMTP links for the outbox.
#include "send/SmtpOutboxRoutes.h"

#include "accounts/AccountReferences.h"
#include "accounts/CTCoreAccountSmtp.h"
#include "accounts/ProviderModel.h"
#include "platform/mail/SMTPSession.h"

namespace skylark {

namespace {

class SmtpLink final : public OutboxLink {
 public:
  explicit SmtpLink(std::shared_ptr<CTCoreAccountSmtp> smtp) : smtp_(std::move(smtp)) {}
  Error send(const QByteArray& data, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> progress) override {
    if (!smtp_->session()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("No SMTP session"));
    smtp_->session()->setCommitGate(std::move(gate));
    const Error e = smtp_->sendMessage(data, [progress](CTCoreAccountSmtp&, uint32_t current, uint32_t maximum) {
      if (progress) progress(current, maximum);
    });
    smtp_->session()->setCommitGate({});
    return e;
  }
  Error send(const QByteArray& data, const std::optional<SmtpEnvelope>& envelope, std::function<bool()> gate,
             std::function<void(uint32_t, uint32_t)> progress) override {
    if (!envelope) return send(data, std::move(gate), std::move(progress));
    if (!smtp_->session()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("No SMTP session"));
    QList<MCOAddress> to;
    for (const QString& r : envelope->recipients) to << MCOAddress::addressWithMailbox(r);
    smtp_->session()->setCommitGate(std::move(gate));
    const Error e = smtp_->sendMessage(MCOAddress::addressWithMailbox(envelope->from), to, {}, {}, data,
                                       [progress](CTCoreAccountSmtp&, uint32_t current, uint32_t maximum) {
                                         if (progress) progress(current, maximum);
                                       });
    smtp_->session()->setCommitGate({});
    return e;
  }
  void cancel() override { smtp_->cancel(); }

 private:
  std::shared_ptr<CTCoreAccountSmtp> smtp_;
};

}  // namespace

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
  route.server = QStringLiteral("%1:%2:%3").arg(provider->sServer().toLower()).arg(provider->sPort()).arg(provider->sUser());
  const int timeout = timeout_;
  route.connect = [account, provider, timeout]() -> std::unique_ptr<OutboxLink> {
    auto smtp = std::dynamic_pointer_cast<CTCoreAccountSmtp>(
        CTCoreAccountBase::SmtpAccountWithAccount(account, provider, 3000, timeout, QStringLiteral("Send")));
    if (!smtp) return nullptr;
    return std::make_unique<SmtpLink>(std::move(smtp));
  };
  return route;
}

}  // namespace skylark
