// An account's connection pool: a fixed set of server connections (maxConn operation
// connections, an IDLE and an events connection), an operation queue that runs at most maxConn
// operations at once by priority, the 2 s idle-disconnect timer, the hold after a server stopped
// answering, and Stop. Lending, freeing and the timer's ticks run on the pool's serial queue.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "accounts/CTCoreAccountBase.h"
#include "accounts/SLOperation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace skylark {

class AccountModel;
class DispatchTimer;
class SerialQueue;
class ThreadPool;

inline const QString kNewOAuthToken = QStringLiteral("NEWOAUTHTOKEN");

class SLQueue : public std::enable_shared_from_this<SLQueue> {
 public:
  // The pool of `account` with `maximum` operation connections; `clock` times the timer and the
  // pauses between re-runs (the services' clock when empty).
  static std::shared_ptr<SLQueue> initWithMax(qint64 maximum, const std::shared_ptr<AccountModel>& account,
                                              std::shared_ptr<Clock> clock = {});
  ~SLQueue();
  SLQueue(const SLQueue&) = delete;
  SLQueue& operator=(const SLQueue&) = delete;

  // Makes what is missing: operation connections 0..maxConn-1 ("Operation_<i>", 60 s), "Idle"
  // (100, 120 s), "Events" (200, 60 s); then the timer for an enabled account.
  void StartQueue();
  void StartTimer();
  void StopTimer();
  // Cancels what waits, interrupts the IDLE, waits for running work, disconnects every
  // connection and stops the timer. Work submitted afterwards ends at once with an error.
  void Stop();
  bool isStopped() const { return stopped_.load(); }

  ConnectionPtr GetFreeConnection();  // never waits: none when every operation connection is lent
  void FreeConnection(const ConnectionPtr& connection);
  // Every connection re-applies the account's settings before its next operation; a refused
  // password is forgotten, since the settings may carry a new one.
  void RefreshConnections();

  void slOperationWith(const SLOperationPtr& op);
  Error slBlockingOperationWith(const SLOperationPtr& op);  // the operation's final error
  void slEventsOperationWith(const SLOperationPtr& op);
  Error slEventsBlockingOperationWith(const SLOperationPtr& op);
  void slIdleOperationWith(const SLOperationPtr& op);
  Error slIdleBlockingOperationWith(const SLOperationPtr& op);

  // The user's cancel of one operation, from any thread: one still waiting ends unrun, a pause
  // between its runs ends at once; a run under way is its work's to end (SLOperation::isCancelled).
  void Cancel(const SLOperationPtr& op);

  bool eventsRunning() const;
  QString status() const;
  qint64 maxConn() const { return maxConn_; }
  bool fullSynching() const { return fullSynching_.load(); }
  void setFullSynching(bool v) { fullSynching_.store(v); }
  std::vector<ConnectionPtr> connections() const;
  ConnectionPtr idleConnection() const;
  ConnectionPtr eventsConnection() const;
  std::shared_ptr<AccountModel> acc() const { return acc_.lock(); }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  bool hasTimer() const;

  // ---- For the operations ----
  // A refused password: no other operation logs in until the settings change, the account is
  // told once ("needs password").
  void PasswordRefused(const Error& error);
  bool needsPassword() const { return needsPassword_.load(); }
  // Waits `seconds` on the pool's clock; false when the pool stopped or the operation was
  // cancelled meanwhile.
  bool Pause(qint64 seconds, const SLOperation& op);

  // ---- A server that stopped answering ----
  // A run met a server that stopped answering: the account is in error at once, the work waiting
  // for the pool ends with that error unrun, and so does the work that comes within the hold (each
  // would wait on the same silent server). After the hold one operation tries the server alone,
  // the others waiting for its answer: a stall again holds the pool again, anything else opens it.
  void ServerStalled(const Error& error);
  // The operation's outcome, before its waiters hear it: the try after a hold opens the pool
  // when it was answered.
  void Answered(const SLOperation& op, const Error& outcome);
  // The stall's error when `op` may not run now; none when it may.
  Error heldByStall(const SLOperation& op) const;
  bool stalled() const;
  // Long enough that the next check the account's timers bring (the inbox's minute) is the try.
  static constexpr std::chrono::seconds kStallHold{55};
  void setStallHold(std::chrono::seconds hold);

 private:
  SLQueue(qint64 maximum, const std::shared_ptr<AccountModel>& account, std::shared_ptr<Clock> clock);
  void pump();
  void tick();
  // The connections as the activity window shows them, to the installed sink (on the queue).
  void reportActivity(const std::shared_ptr<AccountModel>& account);
  void reportGone();
  void submitDedicated(const ConnectionPtr& connection, const SLOperationPtr& op, bool wait);
  void wakePauses();

  const qint64 maxConn_;
  std::weak_ptr<AccountModel> acc_;
  QString activityKey_;  // the account's address, lower-cased: the activity rows' account
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<bool> fullSynching_{false}, stopped_{false}, needsPassword_{false};
  NotificationCenter::Token tokenObserver_;

  // Guarded by queue_ (lending, freeing, marking, ticks).
  std::vector<ConnectionPtr> connections_;
  // Set once by StartQueue and read from any thread, the main one included: a plain lock held
  // for a pointer's copy, never the queue, whose ticks may be closing a connection.
  mutable std::mutex dedicatedMutex_;
  ConnectionPtr idleConnection_, eventsConnection_;

  mutable std::mutex timerMutex_;
  std::shared_ptr<DispatchTimer> timer_;

  // The operation queue.
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // running_ fell, a pause ended, a stop began
  std::multimap<std::pair<int, quint64>, SLOperationPtr> pending_;  // (-priority, order)
  quint64 order_ = 0;
  int running_ = 0;
  std::vector<std::weak_ptr<SLOperation>> runningOps_;
  quint64 pauseGeneration_ = 0;
  // The stall's hold: its error (none while the server answers), its end on the pool's clock,
  // and the one operation trying the server after it.
  Error stallError_;
  Clock::Duration stallUntil_{0};
  const SLOperation* probe_ = nullptr;
  std::chrono::seconds stallHold_ = kStallHold;
};

using SLQueuePtr = std::shared_ptr<SLQueue>;

}  // namespace skylark
