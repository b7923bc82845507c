// The stored log, General/Logs.db: the logger's rows queued by any thread and written by one
// writer thread in batches (at most kBatch rows or kBatchWaitMs a transaction), the file in WAL
// mode, never more than kMostRows rows (the oldest kTrimRows go when it would be).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QStringList>

#include "core/LogRowSink.h"
#include "platform/foundation/Error.h"

namespace skylark {

class DbQuill;

class LogStore final : public LogRowSink, public std::enable_shared_from_this<LogStore> {
 public:
  static constexpr qsizetype kBatch = 500;
  static constexpr int kBatchWaitMs = 200;
  static constexpr qint64 kMostRows = 1'000'000;
  static constexpr qint64 kTrimRows = 100'000;
  // Rows waiting beyond this are dropped and counted: a writer that cannot keep up never grows
  // the program without bound.
  static constexpr qsizetype kMostWaiting = 100'000;
  // A line longer than this is stored cropped.
  static constexpr qsizetype kLongestLine = 16'384;

  // The store over `folder`/Logs.db; the file is opened on the writer thread, so this does no
  // disk work on the caller's.
  static std::shared_ptr<LogStore> create(const QString& folder, qint64 mostRows = kMostRows, qint64 trimRows = kTrimRows);
  ~LogStore() override;
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  // The file's table and indexes (the benchmark's anchor writes into the same).
  static const QStringList& schema();
  static const QString& insertStatement();

  void append(LogRow row) override;
  // Waits until every row queued before the call is written (or dropped); the writer's thread
  // keeps running. Off the main thread, or within a quit's allowance.
  void flush();
  // Ends the writer after the rows queued so far are written; later rows are dropped.
  void close();

  // Why the file could not be opened or written; none while it is sound.
  Error error() const;
  qint64 dropped() const;
  // The file, once the writer opened it (after the first flush), for the readers.
  std::shared_ptr<DbQuill> database() const;
  QString path() const { return path_; }

 private:
  LogStore(QString path, qint64 mostRows, qint64 trimRows);
  void run();
  void write(std::deque<LogRow>& rows);
  void trim();

  const QString path_;
  const qint64 mostRows_, trimRows_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, written_;
  std::deque<LogRow> waiting_;
  qint64 queued_ = 0, done_ = 0, dropped_ = 0;
  bool closing_ = false, flushWanted_ = false, ended_ = false;
  Error error_;
  std::shared_ptr<DbQuill> db_;
  std::thread writer_;
};

}  // namespace skylark
