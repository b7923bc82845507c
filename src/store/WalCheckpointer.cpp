// Background checkpoints of a write-ahead log, from a connection of their own.
#include "store/WalCheckpointer.h"

#include <sqlite3.h>

#include "core/LogSink.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

std::shared_ptr<WalCheckpointer> WalCheckpointer::create(const QString& path) {
  return std::shared_ptr<WalCheckpointer>(new WalCheckpointer(path));
}

WalCheckpointer::WalCheckpointer(QString path)
    : path_(std::move(path)), queue_(SerialQueue::create(QStringLiteral("checkpoint ") + path_, QueuePriority::Low)) {}

WalCheckpointer::~WalCheckpointer() {
  if (db_) sqlite3_close_v2(db_);
}

void WalCheckpointer::request() {
  if (queued_.exchange(true)) return;
  const quint64 generation = generation_.load();
  std::weak_ptr<WalCheckpointer> weak = weak_from_this();
  queue_->async([weak, generation] {
    if (auto self = weak.lock()) self->run(generation);
  });
}

void WalCheckpointer::run(quint64 generation) {
  // Cleared first: a commit while this one copies asks for the next.
  queued_.store(false);
  std::lock_guard lock(mutex_);
  if (generation != generation_.load()) return;  // closed since it was asked for
  if (!db_) {
    // Never creates the file: one removed after its queue closed stays removed.
    const QByteArray file = path_.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      SystemLog(kLogWordError, QStringLiteral("checkpoint cannot open %1: %2").arg(path_, QString::fromUtf8(sqlite3_errstr(rc))));
      if (db_) sqlite3_close_v2(db_);
      db_ = nullptr;
      return;
    }
    // A connection learns the file is in WAL mode with its first read; until then a checkpoint
    // answers that there is no log.
    sqlite3_exec(db_, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  }
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // BUSY: another checkpoint (the writer's own, at the bound) runs; the log is moved by it.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
    SystemLog(kLogWordError, QStringLiteral("checkpoint of %1 failed: %2").arg(path_, QString::fromUtf8(sqlite3_errmsg(db_))));
  }
  runs_.fetch_add(1);
}

void WalCheckpointer::close() {
  generation_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (db_) {
    // Not the file's last connection, so this close leaves the log alone.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

}  // namespace skylark
