// The background checkpoints of one write-ahead-logged file: a connection of its own, on a
// low-priority queue, moves the log into the file when the writer asks, so the copying and its
// syncs stay off the writer's path.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

struct sqlite3;

namespace skylark {

class SerialQueue;

class WalCheckpointer : public std::enable_shared_from_this<WalCheckpointer> {
 public:
  static std::shared_ptr<WalCheckpointer> create(const QString& path);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // From the writer after a commit: one checkpoint is queued unless one is queued already.
  // A passive checkpoint never waits for the writer and never blocks it; what it cannot copy yet
  // is left for the next one, or for the writer's own at the log's bound.
  void request();
  // Waits for a running checkpoint and closes the connection; requests made before the call do
  // nothing. Called before the writer's connection closes, so that one stays the last and moves
  // the whole log into the file. A later request opens the connection again.
  void close();

  // Checkpoints run so far (for tests).
  int runs() const { return runs_.load(); }

 private:
  explicit WalCheckpointer(QString path);
  void run(quint64 generation);

  const QString path_;
  std::shared_ptr<SerialQueue> queue_;
  std::mutex mutex_;       // held while the connection is used
  sqlite3* db_ = nullptr;  // under mutex_
  std::atomic<quint64> generation_{0};
  std::atomic<bool> queued_{false};
  std::atomic<int> runs_{0};
};

}  // namespace skylark
