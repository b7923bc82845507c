// Each registration is one foundation observer called on the posting thread; it calls the handler
// there when that is the observer's thread and otherwise queues the call to it, checking on the
// observer's own thread that the observer is still there.
#include "platform/ui/KNotificationCenter.h"

#include "platform/foundation/MainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace skylark {

namespace {

// Blocks queued into the event loop of one QThread.
class ThreadQueue final : public DispatchQueue {
 public:
  // One queue serves a thread for as long as some Delivery holds it; the map keeps weak
  // references, so it doesn't prolong a queue's life. The main thread, or a process with no
  // application object, gets the main queue.
  static std::shared_ptr<DispatchQueue> forThread(QThread* thread) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || thread == app->thread()) return MainQueue::shared();
    static std::mutex mutex;
    static std::map<QThread*, std::weak_ptr<ThreadQueue>> queues;
    std::lock_guard lock(mutex);
    std::erase_if(queues, [](const auto& entry) { return entry.second.expired(); });
    if (auto found = queues[thread].lock()) return found;
    auto queue = std::shared_ptr<ThreadQueue>(new ThreadQueue(thread));
    queues[thread] = queue;
    return queue;
  }
  // The last owner may let go on another thread, and a QObject must not be deleted while its own
  // thread may be handling its events, so the deletion is left to that thread.
  ~ThreadQueue() override { context_->deleteLater(); }

  void async(Block block) override {
    if (block) QMetaObject::invokeMethod(context_, std::move(block), Qt::QueuedConnection);
  }
  void sync(const Block& block) override {
    if (!block) return;
    // A blocking queued call to the current thread would wait for itself for ever.
    if (isCurrent()) {
      block();
    } else {
      QMetaObject::invokeMethod(context_, block, Qt::BlockingQueuedConnection);
    }
  }
  bool isCurrent() const override { return QThread::currentThread() == thread_; }

 private:
  explicit ThreadQueue(QThread* thread)
      : DispatchQueue(QStringLiteral("thread"), QueuePriority::Default), thread_(thread), context_(new QObject) {
    // A QObject has to be pushed to another thread from the one it lives on, here the creating
    // one.
    context_->moveToThread(thread);
  }
  QThread* thread_;
  QObject* context_;
};

// One handler with its thread, shared by the Registration, the foundation's callback and the calls
// in flight. alive goes from true to false once and is not set again.
struct Delivery {
  std::atomic<bool> alive{true};
  QThread* thread = nullptr;
  std::shared_ptr<DispatchQueue> queue;
  NotificationCenter::Handler handler;

  void operator()(const Notification& n) const {
    if (!alive.load(std::memory_order_acquire)) return;
    if (QThread::currentThread() == thread) {
      handler(n);
      return;
    }
    // Checked again on the observer's thread, where removal happens: no race with destruction.
    queue->async([self = self.lock(), n] {
      if (self && self->alive.load(std::memory_order_acquire)) self->handler(n);
    });
  }
  // Weak, since an owning pointer to itself would never be freed. A queued call does hold a strong
  // one until it runs, so alive, not lifetime, is what stops it.
  std::weak_ptr<Delivery> self;
};

struct Registration {
  QString name;
  const void* object = nullptr;
  std::shared_ptr<Delivery> delivery;
  NotificationCenter::Token token;
};

// Clears alive before the token, so a post already under way skips the handler. Callers have moved
// the registrations out and released Core's mutex first, which keeps the foundation's code from
// running under that lock.
void retire(std::vector<Registration>& gone) {
  for (Registration& r : gone) {
    r.delivery->alive.store(false, std::memory_order_release);
    r.token.reset();
  }
}

}  // namespace

struct KNotificationCenter::Core {
  struct Entry {
    QMetaObject::Connection destroyed;
    std::vector<Registration> registrations;
  };
  mutable std::mutex mutex;
  std::unordered_map<QObject*, Entry> observers;

  // Answers an empty list for an unknown observer, so removing twice does nothing.
  std::vector<Registration> takeAll(QObject* observer) {
    std::lock_guard lock(mutex);
    auto it = observers.find(observer);
    if (it == observers.end()) return {};
    QObject::disconnect(it->second.destroyed);
    std::vector<Registration> gone = std::move(it->second.registrations);
    observers.erase(it);
    return gone;
  }
};

KNotificationCenter& KNotificationCenter::defaultCenter() {
  static auto* center = new KNotificationCenter(NotificationCenter::defaultCenter());  // never destroyed
  return *center;
}

KNotificationCenter::KNotificationCenter(NotificationCenter& center)
    : center_(center), core_(std::make_shared<Core>()) {}

KNotificationCenter::~KNotificationCenter() {
  std::unordered_map<QObject*, Core::Entry> all;
  {
    std::lock_guard lock(core_->mutex);
    all.swap(core_->observers);
  }
  for (auto& [observer, entry] : all) {
    QObject::disconnect(entry.destroyed);
    retire(entry.registrations);
  }
}

void KNotificationCenter::addObserver(QObject* observer, const QString& name, const void* object, Handler handler) {
  if (!observer || !handler) return;
  auto delivery = std::make_shared<Delivery>();
  delivery->self = delivery;
  // The thread is fixed here; moving the observer to another thread later doesn't move its calls.
  delivery->thread = observer->thread();
  delivery->queue = ThreadQueue::forThread(delivery->thread);
  delivery->handler = std::move(handler);
  Registration registration{name, object, delivery, {}};
  registration.token = center_.addObserver(name, object, nullptr,
                                           [delivery](const Notification& n) { (*delivery)(n); });

  std::lock_guard lock(core_->mutex);
  Core::Entry& entry = core_->observers[observer];
  // The first registration makes the connection and later ones share it: three names on one view,
  // one connection. The weak pointer lets the centre go before the observer.
  if (!entry.destroyed) {
    // Emitted on the observer's thread as it goes: later posts, and calls already queued, skip it.
    std::weak_ptr<Core> weak = core_;
    entry.destroyed = QObject::connect(observer, &QObject::destroyed, [weak, observer] {
      if (auto core = weak.lock()) {
        auto gone = core->takeAll(observer);
        retire(gone);
      }
    });
  }
  entry.registrations.push_back(std::move(registration));
}

void KNotificationCenter::removeObserver(QObject* observer) {
  auto gone = core_->takeAll(observer);
  retire(gone);
}

void KNotificationCenter::removeObserver(QObject* observer, const QString& name, const void* object) {
  std::vector<Registration> gone;
  {
    std::lock_guard lock(core_->mutex);
    auto it = core_->observers.find(observer);
    if (it == core_->observers.end()) return;
    auto& list = it->second.registrations;
    for (auto r = list.begin(); r != list.end();) {
      // A null object matches registrations for any object. An empty name matches just those made
      // with an empty name, not every one.
      if (r->name == name && (!object || r->object == object)) {
        gone.push_back(std::move(*r));
        r = list.erase(r);
      } else {
        ++r;
      }
    }
    // With its last registration the entry goes too, so a later addObserver() connects to
    // destroyed anew.
    if (list.empty()) {
      QObject::disconnect(it->second.destroyed);
      core_->observers.erase(it);
    }
  }
  retire(gone);
}

std::size_t KNotificationCenter::observerCount() const {
  std::lock_guard lock(core_->mutex);
  std::size_t n = 0;
  // Registrations are counted, not observers: one view watching two names counts as 2.
  for (const auto& [observer, entry] : core_->observers) n += entry.registrations.size();
  return n;
}

void KNotificationCenter::post(const Notification& notification) { center_.post(notification); }

void KNotificationCenter::postOnMainThread(Notification notification) {
  center_.postAsync(std::move(notification), MainQueue::shared());
}

}  // namespace skylark
