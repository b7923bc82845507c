// One row of an account's thread table (thread id and Message-ID), as threading reads its query
// results.
#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include "core/LockedValue.h"

namespace skylark {

class ThreadModel {
 public:
  ThreadModel() = default;
  // From one result row: "threadid" must hold a number and "messageid" a string, else null.
  // The row id stays 0.
  static std::shared_ptr<ThreadModel> initWithDictionary(const QVariantMap& row);

  qint64 rowid() const { return rowid_; }
  void setRowid(qint64 v) { rowid_ = v; }
  qint64 threadid() const { return threadid_; }
  void setThreadid(qint64 v) { threadid_ = v; }
  QString messageid() const { return messageid_.get(); }
  void setMessageid(const QString& v) { messageid_.set(v); }

 private:
  std::atomic<qint64> rowid_{0};
  std::atomic<qint64> threadid_{0};
  LockedValue<QString> messageid_;
};

}  // namespace skylark
