// The regular files of one folder whose names end in one of the given suffixes, with their size
// and modification time, listed straight from the system (one directory read and one stat a
// file, no per-file objects): for readers that look at thousands of files to see which changed.
// Symbolic links are followed; what is not a regular file, or cannot be looked at, is left out.
// Any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace skylark {

struct ListedFile {
  QString name;            // the file's name in the folder
  qint64 size = 0;
  qint64 modifiedNs = 0;   // since the epoch, to the nanosecond where the file system keeps it
};

// At most `limit` files, sorted by name; nothing when the folder cannot be read.
std::optional<QList<ListedFile>> listFolder(const QString& folder, const QStringList& suffixes, qsizetype limit);
// The names of the sub-folders starting with `prefix`, sorted (symbolic links followed).
QStringList listSubfolders(const QString& folder, const QString& prefix);

}  // namespace skylark
