// The Exchange tests' golden request files.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

namespace skylark::ews::testing {

inline QByteArray golden(const QString& name) {
  QFile f(QStringLiteral(SKYLARK_TEST_DATA_DIR "/backends/exchange/ews/") + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The same answer with a line break and indent between every two elements.
inline QByteArray indented(const QByteArray& compact) {
  QByteArray out;
  int depth = 0;
  for (qsizetype i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '<' && i > 0 && compact[i - 1] == '>') {
      const bool closing = i + 1 < compact.size() && compact[i + 1] == '/';
      out += '\n' + QByteArray(std::max(0, closing ? depth - 1 : depth) * 2, ' ');
    }
    out += c;
    if (c == '<' && i + 1 < compact.size()) depth += compact[i + 1] == '/' ? -1 : (compact[i + 1] == '?' ? 0 : 1);
    if (c == '>' && i > 0 && compact[i - 1] == '/') --depth;
  }
  return out;
}

}  // namespace skylark::ews::testing
