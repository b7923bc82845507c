/*
 * Keeps the table that ties local row numbers to server item ids, together with the lists of work
 * still due for those rows. Each synchronisation page is stored in one transaction with the
 * folder's new state, so the state never runs ahead of the rows. Rows then wait in pending until
 * they are marked downloaded or have failed too often, while changed fields and deletions stay due
 * until they are reported done. A reset raises a generation number, lets the pages mark what the
 * server still names, and finally drops the rows left below it. Moves and copies keep their own
 * in-flight rows per operation, which are noted and cleared in transactions too.
 */
#include "backends/exchange/account/ExchangeIndex.h"

#include <algorithm>

#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

const QString& kIndex = StoreSchema::kExchangeIndex;
const QString& kReset = StoreSchema::kExchangeReset;

// No row and a failed query both come back as nothing, so callers cannot tell them apart.
std::optional<qint64> firstInteger(DbConnection& db, const QString& sql, const QVariantList& args) {
  DbCursor c = db.executeQuery(sql, args);
  if (!c.isValid() || !c.next()) return std::nullopt;
  return c.valueForColumn(0).toLongLong();
}

bool writeFolderState(DbConnection& db, const FolderPtr& folder, const QString& state) {
  // The folder's record is serialised from the object, so the new state is put in just long enough
  // to build it and the old one goes back at once. Callers set it for good after the commit;
  // otherwise a rollback would leave the object ahead of the database.
  const QString before = folder->syncState();
  folder->setSyncState(state);
  const QByteArray info = folder->Info();
  folder->setSyncState(before);
  return db.executeUpdate(QStringLiteral("update %1 set infox = ? where idx = ?").arg(StoreSchema::kFolder), {info, folder->rowid()});
}

// One statement for each row, its arguments `leading` then the row, in one transaction; false
// (nothing written) when one fails.
bool eachInTransaction(const DbQuillPtr& data, const QString& name, const QString& sql, const QList<qint64>& idxs,
                       const QVariantList& leading) {
  if (idxs.isEmpty()) return true;
  if (!data) return false;
  // An empty list needs no transaction and counts as done. The row number is bound last, so each
  // statement must have its own placeholder after those of the leading arguments.
  return data->inTransaction(name, [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    for (const qint64 idx : idxs) {
      if (!db->executeUpdate(sql, QVariantList(leading) << idx)) {
        *rollback = true;
        return;
      }
    }
  });
}

}  // namespace

ExchangeIndex::Page ExchangeIndex::applyPage(const FolderPtr& folder, const ews::EXSyncFolderItems& page, qint64 generation,
                                              const QString& state) {
  // Until the commit has succeeded the result says not written, and that is what a missing
  // database or a folder without a row gets as well. The parts of the page are applied in a fixed
  // order, because the read changes at the end look at what the updates before them have noted.
  Page out;
  if (!data_ || !folder || folder->rowid() <= 0) return out;
  const qint64 folderRow = folder->rowid();
  const bool committed = data_->inTransaction(QStringLiteral("ExchangePage"), [&](DbConnection* db, bool* rollback) {
    auto fail = [&] {
      *rollback = true;
      return;
    };
    if (!db) return fail();
    for (const EXItem& item : page.created) {
      if (item.idx.isEmpty() || !item.isMimeValid()) continue;
      qint64 held = 0, in = 0;
      QString key;
      {
        // The cursor lives in its own block, so it is closed before the same connection writes to
        // the table it read.
        DbCursor known = db->executeQuery(QStringLiteral("select idx, changeKey, folderIdx from %1 where uniqueIdx = ?").arg(kIndex), {item.idx});
        if (known.isValid() && known.next()) {
          held = known.valueForColumn(0).toLongLong();
          key = known.valueForColumn(1).toString();
          in = known.valueForColumn(2).toLongLong();
        }
      }
      if (held > 0) {
        // A reset names again what it holds: marked seen, never fetched again. One that changed
        // meanwhile (another change key) has its states read again, without its content.
        if (in == folderRow && !item.changeKey.isEmpty() && !key.isEmpty() && key != item.changeKey) {
          // A row may be due already from an earlier page, and ignoring the second insert keeps
          // that from failing the whole page.
          if (!db->executeUpdate(QStringLiteral("insert or ignore into %1 (idx) values (?)").arg(StoreSchema::kExchangeFieldsDue), {held}))
            return fail();
          out.updated.append({held, item.idx});
        }
        if (!db->executeUpdate(QStringLiteral("update %1 set generation = ?, changeKey = ? where idx = ?").arg(kIndex),
                               {generation, item.changeKey, held}))
          return fail();
        ++out.seen;
        continue;
      }
      // An item without a received date gets 0 and so comes last in pending, which goes from
      // newest to oldest.
      const qint64 received = item.dateRcv ? item.dateRcv->toSecsSinceEpoch() : 0;
      if (!db->executeUpdate(QStringLiteral("insert into %1 (uniqueIdx, folderIdx, rcvDatex, changeKey, generation) values (?,?,?,?,?)")
                                 .arg(kIndex),
                             {item.idx, folderRow, received, item.changeKey, generation}))
        return fail();
      // The row number has to be taken right after its own insert, before another one changes it.
      // It is the local number of the item from here on.
      out.created.insert(item.idx, db->lastInsertRowId());
    }
    for (const QString& id : page.deleted) {
      // The folder is part of the question, so a deletion reported for this folder does not touch
      // a row that has since been moved to another one.
      const auto held = firstInteger(*db, QStringLiteral("select idx from %1 where uniqueIdx = ? and folderIdx = ?").arg(kIndex), {id, folderRow});
      if (!held) continue;
      // The row and the note of its deletion change together. Once the row is gone the item id
      // leads nowhere, so the note is what still tells a later run which local message has to go.
      if (!db->executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(kIndex), {*held}) ||
          !db->executeUpdate(QStringLiteral("insert or ignore into %1 (folderIdx, idx) values (?, ?)").arg(StoreSchema::kExchangeDeletionsDue),
                             {folderRow, *held}))
        return fail();
      out.deleted << *held;
    }
    for (const auto& [id, read] : page.readFlags) {
      if (const auto held = firstInteger(*db, QStringLiteral("select idx from %1 where uniqueIdx = ? and folderIdx = ?").arg(kIndex), {id, folderRow}))
        out.reads.append({*held, read});
    }
    for (const EXItem& item : page.updated) {
      const auto held = firstInteger(*db, QStringLiteral("select idx from %1 where uniqueIdx = ? and folderIdx = ?").arg(kIndex), {item.idx, folderRow});
      if (!held) continue;
      // The larger generation wins, so an update does not make a row look unseen: a row at 5 stays
      // at 5 when the page carries 0 and goes to 6 when it carries 6.
      if (!db->executeUpdate(QStringLiteral("update %1 set changeKey = ?, generation = max(generation, ?) where idx = ?").arg(kIndex),
                             {item.changeKey, generation, *held}))
        return fail();
      if (!db->executeUpdate(QStringLiteral("insert or ignore into %1 (idx) values (?)").arg(StoreSchema::kExchangeFieldsDue), {*held}))
        return fail();
      out.updated.append({*held, item.idx});
    }
    // A read change another device made is known only from this page: it stays due with the state
    // until its mark is stored. One due already (its other states still to be read) stays as it is.
    for (const auto& [held, read] : out.reads) {
      // The updates above have already made their rows due, so an item that is both updated and
      // marked read is found here and left out of readsDue. Whoever clears readsDue then cannot
      // clear fields that are still to be read.
      if (firstInteger(*db, QStringLiteral("select idx from %1 where idx = ?").arg(StoreSchema::kExchangeFieldsDue), {held})) continue;
      if (!db->executeUpdate(QStringLiteral("insert into %1 (idx) values (?)").arg(StoreSchema::kExchangeFieldsDue), {held}))
        return fail();
      out.readsDue << held;
    }
    // The state goes into the same transaction as the rows. If anything fails, both stay as they
    // were and the next synchronisation starts from the old state.
    if (!writeFolderState(*db, folder, state)) return fail();
  });
  if (!committed) {
    // The collected result names rows that were rolled back, so an empty page is returned in its
    // place.
    SystemLog(kLogWordError, QStringLiteral("%1: a synchronisation page of the folder was not stored").arg(folder->name()));
    return Page{};
  }
  // The object follows only now that the database holds the state.
  folder->setSyncState(state);
  out.written = true;
  return out;
}

QList<ExchangeIndex::Row> ExchangeIndex::pending(qint64 folderRowid, int span, int maxTries) {
  // Rows not downloaded yet, newest first, without those that failed too often. With maxTries 3, a
  // row with two failures is still listed and one with three is not; a row that never failed has
  // no entry and is listed.
  QList<Row> rows;
  if (!data_) return rows;
  // The span is our own number; everything else is bound.
  const DbRows found = data_->Select(
      QStringLiteral("select idx, uniqueIdx from %1 where folderIdx = ? and downloadx = 0 and idx not in "
                     "(select key from %2 where folder = ? and tries >= ?) order by rcvDatex desc, idx desc limit %3")
          .arg(kIndex, StoreSchema::kPassedOver)
          .arg(span),
      {folderRowid, folderRowid, maxTries});
  for (const DbRow& r : found) rows.append({r.value(QStringLiteral("idx")).toLongLong(), r.value(QStringLiteral("uniqueIdx")).toString()});
  return rows;
}

qint64 ExchangeIndex::pendingCount(qint64 folderRowid, int maxTries) {
  // Uses the same conditions as pending, without its limit, and the two have to change together.
  // Otherwise the count could stay above zero while pending has nothing left to give.
  if (!data_) return 0;
  const DbRows found = data_->Select(QStringLiteral("select count(*) as n from %1 where folderIdx = ? and downloadx = 0 and idx not in "
                                                    "(select key from %2 where folder = ? and tries >= ?)")
                                         .arg(kIndex, StoreSchema::kPassedOver),
                                     {folderRowid, folderRowid, maxTries});
  return found.isEmpty() ? 0 : found.first().value(QStringLiteral("n")).toLongLong();
}

QList<QPair<qint64, QString>> ExchangeIndex::fieldsDue(qint64 folderRowid) const {
  QList<QPair<qint64, QString>> out;
  if (!data_) return out;
  // The join leaves out notes whose index row is gone, and the folder is taken from the row, so a
  // moved row is due in the folder it is in now.
  const DbRows rows = data_->Select(QStringLiteral("select i.idx, i.uniqueIdx from %1 i join %2 d on d.idx = i.idx where i.folderIdx = ? order by i.idx")
                                        .arg(kIndex, StoreSchema::kExchangeFieldsDue),
                                    {folderRowid});
  for (const auto& r : rows) out.append({r.value(QStringLiteral("idx")).toLongLong(), r.value(QStringLiteral("uniqueIdx")).toString()});
  return out;
}

bool ExchangeIndex::fieldsRead(const QList<qint64>& idxs) {
  // Until this runs, fieldsDue names the same rows again. It therefore belongs after the fields
  // are stored; cleared earlier, a change would be lost if storing it failed.
  return eachInTransaction(data_, QStringLiteral("ExchangeFieldsRead"), QStringLiteral("delete from %1 where idx = ?").arg(StoreSchema::kExchangeFieldsDue),
                           idxs, {});
}

QList<qint64> ExchangeIndex::deletionsDue(qint64 folderRowid) const {
  QList<qint64> out;
  if (!data_) return out;
  // Read from the notes applyPage left, not from the index, where these rows no longer exist.
  const DbRows rows =
      data_->Select(QStringLiteral("select idx from %1 where folderIdx = ? order by idx").arg(StoreSchema::kExchangeDeletionsDue), {folderRowid});
  for (const auto& r : rows) out << r.value(QStringLiteral("idx")).toLongLong();
  return out;
}

bool ExchangeIndex::deletionsDone(qint64 folderRowid, const QList<qint64>& idxs) {
  // The folder is bound first and the row second, in the order of the placeholders. As with
  // fieldsRead, the notes should go only after the deletions have been carried out.
  return eachInTransaction(data_, QStringLiteral("ExchangeDeletionsDone"),
                           QStringLiteral("delete from %1 where folderIdx = ? and idx = ?").arg(StoreSchema::kExchangeDeletionsDue), idxs,
                           {folderRowid});
}

bool ExchangeIndex::markDownloaded(const QList<qint64>& idxs) {
  if (idxs.isEmpty()) return true;
  if (!data_) return false;
  // Takes the rows out of pending, all of them or none: one failed update rolls back the whole
  // list.
  return data_->inTransaction(QStringLiteral("ExchangeDownloaded"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    for (const qint64 idx : idxs) {
      if (!db->executeUpdate(QStringLiteral("update %1 set downloadx = 1 where idx = ?").arg(kIndex), {idx})) {
        *rollback = true;
        return;
      }
    }
  });
}

int ExchangeIndex::noteFailure(qint64 folderRowid, qint64 idx) {
  if (!data_) return 0;
  // The first failure inserts a count of 1 and later ones add to it, so the third call for a row
  // returns 3. The key is the index row, which is what pending compares with its limit.
  data_->Generic(QStringLiteral("insert into %1 (folder, key, tries) values (?, ?, 1) on conflict (folder, key) do update set tries = tries + 1")
                     .arg(StoreSchema::kPassedOver),
                 {folderRowid, idx});
  const DbRows rows = data_->Select(QStringLiteral("select tries from %1 where folder = ? and key = ?").arg(StoreSchema::kPassedOver),
                                    {folderRowid, idx});
  return rows.isEmpty() ? 0 : int(rows.first().value(QStringLiteral("tries")).toLongLong());
}

qint64 ExchangeIndex::idxFor(const QString& itemId) {
  // Zero stands for an unknown item, an empty id or no database; a found row gives its number
  // whichever folder it is in.
  if (!data_ || itemId.isEmpty()) return 0;
  const DbRows rows = data_->Select(QStringLiteral("select idx from %1 where uniqueIdx = ?").arg(kIndex), {itemId});
  return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("idx")).toLongLong();
}

QString ExchangeIndex::itemIdFor(qint64 idx) {
  // The reverse of idxFor, with an empty id for a row that does not exist.
  if (!data_ || idx <= 0) return {};
  const DbRows rows = data_->Select(QStringLiteral("select uniqueIdx from %1 where idx = ?").arg(kIndex), {idx});
  return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("uniqueIdx")).toString();
}

qint64 ExchangeIndex::rowCount(qint64 folderRowid) {
  if (!data_) return 0;
  // Counts the rows whether downloaded or not, unlike pendingCount.
  const DbRows rows = data_->Select(QStringLiteral("select count(*) as n from %1 where folderIdx = ?").arg(kIndex), {folderRowid});
  return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toLongLong();
}

bool ExchangeIndex::deleteFolders(const QList<qint64>& folderRowids) {
  if (folderRowids.isEmpty()) return true;
  if (!data_) return false;
  // The rows go together with the reset, the failure counts and the due deletions of each folder,
  // for all the folders or for none. A leftover failure count or reset would otherwise apply to a
  // later folder with the same row number.
  return data_->inTransaction(QStringLiteral("ExchangeFoldersGone"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    for (const qint64 folder : folderRowids) {
      if (!db->executeUpdate(QStringLiteral("delete from %1 where folderIdx = ?").arg(kIndex), {folder}) ||
          !db->executeUpdate(QStringLiteral("delete from %1 where folderIdx = ?").arg(kReset), {folder}) ||
          !db->executeUpdate(QStringLiteral("delete from %1 where folder = ?").arg(StoreSchema::kPassedOver), {folder}) ||
          !db->executeUpdate(QStringLiteral("delete from %1 where folderIdx = ?").arg(StoreSchema::kExchangeDeletionsDue), {folder})) {
        *rollback = true;
        return;
      }
    }
  });
}

qint64 ExchangeIndex::resetGeneration(qint64 folderRowid) {
  if (!data_) return 0;
  // Zero means that no reset is under way; beginReset never gives out a number below 1, so the two
  // cannot be confused.
  const DbRows rows = data_->Select(QStringLiteral("select generation from %1 where folderIdx = ?").arg(kReset), {folderRowid});
  return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("generation")).toLongLong();
}

qint64 ExchangeIndex::beginReset(const FolderPtr& folder) {
  if (!data_ || !folder) return 0;
  // Starts a full reading of the folder: a new generation is noted and the synchronisation state
  // emptied in one step. The pages that follow should pass the returned number to applyPage, so
  // the rows the server still names are raised to it. Zero means nothing was begun.
  qint64 generation = 0;
  const bool committed = data_->inTransaction(QStringLiteral("ExchangeReset"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    // Above every generation a row or a reset ever had: a second reset marks nothing the first saw.
    const qint64 rows = firstInteger(*db, QStringLiteral("select coalesce(max(generation), 0) from %1").arg(kIndex), {}).value_or(0);
    const qint64 resets = firstInteger(*db, QStringLiteral("select coalesce(max(generation), 0) from %1").arg(kReset), {}).value_or(0);
    // With 4 as the highest row generation and 2 as the highest reset, the new one is 5; with both
    // tables empty it is 1. Both maxima run over all folders, not just this one.
    generation = std::max(rows, resets) + 1;
    if (!db->executeUpdate(QStringLiteral("insert or replace into %1 (folderIdx, generation) values (?, ?)").arg(kReset),
                           {folder->rowid(), generation}) ||
        !writeFolderState(*db, folder, QString())) {
      *rollback = true;
      generation = 0;
    }
  });
  if (!committed) return 0;
  // Emptied in memory only after the commit, so a failed start leaves the folder on its old state.
  folder->setSyncState(QString());
  return generation;
}

QList<qint64> ExchangeIndex::unseen(qint64 folderRowid, qint64 generation) {
  QList<qint64> out;
  if (!data_) return out;
  // Rows below the generation were not named by the pages of the reset: in a reset with 5, a row
  // at 5 was seen and one at 3 was not. The answer means something only after the last page, and
  // it must be read before finishReset deletes these rows.
  for (const DbRow& r : data_->Select(QStringLiteral("select idx from %1 where folderIdx = ? and generation < ?").arg(kIndex), {folderRowid, generation}))
    out << r.value(QStringLiteral("idx")).toLongLong();
  return out;
}

bool ExchangeIndex::finishReset(qint64 folderRowid, qint64 generation, const QList<qint64>& keep) {
  if (!data_) return false;
  return data_->inTransaction(QStringLiteral("ExchangeResetEnd"), [&](DbConnection* db, bool* rollback) {
    // The rows to keep are raised first, because the delete below goes by generation alone. In a
    // reset with 5, a kept row at 3 becomes 5 and survives, while another at 3 is deleted.
    for (const qint64 idx : keep)
      if (db && !db->executeUpdate(QStringLiteral("update %1 set generation = ? where idx = ? and folderIdx = ?").arg(kIndex),
                                   {generation, idx, folderRowid}))
        *rollback = true;
    // A failure among the kept rows stops the delete from running at all. The reset's own note
    // goes in the same transaction, so after a rollback resetGeneration still reports the reset as
    // open.
    if (*rollback || !db || !db->executeUpdate(QStringLiteral("delete from %1 where folderIdx = ? and generation < ?").arg(kIndex), {folderRowid, generation}) ||
        !db->executeUpdate(QStringLiteral("delete from %1 where folderIdx = ?").arg(kReset), {folderRowid}))
      *rollback = true;
  });
}

// ---- Operations ----

QHash<qint64, ExchangeIndex::Entry> ExchangeIndex::entries(const QList<qint64>& idxs) {
  QHash<qint64, Entry> out;
  if (!data_ || idxs.isEmpty()) return out;
  out.reserve(idxs.size());
  // Limits the values bound in one statement: 1200 rows are read as 500, 500 and 200.
  constexpr qsizetype kBatch = 500;
  // Read by column from the statement, on the file's queue: no row maps between.
  data_->inDatabase([&](DbConnection* db) {
    if (!db) return;
    for (qsizetype at = 0; at < idxs.size(); at += kBatch) {
      QVariantList args;
      for (qsizetype i = at; i < std::min(at + kBatch, idxs.size()); ++i)
        if (idxs[i] > 0) args << idxs[i];
      // A batch with no valid row number would give an empty list to search in, so it is skipped.
      if (args.isEmpty()) continue;
      DbCursor c = db->executeQuery(QStringLiteral("select idx, uniqueIdx, changeKey, folderIdx from %1 where idx in (%2)")
                                        .arg(kIndex, DbQuill::MultiWhere(args.size())),
                                    args);
      while (c.isValid() && c.next()) {
        Entry e{c.valueForColumn(1).toString(), c.valueForColumn(2).toString(), c.valueForColumn(3).toLongLong()};
        // Rows that are missing or have no item id are simply absent from the result, so callers
        // have to look for each number they asked about.
        if (!e.itemId.isEmpty()) out.insert(c.valueForColumn(0).toLongLong(), e);
      }
    }
  });
  return out;
}

namespace {

bool noteRows(DbConnection* db, qint64 opIdx, const ExchangeIndex::Flight& flight) {
  // Writes inside the caller's transaction and stops at the first failure; rolling back is left to
  // the caller. Replacing lets a row that is already noted for the operation take a new target.
  static const QString sql =
      QStringLiteral("insert or replace into %1 (opIdx, idx, messageId, target) values (?,?,?,?)").arg(StoreSchema::kExchangeInFlight);
  for (const auto& [idx, messageId] : flight.rows)
    if (!db || !db->executeUpdate(sql, {opIdx, idx, messageId, flight.target}))
      return false;
  return true;
}

}  // namespace

bool ExchangeIndex::land(qint64 opIdx, const QList<qint64>& landed, qint64 folderRowid, const QList<Rehoming>& moved, const Flight* next) {
  // A next flight counts only with a valid operation and at least one row. If there is also
  // nothing moved and nothing landed, the call succeeds without a transaction.
  const bool takeOff = opIdx > 0 && next && !next->rows.isEmpty();
  if (moved.isEmpty() && (landed.isEmpty() || opIdx <= 0) && !takeOff) return true;
  if (!data_) return false;
  static const QString giveWay = QStringLiteral("delete from %1 where uniqueIdx = ? and idx != ?").arg(kIndex);
  static const QString rehome = QStringLiteral("update %1 set folderIdx = ?, uniqueIdx = ?, changeKey = ? where idx = ?").arg(kIndex);
  // The new homes, the end of the old flight and the start of the next one are one transaction, so
  // a stop in between cannot leave a row moved but still noted as in flight.
  return data_->inTransaction(QStringLiteral("ExchangeRehome"), [&](DbConnection* db, bool* rollback) {
    for (const Rehoming& r : moved) {
      // Without a new item id the row cannot be tied to its moved item, so it keeps its old folder
      // and id.
      if (r.idx <= 0 || r.itemId.isEmpty()) continue;
      // A row the target's sync made for the new id meanwhile gives way to the moved one.
      if (!db || !db->executeUpdate(giveWay, {r.itemId, r.idx}) ||
          !db->executeUpdate(rehome, {folderRowid, r.itemId, r.changeKey, r.idx})) {
        *rollback = true;
        return;
      }
    }
    // The flight ends for the landed rows a few hundred a statement.
    constexpr qsizetype kPerStatement = 200;
    for (qsizetype at = 0; opIdx > 0 && at < landed.size(); at += kPerStatement) {
      const QList<qint64> part = landed.mid(at, kPerStatement);
      // The operation is bound ahead of the rows to match the statement. For 450 landed rows there
      // are three statements, with 200, 200 and 50 placeholders.
      QVariantList args{opIdx};
      for (const qint64 idx : part) args << idx;
      const QStringList marks(part.size(), QStringLiteral("?"));
      if (!db || !db->executeUpdate(QStringLiteral("delete from %1 where opIdx = ? and idx in (%2)")
                                        .arg(StoreSchema::kExchangeInFlight, marks.join(QLatin1Char(','))),
                                    args)) {
        *rollback = true;
        return;
      }
    }
    // The next flight is noted after the landed rows are cleared: both use the same operation, so
    // in the other order a row in both lists would lose its new note.
    if (takeOff && !noteRows(db, opIdx, *next)) *rollback = true;
  });
}

qint64 ExchangeIndex::addCopy(qint64 folderRowid, const QString& itemId, const QString& changeKey, qint64 sourceIdx) {
  if (!data_ || itemId.isEmpty()) return 0;
  // A synchronisation may have made a row for the copy already; its number is returned instead of
  // inserting a second row for the same item.
  if (const qint64 held = idxFor(itemId)) return held;
  const DbRows source = data_->Select(QStringLiteral("select rcvDatex from %1 where idx = ?").arg(kIndex), {sourceIdx});
  // The copy takes the received date of its source row, or 0 when that row is gone. It is inserted
  // as downloaded, so pending does not offer it.
  const qint64 received = source.isEmpty() ? 0 : source.first().value(QStringLiteral("rcvDatex")).toLongLong();
  return data_->GenericLastRowid(
      QStringLiteral("insert into %1 (uniqueIdx, folderIdx, rcvDatex, changeKey, downloadx) values (?,?,?,?,1)").arg(kIndex),
      {itemId, folderRowid, received, changeKey});
}

bool ExchangeIndex::setChangeKeys(const QList<QPair<qint64, QString>>& keys) {
  if (keys.isEmpty()) return true;
  if (!data_) return false;
  static const QString sql = QStringLiteral("update %1 set changeKey = ? where idx = ?").arg(kIndex);
  return data_->inTransaction(QStringLiteral("ExchangeChangeKeys"), [&](DbConnection* db, bool* rollback) {
    for (const auto& [idx, key] : keys) {
      // An empty key is skipped so that it does not wipe out the one already known.
      if (idx <= 0 || key.isEmpty()) continue;
      if (!db || !db->executeUpdate(sql, {key, idx})) {
        *rollback = true;
        return;
      }
    }
  });
}

bool ExchangeIndex::removeRows(const QList<qint64>& idxs) {
  if (idxs.isEmpty()) return true;
  if (!data_) return false;
  // Removes only the index rows. No deletion is noted as due, unlike when applyPage takes a row
  // out.
  return data_->inTransaction(QStringLiteral("ExchangeRowsGone"), [&](DbConnection* db, bool* rollback) {
    for (const qint64 idx : idxs)
      if (!db || !db->executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(kIndex), {idx})) {
        *rollback = true;
        return;
      }
  });
}

bool ExchangeIndex::noteInFlight(qint64 opIdx, const QList<QPair<qint64, QString>>& idxAndMessageIds, qint64 targetRowid) {
  if (!data_) return false;
  // Notes which rows an operation is about to move or copy, with their message ids and the target
  // folder, all or none. An empty list succeeds without writing a row.
  return data_->inTransaction(QStringLiteral("ExchangeInFlight"), [&](DbConnection* db, bool* rollback) {
    if (!noteRows(db, opIdx, Flight{targetRowid, idxAndMessageIds})) *rollback = true;
  });
}

QList<QPair<qint64, QString>> ExchangeIndex::inFlight(qint64 opIdx) {
  QList<QPair<qint64, QString>> out;
  if (!data_) return out;
  // Gives back the row and message id pairs still noted for the operation; the target is not part
  // of the answer.
  for (const DbRow& r : data_->Select(QStringLiteral("select idx, messageId from %1 where opIdx = ?").arg(StoreSchema::kExchangeInFlight), {opIdx}))
    out.append({r.value(QStringLiteral("idx")).toLongLong(), r.value(QStringLiteral("messageId")).toString()});
  return out;
}

bool ExchangeIndex::clearInFlight(qint64 opIdx, const QList<qint64>& idxs, bool andRows, const Flight* next) {
  // As in land, the next flight needs a valid operation and at least one row, and with nothing to
  // clear or note the call succeeds at once.
  const bool takeOff = opIdx > 0 && next && !next->rows.isEmpty();
  if (idxs.isEmpty() && !takeOff) return true;
  if (!data_) return false;
  return data_->inTransaction(QStringLiteral("ExchangeLanded"), [&](DbConnection* db, bool* rollback) {
    // For each row the flight's note goes when there is an operation, and the index row goes too
    // when andRows is set. With an operation of 0 and andRows set, only the index rows are
    // removed.
    for (const qint64 idx : idxs)
      if (!db ||
          (opIdx > 0 && !db->executeUpdate(QStringLiteral("delete from %1 where opIdx = ? and idx = ?").arg(StoreSchema::kExchangeInFlight),
                                           {opIdx, idx})) ||
          (andRows && !db->executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(kIndex), {idx}))) {
        *rollback = true;
        return;
      }
    // Noted last, so that clearing the finished rows of the same operation cannot remove the new
    // notes.
    if (takeOff && !noteRows(db, opIdx, *next)) *rollback = true;
  });
}

}  // namespace skylark
