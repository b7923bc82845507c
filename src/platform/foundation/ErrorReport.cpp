// Errors let go with a log line.
#include "platform/foundation/ErrorReport.h"

#include <QDebug>

namespace skylark {

void reportError(const Error& error, const QString& what) {
  if (error.ok()) return;
  qWarning("[***ERROR***] %s: %s (%s %d)", qPrintable(what), qPrintable(error.description), qPrintable(error.domain), error.code);
}

}  // namespace skylark
