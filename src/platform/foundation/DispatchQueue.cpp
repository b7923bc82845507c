// The per-thread record of which queues' blocks are running, shared by every kind of queue.
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadFaults.h"

#include <QLoggingCategory>
#include <exception>

namespace skylark {

Q_DECLARE_LOGGING_CATEGORY(lcPool)

thread_local DispatchQueue::CurrentScope* DispatchQueue::top_ = nullptr;

DispatchQueue::CurrentScope::CurrentScope(DispatchQueue* queue) : queue_(queue), previous_(top_) { top_ = this; }

DispatchQueue::CurrentScope::~CurrentScope() { top_ = previous_; }

bool DispatchQueue::isCurrent() const {
  for (const CurrentScope* scope = top_; scope; scope = scope->previous_)
    if (scope->queue_ == this) return true;
  return false;
}

bool DispatchQueue::runsBlockOf(const DispatchQueue* queue) {
  for (const CurrentScope* scope = top_; scope; scope = scope->previous_)
    if (scope->queue_ == queue) return true;
  return false;
}

DispatchQueue* DispatchQueue::current() {
  if (top_) return top_->queue_;
  // Event handlers and other code of the main thread run on the main queue too.
  return MainQueue::isMainThread() ? MainQueue::shared().get() : nullptr;
}

void DispatchQueue::runGuarded(const Block& block, const QString& label) {
  // Nobody waits for an async block: what it throws would be lost and the work taken for done.
  try {
    block();
  } catch (const std::exception& e) {
    ThreadFaults::report(QStringLiteral("A block on queue %1 failed: %2").arg(label, QString::fromUtf8(e.what())));
  } catch (...) {
    ThreadFaults::report(QStringLiteral("A block on queue %1 failed with an unknown exception").arg(label));
  }
}

}  // namespace skylark
