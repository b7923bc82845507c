// Sleep and wake from logind: a delay lock is held while awake, so the accounts can close their
// stores when PrepareForSleep(true) arrives before the lock is let go; on PrepareForSleep(false)
// they open again and a new lock is taken. Any bus that serves org.freedesktop.login1 will do
// (the system bus in the program, a private bus in tests).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class AccountsController;

class SleepWatcher : public QObject {
  Q_OBJECT
 public:
  // Connects to the bus at `busAddress`, or the system bus when empty. Must live on a thread with
  // an event loop (the main thread).
  explicit SleepWatcher(std::weak_ptr<AccountsController> registry, const QString& busAddress = {});
  ~SleepWatcher() override;

  bool connected() const { return connected_; }
  bool holdsDelayLock() const { return lockFd_ >= 0; }

  // What sleep and wake do; public so the application controller can run them for other notices.
  void willSleep();
  void didWake();

 private Q_SLOTS:
  void prepareForSleep(bool start);

 private:
  bool takeDelayLock();
  void releaseDelayLock();

  std::weak_ptr<AccountsController> registry_;
  QString connectionName_;
  bool connected_ = false;
  int lockFd_ = -1;
};

}  // namespace skylark
