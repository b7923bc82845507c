// The query of a URL string as its raw "name=value" pieces, and the look-up of one by name; used to
// read the variables of the program's own URL-scheme commands.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace skylark {

class URLParser {
 public:
  explicit URLParser(const QString& urlString);
  explicit URLParser(const QUrl& url);

  // The raw value (undecoded) of the first piece "name=…" with a non-empty value; case-sensitive.
  std::optional<QString> valueForVariable(const QString& name) const;

  const QStringList& variables() const { return variables_; }
  void setVariables(const QStringList& variables) { variables_ = variables; }

 private:
  QStringList variables_;
};

}  // namespace skylark
