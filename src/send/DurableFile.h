// Files that must survive a kill or a power cut once written: the outbox's spool, attachment
// copies. A write is all or nothing: the bytes go to a temporary file beside the target, are
// synced, renamed over the target, and the folder is synced so that the rename itself is kept.
// A new folder is kept the same way: its entry in its parent is synced once it is made.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "platform/foundation/Error.h"

namespace skylark::DurableFile {

// Told of each sync once it is done, with the path synced (a file or a folder), in order; empty:
// nobody listens. Tests read the order of a store's writes from it.
using Synced = std::function<void(const QString& path)>;

// Writes `bytes` as `path` (its folder must exist). On failure the target is unchanged and no
// temporary file is left.
Error write(const QString& path, const QByteArray& bytes, const Synced& synced = {});
// The same for content too large to hold: `fill` writes a temporary file beside the target
// (given by its path), which is then synced and renamed over the target.
Error writeWith(const QString& path, const std::function<Error(const QString& temporary)>& fill, const Synced& synced = {});
// Syncs a folder's entries (after a rename or an unlink in it).
Error syncFolder(const QString& folder, const Synced& synced = {});
// Makes `folder` with the parents it lacks; each one made has its parent synced, so that the
// new entry survives a power cut. A folder already there is left as it is, with no sync.
Error makeFolder(const QString& folder, const Synced& synced = {});

}  // namespace skylark::DurableFile
