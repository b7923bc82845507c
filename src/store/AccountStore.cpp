// Opening, closing and the start-up load of an account's store.
#include "store/AccountStore.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/Const.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbBody.h"
#include "store/DbMsg.h"
#include "store/DbRfc.h"
#include "store/DbSearchNg.h"
#include "store/DiskQueue.h"
#include "store/StoreSchema.h"

namespace skylark {

std::shared_ptr<AccountStore> AccountStore::create(const StoreAccountPtr& account, DiskQueue* diskQueue) {
  return std::shared_ptr<AccountStore>(new AccountStore(account, diskQueue));
}

AccountStore::AccountStore(const StoreAccountPtr& account, DiskQueue* diskQueue)
    : account_(account),
      diskQueue_(diskQueue ? diskQueue : &DiskQueue::shared()),
      folders_(std::make_unique<FolderRows>(account, nullptr)),
      search_(std::make_unique<FullTextSearch>(nullptr, account, account ? account->mail() : QString())),
      queueDbAddMessages_(SerialQueue::create(QStringLiteral("queueDbAddMessages"))),
      queueDbAddBodies_(SerialQueue::create(QStringLiteral("queueDbAddBodies"))),
      queueAddAttachments_(SerialQueue::create(QStringLiteral("queueAddAttachments"))) {}

AccountStore::~AccountStore() = default;

QString AccountStore::who() const {
  const auto acc = account();
  return acc ? acc->mail() : QString();
}

Error AccountStore::InitDb(const QString& path) {
  const auto acc = account();
  const qint64 bunch = acc && acc->bunchForDb() > 0 ? acc->bunchForDb() : 50000;
  Error error;
  auto fail = [&](const QString& what) {
    if (error.ok()) error = Error(kSkylarkErrorDomain, 1, QStringLiteral("cannot open %1 in %2").arg(what, path));
  };
  if (!QDir().mkpath(path)) fail(QStringLiteral("the store folder"));
  dbMultiMessage_ = DbMulti::initWithName<DbMsg>(StoreSchema::kMessage, path, bunch, true);
  dbMultiBody_ = DbMulti::initWithName<DbBody>(StoreSchema::kBody, path, bunch, true);
  dbMultiSearch_ = DbMulti::initWithName<DbSearchNg>(StoreSchema::kSearch, path, bunch, false);
  dbRfc_ = DbQuill::initWithName<DbRfc>(StoreSchema::kRfc, path, false);
  dbData_ = DbQuill::initWithName<DbQuill>(StoreSchema::kData, path, true);
  if (!dbMultiMessage_) fail(StoreSchema::kMessage);
  if (!dbMultiBody_) fail(StoreSchema::kBody);
  if (!dbMultiSearch_) fail(StoreSchema::kSearch);
  if (!dbRfc_->dbQueue()) fail(StoreSchema::kRfc);
  if (!dbData_->dbQueue()) fail(StoreSchema::kData);

  // The data file and the newest message shard take most of the reads and writes.
  dbData_->SetCacheSize(kHotCachePages);
  dbData_->SetMmapSize(kHotMmapBytes);
  if (dbMultiMessage_ && !dbMultiMessage_->dictdbs().isEmpty()) {
    const DbQuillPtr newest = dbMultiMessage_->lastDb();
    newest->SetCacheSize(kHotCachePages);
    newest->SetMmapSize(kHotMmapBytes);
  }

  folders_ = std::make_unique<FolderRows>(account_, dbData_);
  search_ = std::make_unique<FullTextSearch>(dbMultiSearch_, acc, who());
  search_->SetBodies(dbMultiBody_);

  if (StoreSchema::InitDataFile(*dbData_) < StoreSchema::kDataVersion) fail(StoreSchema::kData);
  LoadAccountDb();
  return error;
}

Error AccountStore::InitDbAll(const QString& path) {
  Error error;
  if (!QDir().mkpath(path)) error = Error(kSkylarkErrorDomain, 1, QStringLiteral("cannot make %1").arg(path));
  dbData_ = DbQuill::initWithName<DbQuill>(StoreSchema::kData, path, false);
  if (!dbData_->dbQueue() && error.ok()) error = dbData_->openError();
  folders_ = std::make_unique<FolderRows>(account_, dbData_);
  StoreSchema::InitalizeFolders(*dbData_);
  const auto acc = account();
  if (acc) {
    for (const DbRow& row : folders_->FolderRowsAll()) {
      if (FolderPtr folder = FolderModel::initFolder(row, acc)) acc->AddAccFolder(folder);
    }
  }
  LoadVirtualFolder();
  return error;
}

void AccountStore::LoadAccountDb() {
  QElapsedTimer timer;
  timer.start();
  if (!dbData_) return;
  maxThreadId.store(dbData_->Max(StoreSchema::kThread));
  maxThreadSubjId.store(dbData_->Max(StoreSchema::kSubjectThread));
  if (const auto acc = account()) {
    for (const DbRow& row : folders_->FolderRowsAll()) {
      if (FolderPtr folder = FolderModel::initFolder(row, acc)) acc->AddAccFolder(folder);
    }
  }
  LoadVirtualFolder();
  if (Const::sharedConst().boottest()) {
    SystemLog(kLogWordDebug, QStringLiteral("LoadDb %1 %2").arg(who()).arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6));
  }
}

void AccountStore::LoadVirtualFolder() {
  // Sending lists the outbox's messages of the account; it starts hidden, like the other virtual
  // folders of FolderToHide, and Folders ▸ Sending selects it.
  for (qint64 code : {kFolderLocalDrafts, kFolderVirtualAllMail, kFolderToday, kFolderToRead, kFolderSearch, kFolderSending}) {
    folders_->AddVirtualFolder(code);
  }
  folders_->AddLocalFolder(QStringLiteral("Muted"));
  folders_->MigrateToHiddenVirtualFolder();
}

void AccountStore::OpenDb() {
  if (Const::sharedConst().test()) SystemLog(kLogWordDebug, QStringLiteral("OpenDb %1").arg(who()));
}

Error AccountStore::CloseDb() {
  Error first;
  const auto keep = [&first](Error e) {
    if (e && !first) first = std::move(e);
  };
  // Entered in the intake's order, so work already queued on the write queues ends first and
  // none starts while the files close.
  queueDbAddMessages_->sync([&] {
    queueDbAddBodies_->sync([&] {
      queueAddAttachments_->sync([&] {
        if (Const::sharedConst().test()) SystemLog(kLogWordDebug, QStringLiteral("CloseDb %1").arg(who()));
        if (search_) search_->Flush();  // search rows of stored messages still queued
        if (dbRfc_) keep(dbRfc_->CloseDb());
        if (dbMultiMessage_) keep(dbMultiMessage_->CloseMultiDb());
        if (dbMultiBody_) keep(dbMultiBody_->CloseMultiDb());
        if (dbMultiSearch_) keep(dbMultiSearch_->CloseMultiDb());
        if (dbData_) keep(dbData_->CloseDb());
      });
    });
  });
  // A record's list of its folders holds them, and a folder holds its records: the store going
  // away breaks that ring, so neither outlives the account (otherwise every record stays in memory,
  // scattered among the freed rest). The lists are made again when next asked for.
  for (const LightModelPtr& record : index_.LightMessages()) record->set_foldersCache(nullptr);
  return first;
}

QString AccountStore::LoadQuery(bool subjectThreading, bool senderDate) {
  return QStringLiteral("select rowid, flagx, uidfolderid, senderMailInt, attachmentscount, excerptLoaded") +
         (subjectThreading ? QStringLiteral(",threadidSubj as threadid") : QStringLiteral(",threadid")) +
         (senderDate ? QStringLiteral(",senderDate") : QStringLiteral(",rcvDate as senderDate")) +
         QStringLiteral(" from %1").arg(StoreSchema::kMessage);
}

LightModelPtr AccountStore::recordFromRow(const DbBulkRow& row, QByteArrayView uidfolderid, const AccountPtr& account) const {
  LightModelPtr lm = LightModel::initWithAccount(account);
  lm->setRowid(row.idx);
  lm->setLocalflags(row.flagx);
  lm->setThreadid(row.threadid);
  lm->setSenderDateMSecs(qint64(row.senderDate * 1000.0));
  lm->setSenderMailInt(row.senderMailInt);
  lm->setExcerptLoaded(row.excerptLoaded);
  lm->setAttachmentCount(row.attachmentscount);
  Error error;
  if (!lm->LoadFolderUidsArchive(uidfolderid, &error)) {
    // The record still loads (it is reachable by row id), only in no folder.
    SystemLog(kLogWordError, QStringLiteral("PostLoad %1 folder map of %2 unreadable: %3").arg(who()).arg(row.idx).arg(error.description));
  }
  return lm;
}

namespace {

// Thread keys by thread, newest first; stable sorts and merges keep ties in load order.
bool threadKeyBefore(const AccountStore::ThreadKey& a, const AccountStore::ThreadKey& b) {
  if (a.threadid != b.threadid) return a.threadid < b.threadid;
  return a.date > b.date;
}

bool uidBefore(const std::pair<qint64, LightModelPtr>& a, const std::pair<qint64, LightModelPtr>& b) { return a.first < b.first; }

// Hands every element of the runs, each sorted by `less`, to `take` in one sorted order; of
// equal elements those of an earlier run come first, as a stable sort of the runs one after the
// other would put them. The runs' elements are handed over to be moved from.
template <class T, class Less, class Take>
void forEachMerged(const std::vector<std::vector<T>*>& runs, Less less, Take take) {
  std::vector<size_t> at(runs.size(), 0);
  // A heap of the runs not yet used up, the run whose next element comes first on top.
  const auto comesAfter = [&](size_t a, size_t b) {
    const T& x = (*runs[a])[at[a]];
    const T& y = (*runs[b])[at[b]];
    if (less(y, x)) return true;
    if (less(x, y)) return false;
    return a > b;
  };
  std::vector<size_t> heap;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (!runs[r]->empty()) heap.push_back(r);
  }
  std::make_heap(heap.begin(), heap.end(), comesAfter);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), comesAfter);
    const size_t r = heap.back();
    take((*runs[r])[at[r]]);
    if (++at[r] < runs[r]->size()) {
      std::push_heap(heap.begin(), heap.end(), comesAfter);
    } else {
      heap.pop_back();
    }
  }
}

}  // namespace

AccountStore::ShardLoad AccountStore::PostLoadCycle(const DbQuillPtr& shard, const QString& query, qint64 index) {
  ShardLoad load;
  load.path = shard->path();
  QElapsedTimer timer;
  timer.start();
  Error error;
  // Each row becomes its record as it is read: no list of rows, no copy of the folder maps. The
  // lists are made once at the size the shard's highest row id allows (its rows are numbered
  // from the shard's first row id on), not grown a row at a time.
  const auto acc = account();
  const AccountPtr model = acc;
  const qint64 bunch = dbMultiMessage_ ? dbMultiMessage_->bunch() : 0;
  const qint64 rows = bunch > 0 ? std::clamp<qint64>(shard->Max(shard->name()) - shard->rid() * bunch, 0, bunch) : 0;
  load.records.reserve(size_t(rows));
  load.threadKeys.reserve(size_t(rows));
  // Most rows lie in the folder of the row before. The pointer is taken anew after every insert
  // into the hash, which may move its entries.
  std::vector<std::pair<qint64, LightModelPtr>>* lastFolder = nullptr;
  qint64 lastFolderRowid = 0;
  shard->SelectBulkLoadEach(
      query,
      [&](const DbBulkRow& row, QByteArrayView uidfolderid) {
        LightModelPtr lm = recordFromRow(row, uidfolderid, model);
        lm->forEachFolderEntry([&](const FolderEntry& e) {
          if (!lastFolder || e.folder != lastFolderRowid) {
            auto it = load.foldersDict.find(e.folder);
            if (it == load.foldersDict.end()) {
              // The first folder met is most often where nearly all the shard's rows lie.
              const bool first = load.foldersDict.isEmpty();
              it = load.foldersDict.insert(e.folder, {});
              if (first) it->reserve(size_t(rows));
            }
            lastFolder = &*it;
            lastFolderRowid = e.folder;
          }
          lastFolder->emplace_back(e.uid, lm);
        });
        if (row.threadid > 0) load.threadKeys.push_back({row.threadid, lm->senderDateMSecs(), lm});
        load.maxRowid = std::max(load.maxRowid, row.idx);
        load.records.emplace_back(row.idx, std::move(lm));
      },
      &error);
  // The orders the folders and the thread lists keep, made here while other shards still read.
  for (auto& entries : load.foldersDict) FolderModel::SortUidEntries(entries);
  std::stable_sort(load.threadKeys.begin(), load.threadKeys.end(), threadKeyBefore);
  // The read and the records together: a file this slow to read is worth compacting.
  const double querySeconds = double(timer.nsecsElapsed()) / 1e9;
  if (!error.ok()) {
    load.error = error;
    SystemLog(kLogWordError, QStringLiteral("PostLoadCycle %1 %2: %3").arg(who(), shard->description(), error.description));
  } else if (!shard->openError().ok()) {
    load.error = shard->openError();
  }
  if (querySeconds > 20.0) {
    SystemLog(kLogWordDebug, QStringLiteral("Load time:%1 Vacuum:%2").arg(querySeconds, 0, 'f', 6).arg(shard->path()));
    shard->Vacuum(shard->name());
  }
  if (Const::sharedConst().boottest()) {
    SystemLog(kLogWordDebug, QStringLiteral("%1 %2 2---- PostLoadCycle QueryExecuted %3   Loading Db %4 rows:%5 %6")
                                 .arg(who(), shard->name())
                                 .arg(index)
                                 .arg(shard->rid())
                                 .arg(load.records.size())
                                 .arg(querySeconds, 0, 'f', 6));
    SystemLog(kLogWordDebug, QStringLiteral("%1 %2 3---- PostLoadCycle Messages Loaded %3 Loading Db %4 messages:%5 %6")
                                 .arg(who(), shard->name())
                                 .arg(index)
                                 .arg(shard->rid())
                                 .arg(load.records.size())
                                 .arg(querySeconds, 0, 'f', 6));
  }
  return load;
}

AccountStore::LoadReport AccountStore::PostLoad(bool priority) {
  LoadReport report;
  QElapsedTimer timer;
  timer.start();
  // A failure of a step on another thread, logged here as one of this thread's would be.
  std::mutex failuresMutex;
  QStringList failures;
  const auto guarded = [&](std::function<void()> step) {
    return [&failuresMutex, &failures, step = std::move(step)] {
      try {
        step();
      } catch (const std::exception& e) {
        std::lock_guard lock(failuresMutex);
        failures << QString::fromUtf8(e.what());
      }
    };
  };
  try {
    const auto acc = account();
    const QString query = LoadQuery(acc && acc->PrefUseSubjThreading(), acc && acc->PrefUseSenderdate());
    const QList<DbQuillPtr> shards = dbMultiMessage_ ? dbMultiMessage_->dictdbs().values() : QList<DbQuillPtr>();
    // A vector, not a list: each operation reaches only its own element, with no shared detach.
    std::vector<ShardLoad> results(size_t(shards.size()));
    QList<std::function<void()>> operations;
    for (qsizetype i = 0; i < shards.size(); ++i) {
      operations.append(guarded([this, &results, &shards, &query, i] {
        try {
          results[size_t(i)] = PostLoadCycle(shards[i], query, i);
        } catch (const std::exception& e) {
          // The shard counts as failed, with what stopped it.
          ShardLoad failed;
          failed.path = shards[i]->path();
          failed.error = Error(kSkylarkErrorDomain, 1, QString::fromUtf8(e.what()));
          results[size_t(i)] = std::move(failed);
          throw;
        }
      }));
    }
    {
      std::lock_guard lock(diskQueue_->loadLock());
      diskQueue_->addOperationsAndWait(operations, priority);
    }
    for (const ShardLoad& r : results) {
      if (r.error.ok()) continue;
      ShardLoad failed;
      failed.error = r.error;
      failed.path = r.path;
      report.failedShards.append(std::move(failed));
    }

    // The shards' parts are joined in shard order, which is the load order; the folders, the
    // thread lists and the index are filled side by side, each taking its records over.
    operations.clear();
    QHash<qint64, std::vector<std::vector<std::pair<qint64, LightModelPtr>>*>> folderRuns;
    for (ShardLoad& r : results) {
      for (auto it = r.foldersDict.begin(); it != r.foldersDict.end(); ++it) folderRuns[it.key()].push_back(&it.value());
    }
    for (auto it = folderRuns.cbegin(); it != folderRuns.cend(); ++it) {
      const FolderPtr folder = acc ? acc->isFolderPresentId(it.key()) : nullptr;
      if (!folder) continue;
      operations.append(guarded([folder, runs = it.value()] {
        std::vector<std::pair<qint64, LightModelPtr>> entries;
        if (runs.size() == 1) {
          entries = std::move(*runs.front());
          entries.shrink_to_fit();
        } else {
          size_t total = 0;
          for (const auto* run : runs) total += run->size();
          entries.reserve(total);
          forEachMerged(runs, uidBefore, [&](std::pair<qint64, LightModelPtr>& e) { entries.push_back(std::move(e)); });
        }
        folder->AddMessagesWithUidEntries(std::move(entries));
      }));
    }

    // Thread lists for threads of two or more members, newest first (ties in load order); a
    // thread of one keeps only its member's row id.
    operations.append(guarded([this, &results, &report] {
      std::vector<std::vector<ThreadKey>*> runs;
      for (ShardLoad& r : results) runs.push_back(&r.threadKeys);
      ThreadDictionary::Map threads;
      ThreadDictionary::Lone lone;
      // The keys come thread by thread: each thread's members gather in one reused buffer, so
      // its list is made once at its size.
      qint64 current = 0;
      std::vector<LightModelPtr> members;
      const auto close = [&] {
        if (members.size() == 1 && members.front()->rowid() > 0) {
          lone.insert(current, members.front()->rowid());
        } else if (!members.empty()) {
          QList<LightModelPtr> group;
          group.reserve(qsizetype(members.size()));
          for (LightModelPtr& member : members) group.append(std::move(member));
          threads.insert(threads.cend(), current, std::move(group));
        }
        members.clear();
      };
      forEachMerged(runs, threadKeyBefore, [&](ThreadKey& key) {
        if (key.threadid != current) {
          close();
          current = key.threadid;
        }
        members.push_back(std::move(key.record));
      });
      close();
      report.threads = quint64(threads.size()) + quint64(lone.size());
      threadDict_.setDict(std::move(threads), std::move(lone));
    }));

    operations.append(guarded([this, &results] {
      qint64 maxRowid = 0;
      size_t total = 0;
      for (const ShardLoad& r : results) {
        maxRowid = std::max(maxRowid, r.maxRowid);
        total += r.records.size();
      }
      index_.queueManageMessages()->sync([&] {
        RowIdTable& table = index_.messagesDictDirect();
        table.reserveUpTo(maxRowid, qsizetype(total));
        for (ShardLoad& r : results) {
          for (auto& [rowid, record] : r.records) table.insert(rowid, std::move(record));
          r.records = {};
        }
      });
    }));
    diskQueue_->addOperationsAndWait(operations, priority);

    if (Const::sharedConst().boottest()) {
      SystemLog(kLogWordDebug, QStringLiteral("Threads %1 count:%2").arg(who()).arg(report.threads));
    }
    report.messages = index_.CountLightMessages();
    if (Const::sharedConst().boottest()) {
      SystemLog(kLogWordDebug, QStringLiteral("PostLoad Messages %1 %2 %3")
                                   .arg(who())
                                   .arg(report.messages)
                                   .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6));
    }
  } catch (const std::exception& e) {
    failures << QString::fromUtf8(e.what());
  }
  for (const QString& failure : failures) SystemLog(kLogWordError, QStringLiteral("PostLoad %1").arg(failure));
  loaded_.store(true);
  return report;
}

QList<LightModelPtr> AccountStore::MessagesForThreadId(qint64 threadid) {
  if (threadid <= 0) return {};
  if (auto list = threadDict_.objectForKey(threadid)) return *list;
  if (const auto lone = threadDict_.loneMember(threadid)) {
    if (LightModelPtr record = index_.LightMessageForRowId(*lone); record && record->threadid() == threadid) return {record};
  }
  return {};
}

void AccountStore::CleanThreadId(qint64 threadid) {
  if (threadid >= 1) threadDict_.removeObjectForKey(threadid);
}

}  // namespace skylark
