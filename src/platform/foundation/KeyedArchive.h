// Keyed archives in the platform's own format (a binary property list written by "NSKeyedArchiver",
// version 100000): the stored form of preference, account, folder and message records.
#pragma once

#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/Error.h"

#include <QByteArrayView>

namespace skylark {

struct Unarchived {
  ArchiveValue value;
  Error error;
  bool ok() const { return error.ok(); }
};

struct KeyedArchive {
  // The archive whose root object is `root`; empty, with the error set, when a value contains itself
  // or nests past the archive's depth limit.
  static QByteArray archive(const ArchiveValue& root, Error* error = nullptr);
  // The root value, or an error for input that is not a sound keyed archive (damaged, truncated,
  // a reference out of range, a cycle, an unknown class). Never a partial value.
  static Unarchived unarchive(QByteArrayView bytes, const ArchiveRegistry& registry = ArchiveRegistry::shared());

  template <class T>
  static std::shared_ptr<T> unarchiveObject(QByteArrayView bytes, Error* error = nullptr) {
    Unarchived u = unarchive(bytes);
    if (error) *error = u.error;
    return u.value.objectAs<T>();
  }
};

}  // namespace skylark
