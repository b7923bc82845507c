// Gzip compression of data in memory and in files, and the length-prefixed zlib form some peers send.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace skylark::quill {

// Gzip (RFC 1952) at level 9; nothing for empty data or data of 4 GiB or more.
std::optional<QByteArray> compressGZip(const QByteArray& data);
// Gzip data (and anything shorter than 4 bytes, which then fails), else a big-endian 32-bit length
// followed by one zlib stream of exactly that many bytes. Nothing for empty, damaged or truncated
// input, or a length beyond 1 GiB or beyond what the stream could hold.
std::optional<QByteArray> decompressGZip(const QByteArray& data);
// The content of a gzip file (a plain file is read as it is); nothing when it cannot be read.
std::optional<QByteArray> initWithGZipFile(const QString& path);
// Writes `data` as a gzip file; on failure no file is left behind.
bool writeToGZipFile(const QByteArray& data, const QString& path);

}  // namespace skylark::quill
