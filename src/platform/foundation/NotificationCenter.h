// Delivers named notifications to the observers registered for them, on each observer's queue
// or on the poster's thread; observers are removed by dropping the token addObserver returned.
#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Notification.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace skylark {

class SerialQueue;

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Removes its observer when destroyed (or by reset()). When the token goes on the observer's
  // own serial queue, the handler is never called afterwards, even for deliveries already queued
  // there. When it goes on another thread, no new call starts after that, but one already
  // under way on another thread may still be running.
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept;
    Token& operator=(Token&& other) noexcept;
    ~Token();
    void reset();
    explicit operator bool() const { return id_ != 0; }

   private:
    friend class NotificationCenter;
    struct Core;
    Token(std::weak_ptr<Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
    std::weak_ptr<Core> core_;
    std::uint64_t id_ = 0;
  };

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // An empty name observes every name; a null object every object. With no queue the handler
  // runs synchronously on the posting thread; with one, asynchronously on it.
  [[nodiscard]] Token addObserver(const QString& name, const void* object,
                                  std::shared_ptr<DispatchQueue> queue, Handler handler);
  [[nodiscard]] Token addObserver(const QString& name, std::shared_ptr<DispatchQueue> queue, Handler handler) {
    return addObserver(name, nullptr, std::move(queue), std::move(handler));
  }

  // Hands the notification to every observer registered when the post starts (observers added
  // during it are not called; observers removed during it are not called after removal).
  void post(const Notification& notification);
  // Posts later through `via` (the centre's own serial queue when empty): posts through one
  // queue keep their order.
  void postAsync(Notification notification, std::shared_ptr<DispatchQueue> via = {});

 private:
  std::shared_ptr<Token::Core> core_;
  std::shared_ptr<SerialQueue> postingQueue_;
};

}  // namespace skylark
