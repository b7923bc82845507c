// The exchange folder's place.
#include "shared/extension_data/ExtensionUtilities.h"

#include "platform/foundation/DataFolder.h"

namespace skylark {

// Derives the exchange folder's path by joining the data folder's root and a fixed name.
QString ExtensionUtilities::GroupFolderName() { return QStringLiteral("SharedData"); }

QString ExtensionUtilities::GroupPath() { return DataFolder::root(); }

QString ExtensionUtilities::GroupDataPath() {
  const QString group = GroupPath();
  // An empty root would otherwise give "/SharedData", at the top of the file system.
  if (group.isEmpty()) return {};
  return group + QLatin1Char('/') + GroupFolderName();
}

}  // namespace skylark
