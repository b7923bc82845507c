// Writes a file the store keeps beside its rows (a mail part saved beside its message) so that a
// reader finds the old file or the whole new one, never a part of either.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace skylark {

// Writes `data` to a new file beside `path` and renames it over `path`; the folder must exist.
// The file gets the permissions a plain new file gets (0666 less the umask). No sync to the disk:
// a first sync writes tens of thousands of these, and one sync each held the body pipeline for
// the disk's round trip every time; a power cut soon after may leave the file empty. The byte
// count, or none when the file could not be written (nothing is left beside it).
std::optional<qint64> replaceFileWith(const QString& path, const QByteArray& data);

// Makes the folder `path` (and any missing levels above it) for such files; true when it is there,
// made now or before. Folders are made one at a time within the process: the parse workers each
// make a folder per message in the same parent, and side by side the kernel has them spin on the
// parent's lock, several times the CPU of making them in turn.
bool makeFolderFor(const QString& path);

}  // namespace skylark
