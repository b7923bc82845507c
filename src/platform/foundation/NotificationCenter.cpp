// Observers in a guarded list, by their ids (the order they came in); a post calls a snapshot of
// it, and each call checks that its observer is still registered at the moment it runs. Every
// folder object observes the layout notice, so the list holds tens of thousands: a removal finds
// its observer by id without going through the list.
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/SerialQueue.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace skylark {

namespace {
struct Observer {
  std::uint64_t id = 0;
  QString name;
  const void* object = nullptr;
  std::shared_ptr<DispatchQueue> queue;
  NotificationCenter::Handler handler;
  std::atomic<bool> removed{false};

  bool matches(const Notification& n) const {
    return (name.isEmpty() || name == n.name) && (!object || object == n.objectId());
  }
  void deliver(const Notification& n) const {
    if (!removed.load(std::memory_order_acquire)) handler(n);
  }
};
}  // namespace

struct NotificationCenter::Token::Core {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
  std::uint64_t lastId = 0;

  void remove(std::uint64_t id) {
    std::shared_ptr<Observer> gone;  // its handler may hold things whose release posts again
    std::lock_guard lock(mutex);
    const auto it = observers.find(id);
    if (it == observers.end()) return;
    gone = std::move(it->second);
    gone->removed.store(true, std::memory_order_release);
    observers.erase(it);
  }

  void post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, observer] : observers)
        if (observer->matches(notification)) targets.push_back(observer);
    }
    for (const auto& observer : targets) {
      if (observer->queue) {
        observer->queue->async([observer, notification] { observer->deliver(notification); });
      } else {
        observer->deliver(notification);
      }
    }
  }
};

NotificationCenter::Token::Token(Token&& other) noexcept : core_(std::move(other.core_)), id_(other.id_) {
  other.id_ = 0;
}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    reset();
    core_ = std::move(other.core_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

NotificationCenter::Token::~Token() { reset(); }

void NotificationCenter::Token::reset() {
  if (id_ == 0) return;
  if (auto core = core_.lock()) core->remove(id_);
  core_.reset();
  id_ = 0;
}

NotificationCenter::NotificationCenter()
    : core_(std::make_shared<Token::Core>()), postingQueue_(SerialQueue::create(QStringLiteral("notifications"))) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;  // never destroyed: posts may come during exit
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* object,
                                                          std::shared_ptr<DispatchQueue> queue, Handler handler) {
  if (!handler) return {};
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->object = object;
  observer->queue = std::move(queue);
  observer->handler = std::move(handler);
  std::lock_guard lock(core_->mutex);
  observer->id = ++core_->lastId;
  core_->observers.emplace(observer->id, observer);
  return Token(core_, observer->id);
}

void NotificationCenter::post(const Notification& notification) { core_->post(notification); }

void NotificationCenter::postAsync(Notification notification, std::shared_ptr<DispatchQueue> via) {
  std::shared_ptr<DispatchQueue> queue = via ? std::move(via) : std::shared_ptr<DispatchQueue>(postingQueue_);
  // The centre may go before the queue runs the post: it then reaches no one.
  std::weak_ptr<Token::Core> alive = core_;
  queue->async([alive, notification = std::move(notification)] {
    if (auto core = alive.lock()) core->post(notification);
  });
}

}  // namespace skylark
