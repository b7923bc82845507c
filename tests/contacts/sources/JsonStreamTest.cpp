// The JSON text read a piece at a time: what it hands on, the same however the text is cut, and
// what it refuses (text that is not JSON, or beyond its bounds).
#include "contacts/sources/JsonStream.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace skylark;

namespace {

// Writes every event as a compact string: { } [ ] k:name s:text n:number t f z.
struct Recorder final : JsonHandler {
  QString events;
  int refuseAt = -1;  // the event count at which the handler answers an error
  // Counts each event handed over, a refused one included, while `events` holds just the accepted
  // ones.
  int count = 0;
  Error note(const QString& e) {
    // The count before this event is compared, so 0 refuses the first event and the default -1
    // none. A refused event is counted but leaves no trace in `events`.
    if (count++ == refuseAt) return Error(QStringLiteral("test"), 42, QStringLiteral("refused"));
    events += (events.isEmpty() ? QString() : QStringLiteral(" ")) + e;
    return Error::none();
  }
  Error beginObject() override { return note(QStringLiteral("{")); }
  Error endObject() override { return note(QStringLiteral("}")); }
  Error beginArray() override { return note(QStringLiteral("[")); }
  Error endArray() override { return note(QStringLiteral("]")); }
  Error key(QString name) override { return note(QStringLiteral("k:") + name); }
  Error value(QJsonValue v) override {
    if (v.isString()) return note(QStringLiteral("s:") + v.toString());
    // QString::number writes the shortest form of up to six digits, so -2.5e3 is recorded as -2500
    // and the spelling in the source text is lost.
    if (v.isDouble()) return note(QStringLiteral("n:") + QString::number(v.toDouble()));
    if (v.isBool()) return note(v.toBool() ? QStringLiteral("t") : QStringLiteral("f"));
    // What is neither string, number nor bool lands here; in these texts that is null.
    return note(QStringLiteral("z"));
  }
};

// The whole text read in pieces of `piece` bytes (0: at once), then ended.
Error readAll(const QByteArray& text, Recorder* r, qsizetype piece = 0, JsonStream::Limits limits = {}) {
  JsonStream stream(*r, limits);
  // The lower bound of 1 keeps the step above zero. Empty text skips the loop and goes straight to
  // finish().
  if (piece <= 0) piece = qMax<qsizetype>(text.size(), 1);
  for (qsizetype at = 0; at < text.size(); at += piece)
    if (const Error e = stream.feed(text.mid(at, piece))) return e;
  // A top-level number has no closing mark: after -12 another digit could follow, so the end of
  // the text has to be told. Text that stops inside a value is also found out here.
  return stream.finish();
}

}  // namespace

TEST(JsonStream, WellFormedTextIsHandedOnInOrderHoweverItIsCut) {
  struct Case {
    const char* name;
    QByteArray text;
    const char* events;
  };
  // Commas, colons and spaces give no event of their own. An empty string still gives one,
  // recorded as a bare "s:".
  const QList<Case> cases = {
      {"an object of every kind of value", R"( {"a":[1,-2.5e3,0.5,true,false,null],"b":{},"c":"x"} )",
       "{ k:a [ n:1 n:-2500 n:0.5 t f z ] k:b { } k:c s:x }"},
      {"escapes and characters beyond one byte", R"(["\"\\\/\b\f\n\r\t","\u00e9\ud83d\ude00","é"])",
       "[ s:\"\\/\b\f\n\r\t s:\u00e9\U0001F600 s:\u00e9 ]"},
      {"empty containers nested", R"([[],{},[{}]])", "[ [ ] { } [ { } ] ]"},
      {"a lone number", "-12", "n:-12"},
      {"a lone literal", "true", "t"},
      {"a lone string", "\"\"", "s:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of one byte part the two bytes of é, the halves of a surrogate pair, and every
    // escape, literal and number; 2 and 7 put the cuts elsewhere.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(7)}) {
      SCOPED_TRACE(piece);
      // A new recorder for each cut, since events would otherwise pile up from one reading to the
      // next.
      Recorder r;
      const Error e = readAll(c.text, &r, piece);
      EXPECT_TRUE(e.ok()) << e.description.toStdString();
      EXPECT_EQ(r.events, QString::fromUtf8(c.events));
    }
  }
}

TEST(JsonStream, MalformedOrHostileTextIsRefusedWithWhatWasWrong) {
  JsonStream::Limits small;
  small.maxDepth = 4;
  small.maxString = 8;
  // Containers count as values too: [1,2,3,4,5,6] makes seven with its array.
  small.maxValues = 6;
  small.maxBytes = 40;
  struct Case {
    const char* name;
    QByteArray text;
    int code;
  };
  // A lone "-" is malformed rather than unfinished, unlike the other texts cut short.
  const QList<Case> cases = {
      {"nothing", "", kJsonUnfinished},
      {"only spaces", "  \n", kJsonUnfinished},
      {"an object cut short", R"({"a":1)", kJsonUnfinished},
      {"a string cut short", R"(["abc)", kJsonUnfinished},
      {"an escape cut short", R"(["\u00)", kJsonUnfinished},
      {"a number cut short", "-", kJsonMalformed},
      {"a comma before the end", "[1,]", kJsonMalformed},
      {"no colon", R"({"a" 1})", kJsonMalformed},
      {"a key that is no string", "{1:2}", kJsonMalformed},
      {"a leading zero", "[01]", kJsonMalformed},
      {"a point with no digits", "[1.]", kJsonMalformed},
      {"an exponent with no digits", "[1e+]", kJsonMalformed},
      {"a word that is no literal", "[tru]", kJsonMalformed},
      {"a literal run on", "[nulls]", kJsonMalformed},
      {"a raw control byte", "[\"a\x01\"]", kJsonMalformed},
      {"an unknown escape", R"(["\q"])", kJsonMalformed},
      {"a bad hex digit", R"(["\u12g4"])", kJsonMalformed},
      {"a lone first half", R"(["\ud83d"])", kJsonMalformed},
      {"a first half with no second", R"(["\ud83dx"])", kJsonMalformed},
      {"a lone second half", R"(["\ude00"])", kJsonMalformed},
      {"bytes that are not UTF-8", "[\"\xff\xfe\"]", kJsonMalformed},
      {"a second value after the first", "[1] [2]", kJsonMalformed},
      {"a close of the wrong kind", "[1}", kJsonMalformed},
      {"a single quote", "['a']", kJsonMalformed},
      {"nested too deep", "[[[[[]]]]]", kJsonTooDeep},
      {"a string too long", R"(["123456789"])", kJsonStringTooLong},
      {"a string too long by escapes", R"(["1234567\u00e9"])", kJsonStringTooLong},
      {"a key too long", R"({"123456789":1})", kJsonStringTooLong},
      {"too many values", "[1,2,3,4,5,6]", kJsonTooManyValues},
      {"too many bytes", "[                                        ]", kJsonTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code must not depend on the cut, so an error met inside one piece and one met across two
    // are the same.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
      SCOPED_TRACE(piece);
      Recorder r;
      const Error e = readAll(c.text, &r, piece, small);
      EXPECT_EQ(e.domain, kJsonStreamErrorDomain);
      EXPECT_EQ(e.code, c.code) << e.description.toStdString();
      EXPECT_FALSE(e.description.isEmpty());
    }
  }
  // Within the bounds, just: four levels, eight bytes, six values, forty bytes.
  Recorder r;
  // Four arrays, the string and the 1 make the six values.
  EXPECT_TRUE(readAll(R"([[[["12345678"]]],1])", &r, 0, small).ok());
  // Deep nesting under the default bounds is refused at the bound, not followed.
  Recorder deep;
  const Error e = readAll(QByteArray(100000, '['), &deep);
  EXPECT_EQ(e.code, kJsonTooDeep);
  // The bracket that passes the bound is refused before the handler hears of it, so exactly
  // maxDepth events arrive.
  EXPECT_EQ(deep.count, JsonStream::Limits{}.maxDepth);
  // A huge string is refused once it passes the bound, before it ends.
  Recorder huge;
  JsonStream stream(huge);
  EXPECT_TRUE(stream.feed("[\"").ok());
  // Exactly as long as a string may be, so this piece passes and the single byte after it does
  // not.
  const QByteArray run(JsonStream::Limits{}.maxString, 'a');
  EXPECT_TRUE(stream.feed(run).ok());
  EXPECT_EQ(stream.feed("a").code, kJsonStringTooLong);
  // These bytes would close the string and the array, yet the first error is repeated, by finish()
  // as well.
  EXPECT_EQ(stream.feed("\"]").code, kJsonStringTooLong);  // and stays refused
  EXPECT_EQ(stream.finish().code, kJsonStringTooLong);
}

TEST(JsonStream, AHandlersRefusalEndsTheReadWithItsOwnError) {
  // The refusal falls in turn on the opening brace, the key, the opening bracket, the number and
  // the closing bracket.
  for (int at = 0; at < 5; ++at) {
    SCOPED_TRACE(at);
    Recorder r;
    r.refuseAt = at;
    JsonStream stream(r);
    // The whole text goes in one piece, so the stream must stop in the middle of a feed with bytes
    // still unread.
    const Error e = stream.feed(R"({"a":[1]})");
    EXPECT_EQ(e.code, 42);
    EXPECT_EQ(e.description, QStringLiteral("refused"));
    EXPECT_EQ(stream.finish().code, 42);
    // Checked after finish(), so that call may hand on nothing either. The refused event itself is
    // the one added to `at`.
    EXPECT_EQ(r.count, at + 1);  // nothing handed after the refusal
  }
}
