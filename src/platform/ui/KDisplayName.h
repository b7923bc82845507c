// Names from servers, accounts and mail made safe to show as plain text in a menu, a label or a
// tooltip: control characters and tabs become spaces, bidirectional overrides and isolates go,
// and a long name is cut with an ellipsis. A menu item doubles "&" itself.
#pragma once

#include <QString>

namespace skylark {

QString displayName(const QString& name, int maxLength = 200);

// A file name from mail as drawn: every control, format and direction character is shown
// replaced (U+FFFD), so "invoice<U+202E>fdp.exe" cannot pass for a PDF and the change is seen.
inline QString shownFileName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    const auto cat = c.category();
    out += cat == QChar::Other_Control || cat == QChar::Other_Format ? QChar(0xFFFD) : c;
  }
  return out;
}

}  // namespace skylark
