// The one way to let an error go that nobody above can act on: it is written to the log with what
// was being done, never dropped without a word.
#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace skylark {

// Writes "[***ERROR***] <what>: <description>" when `error` is an error; nothing otherwise.
void reportError(const Error& error, const QString& what);

}  // namespace skylark
