// The query of a URL string as its raw "name=value" pieces, and the look-up of one by name.
#include "core/URLParser.h"

namespace skylark {

namespace {
bool IsSkipped(QChar c) { return c == u'&' || c == u'?'; }
}  // namespace

URLParser::URLParser(const QString& urlString) {
  const qsizetype n = urlString.size();
  qsizetype i = 0;
  while (i < n && IsSkipped(urlString[i])) ++i;
  // Everything up to the first "?" after that is the address, not a variable.
  const qsizetype question = urlString.indexOf(u'?', i);
  if (question < 0) return;
  i = question;
  for (;;) {
    while (i < n && IsSkipped(urlString[i])) ++i;
    if (i >= n) break;
    qsizetype end = urlString.indexOf(u'&', i);
    if (end < 0) end = n;
    variables_.append(urlString.mid(i, end - i));
    i = end;
  }
}

URLParser::URLParser(const QUrl& url) : URLParser(url.toString(QUrl::FullyEncoded)) {}

std::optional<QString> URLParser::valueForVariable(const QString& name) const {
  const QString prefix = name + u'=';
  for (const QString& variable : variables_) {
    if (variable.size() > prefix.size() && variable.startsWith(prefix, Qt::CaseSensitive))
      return variable.mid(prefix.size());
  }
  return std::nullopt;
}

}  // namespace skylark
