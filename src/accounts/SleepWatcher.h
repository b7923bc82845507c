// Sleep and wake from logind: a delay lock is held while awake, so the accounts can close their
// stores when PrepareForSleep(true) arrives before the lock is let go; on PrepareForSleep(false)
// they open again and a new lock is taken. The stores close and open on the watcher's own queue,
// never on the main thread, and the lock goes when all are closed or after kCloseBound, whichever
// comes first. Any bus that serves org.freedesktop.login1 will do (the system bus in the program,
// a private bus in tests).
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace skylark {

class AccountsController;
class SerialQueue;

class SleepWatcher : public QObject {
  Q_OBJECT
 public:
  // Connects to the bus at `busAddress`, or the system bus when empty. Must live on a thread with
  // an event loop (the main thread).
  explicit SleepWatcher(std::weak_ptr<AccountsController> registry, const QString& busAddress = {});
  ~SleepWatcher() override;

  bool connected() const { return connected_; }
  bool holdsDelayLock() const { return lockFd_ >= 0; }

  // logind waits at most its InhibitDelayMaxSec (5 s by default) for the lock; the stores get a
  // little less.
  static constexpr std::chrono::milliseconds kCloseBound{4000};

  // What sleep and wake do; public so the application controller can run them for other notices.
  // Both return at once; the stores change on the watcher's queue.
  void willSleep();
  void didWake();
  // Runs after the stores have opened again on wake, on the watcher's queue (the application
  // restarts synchronisation from there).
  void setAfterWake(std::function<void()> block) { afterWake_ = std::move(block); }
  // Waits until the store work queued so far has run; for tests.
  void flush();

 private Q_SLOTS:
  void prepareForSleep(bool start);

 private:
  bool takeDelayLock();
  void takeDelayLockAsync();
  void releaseDelayLock();

  std::weak_ptr<AccountsController> registry_;
  std::shared_ptr<SerialQueue> queue_;
  std::function<void()> afterWake_;
  quint64 sleepGeneration_ = 0;  // a late bound timer does not release a newer lock
  QString connectionName_;
  bool connected_ = false;
  int lockFd_ = -1;
};

}  // namespace skylark
