// The folder-map entry and the stored form of a whole folder map.
#include "model/UidFlags.h"

#include <mutex>

#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

QString UidFlags::description() const {
  return QStringLiteral("uid:%1 flags:%2").arg(uid()).arg(flags());
}

std::shared_ptr<UidFlags> UidFlags::initWithCoder(ArchiveReader& coder) {
  return std::make_shared<UidFlags>(coder.decodeInt64("uid"), coder.decodeInt64("flags"));
}

void UidFlags::encodeWithCoder(ArchiveWriter& coder) const {
  coder.encodeInt64("uid", uid());
  coder.encodeInt64("flags", flags());
}

void UidFlags::registerArchiving() {
  static std::once_flag once;
  std::call_once(once, [] { ArchiveRegistry::shared().registerClass<UidFlags>(QStringLiteral("UidFlags")); });
}

QByteArray ArchiveFolderUids(const FolderUidMap& map) {
  ArchiveDictionary entries;
  entries.reserve(map.size());
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.value()) entries.append(ArchiveValue(it.key()), ArchiveValue(it.value()));
  }
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(entries), true));
}

FolderUidsRead UnarchiveFolderUids(QByteArrayView bytes) {
  UidFlags::registerArchiving();
  FolderUidsRead out;
  Unarchived u = KeyedArchive::unarchive(bytes);
  if (!u.ok()) {
    out.error = u.error;
    return out;
  }
  const ArchiveDictionary* entries = u.value.entries();
  if (!entries) {
    out.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("folder map archive holds no dictionary"));
    return out;
  }
  out.rootWasMutable = u.value.isMutable();
  for (const auto& [key, value] : *entries) {
    auto entry = value.objectAs<UidFlags>();
    if (!key.isNumber() || !entry) continue;
    out.map.insert(key.toInt64(), entry);
  }
  return out;
}

}  // namespace skylark
