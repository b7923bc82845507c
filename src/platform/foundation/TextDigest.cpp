// Digests of text.
#include "platform/foundation/TextDigest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace skylark::quill {

// Hashes only what precedes the first zero byte, so "ab", a zero byte and "cd" give the digest of
// "ab".
QString returnMD5Hash(const QString& text) {
  QByteArray bytes = text.toUtf8();
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

}  // namespace skylark::quill
