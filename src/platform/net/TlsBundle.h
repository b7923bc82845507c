// The trust the HTTP client checks certificates against: the system's bundle plus the one extra
// CA file the mail connections trust too, written once into one PEM file (libcurl's GnuTLS build
// takes no in-memory bundle) and written again when the extra file's contents change.
#pragma once

#include "platform/foundation/Error.h"

namespace skylark::http {

struct TlsBundleResult {
  QString path;
  Error error;
};

// The combined file in `folder` for the extra CA file (empty: the system's bundle alone).
TlsBundleResult combinedCaFile(const QString& folder, const QString& extraCaFile);

}  // namespace skylark::http
