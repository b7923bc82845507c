// The account's full-text index over the FTS4 `Search` shards: writing a message's search row
// (docid = the message's row id), refreshing and removing it, and searching by tokens.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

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

// The eight columns of a message's search row, each already lower-cased.
struct SearchRow {
  qint64 idx = 0;
  QString subject, body, fromxnamex, fromx, tox, ccx, att;
  // From the record and its loaded detail (subject, bodies, sender, To, Cc, attachment names).
  static SearchRow fromRecord(LightModel& lm);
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

  // Writes the record's search row with docid = its row id. False (logged) when it failed.
  bool InsertInSearch(LightModel& lm);
  bool InsertSearchRow(const SearchRow& row);
  // Inside a transaction already open on the row's shard (the intake's batch).
  static bool InsertSearchRow(DbConnection& shard, const SearchRow& row);
  // Rewrites the body column by docid, falling back to the idx column for rows written otherwise.
  bool UpdateSearchBody(qint64 rowid, const QString& body);
  static bool UpdateSearchBody(DbConnection& shard, qint64 rowid, const QString& body);
  // Removes the row by docid, falling back to idx. True also when there was no row.
  bool DeleteSearchRow(qint64 rowid);
  static bool DeleteSearchRow(DbConnection& shard, qint64 rowid);

  // Tokens AND-ed, the columns of one token OR-ed; every shard in parallel. limit <= 0: none;
  // the limit applies to each shard.
  QueryModelPtr SearchForSearchModels(const QList<SearchTerm>& terms, qint64 limit = 0);

  const DbMultiPtr& searchSet() const { return set_; }

 private:
  DbMultiPtr set_;
  std::weak_ptr<const LogAccount> account_;  // the account owns this object
  QString mail_;
};

}  // namespace skylark
