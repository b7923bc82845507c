// The intake of new messages: known or new by Message-ID, threading, rows, search rows, bodies,
// folder lists and the index. Each batch writes Data.db, and each touched Message and Search
// shard, in one transaction.
#include "store/MessageIntake.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "core/Const.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "platform/foundation/ReplaceFile.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "store/BodyStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DetailLoader.h"
#include "store/FullTextSearch.h"
#include "store/DbMulti.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {

struct MessageIntake::Item {
  enum Kind { Skip, Known, Duplicate, New };
  LightModelPtr r;
  DetailPtr d;
  QString messageId;
  Kind kind = Skip;
  LightModelPtr existing;  // Known: the indexed record
  bool newThread = false;  // the in-memory thread id was handed out for this message
  bool stored = false;     // New: its Message row was written
  bool updated = false;    // Known: it gained the folder or its real uid
  SearchRow search;        // New: its search row, queued once the row is stored
  qint64 writtenThread = 0, writtenSubject = 0;  // New: the thread ids its row was written with
  const RowArchives* archives = nullptr;  // made by the caller, and kept by it
  RowArchiver* archiver = nullptr;        // else making them beside the batch's threading
  qsizetype archiveAt = -1;               // its place there
  Result* out = nullptr;   // the result of the call that handed the record in
  QString subject;         // New: its subject as subject threading reads it
};

// One call's batch while it waits for the intake queue.
struct MessageIntake::Request {
  QList<Item> items;
  FolderPtr folder;
  bool unloadExt = true;
  Result* result = nullptr;
  bool done = false;  // stored by the batch of an earlier caller
};

// Writes a batch's new rows into one Message shard while Data.db threads the rest of the batch.
// Its transaction stays open until Data.db's outcome is known: rolled back when Data.db did not
// commit (no row outlives the row ids it was given), committed after the rest of the shard's
// part otherwise, so the files see the same order of commits as one after the other.
class MessageIntake::RowWriter {
 public:
  RowWriter(DbQuillPtr shard, QString table, qint64 rid, qint64 bunch)
      : shard_(std::move(shard)), table_(std::move(table)), rid_(rid), bunch_(bunch), thread_([this] { run(); }) {}
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  ~RowWriter() { finish(false, {}, {}); }

  qint64 rid() const { return rid_; }
  // A new record whose threading is done; only Data.db's thread changes its thread ids after this.
  void add(Item* it) {
    std::lock_guard lock(mutex_);
    queue_.push_back(it);
    ++added_;
    // Woken for a few rows at a time: a wake-up a row costs the threading thread more than the row.
    if (queue_.size() >= kWakeAfter || waitingForTests_) ready_.notify_one();
  }
  // Until every row added is written (or given up).
  void waitWritten() {
    std::unique_lock lock(mutex_);
    waitingForTests_ = true;
    ready_.notify_one();
    taken_.wait(lock, [&] { return done_ == added_ || failed_; });
  }
  // True when the shard's transaction committed. Waits for every row added.
  bool finish(bool dataCommitted, const QList<LightModelPtr>& maps, const MessageThreading::Effects& effects) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return committed_;
      closed_ = true;
      dataCommitted_ = dataCommitted;
      maps_ = &maps;
      effects_ = &effects;
      ready_.notify_one();
    }
    thread_.join();
    return committed_;
  }

 private:
  void run() {
    bool committed = false;
    if (!shard_) {
      giveUp();
      return;
    }
    try {
      committed = shard_->inTransaction(QStringLiteral("AddMessagesDbRows"), [&](DbConnection* db, bool* rollback) {
        QList<Item*> written;
        for (;;) {
          std::vector<Item*> taken;
          {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return queue_.size() >= kWakeAfter || (waitingForTests_ && !queue_.empty()) || closed_; });
            if (queue_.empty()) break;  // closed, and every row taken
            taken.assign(queue_.begin(), queue_.end());
            queue_.clear();
          }
          for (Item* it : taken) {
            if (!db) continue;
            insertRow(*db, table_, *it);
            written << it;
          }
          std::lock_guard lock(mutex_);
          done_ += qint64(taken.size());
          taken_.notify_all();
        }
        if (!db) return;
        if (!dataCommitted_) {
          *rollback = true;
          return;
        }
        finishShard(*db, table_, rid_, bunch_, written, *maps_, *effects_);
      });
    } catch (const std::exception& e) {
      SystemLog(kLogWordError, QStringLiteral("AddMessagesDbRows %1").arg(QString::fromUtf8(e.what())));
      committed = false;
      giveUp();
    } catch (...) {
      // Any other thrown value too: leaving this thread's function would end the program.
      SystemLog(kLogWordError, QStringLiteral("AddMessagesDbRows an unknown exception"));
      committed = false;
      giveUp();
    }
    committed_ = committed;
  }
  // No row is written: the rows added stay unstored; finish() still joins this thread.
  void giveUp() {
    std::unique_lock lock(mutex_);
    failed_ = true;
    taken_.notify_all();
    ready_.wait(lock, [&] { return closed_; });
  }

  static constexpr size_t kWakeAfter = 16;
  DbQuillPtr shard_;
  QString table_;
  qint64 rid_, bunch_;
  std::mutex mutex_;
  std::condition_variable ready_, taken_;
  std::deque<Item*> queue_;
  qint64 added_ = 0, done_ = 0;
  bool closed_ = false, dataCommitted_ = false, committed_ = false, failed_ = false, waitingForTests_ = false;
  const QList<LightModelPtr>* maps_ = nullptr;
  const MessageThreading::Effects* effects_ = nullptr;
  std::thread thread_;  // last: started once the rest is made
};

// Makes the archives of a batch's new rows that the caller did not make, on a few threads of its
// own while Data.db threads the batch, each taking every n-th row in the batch's order: the row
// writer then only binds them (a long References header or address list costs its archive time
// beside the threading, not after it).
class MessageIntake::RowArchiver {
 public:
  explicit RowArchiver(const QList<Item*>& items) : items_(items), made_(new Made[size_t(items.size())]) {
    for (qsizetype i = 0; i < items_.size(); ++i) {
      items_[i]->archiver = this;
      items_[i]->archiveAt = i;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qsizetype count = std::min<qsizetype>(cores >= 4 ? 2 : 1, items_.size());
    for (qsizetype t = 0; t < count; ++t) threads_.emplace_back([this, t, count] { run(t, count); });
  }
  RowArchiver(const RowArchiver&) = delete;
  RowArchiver& operator=(const RowArchiver&) = delete;
  ~RowArchiver() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }
  // The row's archives, once made (waits for them); null when they could not be made, and the
  // writer makes them itself.
  const RowArchives* archivesOf(const Item& it) {
    Made& m = made_[size_t(it.archiveAt)];
    int state;
    while ((state = m.state.load(std::memory_order_acquire)) == kPending) m.state.wait(kPending);
    return state == kMade ? &m.archives : nullptr;
  }

 private:
  enum { kPending, kMade, kFailed };
  struct Made {
    RowArchives archives;
    std::atomic<int> state{kPending};
  };
  void run(qsizetype first, qsizetype step) {
    for (qsizetype i = first; i < items_.size(); i += step) {
      Made& m = made_[size_t(i)];
      int state = kFailed;
      if (!stop_.load(std::memory_order_relaxed)) {
        try {
          m.archives = ArchiveRow(*items_[i]->d);
          state = kMade;
        } catch (...) {
          SystemLog(kLogWordError, QStringLiteral("AddMessagesDb row archives %1").arg(items_[i]->messageId));
        }
      }
      m.state.store(state, std::memory_order_release);
      m.state.notify_all();
    }
  }

  QList<Item*> items_;
  std::unique_ptr<Made[]> made_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;  // last: started once the rest is made
};

void MessageIntake::insertRow(DbConnection& shard, const QString& table, Item& it) {
  try {
    QVariantList values;
    const RowArchives* archives = it.archives ? it.archives : it.archiver ? it.archiver->archivesOf(it) : nullptr;
    const QString columns = MessageColumns(*it.d, &values, *it.r, archives);
    it.writtenThread = it.d->threadIdy.load();
    it.writtenSubject = it.d->threadIdSubjy.load();
    it.stored = shard.executeUpdate(
        QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns, DbQuill::MultiWhere(values.size())), values);
    if (it.stored) it.search = SearchRow::rawFromRecord(*it.r);
  } catch (const std::exception& e) {
    SystemLog(kLogWordError, QStringLiteral("AddMessagesDb row %1").arg(QString::fromUtf8(e.what())));
    it.stored = false;
  } catch (...) {
    SystemLog(kLogWordError, QStringLiteral("AddMessagesDb row: an unknown exception"));
    it.stored = false;
  }
}

void MessageIntake::finishShard(DbConnection& shard, const QString& table, qint64 rid, qint64 bunch,
                                const QList<Item*>& written, const QList<LightModelPtr>& maps,
                                const MessageThreading::Effects& effects) {
  // Threading of later records of the batch can still move one written before them to another
  // thread: such a record carries its final ids in its detail, not yet in its row.
  MessageThreading::Effects moved;
  for (const Item* it : written) {
    if (!it->stored) continue;
    const qint64 thread = it->d->threadIdy.load(), subject = it->d->threadIdSubjy.load();
    if (thread != it->writtenThread) moved.rows << MessageThreading::Effects::RowThread{it->r->rowid(), thread, false, false};
    if (subject != it->writtenSubject) moved.rows << MessageThreading::Effects::RowThread{it->r->rowid(), subject, true, false};
  }
  MessageThreading::WriteEffects(shard, table, rid, bunch, moved);
  for (const LightModelPtr& e : maps) {
    if (DbMulti::ridFromRowId(e->rowid(), bunch) != rid) continue;
    if (!MessageRows::WriteFolderMap(shard, table, *e)) {
      SystemLog(kLogWordError, QStringLiteral("UpdateMessageforChangedFoldersDb FAIL %1").arg(e->rowid()));
    }
  }
  MessageThreading::WriteEffects(shard, table, rid, bunch, effects);
}

MessageIntake::MessageIntake(MessageStore& owner) : owner_(owner) {}

void MessageIntake::logDb(const QString& text) const {
  LogController::sharedcontroller().Log(text, LogErrorLevel, OpDatabase, std::nullopt, owner_.account());
}

DbQuillPtr MessageIntake::hot(const DbQuillPtr& shard) {
  if (shard && !hot_.contains(shard.get())) {
    shard->SetCacheSize(AccountStore::kHotCachePages);
    shard->SetMmapSize(AccountStore::kHotMmapBytes);
    hot_.insert(shard.get());
  }
  return shard;
}

qint64 MessageIntake::GetRowIdForMessageId(DbConnection& data, const QString& messageId) {
  if (messageId.isEmpty()) return -1;
  DbCursor c =
      data.executeQuery(QStringLiteral("select idx from %1 where messageid = ?").arg(StoreSchema::kMessageId), {messageId});
  if (!c.isValid() || !c.next()) return -1;
  return c.int64ForColumn(0);
}

qint64 MessageIntake::GetRowIdForMessageId(const QString& messageId) {
  const DbQuillPtr data = owner_.store().dbData();
  if (messageId.isEmpty() || !data) return -1;
  qint64 out = -1;
  data->inDatabase([&](DbConnection* db) {
    if (db) out = GetRowIdForMessageId(*db, messageId);
  });
  return out;
}

MessageIntake::RowArchives MessageIntake::ArchiveRow(const LightModelExtension& d) {
  QList<AttachmentPtr> internal, external;
  for (const AttachmentPtr& a : d.attachments.get().value_or(QList<AttachmentPtr>())) {
    if (!a) continue;
    (a->IsInternal() ? internal : external) << a;
  }
  return {ArchiveAddress(d.addr.get()),         ArchiveAddresses(d.replyTo.get()), ArchiveAddresses(d.to.get()),
          ArchiveAddresses(d.cc.get()),         ArchiveAddresses(d.bcc.get()),     ArchiveStrings(d.reference.get()),
          ArchiveStrings(d.inReplyTo.get()),    ArchiveAttachments(internal),      ArchiveAttachments(external)};
}

QString MessageIntake::MessageColumns(const LightModelExtension& d, QVariantList* values, LightModel& r,
                                      const RowArchives* archives) {
  QString columns = QStringLiteral(
      "idx, messageId, subject, uidfolderid, senderMailInt, senderAddr, senderDate, rcvDate, xPriority, replyTox, tox, "
      "ccx, bccx, referencex, inReplyTox, attachmentscount, attachmentsInternal, attachmentsExternal, threadid, "
      "threadidSubj, encrypted");
  std::optional<RowArchives> made;
  if (!archives) archives = &made.emplace(ArchiveRow(d));
  // A date without value binds NULL, which the NOT NULL column refuses.
  auto date = [](const QDateTime& t) { return t.isValid() ? QVariant(t) : QVariant(); };
  *values = {r.rowid(),
             d.messageId.get(),
             d.subjectExt(),
             r.ArchivedFolderUids(),
             r.senderMailInt(),
             archives->senderAddr,
             date(d.senderDatey.get()),
             date(d.rcvDatey.get()),
             d.xPriority.load(),
             archives->replyTo,
             archives->to,
             archives->cc,
             archives->bcc,
             archives->references,
             archives->inReplyTo,
             r.attachmentCount(),
             archives->attachmentsInternal,
             archives->attachmentsExternal,
             d.threadIdy.load(),
             d.threadIdSubjy.load(),
             d.encrypted.load()};
  if (const QString key = d.changeKey.get(); !key.isEmpty()) {
    columns += QStringLiteral(",changeKey");
    *values << key;
  }
  if (const QVariantMap meeting = d.meeitng.get(); !meeting.isEmpty()) {
    columns += QStringLiteral(",meeting");
    *values << ArchiveVariant(meeting);
  }
  return columns;
}

void MessageIntake::assignSenderIds(const QList<LightModelPtr>& records) {
  const auto& senders = owner_.setup().senders;
  if (!senders) return;
  // One question per chunk: the new senders of the whole chunk go into the address store in one
  // transaction before any of these rows is written.
  QList<LightModel*> asking;
  QStringList mails;
  for (const LightModelPtr& r : records) {
    if (!r || r->senderMailInt() != 0) continue;
    const DetailPtr d = r->_realExt();
    const AddressPtr from = d ? d->addr.get() : nullptr;
    const QString mail = from ? from->mail().value_or(QString()) : QString();
    if (mail.isEmpty()) continue;
    asking << r.get();
    mails << mail;
  }
  if (mails.isEmpty()) return;
  const QList<qint64> ids = senders->idsForChunk(mails);
  for (qsizetype i = 0; i < asking.size() && i < ids.size(); ++i) asking[i]->setSenderMailInt(ids[i]);
}

MessageIntake::Result MessageIntake::AddMessagesDb(const QList<LightModelPtr>& records, const FolderPtr& folder,
                                                   bool unloadExt, const QList<const RowArchives*>& archives) {
  Result result;
  if (!folder || records.isEmpty()) {
    SystemLog(kLogWordError, QStringLiteral("AddMessages %1 FOLDER NULL").arg(owner_.who()));
    return result;
  }
  assignSenderIds(records);
  QList<Item> items;
  items.reserve(records.size());
  const bool archived = archives.size() == records.size();
  for (qsizetype i = 0; i < records.size(); ++i) {
    Item it;
    it.r = records[i];
    if (archived) it.archives = archives[i];
    items.append(std::move(it));
  }
  // Newest first; records without a date go last.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    const QDateTime da = a.r ? a.r->senderDate() : QDateTime(), db = b.r ? b.r->senderDate() : QDateTime();
    return da > db;
  });
  Request request{std::move(items), folder, unloadExt, &result};
  {
    std::lock_guard lock(requestsMutex_);
    requests_ << &request;
  }
  owner_.store().queueDbAddMessages()->sync([&] {
    if (request.done) return;
    // Every chunk of the same folder already waiting is stored with this one: one transaction
    // per file for all of them, each still reported to its own caller, in the order they came.
    QList<Request*> taken;
    {
      std::lock_guard lock(requestsMutex_);
      for (Request* r : std::as_const(requests_)) {
        if (r->folder == folder && r->unloadExt == unloadExt) taken << r;
      }
      requests_.removeIf([&](Request* r) { return taken.contains(r); });
    }
    QList<Item> all;
    qsizetype count = 0;
    for (Request* r : taken) count += r->items.size();
    all.reserve(count);
    for (Request* r : taken) {
      for (Item& it : r->items) {
        it.out = r->result;
        all << std::move(it);
      }
    }
    runBatch(all, folder, unloadExt);
    for (Request* r : taken) r->done = true;
  });
  return result;
}

// One batch's way through the stores, stage by stage (runBatch): what a stage decides, the next
// reads from here.
class MessageIntake::BatchRun {
 public:
  BatchRun(MessageIntake& intake, QList<Item>& items, const FolderPtr& folder, bool unloadExt)
      : intake(intake), owner_(intake.owner_), items(items), folder(folder), unloadExt(unloadExt), store(owner_.store()),
        threading(owner_.threading()), account(owner_.account()), pop(account && account->isPop()),
        local(account && account->isLocalAccount()), imap(account && account->isImap()),
        exchange(account && account->isExchange()), subjectOn(account && account->PrefUseSubjThreading()),
        data(store.dbData()), messages(store.dbMultiMessage()), code(folder->standardFolderid()),
        outbox(owner_.setup().outbox) {}

  void identify() {
    // 0. Identity: the row ids of the messages' own ids are looked up at once (threading's plan
    //    looks up the ids the new messages name).
    ownIds.reserve(items.size());
    for (Item& it : items) {
      it.d = it.r ? it.r->_realExt() : nullptr;
      it.messageId = it.d ? it.d->messageId.get() : QString();
      if (!it.r || !it.d || it.messageId.isEmpty()) {
        SystemLog(kLogWordError, QStringLiteral("AddMessagesDb NULL Message"));
        continue;
      }
      ownIds << it.messageId;
    }
  }
  void writeData() {
    // 1. Data.db, in one transaction: row ids, known or new, threading and Reply rows. What this
    //    changes in other files and in memory waits in `batch` until the commit has succeeded.
    try {
      committed = data && data->inTransaction(QStringLiteral("AddMessagesDb"), [&](DbConnection* db, bool*) {
        if (!db) return;
        threading.LoadCounters(*db);
        batch.Prefetch(*db, {}, ownIds);
        QHash<QString, qint64> pendingIds;  // Message-ID -> row id of the batch's new records
        for (Item& it : items) {
          if (!it.d || it.messageId.isEmpty()) continue;
          guard("identity", [&] {
            if (pendingIds.contains(it.messageId)) {
              // An older copy of a message this batch already stores: the newer one stands.
              it.kind = Item::Duplicate;
              it.r->setRowid(pendingIds.value(it.messageId));
              return;
            }
            qint64 rowid = batch.rowidFor(*db, it.messageId);
            if (rowid < 1) {
              rowid = db->executeUpdate(QStringLiteral("insert into %1 (messageId) values (?)").arg(StoreSchema::kMessageId),
                                        {it.messageId})
                          ? db->lastInsertRowId()
                          : -1;
            }
            if (rowid < 1) {
              SystemLog(kLogWordError, QStringLiteral("no rowid !!!"));
              return;
            }
            it.existing = store.index().LightMessageForRowId(rowid);
            it.r->setRowid(rowid);
            if (it.existing) {
              it.kind = Item::Known;
              return;
            }
            it.kind = Item::New;
            intake.placeParts(*it.d, rowid);
            pendingIds.insert(it.messageId, rowid);
            if (pop && owner_.setup().popStore && !owner_.setup().popStore->RecordInTransaction(*db, *it.r))
              intake.logDb(QStringLiteral("Cannot record the POP message %1").arg(it.messageId));
          });
        }
        // The new rows' archives, made beside the threading when the writer takes the rows.
        if (messages && (items.size() >= kWriterFrom || intake.rowsAtOnceForTests_)) {
          QList<Item*> unarchived;
          for (Item& it : items) {
            if (it.kind == Item::New && !it.archives) unarchived << &it;
          }
          if (!unarchived.isEmpty()) archiver.emplace(unarchived);
        }
        // Threading: the new messages' ids looked up and grouped at once, then each message in turn.
        {
          QList<MessageThreading::Planned> planned;
          for (const Item& it : items) {
            if (it.kind != Item::New || it.d->threadIdy.load() != 0) continue;
            planned.append({it.messageId, it.d->reference.get().value_or(QStringList()), it.d->inReplyTo.get().value_or(QStringList())});
          }
          guard("plan", [&] { threading.Plan(*db, batch, planned); });
        }
        // The subject rows the new messages name, read together.
        {
          QStringList subjects;
          for (Item& it : items) {
            if (it.kind != Item::New) continue;
            it.subject = MessageThreading::getSubjectForThreading(*it.r);
            subjects << it.subject;
          }
          guard("subjects", [&] { batch.PrefetchSubjects(*db, subjects); });
        }
        for (Item& it : items) {
          if (it.kind != Item::New) continue;
          guard("threading", [&] {
            const qint64 rowid = it.r->rowid();
            // Known to threading from its turn on: a message before it that names it finds it
            // unstored, as it is, and leaves it to its own turn.
            batch.rowidOf.insert(it.messageId, rowid);
            // An Exchange item's server id is text: its row id numbers it in the folder, as a
            // POP or local message's does (an IMAP message comes with its server's uid).
            if (pop || local || (exchange && it.d->tempUid.load() == 0)) it.d->tempUid.store(rowid);
            it.r->AddFolderInsert(folder, it.d->tempUid.load(), it.d->flags.load());
            const qint64 subjBefore = store.maxThreadSubjId.load();
            threading.SubjectThreading(*db, it.r, &batch, &it.subject);
            const qint64 refBefore = store.maxThreadId.load();
            if (it.d->threadIdy.load() == 0) {
              if (const auto t = threading.Threading(*db, it.messageId, it.d->reference.get().value_or(QStringList()),
                                                     it.d->inReplyTo.get().value_or(QStringList()), &batch)) {
                it.d->threadIdy.store(*t);
              }
            }
            threading.ReplyTo(*db, it.r, it.messageId);
            it.r->setThreadid(subjectOn ? it.d->threadIdSubjy.load() : it.d->threadIdy.load());
            it.newThread = subjectOn ? it.r->threadid() > subjBefore : it.r->threadid() > refBefore;
            batch.pending.insert(rowid, it.r);
            toWriter(it);
          });
        }
        // The reply links of the new messages, written once their rows exist.
        for (Item& it : items) {
          if (it.kind == Item::New) guard("reply", [&] { links << threading.ReplyLinksFor(*db, *it.r, it.messageId); });
        }
      });
    } catch (const std::exception& e) {
      logException(e);
      committed = false;
    }
    if (!committed) {
      // Row ids handed out in a transaction that did not commit are not the messages' own, and
      // nothing threading decided in it may reach other files or memory.
      SystemLog(kLogWordError, QStringLiteral("AddMessagesDb %1 Data transaction failed").arg(owner_.who()));
      if (writer) writer->finish(false, {}, {});
      for (Item& it : items) {
        if (it.kind == Item::New || it.kind == Item::Duplicate) it.kind = Item::Skip;
      }
      batch.effects = {};
      links.clear();
    }
  }
  void addFolders() {
    // 2. Known messages gain the folder, or their real uid in place of a placeholder, in memory;
    //    their folder maps are written with the batch's rows below.
    {
      MessageRows::FolderMapCollector collect(owner_.rows());
      for (Item& it : items) {
        if (it.kind != Item::Known) continue;
        guard("known", [&] {
          const qint64 uid = it.d->tempUid.load();
          const LightModelPtr& e = it.existing;
          if (e->AddFolderx(folder, uid, it.d->flags.load())) {
            it.updated = true;
          } else {
            const qint64 current = e->UidForFolderId(folder->rowid());
            if (current < 0 && current != uid) {
              e->AddForcingFolder(folder, uid);
              it.updated = true;
            } else if (current == uid) {
              Const::Test([&] { return QStringLiteral("SAME UID %1 [%2][%3]").arg(folder->name()).arg(current).arg(uid); });
            }
          }
        });
      }
      maps = collect.take();
    }
  }
  void writeShards() {
    // 3. The Message shards, one transaction each: new rows, known messages' folder maps and what
    //    threading changed in stored rows.
    if (messages) {
      QMap<qint64, QList<Item*>> fresh;
      QMap<qint64, QList<LightModelPtr>> mapsByShard;
      QSet<qint64> rids;
      for (Item& it : items) {
        if (it.kind != Item::New) continue;
        const qint64 rid = messages->ridFromRowId(it.r->rowid());
        fresh[rid] << &it;
        rids.insert(rid);
      }
      for (const LightModelPtr& e : maps) {
        const qint64 rid = messages->ridFromRowId(e->rowid());
        mapsByShard[rid] << e;
        rids.insert(rid);
      }
      for (const auto& row : batch.effects.rows) rids.insert(messages->ridFromRowId(row.rowid));
      if (!batch.effects.merges.isEmpty()) {
        for (qint64 rid : messages->dictdbs().keys()) rids.insert(rid);
      }
      if (writer) rids.insert(writer->rid());
      QList<qint64> ordered = rids.values();
      std::sort(ordered.begin(), ordered.end());
      for (qint64 rid : ordered) {
        if (rid < 0) continue;
        const QList<Item*> group = fresh.value(rid);
        const QList<LightModelPtr> shardMaps = mapsByShard.value(rid);
        bool ok = false;
        if (writer && writer->rid() == rid) {
          // Its rows are in (the writer took every new row of its shard); the rest, then the commit.
          ok = writer->finish(true, shardMaps, batch.effects);
        } else {
          try {
            ok = intake.hot(messages->dbForRid(rid))->inTransaction(QStringLiteral("AddMessagesDbRows"), [&](DbConnection* db, bool*) {
              if (!db) return;
              for (Item* it : group) insertRow(*db, messages->name(), *it);
              finishShard(*db, messages->name(), rid, messages->bunch(), {}, shardMaps, batch.effects);
            });
          } catch (const std::exception& e) {
            logException(e);
          }
        }
        if (!ok) failedShards.insert(rid);
        for (Item* it : group) {
          if (!ok) it->stored = false;
          if (!it->stored) intake.logDb(QStringLiteral("Cannot Insert in Msgs message %1 %2").arg(it->messageId).arg(it->r->rowid()));
        }
      }
      owner_.rows().AfterFolderMapsWritten(maps);
    }
    for (Item& it : items) {
      if (it.kind == Item::Known && it.updated) it.out->updated << it.existing;
    }
  }
  void enqueueSearch() {
    // 4. Search rows of the stored messages go to the indexing queue, in the order stored.
    {
      QList<SearchRow> rows;
      rows.reserve(items.size());
      for (Item& it : items) {
        if (it.kind == Item::New && it.stored && it.search.idx > 0) rows << std::move(it.search);
      }
      store.search().Enqueue(std::move(rows));
    }
  }
  void applyInMemory() {
    // 5. In memory, what threading changed in the rows just written; the reply links of the
    //    stored messages; and what a message that could not be stored left in Data.db.
    if (failedShards.isEmpty()) {
      threading.ApplyMemoryEffects(batch.effects);
    } else if (messages) {
      MessageThreading::Effects landed;
      for (const auto& row : batch.effects.rows) {
        if (!failedShards.contains(messages->ridFromRowId(row.rowid))) landed.rows << row;
      }
      threading.ApplyMemoryEffects(landed);
    }
    QSet<qint64> storedRows;
    QList<Item*> failed;
    for (Item& it : items) {
      if (it.kind != Item::New) continue;
      if (it.stored) {
        storedRows.insert(it.r->rowid());
      } else {
        failed << &it;
      }
    }
    links.removeIf([&](const MessageThreading::ReplyLink& l) { return !storedRows.contains(l.answeredRow ? l.repliedByRowid : l.rowid); });
    if (!links.isEmpty()) threading.ApplyReplyLinks(links);
    if (data && !failed.isEmpty()) {
      data->inDatabase([&](DbConnection* db) {
        if (!db) return;
        for (Item* it : failed) {
          db->executeUpdate(QStringLiteral("delete from %1 where messageidReply = ?").arg(StoreSchema::kReply), {it->messageId});
          threading.RemoveSubjectThread(*it->r, *db);
        }
      });
    }
  }
  void storeBodies() {
    // 6. Bodies that arrive with the message (POP, local, Exchange with bodies), in one batch.
    const bool withBody = pop || local || (exchange && owner_.downloadBody());
    if (withBody) {
      QList<BodyStore::BodyEntry> entries;
      QList<Item*> owners;
      for (Item& it : items) {
        if (it.kind != Item::New || !it.stored) continue;
        entries.append({it.r, it.d->plainBody.get().value_or(QString()), it.d->htmlBody.get().value_or(QString()),
                        it.d->excerptExt(), std::nullopt});
        owners << &it;
      }
      QList<bool> written;
      if (!entries.isEmpty()) owner_.bodies().AddBodyMultiple(entries, false, &written);
      for (qsizetype i = 0; i < owners.size(); ++i) {
        Item* it = owners[i];
        guard("body", [&] {
          if (!written.value(i)) {
            SystemLog(kLogWordError, pop ? QStringLiteral("cannot insert pop body")
                                         : local ? QStringLiteral("cannot insert acc local body")
                                                 : QStringLiteral("cannot insert exch body"));
          }
          if (pop && (!owner_.setup().popStore || !owner_.setup().popStore->PlaceLm(it->r))) {
            SystemLog(kLogWordError, QStringLiteral("Cannot Save eml %1").arg(it->d->subjectExt()));
          }
          it->r->setExcerptLoaded(1);
          intake.writeAttachmentFiles(*it->d);
        });
      }
    }
  }
  void keepRawSources() {
    // 7. Raw sources of encrypted messages, kept where no server holds them; a local account keeps
    //    every message's, as nothing else could give its bytes again (a transfer, View Source).
    for (Item& it : items) {
      if (it.kind != Item::New || !it.stored || (it.d->encrypted.load() == 0 && !local) || pop || imap) continue;
      if (const auto raw = it.d->rfcData.get(); raw && !raw->isEmpty()) owner_.rows().AddRfcDataForRowid(it.r->rowid(), *raw);
    }
  }
  void matchOutbox() {
    // 8. Server copies of local sent messages and drafts.
    if (outbox && account && (imap || exchange || pop) && (code == kFolderDrafts || code == kFolderSentMail)) {
      for (Item& it : items) {
        if (it.kind != Item::New || !it.stored) continue;
        guard("outbox", [&] {
          const LightModelPtr localMessage = outbox->MessagesForMessageId(it.messageId, account->rowid());
          if (!localMessage) return;
          const qint64 uid = it.d->tempUid.load();
          if ((imap || pop) && code == kFolderDrafts) {
            outbox->UpdateLocalAppendedDraftDb(localMessage, uid);
          } else if (code == kFolderSentMail) {
            outbox->UpdateLocalAppendedPostSendDb(localMessage, uid);
            outbox->UpdateLocalSending({localMessage}, 18);
          }
        });
      }
    }

    // 8b. Copies of messages sent from here, arriving in a server's Sent folder: the outgoing
    //     rules' turn (a POP account's copy meets them where it is stored).
    if (outbox && account && (imap || exchange) && code == kFolderSentMail) {
      QList<LightModelPtr> sent;
      for (Item& it : items) {
        if (it.kind == Item::New && it.stored) sent << it.r;
      }
      if (!sent.isEmpty()) guard("sent rules", [&] { ruledAway = outbox->SentCopiesStored(sent, folder, account->rowid()); });
      // A copy an outgoing rule moved on is no longer this folder's.
      for (qsizetype i = ruledAway.size() - 1; i >= 0; --i)
        if (!ruledAway[i] || ruledAway[i]->UidFlagsFolderId(folder->rowid())) ruledAway.removeAt(i);
    }
  }
  void join() {
    // 9. The stored records join their folder, the index and their thread's list.
    QList<LightModelPtr> inserted, joining;
    for (Item& it : items) {
      if (it.kind == Item::New && it.stored) {
        inserted << it.r;
        if (!stays(it)) continue;
        joining << it.r;
        it.out->inserted << it.r;
      }
    }
    if (!inserted.isEmpty()) {
      if (unloadExt) {
        for (const LightModelPtr& r : inserted) r->UnloadRealExt();
      }
      folder->AddMessages(joining);
      store.index().AddLightMessages(inserted);
      QList<ThreadMembers::Joining> joins;
      joins.reserve(inserted.size());
      for (Item& it : items) {
        if (it.kind == Item::New && it.stored) joins.append({it.r, it.r->threadid(), it.newThread});
      }
      threading.members().JoinAll(joins);
    }
  }
  void unload() {
    if (unloadExt) {
      for (Item& it : items) {
        if (it.r && !(it.kind == Item::New && it.stored)) it.r->UnloadRealExt();
      }
      // The details just unloaded are held by the batch alone: a long References header or address
      // list is a hundred strings to free per message, which the caller need not wait for.
      if (items.size() >= kWriterFrom) {
        std::vector<DetailPtr> details;
        details.reserve(size_t(items.size()));
        for (Item& it : items) {
          if (it.d) details.push_back(std::move(it.d));
        }
        releaseDetails(std::move(details));
      }
    }
  }

 private:
  // New rows of the first shard the batch writes go in beside the threading of the records after
  // them; rows of any other shard are written after the commit. Small batches (the first chunks of
  // a check) gain nothing from it: their rows go after.
  static constexpr qsizetype kWriterFrom = 64;

  void logException(const std::exception& e) {
    LogController::sharedcontroller().LogException(QStringLiteral("AddMessagesDb"), e, OpDatabase, account);
  }
  void guard(const char* step, const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      logException(e);
      if (Const::sharedConst().skoppia()) SystemLog(kLogWordError, QStringLiteral("AddMessagesDb %1").arg(QLatin1String(step)));
    }
  }
  void toWriter(Item& it) {
    if (!messages || (items.size() < kWriterFrom && !intake.rowsAtOnceForTests_)) return;
    const qint64 rid = messages->ridFromRowId(it.r->rowid());
    if (rid < 0) return;
    if (!writer) writer.emplace(intake.hot(messages->dbForRid(rid)), messages->name(), rid, messages->bunch());
    if (writer->rid() != rid) return;
    writer->add(&it);
    if (intake.rowsAtOnceForTests_) writer->waitWritten();
  }
  bool stays(const Item& it) const { return ruledAway.isEmpty() || !ruledAway.contains(it.r); }

  MessageIntake& intake;
  MessageStore& owner_;
  QList<Item>& items;
  const FolderPtr& folder;
  const bool unloadExt;
  AccountStore& store;
  MessageThreading& threading;
  const StoreAccountPtr account;
  const bool pop, local, imap, exchange, subjectOn;
  const DbQuillPtr data;
  const DbMultiPtr messages;
  const qint64 code;
  const std::shared_ptr<StoreOutbox> outbox;
  QStringList ownIds;
  MessageThreading::Batch batch;
  QList<MessageThreading::ReplyLink> links;
  bool committed = false;
  std::optional<RowArchiver> archiver;  // before the writer: it outlives the writer's rows
  std::optional<RowWriter> writer;
  QList<LightModelPtr> maps;
  QSet<qint64> failedShards;
  QList<LightModelPtr> ruledAway;
};

void MessageIntake::runBatch(QList<Item>& items, const FolderPtr& folder, bool unloadExt) {
  BatchRun run(*this, items, folder, unloadExt);
  run.identify();
  run.writeData();
  run.addFolders();
  run.writeShards();
  run.enqueueSearch();
  run.applyInMemory();
  run.storeBodies();
  run.keepRawSources();
  run.matchOutbox();
  run.join();
  run.unload();
}

void MessageIntake::releaseDetails(std::vector<DetailPtr> details) {
  static const std::shared_ptr<SerialQueue> reaper = SerialQueue::create(QStringLiteral("intake details"), QueuePriority::Background);
  reaper->async([details = std::move(details)]() mutable { details.clear(); });
}

void MessageIntake::placeParts(const LightModelExtension& d, qint64 rowid) {
  // Builders know no row id: a new message's parts that have no place yet go to its row folder.
  const QList<AttachmentPtr> parts = d.attachments.get().value_or(QList<AttachmentPtr>());
  const bool unplaced = std::any_of(parts.begin(), parts.end(), [](const AttachmentPtr& a) {
    return a && a->path().value_or(QString()).isEmpty();
  });
  if (!unplaced) return;
  // Files left in the row's folder (a store rebuilt beside its attachments) are avoided. A row
  // above every folder there has none to avoid, and the look is skipped: while bodies are stored,
  // their parts' folders are made in the same attachment folder, and each look would wait for them.
  const bool noFolderYet = rowid > rowFoldersUpTo();
  PlacePartsInFolder(parts, MessageRowFolder(owner_.setup().attachDir, rowid), /*reuseFiles=*/noFolderYet);
}

qint64 MessageIntake::rowFoldersUpTo() {
  std::call_once(rowFoldersRead_, [this] {
    const QString base = owner_.setup().attachDir;
    if (base.isEmpty()) return;
    for (const QString& name : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
      bool ok = false;
      const qint64 rowid = name.toLongLong(&ok);
      if (ok && rowid > rowFoldersUpTo_) rowFoldersUpTo_ = rowid;
    }
  });
  return rowFoldersUpTo_;
}

void MessageIntake::writeAttachmentFiles(const LightModelExtension& d) {
  const QString base = owner_.setup().attachDir;
  QString madeDir;
  for (const AttachmentPtr& a : d.attachments.get().value_or(QList<AttachmentPtr>())) {
    if (!a) continue;
    const auto bytes = a->data();
    const auto path = a->path();
    if (!bytes || bytes->isEmpty() || !path || path->isEmpty()) continue;
    // Paths are built from mail: only those inside the account's attachment folder are written.
    if (base.isEmpty() || !PathLiesUnder(*path, base)) {
      SystemLog(kLogWordError, QStringLiteral("AddMessagesDb attachment outside the attachment folder %1").arg(*path));
      continue;
    }
    // Each folder once per call: a message's parts share one.
    const QString dir = QFileInfo(*path).absolutePath();
    if (dir != madeDir && makeFolderFor(dir)) madeDir = dir;
    if (!replaceFileWith(*path, *bytes)) SystemLog(kLogWordError, QStringLiteral("Cannot write to path %1").arg(*path));
  }
}

bool MessageIntake::updateColumn(const LightModelPtr& lm, const QString& column, const QVariant& value,
                                 const QString& failure) {
  if (!lm) return false;
  const DbMultiPtr messages = owner_.store().dbMultiMessage();
  const qint64 rowid = lm->rowid();
  if (messages && messages->Generic(QStringLiteral("update %1 set %2 = ? where rowid = ?").arg(messages->name(), column),
                                    {value, rowid}, rowid)) {
    owner_.details().CleanFullFromCache(rowid);
    return true;
  }
  SystemLog(kLogWordError, QStringLiteral("%1 Cannot Update %2").arg(failure).arg(rowid));
  return false;
}

bool MessageIntake::UpdateMessageInfo(const LightModelPtr& lm, const QVariant& data) {
  return updateColumn(lm, QStringLiteral("infox"), ArchiveVariant(data), QStringLiteral("UpdateMessageInfo"));
}

bool MessageIntake::UpdateMessageMeeting(const LightModelPtr& lm, const QVariantMap& meeting) {
  return updateColumn(lm, QStringLiteral("meeting"), ArchiveVariant(meeting), QStringLiteral("UpdateMessageMeeting"));
}

bool MessageIntake::UpdateMessageCrypto(const LightModelPtr& lm, qint64 crypto) {
  if (!lm || crypto == lm->encrypted()) return false;
  return updateColumn(lm, QStringLiteral("encrypted"), crypto, QStringLiteral("UpdateMessageCrypto"));
}

}  // namespace skylark
