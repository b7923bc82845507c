// The account's full-text index over the FTS4 `Search` shards: writing a message's search row
// (docid = the message's row id) through an indexing queue off the intake's path, refreshing and
// removing it, and searching by tokens.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <QElapsedTimer>
#include <QHash>

#include <QSet>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "model/LightModel.h"
#include "store/DbMulti.h"
#include "store/QueryModel.h"

namespace skylark {

// One search token: a plain text, or a token of the search field with its type code and value.
struct SearchTerm {
  bool plainText = true;
  qint64 type = 0;
  QVariant valueString;  // a QString for a usable token

  static SearchTerm text(const QString& t) { return {true, 0, t}; }
  static SearchTerm token(qint64 type, const QVariant& value) { return {false, type, value}; }
};

class SerialQueue;

// The eight columns of a message's search row, each already lower-cased once finish() has run.
struct SearchRow {
  qint64 idx = 0;
  QString subject, body, fromxnamex, fromx, tox, ccx, att;
  QString html;           // until finish(): the HTML body, flattened into `body` when not empty
  // Until finish(): the sender, To and Cc, whose names and addresses become fromxnamex, fromx, tox
  // and ccx on the indexing queue instead of the intake's path.
  AddressPtr sender;
  QList<AddressPtr> toList, ccList;
  bool finished = true;
  // Made by the catch-up from the stored rows, standing in for a row the intake never queued:
  // it yields to the message's own row, queued or written, which takes its place.
  bool standIn = false;
  // From the record and its loaded detail (subject, bodies, sender, To, Cc, attachment names).
  static SearchRow fromRecord(LightModel& lm);
  // The same texts taken as they are, to be flattened and lower-cased later by finish(): cheap
  // enough for the intake's path.
  static SearchRow rawFromRecord(LightModel& lm);
  void finish();
};

class FullTextSearch {
 public:
  // The Search shard set of the account; the owner of the log lines.
  FullTextSearch(DbMultiPtr searchSet, std::shared_ptr<const LogAccount> account, QString mail = {});

  // Full Unicode lower-casing; "" for a value that is not text.
  static QString safelowercasestring(const QVariant& value);
  // The MATCH operand of a text: trimmed, every ' and " removed, as a phrase whose last word is
  // a prefix ("ann smi*"), lower-cased. Bound as a parameter, never pasted into the statement.
  // "" for a missing text.
  static QString cleanParticle(const std::optional<QString>& text);
  // MATCH target (column, or "Search" for the whole row) -> operand; empty for no condition.
  static QList<QPair<QString, QString>> QueryLivesForObj(const SearchTerm& term);

  ~FullTextSearch();
  FullTextSearch(const FullTextSearch&) = delete;
  FullTextSearch& operator=(const FullTextSearch&) = delete;

  // Writes the record's search row with docid = its row id. False (logged) when it failed.
  bool InsertInSearch(LightModel& lm);

  // ---- The indexing queue ----
  // Queues stored messages' rows; they are written in this order, in one transaction per shard
  // for everything queued meanwhile, on the queue's own thread. A message's own row replaces a
  // stand-in written before it; a stand-in whose message has a row queued is dropped.
  void Enqueue(QList<SearchRow> rows);
  // Waits until every row queued so far is written.
  void Flush();
  // Rows queued and not yet written.
  qsizetype PendingCount() const;
  // Indexes what a shard's Message rows hold beyond its Search rows (a stop between the message
  // rows' commit and their search rows'), from the Message and Body rows. Runs on the indexing
  // queue; `wait` waits for it. Answers the rows queued when it waits, else 0 (they are not
  // known yet).
  qsizetype CatchUp(const DbMultiPtr& messages, const DbMultiPtr& bodies, bool wait = false);
  // How long a search may miss a stored message: rows queued longer ago are written first.
  static constexpr qint64 kSearchableAfterMs = 1000;
  bool InsertSearchRow(const SearchRow& row);
  // Inside a transaction already open on the row's shard (the intake's batch). A stand-in fails
  // where the message has a row; the message's own row replaces any.
  static bool InsertSearchRow(DbConnection& shard, const SearchRow& row);
  // Rewrites the body column by docid, falling back to the idx column for rows written otherwise.
  // A row still queued is written first.
  bool UpdateSearchBody(qint64 rowid, const QString& body);
  // The same for many stored bodies, without waiting for the index: a row still queued takes its
  // text before it is written, the others are rewritten on the indexing queue after the rows
  // queued before them, at most kBodiesPerTransaction in one turn, each shard's in transactions
  // of kBodySliceMs at most. A later text of a row replaces an earlier one still queued. Beyond
  // kQueuedBodyChars of texts waiting, a row keeps only its id and its text is made again from
  // the stored body when its turn comes
  // (the bodies set by SetBodies): the caller never waits, and the queue's memory stays bounded.
  // A search does not wait for these texts (it finds the message by its other columns).
  void EnqueueBodies(QList<QPair<qint64, QString>> bodies);
  static constexpr qsizetype kQueuedBodyChars = qsizetype(8) << 20;
  static constexpr qsizetype kBodiesPerTransaction = 1000;
  // The longest a body's transaction holds its shard: the bodies taken in one turn are written in
  // as many transactions as that takes.
  static constexpr qint64 kBodySliceMs = 50;
  // The account's Body shard set, read for the texts of rows that kept only their ids.
  void SetBodies(DbMultiPtr bodies);
  static bool UpdateSearchBody(DbConnection& shard, qint64 rowid, const QString& body);
  // Removes the row by docid, falling back to idx. True also when there was no row. A row still
  // queued is dropped from the queue.
  bool DeleteSearchRow(qint64 rowid);
  static bool DeleteSearchRow(DbConnection& shard, qint64 rowid);

  // Tokens AND-ed, the columns of one token OR-ed; every shard in parallel (inline when called on
  // a worker of the shared pool, which must not wait on tasks queued behind it). limit <= 0:
  // none; the limit applies to each shard. Finds every message queued at least
  // kSearchableAfterMs earlier.
  QueryModelPtr SearchForSearchModels(const QList<SearchTerm>& terms, qint64 limit = 0);

  const DbMultiPtr& searchSet() const { return set_; }

 private:
  void scheduleLocked();
  void drain();  // on the indexing queue
  void writeRows(QList<SearchRow>& rows);
  void writeBodies(QList<QPair<qint64, std::optional<QString>>>& bodies);
  bool queued(qint64 rowid) const;
  void waitForOldRows();

  DbMultiPtr set_;
  std::weak_ptr<const LogAccount> account_;  // the account owns this object
  QString mail_;

  std::shared_ptr<SerialQueue> indexQueue_;
  mutable std::mutex mutex_;
  std::condition_variable written_;
  QList<SearchRow> pending_;
  QHash<qint64, qsizetype> queuedRowids_;  // pending or being written -> how many times
  // Body texts not yet taken by the indexing queue; none: made again from the stored body.
  QHash<qint64, std::optional<QString>> pendingBodies_;
  DbMultiPtr bodies_;
  qsizetype pendingBodyChars_ = 0;
  qsizetype bodiesInFlight_ = 0;           // taken by the indexing queue, not yet written
  bool scheduled_ = false;
  QElapsedTimer oldestPending_;  // started when pending_ became non-empty
  quint64 enqueuedSeq_ = 0, writtenSeq_ = 0;
  std::deque<std::pair<quint64, QElapsedTimer>> marks_;  // enqueuedSeq_ after each Enqueue
  QSet<const DbQuill*> hot_;  // only touched on the indexing queue
  static constexpr qint64 kIndexCachePages = 2000;
  static constexpr qsizetype kRowsPerTransaction = 4000;
};

}  // namespace skylark
