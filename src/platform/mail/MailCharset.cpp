// Turning the bytes of mail text into Unicode through ICU converters, with mail's charset aliases.
#include "platform/mail/MailCharset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

namespace skylark::MailCharset {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter(const QByteArray& name) {
  if (name.isEmpty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr c(ucnv_open(name.constData(), &status));
  if (U_FAILURE(status)) return {};
  return c;
}

bool isUtf8Label(const QByteArray& n) { return n == "utf-8" || n == "utf8"; }
bool isAsciiLabel(const QByteArray& n) {
  return n == "us-ascii" || n == "ascii" || n == "ansi_x3.4-1968" || n == "iso646-us" || n == "us";
}

// Converts with the given converter; strict stops at the first bad byte and gives false.
bool convert(UConverter* c, const QByteArray& bytes, bool strict, QString* out) {
  UErrorCode status = U_ZERO_ERROR;
  if (strict) {
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  } else {
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status)) return false;
  ucnv_reset(c);
  // Each input byte gives at most two UTF-16 units in every charset ICU knows, plus a flush.
  std::vector<UChar> buffer(static_cast<size_t>(bytes.size()) * 2 + 16);
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(c, buffer.data(), static_cast<int32_t>(buffer.size()), bytes.constData(),
                                  static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  *out = QString(reinterpret_cast<const QChar*>(buffer.data()), n);
  return true;
}

QString fallback(const QByteArray& bytes) {
  if (isValidUtf8(bytes)) return QString::fromUtf8(bytes);
  static thread_local ConverterPtr cp1252 = openConverter("windows-1252");
  QString out;
  if (cp1252 && convert(cp1252.get(), bytes, false, &out)) return out;
  return QString::fromLatin1(bytes);
}

}  // namespace

QByteArray effectiveName(const QByteArray& declared) {
  QByteArray n = declared.trimmed().toLower();
  if (n.size() >= 2 && (n.front() == '"' || n.front() == '\'') && n.back() == n.front()) n = n.mid(1, n.size() - 2).trimmed();
  if (n == "iso-8859-1" || n == "iso8859-1" || n == "latin1" || n == "latin-1" || n == "iso_8859-1" || n == "l1" ||
      n == "cp819")
    return "windows-1252";
  if (n == "gb2312" || n == "gbk" || n == "euc-cn" || n == "x-gbk" || n == "cp936") return "gb18030";
  if (n == "ks_c_5601-1987" || n == "ks_c_5601" || n == "euc-kr" || n == "ksc5601" || n == "korean" || n == "cp949" || n == "windows-949")
    return "windows-949";  // Microsoft's cp949; ICU's plain "cp949" is IBM's table
  if (n == "utf8") return "utf-8";
  return n;
}

bool isKnown(const QByteArray& declared) {
  const QByteArray name = effectiveName(declared);
  if (name.isEmpty()) return false;
  return static_cast<bool>(openConverter(name));
}

bool isValidUtf8(const QByteArray& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) { ++i; continue; }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

bool isAscii(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

QString decode(const QByteArray& bytes, const QByteArray& declared) {
  if (bytes.isEmpty()) return QString(QLatin1String(""));
  // The labels nearly all mail carries, as written, need none of the alias table.
  const bool common = declared.isEmpty() || declared.compare("utf-8", Qt::CaseInsensitive) == 0 ||
                      declared.compare("us-ascii", Qt::CaseInsensitive) == 0;
  const QByteArray name = common ? QByteArray() : effectiveName(declared);
  if (common || name.isEmpty() || isAsciiLabel(name) || isUtf8Label(name)) {
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    return fallback(bytes);
  }
  ConverterPtr c = openConverter(name);
  if (!c) return fallback(bytes);
  QString out;
  if (convert(c.get(), bytes, false, &out)) return out;
  return fallback(bytes);
}

}  // namespace skylark::MailCharset
