// Helpers on arrays (QList): intersection, grouping into runs, batches, moving one element,
// guarded appends, and map/filter/reduce with callables.
#pragma once

#include <QList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "core/Presence.h"

namespace skylark::quill {

// The receiver's elements, in its order and with its duplicates, that `other` contains.
template <typename T>
QList<T> Intersect(const QList<T>& list, const QList<T>& other) {
  QList<T> out;
  for (const T& v : list) {
    if (other.contains(v)) out.append(v);
  }
  return out;
}

template <typename T>
QList<T> reversedArray(const QList<T>& list) {
  QList<T> out(list.crbegin(), list.crend());
  return out;
}

// Cuts the list into runs of consecutive elements with equal key values. `keyOf` gives the key of
// an element as a QVariant; an invalid variant is "no value", which equals nothing, so such an
// element always forms a group of its own. Runs, not buckets: equal keys apart stay apart.
template <typename T, typename KeyOf>
QList<QList<T>> groupByKeyPath(const QList<T>& list, KeyOf keyOf) {
  QList<QList<T>> out;
  if (list.isEmpty()) return out;
  QVariant running = keyOf(list.first());
  QList<T> group;
  for (const T& element : list) {
    const QVariant value = keyOf(element);
    const bool same = value.isValid() && running.isValid() && value == running;
    if (!same) {
      if (!group.isEmpty()) out.append(std::move(group));
      group = QList<T>();
      running = value;
    }
    group.append(element);
  }
  if (!group.isEmpty()) out.append(std::move(group));
  return out;
}

// The same for dictionaries read by one key (not a dotted path).
inline QList<QVariantList> groupByKeyPath(const QVariantList& list, const QString& key) {
  return groupByKeyPath(list, [&key](const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap().value(key) : QVariant();
  });
}

// Consecutive batches of `size` elements, the last one shorter. A size below 1 cannot make
// progress batch by batch, so the whole list comes back as one batch (never an endless loop).
template <typename T>
QList<QList<T>> SplitWithRange(const QList<T>& list, qint64 size) {
  QList<QList<T>> out;
  if (list.isEmpty()) return out;
  if (size < 1 || size >= list.size()) {
    out.append(list);
    return out;
  }
  for (qsizetype start = 0; start < list.size(); start += size) {
    out.append(list.mid(start, std::min<qsizetype>(size, list.size() - start)));
  }
  return out;
}

template <typename T>
quint64 countNumber(const QList<T>& list) {
  return quint64(list.size());
}

// Moves one element for a drag-and-drop position: `to` names the place before which the element
// goes, counted in the list as it was before the move; at or past the end appends.
template <typename T>
void moveObjectFromIndex(QList<T>& list, quint64 from, quint64 to) {
  if (to == from) return;
  if (from >= quint64(list.size())) return;
  T element = list.takeAt(qsizetype(from));
  if (from < to) --to;
  if (to < quint64(list.size())) {
    list.insert(qsizetype(to), std::move(element));
  } else {
    list.append(std::move(element));
  }
}

// Appends only a present object; false for an absent one.
template <typename T, typename V>
bool addSafeObject(QList<T>& list, V&& object) {
  if (isAbsent(object)) return false;
  list.append(std::forward<V>(object));
  return true;
}

template <typename T>
void reverse(QList<T>& list) {
  std::reverse(list.begin(), list.end());
}

// One result per element, in order.
template <typename T, typename F>
auto mapUsing(const QList<T>& list, F f) -> QList<std::invoke_result_t<F, const T&>> {
  QList<std::invoke_result_t<F, const T&>> out;
  out.reserve(list.size());
  for (const T& v : list) out.append(f(v));
  return out;
}

template <typename T, typename Pred>
QList<T> filterUsing(const QList<T>& list, Pred pred) {
  QList<T> out;
  for (const T& v : list) {
    if (pred(v)) out.append(v);
  }
  return out;
}

// Folds from the first element; nothing for an empty list (there is no first accumulator).
template <typename T, typename F>
std::optional<T> reduceUsing(const QList<T>& list, F f) {
  if (list.isEmpty()) return std::nullopt;
  T acc = list.first();
  for (qsizetype i = 1; i < list.size(); ++i) acc = f(acc, list[i]);
  return acc;
}

}  // namespace skylark::quill
