// The gzip form of a request body, in memory or from its file into another, made once before
// the first leg goes out.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

namespace skylark::http {

Error gzipBytes(const QByteArray& in, QByteArray* out);
// Reads `from` as it compresses into `to` (made with mode 0600, replaced when there).
Error gzipFile(const QString& from, const QString& to);

}  // namespace skylark::http
