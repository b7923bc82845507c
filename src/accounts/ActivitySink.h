// What the connection pools tell the activity window: every 2 s a pool hands over a value
// snapshot of its connections (never the live objects, so a removed account's connections are
// not kept alive by the window), and a pool that stops says its account is gone. The program
// installs the real sink through AccountServices; until then nothing listens.
#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

#include "platform/foundation/InstallKey.h"

namespace skylark {

class SLOperation;

struct ActivityRow {
  QString account;      // the pool's key: the account's address, lower-cased
  QString address;      // as the account spells it
  QImage picture;       // the account's picture (shared, not copied); null without one
  qint64 idx = 0;       // 0 upwards for operation connections, 100 IDLE, 200 events
  qint64 type = 0;      // the connection's protocol code
  bool working = false;
  bool disconnected = false;
  qint64 sleep = 0;     // the pool's idle counter
  qint64 timeout = 0;   // the idle time-out the counter runs to
  QString folder;       // the folder the connection works in; empty when none
  QString operation;    // the running operation's type word; empty without one
  // The running operation, for Stop; held weakly so a snapshot keeps no work alive.
  std::weak_ptr<SLOperation> op;

  // The same connection: the same index, protocol and account.
  bool sameConnection(const ActivityRow& other) const {
    return idx == other.idx && type == other.type && account == other.account;
  }
};

class ActivitySink {
 public:
  virtual ~ActivitySink() = default;
  // Whether anyone looks at the rows now: while no one does the pools make no snapshots.
  virtual bool listening() const { return false; }
  // The newest connections of `account`, from the pool's queue.
  virtual void update(const QString& /*account*/, std::vector<ActivityRow> /*rows*/) {}
  // The pool of `account` stopped or was let go: its rows go, also while no one looks.
  virtual void gone(const QString& /*account*/) {}

  // The program's sink (the root's activity controller); a null object until one is installed.
  static std::shared_ptr<ActivitySink> shared();
  static void setShared(const InstallKey& key, std::shared_ptr<ActivitySink> sink);  // null: back to none
};

}  // namespace skylark
