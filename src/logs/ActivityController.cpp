// The activity rows: newest snapshot per account, one coalesced apply on the main thread.
#include "logs/ActivityController.h"

#include <QObject>

#include <algorithm>

#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadPool.h"

namespace skylark {

// Gathers connection snapshots per account in slots and merges them into one list of rows for a
// window. update() and gone() fill a slot under the mutex, and postApply() hands the poster one
// applyPending(), which takes the changed slots and then calls changed_. While nothing is visible
// the slots just keep their newest state until setVisible(true) applies them. The rows, the window
// and its callback are outside the mutex, so whatever touches them belongs on the thread the
// poster runs work on, by default the main queue.
std::shared_ptr<ActivityController> ActivityController::create(Poster poster) {
  if (!poster) poster = [](std::function<void()> work) { MainQueue::shared()->async(std::move(work)); };
  return std::shared_ptr<ActivityController>(new ActivityController(std::move(poster)));
}

ActivityController::ActivityController(Poster poster) : poster_(std::move(poster)) {}

// Replaces a snapshot not yet applied, so only the newest counts. Updates of A, B and A again get
// orders 1, 2 and 3: B is applied first, then A's second snapshot.
void ActivityController::update(const QString& account, std::vector<ActivityRow> rows) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[account];
  slot.rows = std::move(rows);
  slot.gone = false;
  slot.dirty = true;
  slot.order = ++order_;
  postApply(lock);
}

void ActivityController::gone(const QString& account) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[account];
  slot.rows.clear();
  slot.gone = true;
  slot.dirty = true;
  slot.order = ++order_;
  postApply(lock);
}

// Expects the mutex held. It is released before the poster is called, because a poster that runs
// its work at once would enter applyPending() and lock the same mutex.
void ActivityController::postApply(std::unique_lock<std::mutex>& lock) {
  // One apply at a time stands on the main queue; it takes every slot sent until it runs.
  if (!visible_.load() || posted_) return;
  posted_ = true;
  lock.unlock();
  ++posts_;
  // Posted work doesn't keep the controller alive; if it is gone by then, nothing runs.
  std::weak_ptr<ActivityController> weak = weak_from_this();
  poster_([weak] {
    if (const auto self = weak.lock()) self->applyPending();
  });
}

std::size_t ActivityController::slotCount() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

void ActivityController::setVisible(bool visible) {
  // Stored before the slots are taken, so an update arriving during the apply posts one of its own
  // instead of waiting unseen.
  visible_.store(visible);
  if (!visible) return;
  {
    // Shown: every slot once, the stale ones too, until the pools' next ticks.
    std::lock_guard lock(mutex_);
    for (auto& [account, slot] : slots_) slot.dirty = true;
  }
  applyPending();
}

// The window's address serves only as an identity. A later attach replaces the earlier window,
// whose setVisibleFor() and detach() are then ignored.
void ActivityController::attach(const void* window, std::function<void()> changed) {
  window_ = window;
  changed_ = std::move(changed);
}

void ActivityController::setVisibleFor(const void* window, bool visible) {
  if (window == window_) setVisible(visible);
}

void ActivityController::detach(const void* window) {
  if (window != window_) return;
  window_ = nullptr;
  changed_ = {};
  setVisible(false);
}

void ActivityController::applyPending() {
  struct Taken {
    QString account;
    std::vector<ActivityRow> rows;
    bool gone;
    quint64 order;
  };
  std::vector<Taken> taken;
  {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock that takes the slots: a later update finds it false and posts
    // again, so none is left behind.
    posted_ = false;
    for (auto it = slots_.begin(); it != slots_.end();) {
      Slot& slot = it->second;
      if (slot.dirty) {
        // The rows are copied, not moved, since setVisible() can mark the same slot for another
        // apply.
        taken.push_back({it->first, slot.rows, slot.gone, slot.order});
        slot.dirty = false;
      }
      // A gone account's slot is let go once taken: nothing of it is kept.
      it = slot.gone && !slot.dirty ? slots_.erase(it) : std::next(it);
    }
  }
  if (taken.empty()) return;
  // Slots are walked in the map's order; sorting restores the order of sending, which decides
  // where new rows land. The mutex is already free here, so changed_ may call back into the
  // controller.
  std::sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.order < b.order; });
  for (const Taken& t : taken) applyAccount(t.account, t.rows, t.gone);
  if (changed_) changed_();
}

// Merges rather than replaces: a connection absent from the snapshot keeps its row until it is
// reported disconnected or the account is gone.
void ActivityController::applyAccount(const QString& account, const std::vector<ActivityRow>& rows, bool gone) {
  ++applied_;
  if (gone) {
    std::erase_if(rows_, [&](const ActivityRow& r) { return r.account == account; });
    return;
  }
  for (const ActivityRow& row : rows) {
    const auto at = std::find_if(rows_.begin(), rows_.end(), [&](const ActivityRow& r) { return r.sameConnection(row); });
    if (row.disconnected) {
      if (at != rows_.end()) rows_.erase(at);
      continue;
    }
    if (at != rows_.end()) {
      // Left in its place, showing what it does now.
      *at = row;
      continue;
    }
    // A new connection goes right after its account's first row, or to the very top for an account
    // without rows. With A1, B1 shown, A2 gives A1, A2, B1, and then C1 gives C1, A1, A2, B1.
    const auto first = std::find_if(rows_.begin(), rows_.end(), [&](const ActivityRow& r) { return r.account == row.account; });
    rows_.insert(first == rows_.end() ? rows_.begin() : std::next(first), row);
  }
}

// The row is a snapshot, so the operation itself is asked too: it may have ended or been cancelled
// since.
bool ActivityController::canStop(qsizetype row) const {
  if (row < 0 || row >= qsizetype(rows_.size())) return false;
  const auto op = rows_[std::size_t(row)].op.lock();
  return op && rows_[std::size_t(row)].working && !op->isFinished() && !op->isCancelled();
}

// Success means that the cancel was handed to a worker, not that the operation has stopped.
Error ActivityController::stop(qsizetype row) {
  if (!canStop(row)) return Error(kSkylarkErrorDomain, 1, QObject::tr("The connection runs no operation to stop."));
  // The worker gets its own weak pointer, as rows_ may change before it runs.
  const std::weak_ptr<SLOperation> weak = rows_[std::size_t(row)].op;
  // The pool's lock is not the main thread's to take: the cancel goes on a worker.
  ThreadPool::shared().submit(QueuePriority::High, [weak] {
    const auto op = weak.lock();
    if (!op) return;
    if (const auto pool = op->queue()) pool->Cancel(op);
    else op->cancel();
  });
  return {};
}

// The order of the tests matters: work wins over sleep, and sleep over a disconnect.
QString ActivityController::stateText(const ActivityRow& row) {
  if (row.working) return QObject::tr("Connected");
  if (row.sleep > 0) return QObject::tr("Idle");
  if (row.disconnected) return QObject::tr("Disconnected");
  return QObject::tr("Connected");
}

// With timeout 30, sleep 0, operation "Fetch" and index 2, an idle row reads "Waiting 30 Fetch [2]
// ". The closing space lets another text follow directly, as in folderText().
QString ActivityController::operationText(const ActivityRow& row, bool withIndex) {
  QString text;
  if (!row.working && row.sleep <= 0 && !row.disconnected) text = QObject::tr("Waiting %1 ").arg(row.timeout - row.sleep);
  QString op = row.operation;
  if (!op.isEmpty() && withIndex) op += QStringLiteral(" [%1]").arg(row.idx);
  if (!op.isEmpty()) text += op + QLatin1Char(' ');
  return text;
}

QString ActivityController::folderText(const ActivityRow& row) {
  return row.folder.isEmpty() ? QString() : row.folder + QLatin1Char(' ');
}

}  // namespace skylark
