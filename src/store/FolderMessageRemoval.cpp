// Messages leaving folders that are gone from the server or the store: each record unlinked from
// those folders, and the records no folder holds any more deleted from every file of the store in
// one transaction per file, their search rows, files and index entries with them.
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/FullTextSearch.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

// The records grouped by the shard of a multi-file set that holds their rows.
QMap<qint64, QList<LightModelPtr>> byShard(const DbMultiPtr& set, const QList<LightModelPtr>& records) {
  // A QMap walks its keys in ascending order, so the shards are visited lowest id first. With no
  // set there are no groups, and the caller has to check for that itself if it matters.
  QMap<qint64, QList<LightModelPtr>> out;
  if (!set) return out;
  for (const LightModelPtr& r : records) {
    // The row id alone tells which shard holds the row. A negative answer names no shard, so that
    // record gets no group and no delete is tried for it in this set.
    const qint64 rid = set->ridFromRowId(r->rowid());
    if (rid >= 0) out[rid] << r;
  }
  return out;
}

}  // namespace

// Works file by file: message, body and search shards, then the raw source file, then the link
// tables of the data file, and last the folders on disk and the index. Each file commits or rolls
// back alone, so a failure in one leaves the others to run and only turns the result false.
bool MessageRows::DeleteMessagesAndBodies(const QList<LightModelPtr>& given) {
  QList<LightModelPtr> records;
  // Null records and those without a positive row id have no row to delete. If nothing remains the
  // call succeeds at once, without a transaction or a flush of the search queue.
  for (const LightModelPtr& r : given)
    if (r && r->rowid() > 0) records << r;
  if (records.isEmpty()) return true;
  AccountStore& store = owner_.store();
  bool ok = true;

  // Read before the rows go: both may come from the stored row.
  struct Keys {
    QString messageId, subject;
  };
  // Runs parallel to records: keys[i] belongs to records[i]. The link deletes and the folder loop
  // below both rely on that, so neither list may be filtered or sorted after this point.
  QList<Keys> keys;
  keys.reserve(records.size());
  for (const LightModelPtr& r : records) keys.append({r->messageId(), MessageThreading::getSubjectForThreading(*r)});

  // Runs `one` for each record of a set, in one transaction per shard. With rows A, B and C in a
  // shard and B failing, A's delete is undone and C is not tried, while the other shards still get
  // their turn.
  const auto eachShard = [&](const DbMultiPtr& set, const QString& name, const std::function<bool(DbConnection&, qint64)>& one) {
    if (!set) {
      ok = false;
      return;
    }
    const auto groups = byShard(set, records);
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
      const bool committed = set->dbForRid(g.key())->inTransaction(name, [&](DbConnection* db, bool* rollback) {
        if (!db) return;
        for (const LightModelPtr& r : g.value()) {
          if (one(*db, r->rowid())) continue;
          SystemLog(kLogWordError, QStringLiteral("%1: cannot delete row %2").arg(name).arg(r->rowid()));
          *rollback = true;
          return;
        }
      });
      if (!committed) ok = false;
    }
  };
  const DbMultiPtr messages = store.dbMultiMessage(), bodies = store.dbMultiBody(), search = store.dbMultiSearch();
  eachShard(messages, QStringLiteral("DeleteMessages"), [&](DbConnection& db, qint64 rowid) {
    return db.executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(messages->name()), {rowid});
  });
  eachShard(bodies, QStringLiteral("DeleteBodies"), [&](DbConnection& db, qint64 rowid) {
    return db.executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(bodies->name()), {rowid});
  });
  // Rows still queued for the index are written first, so none comes back after the delete.
  store.search().Flush();
  eachShard(search, QStringLiteral("DeleteSearchRows"),
            [](DbConnection& db, qint64 rowid) { return FullTextSearch::DeleteSearchRow(db, rowid); });

  if (const DbQuillPtr rfc = store.dbRfc()) {
    // The transaction stands to the left of && so that it runs even when ok is already false. The
    // other way round, an earlier failure would skip this file.
    ok = rfc->inTransaction(QStringLiteral("DeleteRfc"), [&](DbConnection* db, bool* rollback) {
           if (!db) return;
           for (const LightModelPtr& r : records) {
             if (db->executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(rfc->name()), {r->rowid()})) continue;
             *rollback = true;
             return;
           }
         }) && ok;
  } else {
    ok = false;
  }

  if (const DbQuillPtr data = store.dbData()) {
    ok = data->inTransaction(QStringLiteral("DeleteMessageLinks"), [&](DbConnection* db, bool* rollback) {
           if (!db) return;
           for (qsizetype i = 0; i < records.size(); ++i) {
             const qint64 rowid = records[i]->rowid();
             const QString& messageId = keys[i].messageId;
             // The id table is keyed by row id, so this delete works for a record without a
             // message id too. The tables that follow are keyed by the message id.
             bool done = db->executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(StoreSchema::kMessageId), {rowid});
             // With an empty message id the deletes below would match any row stored with an empty
             // id, whichever message it belongs to, so they are skipped.
             if (done && !messageId.isEmpty()) {
               // A reply row names two messages, and the record may be either one. The chain stops
               // at the first delete that fails, and the rollback then also undoes the links of
               // the records handled before this one.
               done = db->executeUpdate(
                          QStringLiteral("delete from %1 where messageidReplied = ? OR messageidReply = ?").arg(StoreSchema::kReply),
                          {messageId, messageId}) &&
                      db->executeUpdate(QStringLiteral("delete from %1 where messageid = ?").arg(StoreSchema::kThread), {messageId}) &&
                      owner_.threading().RemoveSubjectThread(keys[i].subject, rowid, *db);
             }
             if (done) continue;
             SystemLog(kLogWordError, QStringLiteral("DeleteMessageLinks: cannot delete the links of row %1").arg(rowid));
             *rollback = true;
             return;
           }
         }) && ok;
  } else {
    ok = false;
  }

  // What lives outside the files follows their commits.
  for (qsizetype i = 0; i < records.size(); ++i) {
    const LightModelPtr& r = records[i];
    // Takes the record out of its thread's members while it still knows its thread id.
    owner_.threading().members().Leave(r, r->threadid());
    // Code that still holds this record now finds it in no folder.
    if (const auto map = r->_folderUids()) map->removeAllObjects();
    // Attachments may lie in a folder named from the row id or in one named from the message id,
    // so both are tried; an empty path is passed over.
    for (const QString& path : {attachmentFolderForRow(owner_.setup().attachDir, r->rowid()),
                                attachmentPath(owner_.setup().attachDir, keys[i].messageId)}) {
      if (path.isEmpty()) continue;
      const QFileInfo info(path);
      // Links are tested first: a link to a folder is removed itself, since a recursive delete
      // would empty the folder it points to. A link whose target is gone does not count as
      // existing, and this test catches it too. A failed removal is only logged and leaves the
      // result as it is.
      if (info.isSymLink() || (info.exists() && !info.isDir())) {
        if (!QFile::remove(path)) SystemLog(kLogWordError, QStringLiteral("Cannot delete %1").arg(path));
      } else if (info.isDir() && !QDir(path).removeRecursively()) {
        SystemLog(kLogWordError, QStringLiteral("Cannot delete folder %1").arg(path));
      }
    }
  }
  store.index().RemoveLightMessages(records);
  return ok;
}

// Unlinks in memory first, then writes. A message in folders 4 and 9 with 4 gone keeps one entry
// and is saved; a message only in 4 has none left and is deleted.
MessageRows::FolderRemoval MessageRows::RemoveFolderMessages(const std::function<bool(qint64)>& gone,
                                                             const QHash<qint64, FolderPtr>& folders) {
  FolderRemoval out;
  QList<LightModelPtr> left;
  {
    // The maps of the records that stay are written below, one transaction per shard.
    FolderMapCollector collect(*this);
    for (const LightModelPtr& r : owner_.store().index().LightMessages()) {
      if (!r) continue;
      bool touched = false;
      for (qint64 id : r->FolderUidsKeys()) {
        if (!gone(id)) continue;
        // A folder object may no longer exist for an id that is gone. The entry is then taken out
        // by id, and the record's cached folder list has to be dropped by hand.
        if (const FolderPtr f = folders.value(id)) {
          r->RemoveFolder(f);
        } else {
          (void)r->TakeFolderEntry(id);  // false only when already gone
          r->set_foldersCache(nullptr);  // made again from the map when next asked for
        }
        touched = true;
      }
      // Records that lost nothing here are left alone, even one that had no folder to begin with.
      if (!touched) continue;
      (r->FolderUidsCount() == 0 ? out.deleted : left) << r;
    }
  }
  out.kept = left;
  out.ok = UpdateMessagesForFolderUid(left);
  // The delete comes first in the expression so that it runs even when saving the kept records
  // failed.
  out.ok = DeleteMessagesAndBodies(out.deleted) && out.ok;
  return out;
}

// Counts messages, not links, and changes nothing: a message with two missing folders adds one. A
// message in no folder at all adds nothing, as any_of is false for an empty list.
quint64 MessageRows::CountOnMissingFolders(const std::function<bool(qint64)>& present) {
  quint64 n = 0;
  for (const LightModelPtr& r : owner_.store().index().LightMessages()) {
    if (!r) continue;
    const QList<qint64> ids = r->FolderUidsKeys();
    if (std::any_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return !present(id); })) ++n;
  }
  return n;
}

}  // namespace skylark
