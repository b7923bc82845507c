// Reads a file named by someone else (a drop, a script) only when it is a regular file under a
// size cap: opened without blocking, so a FIFO or a device in its place cannot hang the reader or
// fill memory, and checked on the descriptor it was opened as, so it cannot be swapped between
// the check and the read.
#pragma once

#include <QByteArray>
#include <QString>

namespace skylark {

struct RegularFileRead {
  QByteArray data;
  QString error;  // why it was not read ("is not a regular file", ...); empty when it was
  bool ok() const { return error.isEmpty(); }
};

// The whole file, at most `cap` bytes (a larger one is refused, also when it grew while read).
// Symbolic links are followed; a dangling one cannot be opened.
RegularFileRead readRegularFile(const QString& path, qint64 cap);
// The same checks without the read: the file's size, or -1 with the reason in `error`.
qint64 regularFileSize(const QString& path, qint64 cap, QString* error);

}  // namespace skylark
