// A node of a message's MIME tree.
#include "platform/mail/MCOAbstractPart.h"

#include "platform/mail/MailCharset.h"

namespace skylark {

MCOEncoding encodingForName(const QByteArray& name) {
  const QByteArray n = name.trimmed().toLower();
  if (n.isEmpty() || n == "7bit") return MCOEncoding7Bit;
  if (n == "8bit") return MCOEncoding8Bit;
  if (n == "binary") return MCOEncodingBinary;
  if (n == "base64") return MCOEncodingBase64;
  if (n == "quoted-printable") return MCOEncodingQuotedPrintable;
  if (n == "x-uuencode" || n == "uuencode" || n == "x-uue") return MCOEncodingUUEncode;
  return MCOEncodingOther;
}

MCOEncoding encodingForField(const QByteArray& rawValue) {
  QByteArray token;
  int depth = 0;
  for (const char c : rawValue) {
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0) token += c;
  }
  token = token.trimmed();  // blanks and line breaks of folds around the token
  for (const char c : token)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '=' || c == '?' || c == '"') return MCOEncodingOther;
  return encodingForName(token);
}

void MCOAbstractPart::setContentID(const QString& id) {
  QString v = id.trimmed();
  if (v.startsWith(QLatin1Char('<'))) v.remove(0, 1);
  if (v.endsWith(QLatin1Char('>'))) v.chop(1);
  contentID_ = v.trimmed();
}

QString MCOAbstractPart::decodedString() const { return MailCharset::decode(data(), charset_.toLatin1()); }

QByteArray MCOAbstractPart::decodedUtf8Once() const {
  const QByteArray declared = charset_.toLatin1();
  // A part belongs to one thread (its parser's): nothing decodes it meanwhile.
  QByteArray bytes = decodePending_.load(std::memory_order_acquire) && decoder_ ? decoder_() : data();
  if (MailCharset::decodesAsUtf8(bytes, declared)) return bytes;
  const QString text = MailCharset::decode(bytes, declared);
  bytes = QByteArray();  // the bytes go before the UTF-8 form is made
  return text.toUtf8();
}

void MCOAbstractPart::decodeNow() const {
  std::call_once(decodeOnce_, [this] {
    if (!decodePending_.load(std::memory_order_acquire)) return;  // set outright meanwhile
    data_ = decoder_();
    decoder_ = nullptr;
    decodePending_.store(false, std::memory_order_release);
  });
}

}  // namespace skylark
