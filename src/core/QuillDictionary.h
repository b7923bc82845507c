// Helpers on dictionaries and map tables (QMap, QHash, std::map…): a read that treats the null
// placeholder as absent, a set that never overwrites and a set that always replaces.
#pragma once

#include <QVariant>
#include <QVariantMap>
#include <utility>

#include "core/Presence.h"

namespace skylark::quill {

// The stored value, or an invalid variant when there is none or it is the null placeholder.
template <typename Map, typename K>
QVariant objectForKeySecure(const Map& map, const K& key) {
  const auto it = map.find(key);
  if (it == map.end()) return QVariant();
  const QVariant& v = [&]() -> const QVariant& {
    if constexpr (requires { it.value(); }) {
      return it.value();
    } else {
      return it->second;
    }
  }();
  return isNullPlaceholder(v) ? QVariant() : v;
}

// Stores the pair only under a free key; false (and no change) for an absent key or value or a
// key that already holds a value.
template <typename Map, typename K, typename V>
bool setSafeObject(Map& map, V&& value, const K& key) {
  if (isAbsent(value) || isAbsent(key)) return false;
  if (map.find(key) != map.end()) return false;
  if constexpr (requires { map.insert(key, std::forward<V>(value)); }) {
    map.insert(key, std::forward<V>(value));
  } else {
    map.emplace(key, std::forward<V>(value));
  }
  return true;
}

// Replaces whatever the key held; false (and no change) for an absent key or value.
template <typename Map, typename K, typename V>
bool setForceObject(Map& map, V&& value, const K& key) {
  if (isAbsent(value) || isAbsent(key)) return false;
  if constexpr (requires { map.remove(key); }) {
    map.remove(key);
  } else {
    map.erase(key);
  }
  if constexpr (requires { map.insert(key, std::forward<V>(value)); }) {
    map.insert(key, std::forward<V>(value));
  } else {
    map.emplace(key, std::forward<V>(value));
  }
  return true;
}

}  // namespace skylark::quill
