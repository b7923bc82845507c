// The SMTP connection: the outgoing half of the server settings applied to one session.
#include "accounts/CTCoreAccountSmtp.h"

#include "accounts/ConnectionErrors.h"
#include "accounts/ConnectionSecurity.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SMTPSession.h"

namespace skylark {

CTCoreAccountSmtp::CTCoreAccountSmtp() : CTCoreAccountBase(kConnectionSmtp) {}

CTCoreAccountSmtp::~CTCoreAccountSmtp() {
  if (session_) session_->disconnect();
}

void CTCoreAccountSmtp::InitSession() {
  session_ = std::make_unique<SMTPSession>();
  session_->setTimeout(int(timeout()));
}

void CTCoreAccountSmtp::InitStorage(const ProviderPtr& provider) {
  CTCoreAccountBase::InitStorage(provider);
  refusal_ = {};
  if (!session_ || !provider) return;
  if (timeout() > 0) session_->setTimeout(int(timeout()));
  session_->setHostname(provider->sServer());
  session_->setPort(unsigned(provider->sPort()));
  session_->setCheckCertificate(provider->certificate());
  if (provider->hasoAuthToken()) {
    session_->setOAuth2Token(provider->oAuthAccessToken());
    session_->setUsername(provider->mail());
    session_->setConnectionType(OAuthConnectionType(provider->sTls()));
    session_->setAuthType(MailAuthTypeXOAuth2);
    return;
  }
  session_->setUsername(provider->sUser());
  session_->setConnectionType(ConnectionTypeForTls(provider->sTls()));
  session_->setAuthType(AuthTypeForName(provider->sAuthType()));
  if (!provider->sAuth()) {
    // A server that relays without a log-in: no password is read or sent at all.
    session_->setAuthenticationDisabled(true);
    return;
  }
  session_->setPassword(provider->sPswd().value_or(QString()));
  if (session_->connectionType() == kConnectionTypeClear && !ClearTextPasswordAllowed(provider->sServer(), provider->mail())) {
    refusal_ = makeConnectionError(ConnectionErrorClearText, provider->sServer());
  }
}

bool CTCoreAccountSmtp::ready(Error* err) const {
  if (!session_) {
    *err = makeMailError(MailErrorInvalidAccount);
    return false;
  }
  if (refusal_) {
    *err = refusal_;
    return false;
  }
  return true;
}

bool CTCoreAccountSmtp::isDisconnected() const { return session_ ? session_->isDisconnected() : false; }

Error CTCoreAccountSmtp::checkAccount() {
  Error e;
  if (!ready(&e)) return e;
  const ProviderPtr p = provider();
  return session_->checkAccount(MCOAddress::addressWithMailbox(p ? p->mail() : QString()));
}

void CTCoreAccountSmtp::disconnect() {
  if (session_) session_->disconnect();
}

QString CTCoreAccountSmtp::sessionDesc() const { return session_ ? SessionDescription(*session_) : QString(); }

void CTCoreAccountSmtp::setConnectionLogger(ConnectionLogger logger) {
  if (session_) session_->setConnectionLogger(std::move(logger));
}

namespace {
SMTPProgressCallback adapt(CTCoreAccountSmtp* self, SmtpProgress progress) {
  if (!progress) return {};
  return [self, progress = std::move(progress)](SMTPSession*, uint32_t current, uint32_t maximum) {
    progress(*self, current, maximum);
  };
}
}  // namespace

Error CTCoreAccountSmtp::sendMessage(const QByteArray& data, SmtpProgress progress) {
  Error e;
  if (!ready(&e)) return e;
  return session_->sendMessage(data, adapt(this, std::move(progress)));
}

Error CTCoreAccountSmtp::sendMessage(const MCOAddress& from, const QList<MCOAddress>& to, const QList<MCOAddress>& cc,
                                     const QList<MCOAddress>& bcc, const QByteArray& data, SmtpProgress progress) {
  Error e;
  if (!ready(&e)) return e;
  return session_->sendMessage(from, to, cc, bcc, data, adapt(this, std::move(progress)));
}

void CTCoreAccountSmtp::cancel() {
  if (session_) session_->cancelMessageSending();
}

}  // namespace skylark
