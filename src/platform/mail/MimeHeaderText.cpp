// Reading header text: unfolding, RFC 2047 encoded words and raw 8-bit bytes.
#include "platform/mail/MimeHeaderText.h"

#include "platform/mail/MailCharset.h"
#include "platform/mail/MimeChars.h"

#include <string>

namespace skylark::MimeHeaderText {

namespace {

using MimeChars::hexValue;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Q-encoded text appended to out: "_" is a blank, "=XX" a byte, anything else itself.
void appendDecodedQ(const char* p, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '_') {
      *out += ' ';
    } else if (c == '=' && i + 2 < n && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
      *out += static_cast<char>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]));
      i += 2;
    } else {
      *out += c;
    }
  }
}

// One encoded word: its charset as written (without an RFC 2231 language) and its text.
struct EncodedWord {
  std::string_view charset;
  char encoding = 0;
  std::string_view text;
};

// Tries to read one encoded word at position i; gives its end (just past "?=") or -1. On -1,
// *resume is where the next word may start: when the text of a word runs into a blank or the
// end without its "?=", no word starting before that point can end either, so the caller
// skips them all instead of scanning the same text again from every "=?" in it (which made
// long runs of unterminated words quadratic).
qsizetype readEncodedWord(std::string_view s, qsizetype i, EncodedWord* word, qsizetype* resume) {
  const qsizetype size = qsizetype(s.size());
  *resume = i + 1;
  if (i + 1 >= size || s[i] != '=' || s[i + 1] != '?') return -1;
  qsizetype p = i + 2;
  const qsizetype charsetStart = p;
  while (p < size && s[p] != '?' && !isSpaceOrTab(s[p]) && s[p] != '\r' && s[p] != '\n') ++p;
  if (p >= size || s[p] != '?' || p == charsetStart) return -1;
  std::string_view charset = s.substr(size_t(charsetStart), size_t(p - charsetStart));
  if (const size_t star = charset.find('*'); star != std::string_view::npos) charset = charset.substr(0, star);
  ++p;
  if (p + 1 >= size || s[p + 1] != '?') return -1;
  const char enc = s[p];
  if (enc != 'q' && enc != 'Q' && enc != 'b' && enc != 'B') return -1;
  p += 2;
  const qsizetype textStart = p;
  while (p + 1 < size && !(s[p] == '?' && s[p + 1] == '=')) {
    if (isSpaceOrTab(s[p]) || s[p] == '\r' || s[p] == '\n') {
      *resume = p;
      return -1;
    }
    ++p;
  }
  if (p + 1 >= size) {
    *resume = size;
    return -1;
  }
  word->charset = charset;
  word->encoding = enc;
  word->text = s.substr(size_t(textStart), size_t(p - textStart));
  return p + 2;
}

// Charset labels compared as the decoder reads them: ASCII case aside.
bool sameCharset(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

QByteArray rawBytes(std::string_view s) { return QByteArray::fromRawData(s.data(), qsizetype(s.size())); }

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

QString decode(const QByteArray& raw, const QByteArray& rawCharset) {
  if (isPlainAscii(raw)) {
    QString out = QString::fromLatin1(unfold(raw));
    flattenControls(&out);
    return out;
  }
  // Unfolding only changes a value with line breaks; without them it is the trim alone.
  QByteArray unfolded;
  std::string_view s(raw.constData(), size_t(raw.size()));
  if (s.find_first_of("\r\n") != std::string_view::npos) {
    unfolded = unfold(raw);
    s = std::string_view(unfolded.constData(), size_t(unfolded.size()));
  } else {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
  }
  // The text is a run of segments: literal text, and encoded words, where adjacent words of
  // one charset are decoded together. Only the last encoded segment is still open (its bytes
  // in pending); literal text is always the stretch since the last word.
  QString out;
  out.reserve(qsizetype(s.size()));
  std::string pending;
  std::string_view pendingCharset;
  bool lastEncoded = false;  // the segment before the current literal stretch is an encoded word
  auto flushPending = [&] {
    if (lastEncoded) out += MailCharset::decode(rawBytes(pending), rawBytes(pendingCharset), rawCharset);
  };
  auto flushLiteral = [&](std::string_view literal) {
    if (literal.empty()) return;
    bool ascii = true;
    for (char c : literal)
      if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) out += QLatin1StringView(literal.data(), qsizetype(literal.size()));
    else out += MailCharset::decodeUnlabelled(rawBytes(literal), rawCharset);
  };
  const qsizetype size = qsizetype(s.size());
  qsizetype literalStart = 0;
  for (qsizetype i = 0; i < size;) {
    EncodedWord word;
    qsizetype resume = i + 1;
    const qsizetype end = (s[i] == '=') ? readEncodedWord(s, i, &word, &resume) : -1;
    if (end < 0) {
      i = resume;
      continue;
    }
    std::string_view literal = s.substr(size_t(literalStart), size_t(i - literalStart));
    // Blanks between two encoded words are not part of the text.
    if (lastEncoded && !literal.empty() && literal.find_first_not_of(" \t") == std::string_view::npos) literal = {};
    if (!literal.empty()) {
      flushPending();
      flushLiteral(literal);
      lastEncoded = false;
    }
    if (!lastEncoded || !sameCharset(pendingCharset, word.charset)) {
      flushPending();
      pending.clear();
      pendingCharset = word.charset;
    }
    if (word.encoding == 'q' || word.encoding == 'Q') {
      appendDecodedQ(word.text.data(), word.text.size(), &pending);
    } else {
      // Lenient: characters outside the alphabet are skipped and missing padding is tolerated.
      const QByteArray b = MimeChars::decodeBase64(word.text.data(), qsizetype(word.text.size()), /*urlSafe=*/true);
      pending.append(b.constData(), size_t(b.size()));
    }
    lastEncoded = true;
    i = end;
    literalStart = end;
  }
  flushPending();
  flushLiteral(s.substr(size_t(literalStart)));
  flattenControls(&out);
  return out;
}

QString decode(std::string_view raw, const QByteArray& rawCharset) { return decode(rawBytes(raw), rawCharset); }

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
