// Turning the bytes of mail text into Unicode through ICU converters, with mail's charset aliases
// and ICU's charset detector for text without a label it can trust.
#include "platform/mail/MailCharset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Text a charset gives that no mail holds: C1 controls are what a wrong single-byte table
// makes of another charset's letters (and ISO-8859-1 of windows-1252's quotes).
bool looksDecoded(const QString& text) {
  for (QChar ch : text)
    if (ch.unicode() >= 0x80 && ch.unicode() < 0xA0) return false;
  return true;
}

// The bytes in the named charset, or false when they do not fit it.
bool decodeCleanly(const QByteArray& name, const QByteArray& bytes, QString* out) {
  ConverterPtr c = openConverter(name);
  return c && convert(c.get(), bytes, true, out) && looksDecoded(*out);
}

struct DetectorCloser {
  void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The detector reads at most this much: past it a charset has shown itself.
constexpr qsizetype kDetectorSample = 64 * 1024;
// Below this the detector's n-gram scores are noise (a Cyrillic word scored as Hebrew, a
// French one as Romanian); its multi-byte recognisers score 100 once a text says enough.
constexpr int kDetectorConfidence = 30;

// The charset the detector names first, with at least the given confidence, among those the
// bytes decode cleanly in; the decoded text in *out. Empty when it is not sure of any.
QByteArray detect(const QByteArray& bytes, int minConfidence, QString* out) {
  static thread_local std::unique_ptr<UCharsetDetector, DetectorCloser> detector = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> d(ucsdet_open(&status));
    if (U_FAILURE(status)) d.reset();
    if (d) ucsdet_enableInputFilter(d.get(), true);  // markup says nothing of the charset
    return d;
  }();
  if (!detector) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucsdet_setText(detector.get(), bytes.constData(), static_cast<int32_t>(std::min(bytes.size(), kDetectorSample)), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status) || !matches) return {};
  for (int32_t i = 0; i < count; ++i) {
    status = U_ZERO_ERROR;
    const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
    if (U_FAILURE(status) || confidence < minConfidence) break;  // best first
    const char* name = ucsdet_getName(matches[i], &status);
    if (U_FAILURE(status) || !name) continue;
    const QByteArray n = QByteArray(name).toLower();
    // Mail text is never UTF-16 or UTF-32 without a label, and valid UTF-8 was taken already.
    if (n.startsWith("utf-")) continue;
    const QByteArray effective = effectiveName(n);
    if (decodeCleanly(effective, bytes, out)) return effective;
  }
  return {};
}

QString windows1252(const QByteArray& bytes) {
  static thread_local ConverterPtr cp1252 = openConverter("windows-1252");
  QString out;
  if (cp1252 && convert(cp1252.get(), bytes, false, &out)) return out;
  return QString::fromLatin1(bytes);
}

// Text without a label it can trust; fallback is the caller's guess for its message.
QString unlabelled(const QByteArray& bytes, const QByteArray& fallback) {
  if (isValidUtf8(bytes)) return QString::fromUtf8(bytes);
  QString out;
  const QByteArray hint = effectiveName(fallback);
  if (!hint.isEmpty() && !isUtf8Label(hint) && !isAsciiLabel(hint) && decodeCleanly(hint, bytes, &out)) return out;
  if (!detect(bytes, kDetectorConfidence, &out).isEmpty()) return out;
  return windows1252(bytes);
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

QByteArray guess(const QByteArray& bytes) {
  if (isValidUtf8(bytes)) return "utf-8";
  QString ignored;
  const QByteArray found = detect(bytes, kDetectorConfidence, &ignored);
  return found.isEmpty() ? QByteArray("windows-1252") : found;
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
  // Eight bytes at a time: header values and bodies run to megabytes.
  const char* p = bytes.constData();
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

QString decode(const QByteArray& bytes, const QByteArray& declared, const QByteArray& fallback) {
  if (bytes.isEmpty()) return QString(QLatin1String(""));
  // The labels nearly all mail carries, as written, need none of the alias table.
  const bool common = declared.isEmpty() || declared.compare("utf-8", Qt::CaseInsensitive) == 0 ||
                      declared.compare("us-ascii", Qt::CaseInsensitive) == 0;
  const QByteArray name = common ? QByteArray() : effectiveName(declared);
  if (common || name.isEmpty() || isAsciiLabel(name) || isUtf8Label(name)) {
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    return unlabelled(bytes, fallback);
  }
  ConverterPtr c = openConverter(name);
  if (!c) return unlabelled(bytes, fallback);
  QString out;
  if (convert(c.get(), bytes, true, &out)) return out;
  // The label is wrong about these bytes: a charset the detector is sure of wins, else the
  // label with U+FFFD for what does not fit it.
  constexpr int kSureConfidence = 50;
  const QByteArray found = detect(bytes, kSureConfidence, &out);
  if (!found.isEmpty() && found != name) return out;
  if (convert(c.get(), bytes, false, &out)) return out;
  return unlabelled(bytes, fallback);
}

}  // namespace skylark::MailCharset
