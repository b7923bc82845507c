// An array that several queues share: every operation runs under the wrapper's own re-entrant
// lock. Reads past either end give nothing, and absent objects are refused quietly.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include "core/Description.h"
#include "core/Presence.h"
#include "core/QuillArray.h"

namespace skylark {

template <typename T>
class SecureArray {
 public:
  // indexOfObject's answer when nothing matches.
  static constexpr quint64 NotFound = quint64(std::numeric_limits<qint64>::max());

  SecureArray() = default;
  explicit SecureArray(QList<T> elements) : arr_(std::move(elements)) {}
  SecureArray(const SecureArray&) = delete;
  SecureArray& operator=(const SecureArray&) = delete;

  // An empty shared wrapper (the class form of `array`).
  static std::shared_ptr<SecureArray> create() { return std::make_shared<SecureArray>(); }
  static std::shared_ptr<SecureArray> arrayWithArray(QList<T> elements) {
    return std::make_shared<SecureArray>(std::move(elements));
  }

  // So that a caller can group several operations: std::lock_guard guard(wrapper);
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }
  bool try_lock() const { return mutex_.try_lock(); }

  std::optional<T> objectAtIndex(qint64 index) const {
    Guard g(mutex_);
    if (index < 0 || index >= arr_.size()) return std::nullopt;
    return arr_.at(qsizetype(index));
  }
  std::optional<T> lastObject() const {
    Guard g(mutex_);
    if (arr_.isEmpty()) return std::nullopt;
    return arr_.last();
  }
  quint64 count() const {
    Guard g(mutex_);
    return quint64(arr_.size());
  }
  quint64 indexOfObject(const T& object) const {
    if (quill::isAbsent(object)) return NotFound;
    Guard g(mutex_);
    const qsizetype i = arr_.indexOf(object);
    return i < 0 ? NotFound : quint64(i);
  }
  bool containsObject(const T& object) const {
    if (quill::isAbsent(object)) return false;
    Guard g(mutex_);
    return arr_.contains(object);
  }
  bool addObject(T object) {
    if (quill::isAbsent(object)) return false;
    Guard g(mutex_);
    arr_.append(std::move(object));
    return true;
  }
  void addObjectsFromArray(const QList<T>& elements) {
    Guard g(mutex_);
    arr_.append(elements);
  }
  // An index past the end or an absent object changes nothing.
  void insertObject(T object, quint64 index) {
    if (quill::isAbsent(object)) return;
    Guard g(mutex_);
    if (index > quint64(arr_.size())) return;
    arr_.insert(qsizetype(index), std::move(object));
  }
  void replaceObjectAtIndex(quint64 index, T object) {
    if (quill::isAbsent(object)) return;
    Guard g(mutex_);
    if (index >= quint64(arr_.size())) return;
    arr_[qsizetype(index)] = std::move(object);
  }
  // Removes every equal element; true also when there was none.
  bool removeObject(const T& object) {
    if (quill::isAbsent(object)) return false;
    Guard g(mutex_);
    arr_.removeAll(object);
    return true;
  }
  void removeObjectAtIndex(quint64 index) {
    Guard g(mutex_);
    if (index >= quint64(arr_.size())) return;
    arr_.removeAt(qsizetype(index));
  }
  void removeAllObjects() {
    Guard g(mutex_);
    arr_.clear();
  }
  void moveObjectFromIndex(quint64 from, quint64 to) {
    Guard g(mutex_);
    quill::moveObjectFromIndex(arr_, from, to);
  }
  // `less` orders two elements; the sort is stable.
  void sortUsingComparator(const std::function<bool(const T&, const T&)>& less) {
    Guard g(mutex_);
    std::stable_sort(arr_.begin(), arr_.end(), less);
  }
  QList<T> sortedArrayUsingComparator(const std::function<bool(const T&, const T&)>& less) const {
    Guard g(mutex_);
    QList<T> copy = arr_;
    std::stable_sort(copy.begin(), copy.end(), less);
    return copy;
  }
  QList<T> filteredArrayUsingPredicate(const std::function<bool(const T&)>& pred) const {
    Guard g(mutex_);
    return quill::filterUsing(arr_, pred);
  }
  // A copy of the elements that the caller owns.
  QList<T> array() const {
    Guard g(mutex_);
    return arr_;
  }
  // The whole walk runs locked; the block may set `stop` to end it early.
  void enumerateObjectsUsingBlock(const std::function<void(const T&, quint64, bool& stop)>& block) const {
    if (!block) return;
    Guard g(mutex_);
    bool stop = false;
    for (qsizetype i = 0; i < arr_.size() && !stop; ++i) block(arr_.at(i), quint64(i), stop);
  }
  // Several steps on the inner array in one locked section.
  void dataWithBlock(const std::function<void(QList<T>&)>& block) {
    if (!block) return;
    Guard g(mutex_);
    block(arr_);
  }
  QString description() const {
    const QList<T> copy = array();
    QStringList items;
    for (const T& v : copy) items << QStringLiteral("    ") + quill::describeValue(v);
    return QStringLiteral("SecureArray (\n") + items.join(QStringLiteral(",\n")) +
           (items.isEmpty() ? QString() : QStringLiteral("\n")) + QLatin1Char(')');
  }

  // Keyed coding: one entry, "SecureArray", holding the elements.
  void encodeWithCoder(QVariantMap& coder) const
    requires std::is_constructible_v<QVariant, T> || std::is_same_v<T, QVariant>
  {
    Guard g(mutex_);
    QVariantList list;
    for (const T& v : arr_) list.append(QVariant::fromValue(v));
    coder.insert(QStringLiteral("SecureArray"), list);
  }
  static std::shared_ptr<SecureArray> initWithCoder(const QVariantMap& coder) {
    auto out = create();
    const QVariant stored = coder.value(QStringLiteral("SecureArray"));
    if (stored.metaType().id() != QMetaType::QVariantList) return out;
    QList<T> elements;
    for (const QVariant& v : stored.toList()) {
      if constexpr (std::is_same_v<T, QVariant>) {
        elements.append(v);
      } else if (v.canConvert<T>()) {
        elements.append(v.value<T>());
      }
    }
    out->arr_ = std::move(elements);
    return out;
  }

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  mutable std::recursive_mutex mutex_;
  QList<T> arr_;
};

}  // namespace skylark
