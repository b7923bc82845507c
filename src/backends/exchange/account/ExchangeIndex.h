// The Exchange item index of one account (table ExchangeIndex of its Data.db): one row per item
// id, whose row number is the message's uid in its folder. The row keeps the folder, the received
// date, whether the message is stored, the item's change key and the reset generation that last
// saw it. Each answered synchronisation page is written here in one transaction together with
// the folder's new state, so a start after a kill goes on from the last page stored.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include "backends/exchange/ews/EwsSync.h"
#include "model/FolderModel.h"
#include "store/DbQuill.h"

namespace skylark {

class ExchangeIndex {
 public:
  explicit ExchangeIndex(DbQuillPtr data) : data_(std::move(data)) {}

  // What one page did to the index: the uids of the rows it made (by item id), the uids of this
  // folder's items the server deleted, the read states and the updated items of rows it holds.
  struct Page {
    bool written = false;
    QHash<QString, qint64> created;
    QList<qint64> deleted;
    QList<QPair<qint64, bool>> reads;
    // The rows of `reads` this page made due (stored with the state): a sync killed before the read
    // marks reach the messages reads their states the next time; fieldsRead() once they did.
    QList<qint64> readsDue;
    QList<QPair<qint64, QString>> updated;  // uid, item id
    int seen = 0;  // items already held that a reset's page named again
  };
  // In one transaction: the created items' rows (an item id already held is marked with the
  // generation instead), the deleted items' rows of this folder gone (their uids kept due until
  // deletionsDone(): a sync killed before the messages leave removes them the next time), the change keys of the
  // updated ones, and the folder's row with `state` as its synchronisation state. Nothing is
  // written when any statement fails; the folder keeps its old state then.
  Page applyPage(const FolderPtr& folder, const ews::EXSyncFolderItems& page, qint64 generation, const QString& state);

  struct Row {
    qint64 idx = 0;
    QString itemId;
  };
  // At most `span` rows of the folder not stored yet, newest received first, leaving out those
  // given up (tried `maxTries` times).
  QList<Row> pending(qint64 folderRowid, int span, int maxTries);
  qint64 pendingCount(qint64 folderRowid, int maxTries);
  // The rows of the folder whose states another device changed and that are still to be read
  // (row, item id), and their leaving once read.
  QList<QPair<qint64, QString>> fieldsDue(qint64 folderRowid) const;
  bool fieldsRead(const QList<qint64>& idxs);
  // The uids of the folder whose items the server deleted and whose messages may still be stored,
  // and their leaving once the messages are gone.
  QList<qint64> deletionsDue(qint64 folderRowid) const;
  bool deletionsDone(qint64 folderRowid, const QList<qint64>& idxs);
  bool markDownloaded(const QList<qint64>& idxs);
  // One more failed download of the row; the tries so far.
  int noteFailure(qint64 folderRowid, qint64 idx);
  qint64 idxFor(const QString& itemId);
  QString itemIdFor(qint64 idx);
  qint64 rowCount(qint64 folderRowid);
  // Every row of the folders, with their resets and download tries.
  bool deleteFolders(const QList<qint64>& folderRowids);

  // ---- Operations ----
  struct Entry {
    QString itemId, changeKey;
    qint64 folderRowid = 0;
  };
  // The rows of those uids that exist, in batches of 500.
  QHash<qint64, Entry> entries(const QList<qint64>& idxs);
  // A moved item: its row now names the target and the new id (its uid stays).
  struct Rehoming {
    qint64 idx = 0;
    QString itemId, changeKey;
  };
  // The next chunk of an operation stored in flight (uid, bare Message-ID, toward `target`) in the
  // same transaction as the end of the chunk before: one commit between two requests, not two.
  struct Flight {
    qint64 target = 0;
    QList<QPair<qint64, QString>> rows;
  };
  // The moved items of one answer and the end of their flight (the in-flight rows of `landed`
  // under `opIdx`), with `next` taking off, in one transaction; false (nothing written) when a
  // statement fails.
  bool land(qint64 opIdx, const QList<qint64>& landed, qint64 folderRowid, const QList<Rehoming>& moved, const Flight* next = nullptr);
  // A copy: a new row in the target, already stored (it is the source's message); its uid. An
  // item id held already answers its row.
  qint64 addCopy(qint64 folderRowid, const QString& itemId, const QString& changeKey, qint64 sourceIdx);
  // The new change keys of one answer (uid, key), in one transaction.
  bool setChangeKeys(const QList<QPair<qint64, QString>>& keys);
  bool removeRows(const QList<qint64>& idxs);
  // The chunk an operation sends, stored before its request, with each item's bare Message-ID
  // and the target folder; cleared once its answer is recorded.
  bool noteInFlight(qint64 opIdx, const QList<QPair<qint64, QString>>& idxAndMessageIds, qint64 targetRowid);
  QList<QPair<qint64, QString>> inFlight(qint64 opIdx);
  // The landed items' in-flight rows gone and, when `andRows`, their index rows too, with `next`
  // taking off (under `opIdx`), in one transaction.
  bool clearInFlight(qint64 opIdx, const QList<qint64>& idxs, bool andRows = false, const Flight* next = nullptr);

  // ---- Resets ----
  // The generation of the folder's reset under way; 0 when none.
  qint64 resetGeneration(qint64 folderRowid);
  // A new generation for the folder, stored with its emptied state in one transaction.
  qint64 beginReset(const FolderPtr& folder);
  // The uids of the folder's rows the reset of that generation has not seen.
  QList<qint64> unseen(qint64 folderRowid, qint64 generation);
  // In one transaction: those rows gone, but for `keep` (rows an unfinished operation still
  // needs, taken into the generation), and the reset ended.
  bool finishReset(qint64 folderRowid, qint64 generation, const QList<qint64>& keep = {});

 private:
  DbQuillPtr data_;
};

}  // namespace skylark
