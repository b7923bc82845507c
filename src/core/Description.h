// Text forms of values for logs and descriptions, in the manner the platform prints dictionaries
// and arrays. Passwords, OAuth tokens and other secrets are masked: no description shows them.
#pragma once

#include <QString>
#include <QVariant>
#include <type_traits>

#include "core/Presence.h"

namespace skylark::quill {

// The text that stands in for a masked secret.
inline const QString kMaskedSecret = QStringLiteral("<masked>");

// True for a key whose value must never be printed: passwords ("password", "pswd", "pwd"…),
// tokens ("oAuthAccessToken"…), secrets, credentials and private or API keys.
bool isSecretKey(const QString& key);

// A copy in which every dictionary entry under a secret key holds kMaskedSecret (at any depth).
// Booleans under such keys ("hasoAuthToken") say nothing secret and are kept.
QVariant maskSecrets(const QVariant& value);

// The description of a value, with secrets masked: dictionaries as "{\n    key = value;\n}",
// arrays as "(\n    a,\n    b\n)", strings quoted when they need it, nothing as "(null)".
QString describe(const QVariant& value);

// The description of any value a container may hold: its own description() when it has one
// (also through a pointer), otherwise the variant form, otherwise its type's name.
template <typename T>
QString describeValue(const T& value) {
  if constexpr (requires { value.description(); }) {
    return value.description();
  } else if constexpr (IsSmartPointer<T>::value || std::is_pointer_v<T>) {
    if constexpr (requires { value->description(); }) {
      return value ? QString(value->description()) : QStringLiteral("(null)");
    } else {
      return value ? QStringLiteral("<%1>").arg(QString::fromLatin1(QMetaType::fromType<T>().name()))
                   : QStringLiteral("(null)");
    }
  } else if constexpr (std::is_arithmetic_v<T> || std::is_constructible_v<QVariant, T>) {
    return describe(QVariant(value));
  } else {
    return QStringLiteral("<%1>").arg(QString::fromLatin1(QMetaType::fromType<T>().name()));
  }
}

}  // namespace skylark::quill
