// The full-text search rows and queries of an account.
#include "store/FullTextSearch.h"

#include <QElapsedTimer>

#include <condition_variable>

#include "core/Const.h"
#include "core/HtmlText.h"
#include "core/LogSink.h"
#include "core/QuillString.h"
#include "model/AddressModel.h"
#include "platform/foundation/ThreadPool.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {
const QString kInsertSearch = QStringLiteral("insert into %1 (docid, idx, subject, body, fromxnamex, fromx, tox, ccx, att) "
                                             "values (?,?,?,?,?,?,?,?,?)")
                                  .arg(StoreSchema::kSearch);

QString addressList(const QList<AddressPtr>& list) {
  QString out;
  for (const AddressPtr& a : list) {
    if (!a) continue;
    out += QLatin1Char(' ') + a->fullName() + QLatin1Char(' ') + a->mail().value_or(QString());
  }
  return quill::Trim(out);
}

QString withoutQuotes(const QString& text) {
  QString out = quill::Trim(text);
  out.remove(QLatin1Char('\''));
  out.remove(QLatin1Char('"'));
  return out;
}
}  // namespace

SearchRow SearchRow::fromRecord(LightModel& lm) {
  SearchRow row;
  row.idx = lm.rowid();
  row.subject = FullTextSearch::safelowercasestring(lm.subject().value_or(QString()));
  QString body;
  if (const QString html = lm.htmlBody(); !html.isEmpty()) body = quill::flattenHtml(html);
  if (body.isEmpty()) body = lm.plainBody();
  row.body = FullTextSearch::safelowercasestring(body);
  if (const AddressPtr sender = lm.addr()) {
    row.fromxnamex = FullTextSearch::safelowercasestring(quill::Trim(sender->fullName()));
    row.fromx = FullTextSearch::safelowercasestring(quill::Trim(sender->mail().value_or(QString())));
  }
  row.tox = FullTextSearch::safelowercasestring(addressList(lm.to()));
  row.ccx = FullTextSearch::safelowercasestring(addressList(lm.cc()));
  row.att = FullTextSearch::safelowercasestring(lm.attachmentString());
  return row;
}

FullTextSearch::FullTextSearch(DbMultiPtr searchSet, std::shared_ptr<const LogAccount> account, QString mail)
    : set_(std::move(searchSet)), account_(std::move(account)), mail_(std::move(mail)) {}

QString FullTextSearch::safelowercasestring(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return QString();
  return value.toString().toLower();
}

QString FullTextSearch::cleanParticle(const std::optional<QString>& text) {
  if (!text) return QString();
  return QStringLiteral("\"%1*\"").arg(withoutQuotes(*text)).toLower();
}

QList<QPair<QString, QString>> FullTextSearch::QueryLivesForObj(const SearchTerm& term) {
  QList<QPair<QString, QString>> out;
  if (term.valueString.typeId() != QMetaType::QString) return out;
  const QString text = term.valueString.toString();
  if (withoutQuotes(text).trimmed().isEmpty()) return out;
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
  return shard.executeUpdate(kInsertSearch, {row.idx, row.idx, row.subject, row.body, row.fromxnamex, row.fromx, row.tox, row.ccx,
                                             row.att});
}

bool FullTextSearch::InsertSearchRow(const SearchRow& row) {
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
  const DbQuillPtr shard = set_ ? set_->dbForRowId(rowid) : nullptr;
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
  const DbQuillPtr shard = set_ ? set_->dbForRowId(rowid) : nullptr;
  bool ok = false;
  if (shard) shard->inDatabase([&](DbConnection* db) { ok = db && DeleteSearchRow(*db, rowid); });
  return ok;
}

QueryModelPtr FullTextSearch::SearchForSearchModels(const QList<SearchTerm>& terms, qint64 limit) {
  auto result = std::make_shared<QueryModel>();
  if (terms.isEmpty()) return result;
  QStringList groups;
  QVariantList arguments;
  for (const SearchTerm& term : terms) {
    const auto entries = QueryLivesForObj(term);
    if (entries.isEmpty()) continue;
    QStringList parts;
    for (const auto& [target, operand] : entries) {
      // The operand travels as a bound argument: nothing the user types becomes SQL.
      parts << QStringLiteral(" select idx from %1 where %2 match ? ").arg(StoreSchema::kSearch, target);
      arguments << operand;
    }
    QString group = parts.join(QStringLiteral(" UNION "));
    if (entries.size() > 1) group = QStringLiteral("select idx from (") + group + QStringLiteral(")");
    groups << group;
  }
  if (groups.isEmpty()) return result;
  QString statement = groups.join(QStringLiteral(" INTERSECT "));
  if (limit > 0) statement += QStringLiteral(" limit %1").arg(limit);
  if (Const::sharedConst().loggy()) SystemLog(kLogWordDebug, QStringLiteral("Search query:%1 %2").arg(statement, mail_));
  result->queryExecuted = true;
  QElapsedTimer timer;
  timer.start();

  const QList<DbQuillPtr> shards = set_ ? set_->dictdbs().values() : QList<DbQuillPtr>();
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    QList<qint64> ids;
    qsizetype left = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->left = shards.size();
  auto runShard = [statement, arguments](const DbQuillPtr& shard) {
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
  if (shards.size() == 1) {
    shared->ids = runShard(shards.first());
    shared->left = 0;
  } else {
    for (const DbQuillPtr& shard : shards) {
      ThreadPool::shared().submit(QueuePriority::High, [shared, shard, runShard] {
        QList<qint64> ids = runShard(shard);
        std::lock_guard lock(shared->mutex);
        shared->ids += ids;
        if (--shared->left == 0) shared->done.notify_all();
      });
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->left == 0; });
  }
  result->ids = shared->ids;
  if (Const::sharedConst().loggy()) {
    SystemLog(kLogWordDebug, QStringLiteral("Search Result  count:%1 time:%2 query:%3")
                                 .arg(result->ids.size())
                                 .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6)
                                 .arg(mail_));
  }
  return result;
}

}  // namespace skylark
