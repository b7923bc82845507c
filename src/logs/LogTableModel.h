// The rows of the log window over the stored log, headless. Unfiltered, the rows are the
// contiguous id range of the store (only the oldest rows are ever dropped, and Clean drops them
// all), newest first, so row r is id newest - r and opening reads two ends of the key. A level or
// code filter is an id list built on the reader queue. Rows are read in pages ahead of the draw
// into a bounded cache, each with the texts its cells show, made there on the reader queue (a draw
// formats nothing); a row not read yet draws empty and is asked for, never waited on.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/LogRowSink.h"

namespace skylark {

class DispatchQueue;
class LogStore;

// A stored row and the texts of its cells, by column: mark, level, session, version, date,
// description (one line), code, account, info.
struct ShownLogRow {
  LogRow row;
  QStringList texts;
};

class LogTableModel final : public std::enable_shared_from_this<LogTableModel> {
 public:
  static constexpr qsizetype kPage = 60;
  static constexpr qsizetype kMostCached = 2'000;

  // What the window hears, on the main thread.
  struct Listener {
    virtual ~Listener() = default;
    virtual void reloaded() = 0;      // the count or the filter changed
    virtual void rowsArrived() = 0;   // a page asked for is in the cache
  };

  // Over the root's store; `session` marks the rows of this launch.
  static std::shared_ptr<LogTableModel> create(std::weak_ptr<LogStore> store, qint64 session);
  LogTableModel(const LogTableModel&) = delete;
  LogTableModel& operator=(const LogTableModel&) = delete;

  // Main thread from here on. The listener is held weakly.
  void setListener(std::weak_ptr<Listener> listener) { listener_ = std::move(listener); }

  qsizetype rowCount() const;
  // The row as read, with its cells' texts; null while its page is being read (asked for by
  // this call).
  const ShownLogRow* shownAt(qsizetype row);
  const LogRow* rowAt(qsizetype row) {
    const ShownLogRow* shown = shownAt(row);
    return shown ? &shown->row : nullptr;
  }
  // The texts a row's cells show (the reader queue makes them as it reads a page).
  static QStringList cellTexts(const LogRow& row);
  bool isCurrent(const LogRow& row) const { return row.sessionx == session_; }
  qint64 session() const { return session_; }

  // The filters (0: all); each re-reads.
  void setLevel(qint64 level);
  void setCode(qint64 code);
  qint64 level() const { return level_; }
  qint64 code() const { return code_; }
  // Re-reads the ends of the store and the filter's ids; the cache is emptied.
  void refresh();
  // Whether a read asked for has not come back yet (tests wait on it going false).
  bool reading() const { return pendingReads_ > 0; }

  // Every stored row, whatever the filter: what Clean deletes.
  qint64 storedCount() const { return newest_ >= oldest_ && newest_ > 0 ? newest_ - oldest_ + 1 : 0; }
  // Deletes the stored rows up to the newest read (rows written meanwhile stay); `done` hears on
  // the main thread how many went, or -1 when the store could not delete them.
  void clean(std::function<void(qint64 deleted)> done);

  static QString cleanQuestion(qint64 count);
  static QString cleanedText(qint64 deleted);
  static QString levelText(qint64 level);
  // The level pop-up's items, then the code pop-up's codes (after "All"), in their menu order.
  static const QList<qint64>& levels();
  static const QList<qint64>& codes();

 private:
  struct Snapshot {
    qint64 oldest = 1, newest = 0;
    bool filtered = false;
    std::vector<qint64> ids;  // newest first, when filtered
    // The first page, read in the same trip: the window draws it without asking again.
    QList<ShownLogRow> firstRows;
    QList<qint64> firstIds;
  };
  LogTableModel(std::weak_ptr<LogStore> store, qint64 session);
  qint64 idAt(qsizetype row) const;
  void askPage(qsizetype page);
  void cache(quint64 generation, qsizetype page, QList<ShownLogRow> rows, QList<qint64> ids);
  void keep(qsizetype page, QList<ShownLogRow> rows, QList<qint64> ids);
  void notify(bool reloaded);

  std::weak_ptr<LogStore> store_;
  const qint64 session_;
  std::shared_ptr<DispatchQueue> reader_;
  std::weak_ptr<Listener> listener_;
  qint64 level_ = 0, code_ = 0;
  quint64 generation_ = 0;  // a read made before the last refresh is let go
  int pendingReads_ = 0;
  qint64 oldest_ = 1, newest_ = 0;
  bool filtered_ = false;
  std::vector<qint64> ids_;
  QHash<qint64, ShownLogRow> cache_;  // by id
  std::deque<QList<qint64>> pages_;   // the ids of each cached page, oldest read first
  QSet<qsizetype> asked_;
};

}  // namespace skylark
