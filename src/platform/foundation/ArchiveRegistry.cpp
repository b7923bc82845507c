// The program's archivable classes by name.
#include "platform/foundation/ArchiveRegistry.h"

#include <mutex>

namespace skylark {

ArchiveRegistry& ArchiveRegistry::shared() {
  static ArchiveRegistry registry;
  return registry;
}

void ArchiveRegistry::registerClass(const QString& className, Decoder decoder) {
  auto d = std::make_shared<const Decoder>(std::move(decoder));
  std::unique_lock lock(mutex_);
  decoders_.insert(className.toUtf8(), std::move(d));
}

void ArchiveRegistry::unregisterClass(const QString& className) {
  std::unique_lock lock(mutex_);
  decoders_.remove(className.toUtf8());
}

std::shared_ptr<const ArchiveRegistry::Decoder> ArchiveRegistry::find(QByteArrayView utf8ClassName) const {
  // fromRawData spares a copy of the name on the start-up path.
  const QByteArray key = QByteArray::fromRawData(utf8ClassName.data(), utf8ClassName.size());
  std::shared_lock lock(mutex_);
  return decoders_.value(key);
}

}  // namespace skylark
