// Helpers on any object that declares its fields: the full description of its values (secrets
// masked) and grouping a list of such objects into runs by one field.
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "core/Description.h"
#include "core/QuillArray.h"
#include "core/Reflection.h"

namespace skylark::quill {

// Every field with a value, over the object's class and its bases, as a dictionary description.
// Passwords, tokens and secrets are masked, so the text is fit for a log line.
inline QString fulldescription(const Reflectable& object) {
  return describe(rt_propertiesFilledWithSuperClass(object));
}

// Runs of consecutive objects whose field `key` holds equal values (see groupByKeyPath in
// QuillArray.h); an absent object or one without a value forms a group of its own.
template <typename T>
  requires std::is_base_of_v<Reflectable, T>
QList<QList<std::shared_ptr<T>>> groupByKeyPath(const QList<std::shared_ptr<T>>& list, const QString& key) {
  return groupByKeyPath(list, [&key](const std::shared_ptr<T>& object) {
    return object ? object->valueForKey(key) : QVariant();
  });
}

}  // namespace skylark::quill
