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

}  // namespace skylark
