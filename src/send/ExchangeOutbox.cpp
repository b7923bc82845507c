#include "send/ExchangeOutbox.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeSend.h"
#include "backends/imap/ImapSentDrafts.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MailError.h"

#include <algorithm>

namespace skylark {

namespace {

std::shared_ptr<AccountModel> exchangeAccount(const OutboxAccountFor& accountFor, const OutboxRow& row) {
  const auto account = accountFor ? accountFor(row.accRowId) : nullptr;
  return std::dynamic_pointer_cast<AccountModelExchange>(account) ? account : nullptr;
}

// Sent Items shows the server's copy soon after: the account's sync of it, not waited for.
void syncSentItems(const std::shared_ptr<AccountModel>& account) {
  if (const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(account))
    exchange->SyncFolderSoon(exchange->GetStandardFolder(kFolderSentMail));
}

class ExchangeLink final : public OutboxLink {
 public:
  explicit ExchangeLink(std::shared_ptr<AccountModel> account) : account_(account), send_(std::move(account)) {}
  Error send(const QByteArray& data, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> progress) override {
    // Unless the account says to include the sender, the server puts its mailbox's own in.
    const auto account = account_.lock();
    const QByteArray bytes = account && !account->settings().exchangeUseFrom ? withoutFromHeader(data) : data;
    const ExchangeSend::Answer a = send_.submit(bytes, std::move(gate), [progress](qint64 sent, qint64 total) {
      if (!progress || total <= 0) return;
      // In thousandths: any size fits the link's 32-bit counts.
      progress(uint32_t(std::clamp<qint64>(sent, 0, total) * 1000 / total), 1000);
    });
    switch (a.outcome) {
      case ExchangeSend::Outcome::sent:
        syncSentItems(account_.lock());
        return {};
      case ExchangeSend::Outcome::cancelled:
        return Error(kMailErrorDomain, MailErrorCommitRefused, a.text);
      case ExchangeSend::Outcome::unknown:
        return Error(kMailErrorDomain, MailErrorOutcomeUnknown, a.text);
      case ExchangeSend::Outcome::refused: {
        Error e(kSkylarkErrorDomain, 1, QStringLiteral("The Exchange server refused the message: %1").arg(a.text));
        e.userInfo.insert(QStringLiteral("serverText"), a.code.isEmpty() || a.code == a.text
                                                            ? QStringLiteral("The Exchange server refused the message: %1").arg(a.text)
                                                            : QStringLiteral("The Exchange server refused the message: %1 (%2)").arg(a.text, a.code));
        e.userInfo.insert(QStringLiteral("ResponseCode"), a.code);
        markAnswer(e, true, a.lasting);
        return e;
      }
      case ExchangeSend::Outcome::failed:
        break;
    }
    Error e = a.error ? a.error : Error(kSkylarkErrorDomain, 1, a.text);
    markAnswer(e, a.answered, a.lasting);
    return e;
  }
  void cancel() override { send_.cancel(); }

 private:
  std::weak_ptr<AccountModel> account_;
  ExchangeSend send_;
};

}  // namespace

QByteArray withoutFromHeader(const QByteArray& message) {
  const qsizetype end = message.indexOf("\r\n\r\n");
  const qsizetype headEnd = end < 0 ? message.size() : end + 2;  // the head's last line break kept
  QByteArray out;
  out.reserve(message.size());
  qsizetype at = 0;
  bool dropping = false;
  while (at < headEnd) {
    qsizetype next = message.indexOf('\n', at);
    next = next < 0 || next >= headEnd ? headEnd : next + 1;
    const QByteArrayView line(message.constData() + at, next - at);
    const bool folded = !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
    if (!folded) dropping = line.size() >= 5 && QByteArrayView(line.data(), 5).compare("from:", Qt::CaseInsensitive) == 0;
    if (!dropping) out.append(line);
    at = next;
  }
  out.append(QByteArrayView(message.constData() + headEnd, message.size() - headEnd));
  return out;
}

bool sendsThroughExchange(const OutboxAccountFor& accountFor, const OutboxRow& row) {
  const auto account = exchangeAccount(accountFor, row);
  if (!account) return false;
  const auto identity = GetAccountNameModelForKey(account, row.identity.isEmpty() ? account->mail() : row.identity);
  // An alias with its own SMTP server keeps it; a gone identity has no way out at all (SMTP's answer says so).
  return identity && !identity->isSmtp;
}

std::optional<OutboxRoute> ExchangeOutboxRoutes::routeFor(const OutboxRow& row, const LightModelPtr&) {
  if (!sendsThroughExchange(accountFor_, row)) return std::nullopt;
  const auto account = exchangeAccount(accountFor_, row);
  OutboxRoute route;
  route.server = QStringLiteral("exchange:%1").arg(row.accRowId);
  std::weak_ptr<AccountModel> weak = account;
  route.connect = [weak]() -> std::unique_ptr<OutboxLink> {
    const auto a = weak.lock();
    if (!a) return nullptr;
    return std::make_unique<ExchangeLink>(a);
  };
  return route;
}

QString ExchangeOutboxRoutes::whyNoRoute(const OutboxRow& row) {
  const auto account = accountFor_ ? accountFor_(row.accRowId) : nullptr;
  if (!account) return OutboxScheduler::accountGoneText();
  return OutboxScheduler::identityGoneText();
}

OutboxRoutes* OutboxRoutesByKind::pick(const OutboxRow& row) const {
  return sendsThroughExchange(accountFor_, row) && exchange_ ? exchange_.get() : smtp_.get();
}

std::optional<OutboxRoute> OutboxRoutesByKind::routeFor(const OutboxRow& row, const LightModelPtr& message) {
  OutboxRoutes* routes = pick(row);
  return routes ? routes->routeFor(row, message) : std::nullopt;
}

QString OutboxRoutesByKind::whyNoRoute(const OutboxRow& row) {
  OutboxRoutes* routes = pick(row);
  return routes ? routes->whyNoRoute(row) : QString();
}

std::shared_ptr<AccountModel> ExchangeOutboxCopies::aliasSmtpAccount(const OutboxRow& row) const {
  const auto account = exchangeAccount(accountFor_, row);
  if (!account || row.identity.isEmpty()) return nullptr;
  const auto identity = GetAccountNameModelForKey(account, row.identity);
  return identity && identity->isAlias && identity->isSmtp ? account : nullptr;
}

bool ExchangeOutboxCopies::wantsCopy(const OutboxRow& row, const LightModelPtr& message) {
  // SendAndSaveCopy filed it: a second copy would be a duplicate in Sent Items. What is left is
  // the draft it was written as, in Drafts.
  if (sendsThroughExchange(accountFor_, row)) return !row.draftMessageId.isEmpty() || !row.pendingDraftMessageId.isEmpty();
  if (aliasSmtpAccount(row)) return true;
  return others_ && others_->wantsCopy(row, message);
}

Result ExchangeOutboxCopies::copyToSent(const OutboxRow& row, const LightModelPtr& message) {
  if (const auto account = aliasSmtpAccount(row)) {
    const std::optional<QByteArray> bytes = spoolFor_ ? spoolFor_(row) : std::nullopt;
    if (!bytes) return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("The sent message's bytes could not be read")));
    ExchangeSend server(account);
    Error e;
    if (!server.fileSentCopy(*bytes, row.messageId, &e)) return Result::failure(e);
    Result filed;
    filed.ret = 1;
    return filed;
  }
  if (!sendsThroughExchange(accountFor_, row) && others_) return others_->copyToSent(row, message);
  Result done;
  done.ret = 1;
  const auto account = exchangeAccount(accountFor_, row);
  if (!account) return done;
  ExchangeSend server(account);
  for (const QString& id : {row.draftMessageId, row.pendingDraftMessageId}) {
    Error e;
    if (!id.isEmpty() && !server.removeDraft(id, &e)) return Result::failure(e);
  }
  return done;
}

std::optional<bool> ExchangeOutboxCopies::foundInSent(const OutboxRow& row, const LightModelPtr& message) {
  if (!sendsThroughExchange(accountFor_, row)) return others_ ? others_->foundInSent(row, message) : std::nullopt;
  const auto account = exchangeAccount(accountFor_, row);
  if (!account || row.messageId.isEmpty()) return std::nullopt;
  const std::optional<bool> found = ExchangeSend(account).findSent(row.messageId);
  if (found && *found) syncSentItems(account);
  return found;
}

bool ExchangeOutboxCopies::connected(const OutboxRow& row) {
  if (sendsThroughExchange(accountFor_, row)) return true;  // each search makes its own connection
  return !others_ || others_->connected(row);
}

std::shared_ptr<AccountModel> exchangeAccountOf(const OutboxAccountFor& accountFor, qint64 accRowId) {
  OutboxRow row;
  row.accRowId = accRowId;
  return exchangeAccount(accountFor, row);
}

Result saveExchangeDraft(ExchangeSend& server, ImapOutbox& outbox, const LightModelPtr& local, const QString& messageId) {
  Result result;
  if (!local || messageId.isEmpty()) return result;
  const ImapLocalCopies c = outbox.copies(local);
  Error e;
  // Another upload that may be on the server and never became the copy: removed first.
  if (!c.pendingDraftMessageId.isEmpty() && c.pendingDraftMessageId != messageId && c.pendingDraftMessageId != c.draftMessageId) {
    if (!server.removeDraft(c.pendingDraftMessageId, &e)) return Result::failure(e);
    outbox.UpdateLocalDraftPending(local, QString());
  }
  bool there = false;
  if (c.pendingDraftMessageId == messageId) {
    const auto found = server.holdsDraft(messageId, &e);
    if (!found) return Result::failure(e);
    there = *found;
  }
  if (!there) {
    if (!outbox.UpdateLocalDraftPending(local, messageId))
      return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft's upload could not be recorded")));
    // The copy carries this save's id: the builder reads it from the detail.
    if (local->hasReal()) local->extReal()->messageId.set(messageId);
    const QByteArray data = outbox.DataForLm(local, nullptr);
    if (!server.saveDraft(data, &e)) return Result::failure(e);
  }
  // The new copy is on the server: now the one it replaces goes.
  if (!c.draftMessageId.isEmpty() && c.draftMessageId != messageId && !server.removeDraft(c.draftMessageId, &e)) {
    SystemLog(kLogWordError, QStringLiteral("Exchange draft: the copy it replaces was not removed: %1").arg(e.description));
    return Result::failure(e);  // the pending id stays: a rerun finds the new copy and tries again
  }
  outbox.UpdateLocalDraftCopy(local, messageId, 0);
  outbox.UpdateLocalDraftPending(local, QString());
  outbox.UpdateLocalMessageIdDb(local, messageId);
  outbox.UpdateLocalAppendedDraftDb(local, c.appendedDraft + 1);
  result.ret = 1;
  return result;
}

Result removeExchangeDraft(ExchangeSend& server, ImapOutbox& outbox, const LightModelPtr& local) {
  Result result;
  if (!local) return result;
  const ImapLocalCopies c = outbox.copies(local);
  for (const QString& id : {c.draftMessageId, c.pendingDraftMessageId}) {
    Error e;
    if (!id.isEmpty() && !server.removeDraft(id, &e)) return Result::failure(e);
  }
  outbox.UpdateLocalDraftCopy(local, QString(), 0);
  outbox.UpdateLocalDraftPending(local, QString());
  result.ret = 1;
  return result;
}

}  // namespace skylark
