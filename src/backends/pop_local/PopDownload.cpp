// A POP pass: list, identify, download the unknown in chunks, then delete on the server what
// the pass may delete, in the same link (message numbers hold only there).
#include "backends/pop_local/PopDownload.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "accounts/CTCoreAccountPop.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MCOIndexSet.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/MessageIntake.h"

namespace skylark {

PopDownload::PopDownload(PopAccount& account, CTCoreAccountPop& connection) : account_(account), connection_(connection) {}

QString PopDownload::headerIdentity(const QByteArray& header, unsigned size) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(header);
  hash.addData(QByteArray::number(size));
  return QStringLiteral("hdr:") + QString::fromLatin1(hash.result().toHex());
}

void PopDownload::ledger(const std::function<void(DbConnection&)>& step) {
  const AccountStorePtr store = account_.store();
  const DbQuillPtr data = store ? store->dbData() : nullptr;
  if (!data) return;
  data->inDatabase([&](DbConnection* db) {
    if (db) step(*db);
  });
}

QHash<QString, PopLedgerRow> PopDownload::loadLedger() {
  QHash<QString, PopLedgerRow> rows;
  ledger([&](DbConnection& db) { rows = PopLedger::load(db); });
  return rows;
}

bool PopDownload::identify(QList<Listed>* out, PopPassReport* report) {
  Error e;
  const std::optional<QList<POPMessageInfo>> list = connection_.fetchMessages(&e);
  if (!list) {
    report->error = e ? e : Error(kSkylarkErrorDomain, 1, QStringLiteral("The server gave no list of messages"));
    return false;
  }
  report->listed = int(list->size());
  QHash<QString, int> uses;
  for (const POPMessageInfo& info : *list) {
    if (!info.uid.isEmpty()) ++uses[info.uid];
  }
  for (const POPMessageInfo& info : *list) {
    Listed l{info, info.uid};
    // A server without UIDL, an empty one, or one given to two messages: the header tells them
    // apart, the same on every pass.
    if (info.uid.isEmpty() || uses.value(info.uid) > 1) {
      const std::optional<QByteArray> header = connection_.fetchHeaderWithIndex(info.index, &e);
      if (!header) {
        report->error = e;
        return false;
      }
      l.id = headerIdentity(*header, info.size);
    }
    out->append(l);
  }
  return true;
}

PopPassReport PopDownload::run() {
  PopPassReport report;
  inbox_ = account_.GetStandardFolder(kFolderInbox);
  if (!inbox_) {
    report.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no Inbox"));
    return report;
  }
  ledger([](DbConnection& db) { (void)PopLedger::ensure(db); });  // a failure shows in the load
  recordKept();
  QList<Listed> listed;
  if (!identify(&listed, &report)) {
    if (connection_.session()) connection_.session()->abandon();
    return report;
  }
  rows_ = loadLedger();
  const qint64 now = account_.now();
  sweepLedger(listed, now);
  if (!refetchLost(listed, &report)) {
    if (connection_.session()) connection_.session()->abandon();
    return report;
  }
  QList<Listed> fresh, retried;
  // Stored here, their ledger rows still refused: never fetched again meanwhile.
  const QHash<QString, qint64> unrecorded = account_.unrecorded();
  for (const Listed& l : listed) {
    const auto it = rows_.constFind(l.id);
    if (unrecorded.contains(l.id)) {
      ++report.known;
    } else if (it == rows_.constEnd()) {
      fresh << l;
    } else if (it->known()) {
      ++report.known;
    } else if (PopLedger::parked(*it, now)) {
      ++report.parked;
    } else {
      retried << l;  // after the others: a message that breaks the link holds back no other
    }
  }
  auto newestFirst = [](const Listed& a, const Listed& b) { return a.info.index > b.info.index; };
  std::sort(fresh.begin(), fresh.end(), newestFirst);
  std::sort(retried.begin(), retried.end(), newestFirst);
  fresh << retried;
  const bool linkHeld = download(fresh, &report);
  // The ledger as the downloads left it; read again only when they changed it.
  if (!fresh.isEmpty()) rows_ = loadLedger();
  if (linkHeld) {
    deleteAtEnd(listed, &report);
  } else if (connection_.session()) {
    connection_.session()->abandon();
  }
  // Parked messages as the ledger has them now, failures of this pass counted.
  int parked = 0;
  for (const PopLedgerRow& r : std::as_const(rows_)) parked += PopLedger::parked(r, now) ? 1 : 0;
  report.parked = parked;
  return report;
}

void PopDownload::sweepLedger(const QList<Listed>& listed, qint64 now) {
  const AccountStorePtr store = account_.store();
  const DbQuillPtr data = store ? store->dbData() : nullptr;
  if (!data) return;
  QSet<QString> ids;
  ids.reserve(listed.size());
  for (const Listed& l : listed) ids.insert(l.id);
  // Most passes change nothing: no transaction for them.
  const bool due = std::any_of(rows_.cbegin(), rows_.cend(), [&](const PopLedgerRow& r) {
    return ids.contains(r.uidl) ? r.goneSince != 0 : r.goneSince == 0 || now - r.goneSince >= PopLedger::kForgetAfter;
  });
  if (!due) return;
  int changed = 0;
  // One transaction: a server that deleted thousands of messages marks as many rows at once.
  const bool committed = data->inTransaction(QStringLiteral("PopUidlSweep"), [&](DbConnection* db, bool* rollback) {
    if (!db) return;
    changed = PopLedger::sweep(*db, rows_, ids, now);
    if (changed < 0) *rollback = true;
  });
  if (!committed || changed < 0) {
    SystemLog(kLogWordError, QStringLiteral("%1: the ledger's absent ids could not be marked").arg(account_.mail()));
  } else if (changed > 0) {
    rows_ = loadLedger();
  }
}

void PopDownload::recordKept() {
  const QHash<QString, qint64> kept = account_.unrecorded();
  const auto files = account_.files();
  for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
    bool recorded = false;
    ledger([&](DbConnection& db) { recorded = PopLedger::recordStored(db, it.key(), it.value(), account_.now()); });
    if (!recorded) continue;  // kept for the pass after
    account_.recorded(it.key());
    if (!files || !files->isStaged(it.key())) continue;
    if (files->hasFile(it.value())) files->dropStaged(it.key());
    else if (!files->placeStaged(it.key(), it.value())) SystemLog(kLogWordError, QStringLiteral("Cannot Save eml %1").arg(it.key()));
  }
}

bool PopDownload::refetchLost(const QList<Listed>& listed, PopPassReport* report) {
  const QHash<QString, qint64> lost = account_.lostFiles();
  const auto files = account_.files();
  if (lost.isEmpty() || !files) return true;
  for (const Listed& l : listed) {
    const qint64 rowid = lost.value(l.id, 0);
    if (rowid <= 0) continue;
    Error e;
    const std::optional<QByteArray> data = connection_.fetchMessageWithIndex(l.info.index, &e);
    if (!data || data->isEmpty()) {
      SystemLog(kLogWordError, QStringLiteral("FetchMessageWithIndex Err %1").arg(e.description));
      if (connection_.isDisconnected()) {
        report->error = e;
        return false;
      }
      continue;  // tried again next pass
    }
    if (Error staged = files->Stage(l.id, *data)) {
      report->error = staged;
      return false;
    }
    if (!files->placeStaged(l.id, rowid)) {
      files->dropStaged(l.id);
      SystemLog(kLogWordError, QStringLiteral("Cannot Save eml %1").arg(l.id));
      continue;
    }
    if (const LightModelPtr m = account_.LightMessageForRowId(rowid); m && !files->UpdateFolderUidsLm(m))
      SystemLog(kLogWordError, QStringLiteral("Cannot Save plist %1").arg(rowid));  // the reader's defaults stand in
    account_.fileFound(l.id);
    ++report->refetched;
  }
  return true;
}

bool PopDownload::download(const QList<Listed>& fresh, PopPassReport* report) {
  const auto files = account_.files();
  if (!files) return true;
  // The link reads the next messages while the chunk before is parsed and stored: a thread of
  // the pass's own takes the chunks (one waits at most, so memory stays bounded) and is joined on
  // every way out. Until the join, the report's download count is that thread's alone.
  struct Raw {
    QString id;
    QByteArray data;
  };
  std::mutex mutex;
  std::condition_variable moved;
  std::deque<QList<Raw>> waiting;
  bool ended = false;
  int unparsed = 0;  // the store thread's failures, added to the report after the join
  std::thread store([&] {
    const AccountModelPtr self = account_.shared_from_this();
    for (;;) {
      QList<Raw> raws;
      {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return ended || !waiting.empty(); });
        if (waiting.empty()) return;
        raws = std::move(waiting.front());
        waiting.pop_front();
      }
      moved.notify_all();
      QList<LightModelPtr> records;
      for (Raw& r : raws) {
        LightModelPtr record = LightModel::initWitCore2Message(r.data, r.id, self);
        if (!record) {
          ++unparsed;
          files->dropStaged(r.id);
          ledger([&](DbConnection& db) { (void)PopLedger::recordFailure(db, r.id, account_.now()); });  // counted again next pass
          SystemLog(kLogWordError, QStringLiteral("Pop ProcessMsgs Messages NIL %1").arg(r.id));
          continue;
        }
        r.data.clear();  // the record holds its own copy
        records << record;
      }
      storeChunk(records, report);
    }
  });
  // Hands a chunk over once the store thread has taken the one before.
  auto hand = [&](QList<Raw>& chunk) {
    if (chunk.isEmpty()) return;
    std::unique_lock lock(mutex);
    moved.wait(lock, [&] { return waiting.empty(); });
    waiting.push_back(std::move(chunk));
    chunk.clear();
    moved.notify_all();
  };
  bool held = true;
  int handed = 0;
  QList<Raw> chunk;
  for (const Listed& l : fresh) {
    if (!account_.GoOn()) break;
    Error e;
    std::optional<QByteArray> data = connection_.fetchMessageWithIndex(l.info.index, &e);
    if (!data || data->isEmpty()) {
      ++report->failed;
      ledger([&](DbConnection& db) { (void)PopLedger::recordFailure(db, l.id, account_.now()); });  // counted again next pass
      SystemLog(kLogWordError, QStringLiteral("FetchMessageWithIndex Err %1").arg(e.description));
      if (connection_.isDisconnected()) {
        report->error = e;
        held = false;
        break;
      }
      continue;
    }
    if (Error staged = files->Stage(l.id, *data)) {
      report->error = staged;
      held = false;
      break;
    }
    chunk.append({l.id, std::move(*data)});
    if (chunk.size() >= (handed == 0 ? kFirstChunk : kChunk)) {
      hand(chunk);
      ++handed;
    }
  }
  hand(chunk);
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  moved.notify_all();
  store.join();
  report->failed += unparsed;
  return held && !connection_.isDisconnected();
}

void PopDownload::storeChunk(QList<LightModelPtr>& records, PopPassReport* report) {
  if (records.isEmpty()) return;
  const MessageStorePtr messages = account_.messages();
  const auto files = account_.files();
  if (!messages || !files) return;
  if (!newestKnown_) {
    for (const LightModelPtr& m : inbox_->Messages()) {
      if (m && m->senderDate() > newest_) newest_ = m->senderDate();
    }
    newestKnown_ = true;
  }
  QStringList ids;
  for (const LightModelPtr& r : records) ids << (r->_realExt() ? r->_realExt()->messageId.get() : QString());
  MessageIntake::Result result = messages->intake().AddMessagesDb(records, inbox_, true);
  // A message the store already knew (its row id from its Message-ID row) keeps that row: its
  // ledger row and its file follow here, as the intake records only new ones.
  for (qsizetype i = 0; i < records.size(); ++i) {
    const QString& id = ids[i];
    if (!files->isStaged(id)) continue;
    const qint64 rowid = records[i]->rowid();
    if (rowid <= 0) {
      files->dropStaged(id);
      continue;
    }
    bool recorded = false;
    ledger([&](DbConnection& db) { recorded = PopLedger::recordStored(db, id, rowid, account_.now()); });
    if (!recorded) {
      // The message is stored: its bytes stay staged and its row is written before the next
      // download, which meanwhile does not fetch it again.
      SystemLog(kLogWordError, QStringLiteral("%1: the ledger row of %2 could not be written").arg(account_.mail(), id));
      account_.keepUnrecorded(id, rowid);
    } else if (files->hasFile(rowid)) {
      files->dropStaged(id);
    } else if (!files->placeStaged(id, rowid)) {
      SystemLog(kLogWordError, QStringLiteral("Cannot Save eml %1").arg(id));
    }
  }
  report->downloaded += int(result.inserted.size() + result.updated.size());
  records.clear();
  QList<LightModelPtr> list = result.inserted;
  const auto& n = account_.neighbours();
  if (!n || list.isEmpty()) return;
  const QList<LightModelPtr> spam = n->FilterSpam(list);
  list.removeIf([&](const LightModelPtr& m) { return spam.contains(m); });
  if (!list.isEmpty()) {
    const QList<LightModelPtr> acted = n->InOutboundRules(list, true, inbox_);
    list.removeIf([&](const LightModelPtr& m) { return acted.contains(m) && !m->UidFlagsFolderId(inbox_->rowid()); });
  }
  n->AddLayoutMessages(inbox_, list);
  const QDateTime before = newest_;
  for (const LightModelPtr& m : list) {
    if (!before.isValid() || m->senderDate() >= before) n->Notify(m);
    if (m->senderDate() > newest_) newest_ = m->senderDate();
  }
  inbox_->UpdateUnread();
  n->FolderCountChanged();
}

void PopDownload::deleteAtEnd(const QList<Listed>& listed, PopPassReport* report) {
  const auto files = account_.files();
  const qint64 days = account_.settings().popDeleteTime;
  const qint64 now = account_.now();
  const QHash<QString, PopLedgerRow>& rows = rows_;
  MCOIndexSet numbers;
  QStringList ids;
  for (const Listed& l : listed) {
    const auto it = rows.constFind(l.id);
    if (it == rows.constEnd()) continue;
    bool drop = false;
    if (it->state == PopLedgerRow::Tombstone) {
      drop = true;  // deleted here for good: its server copy goes now
    } else if (it->state == PopLedgerRow::Stored && days > 0 && now - it->firstSeen >= days * 86400) {
      // Leave-on-server counts from the first download; the server copy goes only once the
      // copy here is on the disk.
      drop = files && files->syncForDeletion(it->rowid).ok();
    }
    if (drop && !ids.contains(l.id)) {
      numbers.addIndex(l.info.index);
      ids << l.id;
    }
  }
  if (ids.isEmpty()) {
    connection_.disconnect();
    return;
  }
  PopMessageFiles::faultPoint("dele");
  if (Error e = connection_.deleteMessagesWithIndexes(numbers)) {
    // Nothing of the series is known deleted (a refusal, or a QUIT never answered): the ledger
    // keeps every row as it was, and the next pass deletes only what its listing still holds.
    SystemLog(kLogWordError, QStringLiteral("RemoveOldPopMessages Err %1").arg(e.description));
    if (report->error.ok()) report->error = e;
    return;
  }
  ledger([&](DbConnection& db) { (void)PopLedger::setState(db, ids, PopLedgerRow::ServerGone); });  // a failure repeats a DELE of a gone id: nothing
  report->deleted = int(ids.size());
}

}  // namespace skylark
