// A value whose changes are observed (the selected folder, the selected accounts): observers get
// the new value on their own thread and are dropped when they are destroyed.
#pragma once

#include "core/LockedValue.h"
#include "platform/ui/KNotificationCenter.h"

#include <QObject>

#include <functional>
#include <memory>

namespace skylark {

template <class T>
class KObservable {
 public:
  explicit KObservable(T initial = T{}) : value_(std::move(initial)), observers_(center_) {}
  KObservable(const KObservable&) = delete;
  KObservable& operator=(const KObservable&) = delete;

  // May be called on any thread.
  T value() const { return value_.get(); }
  // Stores the value, then tells every observer, with the value set (observers on this thread
  // before set returns, the others queued to their threads, each seeing the values in order).
  void set(T value) {
    auto copy = std::make_shared<T>(value);
    value_.set(std::move(value));
    observers_.post(Notification(kChanged, std::move(copy)));
  }

  // The handler runs on the context's thread for every later change, until the context goes.
  void observe(QObject* context, std::function<void(const T&)> handler) {
    if (!handler) return;
    observers_.addObserver(context, kChanged, [handler = std::move(handler)](const Notification& n) {
      if (auto v = n.objectAs<T>()) handler(*v);
    });
  }
  void removeObserver(QObject* context) { observers_.removeObserver(context); }
  std::size_t observerCount() const { return observers_.observerCount(); }

 private:
  static inline const QString kChanged = QStringLiteral("changed");
  LockedValue<T> value_;
  NotificationCenter center_;
  KNotificationCenter observers_;
};

}  // namespace skylark
