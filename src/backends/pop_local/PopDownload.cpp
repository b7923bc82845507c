// A POP pass: list, identify, download the unknown in chunks, then delete on the server what
// the pass may delete, in the same link (message numbers hold only there).
#include "backends/pop_local/PopDownload.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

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
  QList<Listed> listed;
  if (!identify(&listed, &report)) {
    if (connection_.session()) connection_.session()->abandon();
    return report;
  }
  rows_ = loadLedger();
  const qint64 now = account_.now();
  QList<Listed> fresh, retried;
  for (const Listed& l : listed) {
    const auto it = rows_.constFind(l.id);
    if (it == rows_.constEnd()) {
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
  if (linkHeld) {
    deleteAtEnd(listed, &report);
  } else if (connection_.session()) {
    connection_.session()->abandon();
  }
  // Parked messages as the ledger has them now, failures of this pass counted.
  int parked = 0;
  for (const PopLedgerRow& r : loadLedger()) parked += PopLedger::parked(r, now) ? 1 : 0;
  report.parked = parked;
  return report;
}

bool PopDownload::download(const QList<Listed>& fresh, PopPassReport* report) {
  const auto files = account_.files();
  if (!files) return true;
  QList<LightModelPtr> chunk;
  const AccountModelPtr self = account_.shared_from_this();
  for (const Listed& l : fresh) {
    if (!account_.GoOn()) break;
    Error e;
    const std::optional<QByteArray> data = connection_.fetchMessageWithIndex(l.info.index, &e);
    if (!data || data->isEmpty()) {
      ++report->failed;
      ledger([&](DbConnection& db) { (void)PopLedger::recordFailure(db, l.id, account_.now()); });  // counted again next pass
      SystemLog(kLogWordError, QStringLiteral("FetchMessageWithIndex Err %1").arg(e.description));
      if (connection_.isDisconnected()) {
        report->error = e;
        storeChunk(chunk, report);
        return false;
      }
      continue;
    }
    if (Error staged = files->Stage(l.id, *data)) {
      report->error = staged;
      storeChunk(chunk, report);
      return false;
    }
    LightModelPtr record = LightModel::initWitCore2Message(*data, l.id, self);
    if (!record) {
      ++report->failed;
      files->dropStaged(l.id);
      ledger([&](DbConnection& db) { (void)PopLedger::recordFailure(db, l.id, account_.now()); });  // counted again next pass
      SystemLog(kLogWordError, QStringLiteral("Pop ProcessMsgs Messages NIL %1").arg(l.id));
      continue;
    }
    chunk << record;
    if (chunk.size() >= kChunk) storeChunk(chunk, report);
  }
  storeChunk(chunk, report);
  return !connection_.isDisconnected();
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
      files->dropStaged(id);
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
  const QHash<QString, PopLedgerRow> rows = loadLedger();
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
    // Nothing of the series was deleted: the ledger keeps every row as it was for the next pass.
    SystemLog(kLogWordError, QStringLiteral("RemoveOldPopMessages Err %1").arg(e.description));
    if (report->error.ok()) report->error = e;
    return;
  }
  ledger([&](DbConnection& db) { (void)PopLedger::setState(db, ids, PopLedgerRow::ServerGone); });  // a failure repeats a DELE of a gone id: nothing
  report->deleted = int(ids.size());
}

}  // namespace skylark
