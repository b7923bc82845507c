// What "absent" means for a value held in a collection: an empty pointer, an invalid variant, a
// null string, an empty optional. The guarded setters and the locked containers refuse absent values.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <type_traits>

namespace skylark::quill {

template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct IsSmartPointer<std::unique_ptr<T>> : std::true_type {};
template <typename T>
struct IsSmartPointer<std::weak_ptr<T>> : std::true_type {};

template <typename T>
bool isAbsent(const T& value) {
  if constexpr (std::is_pointer_v<T>) {
    return value == nullptr;
  } else if constexpr (IsSmartPointer<T>::value) {
    if constexpr (requires { value.expired(); }) {
      return value.expired();
    } else {
      return value == nullptr;
    }
  } else if constexpr (std::is_same_v<T, QVariant>) {
    return !value.isValid();
  } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>) {
    return value.isNull();
  } else if constexpr (requires { value.has_value(); }) {
    return !value.has_value();
  } else {
    return false;
  }
}

// The placeholder that stands for "nothing" inside a collection that cannot hold an empty slot.
inline QVariant nullPlaceholder() { return QVariant::fromValue(nullptr); }
inline bool isNullPlaceholder(const QVariant& v) {
  return v.isValid() && v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

}  // namespace skylark::quill
