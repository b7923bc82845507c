// The POP connection: the incoming half of the server settings applied to one POP session.
#include "accounts/CTCoreAccountPop.h"

#include <QSet>

#include "accounts/ConnectionErrors.h"
#include "accounts/ConnectionSecurity.h"
#include "platform/mail/MailError.h"

namespace skylark {

CTCoreAccountPop::CTCoreAccountPop() : CTCoreAccountBase(kConnectionPop) {}

CTCoreAccountPop::~CTCoreAccountPop() {
  if (session_) session_->disconnect();
}

void CTCoreAccountPop::InitSession() {
  session_ = std::make_unique<POPSession>();
  session_->setTimeout(int(timeout()));
}

void CTCoreAccountPop::InitStorage(const ProviderPtr& provider) {
  CTCoreAccountBase::InitStorage(provider);
  refusal_ = {};
  if (!session_ || !provider) return;
  session_->setHostname(provider->rServer());
  session_->setPort(unsigned(provider->rPort()));
  session_->setUsername(provider->rUser());
  session_->setPassword(provider->rPswd().value_or(QString()));
  session_->setCheckCertificate(provider->certificate());
  session_->setConnectionType(ConnectionTypeForTls(provider->rTls()));
  session_->setAuthType(AuthTypeForName(provider->rAuthType()));
  if (session_->connectionType() == kConnectionTypeClear && !ClearTextPasswordAllowed(provider->rServer(), provider->mail())) {
    refusal_ = makeConnectionError(ConnectionErrorClearText, provider->rServer());
  }
}

bool CTCoreAccountPop::ready(Error* err) const {
  Error e;
  if (!session_) e = makeMailError(MailErrorInvalidAccount);
  else if (refusal_) e = refusal_;
  if (e && err) *err = e;
  return e.ok();
}

bool CTCoreAccountPop::isDisconnected() const { return session_ ? session_->isDisconnected() : false; }

Error CTCoreAccountPop::checkAccount() {
  Error e;
  if (!ready(&e)) return e;
  return session_->checkAccount();
}

void CTCoreAccountPop::disconnect() {
  if (session_) session_->disconnect();
}

QString CTCoreAccountPop::sessionDesc() const { return session_ ? SessionDescription(*session_) : QString(); }

void CTCoreAccountPop::setConnectionLogger(ConnectionLogger logger) {
  if (session_) session_->setConnectionLogger(std::move(logger));
}

std::optional<QList<POPMessageInfo>> CTCoreAccountPop::fetchMessages(Error* err) {
  if (!ready(err)) return std::nullopt;
  QList<POPMessageInfo> list;
  if (Error e = session_->fetchMessages(&list)) {
    if (err) *err = e;
    listedIn_ = 0;
    return std::nullopt;
  }
  listedIn_ = session_->connectionNumber();
  return list;
}

std::optional<QByteArray> CTCoreAccountPop::fetchHeaderWithIndex(unsigned index, Error* err) {
  if (!ready(err)) return std::nullopt;
  QByteArray raw;
  if (Error e = session_->fetchHeader(index, &raw)) {
    if (err) *err = e;
    return std::nullopt;
  }
  return raw;
}

std::optional<QByteArray> CTCoreAccountPop::fetchMessageWithIndex(unsigned index, Error* err) {
  if (!ready(err)) return std::nullopt;
  QByteArray data;
  if (Error e = session_->fetchMessage(index, &data)) {
    if (err) *err = e;
    return std::nullopt;
  }
  return data;
}

Error CTCoreAccountPop::deleteMessagesWithIndexes(const MCOIndexSet& indexes) {
  Error e;
  if (!ready(&e)) return e;
  if (indexes.count() == 0) {
    session_->disconnect();
    return {};
  }
  // The numbers belong to one listing: a session that reconnected since numbers its mail anew.
  if (listedIn_ == 0 || session_->isDisconnected() || session_->connectionNumber() != listedIn_) {
    return makeMailError(MailErrorNoSuchMessage, QStringLiteral("the listing belongs to an earlier session"));
  }
  for (const MCORange& range : indexes.allRanges()) {
    for (uint64_t offset = 0; offset <= range.length; ++offset) {
      const uint64_t number = range.location + offset;
      if (number == 0 || number > 0xFFFFFFFFULL) continue;
      if (Error d = session_->deleteMessage(unsigned(number))) {
        // Without QUIT the server never enters its update state: the marks made so far go too.
        session_->abandon();
        listedIn_ = 0;
        return d;
      }
    }
  }
  // The marks become deletions only when the server confirms the QUIT: a refusal means none of
  // them happened, no answer that any of them may have; either way the caller marks nothing gone
  // and the next listing decides what is asked again.
  const Error quit = session_->quit();
  listedIn_ = 0;
  return quit;
}

Error CTCoreAccountPop::deleteMessagesWithUids(const QStringList& uids) {
  Error e;
  const std::optional<QList<POPMessageInfo>> listed = fetchMessages(&e);
  if (!listed) return e;
  const QSet<QString> wanted(uids.begin(), uids.end());
  MCOIndexSet numbers;
  for (const POPMessageInfo& info : *listed) {
    if (wanted.contains(info.uid)) numbers.addIndex(info.index);
  }
  return deleteMessagesWithIndexes(numbers);
}

}  // namespace skylark
