// The one filter every log line passes before any sink and the stored log: credential commands,
// tokens, password pairs, long secrets in hexadecimal (the companion channel's is one) and what a
// skylark: URL carries never leave the program in a line.
#pragma once

#include <QString>

namespace skylark {

// What stands in for a masked part.
inline const QString kLogMasked = QStringLiteral("<masked>");

// The line with its secrets masked; the same line, untouched, when it holds none of them.
QString MaskLogLine(const QString& line);

}  // namespace skylark
