// Recorded copies, moves, removals and marks of an Exchange account carried to its server. One
// record at a time runs on the account's events queue, in chunks of 50 items whose ids are read
// from the item index in batches. Before a copy's or move's chunk is sent, it is stored as in
// flight with each item's Message-ID; after the answer each item's own result is recorded. An
// item the server refused is never counted done. A chunk whose answer was lost, or found in
// flight by a later run, is looked for in the target by Message-ID first: only what is not there
// is sent again. A moved item the server no longer knows is looked for in the target as well.
// Copies and moves take the items' new ids into the index at once, so the target fetches
// nothing again, and the records' placeholders there get their uids. No request carries an
// empty item id: a record naming a placeholder whose copy or move has not ended waits, scheduled,
// and runs again when a copy or move of the account ends; one no longer in its folder fails for
// itself, named in the log.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>

#include <memory>
#include <mutex>

#include "accounts/OpModel.h"
#include "backends/exchange/account/ExchangeIndex.h"
#include "accounts/OperationNeighbours.h"

namespace skylark {

class ExchangeAccount;
class SerialQueue;
namespace ews {
class EwsConnection;
}

class ExchangeOperations : public std::enable_shared_from_this<ExchangeOperations> {
 public:
  ExchangeOperations(const std::shared_ptr<ExchangeAccount>& account, std::shared_ptr<OperationNeighbours> neighbours);

  // Queues the record on the events queue and returns at once.
  void run(const OpModelPtr& op);
  // Emptying a folder (Trash, Junk): its items deleted for good in chunks of 100, on the events
  // queue after the records before. Each message the server deleted leaves the folder here, and
  // the store when no other folder holds it; one it refused comes back with its flags.
  void completelyDelete(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder);
  // Waits until every record queued before has ended (never on the main thread).
  void drain();
  // The index rows (source uids) of the records queued or under way: a folder's reset keeps them
  // even when the server no longer lists them there, since the record still looks for them.
  QSet<qint64> rowsInHand() const;
  // How many records wait for a placeholder's uid (never on the events queue itself).
  qsizetype waitingCount() const;

  static constexpr qsizetype kChunk = 50;
  static constexpr qsizetype kDeleteChunk = 100;

 private:
  struct Chunk;
  // `woken`: run again from the waiting records rather than from the queue.
  void runHere(const OpModelPtr& op, bool woken);
  void runRecord(const OpModelPtr& op, bool woken);
  // The Message-IDs of the record's messages, read together before it runs (moves, copies and
  // removals), and one of them (read alone when it was not among them).
  void readMessageIds(const OpModelPtr& op);
  QString messageIdOf(const LightModelPtr& m) const;
  // The change keys gathered from the answers, written in one transaction; `behind`: on
  // records_, while the next request is out (the record's last ones are written before it ends).
  void storeChangeKeys(bool behind = false);
  static constexpr qsizetype kKeysTogether = 100;
  // The chunk's in-flight rows: each uid with its message's bare Message-ID.
  QList<QPair<qint64, QString>> flight(const OpFoldersMessagesPtr& set, const Chunk& chunk) const;
  // One chunk on the server: false when the record has ended (failed for good or cancelled).
  bool sendChunk(ews::EwsConnection& ews, const OpModelPtr& op, const OpFoldersMessagesPtr& set, Chunk& chunk);
  // The items of the chunk that lie in the target already, by Message-ID: taken as done.
  bool lookInTarget(ews::EwsConnection& ews, const OpModelPtr& op, Chunk& chunk, const QList<qint64>& uids);
  void deleteHere(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder, const QHash<qint64, qint64>& flags);
  // The chunk's outcome stored; `overlap`: a landed move with the next chunk in flight leaves the
  // records' folder maps and the progress to records_, to run while the next request is out.
  void record(const OpModelPtr& op, const OpFoldersMessagesPtr& set, Chunk& chunk, bool overlap = false);
  // The done items counted executed and the progress stored.
  void noteDone(const OpModelPtr& op, const OpFoldersMessagesPtr& set, const Chunk& chunk);
  // Waits until what records_ holds has run (on the events queue).
  void settle();
  static LightModelPtr messageFor(const OpModelPtr& op, qint64 uid);
  // The moved records show in the target; their folder maps written together.
  void showMoved(const OpModelPtr& op, const Chunk& chunk);
  // The records waiting for a placeholder's uid run again (on the events queue).
  void wake();
  // A copied or moved message takes its uid in the target; moved on from there already, the uid
  // is kept for the record that moved it on.
  void place(const LightModelPtr& m, const FolderPtr& target, qint64 uid);

  // Result handlers.
  void Success(const OpModelPtr& op);
  void Failed(const OpModelPtr& op, const QString& why);
  // What did not reach the server goes back where it was.
  void Cancel(const OpModelPtr& op);
  void Final(const OpModelPtr& op);

  std::weak_ptr<ExchangeAccount> account_;
  std::shared_ptr<OperationNeighbours> neighbours_;
  std::shared_ptr<SerialQueue> events_;
  std::shared_ptr<SerialQueue> records_;
  mutable std::mutex handMutex_;
  QHash<qint64, int> inHand_;
  // Touched on the events queue alone: the records waiting for a placeholder's uid, and the uids
  // of messages moved on before their copy or move here ended, by (folder row, message row).
  QList<OpModelPtr> waiting_;
  QHash<qint64, QString> messageIds_;  // by message row, for the record under way
  QList<QPair<qint64, QString>> keys_;  // change keys the record's answers gave, not written yet
  QHash<QPair<qint64, qint64>, qint64> movedOn_;
  std::atomic<int> carrying_{0};  // copies and moves queued or under way
};

}  // namespace skylark
