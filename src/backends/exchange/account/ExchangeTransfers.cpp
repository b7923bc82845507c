/*
 * Carries messages through callbacks in both directions: the reader fetches raw bytes span by span
 * and hands each item to `take`, while the writer pulls items from `next` and reports each one to
 * `stored`. Both open their own ExchangeLink for the run and stop at the first error, without
 * undoing what the callbacks have already been told. A cancel noticed between messages ends either
 * of them with no error, so an empty Error does not prove that everything was moved.
 * exchangeTransferEnds picks the two classes by the account's runtime type.
 */
#include "backends/exchange/account/ExchangeTransfers.h"

#include "accounts/CTCoreAccountBase.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeLink.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsContent.h"
#include "backends/exchange/ews/EwsSend.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {
namespace {

Error transferError(const QString& text) { return Error(kSkylarkErrorDomain, 20003, text); }

constexpr int kReadTries = 3;

bool cancelled(const OpModelPtr& op) { return op->status() == kOpStatusCancelled; }

QString bare(QString id) {
  id = id.trimmed();
  if (id.startsWith(QLatin1Char('<'))) id.remove(0, 1);
  if (id.endsWith(QLatin1Char('>'))) id.chop(1);
  return id;
}

}  // namespace

Error ExchangeTransferReader::Read(const AccountModelPtr& source, const OpModelPtr& op, const QList<TransferItem>& items,
                                   const std::function<bool(TransferItem&&)>& take) {
  const auto account = std::dynamic_pointer_cast<ExchangeAccount>(source);
  if (!account) return transferError(QStringLiteral("The source is no Exchange account"));
  if (items.isEmpty()) return {};
  ExchangeLink link(account, QStringLiteral("Transfer"));
  if (!link.ews) return link.error;
  ExchangeIndex index = account->index();
  // With 23 items the spans are 10, 10 and 3. A span is handed on whole before the next is
  // requested, so an error in the second leaves the first ten already taken.
  for (qsizetype at = 0; at < items.size(); at += kSpan) {
    const QList<TransferItem> slice = items.mid(at, kSpan);
    QStringList ids;
    for (const TransferItem& item : slice) {
      // All ids of the span are resolved before the request, so one unknown message stops the read
      // before anything of its span is fetched.
      const QString id = index.itemIdFor(item.uid);
      // A message missing from the transfer would be lost by the move: none is skipped.
      if (id.isEmpty()) return transferError(QStringLiteral("A message is not on the server"));
      ids << id;
    }
    Error e;
    const auto outcomes = link.ews->getItemsMimeStreamed(ids, &e);
    if (!outcomes) return e;
    // Outcomes are paired with items by position alone; with a different count, bytes could be
    // filed under the wrong message.
    if (outcomes->size() != slice.size()) return transferError(QStringLiteral("The server's answer does not match the messages asked for"));
    for (qsizetype i = 0; i < slice.size(); ++i) {
      const ews::EwsItemOutcome& o = outcomes->at(i);
      std::optional<QByteArray> raw = o.succeeded() && o.item ? mimeBytesOf(*o.item) : std::nullopt;
      if (!raw)
        return transferError(o.messageText.isEmpty() ? QStringLiteral("The server gave no message") : o.messageText);
      TransferItem item = slice[i];
      item.raw = std::move(*raw);
      // The item has been handed over before the cancel is looked at. A `take` that returns false
      // also ends the read without an error.
      if (!take(std::move(item)) || cancelled(op)) return {};
    }
  }
  return {};
}

Error ExchangeTransferWriter::Write(const AccountModelPtr& target, const OpModelPtr& op, const Next& next, const Stored& stored,
                                    bool lookFirst) {
  const auto account = std::dynamic_pointer_cast<ExchangeAccount>(target);
  const FolderPtr folder = op->folderTo();
  if (!account || !folder) return transferError(QStringLiteral("No target folder"));
  if (folder->uniqueIdx().isEmpty()) return transferError(QStringLiteral("The folder %1 is not on the server yet").arg(folder->name()));
  ExchangeLink link(account, QStringLiteral("Transfer"));
  if (!link.ews) return link.error;
  qint64 made = 0;
  Error error;
  while (!cancelled(op)) {
    // No item from `next` is the normal end of the run.
    std::optional<TransferItem> item = next();
    if (!item) break;
    if (item->raw.isEmpty()) {
      error = transferError(QStringLiteral("A message to store is empty"));
      break;
    }
    // Without a record or a Message-ID there is nothing to search by, and the message is stored
    // without a look.
    const QString id = item->record ? bare(item->record->messageId()) : QString();
    if (lookFirst && !id.isEmpty()) {
      Error e;
      // A read, asked once more when the link broke (a connection the server closed after the
      // lost answer): nothing is stored twice by asking again.
      std::optional<QList<EXItem>> found;
      // An empty list is an answer and ends the loop; only a failed request is repeated, three
      // tries at most. The error is cleared before each try, so the one reported belongs to the
      // last.
      for (int tries = 0; !found && tries < kReadTries; ++tries) found = link.ews->findItemsByMessageId(folder->uniqueIdx(), {id}, &(e = {}));
      if (!found) {
        error = e;
        break;
      }
      bool there = false;
      // A hit counts only if its own Message-ID equals the one sought, whatever else the search
      // returned.
      for (const EXItem& f : *found) there = there || bare(f.messageId) == id;
      if (there) {
        // Reported as stored but not added to `made`, so a run that creates nothing asks for no
        // folder sync.
        stored(*item);  // an earlier run's copy whose answer was lost
        continue;
      }
    }
    ews::EwsConnection::MimeItem mime;
    mime.folderId = folder->uniqueIdx();
    mime.disposition = ews::saveOnly();
    mime.base64 = item->raw.toBase64();
    mime.messageFlags = 1;  // read received mail, not an unsent draft
    Error e;
    const auto outcomes = link.ews->createItemMime(mime, &e);
    // Unlike the search, a create is not repeated here: the server may have stored the message
    // before the answer was lost, and a second try could leave two copies.
    if (!outcomes) {
      error = e;
      break;
    }
    // One message was sent, so anything but a single successful outcome with an item id counts as
    // not stored.
    if (outcomes->size() != 1 || !outcomes->first().succeeded() || !outcomes->first().item || outcomes->first().item->idx.isEmpty()) {
      const QString text = outcomes->isEmpty() ? QString() : outcomes->first().messageText;
      error = transferError(text.isEmpty() ? QStringLiteral("The server stored no message") : text);
      break;
    }
    ++made;
    // Comes only after the server has named the new item, since the caller takes this report as
    // proof of a copy in the target.
    stored(*item);
  }
  // A message whose answer was lost may be there: the next run looks first (the runner's redo).
  if (made > 0) account->SyncFolderSoon(folder);
  if (error) SystemLog(kLogWordError, QStringLiteral("%1: a transfer into %2 stopped (%3)").arg(account->mail(), folder->displayName(), error.description));
  return error;
}

TransferRunner::Ends exchangeTransferEnds() {
  TransferRunner::Ends ends;
  // The objects hold no state of their own; the account is passed again to Read or Write.
  ends.reader = [](const std::shared_ptr<AccountModel>& a) -> std::shared_ptr<TransferReader> {
    return std::dynamic_pointer_cast<ExchangeAccount>(a) ? std::make_shared<ExchangeTransferReader>() : nullptr;
  };
  ends.writer = [](const std::shared_ptr<AccountModel>& a) -> std::shared_ptr<TransferWriter> {
    return std::dynamic_pointer_cast<ExchangeAccount>(a) ? std::make_shared<ExchangeTransferWriter>() : nullptr;
  };
  return ends;
}

}  // namespace skylark
