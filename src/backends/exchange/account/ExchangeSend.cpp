/*
 * Sends finished messages through an Exchange account, files copies in Sent Items, and stores,
 * finds and deletes drafts there by Message-ID. Each server call takes its link from connection(),
 * which makes one on first need and keeps it for later calls. When a request fails as a whole,
 * drop() discards the link and the next call makes a fresh one; a refusal of a single item leaves
 * it in place. The mutex guards handing the link over, so that cancel() can reach a request under
 * way. Results keep "no" apart from "could not tell", since sending again on a wrong "no" would
 * deliver the message twice.
 */
#include "backends/exchange/account/ExchangeSend.h"

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountBase.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsReader.h"
#include "backends/exchange/ews/EwsSend.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/net/HttpErrors.h"

#include <QBuffer>
#include <QDir>

namespace skylark {

namespace {

// A message up to this size is sent from memory (with its Base64 text, about 2.4 times its size).
constexpr qsizetype kBodyInMemory = 8 * 1024 * 1024;

// Both sides of every Message-ID comparison go through here, so " <a@b> " and "a@b" match. "<>"
// becomes empty, which callers treat as having no id to search for.
QString bare(const QString& messageId) {
  QString id = messageId.trimmed();
  if (id.startsWith(QLatin1Char('<'))) id.remove(0, 1);
  if (id.endsWith(QLatin1Char('>'))) id.chop(1);
  return id;
}

// Codes of a refusal that a later try may not meet: the server's load, its own passing trouble.
bool passing(const QString& code) {
  return code == QLatin1String("ErrorServerBusy") || code == QLatin1String("ErrorTimeoutExpired") ||
         code == QLatin1String("ErrorInternalServerTransientError") || code == QLatin1String("ErrorMailboxMoveInProgress");
}

}  // namespace

ExchangeSend::ExchangeSend(std::shared_ptr<AccountModel> account) : account_(std::move(account)) {}

ExchangeSend::~ExchangeSend() { drop(); }

void ExchangeSend::drop() {
  std::shared_ptr<ews::CTCoreAccountExchange> c;
  {
    // The pointer is moved out under the lock and disconnected after it is released, so cancel()
    // does not wait for the disconnect. A second call finds null and does nothing.
    std::lock_guard lock(mutex_);
    c = std::move(connection_);
  }
  if (c) c->disconnect();
}

// The returned pointer is owned by connection_, so it must not be used after drop(); ask again
// instead. On null, the reason is in the error.
ews::CTCoreAccountExchange* ExchangeSend::connection(Error* error) {
  if (connection_ && connection_->ews()) return connection_.get();
  const auto account = account_.lock();
  if (!account) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The sending account was removed"));
    return nullptr;
  }
  // The cast gives null when the account yields a connection of another kind; that ends in the
  // same error path as a connection without ews().
  auto made = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Send")));
  if (!made || !made->ews()) {
    if (error)
      *error = made && made->lastError() ? made->lastError() : Error(kSkylarkErrorDomain, 1, QStringLiteral("No Exchange connection can be made"));
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  connection_ = std::move(made);
  return connection_.get();
}

// Empty when the account is gone or has no such folder. Sending and filing stop on that, while
// findSent() falls back to the server's own folder name.
QString ExchangeSend::sentFolderId() const {
  const auto account = account_.lock();
  const FolderPtr sent = account ? account->GetStandardFolder(kFolderSentMail) : nullptr;
  return sent ? sent->uniqueIdx() : QString();
}

// The order of the checks after the request matters: first a refusal by the gate, then a lost
// answer, then the server's word on the item, and last the errors without one. Only a Success or
// Warning response gives sent.
ExchangeSend::Answer ExchangeSend::submit(const QByteArray& message, std::function<bool()> gate,
                                          std::function<void(qint64, qint64)> progress) {
  Answer answer;
  // Used only before the request is posted, so failed from here means the message did not leave.
  auto failed = [&answer](const Error& e) {
    answer.outcome = Outcome::failed;
    answer.error = e;
    answer.text = e.description;
    return answer;
  };
  if (message.isEmpty()) return failed(Error(kSkylarkErrorDomain, 1, QStringLiteral("The message is empty")));
  const QString folder = sentFolderId();
  if (folder.isEmpty()) return failed(Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no Sent Items folder yet")));
  Error e;
  ews::CTCoreAccountExchange* link = connection(&e);
  if (!link) return failed(e);
  // The message encoded as the envelope is made, in one pass: Base64 text needs no escaping. A
  // message up to kBodyInMemory goes from memory; a larger one is written to a body file as it is
  // encoded, so that it is never held twice.
  ews::EwsTransport::FileBody request;
  request.operation = QStringLiteral("CreateItem");
  QByteArray inMemory;
  // A message of exactly 8388608 bytes still goes from memory; one byte more goes through a file.
  if (message.size() <= kBodyInMemory) {
    inMemory = ews::createItemMimeBody(message, folder, ews::sendAndSaveCopy());
  } else {
    QBuffer raw;
    // QByteArray shares its data, so the buffer reads the caller's bytes without a second copy.
    raw.setData(message);
    raw.open(QIODevice::ReadOnly);
    const http::HttpBodyFile::Finished body = ews::writeCreateItemMime(QDir::tempPath(), raw, folder, ews::sendAndSaveCopy());
    if (body.error) return failed(body.error);
    request.path = body.path;
  }
  bool gateAsked = false, gateRefused = false;
  // The flags are captured by reference because the request holds its own copy of this closure,
  // and the code below must see what happened in it. A missing gate counts as consent.
  auto askGate = [&gateAsked, &gateRefused, gate = std::move(gate)] {
    gateAsked = true;
    const bool go = !gate || gate();
    gateRefused = !go;
    return go;
  };
  request.gate = askGate;
  request.progress = progress;
  ews::EwsTransport& transport = link->ews()->transport();
  // The path is set only for a large message, so it also selects which way the body is posted.
  const ews::EwsOutcome out = request.path.isEmpty() ? transport.postData(inMemory, request) : transport.postFile(request);
  answer.error = out.error;
  const bool lost = out.error.userInfo.value(QStringLiteral("OutcomeUnknown")).toBool();
  if (gateRefused) {
    answer.outcome = Outcome::cancelled;
    answer.text = QStringLiteral("Cancelled before the message left");
    return answer;
  }
  if (lost) {
    answer.outcome = Outcome::unknown;
    answer.text = out.error.description;
    drop();  // the next message gets a fresh link
    return answer;
  }
  // One item was sent, so one response message is expected. It is read before the general error is
  // looked at, so the server's own code and text win over it.
  if (out.answer.messages.size() == 1) {
    const ews::ResponseMessage& m = out.answer.messages.first();
    answer.answered = true;
    answer.code = m.responseCode;
    answer.text = m.messageText;
    if (m.responseClass == QLatin1String("Success") || m.responseClass == QLatin1String("Warning")) {
      if (m.responseClass == QLatin1String("Warning"))
        SystemLog(kLogWordError, QStringLiteral("Exchange send: the server took the message with a warning: %1 %2").arg(m.responseCode, m.messageText));
      answer.outcome = Outcome::sent;
      answer.error = Error();
      return answer;
    }
    answer.outcome = Outcome::refused;
    // ErrorServerBusy gives lasting false, so a later try makes sense; a code not listed in
    // passing() gives true.
    answer.lasting = !passing(m.responseCode);
    if (answer.text.isEmpty()) answer.text = m.responseCode;
    return answer;
  }
  if (!out.error) {
    // A whole answer that holds no response message: nothing says the message went.
    answer.answered = true;
    answer.outcome = Outcome::refused;
    answer.lasting = true;
    answer.text = QStringLiteral("The server's answer names no outcome for the message");
    return answer;
  }
  // The server answered with a status or a fault before acting (a refused sign-in, busy), or the
  // body never reached it whole.
  drop();
  // Without a status, what counts is whether the gate was asked. Asked and status 0: part of the
  // message may have left, so unknown. Status 503, or a gate never reached: failed.
  answer.outcome = gateAsked && out.status == 0 ? Outcome::unknown : Outcome::failed;
  answer.answered = out.status != 0 || out.answer.fault;
  answer.lasting = out.error.userInfo.value(QStringLiteral("PasswordRefused")).toBool();
  answer.code = out.error.userInfo.value(QStringLiteral("ResponseCode")).toString();
  answer.text = out.error.description;
  return answer;
}

// True when a copy is found, false only after both folders were searched without a match, and
// nullopt when there is no id, no link or a search failed.
std::optional<bool> ExchangeSend::findSent(const QString& messageId) {
  const QString id = bare(messageId);
  if (id.isEmpty()) return std::nullopt;
  Error e;
  ews::CTCoreAccountExchange* link = connection(&e);
  if (!link) return std::nullopt;
  const QString sent = sentFolderId();
  // The flag tells the search that the text is a well-known folder name rather than an item id.
  // The outbox is searched too, so a message still lying there counts as found.
  const QList<std::pair<QString, bool>> folders{{sent.isEmpty() ? QStringLiteral("sentitems") : sent, sent.isEmpty()},
                                                {QStringLiteral("outbox"), true}};
  for (const auto& [folder, distinguished] : folders) {
    const std::optional<QList<EXItem>> found = link->ews()->findItemsByMessageId(folder, {id}, &e, distinguished);
    if (!found) {
      drop();
      return std::nullopt;
    }
    for (const EXItem& item : *found)
      if (bare(item.messageId) == id) return true;
  }
  return false;
}

// Can be repeated: a copy with the same Message-ID already in the folder counts as success.
// Without a Message-ID that search is skipped, and each call files another copy.
bool ExchangeSend::fileSentCopy(const QByteArray& message, const QString& messageId, Error* error) {
  auto fail = [error](Error e) {
    if (error) *error = std::move(e);
    return false;
  };
  const QString folder = sentFolderId();
  if (folder.isEmpty()) return fail(Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no Sent Items folder yet")));
  if (message.isEmpty()) return fail(Error(kSkylarkErrorDomain, 1, QStringLiteral("The sent message's bytes could not be read")));
  Error e;
  ews::CTCoreAccountExchange* link = connection(&e);
  if (!link) return fail(e);
  const QString id = bare(messageId);
  if (!id.isEmpty()) {
    const auto found = link->ews()->findItemsByMessageId(folder, {id}, &e);
    // When the search fails nothing is filed, since an earlier copy may be there and would be
    // doubled.
    if (!found) {
      drop();
      return fail(e);
    }
    for (const EXItem& item : *found)
      if (bare(item.messageId) == id) return true;  // an earlier run's copy
  }
  ews::EwsConnection::MimeItem item;
  item.folderId = folder;
  item.disposition = ews::saveOnly();
  item.base64 = message.toBase64();
  item.messageFlags = 1;
  const auto outcomes = link->ews()->createItemMime(item, &e);
  if (!outcomes) {
    drop();
    return fail(e);
  }
  // Here the server did answer and refused the item, so the link is kept, unlike after a failed
  // request.
  if (outcomes->size() != 1 || !outcomes->first().succeeded())
    return fail(ews::ewsError(outcomes->isEmpty() || outcomes->first().messageText.isEmpty() ? QStringLiteral("The server filed no copy")
                                                                                            : outcomes->first().messageText));
  return true;
}

QString ExchangeSend::draftsFolderId() const {
  const auto account = account_.lock();
  const FolderPtr drafts = account ? account->GetStandardFolder(kFolderDrafts) : nullptr;
  return drafts ? drafts->uniqueIdx() : QString();
}

// Returns the new item's id. Earlier drafts with the same Message-ID are neither looked for nor
// replaced, so saving twice leaves two until removeDraft() is called.
std::optional<QString> ExchangeSend::saveDraft(const QByteArray& message, Error* error) {
  auto fail = [error](Error e) -> std::optional<QString> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  const QString folder = draftsFolderId();
  if (folder.isEmpty()) return fail(Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no Drafts folder yet")));
  if (message.isEmpty()) return fail(Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft could not be built")));
  Error e;
  ews::CTCoreAccountExchange* link = connection(&e);
  if (!link) return fail(e);
  ews::EwsConnection::MimeItem item;
  item.folderId = folder;
  item.disposition = ews::saveOnly();
  item.base64 = message.toBase64();
  const auto outcomes = link->ews()->createItemMime(item, &e);
  if (!outcomes) {
    drop();
    return fail(e);
  }
  // A success that brings no item id counts as a failure too, because the caller would have
  // nothing to name the draft by.
  if (outcomes->size() != 1 || !outcomes->first().succeeded() || !outcomes->first().item || outcomes->first().item->idx.isEmpty())
    return fail(ews::ewsError(outcomes->isEmpty() || outcomes->first().messageText.isEmpty() ? QStringLiteral("The server stored no draft")
                                                                                            : outcomes->first().messageText));
  return outcomes->first().item->idx;
}

// An empty list means no such draft, also when there is no Drafts folder or no id, in which case
// no request is made. Nullopt means the search could not be done.
std::optional<QList<EXItem>> ExchangeSend::drafts(const QString& messageId, Error* error) {
  const QString folder = draftsFolderId();
  const QString id = bare(messageId);
  if (folder.isEmpty() || id.isEmpty()) return QList<EXItem>{};
  Error e;
  ews::CTCoreAccountExchange* link = connection(&e);
  if (!link) {
    if (error) *error = e;
    return std::nullopt;
  }
  auto found = link->ews()->findItemsByMessageId(folder, {id}, &e);
  if (!found) {
    drop();
    if (error) *error = e;
    return std::nullopt;
  }
  found->removeIf([&id](const EXItem& item) { return bare(item.messageId) != id; });
  return found;
}

std::optional<bool> ExchangeSend::holdsDraft(const QString& messageId, Error* error) {
  const auto found = drafts(messageId, error);
  if (!found) return std::nullopt;
  return !found->isEmpty();
}

// Deletes every draft that carries the Message-ID, not just one. Finding none is success, so a
// repeated call does no harm.
bool ExchangeSend::removeDraft(const QString& messageId, Error* error) {
  const auto found = drafts(messageId, error);
  if (!found) return false;
  if (found->isEmpty()) return true;
  QStringList ids;
  for (const EXItem& item : *found) ids << item.idx;
  Error e;
  ews::CTCoreAccountExchange* link = connection(&e);
  const auto outcomes = link ? link->ews()->deleteItems(ids, false, &e) : std::nullopt;
  if (!outcomes) {
    drop();
    if (error) *error = e;
    return false;
  }
  // All ids went in one request, so the first real refusal ends the check without stopping other
  // deletions. A later call finds only the drafts still there.
  for (const ews::EwsItemOutcome& o : *outcomes) {
    // Deleted meanwhile elsewhere: what was asked for holds.
    if (o.succeeded() || o.gone() || o.responseCode == QLatin1String("NoError")) continue;
    if (error) *error = ews::ewsError(o.messageText.isEmpty() ? o.responseCode : o.messageText, {{QStringLiteral("ResponseCode"), o.responseCode}});
    return false;
  }
  return true;
}

void ExchangeSend::cancel() {
  std::shared_ptr<ews::CTCoreAccountExchange> c;
  {
    std::lock_guard lock(mutex_);
    // The copied pointer keeps the connection alive while the cancel runs, even if drop() lets go
    // of it meanwhile. With no link there is nothing to cancel.
    c = connection_;
  }
  if (c && c->ews()) c->ews()->cancelCurrentRequest();
}

}  // namespace skylark
