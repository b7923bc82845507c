// An error value in the platform's manner: a domain, a code (0 is success) and a description.
// Every layer returns these instead of throwing.
#pragma once

#include <QString>
#include <QVariantMap>

namespace skylark {

struct [[nodiscard]] Error {
  QString domain;
  int code = 0;
  QString description;       // the text a user may be shown
  QVariantMap userInfo;      // extra keys, e.g. "serverText", "underlying"

  Error() = default;
  Error(QString errorDomain, int errorCode, QString text = {}, QVariantMap info = {})
      : domain(std::move(errorDomain)), code(errorCode), description(std::move(text)), userInfo(std::move(info)) {}

  bool ok() const { return code == 0; }
  explicit operator bool() const { return code != 0; }  // true when this is an error

  static Error none() { return {}; }
};

// The domain of errors that reach the user.
inline const QString kSkylarkErrorDomain = QStringLiteral("com.skylark.error");

}  // namespace skylark
