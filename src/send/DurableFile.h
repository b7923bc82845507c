// Files that must survive a kill or a power cut once written: the outbox's spool, attachment
// copies. A write is all or nothing: the bytes go to a temporary file beside the target, are
// synced, renamed over the target, and the folder is synced so that the rename itself is kept.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/foundation/Error.h"

namespace skylark::DurableFile {

// Writes `bytes` as `path` (its folder must exist). On failure the target is unchanged and no
// temporary file is left.
Error write(const QString& path, const QByteArray& bytes);
// Syncs a folder's entries (after a rename or an unlink in it).
Error syncFolder(const QString& folder);

}  // namespace skylark::DurableFile
