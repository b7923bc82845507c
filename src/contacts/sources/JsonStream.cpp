// The JSON text read a piece at a time: a tokenizer that keeps only the token it is in the middle
// of and the kinds of the containers still open.
#include "contacts/sources/JsonStream.h"

#include <QStringDecoder>

namespace skylark {

namespace {

// Turns JSON bytes into calls on the handler. feed walks each piece: step drives the grammar
// through expect_, and stringPiece takes over while a string is open. A finished token goes
// through endString or endScalar to the handler, and afterValue then works out from open_ what may
// follow. All progress lives in members, so a piece may break off anywhere, even inside an escape
// or a number. finish must follow the last piece, since only it notices a text cut short; by then
// the handler may already have received earlier values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool inNumber(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool wellFormedNumber(QByteArrayView n) {
  qsizetype i = 0;
  const qsizetype size = n.size();
  const auto digits = [&] {
    const qsizetype from = i;
    while (i < size && isDigit(n[i])) ++i;
    return i > from;
  };
  if (i < size && n[i] == '-') ++i;
  // A leading zero stands alone: for "01" the index stops at 1, no later part matches, and the
  // final size check refuses it.
  if (i < size && n[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < size && n[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < size && (n[i] == 'e' || n[i] == 'E')) {
    ++i;
    if (i < size && (n[i] == '+' || n[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == size;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr qsizetype kMaxScalarText = 64;  // a number or literal longer than this is no JSON we take

}  // namespace

Error JsonStream::fail(int code, const QString& text) {
  error_ = Error(kJsonStreamErrorDomain, code, text);
  return error_;
}

// bytes_ counts the bytes already consumed, so the place is counted from zero: in "[x" the error
// names byte 1.
Error JsonStream::malformed() { return fail(kJsonMalformed, QStringLiteral("The JSON text is not well formed at byte %1.").arg(bytes_)); }

Error JsonStream::feed(QByteArrayView piece) {
  if (error_) return error_;
  // The whole piece is refused before any of it is read, even if only its last byte goes past the
  // bound.
  if (bytes_ + piece.size() > limits_.maxBytes) {
    bytes_ += piece.size();
    return fail(kJsonTooLarge, QStringLiteral("The JSON text is larger than %1 bytes.").arg(limits_.maxBytes));
  }
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end) {
    if (token_ == Token::String) {
      if (const Error e = stringPiece(p, end)) return e;
      continue;
    }
    bool again = false;
    if (const Error e = step(*p, &again)) return e;
    // A byte that ended a scalar is neither skipped nor counted yet. In "12]" the bracket first
    // hands on 12, then comes round again to close the array.
    if (!again) {
      ++p;
      ++bytes_;
    }
  }
  return Error::none();
}

Error JsonStream::finish() {
  if (error_) return error_;
  // A bare number or literal at the top level has no closing byte, so the end of the text has to
  // end it.
  if (token_ == Token::Number || token_ == Token::Literal) {
    if (const Error e = endScalar()) return e;
  }
  // Empty text fails here too, as expect_ is still Value.
  if (expect_ != Expect::Done || token_ != Token::None)
    return fail(kJsonUnfinished, QStringLiteral("The JSON text breaks off after %1 bytes.").arg(bytes_));
  return Error::none();
}

// One byte outside a string. `again`: the byte ended a number or literal and is read once more.
Error JsonStream::step(char c, bool* again) {
  if (token_ == Token::Number) {
    // Characters are only gathered here; their order is checked in endScalar, so "1-2" is refused
    // once it ends.
    if (inNumber(c)) {
      if (text_.size() >= kMaxScalarText) return malformed();
      text_.append(c);
      return Error::none();
    }
    *again = true;
    return endScalar();
  }
  if (token_ == Token::Literal) {
    if (c >= 'a' && c <= 'z') {
      if (text_.size() >= kMaxScalarText) return malformed();
      text_.append(c);
      return Error::none();
    }
    *again = true;
    return endScalar();
  }
  if (isSpace(c)) return Error::none();
  switch (expect_) {
    case Expect::Done:
      return malformed();
    case Expect::Colon:
      if (c != ':') return malformed();
      expect_ = Expect::Value;
      return Error::none();
    case Expect::CommaOrEnd:
      if (c == ',') {
        // Key and Value, not KeyOrEnd and ValueOrEnd: after a comma a closing bracket is
        // malformed, which refuses "[1,]". open_ can't be empty here, because afterValue sets
        // CommaOrEnd only inside a container.
        expect_ = open_.back() == '{' ? Expect::Key : Expect::Value;
        return Error::none();
      }
      if (c == (open_.back() == '{' ? '}' : ']')) {
        const bool object = open_.back() == '{';
        open_.pop_back();
        if (const Error e = object ? handler_.endObject() : handler_.endArray()) return error_ = e;
        return afterValue();
      }
      return malformed();
    case Expect::KeyOrEnd:
    case Expect::Key:
      if (c == '}' && expect_ == Expect::KeyOrEnd) {
        open_.pop_back();
        if (const Error e = handler_.endObject()) return error_ = e;
        return afterValue();
      }
      if (c != '"') return malformed();
      token_ = Token::String;
      stringIsKey_ = true;
      text_.resize(0);
      return Error::none();
    case Expect::ValueOrEnd:
      // Tested before startValue, so the end of an empty array is not counted as a value.
      if (c == ']') {
        open_.pop_back();
        if (const Error e = handler_.endArray()) return error_ = e;
        return afterValue();
      }
      [[fallthrough]];
    case Expect::Value:
      if (const Error e = startValue()) return e;
      if (c == '{' || c == '[') {
        // Checked before the push: with maxDepth 64 the 64th open container passes and the 65th is
        // refused.
        if (qsizetype(open_.size()) >= limits_.maxDepth)
          return fail(kJsonTooDeep, QStringLiteral("The JSON text nests deeper than %1 levels at byte %2.").arg(limits_.maxDepth).arg(bytes_));
        open_.push_back(c);
        expect_ = c == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
        if (const Error e = c == '{' ? handler_.beginObject() : handler_.beginArray()) return error_ = e;
        return Error::none();
      }
      text_.resize(0);
      if (c == '"') {
        token_ = Token::String;
        stringIsKey_ = false;
      } else if (c == '-' || isDigit(c)) {
        token_ = Token::Number;
        text_.append(c);
      } else if (c >= 'a' && c <= 'z') {
        token_ = Token::Literal;
        text_.append(c);
      } else {
        return malformed();
      }
      return Error::none();
  }
  return malformed();
}

// Within a string: the plain run up to the next quote, backslash or control byte taken at once.
Error JsonStream::stringPiece(const char*& p, const char* end) {
  // An escape may have begun in an earlier piece, so it is resumed before looking for a plain run.
  if (escape_ != 0) {
    const Error e = escaped(*p);
    ++p;
    ++bytes_;
    return e;
  }
  // Bytes are kept raw until the closing quote, so a UTF-8 character split between two pieces
  // joins up again. The unsigned cast keeps bytes from 0x80 up from counting as control bytes
  // where char is signed.
  const char* run = p;
  while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  if (p > run) {
    if (highSurrogate_) return malformed();
    if (text_.size() + (p - run) > limits_.maxString)
      return fail(kJsonStringTooLong, QStringLiteral("The JSON text has a string longer than %1 bytes at byte %2.").arg(limits_.maxString).arg(bytes_));
    text_.append(run, p - run);
    bytes_ += p - run;
  }
  if (p == end) return Error::none();
  const char c = *p;
  ++p;
  ++bytes_;
  if (c == '\\') {
    escape_ = 1;
    return Error::none();
  }
  if (c == '"') {
    if (highSurrogate_) return malformed();
    return endString();
  }
  return malformed();  // a raw control byte
}

Error JsonStream::escaped(char c) {
  if (escape_ == 1) {
    if (highSurrogate_ && c != 'u') return malformed();
    switch (c) {
      case '"': text_.append('"'); break;
      case '\\': text_.append('\\'); break;
      case '/': text_.append('/'); break;
      case 'b': text_.append('\b'); break;
      case 'f': text_.append('\f'); break;
      case 'n': text_.append('\n'); break;
      case 'r': text_.append('\r'); break;
      case 't': text_.append('\t'); break;
      case 'u':
        escape_ = 2;
        hex_ = 0;
        return Error::none();
      default: return malformed();
    }
    escape_ = 0;
  } else {
    const int d = hexDigit(c);
    if (d < 0) return malformed();
    hex_ = char16_t((hex_ << 4) | d);
    // escape_ runs from 2 to 5 while digits are awaited; the fourth digit brings it to 6 and
    // completes the unit.
    if (++escape_ < 6) return Error::none();
    escape_ = 0;
    if (highSurrogate_) {
      if (hex_ < 0xDC00 || hex_ > 0xDFFF) return malformed();
      // For D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendCodePoint(0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(hex_) - 0xDC00));
      highSurrogate_ = 0;
    } else if (hex_ >= 0xD800 && hex_ <= 0xDBFF) {
      highSurrogate_ = hex_;
      return Error::none();
    } else if (hex_ >= 0xDC00 && hex_ <= 0xDFFF) {
      return malformed();
    } else {
      appendCodePoint(hex_);
    }
  }
  if (text_.size() > limits_.maxString)
    return fail(kJsonStringTooLong, QStringLiteral("The JSON text has a string longer than %1 bytes at byte %2.").arg(limits_.maxString).arg(bytes_));
  return Error::none();
}

// Writes UTF-8, so that escapes and raw bytes share one encoding in text_: U+00E9 becomes C3 A9.
void JsonStream::appendCodePoint(char32_t u) {
  if (u < 0x80) {
    text_.append(char(u));
  } else if (u < 0x800) {
    text_.append(char(0xC0 | (u >> 6)));
    text_.append(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    text_.append(char(0xE0 | (u >> 12)));
    text_.append(char(0x80 | ((u >> 6) & 0x3F)));
    text_.append(char(0x80 | (u & 0x3F)));
  } else {
    text_.append(char(0xF0 | (u >> 18)));
    text_.append(char(0x80 | ((u >> 12) & 0x3F)));
    text_.append(char(0x80 | ((u >> 6) & 0x3F)));
    text_.append(char(0x80 | (u & 0x3F)));
  }
}

Error JsonStream::endString() {
  token_ = Token::None;
  // Stateless makes a sequence cut off at the end of the string an error; otherwise the decoder
  // would hold it back, waiting for more input.
  QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString s = decode(text_);
  if (decode.hasError()) return fail(kJsonMalformed, QStringLiteral("The JSON text has a string that is not UTF-8 before byte %1.").arg(bytes_));
  text_.resize(0);
  if (stringIsKey_) {
    // Set before the handler is called; a key does not go through afterValue, as its value is
    // still to come.
    expect_ = Expect::Colon;
    if (const Error e = handler_.key(std::move(s))) return error_ = e;
    return Error::none();
  }
  if (const Error e = handler_.value(QJsonValue(std::move(s)))) return error_ = e;
  return afterValue();
}

Error JsonStream::endScalar() {
  const Token was = token_;
  token_ = Token::None;
  QJsonValue v;
  if (was == Token::Number) {
    bool ok = false;
    const double d = text_.toDouble(&ok);
    if (!wellFormedNumber(text_) || !ok) return malformed();
    v = QJsonValue(d);
  } else if (text_ == "true") {
    v = QJsonValue(true);
  } else if (text_ == "false") {
    v = QJsonValue(false);
  } else if (text_ == "null") {
    v = QJsonValue(QJsonValue::Null);
  } else {
    return malformed();
  }
  text_.resize(0);
  if (const Error e = handler_.value(std::move(v))) return error_ = e;
  return afterValue();
}

Error JsonStream::startValue() {
  // Objects and arrays count as well as scalars, but keys don't: "[1,2]" makes three values.
  if (++values_ > limits_.maxValues) return fail(kJsonTooManyValues, QStringLiteral("The JSON text holds more than %1 values.").arg(limits_.maxValues));
  return Error::none();
}

Error JsonStream::afterValue() {
  // With no container open the single top-level value is complete, and from then on step accepts
  // only white space.
  expect_ = open_.empty() ? Expect::Done : Expect::CommaOrEnd;
  return Error::none();
}

}  // namespace skylark
