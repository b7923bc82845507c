// The connection pool: lending on its serial queue, an operation queue limited to maxConn runs
// by priority on the thread pool, dedicated IDLE and events connections, the idle timer, Stop.
#include "accounts/SLQueue.h"

#include <QDebug>

#include "accounts/AccountModel.h"
#include "accounts/ActivitySink.h"
#include "accounts/AccountServices.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/InternetCheck.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/mail/MailError.h"

namespace skylark {

namespace {
constexpr qint64 kIdleIndex = 100;
constexpr qint64 kEventsIndex = 200;
}  // namespace

std::shared_ptr<SLQueue> SLQueue::initWithMax(qint64 maximum, const std::shared_ptr<AccountModel>& account,
                                              std::shared_ptr<Clock> clock) {
  // The observer is added once a shared_ptr owns the pool and keeps a weak one, so it does not
  // keep the pool alive. Accounts are matched by address, so another model object with the same
  // address counts too. RefreshConnections waits for the pool's queue, where a tick may be closing
  // a connection, hence the worker.
  auto pool = std::shared_ptr<SLQueue>(new SLQueue(maximum, account, std::move(clock)));
  std::weak_ptr<SLQueue> weak = pool;
  pool->tokenObserver_ = NotificationCenter::defaultCenter().addObserver(
      kNewOAuthToken, nullptr, [weak](const Notification& n) {
        auto self = weak.lock();
        const auto about = n.objectAs<AccountModel>();
        const auto account = self ? self->acc() : nullptr;
        if (!self || !about || !account || about->mail() != account->mail()) return;
        ThreadPool::shared().submit(QueuePriority::Background, [weak] {
          if (auto pool = weak.lock()) pool->RefreshConnections();
        });
      });
  return pool;
}

SLQueue::SLQueue(qint64 maximum, const std::shared_ptr<AccountModel>& account, std::shared_ptr<Clock> clock)
    : maxConn_(std::max<qint64>(maximum, 1)), acc_(account), clock_(std::move(clock)), queue_(SerialQueue::create()) {
  if (!clock_) clock_ = AccountServices::shared()->clock;
  if (!clock_) clock_ = Clock::system();
  if (account) activityKey_ = account->mail().toLower();
}

SLQueue::~SLQueue() {
  tokenObserver_.reset();
  StopTimer();
  reportGone();
}

void SLQueue::StartQueue() {
  const auto account = acc();
  if (!account) return;
  // Can be called again: equal connections are dropped by add, and the dedicated ones are made
  // only while missing. The lock order is queue_ first, then dedicatedMutex_, so code holding
  // dedicatedMutex_ must not wait for the queue.
  queue_->sync([&] {
    std::vector<ConnectionPtr> copy = connections_;
    auto add = [&](const ConnectionPtr& c) {
      if (!c) return false;
      for (const ConnectionPtr& have : copy) {
        if (have->isEqualToOther(*c)) return false;
      }
      copy.push_back(c);
      return true;
    };
    for (qint64 i = 0; i < maxConn_; ++i) {
      add(CTCoreAccountBase::AccountWithAccount(account, i, 60, QStringLiteral("Operation_%1").arg(i)));
    }
    std::lock_guard dedicated(dedicatedMutex_);
    // The dedicated connections also go into connections_, so that RefreshConnections and Stop
    // reach them. The tick passes over the one marked idle, while the events connection can be
    // closed after its time-out like an operation connection.
    if (!idleConnection_) {
      if (auto c = CTCoreAccountBase::AccountWithAccount(account, kIdleIndex, 120, QStringLiteral("Idle"))) {
        c->setIsIdle(true);
        idleConnection_ = c;
        add(c);
      }
    }
    if (!eventsConnection_) {
      if (auto c = CTCoreAccountBase::AccountWithAccount(account, kEventsIndex, 60, QStringLiteral("Events"))) {
        eventsConnection_ = c;
        add(c);
      }
    }
    connections_ = std::move(copy);
  });
  if (account->enabled()) StartTimer();
}

void SLQueue::StartTimer() {
  const auto account = acc();
  if (!account || account->isExchange() || account->isLocal() || stopped_) return;
  std::lock_guard l(timerMutex_);
  if (timer_) return;
  std::weak_ptr<SLQueue> weak = weak_from_this();
  DispatchTimerOptions options;
  options.fireAtOnce = true;
  options.clock = clock_;
  timer_ = DispatchTimer::start(std::chrono::seconds(2), queue_, [weak] {
    if (auto self = weak.lock()) self->tick();
  }, options);
}

void SLQueue::StopTimer() {
  std::shared_ptr<DispatchTimer> timer;
  {
    // The lock covers just the swap: FreeConnection takes timerMutex_ on the pool's queue through
    // hasTimer, so holding it across cancel could block that queue.
    std::lock_guard l(timerMutex_);
    timer.swap(timer_);
  }
  // Stopped for good: only one timer ever ticks for a pool.
  if (!timer) return;
  timer->cancel();
  // No tick says what the connections do any more: their rows go (a disabled account's too),
  // after a tick already queued, so its snapshot does not bring them back.
  // The pool itself is not held: its last owner letting go on its own queue would end the queue
  // from inside.
  if (!activityKey_.isEmpty())
    queue_->async([key = activityKey_] { ActivitySink::shared()->gone(key); });
}

bool SLQueue::hasTimer() const {
  std::lock_guard l(timerMutex_);
  return timer_ != nullptr;
}

void SLQueue::tick() {
  const auto account = acc();
  const bool sleeping = InternetCheck::sharedInternet().Sleeping();
  for (const ConnectionPtr& c : connections_) {
    // POP links are closed too: an open POP session holds the maildrop's lock on many servers.
    // A connection lent out belongs to its operation's thread: only a free one is asked more.
    if (c->isIdle() || !(c->isIsmap() || c->isIsPop()) || c->isWorking() || c->isDisconnected()) continue;
    // Adds the timer's 2 s period, so the two numbers must change together. With a time-out of 60,
    // the 30th idle tick gives 60, which is not above it; the 31st gives 62 and disconnects. When
    // Sleeping() holds or the account is disabled, the next tick closes the connection without
    // waiting for that.
    c->setSleep(c->sleep() + 2);
    if (sleeping || (account && !account->enabled()) || c->sleep() > c->timeout()) {
      c->setSleep(0);
      c->disconnect();
    }
  }
  reportActivity(account);
}

void SLQueue::reportActivity(const std::shared_ptr<AccountModel>& account) {
  const auto sink = ActivitySink::shared();
  if (!account || activityKey_.isEmpty() || !sink->listening()) return;
  std::vector<ActivityRow> rows;
  rows.reserve(connections_.size());
  const QString address = account->mail();
  const QImage picture = account->profileIcon();
  for (const ConnectionPtr& c : connections_) {
    ActivityRow row;
    row.account = activityKey_;
    row.address = address;
    row.picture = picture;
    row.idx = c->idx();
    row.type = c->type();
    row.working = c->isWorking();
    row.disconnected = c->isDisconnected();
    row.sleep = c->sleep();
    row.timeout = c->timeout();
    row.folder = c->currentSelectedFolder();
    if (const auto op = c->operation()) {
      row.operation = op->typeString();
      row.op = op;
    }
    rows.push_back(std::move(row));
  }
  sink->update(activityKey_, std::move(rows));
}

void SLQueue::reportGone() {
  if (!activityKey_.isEmpty()) ActivitySink::shared()->gone(activityKey_);
}

ConnectionPtr SLQueue::GetFreeConnection() {
  // Finding and marking happen in one block on the serial queue, so two workers can't be lent the
  // same connection. The search starts at the front, so under light load the later connections
  // reach their time-out. A lent connection has to come back through FreeConnection, or it stays
  // lent.
  return queue_->syncResult([&]() -> ConnectionPtr {
    for (const ConnectionPtr& c : connections_) {
      if (c->isWorking() || c->idx() == kIdleIndex || c->idx() == kEventsIndex) continue;
      c->setIsWorking(true);
      c->setSleep(0);
      return c;
    }
    return nullptr;
  });
}

void SLQueue::FreeConnection(const ConnectionPtr& connection) {
  if (!connection) return;
  // The freed connection waits out its time-out from now: the window says so before the next
  // tick starts counting its idle time. A pool whose timer stopped has had its rows taken away.
  queue_->sync([&] {
    // A lent connection needs no reset of sleep here: GetFreeConnection set it to 0 and the ticks
    // pass over a working one.
    connection->setIsWorking(false);
    if (hasTimer()) reportActivity(acc());
  });
}

void SLQueue::RefreshConnections() {
  queue_->sync([&] {
    for (const ConnectionPtr& c : connections_) c->setResetProvider(true);
  });
  // Cleared after the marking, so an operation let through by this already finds its connection
  // marked for the new settings.
  needsPassword_.store(false);
}

void SLQueue::PasswordRefused(const Error& error) {
  if (needsPassword_.exchange(true)) return;
  qWarning("[***ERROR***] password refused %s", qPrintable(error.description));
  if (auto account = acc()) account->NeedsPassword(error);
}

std::vector<ConnectionPtr> SLQueue::connections() const {
  return queue_->syncResult([&] { return connections_; });
}

ConnectionPtr SLQueue::idleConnection() const {
  std::lock_guard l(dedicatedMutex_);
  return idleConnection_;
}

ConnectionPtr SLQueue::eventsConnection() const {
  std::lock_guard l(dedicatedMutex_);
  return eventsConnection_;
}

bool SLQueue::eventsRunning() const {
  const ConnectionPtr events = eventsConnection();
  return events && events->isWorking();
}

QString SLQueue::status() const {
  QString text = QStringLiteral("\n------\n");
  for (const ConnectionPtr& c : connections()) {
    if (c->isWorking()) text += QStringLiteral("Working      %1\n").arg(c->description());
    else if (c->isDisconnected()) text += QStringLiteral("Disconnected %1\n").arg(c->description());
    else text += QStringLiteral("Sleeping %1 %2\n").arg(c->sleep()).arg(c->description());
  }
  return text + QStringLiteral("------\n");
}

void SLQueue::slOperationWith(const SLOperationPtr& op) {
  if (!op) return;
  op->setQueue(shared_from_this());
  if (stopped_) return op->finishUnrun(makeConnectionError(ConnectionErrorStopped));
  {
    std::lock_guard l(mutex_);
    // The map sorts by negated priority, then by arrival. Priorities 0, 8 and 0 get the keys
    // (0,0), (-8,1) and (0,2): the 8 runs first, then the two normal ones in the order they came.
    // The priority is read here, so changing it later doesn't move a waiting operation.
    pending_.emplace(std::make_pair(-op->queuePriority(), order_++), op);
  }
  pump();
}

void SLQueue::pump() {
  // Operations are picked under mutex_ but finished or started after it is released, because their
  // handlers may submit more work, which locks mutex_ again. running_ is raised at the pick, not
  // when the thread starts, so two pumps at once can't exceed maxConn_.
  std::vector<SLOperationPtr> start, refused;
  Error held;
  {
    std::lock_guard l(mutex_);
    // With a stall at second 100 and a hold of 55, work submitted at 120 is refused with the
    // stall's error, and the first pump from 155 on takes the next branch. No timer marks the end
    // of the hold; a later pump notices it.
    if (stallError_ && clock_->now() < stallUntil_) {
      // Within the hold nothing waits on the silent server: what waits ends now.
      for (auto& [key, op] : pending_) refused.push_back(op);
      pending_.clear();
      held = stallError_;
    } else if (stallError_) {
      // One tries the server; the rest waits for its answer.
      if (!probe_ && running_ < maxConn_ && !pending_.empty()) {
        start.push_back(pending_.begin()->second);
        pending_.erase(pending_.begin());
        // probe_ is compared by address and not dereferenced; the worker's block keeps the
        // operation alive until it is reset. stallError_ stays set meanwhile, which keeps later
        // pumps from starting the others.
        probe_ = start.back().get();
        ++running_;
        runningOps_.push_back(start.back());
      }
    } else {
      while (running_ < maxConn_ && !pending_.empty()) {
        start.push_back(pending_.begin()->second);
        pending_.erase(pending_.begin());
        ++running_;
        runningOps_.push_back(start.back());
      }
    }
  }
  for (const SLOperationPtr& op : refused) op->finishUnrun(held, true);
  for (const SLOperationPtr& op : start) {
    std::weak_ptr<SLQueue> weak = weak_from_this();
    // The block holds the operation but not the pool. After the run it gives back the slot under
    // the lock, wakes Stop, which waits for running_ to reach 0, and pumps so that the next
    // operation takes the slot.
    ThreadPool::shared().submit(QueuePriority::Default, [weak, op] {
      op->main();
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard l(self->mutex_);
        --self->running_;
        std::erase_if(self->runningOps_, [&](const std::weak_ptr<SLOperation>& w) {
          auto o = w.lock();
          return !o || o == op;
        });
        // A try turned away unrun (a stop, a cancel, a refused password) tried nothing: the next
        // operation tries instead.
        if (self->probe_ == op.get()) self->probe_ = nullptr;
      }
      self->changed_.notify_all();
      self->pump();
    });
  }
}

Error SLQueue::slBlockingOperationWith(const SLOperationPtr& op) {
  if (!op) return {};
  // The caller must not be an operation of this pool: it would keep its slot while waiting, and
  // with maxConn_ 1 the new one could not start.
  slOperationWith(op);
  op->waitUntilFinished();
  return op->result();
}

void SLQueue::submitDedicated(const ConnectionPtr& connection, const SLOperationPtr& op, bool wait) {
  op->setQueue(shared_from_this());
  if (stopped_) return op->finishUnrun(makeConnectionError(ConnectionErrorStopped));
  if (!connection) return op->finishUnrun(makeConnectionError(ConnectionErrorNoDedicated));
  // Bypasses pending_, running_ and priorities: order comes from the connection's own queue. The
  // block owns the pool, which therefore outlives the run. Marking the connection as working keeps
  // the tick from closing it. With wait, sync returns after main, so the callers can read result()
  // directly.
  auto self = shared_from_this();
  auto run = [self, connection, op] {
    connection->setIsWorking(true);
    op->setAccx(connection);
    op->main();
  };
  if (wait) connection->queueConn()->sync(run);
  else connection->queueConn()->async(run);
}

void SLQueue::slEventsOperationWith(const SLOperationPtr& op) {
  if (op) submitDedicated(eventsConnection(), op, false);
}

Error SLQueue::slEventsBlockingOperationWith(const SLOperationPtr& op) {
  if (!op) return {};
  submitDedicated(eventsConnection(), op, true);
  return op->result();
}

void SLQueue::slIdleOperationWith(const SLOperationPtr& op) {
  if (op) submitDedicated(idleConnection(), op, false);
}

Error SLQueue::slIdleBlockingOperationWith(const SLOperationPtr& op) {
  if (!op) return {};
  submitDedicated(idleConnection(), op, true);
  return op->result();
}

bool SLQueue::Pause(qint64 seconds, const SLOperation& op) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<SLQueue> weak = weak_from_this();
  // Timed on the pool's clock rather than by the condition variable, so a clock passed to
  // initWithMax governs the pauses too. The flag is shared because the call may still fire after
  // this method has returned.
  const std::uint64_t call = clock_->callAt(clock_->now() + std::chrono::seconds(seconds), [done, weak] {
    done->store(true);
    if (auto self = weak.lock()) self->wakePauses();
  });
  std::unique_lock l(mutex_);
  changed_.wait(l, [&] { return done->load() || stopped_.load() || op.isCancelled(); });
  // Released before cancelCall because the call itself takes mutex_ in wakePauses.
  l.unlock();
  clock_->cancelCall(call);
  return done->load() && !stopped_.load() && !op.isCancelled();
}

void SLQueue::ServerStalled(const Error& error) {
  bool first = false;
  {
    std::lock_guard l(mutex_);
    first = !stallError_;
    stallError_ = error;
    stallUntil_ = clock_->now() + stallHold_;
  }
  if (first) qWarning("[***ERROR***] the server stopped answering: the account's work waits %llds for its next try (%s)",
                      static_cast<long long>(stallHold_.count()), qPrintable(error.description));
  if (auto account = acc()) account->directlyInError(error);
  pump();  // what waits for the pool ends now
}

void SLQueue::Answered(const SLOperation& op, const Error& outcome) {
  std::lock_guard l(mutex_);
  // A run that began before the stall may still succeed, but its answer doesn't open the pool;
  // only the probe's does.
  if (probe_ != &op) return;
  probe_ = nullptr;
  // The server speaks again; a stall has held the pool anew already (ServerStalled).
  if (!mailServerStoppedAnswering(outcome)) stallError_ = Error::none();
}

Error SLQueue::heldByStall(const SLOperation& op) const {
  std::lock_guard l(mutex_);
  // Does not look at stallUntil_: after the hold the others remain barred until the probe is
  // answered. Operations on the dedicated connections are not picked by pump, so they can't be the
  // probe and are barred as well.
  return stallError_ && probe_ != &op ? stallError_ : Error::none();
}

bool SLQueue::stalled() const {
  std::lock_guard l(mutex_);
  return bool(stallError_);
}

void SLQueue::setStallHold(std::chrono::seconds hold) {
  std::lock_guard l(mutex_);
  stallHold_ = hold;
}

void SLQueue::Cancel(const SLOperationPtr& op) {
  if (!op) return;
  op->cancel();
  wakePauses();
}

// The flags a pause waits for are set outside mutex_. Taking the lock before notifying ensures
// that a pause which has just found them unset is already waiting and does not miss the wake-up.
void SLQueue::wakePauses() {
  { std::lock_guard l(mutex_); ++pauseGeneration_; }
  changed_.notify_all();
}

void SLQueue::Stop() {
  // The flag goes up first so that new submissions are turned away while the rest is wound down. A
  // second caller returns at once, without waiting for the first. Not to be called from one of the
  // pool's operations, since running_ would then not reach 0.
  if (stopped_.exchange(true)) return;
  StopTimer();
  std::vector<SLOperationPtr> dropped;
  {
    std::lock_guard l(mutex_);
    for (auto& [key, op] : pending_) dropped.push_back(op);
    pending_.clear();
    for (const auto& w : runningOps_) {
      if (auto op = w.lock()) op->cancel();
    }
  }
  changed_.notify_all();
  for (const SLOperationPtr& op : dropped) op->finishUnrun(makeConnectionError(ConnectionErrorStopped));
  const std::vector<ConnectionPtr> all = connections();
  // IDLE blocks its connection's queue until the server speaks; it is the one call that may come
  // from another thread.
  if (auto idle = std::dynamic_pointer_cast<CTCoreAccountImap>(idleConnection())) idle->InterruptIdle();
  {
    std::unique_lock l(mutex_);
    changed_.wait(l, [&] { return running_ == 0; });
  }
  for (const ConnectionPtr& c : all) {
    // Waits for the block running on the connection's own queue (IDLE, events) to end.
    c->queueConn()->sync([c] { c->disconnect(); });
  }
}

}  // namespace skylark
