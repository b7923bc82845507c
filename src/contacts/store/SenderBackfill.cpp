#include "contacts/store/SenderBackfill.h"

#include <QScopeGuard>
#include <QStringList>

#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "store/AccountStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbMulti.h"
#include "store/DbQuill.h"
#include "store/StoreNeighbours.h"

namespace skylark {

SenderBackfill::Result SenderBackfill::run(AccountStore& store, StoreSenders& senders, const Hooks& hooks) {
  Result result;
  const DbMultiPtr messages = store.dbMultiMessage();
  if (!messages) return result;
  const QString table = messages->name();
  const QString select = QStringLiteral("select idx, senderAddr from %1 where senderMailInt = 0 and idx > ? order by idx limit %2").arg(table).arg(kChunk);
  const QString update = QStringLiteral("update %1 set senderMailInt = ? where idx = ?").arg(table);
  const QMap<qint64, DbQuillPtr> shards = messages->dictdbs();
  for (const DbQuillPtr& shard : shards) {
    if (!shard) continue;
    // A chunk rewrites 2,000 wide rows: in the small cache of an older shard its pages would
    // spill to the log and be read back many times over. The cache grows for the walk only.
    const qint64 cache = shard->CacheSize();
    const bool grown = cache >= 0 && cache < kChunkCachePages && shard->SetCacheSize(kChunkCachePages);
    const auto restore = qScopeGuard([&] {
      if (grown) (void)shard->SetCacheSize(cache);
    });
    // Within a run the walk moves on past rows whose sender has no mail; they are few, and a
    // restart looks at them once more.
    qint64 after = 0;
    for (;;) {
      if (hooks.stop && hooks.stop()) {
        result.stopped = true;
        return result;
      }
      // Read by position through a cursor: no dictionary per row.
      qint64 read = 0;
      QList<qint64> rowids;
      QStringList mails;
      shard->inDatabase([&](DbConnection* db) {
        if (!db) return;
        DbCursor rows = db->executeQuery(select, {after});
        while (rows.isValid() && rows.next()) {
          ++read;
          const qint64 rowid = rows.int64ForColumn(0);
          after = std::max(after, rowid);
          const auto sender = KeyedArchive::unarchiveObject<AddressModel>(rows.dataForColumn(1));
          const QString mail = sender ? sender->mail().value_or(QString()) : QString();
          if (mail.isEmpty()) continue;
          rowids << rowid;
          mails << mail;
        }
        rows.close();
      });
      if (read == 0) break;
      if (!rowids.isEmpty()) {
        // The ids are in the address store before any row names them.
        const QList<qint64> ids = senders.idsForChunk(mails);
        qint64 written = 0;
        const bool committed = shard->inTransaction(QStringLiteral("SenderBackfill"), [&](DbConnection* db, bool* rollback) {
          if (!db) {
            *rollback = true;
            return;
          }
          for (qsizetype i = 0; i < rowids.size(); ++i) {
            if (ids.value(i, 0) == 0) continue;
            if (!db->executeUpdate(update, {ids[i], rowids[i]})) {
              *rollback = true;
              return;
            }
            ++written;
            if (hooks.written) hooks.written(written);
          }
        });
        if (!committed) {
          SystemLog(kLogWordError, QStringLiteral("SenderBackfill: a chunk of %1 was not written").arg(shard->description()));
          return result;
        }
        // Memory follows the commit: the list's sender filter reads the records.
        for (qsizetype i = 0; i < rowids.size(); ++i) {
          if (ids.value(i, 0) == 0) continue;
          if (const LightModelPtr lm = store.index().LightMessageForRowId(rowids[i]); lm && lm->senderMailInt() == 0)
            lm->setSenderMailInt(ids[i]);
        }
        result.updated += written;
        ++result.chunks;
      }
      if (read < kChunk) break;
    }
  }
  return result;
}

}  // namespace skylark
