// The full-text search rows and queries of an account.
#include "store/FullTextSearch.h"

#include <QElapsedTimer>
#include <QMap>

#include <condition_variable>
#include <utility>

#include "core/Const.h"
#include "core/HtmlText.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "core/QuillString.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadPool.h"
#include "store/BodyStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbSearchNg.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {
const QString kSearchColumns = QStringLiteral("into %1 (docid, idx, subject, body, fromxnamex, fromx, tox, ccx, att) "
                                              "values (?,?,?,?,?,?,?,?,?)")
                                   .arg(StoreSchema::kSearch);
const QString kInsertSearch = QStringLiteral("insert ") + kSearchColumns;
// The catch-up may have read a message's stored row before the intake queued the message's own
// search row, and written a stand-in under its docid: the own row, which carries every body
// given to it while queued, takes its place.
const QString kReplaceSearch = QStringLiteral("insert or replace ") + kSearchColumns;

QString addressList(const QList<AddressPtr>& list) {
  QString out;
  for (const AddressPtr& a : list) {
    if (!a) continue;
    out += QLatin1Char(' ') + a->fullName() + QLatin1Char(' ') + a->mail().value_or(QString());
  }
  return quill::Trim(out);
}

// What the user typed as the words of one phrase: every character the index's tokenizer does
// not keep in a word (quotes, stars, brackets, colons, dashes: ASCII that is not a letter or a
// digit) becomes a space, so "O'Brien" is the phrase "o brien" the index holds, and nothing typed
// is ever read as query syntax.
QString phraseWords(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() < 0x80 && !c.isLetterOrNumber()) c = QLatin1Char(' ');
  }
  return out.simplified();
}
}  // namespace

SearchRow SearchRow::rawFromRecord(LightModel& lm) {
  SearchRow row;
  row.finished = false;
  row.idx = lm.rowid();
  row.subject = lm.subject().value_or(QString());
  row.html = lm.htmlBody();
  row.body = lm.plainBody();
  row.sender = lm.addr();
  row.toList = lm.to();
  row.ccList = lm.cc();
  row.att = lm.attachmentString();
  return row;
}

void SearchRow::finish() {
  if (finished) return;
  if (sender) {
    fromxnamex = quill::Trim(sender->fullName());
    fromx = quill::Trim(sender->mail().value_or(QString()));
    sender.reset();
  }
  if (!toList.isEmpty()) tox = addressList(std::exchange(toList, {}));
  if (!ccList.isEmpty()) ccx = addressList(std::exchange(ccList, {}));
  QString text;
  if (!html.isEmpty()) text = quill::flattenHtml(html);
  if (text.isEmpty()) text = body;
  body = text.toLower();
  subject = subject.toLower();
  fromxnamex = fromxnamex.toLower();
  fromx = fromx.toLower();
  tox = tox.toLower();
  ccx = ccx.toLower();
  att = att.toLower();
  html.clear();
  finished = true;
}

SearchRow SearchRow::fromRecord(LightModel& lm) {
  SearchRow row = rawFromRecord(lm);
  row.finish();
  return row;
}

FullTextSearch::FullTextSearch(DbMultiPtr searchSet, std::shared_ptr<const LogAccount> account, QString mail)
    : set_(std::move(searchSet)),
      account_(std::move(account)),
      mail_(std::move(mail)),
      indexQueue_(SerialQueue::create(QStringLiteral("search index ") + mail_, QueuePriority::Low)) {}

FullTextSearch::~FullTextSearch() { Flush(); }

QString FullTextSearch::safelowercasestring(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return QString();
  return value.toString().toLower();
}

QString FullTextSearch::cleanParticle(const std::optional<QString>& text) {
  if (!text) return QString();
  const QString words = phraseWords(*text);
  if (words.isEmpty()) return QString();
  // One character as a prefix is almost every word of every message: the query would take the
  // whole index and the list would load nearly all mail. A lone character is a whole word.
  if (words.size() == 1) return QStringLiteral("\"%1\"").arg(words).toLower();
  return QStringLiteral("\"%1*\"").arg(words).toLower();
}

QList<QPair<QString, QString>> FullTextSearch::QueryLivesForObj(const SearchTerm& term) {
  QList<QPair<QString, QString>> out;
  if (term.valueString.typeId() != QMetaType::QString) return out;
  const QString text = term.valueString.toString();
  if (phraseWords(text).isEmpty()) return out;
  const QString operand = cleanParticle(text);
  QStringList targets;
  if (term.plainText) {
    targets << StoreSchema::kSearch;
  } else {
    switch (term.type) {
      case 0: targets << StoreSchema::kSearch; break;
      case 2:
      case 3: targets << QStringLiteral("fromx") << QStringLiteral("fromxnamex"); break;
      case 8:
      case 9: targets << QStringLiteral("subject"); break;
      case 13:
      case 14: targets << QStringLiteral("att"); break;
      case 17: targets << QStringLiteral("tox"); break;
      case 18: targets << QStringLiteral("ccx"); break;
      case 19: targets << QStringLiteral("fromx") << QStringLiteral("tox") << QStringLiteral("ccx"); break;
      case 20: targets << QStringLiteral("body"); break;
      default: break;
    }
  }
  for (const QString& target : targets) out.append({target, operand});
  return out;
}

bool FullTextSearch::InsertSearchRow(DbConnection& shard, const SearchRow& row) {
  // docid is the message's row id, so later updates and deletes find the row by its key.
  return shard.executeUpdate(row.standIn ? kInsertSearch : kReplaceSearch, {row.idx, row.idx, row.subject, row.body, row.fromxnamex, row.fromx, row.tox, row.ccx,
                                             row.att});
}

bool FullTextSearch::InsertSearchRow(const SearchRow& row) {
  Flush();  // keeps the rows of one shard in the order they were stored
  const DbQuillPtr shard = set_ ? set_->dbForRowId(row.idx) : nullptr;
  bool ok = false;
  if (shard) {
    shard->inDatabase([&](DbConnection* db) { ok = db && InsertSearchRow(*db, row); });
  }
  return ok;
}

bool FullTextSearch::InsertInSearch(LightModel& lm) {
  const SearchRow row = SearchRow::fromRecord(lm);
  const bool ok = InsertSearchRow(row);
  if (!ok) {
    LogController::sharedcontroller().Log(
        QStringLiteral("Cannot Insert Search in ADDMessages message %1 %2").arg(lm.messageId()).arg(lm.rowid()), LogErrorLevel,
        OpDatabase, std::nullopt, account_.lock());
  }
  return ok;
}

bool FullTextSearch::UpdateSearchBody(DbConnection& shard, qint64 rowid, const QString& body) {
  const QString lowered = safelowercasestring(body);
  if (!shard.executeUpdate(QStringLiteral("update %1 set body = ? where docid = ?").arg(StoreSchema::kSearch), {lowered, rowid})) {
    return false;
  }
  if (shard.changes() > 0) return true;
  // Rows written by other versions may have a docid of their own: find them by the idx column.
  return shard.executeUpdate(QStringLiteral("update %1 set body = ? where idx = ?").arg(StoreSchema::kSearch), {lowered, rowid});
}

bool FullTextSearch::UpdateSearchBody(qint64 rowid, const QString& body) {
  bool bodyQueued = false;
  {
    std::lock_guard lock(mutex_);
    bodyQueued = pendingBodies_.contains(rowid) || bodiesInFlight_ > 0;
  }
  // A text queued earlier must not land after this one.
  if (bodyQueued) Flush();
  if (queued(rowid)) {
    std::unique_lock lock(mutex_);
    bool patched = false;
    for (SearchRow& row : pending_) {
      if (row.idx != rowid) continue;
      row.finish();
      row.body = safelowercasestring(body);
      patched = true;
    }
    if (patched) return true;
    lock.unlock();
    Flush();  // the row is being written: update it once it is there
  }
  const DbQuillPtr shard = set_ ? set_->existingDbForRowId(rowid) : nullptr;
  bool ok = false;
  if (shard) shard->inDatabase([&](DbConnection* db) { ok = db && UpdateSearchBody(*db, rowid, body); });
  return ok;
}

bool FullTextSearch::DeleteSearchRow(DbConnection& shard, qint64 rowid) {
  if (!shard.executeUpdate(QStringLiteral("delete from %1 where docid = ?").arg(StoreSchema::kSearch), {rowid})) return false;
  if (shard.changes() > 0) return true;
  return shard.executeUpdate(QStringLiteral("delete from %1 where idx = ?").arg(StoreSchema::kSearch), {rowid});
}

bool FullTextSearch::DeleteSearchRow(qint64 rowid) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = pendingBodies_.constFind(rowid); it != pendingBodies_.cend()) {
      if (*it) pendingBodyChars_ -= (*it)->size();
      pendingBodies_.erase(it);
    }
  }
  if (queued(rowid)) {
    std::unique_lock lock(mutex_);
    const qsizetype before = pending_.size();
    pending_.removeIf([&](const SearchRow& row) { return row.idx == rowid; });
    const qsizetype dropped = before - pending_.size();
    if (dropped > 0) {
      writtenSeq_ += quint64(dropped);
      if ((queuedRowids_[rowid] -= dropped) <= 0) queuedRowids_.remove(rowid);
    }
    const bool inFlight = queuedRowids_.contains(rowid);
    lock.unlock();
    written_.notify_all();
    if (inFlight) Flush();
  }
  const DbQuillPtr shard = set_ ? set_->existingDbForRowId(rowid) : nullptr;
  bool ok = true;  // no shard: no row
  if (shard) shard->inDatabase([&](DbConnection* db) { ok = db && DeleteSearchRow(*db, rowid); });
  return ok;
}

// ---- The indexing queue ----

void FullTextSearch::Enqueue(QList<SearchRow> rows) {
  if (rows.isEmpty()) return;
  {
    std::lock_guard lock(mutex_);
    // A stand-in checked for a queued row before the intake queued the message's own: the own
    // row is the one to write, and its bodies were given to it alone.
    rows.removeIf([&](const SearchRow& row) { return row.standIn && queuedRowids_.contains(row.idx); });
    if (rows.isEmpty()) return;
    for (SearchRow& row : rows) {
      ++queuedRowids_[row.idx];
      pending_.append(std::move(row));
    }
    enqueuedSeq_ += quint64(rows.size());
    QElapsedTimer now;
    now.start();
    marks_.emplace_back(enqueuedSeq_, now);
    scheduleLocked();
  }
}

void FullTextSearch::SetBodies(DbMultiPtr bodies) {
  std::lock_guard lock(mutex_);
  bodies_ = std::move(bodies);
}

void FullTextSearch::EnqueueBodies(QList<QPair<qint64, QString>> bodies) {
  if (bodies.isEmpty()) return;
  std::lock_guard lock(mutex_);
  for (auto& [rowid, text] : bodies) {
    auto it = pendingBodies_.find(rowid);
    if (it != pendingBodies_.end() && *it) pendingBodyChars_ -= (*it)->size();
    std::optional<QString> kept;
    if (pendingBodyChars_ + text.size() <= kQueuedBodyChars) {
      pendingBodyChars_ += text.size();
      kept = std::move(text);
    }
    if (it != pendingBodies_.end()) *it = std::move(kept);
    else pendingBodies_.insert(rowid, std::move(kept));
  }
  scheduleLocked();
}

void FullTextSearch::scheduleLocked() {
  if (scheduled_) return;
  scheduled_ = true;
  indexQueue_->async([this] { drain(); });
}

qsizetype FullTextSearch::PendingCount() const {
  std::lock_guard lock(mutex_);
  qsizetype n = 0;
  for (qsizetype c : queuedRowids_) n += c;
  return n;
}

bool FullTextSearch::queued(qint64 rowid) const {
  std::lock_guard lock(mutex_);
  return queuedRowids_.contains(rowid);
}

void FullTextSearch::drain() {
  for (;;) {
    QList<SearchRow> rows;
    QList<QPair<qint64, std::optional<QString>>> updates;  // bodies of rows already written
    qsizetype patched = 0;
    {
      std::lock_guard lock(mutex_);
      // Thousands of rows per transaction keep the index's merges few, and a cap keeps a search
      // from waiting long behind one transaction on its shard.
      if (pending_.size() <= kRowsPerTransaction) {
        rows.swap(pending_);
      } else {
        rows = pending_.mid(0, kRowsPerTransaction);
        pending_.remove(0, kRowsPerTransaction);
      }
      if (!pendingBodies_.isEmpty()) {
        QHash<qint64, SearchRow*> taken;
        for (SearchRow& row : rows) taken.insert(row.idx, &row);
        for (auto it = pendingBodies_.begin(); it != pendingBodies_.end();) {
          SearchRow* row = taken.value(it.key());
          if (row && it.value()) {
            // The row is written once, with its body.
            row->finish();
            row->body = it.value()->toLower();
            ++patched;
          } else if (!row && queuedRowids_.contains(it.key())) {
            ++it;  // its row is queued behind this transaction's rows
            continue;
          } else if (updates.size() < kBodiesPerTransaction) {
            updates.append({it.key(), std::move(it.value())});  // after the rows, in this turn
          } else {
            ++it;
            continue;
          }
          it = pendingBodies_.erase(it);
        }
        pendingBodyChars_ = 0;
        for (const std::optional<QString>& text : std::as_const(pendingBodies_))
          if (text) pendingBodyChars_ += text->size();
        bodiesInFlight_ = updates.size();
      }
      if (rows.isEmpty() && updates.isEmpty() && patched == 0) {
        scheduled_ = false;
        return;
      }
    }
    written_.notify_all();  // room for more bodies
    try {
      writeRows(rows);
      writeBodies(updates);
    } catch (const std::exception& e) {
      LogController::sharedcontroller().LogException(QStringLiteral("SearchIndex"), e, OpDatabase, account_.lock());
    }
    {
      std::lock_guard lock(mutex_);
      for (const SearchRow& row : rows) {
        auto it = queuedRowids_.find(row.idx);
        if (it != queuedRowids_.end() && --it.value() <= 0) queuedRowids_.erase(it);
      }
      bodiesInFlight_ = 0;
      writtenSeq_ += quint64(rows.size());
      while (!marks_.empty() && marks_.front().first <= writtenSeq_) marks_.pop_front();
    }
    written_.notify_all();
  }
}

void FullTextSearch::writeBodies(QList<QPair<qint64, std::optional<QString>>>& bodies) {
  if (!set_ || bodies.isEmpty()) return;
  QMap<qint64, QList<QPair<qint64, std::optional<QString>>*>> byShard;
  for (auto& b : bodies) {
    const qint64 rid = DbMulti::ridFromRowId(b.first, set_->bunch());
    if (rid >= 0) byShard[rid] << &b;
  }
  DbMultiPtr bodySet;
  {
    std::lock_guard lock(mutex_);
    bodySet = bodies_;
  }
  for (auto g = byShard.cbegin(); g != byShard.cend(); ++g) {
    const DbQuillPtr shard = set_->existingDbForRid(g.key());
    if (!shard) continue;  // no shard: no row to give a body
    if (!hot_.contains(shard.get())) {
      shard->SetCacheSize(kIndexCachePages);
      hot_.insert(shard.get());
    }
    // Texts let go while queued are made again from the stored bodies, one read per shard.
    QVariantList reread;
    for (const auto* b : g.value())
      if (!b->second) reread << b->first;
    QHash<qint64, QString> madeAgain;
    if (!reread.isEmpty() && bodySet) {
      if (const DbQuillPtr body = bodySet->existingDbForRid(g.key())) {
        const QStringList marks(reread.size(), QStringLiteral("?"));
        for (const DbRow& row : body->Select(QStringLiteral("select idx, plainBody, htmlBody from %1 where idx in (%2)")
                                                 .arg(bodySet->name(), marks.join(QLatin1Char(','))),
                                             reread)) {
          const auto column = [&](const char* name) -> std::optional<QString> {
            const QVariant v = row.value(QLatin1String(name));
            return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
          };
          const std::optional<QString> plain = column("plainBody");
          // What the row shows, as the writer's text was made (a row may store no HTML of its own).
          const QString shown = BodyStore::ShownHtml(plain, column("htmlBody")).value_or(QString());
          madeAgain.insert(row.value(QStringLiteral("idx")).toLongLong(),
                           BodyStore::SearchText(plain.value_or(QString()), shown.left(BodyStore::kSearchTextChars), std::nullopt));
        }
      }
    }
    // Each body's update rewrites its row's index entries, a few hundred microseconds for a long
    // text: a thousand in one transaction held the shard for 300 ms, and every search, every
    // removal a sync made and the next search rows waited behind it. Transactions of
    // kBodySliceMs at most keep the shard's waits short; a slice's commit costs little beside it.
    QList<qint64> failed;
    const auto& list = g.value();
    for (qsizetype next = 0; next < list.size();) {
      const qsizetype first = next;
      const bool committed = shard->inTransaction(QStringLiteral("SearchIndexBodies"), [&](DbConnection* db, bool*) {
        if (!db) {
          next = list.size();
          return;
        }
        QElapsedTimer slice;
        slice.start();
        QList<qint64> slip;
        while (next < list.size()) {
          const auto* b = list[next++];
          const auto again = madeAgain.constFind(b->first);
          if (!b->second && again == madeAgain.cend()) continue;  // no stored body (any more): nothing to index
          if (!UpdateSearchBody(*db, b->first, b->second ? *b->second : *again)) slip << b->first;
          if (slice.elapsed() >= kBodySliceMs) break;
        }
        failed << slip;
      });
      if (!committed) {
        // The slice's rows are failed, whichever of them had failed already.
        for (qsizetype i = first; i < next; ++i)
          if (!failed.contains(list[i]->first)) failed << list[i]->first;
      }
    }
    for (qint64 rowid : failed) {
      LogController::sharedcontroller().Log(QStringLiteral("Cannot Update Searches With Body message %1").arg(rowid), LogErrorLevel,
                                            OpDatabase, std::nullopt, account_.lock());
    }
  }
}

void FullTextSearch::writeRows(QList<SearchRow>& rows) {
  if (!set_) return;
  // Flattening and lower-casing happen here, off the intake's path.
  QMap<qint64, QList<SearchRow*>> byShard;
  for (SearchRow& row : rows) {
    row.finish();
    const qint64 rid = DbMulti::ridFromRowId(row.idx, set_->bunch());
    if (rid >= 0) byShard[rid] << &row;
  }
  for (auto g = byShard.cbegin(); g != byShard.cend(); ++g) {
    const DbQuillPtr shard = set_->dbForRid(g.key());
    if (!hot_.contains(shard.get())) {
      // Full-text segments are read back on every merge; the small default cache misses them.
      shard->SetCacheSize(kIndexCachePages);
      hot_.insert(shard.get());
    }
    QList<qint64> failed;
    const bool committed = shard->inTransaction(QStringLiteral("SearchIndex"), [&](DbConnection* db, bool*) {
      if (!db) return;
      for (const SearchRow* row : g.value()) {
        if (!InsertSearchRow(*db, *row)) failed << row->idx;
      }
    });
    if (!committed) {
      failed.clear();
      for (const SearchRow* row : g.value()) failed << row->idx;
    }
    for (qint64 rowid : failed) {
      LogController::sharedcontroller().Log(QStringLiteral("Cannot Insert Search in ADDMessages message %1 %2").arg(QString()).arg(rowid),
                                            LogErrorLevel, OpDatabase, std::nullopt, account_.lock());
    }
  }
}

void FullTextSearch::Flush() {
  if (indexQueue_->isCurrent()) {
    drain();
    return;
  }
  indexQueue_->sync([this] { drain(); });
}

void FullTextSearch::waitForOldRows() {
  std::unique_lock lock(mutex_);
  quint64 target = 0;
  for (const auto& [seq, when] : marks_) {
    if (seq > writtenSeq_ && when.elapsed() >= kSearchableAfterMs) target = seq;
  }
  if (target == 0) return;
  written_.wait(lock, [&] { return writtenSeq_ >= target; });
}

qsizetype FullTextSearch::CatchUp(const DbMultiPtr& messages, const DbMultiPtr& bodies, bool wait) {
  if (!messages || !set_) return 0;
  // The work may run after this call returned: it holds its counter, never the caller's stack.
  auto count = std::make_shared<std::atomic<qsizetype>>(0);
  auto work = [this, messages, bodies, count] {
    const auto shards = messages->dictdbs();
    for (auto it = shards.cbegin(); it != shards.cend(); ++it) {
      const qint64 rid = it.key();
      const DbQuillPtr shard = it.value();
      const DbRows top = shard->Select(QStringLiteral("select max(idx) as m from %1").arg(messages->name()));
      const qint64 maxIdx = top.value(0).value(QStringLiteral("m")).toLongLong();
      if (maxIdx <= 0) continue;
      qint64 from = rid * set_->bunch();
      if (const DbQuillPtr search = set_->existingDbForRid(rid)) {
        // The content table's key is the docid: its maximum is one look-up, not a scan.
        const DbRows rows = search->Select(QStringLiteral("select max(docid) as m from %1_content").arg(StoreSchema::kSearch));
        from = std::max(from, rows.value(0).value(QStringLiteral("m")).toLongLong());
      }
      if (maxIdx <= from) continue;
      QHash<qint64, QPair<QString, QString>> bodyOf;
      if (const DbQuillPtr body = bodies ? bodies->existingDbForRid(rid) : nullptr) {
        for (const DbRow& row : body->Select(QStringLiteral("select idx, plainBody, htmlBody from %1 where idx > ?").arg(bodies->name()), {from})) {
          const QString plain = row.value(QStringLiteral("plainBody")).toString();
          const QVariant html = row.value(QStringLiteral("htmlBody"));
          // A row without HTML shows its plain body escaped; only its searched lead is made.
          bodyOf.insert(row.value(QStringLiteral("idx")).toLongLong(),
                        {plain, html.typeId() == QMetaType::QString
                                    ? html.toString()
                                    : BodyStore::ShownHtml(plain.left(BodyStore::kSearchTextChars), std::nullopt).value_or(QString())});
        }
      }
      QList<SearchRow> rows;
      for (const DbRow& row : shard->Select(QStringLiteral("select idx, subject, senderAddr, tox, ccx, attachmentsInternal, "
                                                           "attachmentsExternal from %1 where idx > ? order by idx")
                                                .arg(messages->name()),
                                            {from})) {
        const qint64 rowid = row.value(QStringLiteral("idx")).toLongLong();
        if (queued(rowid)) continue;
        SearchRow out;
        out.finished = false;
        out.standIn = true;
        out.idx = rowid;
        out.subject = row.value(QStringLiteral("subject")).toString();
        const auto bodyIt = bodyOf.constFind(rowid);
        if (bodyIt != bodyOf.cend()) {
          out.body = bodyIt->first;
          out.html = bodyIt->second;
        }
        out.sender = KeyedArchive::unarchiveObject<AddressModel>(row.value(QStringLiteral("senderAddr")).toByteArray());
        out.toList = UnarchiveAddresses(row.value(QStringLiteral("tox")).toByteArray()).value_or(QList<AddressPtr>());
        out.ccList = UnarchiveAddresses(row.value(QStringLiteral("ccx")).toByteArray()).value_or(QList<AddressPtr>());
        QStringList names;
        for (const char* column : {"attachmentsInternal", "attachmentsExternal"}) {
          for (const AttachmentPtr& a :
               UnarchiveAttachments(row.value(QLatin1String(column)).toByteArray()).value_or(QList<AttachmentPtr>())) {
            if (a) names << a->fileName();
          }
        }
        out.att = quill::Trim(names.join(QLatin1Char(' ')));
        rows << std::move(out);
      }
      *count += rows.size();
      Enqueue(std::move(rows));
    }
  };
  if (!wait) {
    indexQueue_->async(std::move(work));
    return 0;
  }
  indexQueue_->sync(work);
  Flush();
  return count->load();
}

QueryModelPtr FullTextSearch::SearchForSearchModels(const QList<SearchTerm>& terms, qint64 limit) {
  auto result = std::make_shared<QueryModel>();
  if (terms.isEmpty()) return result;
  // Each shard answers by docid (its own key, so no content row is read) unless it holds rows
  // whose docid differs from their idx column, found once when the shard was opened.
  QStringList groups[2];  // [0] by docid, [1] by the idx column
  QVariantList arguments;
  for (const SearchTerm& term : terms) {
    const auto entries = QueryLivesForObj(term);
    if (entries.isEmpty()) continue;
    QStringList parts[2];
    for (const auto& [target, operand] : entries) {
      // The operand travels as a bound argument: nothing the user types becomes SQL.
      parts[0] << QStringLiteral(" select docid from %1 where %2 match ? ").arg(StoreSchema::kSearch, target);
      parts[1] << QStringLiteral(" select idx from %1 where %2 match ? ").arg(StoreSchema::kSearch, target);
      arguments << operand;
    }
    for (int k = 0; k < 2; ++k) {
      QString group = parts[k].join(QStringLiteral(" UNION "));
      if (entries.size() > 1) group = QStringLiteral("select %1 from (").arg(k == 0 ? "docid" : "idx") + group + QStringLiteral(")");
      groups[k] << group;
    }
  }
  if (groups[0].isEmpty()) return result;
  QString statements[2];
  for (int k = 0; k < 2; ++k) {
    statements[k] = groups[k].join(QStringLiteral(" INTERSECT "));
    if (limit > 0) statements[k] += QStringLiteral(" limit %1").arg(limit);
  }
  if (Const::sharedConst().loggy()) SystemLog(kLogWordDebug, QStringLiteral("Search query:%1 %2").arg(statements[0], mail_));
  result->queryExecuted = true;
  QElapsedTimer timer;
  timer.start();
  waitForOldRows();

  const QList<DbQuillPtr> shards = set_ ? set_->dictdbs().values() : QList<DbQuillPtr>();
  auto runShard = [statements, arguments](const DbQuillPtr& shard) {
    const auto ng = std::dynamic_pointer_cast<DbSearchNg>(shard);
    const QString& statement = statements[ng && !ng->docidIsIdx() ? 1 : 0];
    QList<qint64> ids;
    shard->inDatabase([&](DbConnection* db) {
      if (!db) return;
      DbCursor cursor = db->executeQuery(statement, arguments);
      while (cursor.next()) {
        const QVariant v = cursor.valueForColumn(0);
        ids.append(v.typeId() == QMetaType::QString ? v.toString().toLongLong() : v.toLongLong());
      }
    });
    return ids;
  };
  result->ids = DbMulti::forEachShardInParallel<QList<qint64>>(shards, runShard, [](QList<qint64>& all, QList<qint64>&& part) {
    all += part;
  });
  if (Const::sharedConst().loggy()) {
    SystemLog(kLogWordDebug, QStringLiteral("Search Result  count:%1 time:%2 query:%3")
                                 .arg(result->ids.size())
                                 .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6)
                                 .arg(mail_));
  }
  return result;
}

}  // namespace skylark
