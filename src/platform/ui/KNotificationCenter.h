// Notifications for QObject observers over the foundation's notification centre: each observer is
// called on its own thread (views and cells on the main thread) and is removed when it is destroyed.
#pragma once

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class KNotificationCenter {
 public:
  using Handler = NotificationCenter::Handler;

  // Over the foundation's default centre: what components post there reaches these observers.
  static KNotificationCenter& defaultCenter();

  explicit KNotificationCenter(NotificationCenter& center);
  ~KNotificationCenter();
  KNotificationCenter(const KNotificationCenter&) = delete;
  KNotificationCenter& operator=(const KNotificationCenter&) = delete;

  // An empty name observes every name, a null object every object. The handler runs on the
  // observer's thread (the one it lived on when it registered): at once when the post comes from
  // that thread, else queued there, and never after the observer began to be destroyed or was
  // removed on its own thread. A background post therefore never calls a view off the main thread.
  // Observers on threads other than the main one need that thread's event loop.
  void addObserver(QObject* observer, const QString& name, const void* object, Handler handler);
  void addObserver(QObject* observer, const QString& name, Handler handler) {
    addObserver(observer, name, nullptr, std::move(handler));
  }
  // Every registration of the observer; destroying the observer does the same by itself.
  void removeObserver(QObject* observer);
  // The registrations with this name (and object, when one is given).
  void removeObserver(QObject* observer, const QString& name, const void* object = nullptr);
  std::size_t observerCount() const;

  // Delivers now: observers on the posting thread are called before post returns.
  void post(const Notification& notification);
  void post(const QString& name) { post(Notification(name)); }
  // Posts from the main queue, in the order of these calls; returns at once. Application-wide
  // announcements go this way, so every main-thread observer runs on the main thread in order.
  void postOnMainThread(Notification notification);

  NotificationCenter& center() { return center_; }

  struct Core;

 private:
  NotificationCenter& center_;
  std::shared_ptr<Core> core_;
};

}  // namespace skylark
