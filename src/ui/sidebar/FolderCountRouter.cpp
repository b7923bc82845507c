/*
 * Collects count changes under a mutex and delivers them in one batch on the main queue. The first
 * post() after a flush schedules the next one; later posts just update pending_. The listener list
 * has no lock, so it must stay on the main thread.
 */
#include "ui/sidebar/FolderCountRouter.h"

#include <chrono>

#include "core/KScheduler.h"

namespace skylark {

FolderCountRouter::FolderCountRouter() : alive_(std::make_shared<bool>(true)) {}

FolderCountRouter::~FolderCountRouter() { *alive_ = false; }

void FolderCountRouter::post(const FolderKey& key, const QString& unread, const QString& count) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.insert(key, FolderCounts{unread, count});
    // flush() clears this flag under the same lock that empties pending_, so a post arriving just
    // afterwards schedules a new flush and is not left behind.
    if (!scheduled_) scheduled_ = schedule = true;
  }
  if (!schedule) return;
  // The flush runs on the main queue a frame later; the alive flag is only read there, where the
  // router is destroyed too.
  std::weak_ptr<bool> alive = alive_;
  KScheduler::shared().after(std::chrono::milliseconds(kFrameMs), KScheduler::mainQueue(), [this, alive] {
    if (auto a = alive.lock(); a && *a) flush();
  });
}

std::uint64_t FolderCountRouter::addListener(Listener listener) {
  listeners_.emplace_back(nextId_, std::move(listener));
  return nextId_++;
}

void FolderCountRouter::removeListener(std::uint64_t id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void FolderCountRouter::flush() {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
  }
  if (batch.isEmpty()) return;
  ++flushes_;
  // A copy, so a listener may add or remove listeners while it is called; one removed midway still
  // gets this batch.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener(batch);
}

std::size_t FolderCountRouter::pendingCount() const {
  std::lock_guard lock(mutex_);
  return std::size_t(pending_.size());
}

}  // namespace skylark
