// One account's full-text search result: the matching message row ids, shard by shard, and
// whether a full-text statement ran at all (no condition means no full-text restriction).
#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

namespace skylark {

class QueryModel {
 public:
  QList<qint64> ids;                    // in shard finishing order; not sorted, not deduplicated
  QMap<qint64, QSet<qint64>> filter;    // account row id -> matching row ids, filled by the list
  bool queryExecuted = false;

  QString description() const;  // "QueryModel %@" with the filter
};

using QueryModelPtr = std::shared_ptr<QueryModel>;

}  // namespace skylark
