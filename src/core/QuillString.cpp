// The program's own operations on strings.
#include "core/QuillString.h"

#include "core/IcuRegex.h"
#include "platform/foundation/Utf7.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <QUuid>

namespace skylark::quill {

namespace {

// These functions take text and return a new value, and none changes its argument. Regex patterns
// are compiled once, on first use, and shared by later calls. Decoders return nothing rather than
// a partly decoded text: URLDecodedString and base64Decode gather bytes first and pass them
// through StrictUtf8. The cropping functions share Longer and SafeCut, so they agree on when and
// where a text is cut.
constexpr char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXZY0123456789";

// Shared by SearchUrl, SearchUrls and CleanFromUrl. It matches lower-case "http" and "https" only,
// with optional user, password, port and path. The path's character set has no "#", so a match
// normally ends before a fragment, and a query is taken only after a "/".
const IcuRegex& UrlPattern() {
  static const IcuRegex pattern(QString::fromUtf8(
      R"re(\b(https?)://(?:(\S+?)(?::(\S+?))?@)?([a-zA-Z0-9\-.]+)(?::(\d+))?((?:/[a-zA-Z0-9\-._?,'+\&%$=~*!():@\\]*)+)?)re"));
  return pattern;
}

const IcuRegex& UrlValidationPattern() {
  static const IcuRegex pattern(
      QString::fromUtf8(R"re((http|https)://((\w)*|([0-9]*)|([-|_])*)+([\.|/]((\w)*|([0-9]*)|([-|_])*))+)re"));
  return pattern;
}

// The end of a cut of n code units that keeps a surrogate pair whole.
qsizetype SafeCut(const QString& text, qsizetype n) {
  // With one letter followed by an emoji (units 1 and 2), a cut at 2 would split the pair, so it
  // moves back to 1.
  if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate() && text[n].isLowSurrogate()) return n - 1;
  return n;
}

// A true result means 0 <= n < size, which the callers rely on when they pass n to SafeCut and
// left. With n = 0 any non-empty text is longer, so Crop returns just "...".
bool Longer(const QString& text, qint64 n) {
  return static_cast<quint64>(text.size()) > static_cast<quint64>(n);
}

std::optional<QString> StrictUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
  // input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The assignment to QString is what runs the decoding, so hasError means something only after
  // it.
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool IsLineTerminator(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Returns -1 for anything but a hex digit, which URLDecodedString takes as a broken escape.
int HexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

}  // namespace

QString Trim(const QString& text) { return text.trimmed(); }

QString Normalize(const QString& text) { return Trim(text); }

// chopped must not be asked for more than the text holds, so empty input is answered first.
QString TrimLastCharacter(const QString& text) { return text.isEmpty() ? QString("") : text.chopped(1); }

QStringList Split(const QString& text, const QString& separator) {
  // Qt would split at every character for an empty separator; here the text stays whole. Otherwise
  // empty parts are kept: "a,,b" gives "a", "" and "b".
  if (separator.isEmpty()) return {text};
  return text.split(separator, Qt::KeepEmptyParts);
}

bool Contains(const QString& text, const QString& needle) {
  // Qt finds an empty needle in every text, so that case is excluded first.
  return !needle.isEmpty() && text.contains(needle, Qt::CaseSensitive);
}

QString Crop(const QString& text, qint64 n) {
  if (!Longer(text, n)) return text;
  return text.left(SafeCut(text, n)) + QStringLiteral("...");
}

QString CropSimple(const QString& text, qint64 n) {
  if (!Longer(text, n)) return text;
  return text.left(SafeCut(text, n));
}

// Scans for one terminator at a time: "a\r\nb\n" gives "a", "b" and "". An empty text gives an
// empty list, not one empty line.
QStringList componentsSeparatedByLineSeparators(const QString& text) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype start = 0;
  while (start < n) {
    qsizetype end = start;
    while (end < n && !IsLineTerminator(text[end])) ++end;
    lines.append(text.mid(start, end - start));
    if (end >= n) break;
    qsizetype next = end + 1;
    // CR followed by LF is one terminator; counted separately, they would add an empty line
    // between.
    if (text[end] == u'\r' && next < n && text[next] == u'\n') ++next;
    if (next >= n) lines.append(QString(""));  // a final terminator leaves an empty last line
    start = next;
  }
  return lines;
}

// Only the first character changes and the rest keeps its case. A surrogate pair is joined before
// the mapping, as half a pair has no title case. Texts of fewer than two code units come back
// unchanged.
QString stringWithSentenceCapitalization(const QString& text) {
  if (text.size() < 2) return text;
  const bool pair = text[0].isHighSurrogate() && text[1].isLowSurrogate();
  const char32_t first = pair ? QChar::surrogateToUcs4(text[0], text[1]) : text[0].unicode();
  const qsizetype width = pair ? 2 : 1;
  const char32_t capital = QChar::toTitleCase(first);
  return QString::fromUcs4(&capital, 1) + text.mid(width);
}

QByteArray ToData(const QString& text) { return text.toUtf8(); }

bool appendToFile(const QString& text, const QString& path, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding);
  // Encoding comes before opening, so text that cannot be encoded neither creates nor touches the
  // file.
  const QByteArray bytes = encoder(text);
  if (encoder.hasError()) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const bool written = file.write(bytes) == bytes.size();
  // write may only fill the buffer, so a full disk can show up first at flush. The error is read
  // after close so that a failed close counts as well.
  const bool flushed = file.flush();
  file.close();
  return written && flushed && file.error() == QFileDevice::NoError;
}

bool validateUrl(const QString& candidate) { return UrlValidationPattern().matchesWhole(candidate); }

QString SearchUrl(const QString& text) {
  const QList<RegexMatch> found = UrlPattern().findAll(text);
  if (found.isEmpty()) return QString("");
  return text.mid(found.first().location, found.first().length);
}

QStringList SearchUrls(const QString& text) { return UrlPattern().findAllTexts(text); }

QStringList SearchUrlsDetector(const QString& text) {
  static const IcuRegex detector(QString::fromUtf8(
      R"re(\b(?:(?:https?|ftp)://[^\s<>"]+|www\.[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:/[^\s<>"]*)?|[a-z0-9._%+-]+@[a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z]{2,}))re"),
      UREGEX_CASE_INSENSITIVE);
  QStringList links;
  for (const RegexMatch& match : detector.findAll(text)) {
    QString link = text.mid(match.location, match.length);
    // Closing punctuation belongs to the sentence, not to the link.
    while (!link.isEmpty() && QStringLiteral(".,;:!?)]}'\"").contains(link.back())) link.chop(1);
    if (link.isEmpty()) continue;
    if (link.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
      link.prepend(QStringLiteral("http://"));
    } else if (!link.contains(QStringLiteral("://"))) {
      link.prepend(QStringLiteral("mailto:"));
    }
    links.append(link);
  }
  return links;
}

// Only the outer ends are trimmed, so a URL removed between two words leaves both of its
// neighbouring spaces.
QString CleanFromUrl(const QString& text) { return Trim(UrlPattern().replaceAll(text, QString())); }

QString urlEncoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString encodeURL(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), QByteArrayLiteral("~")));
}

QString urlencode(const QString& text) {
  static const char* const escapes[][2] = {
      {";", "%3B"}, {"/", "%2F"}, {"?", "%3F"}, {":", "%3A"}, {"@", "%40"}, {"&", "%26"},
      {"=", "%3D"}, {"+", "%2B"}, {"$", "%24"}, {",", "%2C"}, {"[", "%5B"}, {"]", "%5D"},
      {"#", "%23"}, {"!", "%21"}, {"'", "%27"}, {"(", "%28"}, {")", "%29"}, {"*", "%2A"}};
  QString out = text;
  // The replacements run one after another over the same text. This works because "%" is not in
  // the table, so escapes already written are not escaped again: "a/b?c" becomes "a%2Fb%3Fc".
  for (const auto& pair : escapes) out.replace(QLatin1String(pair[0]), QLatin1String(pair[1]));
  return out;
}

// "%C3%A9" gathers two bytes and decodes to one letter, whereas "%C3x" fails, since the "x" forces
// a check of the lone first byte.
std::optional<QString> URLDecodedString(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  QString out;
  // Escapes are gathered into bytes and checked as UTF-8 together, so a character split over several
  // escapes decodes, and one broken escape fails the whole text.
  auto flush = [&]() -> bool {
    if (bytes.isEmpty()) return true;
    const std::optional<QString> decoded = StrictUtf8(bytes);
    bytes.clear();
    if (!decoded) return false;
    out += *decoded;
    return true;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      if (!flush()) return std::nullopt;
      out += text[i];
      continue;
    }
    // Both hex digits must lie inside the text; "%4" at the end fails here, before it is indexed.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.append(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  if (!flush()) return std::nullopt;
  return out;
}

// 48 bytes fill one line of 64 letters. 49 bytes give 68 letters, written as 64, CRLF and 4, with
// no break after the last line.
QByteArray base64EncodeData(const QByteArray& data) {
  const QByteArray plain = data.toBase64();
  QByteArray out;
  out.reserve(plain.size() + plain.size() / 32 + 2);
  for (qsizetype at = 0; at < plain.size(); at += 64) {
    if (at > 0) out += "\r\n";
    out += plain.mid(at, 64);
  }
  return out;
}

QString base64Encode(const QString& text) { return QString::fromLatin1(base64EncodeData(text.toUtf8())); }

std::optional<QString> base64Decode(const QString& text) {
  QByteArray letters;
  letters.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // Line breaks and "=" padding are dropped here too, so the output of base64Encode can be read
    // back. "YWJjZA==" is decoded from its six letters to "abcd".
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/')
      letters.append(static_cast<char>(u));
  }
  // A lone last letter holds no whole byte.
  if (letters.size() % 4 == 1) letters.chop(1);
  const auto decoded = QByteArray::fromBase64Encoding(letters, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return StrictUtf8(*decoded);
}

QString UUIDString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString randomStringWithLength(int n) {
  if (n <= 0) return QString("");
  QString out;
  out.reserve(n);
  // The size leaves out the literal's closing zero, so the remainder picks one of 62 characters
  // and never the terminator.
  constexpr quint32 size = sizeof(kRandomAlphabet) - 1;
  for (int i = 0; i < n; ++i) out += QLatin1Char(kRandomAlphabet[QRandomGenerator::system()->generate() % size]);
  return out;
}

std::optional<QString> ToUTF7String(const QString& name) {
  const std::optional<QByteArray> encoded = ToModifiedUtf7(name);
  // The limit counts encoded bytes, so a name with many non-ASCII letters reaches it with fewer
  // characters.
  if (!encoded || encoded->size() > 1023) return std::nullopt;
  return QString::fromLatin1(*encoded);
}

std::optional<QString> UTF7String(const QString& name) { return ToUTF7String(name); }

std::optional<QString> FromUTF7String(const QString& encoded) { return FromModifiedUtf7(encoded.toUtf8()); }

}  // namespace skylark::quill
