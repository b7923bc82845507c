// The common face of serial, concurrent and main queues: blocks go in, and any code can ask
// which queue it runs on (objects assert that they run on their owner queue).
#pragma once

#include "platform/foundation/ThreadPool.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace skylark {

using Block = std::function<void()>;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  virtual ~DispatchQueue() = default;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // Queues the block and returns at once. An empty block is ignored.
  virtual void async(Block block) = 0;
  // Returns after the block has run.
  virtual void sync(const Block& block) = 0;

  // Whether the caller runs inside a block of this queue, including a block of another queue
  // that this queue's block entered through sync (the thread then holds both).
  virtual bool isCurrent() const;

  // sync for a block with a result.
  template <class F>
  auto syncResult(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      sync([&] { f(); });
    } else {
      std::optional<R> result;
      sync([&] { result.emplace(f()); });
      return std::move(*result);
    }
  }

  const QString& label() const { return label_; }
  QueuePriority priority() const { return priority_; }

  // The innermost queue whose block runs on this thread, or nullptr.
  static DispatchQueue* current();
  // Whether this thread runs a block of `queue` itself (not merely code of its thread).
  static bool runsBlockOf(const DispatchQueue* queue);

 protected:
  DispatchQueue(QString label, QueuePriority priority) : label_(std::move(label)), priority_(priority) {}

  // Marks this thread as running a block of `queue` for the scope's lifetime.
  class CurrentScope {
   public:
    explicit CurrentScope(DispatchQueue* queue);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

   private:
    DispatchQueue* queue_;
    CurrentScope* previous_;
    friend class DispatchQueue;
  };

  // Runs a block that nobody waits for; what it throws is a fault (ThreadFaults), and the strand
  // goes on with its next block.
  static void runGuarded(const Block& block, const QString& label);

 private:
  static thread_local CurrentScope* top_;
  const QString label_;
  const QueuePriority priority_;
};

}  // namespace skylark
