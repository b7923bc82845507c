// Copies, moves, removals and marks of an Exchange account on its server, and their endings.
#include "backends/exchange/account/ExchangeOperations.h"

#include <QSet>

#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbMulti.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"

namespace skylark {

namespace {

constexpr qint64 kLogCannotCopy = 10012, kLogCannotMove = 10013;

bool sameFolder(const FolderPtr& a, const FolderPtr& b) { return a && b && a->isEqualToFolderModel(b); }

QString bareId(QString id) {
  id = id.trimmed();
  if (id.startsWith(QLatin1Char('<'))) id.remove(0, 1);
  if (id.endsWith(QLatin1Char('>'))) id.chop(1);
  return id.trimmed();
}

bool carries(qint64 type) { return type == kOpTypeCopy || type == kOpTypeMove; }

// A result that names no item of its own: the request as a whole was not answered.
bool answerLost(const Error& e) { return e && !e.userInfo.contains(QStringLiteral("ResponseCode")); }

}  // namespace

// The messages of one chunk: their uids in the source folder, the item ids, and what happened.
struct ExchangeOperations::Chunk {
  // The set's own uid of an item whose placeholder got its uid after the record was made.
  QHash<qint64, qint64> recorded;
  qint64 key(qint64 uid) const { return recorded.value(uid, uid); }
  QList<qint64> keys(const QList<qint64>& uids) const {
    QList<qint64> out;
    out.reserve(uids.size());
    for (qint64 uid : uids) out << key(uid);
    return out;
  }
  QList<qint64> uids;  // with an index row, in the order sent
  QHash<qint64, ExchangeIndex::Entry> entries;
  QList<qint64> done;
  QList<ExchangeIndex::Rehoming> moved;  // done moves' new ids, written when the chunk is recorded
  QStringList refused;  // "uid: code", for the log
  // The next chunk's in-flight rows, stored in the transaction that ends this chunk's flight, and
  // whether that was done; and whether this chunk's were stored so already.
  QList<QPair<qint64, QString>> following;
  bool followingNoted = false, noted = false;
};

ExchangeOperations::ExchangeOperations(const std::shared_ptr<ExchangeAccount>& account,
                                       std::shared_ptr<OperationNeighbours> neighbours)
    : account_(account),
      neighbours_(neighbours ? std::move(neighbours) : std::make_shared<OperationNeighbours>()),
      events_(SerialQueue::create(QStringLiteral("exchange.events"), QueuePriority::Background)),
      records_(SerialQueue::create(QStringLiteral("exchange.records"), QueuePriority::Background)) {}

void ExchangeOperations::settle() { records_->sync([] {}); }

void ExchangeOperations::run(const OpModelPtr& op) {
  if (!op) return;
  QList<qint64> rows;
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages())
    for (const qint64 uid : set->uids())
      if (uid > 0) rows << uid;
  {
    std::lock_guard l(handMutex_);
    for (const qint64 r : rows) ++inHand_[r];
  }
  if (carries(op->opType())) ++carrying_;
  std::weak_ptr<ExchangeOperations> weak = weak_from_this();
  events_->async([weak, op, rows] {
    const auto self = weak.lock();
    if (!self) return;
    self->runHere(op, false);
    // A copy or a move gives its placeholders their uids: the records waiting for them go on.
    if (carries(op->opType())) --self->carrying_, self->wake();
    std::lock_guard l(self->handMutex_);
    for (const qint64 r : rows)
      if (auto it = self->inHand_.find(r); it != self->inHand_.end() && --it.value() <= 0) self->inHand_.erase(it);
  });
}

void ExchangeOperations::wake() {
  // A waiting move or copy that goes on may place what another waits for: round again while
  // fewer wait (at most as many rounds as there are records waiting).
  for (qsizetype before = waiting_.size() + 1; !waiting_.isEmpty() && waiting_.size() < before;) {
    before = waiting_.size();
    QList<OpModelPtr> again;
    again.swap(waiting_);
    for (const OpModelPtr& op : again)
      if (op->status() == kOpStatusScheduled) runHere(op, true);
  }
  if (waiting_.isEmpty() && carrying_ == 0) movedOn_.clear();
}

void ExchangeOperations::place(const LightModelPtr& m, const FolderPtr& target, qint64 uid) {
  if (!m || !target) return;
  // Recorded as moved on from the target (or taken out of it) before this ended: the record that
  // did so takes the uid from here when it runs.
  if (!m->FolderEntryFor(target->rowid(), nullptr)) {
    movedOn_.insert({target->rowid(), m->rowid()}, uid);
    return;
  }
  m->AddForcingFolder(target, uid);
}

qsizetype ExchangeOperations::waitingCount() const {
  qsizetype n = 0;
  events_->sync([&] { n = waiting_.size(); });
  return n;
}

QSet<qint64> ExchangeOperations::rowsInHand() const {
  std::lock_guard l(handMutex_);
  QSet<qint64> out;
  for (auto it = inHand_.begin(); it != inHand_.end(); ++it) out.insert(it.key());
  return out;
}

void ExchangeOperations::completelyDelete(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) {
  if (!folder || messages.isEmpty()) return;
  // The flags each message had there, read before the list takes it out, to give back on a refusal.
  QHash<qint64, qint64> flags;
  for (auto it = messages.begin(); it != messages.end(); ++it) {
    FolderEntry entry;
    if (it.value() && it.value()->FolderEntryFor(folder->rowid(), &entry)) flags.insert(it.key(), entry.flags);
  }
  std::weak_ptr<ExchangeOperations> weak = weak_from_this();
  events_->async([weak, messages, folder, flags] {
    if (const auto self = weak.lock()) self->deleteHere(messages, folder, flags);
  });
}

void ExchangeOperations::deleteHere(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder,
                                    const QHash<qint64, qint64>& flags) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  if (!account) return;
  ExchangeIndex index = account->index();
  const QList<qint64> uids = messages.keys();
  QList<qint64> done;
  QString why;
  const auto connection = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(
      CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Events")));
  ews::EwsConnection* ews = connection ? connection->ews() : nullptr;
  if (!ews) why = QStringLiteral("No Exchange connection can be made");
  for (qsizetype at = 0; ews && why.isEmpty() && at < uids.size(); at += kDeleteChunk) {
    const QList<qint64> slice = uids.mid(at, kDeleteChunk);
    const QHash<qint64, ExchangeIndex::Entry> entries = index.entries(slice);
    QList<qint64> sent;
    QStringList ids;
    for (qint64 uid : slice)
      if (entries.contains(uid)) sent << uid, ids << entries.value(uid).itemId;
    Error e;
    const auto outcomes = ews->deleteItems(ids, false, &e);
    if (!outcomes) {
      why = e.description;
      break;
    }
    QList<qint64> gone;
    for (qsizetype i = 0; i < sent.size() && i < outcomes->size(); ++i)
      if (ews::deleted(outcomes->at(i))) gone << sent[i];
    index.removeRows(gone);
    done += gone;
    SystemLog(kLogWordDebug, QStringLiteral("%1: %2 of %3 deleted from %4").arg(account->mail()).arg(done.size()).arg(uids.size()).arg(folder->name()));
  }
  if (connection) connection->disconnect();
  const QSet<qint64> deleted(done.cbegin(), done.cend());
  for (auto it = messages.begin(); it != messages.end(); ++it) {
    const LightModelPtr& m = it.value();
    if (!m) continue;
    if (deleted.contains(it.key())) {
      m->RemoveFolder(folder);
      if (m->FolderUidsCount() == 0) account->messages()->rows().DeleteMessageAndBodyForMessage(m);
    } else if (m->UidForFolderId(folder->rowid()) == 0) {
      m->AddFolderx(folder, it.key(), flags.value(it.key(), 0));
    }
  }
  if (done.size() < uids.size())
    neighbours_->LogError(QStringLiteral("cannot delete %1 from %2%3").arg(uids.size() - done.size()).arg(folder->name(),
                                                                          why.isEmpty() ? QString() : QStringLiteral(": ") + why),
                          {}, kLogCannotCopy);
  neighbours_->ReloadMessages(messages.values());
}

void ExchangeOperations::drain() {
  events_->sync([] {});
}

QString ExchangeOperations::messageIdOf(const LightModelPtr& m) const {
  const auto it = messageIds_.constFind(m->rowid());
  return it != messageIds_.cend() ? *it : m->messageId();
}

void ExchangeOperations::readMessageIds(const OpModelPtr& op) {
  messageIds_.clear();
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  const MessageStorePtr store = account ? account->messages() : MessageStorePtr();
  const qint64 type = op->opType();
  if (!store || (!carries(type) && type != kOpTypeRemove)) return;
  // One statement for a few hundred rows, rather than one a message through each record's detail.
  QList<qint64> unknown;
  for (const LightModelPtr& m : op->messages()) {
    if (!m || m->rowid() <= 0) continue;
    if (m->hasReal()) messageIds_.insert(m->rowid(), m->messageId());
    else unknown << m->rowid();
  }
  if (unknown.isEmpty()) return;
  const DbMultiPtr messages = store->store().dbMultiMessage();
  if (!messages) return;
  for (const DbRow& row : messages->SelectByRowIds(QStringLiteral("messageid"), unknown)) {
    const QVariant id = row.value(QStringLiteral("messageid"));
    if (id.typeId() == QMetaType::QString) messageIds_.insert(row.value(QStringLiteral("idx")).toLongLong(), id.toString());
  }
}

void ExchangeOperations::runHere(const OpModelPtr& op, bool woken) {
  readMessageIds(op);
  runRecord(op, woken);
  settle();
  storeChangeKeys();
  messageIds_.clear();
}

void ExchangeOperations::storeChangeKeys(bool behind) {
  if (keys_.isEmpty()) return;
  if (behind) {
    records_->async([weak = account_, keys = std::move(keys_)] {
      if (const auto account = weak.lock()) account->index().setChangeKeys(keys);
    });
  } else if (const std::shared_ptr<ExchangeAccount> account = account_.lock()) {
    account->index().setChangeKeys(keys_);
  }
  keys_.clear();
}

void ExchangeOperations::runRecord(const OpModelPtr& op, bool woken) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  if (!account) return;
  if (op->status() == kOpStatusCompleted || op->status() == kOpStatusReverted) return;
  // A mark the server keeps nothing of is done here alone: the codes EWS has no field for, and the
  // star and the replied and forwarded marks on an account that does not use Exchange flags.
  if (op->opType() == kOpTypeMark && (!ews::isMarkCode(op->mark()) ||
                                      (!account->settings().useExchangeFlags && op->mark() != ews::kMarkRead && op->mark() != ews::kMarkUnread))) {
    neighbours_->UpdateOpStatus(op, kOpStatusRunning);
    return Success(op);
  }
  if (!neighbours_->Internet()) return Failed(op, {}), Final(op);
  if (op->status() == kOpStatusCancelled) return Cancel(op), Final(op);
  const FolderPtr target = op->folderTo();
  if (carries(op->opType()) && (!target || target->uniqueIdx().isEmpty())) {
    // Nothing is sent: the move or copy stays undone here as well.
    Failed(op, QStringLiteral("The folder %1 is not on the server yet").arg(target ? target->name() : QString()));
    return Cancel(op), Final(op);
  }
  const auto connection = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(
      CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Events")));
  ews::EwsConnection* ews = connection ? connection->ews() : nullptr;
  if (!ews) {
    const Error e = connection ? connection->lastError() : Error();
    Failed(op, e.description.isEmpty() ? QStringLiteral("No Exchange connection can be made") : e.description);
    return Cancel(op), Final(op);
  }
  neighbours_->UpdateOpStatus(op, kOpStatusRunning);
  ExchangeIndex index = account->index();
  bool refused = false;
  qsizetype unplaced = 0;
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr folder = set->folder();
    if (!folder) continue;
    // A placeholder (a message moved or copied here whose own copy or move had not ended when
    // the record was made) is taken under the uid it has been given since, in the folder or, moved
    // on from it already, kept for this record. One still without it makes the record wait, as does
    // one gone from the folder while a copy or move is still to run; otherwise (its copy or move
    // failed) it is left out.
    QList<qint64> pending, absent;
    QHash<qint64, qint64> recorded;
    const QList<qint64> uids = set->uids();
    for (qint64 uid : uids) {
      if (set->isExecutedUid(uid)) continue;
      if (uid > 0) {
        pending << uid;
        continue;
      }
      const LightModelPtr m = set->messageForUid(uid);
      FolderEntry entry;
      const bool here = m && m->FolderEntryFor(folder->rowid(), &entry);
      const qint64 onward = m && !here ? movedOn_.value({folder->rowid(), m->rowid()}) : 0;
      if (here && entry.uid > 0) pending << entry.uid, recorded.insert(entry.uid, uid);
      else if (onward > 0) pending << onward, recorded.insert(onward, uid);
      else if (m && (entry.uid < 0 || carrying_ > (woken || !carries(op->opType()) ? 0 : 1))) ++unplaced;
      else absent << uid;
    }
    if (!absent.isEmpty()) {
      refused = true;
      SystemLog(kLogWordError, QStringLiteral("%1: %2 messages are no longer in %3 and were left out")
                                   .arg(account->mail()).arg(absent.size()).arg(folder->name()));
    }
    // A chunk an earlier run sent without hearing back: the target is looked at first.
    if (carries(op->opType()) && op->idx() > 0) {
      QList<qint64> left;
      for (const auto& [idx, mid] : index.inFlight(op->idx()))
        if (pending.contains(idx)) left << idx;
      if (!left.isEmpty()) {
        Chunk chunk;
        chunk.recorded = recorded;
        chunk.entries = index.entries(left);
        if (!lookInTarget(*ews, op, chunk, left)) {
          connection->disconnect();
          Failed(op, QStringLiteral("The target could not be searched"));
          return Cancel(op), Final(op);
        }
        record(op, set, chunk);
        pending.removeIf([&](qint64 uid) { return chunk.done.contains(uid); });
      }
    }
    const auto prepare = [&](qsizetype at) {
      Chunk chunk;
      chunk.recorded = recorded;
      const QList<qint64> slice = pending.mid(at, kChunk);
      chunk.entries = index.entries(slice);
      for (qint64 uid : slice) {
        if (chunk.entries.contains(uid)) chunk.uids << uid;
        else chunk.refused << QStringLiteral("%1: no item on the server").arg(uid);
      }
      return chunk;
    };
    // The chunk after the one sent is read before: its flight begins as the one before ends.
    const bool flies = carries(op->opType()) && op->idx() > 0;
    Chunk next = pending.isEmpty() ? Chunk() : prepare(0);
    // A chunk stored in flight that will not be sent now: its rows go (run again, nothing is
    // looked for that was never sent).
    const auto ground = [&] {
      if (next.noted) index.clearInFlight(op->idx(), next.uids);
    };
    for (qsizetype at = 0; at < pending.size(); at += kChunk) {
      Chunk chunk = std::move(next);
      next = Chunk();
      if (at + kChunk < pending.size()) {
        next = prepare(at + kChunk);
        if (flies) chunk.following = flight(set, next);
      }
      const bool goOn = sendChunk(*ews, op, set, chunk);
      next.noted = chunk.followingNoted;
      if (!chunk.refused.isEmpty()) {
        refused = true;
        SystemLog(kLogWordError, QStringLiteral("%1: %2 of %3 not done: %4")
                                     .arg(account->mail(), op->OpTypeString(), folder->name(), chunk.refused.join(QStringLiteral(", "))));
      }
      if (!goOn) {
        settle();
        ground();
        connection->disconnect();
        return;
      }
      if (!neighbours_->Internet()) {
        settle();
        ground();
        connection->disconnect();
        return Failed(op, {}), Final(op);
      }
      if (op->status() == kOpStatusCancelled) {
        settle();
        ground();
        connection->disconnect();
        Cancel(op), Final(op);
        if (!op->executedMessages().isEmpty()) neighbours_->Revert(op);
        return;
      }
    }
    settle();
  }
  connection->disconnect();
  if (refused) {
    Failed(op, {});
    return Cancel(op), Final(op);
  }
  if (unplaced > 0) {
    // Run again when a copy or a move here has ended.
    neighbours_->UpdateOpStatus(op, kOpStatusScheduled);
    if (!waiting_.contains(op)) waiting_ << op;
    return;
  }
  Success(op);
}

QList<QPair<qint64, QString>> ExchangeOperations::flight(const OpFoldersMessagesPtr& set, const Chunk& chunk) const {
  QList<QPair<qint64, QString>> rows;
  rows.reserve(chunk.uids.size());
  for (qint64 uid : chunk.uids) {
    const LightModelPtr m = set->messageForUid(chunk.key(uid));
    rows.append({uid, m ? bareId(messageIdOf(m)) : QString()});
  }
  return rows;
}

bool ExchangeOperations::sendChunk(ews::EwsConnection& ews, const OpModelPtr& op, const OpFoldersMessagesPtr& set, Chunk& chunk) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  if (!account || chunk.uids.isEmpty()) return true;
  ExchangeIndex index = account->index();
  const qint64 type = op->opType();
  const FolderPtr target = op->folderTo();
  // Stored before the request (with the end of the chunk before, or here): a kill or a lost
  // answer leaves it to be looked for.
  if (carries(type) && op->idx() > 0 && !chunk.noted) {
    if (!index.noteInFlight(op->idx(), flight(set, chunk), target->rowid())) {
      Failed(op, QStringLiteral("The operation's progress could not be stored"));
      Cancel(op), Final(op);
      return false;
    }
  }
  // The request for these rows of the chunk, in their order.
  const auto send = [&](const QList<qint64>& uids, Error* e) -> std::optional<QList<ews::EwsItemOutcome>> {
    if (type != kOpTypeMove && type != kOpTypeCopy && type != kOpTypeRemove) {
      QList<ews::MarkEntry> entries;
      entries.reserve(uids.size());
      for (qint64 uid : uids) {
        const ExchangeIndex::Entry entry = chunk.entries.value(uid);
        entries.append({entry.itemId, entry.changeKey});
      }
      return ews.markItems(entries, op->mark(), e);
    }
    QStringList which;
    which.reserve(uids.size());
    for (qint64 uid : uids) which << chunk.entries.value(uid).itemId;
    if (type == kOpTypeMove) return ews.moveItems(target->uniqueIdx(), which, e);
    if (type == kOpTypeCopy) return ews.copyItems(target->uniqueIdx(), which, e);
    return ews.deleteItems(which, false, e);
  };
  Error e;
  std::optional<QList<ews::EwsItemOutcome>> outcomes = send(chunk.uids, &e);
  // The chunk before has shown and stored its progress meanwhile (see record).
  settle();
  QList<qint64> sent = chunk.uids;
  if (!outcomes && answerLost(e)) {
    // The answer never came: what reached the target is found there; the rest is sent once more.
    if (carries(type)) {
      if (!lookInTarget(ews, op, chunk, chunk.uids)) {
        chunk.following.clear();
        record(op, set, chunk);
        Failed(op, e.description);
        Cancel(op), Final(op);
        return false;
      }
      sent.removeIf([&](qint64 uid) { return chunk.done.contains(uid); });
    }
    e = Error();
    outcomes = sent.isEmpty() ? std::optional<QList<ews::EwsItemOutcome>>(QList<ews::EwsItemOutcome>{}) : send(sent, &e);
  }
  if (!outcomes) {
    chunk.following.clear();
    record(op, set, chunk);
    Failed(op, e.description);
    Cancel(op), Final(op);
    return false;
  }
  QList<qint64> notFound;
  QList<QPair<qint64, QString>> keys;
  for (qsizetype i = 0; i < sent.size() && i < outcomes->size(); ++i) {
    const qint64 uid = sent[i];
    const ews::EwsItemOutcome& o = outcomes->at(i);
    const LightModelPtr m = set->messageForUid(chunk.key(uid));
    if (type == kOpTypeRemove && ews::deleted(o)) {
      chunk.done << uid;
      continue;
    }
    if (type == kOpTypeMove && o.gone()) {
      notFound << uid;  // moved already, perhaps by a run whose answer was lost
      continue;
    }
    if (!o.succeeded()) {
      chunk.refused << QStringLiteral("%1: %2").arg(uid).arg(o.responseCode);
      continue;
    }
    chunk.done << uid;
    const QString newId = o.item ? o.item->idx : QString();
    const QString key = o.item ? o.item->changeKey : QString();
    if (type == kOpTypeMove && !newId.isEmpty()) {
      chunk.moved.append({uid, newId, key});
    } else if (type == kOpTypeCopy && !newId.isEmpty()) {
      const qint64 copy = index.addCopy(target->rowid(), newId, key, uid);
      if (copy > 0) place(m, target, copy);
    } else if (type == kOpTypeMark) {
      keys.append({uid, key});
    }
  }
  // The keys only spare the server a conflict check (marks overwrite whatever it holds): they
  // are written together, a hundred a transaction, while the next request is out, rather than
  // one commit a chunk on this queue.
  keys_ += keys;
  if (keys_.size() >= kKeysTogether) storeChangeKeys(true);
  if (!notFound.isEmpty()) {
    Chunk look;
    look.entries = chunk.entries;
    if (lookInTarget(ews, op, look, notFound)) {
      chunk.done += look.done;
      chunk.moved += look.moved;
    }
    for (qint64 uid : notFound)
      if (!look.done.contains(uid)) chunk.refused << QStringLiteral("%1: ErrorItemNotFound").arg(uid);
  }
  record(op, set, chunk, true);
  return true;
}

bool ExchangeOperations::lookInTarget(ews::EwsConnection& ews, const OpModelPtr& op, Chunk& chunk, const QList<qint64>& uids) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  const FolderPtr target = op->folderTo();
  if (!account || !target) return false;
  ExchangeIndex index = account->index();
  QHash<QString, qint64> byMessageId;
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages())
    for (qint64 uid : uids)
      if (const LightModelPtr m = set->messageForUid(chunk.key(uid))) {
        const QString mid = bareId(messageIdOf(m));
        if (!mid.isEmpty()) byMessageId.insert(mid, uid);
      }
  if (byMessageId.isEmpty()) return true;
  Error e;
  const auto found = ews.findItemsByMessageId(target->uniqueIdx(), byMessageId.keys(), &e);
  if (!found) {
    SystemLog(kLogWordError, QStringLiteral("%1: the search of %2 failed: %3").arg(account->mail(), target->name(), e.description));
    return false;
  }
  QSet<QString> taken;
  for (const EXItem& item : *found) {
    const qint64 uid = byMessageId.value(item.messageId);
    if (!uid || taken.contains(item.messageId)) continue;
    taken.insert(item.messageId);
    chunk.done << uid;
    if (op->opType() == kOpTypeMove) {
      chunk.moved.append({uid, item.idx, item.changeKey});
    } else {
      const qint64 copy = index.addCopy(target->rowid(), item.idx, item.changeKey, uid);
      if (copy > 0) place(messageFor(op, chunk.key(uid)), target, copy);
    }
  }
  return true;
}

LightModelPtr ExchangeOperations::messageFor(const OpModelPtr& op, qint64 uid) {
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages())
    if (LightModelPtr m = set->messageForUid(uid)) return m;
  return {};
}

void ExchangeOperations::showMoved(const OpModelPtr& op, const Chunk& chunk) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  const FolderPtr target = op->folderTo();
  const MessageStorePtr store = account ? account->messages() : MessageStorePtr();
  if (chunk.moved.isEmpty() || !target || !store) return;
  // The records' folder maps are written together, one transaction per shard.
  QList<LightModelPtr> records;
  {
    MessageRows::FolderMapCollector collect(store->rows());
    for (const ExchangeIndex::Rehoming& r : chunk.moved)
      if (const LightModelPtr m = messageFor(op, chunk.key(r.idx))) {
        const bool here = m->FolderEntryFor(target->rowid(), nullptr);
        place(m, target, r.idx);
        if (here) records << m;
      }
  }
  store->rows().UpdateMessagesForFolderUid(records);
}

void ExchangeOperations::record(const OpModelPtr& op, const OpFoldersMessagesPtr& set, Chunk& chunk, bool overlap) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  const bool landed = op->idx() > 0 && carries(op->opType()), gone = op->opType() == kOpTypeRemove;
  const FolderPtr target = op->folderTo();
  // A move's rows name the target before its progress is stored, together with the end of their
  // flight: run again, the items are asked for in the target. A copy's flight ends after the
  // progress, so a run again after a kill looks for the copies instead of making more.
  const ExchangeIndex::Flight next{target ? target->rowid() : 0, landed ? chunk.following : QList<QPair<qint64, QString>>()};
  bool ended = false;
  if (account && op->opType() == kOpTypeMove && target) {
    ended = account->index().land(landed ? op->idx() : 0, chunk.done, target->rowid(), chunk.moved, &next);
    chunk.followingNoted = ended && !next.rows.isEmpty();
    if (ended && overlap && chunk.followingNoted) {
      // Landed, with the next chunk in flight: the records show in the target and the progress
      // is stored while the next request is out (the events queue waits for it before it reads
      // that request's answer or the record's state). Killed in between, a run again finds these
      // rows in the target already and moves them there once more, under the same uids.
      std::weak_ptr<ExchangeOperations> weak = weak_from_this();
      records_->async([weak, op, set, chunk] {
        if (const auto self = weak.lock()) self->showMoved(op, chunk), self->noteDone(op, set, chunk);
      });
      return;
    }
    if (ended) showMoved(op, chunk);
  }
  noteDone(op, set, chunk);
  if (account && !ended && (landed || gone))
    chunk.followingNoted = account->index().clearInFlight(landed ? op->idx() : 0, chunk.done, gone, &next) && !next.rows.isEmpty();
}

void ExchangeOperations::noteDone(const OpModelPtr& op, const OpFoldersMessagesPtr& set, const Chunk& chunk) {
  if (chunk.done.isEmpty()) return;
  set->ExecutedMessagesByUid(chunk.keys(chunk.done));
  neighbours_->UpdatePartiaCount(op, op->partialCount() + chunk.done.size());
  neighbours_->SaveProgressNow(op);
}

// ---- Result handlers ----

void ExchangeOperations::Success(const OpModelPtr& op) {
  neighbours_->UpdateOpStatus(op, kOpStatusCompleted);
  Final(op);
}

void ExchangeOperations::Failed(const OpModelPtr& op, const QString& why) {
  // Without a network the record waits and runs again when it returns.
  if (!neighbours_->Internet()) return neighbours_->UpdateOpStatus(op, kOpStatusScheduled);
  const QString from = op->folder() ? op->folder()->name() : QString();
  const QString to = op->folderTo() ? op->folderTo()->name() : QString();
  const qint64 left = op->count() - op->executedMessages().size();
  QString text;
  switch (op->opType()) {
    case kOpTypeCopy: text = QStringLiteral("%1 cannot copy from %2 to %3").arg(left).arg(from, to); break;
    case kOpTypeMove: text = QStringLiteral("%1 cannot move to %2 from %3").arg(left).arg(to, from); break;
    case kOpTypeRemove: text = QStringLiteral("%1 cannot remove from %2").arg(left).arg(from); break;
    default: text = QStringLiteral("%1 cannot flag %2").arg(left).arg(from); break;
  }
  if (!why.isEmpty()) text += QStringLiteral(": ") + why;
  neighbours_->LogError(text, {}, op->opType() == kOpTypeMove ? kLogCannotMove : kLogCannotCopy);
  neighbours_->UpdateOpStatus(op, kOpStatusFailed);
}

void ExchangeOperations::Cancel(const OpModelPtr& op) {
  if (!neighbours_->Internet()) return;
  const qint64 type = op->opType();
  const FolderPtr target = op->folderTo();
  for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
    const FolderPtr folder = set->folder();
    if (!folder) continue;
    const QMap<qint64, LightModelPtr> dict = set->messagesDict();
    for (auto it = dict.begin(); it != dict.end(); ++it) {
      const LightModelPtr& m = it.value();
      if (!m || set->isExecutedUid(it.key())) continue;
      if (type == kOpTypeMark) {
        // The mark the server did not take is taken back here with its opposite code.
        FolderEntry entry;
        const qint64 opposite = op->mark() >= 1 && op->mark() <= 14 ? (op->mark() % 2 ? op->mark() + 1 : op->mark() - 1) : 0;
        qint64 flags = 0;
        if (opposite && m->FolderEntryFor(folder->rowid(), &entry) && (flags = entry.flags, OpModel::applyMarkToFlags(opposite, &flags))) {
          m->SetFolderFlags(folder->rowid(), flags);
          if (const auto account = account_.lock()) account->UpdateMessageForFolderUid(m);
        }
        continue;
      }
      const FolderPtr shown = neighbours_->GetRealSelectedFolderForMessage(m);
      FolderEntry placed;
      const bool placeholder = target && m->FolderEntryFor(target->rowid(), &placed) && placed.uid <= 0;
      if (carries(type) && placeholder) {
        m->RemoveFolder(target);
        if (sameFolder(shown, target)) neighbours_->RemoveLayoutMessages(target, {m});
      }
      if ((type == kOpTypeMove || type == kOpTypeRemove) && m->UidForFolderId(folder->rowid()) == 0) {
        m->AddFolderx(folder, it.key(), placeholder ? placed.flags : set->savedFlagsForUid(it.key()));
        if (sameFolder(shown, folder)) neighbours_->AddLayoutMessages(folder, {m});
      }
    }
    if (type == kOpTypeMark) folder->UpdateUnread();
  }
}

void ExchangeOperations::Final(const OpModelPtr& op) {
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  const QList<LightModelPtr> messages = op->messages();
  if (op->opType() == kOpTypeMark && account) {
    for (const LightModelPtr& m : messages) {
      if (!m) continue;
      if (op->mark() == 3 || op->mark() == 4) account->removeUserStarring(m->rowid());
      if (op->mark() == 1 || op->mark() == 2) account->removeUserUnreading(m->rowid());
    }
  }
  if (op->opType() == kOpTypeMove || op->opType() == kOpTypeRemove)
    for (const OpFoldersMessagesPtr& set : op->opFolderMessages())
      if (const FolderPtr folder = set->folder())
        for (const LightModelPtr& m : set->messages())
          if (m) folder->RemoveMovingMessageId(messageIdOf(m));
  neighbours_->ReloadMessages(messages);
}

}  // namespace skylark
