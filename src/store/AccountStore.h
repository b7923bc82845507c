// An account's local message store: its five store files (Message, Body and Search shard sets,
// Rfc.db, Data.db), their opening and closing, and the start-up load of every message into the
// in-memory index, the folders and the thread cache. The account object owns one.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "model/LightModel.h"
#include "store/DbMulti.h"
#include "store/FolderRows.h"
#include "store/FullTextSearch.h"
#include "store/MessageIndex.h"
#include "store/StoreAccount.h"

namespace skylark {

class SerialQueue;
class DiskQueue;

class AccountStore : public std::enable_shared_from_this<AccountStore> {
 public:
  // The store of the account; nothing is opened until InitDb. `diskQueue` defaults to the
  // application's shared one.
  static std::shared_ptr<AccountStore> create(const StoreAccountPtr& account, DiskQueue* diskQueue = nullptr);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // ---- Opening and closing ----
  // Opens Message (WAL), Body (WAL), Search (DELETE), Rfc.db (DELETE) and Data.db (WAL) in
  // `path`, creates the Data.db tables, then LoadAccountDb. An error when a file or folder could
  // not be made (the others are still opened).
  Error InitDb(const QString& path);
  // The All Accounts aggregate: Data.db (DELETE) with Folder only, its rows, its virtual folders.
  Error InitDbAll(const QString& path);
  // Thread counters and folder rows, then LoadVirtualFolder.
  void LoadAccountDb();
  // Virtual folders 51, 56, 54, 53, 55, the local folder "Muted", then the one-time hiding.
  void LoadVirtualFolder();
  // Waits for the work already queued on the three write queues, then closes every file. The first
  // file's closing error; the other files are closed all the same.
  Error CloseDb();
  void OpenDb();

  // ---- Loading ----
  // A record of a thread (id above 0) with its sort keys.
  struct ThreadKey {
    qint64 threadid = 0, date = 0;
    LightModelPtr record;
  };
  // One shard's rows, made into records and put in the orders the folders and the thread lists
  // need while the other shards are read.
  struct ShardLoad {
    std::vector<std::pair<qint64, LightModelPtr>> records;  // (row id, record), row order
    qint64 maxRowid = 0;
    // folder row id -> (uid in the folder, record), by uid, one per uid (the later row winning)
    QHash<qint64, std::vector<std::pair<qint64, LightModelPtr>>> foldersDict;
    std::vector<ThreadKey> threadKeys;  // by thread id, newest first, ties in row order
    Error error;                        // the shard's failure (damaged file…)
    QString path;
  };
  struct LoadReport {
    quint64 messages = 0;
    quint64 threads = 0;
    QList<ShardLoad> failedShards;  // only path and error are kept
  };
  // The statement of the load, by the two preferences.
  static QString LoadQuery(bool subjectThreading, bool senderDate);
  // Loads every open message shard in parallel on the disk queue (one account at a time), hands
  // each folder its records, replaces the thread cache and fills the index; marks the account
  // loaded in every case.
  LoadReport PostLoad(bool priority);
  ShardLoad PostLoadCycle(const DbQuillPtr& shard, const QString& query, qint64 index);

  // ---- Store objects ----
  DbMultiPtr dbMultiMessage() const { return dbMultiMessage_; }
  DbMultiPtr dbMultiBody() const { return dbMultiBody_; }
  DbMultiPtr dbMultiSearch() const { return dbMultiSearch_; }
  DbQuillPtr dbRfc() const { return dbRfc_; }
  DbQuillPtr dbData() const { return dbData_; }
  MessageIndex& index() { return index_; }
  FolderRows& folders() { return *folders_; }
  FullTextSearch& search() { return *search_; }

  // ---- Account state the store keeps ----
  std::atomic<qint64> maxThreadId{0};
  std::atomic<qint64> maxThreadSubjId{0};
  ThreadDictionary& threadDict() { return threadDict_; }
  bool loaded() const { return loaded_.load(); }
  // Thread id -> records, newest first; nothing for 0 or less or an unknown id.
  QList<LightModelPtr> MessagesForThreadId(qint64 threadid);
  void CleanThreadId(qint64 threadid);

  // The account's write queues (storing messages, bodies, attachment lists).
  const std::shared_ptr<SerialQueue>& queueDbAddMessages() const { return queueDbAddMessages_; }
  const std::shared_ptr<SerialQueue>& queueDbAddBodies() const { return queueDbAddBodies_; }
  const std::shared_ptr<SerialQueue>& queueAddAttachments() const { return queueAddAttachments_; }

  StoreAccountPtr account() const { return account_.lock(); }

  // Page cache and memory map of the busiest files (Data.db and the newest message shard).
  static constexpr qint64 kHotCachePages = 2000;
  static constexpr qint64 kHotMmapBytes = 256ll * 1024 * 1024;

 private:
  AccountStore(const StoreAccountPtr& account, DiskQueue* diskQueue);
  QString who() const;
  LightModelPtr recordFromRow(const DbBulkRow& row, QByteArrayView uidfolderid, const AccountPtr& account) const;

  std::weak_ptr<StoreAccount> account_;
  DiskQueue* diskQueue_;
  DbMultiPtr dbMultiMessage_, dbMultiBody_, dbMultiSearch_;
  DbQuillPtr dbRfc_, dbData_;
  MessageIndex index_;
  std::unique_ptr<FolderRows> folders_;
  std::unique_ptr<FullTextSearch> search_;
  ThreadDictionary threadDict_;
  std::atomic<bool> loaded_{false};
  std::shared_ptr<SerialQueue> queueDbAddMessages_, queueDbAddBodies_, queueAddAttachments_;
};

using AccountStorePtr = std::shared_ptr<AccountStore>;

}  // namespace skylark
