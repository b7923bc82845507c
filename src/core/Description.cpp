// Descriptions of variant values with secrets masked.
#include "core/Description.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

namespace skylark::quill {

// Turns a variant into readable text in two passes: describe() first replaces the values under
// secret keys with a marker, then renders the masked copy. Both passes recurse through maps,
// hashes and lists. A key counts as secret when its lower-case form contains one of the listed
// parts, so "oAuthAccessToken" matches through "token".
bool isSecretKey(const QString& key) {
  const QString k = key.toLower();
  static const char* const kParts[] = {"password", "passwd", "pswd", "pwd", "secret", "token",
                                       "credential", "authorization", "privatekey", "apikey",
                                       "passphrase"};
  for (const char* part : kParts) {
    if (k.contains(QLatin1String(part))) return true;
  }
  // Compared whole, because as a part it would also mask keys such as "compass".
  return k == QLatin1String("pass");
}

namespace {

// The map is taken by value, so the caller's container keeps its real values.
template <typename Map>
QVariant maskEntries(Map map) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    const bool isFlag = it.value().metaType().id() == QMetaType::Bool;
    // A map or list under a secret key is replaced whole, not searched. Flags and absent values
    // fall to the other branch and stay visible.
    if (isSecretKey(it.key()) && !isFlag && !isAbsent(it.value())) {
      it.value() = kMaskedSecret;
    } else {
      it.value() = maskSecrets(it.value());
    }
  }
  return map;
}

}  // namespace

QVariant maskSecrets(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QVariantMap: return maskEntries(value.toMap());
    case QMetaType::QVariantHash: return maskEntries(value.toHash());
    case QMetaType::QVariantList: {
      QVariantList list = value.toList();
      for (QVariant& v : list) v = maskSecrets(v);
      return list;
    }
    default:
      return value;
  }
}

namespace {

QString quoted(const QString& s) {
  // The empty string does not match, since one character is required, and is printed as a pair of
  // quotes.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.$/:]+$"));
  if (plain.match(s).hasMatch()) return s;
  QString out = s;
  // Backslashes go first; done later, this would double the ones added for quotes and line breaks.
  out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  out.replace(QLatin1Char('"'), QLatin1String("\\\""));
  out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

QString indentLines(const QString& text, const QString& pad) {
  QStringList lines = text.split(QLatin1Char('\n'));
  // Starts at the second line because the first follows "key = " or padding already written. Each
  // enclosing level adds its own four blanks.
  for (qsizetype i = 1; i < lines.size(); ++i) lines[i] = pad + lines[i];
  return lines.join(QLatin1Char('\n'));
}

QString describeMasked(const QVariant& value);

template <typename Map>
QString describeMap(const Map& map) {
  if (map.isEmpty()) return QStringLiteral("{\n}");
  QStringList keys = map.keys();
  // A hash has no fixed key order; sorting gives equal contents the same text.
  keys.sort();
  QString out = QStringLiteral("{\n");
  const QString pad = QStringLiteral("    ");
  for (const QString& key : keys) {
    out += pad + quoted(key) + QStringLiteral(" = ") + indentLines(describeMasked(map.value(key)), pad) +
           QStringLiteral(";\n");
  }
  return out + QLatin1Char('}');
}

// Expects input that went through maskSecrets; it does no masking of keys itself.
QString describeMasked(const QVariant& value) {
  if (!value.isValid()) return QStringLiteral("(null)");
  if (isNullPlaceholder(value)) return QStringLiteral("<null>");
  switch (value.metaType().id()) {
    case QMetaType::QVariantMap: return describeMap(value.toMap());
    case QMetaType::QVariantHash: return describeMap(value.toHash());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      const QVariantList list = value.toList();
      if (list.isEmpty()) return QStringLiteral("(\n)");
      QStringList items;
      for (const QVariant& v : list) items << QStringLiteral("    ") + indentLines(describeMasked(v), QStringLiteral("    "));
      return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
    }
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QString: return quoted(value.toString());
    case QMetaType::QByteArray:
      // Raw data may hold anything, credentials included; only its size is shown.
      return QStringLiteral("{length = %1}").arg(value.toByteArray().size());
    case QMetaType::QDateTime:
      // The conversion to UTC is what makes the literal "+0000" true.
      return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    default:
      // Numbers land here: 42 is printed bare, while -5 gets quotes because the dash is not among
      // the plain characters.
      if (value.canConvert<QString>()) return quoted(value.toString());
      return QStringLiteral("<%1>").arg(QString::fromLatin1(value.metaType().name()));
  }
}

}  // namespace

// Masking must come first, as the keys it relies on are no longer separate once the value is text.
QString describe(const QVariant& value) { return describeMasked(maskSecrets(value)); }

}  // namespace skylark::quill
