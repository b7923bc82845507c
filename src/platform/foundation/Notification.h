// A notification: a name, the object it is about (shared, so an asynchronous delivery keeps it
// alive) and a user-info map.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <typeindex>

namespace skylark {

struct Notification {
  QString name;
  std::shared_ptr<void> object;  // may be empty
  QVariantMap userInfo;

  Notification() = default;
  explicit Notification(QString notificationName, QVariantMap info = {})
      : name(std::move(notificationName)), userInfo(std::move(info)) {}
  template <class T>
  Notification(QString notificationName, std::shared_ptr<T> about, QVariantMap info = {})
      : name(std::move(notificationName)), object(std::move(about)), userInfo(std::move(info)),
        objectType_(typeid(T)) {}

  // The object as a T when it was posted as exactly that type, else empty.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    if (!object || objectType_ != std::type_index(typeid(T))) return {};
    return std::static_pointer_cast<T>(object);
  }
  // The object's identity, for matching observers registered for one object.
  const void* objectId() const { return object.get(); }

 private:
  std::type_index objectType_{typeid(void)};
};

}  // namespace skylark
