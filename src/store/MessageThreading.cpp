// Reference and subject threading of new messages, and the reply links of the account's answers.
#include "store/MessageThreading.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>

#include "core/LogSink.h"
#include "core/QuillString.h"
#include "model/LightModelExtension.h"
#include "store/DatabaseQueue.h"
#include "store/DbMulti.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DetailLoader.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

// Sorts messages into reference threads and subject threads, and links answers to what they
// answer. For a batch, Plan first groups the messages that name common ids and finds their stored
// threads; Threading and SubjectThreading then take one message at a time, using the batch's
// copies of Data.db rows. Changes to message rows already stored are gathered as Effects, which
// WriteEffects puts into the shards and ApplyMemoryEffects into the index. New thread ids come
// from the store's counters, so LoadCounters must have run before. The subject threading
// preference decides which of the two thread ids a record itself carries.
void logError(const QString& text) { SystemLog(kLogWordError, text); }

}  // namespace

MessageThreading::MessageThreading(MessageStore& owner)
    : owner_(owner), members_(owner.store().threadDict(), owner.store().index()) {}

bool MessageThreading::subjectPref() const {
  const StoreAccountPtr account = owner_.account();
  return account && account->PrefUseSubjThreading();
}

QString MessageThreading::who() const { return owner_.who(); }

// Raises the counters to what the tables hold and never lowers them. The larger of row id and
// thread id counts: with a highest row id of 40 and a highest thread id of 37 the counter becomes
// 40, and the next new thread is 41. An empty table gives 0 and changes nothing.
void MessageThreading::LoadCounters(DbConnection& data) {
  AccountStore& store = owner_.store();
  // One statement for the four: each sub-select is answered from its index's last entry.
  static const QString statement =
      QStringLiteral("select (select max(rowid) from %1), (select max(threadid) from %1), (select max(rowid) from %2), "
                     "(select max(threadid) from %2)")
          .arg(StoreSchema::kThread, StoreSchema::kSubjectThread);
  qint64 threads = 0, subjects = 0;
  {
    DbCursor c = data.executeQuery(statement);
    if (c.isValid() && c.next()) {
      threads = std::max(c.int64ForColumn(0), c.int64ForColumn(1));
      subjects = std::max(c.int64ForColumn(2), c.int64ForColumn(3));
    }
  }
  if (store.maxThreadId.load() < threads) store.maxThreadId.store(threads);
  if (store.maxThreadSubjId.load() < subjects) store.maxThreadSubjId.store(subjects);
}

// ---- Reference threads ----

qint64 MessageThreading::GetThreaIdForMessageId(DbConnection& data, const QString& messageId) {
  // Zero stands for no thread throughout, which works because new ids are the counter plus one and
  // so start at 1.
  if (messageId.isEmpty()) return 0;
  DbCursor c = data.executeQuery(QStringLiteral("select threadid from %1 where messageid = ?").arg(StoreSchema::kThread),
                                 {messageId});
  if (!c.isValid() || !c.next()) return 0;
  const QVariant v = c.valueForColumn(0);
  // A number stored as floating point is still taken; null or text is logged and treated as no
  // thread.
  if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Double) {
    logError(QStringLiteral("GetThreaIdForMessageId"));
    return 0;
  }
  return v.toLongLong();
}

qint64 MessageThreading::GetThreaIdForMessageId(const QString& messageId) {
  qint64 out = 0;
  const DbQuillPtr data = owner_.store().dbData();
  if (!data || messageId.isEmpty()) return 0;
  data->inDatabase([&](DbConnection* db) {
    if (db) out = GetThreaIdForMessageId(*db, messageId);
  });
  return out;
}

std::optional<qint64> MessageThreading::Threading(const QString& messageId, const QStringList& reference,
                                                  const QStringList& inReplyTo) {
  std::optional<qint64> out;
  const DbQuillPtr data = owner_.store().dbData();
  if (!data || messageId.isEmpty()) return out;
  Batch batch;
  data->inDatabase([&](DbConnection* db) {
    if (!db) return;
    LoadCounters(*db);
    out = Threading(*db, messageId, reference, inReplyTo, &batch);
  });
  // Applied after the Data.db block has ended, so the shard transactions do not run inside it.
  ApplyEffects(batch.effects);
  return out;
}

// The number from idSlots is the index into `entries`, so a new id must get its entry at once;
// otherwise the two would fall out of step for every later id.
qint32 MessageThreading::Batch::slotFor(const QString& id, quint64 h, bool* made) {
  const qint32 at = idSlots.findOrAdd(id, h, made);
  if (*made) entries.append({id});
  return at;
}

void MessageThreading::Batch::Prefetch(DbConnection& data, const QStringList& threadIds, const QStringList& rowidIds) {
  // Each id once: a batch names most References several times (every later reply repeats them).
  // An id asked for is entered as not found, and answered below when the table has it.
  QStringList threadsToFind, rowidsToFind;
  for (const QString& id : threadIds) {
    bool made = false;
    slotFor(id, &made);
    if (made) threadsToFind << id;
  }
  for (const QString& id : rowidIds) {
    if (!rowidOf.contains(id)) {
      rowidOf.insert(id, -1);
      rowidsToFind << id;
    }
  }
  if (!threadsToFind.isEmpty()) {
    LookUpThreads(data, threadsToFind, [&](const QString& id, qint64 thread) {
      if (const qint32 at = idSlots.find(id); at >= 0) entries[at].thread = thread;
    });
  }
  if (!rowidsToFind.isEmpty()) {
    // The second argument puts a literal %1 back into the text, which LookUpRows later fills with
    // the question marks for each piece.
    LookUp(data, QStringLiteral("select idx, messageid from %1 where messageid in (%2)").arg(StoreSchema::kMessageId, QStringLiteral("%1")),
           rowidsToFind, [&](const QString& id, qint64 rowid) { rowidOf.insert(id, rowid); });
  }
}

// The statement must select the number first and the id second. A row whose number is not an
// integer is logged and skipped, so its id stays as not found.
void MessageThreading::Batch::LookUp(DbConnection& data, const QString& statement, const QStringList& wanted,
                                     const std::function<void(const QString&, qint64)>& found) {
  LookUpRows(data, statement, wanted, [&](DbCursor& c) {
    const QVariant v = c.valueForColumn(0);
    const QString id = c.stringForColumn(1);
    if (v.typeId() != QMetaType::LongLong) {
      logError(QStringLiteral("ThreadModel NULL %1").arg(id));
      return;
    }
    found(id, v.toLongLong());
  });
}

void MessageThreading::Batch::LookUpRows(DbConnection& data, const QString& statement, const QStringList& wanted,
                                         const std::function<void(DbCursor&)>& row) {
  // In pieces well under SQLite's limit of bound values. A piece is padded (with its first id
  // again) to one of a few lengths, so the connection keeps a few prepared statements instead of
  // one for every length a batch happens to have.
  constexpr qsizetype kPiece = 512;
  // Ascending, with the piece size last: the first length that is large enough is taken, and there
  // must be one for a full piece.
  constexpr qsizetype kLengths[] = {4, 16, 64, 128, 256, kPiece};
  for (qsizetype at = 0; at < wanted.size(); at += kPiece) {
    const qsizetype n = std::min(kPiece, wanted.size() - at);
    // For 600 ids the first piece has 512 and the second 88. The second is rounded up to 128 by
    // repeating its first id 40 times; a value repeated in an "in" list yields no extra rows.
    const qsizetype length = *std::find_if(std::begin(kLengths), std::end(kLengths), [&](qsizetype l) { return l >= n; });
    QVariantList args;
    args.reserve(length);
    for (qsizetype i = 0; i < n; ++i) args << wanted[at + i];
    while (args.size() < length) args << wanted[at];
    DbCursor c = data.executeQuery(statement.arg(DbQuill::MultiWhere(length)), args);
    while (c.isValid() && c.next()) row(c);
  }
}

void MessageThreading::Batch::PrefetchSubjects(DbConnection& data, const QStringList& cleaned) {
  QStringList toFind;
  for (const QString& subject : cleaned) {
    // An empty subject is never threaded, so it needs no look-up.
    if (subject.isEmpty() || subjects.contains(subject)) continue;
    subjects.insert(subject, {});  // not found, unless the table answers it below
    toFind << subject;
  }
  if (toFind.isEmpty()) return;
  static const QString statement =
      QStringLiteral("select subject, threadid, rowidPresent from %1 where subject in (%2)").arg(StoreSchema::kSubjectThread, QStringLiteral("%1"));
  LookUpRows(data, statement, toFind, [&](DbCursor& c) {
    const auto it = subjects.find(c.stringForColumn(0));
    if (it == subjects.end() || it->found) return;  // the first row of a subject, as a single look-up reads it
    *it = {true, c.int64ForColumn(1), c.dataForColumn(2)};
  });
}

void MessageThreading::Batch::LookUpThreads(DbConnection& data, const QStringList& wanted,
                                            const std::function<void(const QString&, qint64)>& found) {
  static const QString statement =
      QStringLiteral("select threadid, messageid from %1 where messageid in (%2)").arg(StoreSchema::kThread, QStringLiteral("%1"));
  LookUp(data, statement, wanted, found);
}

// The first question about an id goes to the table and later ones are answered from the batch; -1
// means no stored message.
qint64 MessageThreading::Batch::rowidFor(DbConnection& data, const QString& id) {
  if (!rowidOf.contains(id)) Prefetch(data, {}, {id});
  return rowidOf.value(id, -1);
}

// Follows the parents up to the node that is its own parent, the group's root. With parents 0, 0,
// 1, 2 the look from node 3 sets its parent to 1, goes on to node 1 and ends at 0.
qint32 MessageThreading::Batch::groupOf(qint32 node) {
  while (parent[node] != node) {
    parent[node] = parent[parent[node]];  // halves the path on every look
    node = parent[node];
  }
  return node;
}

// Must run before the messages are threaded, since Threading reads the groups, mentions and owners
// set here. It writes to Data.db only when a group turns out to span several stored threads.
// Messages without a Message-ID get no node.
void MessageThreading::Plan(DbConnection& data, Batch& batch, const QList<Planned>& messages) {
  // One node per message; an id joins the group of the first message naming it, and every later
  // message naming it joins that group. Each mention costs one look-up in the batch's table.
  QStringList toFind;
  QList<QPair<qint32, qint64>> stored;  // (node, stored thread) for ids known before the plan
  QVarLengthArray<const QString*, 128> named;
  QVarLengthArray<quint64, 128> hashes;
  for (const Planned& m : messages) {
    if (m.messageId.isEmpty()) continue;
    const qint32 node = qint32(batch.parent.size());
    batch.parent << node;
    batch.groupThread << 0;
    // The message's ids are hashed first, all of them, then looked up: the hashes do not wait on
    // one another, so the texts of a long References header are read together rather than one
    // after another.
    named.clear();
    ForEachThreadingId(m.messageId, m.reference, m.inReplyTo, [&](const QString& id) { named.append(&id); });
    hashes.resize(named.size());
    for (qsizetype i = 0; i < named.size(); ++i) hashes[i] = batch.idSlots.hash(*named[i]);
    // The message's group root, and the group it joined last: the ids of a long chain were
    // mostly met together, and joining their group again changes nothing.
    qint32 root = node, joined = node;
    for (qsizetype i = 0; i < named.size(); ++i) {
      const QString& id = *named[i];
      bool made = false;
      const qint32 at = batch.slotFor(id, hashes[i], &made);
      batch.mentions << at;
      Batch::Slot& slot = batch.entries[at];
      // Three cases: an id new to the batch is asked of the table later; one already looked up but
      // not yet named by a planned message brings its known thread along; one named before ties
      // the two groups together. Say messages a and b are nodes 0 and 1, and message c, node 2,
      // refers to both: a makes 0 the parent of 2, b makes 0 the parent of 1, and all three share
      // root 0.
      if (made) {
        slot.group = node;
        toFind << id;
      } else if (slot.group < 0) {
        slot.group = node;
        if (slot.thread != 0) stored.append({node, slot.thread});
      } else if (slot.group != joined) {
        joined = slot.group;
        const qint32 other = batch.groupOf(slot.group);
        if (other != root) {
          // The lower node becomes the root, so parents never point upwards and groupOf cannot run
          // in a circle.
          batch.parent[std::max(root, other)] = std::min(root, other);
          root = std::min(root, other);
        }
      }
    }
    // The owner is how Threading recognises a planned message; an id that is merely referred to
    // keeps none.
    batch.entries[batch.mentions.last()].owner = node;  // the own id comes last
    // The slots of node n lie in `mentions` from mentionAt[n] up to, but not including,
    // mentionAt[n + 1].
    batch.mentionAt << qint32(batch.mentions.size());
  }
  if (!toFind.isEmpty()) {
    Batch::LookUpThreads(data, toFind, [&](const QString& id, qint64 thread) {
      const qint32 at = batch.idSlots.find(id);
      if (at < 0) return;
      Batch::Slot& slot = batch.entries[at];
      slot.thread = thread;
      stored.append({slot.group, thread});
    });
  }
  // Each group's stored threads: one is the group's thread; several are merged into the newest.
  QHash<qint32, QList<qint64>> threadsOfGroup;
  for (const auto& [node, thread] : std::as_const(stored)) {
    // The pairs hold nodes, and their roots are asked only now that all joins are made; asked
    // earlier, threads of groups joined later would be counted apart.
    QList<qint64>& threads = threadsOfGroup[batch.groupOf(node)];
    if (!threads.contains(thread)) threads << thread;
  }
  QList<QPair<QList<qint64>, qint64>> merges;
  for (auto it = threadsOfGroup.cbegin(); it != threadsOfGroup.cend(); ++it) {
    // Thread ids grow, so the highest is the newest: of 12, 7 and 30, thread 30 stays and the
    // other two are absorbed. A group without a stored thread keeps 0 until its first message that
    // needs a thread is handled.
    const qint64 winner = *std::max_element(it->begin(), it->end());
    batch.groupThread[it.key()] = winner;
    if (it->size() < 2) continue;
    QList<qint64> absorbed = *it;
    absorbed.removeAll(winner);
    merges.append({absorbed, winner});
  }
  if (!merges.isEmpty()) mergeThreads(data, batch, merges);
}

// Changes the Thread table at once, but only notes the merge for the shards. Each `absorbed` list
// must be non-empty and must not contain its winner. Several merges are handed over together so
// that the batch's entries and pending records are gone through once.
void MessageThreading::mergeThreads(DbConnection& data, Batch& batch, const QList<QPair<QList<qint64>, qint64>>& merges) {
  const bool subjectOn = subjectPref();
  QHash<qint64, qint64> winnerOf;
  for (const auto& [absorbed, winner] : merges) {
    QVariantList args{winner};
    for (qint64 id : absorbed) {
      args << id;
      winnerOf.insert(id, winner);
    }
    const QString where = DbQuill::MultiWhere(absorbed.size());
    if (!data.executeUpdate(QStringLiteral("update %1 set threadid = ? where threadid in (%2)").arg(StoreSchema::kThread, where), args)) {
      logError(QStringLiteral("Error in updating threading Threads"));
    }
    batch.effects.merges << qMakePair(absorbed, winner);
  }
  // The batch's copies must follow the table, or a later message of the batch would find an
  // absorbed thread and put new rows into it.
  for (Batch::Slot& slot : batch.entries) {
    if (const auto w = winnerOf.constFind(slot.thread); w != winnerOf.cend()) slot.thread = w.value();
  }
  for (const LightModelPtr& record : std::as_const(batch.pending)) {
    const DetailPtr d = record->_realExt();
    if (!d) continue;
    const auto w = winnerOf.constFind(d->threadIdy.load());
    if (w == winnerOf.cend()) continue;
    d->threadIdy.store(w.value());
    // With subject threading on, the record carries its subject thread, so only the detail takes
    // the new reference thread.
    if (!subjectOn) record->setThreadid(w.value());
  }
}

std::optional<qint64> MessageThreading::Threading(DbConnection& data, const QString& messageId,
                                                  const QStringList& reference, const QStringList& inReplyTo,
                                                  Batch* given) {
  if (messageId.isEmpty()) return std::nullopt;
  Batch local;
  // With a batch from the caller, the effects are left in it for the caller to apply; with the
  // local one they are applied before returning.
  Batch& batch = given ? *given : local;
  AccountStore& store = owner_.store();
  const bool subjectOn = subjectPref();

  // The entries of the ids: a planned message's were found by the plan; another's are looked up
  // here, those the batch lacks asked of Data.db together. An id named twice is in the list twice:
  // what follows is the same for both mentions.
  QVarLengthArray<qint32, 128> ids;
  qint32 node = -1;
  if (const qint32 own = batch.idSlots.find(messageId); own >= 0) node = batch.entries[own].owner;
  if (node >= 0) {
    ids.append(batch.mentions.constData() + batch.mentionAt[node], batch.mentionAt[node + 1] - batch.mentionAt[node]);
  } else {
    QStringList missing;
    ForEachThreadingId(messageId, reference, inReplyTo, [&](const QString& id) {
      const qint32 at = batch.idSlots.find(id);
      if (at < 0) missing << id;
      ids.append(at);
    });
    if (!missing.isEmpty()) {
      batch.Prefetch(data, missing, {});
      // Both passes go over the same ids in the same order, so `i` finds the places the first pass
      // left at -1.
      qsizetype i = 0;
      ForEachThreadingId(messageId, reference, inReplyTo, [&](const QString& id) {
        if (ids[i] < 0) ids[i] = batch.idSlots.find(id);
        ++i;
      });
    }
  }
  const qint32 ownSlot = ids.last();
  auto threadOf = [&](qint32 at) -> qint64& { return batch.entries[at].thread; };
  // A message that names nobody but itself, and that nobody has named so far, gets no thread and
  // no row. Should a later message refer to it, its row id is looked up then and it joins that
  // thread.
  if (threadOf(ownSlot) == 0 && std::all_of(ids.begin(), ids.end(), [&](qint32 at) { return at == ownSlot; })) {
    return std::nullopt;
  }

  QVarLengthArray<qint64, 4> found;
  for (qint32 at : ids) {
    const qint64 t = threadOf(at);
    if (t != 0 && !found.contains(t)) found.append(t);
  }
  const qint32 root = node >= 0 ? batch.groupOf(node) : -1;
  const qint64 planned = root >= 0 ? batch.groupThread[root] : 0;
  // The group may have a thread that none of this message's ids show yet. Say the first message
  // refers to x, the second to y and the third to both: the first opens thread 41, and the second
  // joins 41 through the group instead of opening 42, which the third would then have to merge.
  if (planned != 0 && !found.contains(planned)) found.append(planned);

  qint64 result;
  bool isNew = false;
  if (found.size() == 1) {
    result = found.first();
  } else if (found.size() > 1) {
    result = *std::max_element(found.begin(), found.end());
  } else {
    // fetch_add gives the value before the addition, so a counter at 40 yields thread 41.
    result = store.maxThreadId.fetch_add(1) + 1;
    isNew = true;
  }
  // Kept for the messages of the group still to come.
  if (root >= 0) batch.groupThread[root] = result;

  // Row ids matter only for the referenced ids that join the thread here (a stored message
  // without a thread row): those are looked up together, the others not at all.
  {
    QStringList joining;
    for (qint32 at : ids) {
      if (threadOf(at) == 0 && at != ownSlot && !batch.rowidOf.contains(batch.entries[at].id)) joining << batch.entries[at].id;
    }
    if (!joining.isEmpty()) batch.Prefetch(data, {}, joining);
  }

  for (qint32 at : ids) {
    if (threadOf(at) != 0) continue;  // in a thread already, or named twice and entered at its first mention
    const QString& id = batch.entries[at].id;
    static const QString insertThread = QStringLiteral("insert into %1 (threadid, messageid) values (?,?)").arg(StoreSchema::kThread);
    // Ids of messages that are not stored get a row as well. When such a message arrives later,
    // its own Message-ID already leads to this thread.
    if (!data.executeUpdate(insertThread, {result, id})) {
      logError(QStringLiteral("Thread cannot Insert %1").arg(id));
    } else {
      threadOf(at) = result;
    }
    // The message's own thread is handed back as the result, so it needs no effect.
    if (at == ownSlot) continue;
    const qint64 rowid = batch.rowidOf.value(id, -1);
    if (rowid <= 0) continue;
    // A stored message that the new one refers to joins the thread.
    if (const auto it = batch.pending.constFind(rowid); it != batch.pending.cend()) {
      const LightModelPtr record = it.value();
      if (const DetailPtr d = record->_realExt()) d->threadIdy.store(result);
      if (!subjectOn) record->setThreadid(result);
      continue;
    }
    batch.effects.rows << Effects::RowThread{rowid, result, false, isNew};
  }

  // The ids entered above already carry the result; here the remaining rows of the other threads
  // follow.
  if (found.size() > 1) {
    QList<qint64> absorbed;
    for (qint64 id : found) {
      if (id != result) absorbed << id;
    }
    mergeThreads(data, batch, {{absorbed, result}});
  }
  if (!given) ApplyEffects(local.effects);
  return result;
}

// Row changes come before merges, and merges keep the order in which they arose. A row moved to
// thread 30 that was then merged into 35 ends in 35; the other way round it would stay in 30. Row
// changes are picked by shard, while merges run in each shard, as the rows of a thread may lie in
// several.
void MessageThreading::WriteEffects(DbConnection& shard, const QString& table, qint64 rid, qint64 bunch,
                                    const Effects& effects) {
  for (const Effects::RowThread& row : effects.rows) {
    if (DbMulti::ridFromRowId(row.rowid, bunch) != rid) continue;
    const QString statement = row.subject ? QStringLiteral("update %1 set threadidSubj = ? where idx = ?")
                                          : QStringLiteral("update %1 set threadid = ? where rowid = ?");
    if (!shard.executeUpdate(statement.arg(table), {row.threadid, row.rowid})) {
      logError(row.subject ? QStringLiteral("SubjectThreading cannot update") : QStringLiteral("Error in updating missing threading Msg"));
    }
  }
  for (const auto& [absorbed, winner] : effects.merges) {
    QVariantList args{winner};
    for (qint64 id : absorbed) args << id;
    if (!shard.executeUpdate(
            QStringLiteral("update %1 set threadid = ? where threadid in (%2)").arg(table, DbQuill::MultiWhere(absorbed.size())),
            args)) {
      logError(QStringLiteral("Error in updating threading Msg"));
    }
  }
}

// Keeps the order of WriteEffects, moves before merges, so that the index ends with the same
// threads as the rows. A record that is not in the index is passed over.
void MessageThreading::ApplyMemoryEffects(const Effects& effects) {
  AccountStore& store = owner_.store();
  const bool subjectOn = subjectPref();
  for (const Effects::RowThread& row : effects.rows) {
    if (row.subject != subjectOn) continue;  // the records carry the other id
    if (const LightModelPtr record = store.index().LightMessageForRowId(row.rowid)) {
      members_.Move(record, record->threadid(), row.threadid, row.newThread);
    }
  }
  // Merges concern reference threads only, which the records do not carry while subject threading
  // is on.
  if (!subjectOn) {
    for (const auto& [absorbed, winner] : effects.merges) members_.Merge(absorbed, winner);
  }
}

void MessageThreading::ApplyEffects(const Effects& effects) {
  if (effects.isEmpty()) return;
  const DbMultiPtr messages = owner_.store().dbMultiMessage();
  if (!messages) return;
  QSet<qint64> rids;
  for (const Effects::RowThread& row : effects.rows) rids.insert(messages->ridFromRowId(row.rowid));
  // A merge can touch rows anywhere, so all shards are visited; without one, only the shards of
  // the rows named.
  if (!effects.merges.isEmpty()) {
    for (qint64 rid : messages->dictdbs().keys()) rids.insert(rid);
  }
  for (qint64 rid : rids) {
    if (rid < 0) continue;
    messages->dbForRid(rid)->inTransaction(QStringLiteral("ThreadingEffects"), [&](DbConnection* db, bool*) {
      if (db) WriteEffects(*db, messages->name(), rid, messages->bunch(), effects);
    });
  }
  ApplyMemoryEffects(effects);
}

// ---- Subject threads ----

QString MessageThreading::cleanPrefix(const QString& text, const QString& prefix) {
  return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

// The result is the key of the stored subject rows, so a change to the prefixes or their order
// would miss rows stored under the earlier form. Lower case comes first to let the prefixes match
// in any spelling: "Re: Hello" becomes "re: hello", then " hello", and the last trim leaves
// "hello". Each prefix is tried once, in the order listed.
QString MessageThreading::cleanSubject(const QString& subject) {
  QString s = quill::Trim(subject.toLower());
  if (s.isEmpty()) return s;
  for (const char* prefix : {"re:", "res:", "fw:", "fwd:", "fyi:", "r:"}) s = cleanPrefix(s, QLatin1String(prefix));
  return quill::Trim(s);
}

QString MessageThreading::getSubjectForThreading(LightModel& lm) {
  // The loaded detail's subject is preferred; without a detail the record's own is used.
  const DetailPtr d = lm._realExt();
  return cleanSubject(d ? d->subjectExt() : lm.subject().value_or(QString()));
}

void MessageThreading::SubjectThreading(const LightModelPtr& lm) {
  const DbQuillPtr data = owner_.store().dbData();
  if (!lm || !data) return;
  Batch batch;
  data->inDatabase([&](DbConnection* db) {
    if (!db) return;
    LoadCounters(*db);
    SubjectThreading(*db, lm, &batch);
  });
  ApplyEffects(batch.effects);
}

// A subject's first message only leaves a row with thread 0 and its row id, its second opens the
// thread for both, and later ones just take the id. For example, row 5 stores the list {5}; row 9
// finds thread 0, draws 14 from a counter at 13 and row 5 is given 14 too; row 12 finds 14 and
// changes nothing in the table.
void MessageThreading::SubjectThreading(DbConnection& data, const LightModelPtr& lm, Batch* given, const QString* cleaned) {
  if (!lm) return;
  Batch local;
  Batch& batch = given ? *given : local;
  const Pending* pending = &batch.pending;
  // A caller's `cleaned` must come from the same cleaning, as it is the key of the look-up.
  const QString subject = cleaned ? *cleaned : getSubjectForThreading(*lm);
  if (subject.isEmpty()) return;
  AccountStore& store = owner_.store();
  const bool subjectOn = subjectPref();
  const qint64 rowid = lm->rowid();
  const QString table = StoreSchema::kSubjectThread;

  std::optional<qint64> id;
  bool rowFound = false;
  qint64 storedId = 0;
  QByteArray present;
  Batch::SubjectRow* known = nullptr;  // the batch's copy of the subject's row, kept as written
  if (const auto it = batch.subjects.find(subject); it != batch.subjects.end()) {
    // Points into the hash, so nothing may be added to batch.subjects while it is in use; the
    // writes below change the copy through it.
    known = &it.value();
    rowFound = known->found;
    storedId = known->threadid;
    present = known->present;
  } else {
    DbCursor c = data.executeQuery(QStringLiteral("select threadid, rowidPresent from %1 where subject = ?").arg(table),
                                   {subject});
    if (c.isValid() && c.next()) {
      rowFound = true;
      storedId = c.int64ForColumn(0);
      present = c.dataForColumn(1);
    }
  }
  if (!rowFound) {
    const QByteArray list = ArchiveRowids({rowid});
    if (!data.executeUpdate(QStringLiteral("insert into %1 (subject,threadid,rowidPresent) values (?,?,?)").arg(table),
                            {subject, 0, list})) {
      logError(QStringLiteral("SubjectThreading NOT Inserted Subj %1").arg(subject));
    } else if (known) {
      *known = {true, 0, list};
    }
    // Zero records that the message has a subject but no partner yet.
    id = 0;
  } else if (storedId != 0) {
    id = storedId;
  } else {
    const qint64 newId = store.maxThreadSubjId.fetch_add(1) + 1;
    // A list that cannot be read counts as empty; the thread is then opened for this message
    // alone.
    QList<qint64> list = UnarchiveRowids(present).value_or(QList<qint64>());
    if (list.contains(rowid)) {
      logError(QStringLiteral("Adding same rowid in subj threading? %1 %2").arg(who()).arg(rowid));
    } else {
      list << rowid;
    }
    const QByteArray archived = ArchiveRowids(list);
    if (!data.executeUpdate(QStringLiteral("update %1 set threadid = ? , rowidPresent = ? where subject = ?").arg(table),
                            {newId, archived, subject})) {
      logError(QStringLiteral("SubjectThreading NOT updated Subj %1").arg(subject));
    } else {
      if (known) *known = {true, newId, archived};
      id = newId;
      // The earlier messages of the subject learn their thread here: pending ones in memory,
      // stored ones through an effect marked as a subject thread and as new.
      for (qint64 other : list) {
        if (other == rowid) continue;
        if (pending->contains(other)) {
          const LightModelPtr record = pending->value(other);
          if (const DetailPtr d = record->_realExt()) d->threadIdSubjy.store(newId);
          if (subjectOn) record->setThreadid(newId);
          continue;
        }
        batch.effects.rows << Effects::RowThread{other, newId, true, true};
      }
    }
  }
  if (id) {
    // Only the detail takes the id here; the thread id on `lm` itself is not touched.
    if (const DetailPtr d = lm->_realExt()) d->threadIdSubjy.store(*id);
  }
  if (!given) ApplyEffects(local.effects);
}

bool MessageThreading::RemoveSubjectThread(LightModel& lm, DbConnection& data) {
  return RemoveSubjectThread(getSubjectForThreading(lm), lm.rowid(), data);
}

// Takes one row id off the subject's list; the row and its thread id stay, even when the list
// becomes empty. False only when the update fails.
bool MessageThreading::RemoveSubjectThread(const QString& subject, qint64 rowid, DbConnection& data) {
  if (subject.isEmpty()) return true;
  const QString table = StoreSchema::kSubjectThread;
  QByteArray present;
  {
    // The cursor ends with this block, before the same table is updated.
    DbCursor c = data.executeQuery(QStringLiteral("select rowidPresent from %1 where subject = ?").arg(table), {subject});
    if (!c.isValid() || !c.next()) return true;
    present = c.dataForColumn(0);
  }
  auto list = UnarchiveRowids(present);
  // Nothing to remove is an ordinary outcome: messages that joined after the thread had its id
  // were never put on the list.
  if (!list || !list->contains(rowid)) return true;
  list->removeAll(rowid);
  return data.executeUpdate(QStringLiteral("update %1 set rowidPresent = ? where subject = ?").arg(table),
                            {ArchiveRowids(*list), subject});
}

// ---- Reply links ----

void MessageThreading::ReplyTo(DbConnection& data, const LightModelPtr& lm, const QString& messageId) {
  if (!lm) return;
  const StoreAccountPtr account = owner_.account();
  // Only messages sent from the account's own address count as answers; the comparison ignores
  // case.
  if (!account || lm->GetMail().toLower() != account->mail().toLower()) return;
  const DetailPtr d = lm->extReal();
  const QStringList inReplyTo = d->inReplyTo.get().value_or(QStringList());
  // Of several In-Reply-To ids only the first counts. The key is set even when no Reply row
  // follows, and ReplyLinksFor reads it from the detail, so this has to run before it.
  d->inReplykey.set(inReplyTo.isEmpty() ? QString() : inReplyTo.first());
  const QString key = d->inReplykey.get();
  if (messageId.isEmpty() || key.isEmpty()) return;
  if (!data.executeUpdate(
          QStringLiteral("insert into %1 (messageidReplied, messageidReply) values (?,?)").arg(StoreSchema::kReply),
          {key, messageId})) {
    logError(QStringLiteral("Cannot inser in messagereply"));
  }
}

void MessageThreading::ReplyTo(const LightModelPtr& lm, const QString& messageId) {
  const DbQuillPtr data = owner_.store().dbData();
  if (!lm || !data) return;
  data->inDatabase([&](DbConnection* db) {
    if (db) ReplyTo(*db, lm, messageId);
  });
}

// Looks in both directions, since answer and original may arrive in either order. An answer stored
// as row 20 to row 8 gives a link that marks row 8 with 20; if the original comes later as row 25,
// the Reply table leads to row 20 and row 25 is marked with it.
QList<MessageThreading::ReplyLink> MessageThreading::ReplyLinksFor(DbConnection& data, LightModel& lm,
                                                                   const QString& messageId) {
  QList<ReplyLink> links;
  const DetailPtr d = lm._realExt();
  const QString key = d ? d->inReplykey.get() : QString();
  if (!key.isEmpty()) {
    const qint64 answered = MessageIntake::GetRowIdForMessageId(data, key);
    if (answered > 0) links << ReplyLink{answered, lm.rowid(), true};
  }
  if (!messageId.isEmpty()) {
    QStringList replies;
    DbCursor c = data.executeQuery(
        QStringLiteral("select messageidReply from %1 where messageidReplied = ?").arg(StoreSchema::kReply), {messageId});
    while (c.isValid() && c.next()) replies << c.stringForColumn(0);
    c.close();
    // With two or more recorded answers no link is made from this side.
    if (replies.size() == 1 && !replies.first().isEmpty()) {
      const qint64 reply = MessageIntake::GetRowIdForMessageId(data, replies.first());
      if (reply > 0) links << ReplyLink{lm.rowid(), reply, false};
    }
  }
  return links;
}

// A link that cannot be written is logged and makes the result false, while the others still go
// on. An empty list is a success.
bool MessageThreading::ApplyReplyLinks(const QList<ReplyLink>& links) {
  const DbMultiPtr messages = owner_.store().dbMultiMessage();
  bool all = true;
  for (const ReplyLink& link : links) {
    if (messages && messages->Generic(QStringLiteral("update %1 set repliedByRowid = ? where idx = ?").arg(messages->name()),
                                      {link.repliedByRowid, link.rowid}, link.rowid)) {
      // Done after the row has changed, so that a detail loaded from then on reads the new value.
      owner_.details().CleanPartialFromCache(link.rowid);
      continue;
    }
    all = false;
    logError(link.answeredRow
                 ? QStringLiteral("Cannot update repliedByRowid field inserting a message the is a reply")
                 : QStringLiteral("Cannot update repliedByRowid field inserting a message that was replid"));
  }
  return all;
}

void MessageThreading::UpdateReplyTo(const LightModelPtr& lm, const QString& messageId) {
  const DbQuillPtr data = owner_.store().dbData();
  if (!lm || !data) return;
  QList<ReplyLink> links;
  data->inDatabase([&](DbConnection* db) {
    if (db) links = ReplyLinksFor(*db, *lm, messageId);
  });
  // The links are read inside the Data.db block and written to the shards after it.
  ApplyReplyLinks(links);
}

}  // namespace skylark
