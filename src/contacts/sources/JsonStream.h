// A JSON text read as it arrives, a piece at a time and never held whole: each value goes to a
// handler as soon as it is read (the start and end of every object and array, each key, each
// string, number, true, false and null), under bounds on the nesting, each string's length, the
// number of values and the bytes. Text that is not JSON, or goes past a bound, ends the read with
// an error naming the byte where it went wrong.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace skylark {

inline const QString kJsonStreamErrorDomain = QStringLiteral("com.skylark.jsonstream");
enum JsonStreamErrorCode : int {
  kJsonMalformed = 1,       // not JSON
  kJsonTooDeep = 2,         // objects and arrays nested deeper than the bound
  kJsonStringTooLong = 3,   // a string or key longer than the bound (in UTF-8 bytes)
  kJsonTooManyValues = 4,   // more values than the bound
  kJsonTooLarge = 5,        // more bytes than the bound
  kJsonUnfinished = 6,      // the text ended inside its value
};

// What a read hands on, in the order of the text. Each call answers none to go on, or the error
// that ends the read (a value of the wrong kind for its place, a count past the caller's bound).
class JsonHandler {
 public:
  virtual ~JsonHandler() = default;
  virtual Error beginObject() = 0;
  virtual Error endObject() = 0;
  virtual Error beginArray() = 0;
  virtual Error endArray() = 0;
  virtual Error key(QString name) = 0;
  virtual Error value(QJsonValue scalar) = 0;  // a string, a number, true, false or null
};

class JsonStream {
 public:
  struct Limits {
    int maxDepth = 64;
    qsizetype maxString = 64 * 1024;
    qint64 maxValues = 4'000'000;
    qint64 maxBytes = 64ll * 1024 * 1024;
  };

  explicit JsonStream(JsonHandler& handler) : JsonStream(handler, Limits{}) {}
  JsonStream(JsonHandler& handler, Limits limits) : handler_(handler), limits_(limits) {}

  // The next piece of the text; after an error every later piece answers that error again.
  Error feed(QByteArrayView piece);
  // The text ended: it must have held exactly one whole value.
  Error finish();
  qint64 bytesRead() const { return bytes_; }

 private:
  enum class Expect : unsigned char { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd, Done };
  enum class Token : unsigned char { None, String, Number, Literal };

  Error fail(int code, const QString& text);
  Error malformed();
  Error step(char c, bool* again);
  Error stringPiece(const char*& p, const char* end);
  Error escaped(char c);
  Error endString();
  Error endScalar();
  Error startValue();
  Error afterValue();
  void appendCodePoint(char32_t u);

  JsonHandler& handler_;
  Limits limits_;
  Error error_;
  std::vector<char> open_;  // '{' or '[' of each object and array not yet closed
  Expect expect_ = Expect::Value;
  Token token_ = Token::None;
  bool stringIsKey_ = false;
  int escape_ = 0;  // 0: none; 1: after a backslash; 2 to 5: the \u's hex digits read so far + 2
  char16_t hex_ = 0;
  char16_t highSurrogate_ = 0;  // a \u escape of the first half of a pair, waiting for the second
  QByteArray text_;             // the string, number or literal being read
  qint64 bytes_ = 0;
  qint64 values_ = 0;
};

}  // namespace skylark
