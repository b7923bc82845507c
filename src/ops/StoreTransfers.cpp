// Transfer ends over an account's own store.
#include "ops/StoreTransfers.h"

#include <QUuid>

#include "accounts/AccountModel.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "ops/Operations.h"
#include "store/MessageIntake.h"

namespace skylark {

namespace {

Error storeError(const QString& text) { return Error(kSkylarkErrorDomain, 20004, text); }

// The Message-IDs the folder holds whose bytes are really there (a POP record without its file
// does not count: it would pass for the copy and hold nothing).
QSet<QString> presentIds(const AccountModelPtr& target, const FolderPtr& folder) {
  QSet<QString> ids;
  for (const LightModelPtr& m : folder->Messages()) {
    if (!m || m->messageId().isEmpty()) continue;
    if (target->isPopAccount() && !target->GetRfcLm(*m)) continue;
    ids.insert(m->messageId());
  }
  return ids;
}

}  // namespace

Error StoreTransferReader::Read(const AccountModelPtr& source, const OpModelPtr& op, const QList<TransferItem>& items,
                                const std::function<bool(TransferItem&&)>& take) {
  for (TransferItem item : items) {
    if (op->status() == kOpStatusCancelled) return {};
    std::optional<QByteArray> data = item.record ? item.record->rfcDataBuild() : std::nullopt;
    if (!data || data->isEmpty()) {
      const QString from = item.set && item.set->folder() ? item.set->folder()->name() : QString();
      SystemLog(kLogWordError, QStringLiteral("[%1] Transfer error first download transfer from %2 %3")
                                   .arg(source ? source->mail() : QString(), from,
                                        op->folderTo() ? op->folderTo()->name() : QString()));
      return storeError(QStringLiteral("A message's source is not in the store"));
    }
    item.raw = std::move(*data);
    if (!take(std::move(item))) return {};
  }
  return {};
}

Error StoreTransferWriter::Write(const AccountModelPtr& target, const OpModelPtr& op, const Next& next, const Stored& stored,
                                 bool lookFirst) {
  const FolderPtr folder = op->folderTo();
  const MessageStorePtr store = target ? target->messages() : nullptr;
  if (!folder || !store || !target->storeOpen()) return storeError(QStringLiteral("The target's store is not open"));
  std::optional<QSet<QString>> present;
  if (lookFirst) present = presentIds(target, folder);
  const auto history = history_.lock();
  const auto list = history ? history->list() : nullptr;
  int storedCount = 0;
  bool ended = false;
  while (!ended) {
    // A batch: what a present check already finds counts at once, the rest goes in one call.
    QList<TransferItem> batch;
    QList<LightModelPtr> records;
    while (batch.size() < kBatch) {
      std::optional<TransferItem> item = next();
      if (!item) {
        ended = true;
        break;
      }
      const QString id = item->record ? item->record->messageId() : QString();
      if (present && !id.isEmpty() && present->contains(id)) {
        stored(*item);
        continue;
      }
      // The new record's id is the message's own Message-ID, as the store keys POP files.
      const QString uidl = id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
      LightModelPtr record = LightModel::initWitCore2Message(item->raw, uidl, target);
      if (!record) return storeError(QStringLiteral("A message could not be read for the store"));
      records << record;
      batch << std::move(*item);
      if (op->status() == kOpStatusCancelled) {
        ended = true;
        break;
      }
    }
    if (records.isEmpty()) continue;
    const MessageIntake::Result result = store->intake().AddMessagesDb(records, folder, true);
    Error failed;
    // A message the account held already (by its Message-ID) is listed as that record gaining
    // the folder, not as the new one.
    QHash<QString, LightModelPtr> known;
    for (const LightModelPtr& u : result.updated) {
      if (u) known.insert(u->messageId(), u);
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
      const LightModelPtr& r = records[i];
      const LightModelPtr kept = result.inserted.contains(r) ? r : known.value(r->messageId());
      const bool placed = kept && kept->rowid() > 0 && (!target->isPopAccount() || target->GetRfcLm(*kept));
      if (!placed) {
        if (failed.ok()) failed = storeError(QStringLiteral("The store of %1 refused a message").arg(target->mail()));
        continue;
      }
      ++storedCount;
      if (present && !r->messageId().isEmpty()) present->insert(r->messageId());
      stored(batch[i]);
    }
    if (list) {
      list->FolderCountChanged();
      if (list->GetRealSelectedFolderForAccount(target) == folder) list->RefreshMessageTableForSelectedFolder();
    }
    folder->UpdateUnread();
    if (!failed.ok()) return failed;
  }
  SystemLog(kLogWordDebug, QStringLiteral("Transfer into %1 %2: %3 stored").arg(target->mail(), folder->name()).arg(storedCount));
  return {};
}

}  // namespace skylark
