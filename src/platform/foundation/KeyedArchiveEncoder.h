// Turns a value tree into the platform's keyed archive: "$objects" entries addressed by UID, class
// records, and a "$top" that names the root. Internal to KeyedArchive.
#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/BinaryPlistWriter.h"
#include "platform/foundation/Error.h"

#include <QHash>
#include <QSet>

namespace skylark {

class KeyedArchiveEncoder {
 public:
  QByteArray archive(const ArchiveValue& root, Error* error);

  // The UID of the value's entry in "$objects" (0 for null), adding it when it is new.
  uint64_t encodeValue(const ArchiveValue& value);
  BinaryPlistWriter& plist() { return plist_; }

 private:
  using Ref = BinaryPlistWriter::Ref;
  uint64_t reserve();
  uint64_t classUid(const QString& name, const QStringList& chain);
  uint64_t keyedEntry(const QString& className, const QStringList& chain,
                      std::initializer_list<std::pair<const char*, Ref>> fields);
  uint64_t encodeShared(const ArchiveValue& value);
  void fail(const QString& why);

  BinaryPlistWriter plist_;
  std::vector<Ref> entries_;  // "$objects", index = UID
  QHash<const void*, uint64_t> done_;
  // Shared values are told apart by address, so every value written stays alive until the
  // archive is done: a freed temporary's address could otherwise come back as a later value's.
  QList<ArchiveValue> keepAlive_;
  QSet<const void*> inProgress_;
  QHash<QString, uint64_t> classes_;
  QHash<QString, uint64_t> strings_;
  QHash<QPair<int, quint64>, uint64_t> numbers_;
  Error error_;
  int depth_ = 0;
};

}  // namespace skylark
