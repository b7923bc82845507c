// The log window's rows: the store's ends and the filter's ids read on the reader queue, pages of
// rows read ahead into a bounded cache, applied on the main thread.
#include "logs/LogTableModel.h"

#include <QDateTime>
#include <QStringList>

#include "core/LogController.h"
#include "core/QuillDate.h"
#include "logs/LogStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"

namespace skylark {

namespace {

// Presents the stored log newest first without loading it whole: a refresh reads the lowest and
// highest ids, or under a filter the list of matching ids, and a row number becomes an id by
// subtraction or through that list. Rows are read a page at a time when one is drawn that the
// cache lacks. Database work runs on the reader queue and its results are applied on the main
// thread. Each refresh takes a new generation number, and a snapshot or page carrying an older one
// is thrown away, so rows of two filters never mix.
constexpr auto kColumns = "id, sessionx, typex, codex, datex, accx, versionx, logx";

// The rows of `ids` (whole numbers, written into the statement), kept by id in any order, with
// their cells' texts.
void readRows(DbConnection* c, const QList<qint64>& ids, QList<ShownLogRow>* rows, QList<qint64>* found) {
  if (ids.isEmpty()) return;
  QStringList list;
  for (qint64 id : ids) list << QString::number(id);
  // The rows come in the database's order and deleted ids are simply absent, so found records the
  // id of each: found[i] belongs to rows[i]. Asking for 9, 8 and 7 with 8 deleted gives two
  // entries in both lists.
  DbCursor cursor = c->executeQuery(QStringLiteral("select %1 from Log where id in (%2)").arg(QLatin1String(kColumns), list.join(u',')));
  while (cursor.next()) {
    *found << cursor.int64ForColumn(0);
    // The positions follow kColumns, with the id at 0; a change to one must be made in the other.
    LogRow row{cursor.int64ForColumn(1), cursor.int64ForColumn(2), cursor.int64ForColumn(3), cursor.int64ForColumn(4),
               cursor.stringForColumn(5),  cursor.stringForColumn(6), cursor.stringForColumn(7)};
    // Made before the row is moved away, and here on the reader so that drawing formats nothing.
    QStringList texts = LogTableModel::cellTexts(row);
    *rows << ShownLogRow{std::move(row), std::move(texts)};
  }
}

// The reader's view of the file; none while the writer has not opened it.
std::shared_ptr<DbQuill> databaseOf(const std::weak_ptr<LogStore>& store) {
  // The store is locked only for this call; the returned pointer keeps the database itself alive
  // during the read.
  const auto s = store.lock();
  const auto db = s ? s->database() : nullptr;
  return db && db->openError().ok() ? db : nullptr;
}

qint64 oneNumber(DbConnection* c, const QString& sql) {
  DbCursor cursor = c->executeQuery(sql);
  return cursor.next() ? cursor.int64ForColumn(0) : 0;
}

}  // namespace

std::shared_ptr<LogTableModel> LogTableModel::create(std::weak_ptr<LogStore> store, qint64 session) {
  std::shared_ptr<LogTableModel> model(new LogTableModel(std::move(store), session));
  // Must follow construction, since weak_from_this() is empty until a shared pointer owns the
  // model.
  model->refresh();
  return model;
}

LogTableModel::LogTableModel(std::weak_ptr<LogStore> store, qint64 session)
    : store_(std::move(store)), session_(session), reader_(SerialQueue::create(QStringLiteral("log reader"), QueuePriority::Default)) {}

const QList<qint64>& LogTableModel::levels() {
  // The leading 0 stands for no filter, as refresh() reads it.
  static const QList<qint64> l{0, LogDebug, LogInfoLevel, LogWarning, LogErrorLevel};
  return l;
}

const QList<qint64>& LogTableModel::codes() {
  static const QList<qint64> c{10000, 10001, 10003, 10004, 10005, 10008, 10014, 10009,
                               10010, 10011, 10012, 10013, 30000, 20003, 60000, 40000};
  return c;
}

QString LogTableModel::levelText(qint64 level) {
  switch (level) {
    case LogDebug: return QStringLiteral("Debug");
    case LogInfoLevel: return QStringLiteral("Info");
    case LogWarning: return QStringLiteral("Warning");
    case LogErrorLevel: return QStringLiteral("Error");
    default: return {};
  }
}

QStringList LogTableModel::cellTexts(const LogRow& r) {
  // A text's place is its column, so the empty first and last ones must stay. The message is
  // copied before its breaks are replaced, and the row keeps the original.
  return {QString(),
          levelText(r.typex),
          QString::number(r.sessionx),
          r.versionx,
          quill::logDate(QDateTime::fromSecsSinceEpoch(r.datex)),
          // One line a row: a line break in a server's answer would hide the rest of the text.
          QString(r.logx).replace(u'\n', u' ').replace(u'\r', u' '),
          QString::number(r.codex),
          r.accx,
          QString()};
}

QString LogTableModel::cleanQuestion(qint64 count) {
  return count == 1 ? QStringLiteral("Delete all 1 log entry?") : QStringLiteral("Delete all %1 log entries?").arg(count);
}

QString LogTableModel::cleanedText(qint64 deleted) {
  // clean() reports a failure as -1, while 0 is a success that deleted nothing.
  if (deleted < 0) return QStringLiteral("The log entries could not be deleted.");
  return deleted == 1 ? QStringLiteral("1 log entry deleted.") : QStringLiteral("%1 log entries deleted.").arg(deleted);
}

qsizetype LogTableModel::rowCount() const {
  if (filtered_) return qsizetype(ids_.size());
  // Unfiltered ids are taken to run without gaps: oldest 101 and newest 350 make 250 rows.
  return newest_ >= oldest_ ? qsizetype(newest_ - oldest_ + 1) : 0;
}

qint64 LogTableModel::idAt(qsizetype row) const {
  if (row < 0 || row >= rowCount()) return -1;
  // Row 0 is the newest: with newest 350, row 10 is id 340.
  return filtered_ ? ids_[size_t(row)] : newest_ - row;
}

void LogTableModel::setLevel(qint64 level) {
  // The rows shown stay those of the last snapshot until the new one is applied, because
  // rowCount() and idAt() go by filtered_ and not by level_.
  level_ = level;
  refresh();
}

void LogTableModel::setCode(qint64 code) {
  code_ = code;
  refresh();
}

void LogTableModel::refresh() {
  const quint64 generation = ++generation_;
  ++pendingReads_;
  std::weak_ptr<LogTableModel> weak = weak_from_this();
  // Level and code are copied into the task, as the main thread may change them while it runs.
  reader_->async([weak, store = store_, level = level_, code = code_, generation] {
    Snapshot snap;
    if (const auto db = databaseOf(store)) {
      db->inDatabase([&](DbConnection* c) {
        if (!c) return;
        // Two statements: a lone min() or max() of the key is read at the index's end.
        snap.newest = oneNumber(c, QStringLiteral("select max(id) from Log"));
        // An empty log gets newest 0 and oldest 1, which rowCount() turns into 0 rows.
        snap.oldest = snap.newest > 0 ? oneNumber(c, QStringLiteral("select min(id) from Log")) : 1;
        QList<qint64> first;
        if (level == 0 && code == 0) {
          for (qint64 id = snap.newest; id >= snap.oldest && first.size() < kPage; --id) first << id;
        } else {
          snap.filtered = true;
          // Rows written after the count are left for the next refresh, as unfiltered ones are.
          QString sql = QStringLiteral("select id from Log where id <= ?");
          QVariantList args{snap.newest};
          // Clause and argument are added together, since the question marks are bound in the
          // order they appear.
          if (level) sql += QStringLiteral(" and typex = ?"), args << level;
          if (code) sql += QStringLiteral(" and codex = ?"), args << code;
          DbCursor cursor = c->executeQuery(sql + QStringLiteral(" order by id desc"), args);
          while (cursor.next()) snap.ids.push_back(cursor.int64ForColumn(0));
          for (std::size_t i = 0; i < snap.ids.size() && first.size() < kPage; ++i) first << snap.ids[i];
        }
        // The first page comes with the snapshot, so the top of the table can be drawn right after
        // the reload without another trip.
        if (snap.newest > 0) readRows(c, first, &snap.firstRows, &snap.firstIds);
      });
    } else if (level || code) {
      // Without a database a filtered view is an empty id list, hence no rows.
      snap.filtered = true;
    }
    MainQueue::shared()->async([weak, snap = std::move(snap), generation]() mutable {
      const auto self = weak.lock();
      if (!self) return;
      // Counted down before the generation check, so an outdated result still settles its count.
      --self->pendingReads_;
      if (generation != self->generation_) return;
      self->oldest_ = snap.oldest;
      self->newest_ = snap.newest;
      self->filtered_ = snap.filtered;
      self->ids_ = std::move(snap.ids);
      self->cache_.clear();
      self->pages_.clear();
      // Page numbers now mean other rows, so each must be open to asking again.
      self->asked_.clear();
      if (!snap.firstIds.isEmpty()) self->keep(0, std::move(snap.firstRows), std::move(snap.firstIds));
      self->notify(true);
    });
  });
}

// The pointer leads into the cache, which a later refresh or arriving page may change: use it at
// once and don't keep it.
const ShownLogRow* LogTableModel::shownAt(qsizetype row) {
  const qint64 id = idAt(row);
  if (id < 0) return nullptr;
  if (const auto it = cache_.constFind(id); it != cache_.constEnd()) return &*it;
  askPage(row / kPage);
  return nullptr;
}

void LogTableModel::askPage(qsizetype page) {
  if (asked_.contains(page)) return;
  // Marked before the read returns, so repeated draws of a blank row queue one read and not one
  // each.
  asked_.insert(page);
  QList<qint64> ids;
  // The ids are settled here on the main thread; the last page may be short. Were kPage 100, page
  // 2 of 250 rows would hold rows 200 to 249.
  for (qsizetype r = page * kPage; r < std::min(rowCount(), (page + 1) * kPage); ++r) ids << idAt(r);
  if (ids.isEmpty()) return;
  ++pendingReads_;
  std::weak_ptr<LogTableModel> weak = weak_from_this();
  reader_->async([weak, store = store_, ids, page, generation = generation_] {
    QList<ShownLogRow> rows;
    QList<qint64> found;
    if (const auto db = databaseOf(store)) {
      db->inDatabase([&](DbConnection* c) {
        if (c) readRows(c, ids, &rows, &found);
      });
    }
    MainQueue::shared()->async([weak, generation, page, rows = std::move(rows), found = std::move(found)]() mutable {
      if (const auto self = weak.lock()) self->cache(generation, page, std::move(rows), std::move(found));
    });
  });
}

void LogTableModel::cache(quint64 generation, qsizetype page, QList<ShownLogRow> rows, QList<qint64> ids) {
  --pendingReads_;
  if (generation != generation_) return;
  keep(page, std::move(rows), std::move(ids));
  notify(false);
}

void LogTableModel::keep(qsizetype page, QList<ShownLogRow> rows, QList<qint64> ids) {
  // The cache stays bounded: the page read first goes first; a row of it is read again when drawn.
  while (!pages_.empty() && cache_.size() + rows.size() > kMostCached) {
    for (qint64 id : pages_.front()) cache_.remove(id);
    pages_.pop_front();
    // pages_ holds ids and not page numbers, so the evicted page can't be unmarked alone and all
    // marks go.
    asked_.clear();
  }
  for (qsizetype i = 0; i < rows.size(); ++i) cache_.insert(ids[i], std::move(rows[i]));
  pages_.push_back(std::move(ids));
  // A page asked again later finds its rows in the cache; one deleted meanwhile stays empty.
  asked_.insert(page);
}

void LogTableModel::clean(std::function<void(qint64 deleted)> done) {
  // Rows written after the last snapshot survive: with 350 the newest shown, 351 and later stay.
  // The filter does not narrow the deletion.
  const qint64 upTo = newest_;
  ++pendingReads_;
  std::weak_ptr<LogTableModel> weak = weak_from_this();
  reader_->async([weak, store = store_, upTo, done = std::move(done)] {
    qint64 deleted = -1;
    if (const auto db = databaseOf(store)) {
      db->inDatabase([&](DbConnection* c) {
        if (c && c->executeUpdate(QStringLiteral("delete from Log where id <= ?"), {upTo})) deleted = c->changes();
      });
    }
    MainQueue::shared()->async([weak, deleted, done] {
      const auto self = weak.lock();
      if (!self) return;
      --self->pendingReads_;
      // This only queues the read, so done hears the count while the old rows are still in place.
      self->refresh();
      if (done) done(deleted);
    });
  });
}

void LogTableModel::notify(bool reloaded) {
  const auto listener = listener_.lock();
  if (!listener) return;
  // A reload may change the row count and every id; arriving rows only fill in texts for rows
  // already counted.
  if (reloaded) listener->reloaded();
  else listener->rowsArrived();
}

}  // namespace skylark
