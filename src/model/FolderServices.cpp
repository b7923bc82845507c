// The installed folder services and the default image look-up in the program's resources.
#include "model/FolderServices.h"

#include <QFile>
#include <mutex>

namespace skylark {

namespace {
std::mutex gMutex;
std::shared_ptr<FolderServices>& installed() {
  static std::shared_ptr<FolderServices> services = std::make_shared<FolderServices>();
  return services;
}
}  // namespace

std::shared_ptr<FolderServices> FolderServices::shared() {
  std::lock_guard guard(gMutex);
  return installed();
}

void FolderServices::setShared(std::shared_ptr<FolderServices> services) {
  std::lock_guard guard(gMutex);
  installed() = services ? std::move(services) : std::make_shared<FolderServices>();
}

QImage FolderServices::imageNamed(const QString& name) {
  if (name.isEmpty()) return {};
  const QString path = QStringLiteral(":/model/images/%1.png").arg(name);
  if (!QFile::exists(path)) return {};
  return QImage(path);
}

}  // namespace skylark
