// The log store in the data folder's General folder; its file opens on its own writer thread.
#include "app/root/LogStoreBuilder.h"

#include "logs/LogStore.h"
#include "platform/foundation/DataFolder.h"

namespace skylark {

std::shared_ptr<LogStore> buildLogStore() { return LogStore::create(DataFolder::path(DataFolder::Subfolder::General)); }

}  // namespace skylark
