// Reading header text: unfolding, RFC 2047 encoded words and raw 8-bit bytes.
#include "platform/mail/MimeHeaderText.h"

#include "platform/mail/MailCharset.h"
#include "platform/mail/MimeChars.h"

#include <vector>

namespace skylark::MimeHeaderText {

namespace {

using MimeChars::hexValue;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

QByteArray decodeQ(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

QByteArray decodeB(const QByteArray& text) {
  // Lenient: characters outside the alphabet are skipped and missing padding is tolerated.
  return MimeChars::decodeBase64(text.constData(), text.size(), /*urlSafe=*/true);
}

struct Segment {
  bool encoded = false;
  QByteArray charset;  // of an encoded word, lower-cased, without an RFC 2231 language
  QByteArray bytes;    // decoded bytes of an encoded word, raw bytes of literal text
};

// Tries to read one encoded word at position i; gives its end (just past "?=") or -1. On -1,
// *resume is where the next word may start: when the text of a word runs into a blank or the
// end without its "?=", no word starting before that point can end either, so the caller
// skips them all instead of scanning the same text again from every "=?" in it (which made
// long runs of unterminated words quadratic).
qsizetype readEncodedWord(const QByteArray& s, qsizetype i, Segment* seg, qsizetype* resume) {
  *resume = i + 1;
  if (i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '?') return -1;
  qsizetype p = i + 2;
  const qsizetype charsetStart = p;
  while (p < s.size() && s[p] != '?' && !isSpaceOrTab(s[p]) && s[p] != '\r' && s[p] != '\n') ++p;
  if (p >= s.size() || s[p] != '?' || p == charsetStart) return -1;
  QByteArray charset = s.mid(charsetStart, p - charsetStart).toLower();
  if (qsizetype star = charset.indexOf('*'); star >= 0) charset.truncate(star);
  ++p;
  if (p + 1 >= s.size() || s[p + 1] != '?') return -1;
  const char enc = s[p];
  if (enc != 'q' && enc != 'Q' && enc != 'b' && enc != 'B') return -1;
  p += 2;
  const qsizetype textStart = p;
  while (p + 1 < s.size() && !(s[p] == '?' && s[p + 1] == '=')) {
    if (isSpaceOrTab(s[p]) || s[p] == '\r' || s[p] == '\n') {
      *resume = p;
      return -1;
    }
    ++p;
  }
  if (p + 1 >= s.size()) {
    *resume = s.size();
    return -1;
  }
  const QByteArray text = s.mid(textStart, p - textStart);
  seg->encoded = true;
  seg->charset = charset;
  seg->bytes = (enc == 'q' || enc == 'Q') ? decodeQ(text) : decodeB(text);
  return p + 2;
}

// Header text is one line: line breaks and NULs that decoding may give become blanks.
void flattenControls(QString* text) {
  for (QChar& ch : *text)
    if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n') || ch == QChar(0)) ch = QLatin1Char(' ');
}

// Plain ASCII without "=?" decodes to itself: most header values, which need no decoder.
bool isPlainAscii(const QByteArray& raw) {
  const char* p = raw.constData();
  const qsizetype n = raw.size();
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || (c == '=' && i + 1 < n && p[i + 1] == '?')) return false;
  }
  return true;
}

}  // namespace

bool isPlainPrintable(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c > 0x7e) return false;
    if (c == '=' && i + 1 < s.size() && s[i + 1] == '?') return false;
  }
  return true;
}

QByteArray unfold(const QByteArray& raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      if (!(i + 1 < raw.size() && isSpaceOrTab(raw[i + 1]))) out += ' ';
      continue;
    }
    out += c;
  }
  return out.trimmed();
}

QString decode(const QByteArray& raw) {
  if (isPlainAscii(raw)) {
    QString out = QString::fromLatin1(unfold(raw));
    flattenControls(&out);
    return out;
  }
  const QByteArray s = unfold(raw);
  std::vector<Segment> segments;
  QByteArray literal;
  auto flushLiteral = [&] {
    if (!literal.isEmpty()) segments.push_back(Segment{false, {}, literal});
    literal.clear();
  };
  for (qsizetype i = 0; i < s.size();) {
    Segment word;
    qsizetype resume = i + 1;
    const qsizetype end = (s[i] == '=') ? readEncodedWord(s, i, &word, &resume) : -1;
    if (end < 0) {
      literal.append(s.constData() + i, resume - i);
      i = resume;
      continue;
    }
    // Blanks between two encoded words are not part of the text.
    bool onlyBlanks = !literal.isEmpty();
    for (char c : literal)
      if (!isSpaceOrTab(c)) onlyBlanks = false;
    if (onlyBlanks && !segments.empty() && segments.back().encoded) literal.clear();
    flushLiteral();
    if (!segments.empty() && segments.back().encoded && segments.back().charset == word.charset)
      segments.back().bytes += word.bytes;
    else
      segments.push_back(std::move(word));
    i = end;
  }
  flushLiteral();
  QString out;
  for (const Segment& seg : segments) {
    if (seg.encoded) out += MailCharset::decode(seg.bytes, seg.charset);
    else out += MailCharset::decodeUnlabelled(seg.bytes);
  }
  flattenControls(&out);
  return out;
}

QByteArray encode(const QString& text) {
  bool ascii = true;
  for (QChar ch : text)
    if (ch.unicode() >= 0x80 || ch.unicode() < 0x20) ascii = false;
  if (ascii) return text.toLatin1();
  // Encoded words of at most 75 characters, never splitting a UTF-8 sequence.
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    if (!out.isEmpty()) out += ' ';
    out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    chunk.clear();
  };
  for (qsizetype i = 0; i < utf8.size();) {
    qsizetype len = 1;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (chunk.size() + len > 45) flush();
    chunk += utf8.mid(i, len);
    i += len;
  }
  flush();
  return out;
}

}  // namespace skylark::MimeHeaderText
