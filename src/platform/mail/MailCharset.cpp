// Turning the bytes of mail text into Unicode through ICU converters, with mail's charset aliases
// and ICU's charset detector for text without a label it can trust.
#include "platform/mail/MailCharset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <QChar>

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

// The thread's converter for the name, or null when there is none. Opening one costs more than
// converting a subject, and a guess tries a dozen: each thread keeps those it opened, a few dozen
// at most (names come from mail), the rest opened each time into *spare.
UConverter* converterFor(const QByteArray& name, ConverterPtr* spare) {
  struct Entry {
    QByteArray name;
    ConverterPtr converter;  // null: no such charset
  };
  static thread_local std::vector<Entry> kept;
  for (const Entry& e : kept)
    if (e.name == name) return e.converter.get();
  ConverterPtr opened = openConverter(name);
  constexpr size_t kMaxKept = 40;
  if (kept.size() >= kMaxKept) {
    *spare = std::move(opened);
    return spare->get();
  }
  kept.push_back({name, std::move(opened)});
  return kept.back().converter.get();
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
  if (name.isEmpty()) return false;
  ConverterPtr spare;
  UConverter* c = converterFor(name, &spare);
  return c && convert(c, bytes, true, out) && looksDecoded(*out);
}

// The signs besides letters that written text holds: blanks, digits, currencies, the quotes,
// dashes and marks of European and East Asian writing.
bool isTextSign(char32_t cp, QChar::Category category) {
  if (category == QChar::Separator_Space || category == QChar::Number_DecimalDigit) return true;
  if (category == QChar::Symbol_Currency) return cp != 0xA4;
  if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF01 && cp <= 0xFF65)) return true;
  static constexpr char32_t kSigns[] = {0xA1,   0xA7,   0xA9,   0xAB,   0xAE,   0xB0,   0xB6,   0xB7,   0xBB,
                                        0xBF,   0x2010, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D,
                                        0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2032, 0x2033, 0x2039,
                                        0x203A, 0x2122};
  return std::find(std::begin(kSigns), std::end(kSigns), cp) != std::end(kSigns);
}

bool isPolishOnly(char32_t cp) {
  static constexpr char32_t kLetters[] = {0x104, 0x105, 0x118, 0x119, 0x141, 0x142, 0x143, 0x144, 0x15A, 0x15B, 0x179, 0x17A, 0x17B, 0x17C};
  return std::find(std::begin(kLetters), std::end(kLetters), cp) != std::end(kLetters);
}

bool isCzechSlovakOnly(char32_t cp) {
  static constexpr char32_t kLetters[] = {0x10E, 0x10F, 0x11A, 0x11B, 0x139, 0x13A, 0x13D, 0x13E, 0x147,
                                          0x148, 0x154, 0x155, 0x158, 0x159, 0x164, 0x165, 0x16E, 0x16F};
  return std::find(std::begin(kLetters), std::end(kLetters), cp) != std::end(kLetters);
}

// How unlike written text a decoding is: every character no mail text holds in that place (a
// modifier or maths sign among letters, a box-drawing piece) and every word a wrong table makes
// (letters of two scripts, a capital after a small letter, a Latin word of accented letters
// only, the more so the longer, a word of Polish and Czech letters at once, a sign between two
// letters) counts; a word all in capitals counts a little, as legacy Cyrillic tables swap the
// cases of each other's letters. Zero for text that reads as a language.
int implausibility(const QString& text) {
  int penalty = 0;
  struct Word {
    int letters = 0, asciiLetters = 0, nonAscii = 0, upper = 0, lower = 0;
    QChar::Script script = QChar::Script_Unknown;
    bool mixed = false, capitalAfterSmall = false, previousLower = false, polish = false, czech = false;
  } w;
  auto endWord = [&] {
    if (w.nonAscii > 0) {
      if (w.mixed || w.capitalAfterSmall || (w.polish && w.czech)) penalty += 2;
      if (w.script == QChar::Script_Latin && w.letters >= 3 && w.asciiLetters == 0) penalty += w.letters >= 5 ? 4 : 2;
      if (w.upper >= 2 && w.lower == 0) penalty += 1;
    }
    w = Word();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t cp = text[i].unicode();
    if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    const QChar::Category category = QChar::category(cp);
    const bool letter = category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other;
    const bool mark = category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing;
    if (letter || mark) {
      if (cp >= 0x80) ++w.nonAscii;
      if (!letter) continue;
      ++w.letters;
      w.asciiLetters += cp < 0x80;
      QChar::Script script = QChar::script(cp);
      // Japanese writes kanji and kana in one word.
      if (script == QChar::Script_Hiragana || script == QChar::Script_Katakana) script = QChar::Script_Han;
      if (script != QChar::Script_Common && script != QChar::Script_Inherited) {
        if (w.script == QChar::Script_Unknown) w.script = script;
        else if (w.script != script) w.mixed = true;
      }
      // Letters of one Central European language only: a word with both kinds is what the
      // other table of the pair makes of it (ISO-8859-2 against windows-1250).
      w.polish |= isPolishOnly(cp);
      w.czech |= isCzechSlovakOnly(cp);
      const bool isUpper = category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase;
      const bool isLower = category == QChar::Letter_Lowercase;
      if (isUpper && w.previousLower) w.capitalAfterSmall = true;
      w.upper += isUpper;
      w.lower += isLower;
      w.previousLower = isLower;
      continue;
    }
    endWord();
    if (cp < 0x80) continue;
    const bool letterBefore = i > 0 && text[i - 1].isLetter();
    const bool letterAfter = i + 1 < text.size() && text[i + 1].isLetter();
    if (!isTextSign(cp, category)) {
      penalty += 2;
      // Inside a word ("W±sik") it is a letter of another table all the more.
      if (letterBefore && letterAfter) penalty += 1;
    } else if (category != QChar::Separator_Space && letterBefore && letterAfter) {
      // A sign between two letters ("ľlu»oučký") is a letter of another table.
      penalty += 1;
    } else if (category == QChar::Symbol_Currency && letterAfter && !letterBefore) {
      // So is a currency sign that starts a word ("£ukasz"): amounts follow it in digits.
      penalty += 1;
    }
  }
  endWord();
  return penalty;
}

// Below this many 8-bit bytes the detector's statistics say nothing (a Cyrillic subject is
// scored as Greek or Hebrew): a short text is read in the commonest table of undeclared mail
// that makes it read as text.
constexpr int kShortSample = 64;

int eightBitBytes(const QByteArray& bytes) {
  int n = 0;
  for (char c : bytes) n += static_cast<unsigned char>(c) >= 0x80;
  return n;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at i, or 0.
int utf8SequenceAt(const unsigned char* s, qsizetype n, qsizetype i) {
  const unsigned char c = s[i];
  int extra;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
  else return 0;
  if (i + extra >= n) return 0;
  for (int k = 1; k <= extra; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return extra + 1;
}

// Where no well-formed sequence starts at i: the length of the bad piece there, as the WHATWG
// Encoding Standard's decoder reads it (one U+FFFD each). A lead byte and the continuation
// bytes that could still have made its sequence are one piece (a character cut off); any other
// byte is a piece of its own.
int utf8BadPieceAt(const unsigned char* s, qsizetype n, qsizetype i) {
  const unsigned char c = s[i];
  int needed;
  unsigned char lower = 0x80, upper = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) needed = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    needed = 2;
    if (c == 0xE0) lower = 0xA0;
    if (c == 0xED) upper = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    needed = 3;
    if (c == 0xF0) lower = 0x90;
    if (c == 0xF4) upper = 0x8F;
  } else {
    return 1;
  }
  int length = 1;
  for (int k = 1; k <= needed && i + k < n; ++k) {
    const unsigned char b = s[i + k];
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return length;
}

// The well-formed sequences of text read as UTF-8, its bad bytes and the runs they make.
struct Utf8Shape {
  qsizetype good = 0, bad = 0, badRuns = 0;
  qsizetype touching = 0;  // good sequences with a bad byte right before or after: legacy text's chance pairs
  qsizetype cutRuns = 0;   // bad runs that are one character cut off after two bytes or more, and nothing else
};

Utf8Shape utf8Shape(const QByteArray& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  Utf8Shape shape;
  bool inBadRun = false, afterGood = false;
  int runPieces = 0, runCutLength = 0;
  auto endRun = [&] {
    if (inBadRun && runPieces == 1 && runCutLength >= 2) ++shape.cutRuns;
    inBadRun = false;
  };
  for (qsizetype i = 0; i < n;) {
    if (s[i] < 0x80) {
      endRun();
      afterGood = false;
      ++i;
      continue;
    }
    if (const int length = utf8SequenceAt(s, n, i)) {
      ++shape.good;
      shape.touching += inBadRun;
      endRun();
      afterGood = true;
      i += length;
      continue;
    }
    const int piece = utf8BadPieceAt(s, n, i);
    shape.bad += piece;
    shape.touching += afterGood;
    if (!inBadRun) {
      ++shape.badRuns;
      runPieces = 0;
    }
    inBadRun = true;
    ++runPieces;
    runCutLength = piece;
    afterGood = false;
    i += piece;
  }
  endRun();
  return shape;
}

// UTF-8 with a few stray bytes (a cut character, one byte of another charset pasted in): its
// well-formed sequences outnumber the bad bytes several times over, or every bad place is a
// character cut off after two bytes or more, which legacy text spells only by chance among
// other bad bytes. Text in a legacy charset forms a well-formed sequence only now and then,
// among many bad bytes.
bool isMostlyUtf8(const QByteArray& bytes) {
  const Utf8Shape shape = utf8Shape(bytes);
  return shape.good > 0 &&
         (shape.bad * 4 <= shape.good || (shape.bad == 1 && shape.good >= 2) || shape.cutRuns == shape.badRuns);
}

// The bytes as UTF-8, each bad piece one U+FFFD (the Encoding Standard's decoding; Qt's gives
// one for each byte of a character cut off).
QString utf8Text(const QByteArray& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  QString out;
  qsizetype goodFrom = 0;
  for (qsizetype i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    if (const int length = utf8SequenceAt(s, n, i)) {
      i += length;
      continue;
    }
    if (out.isEmpty()) out.reserve(n);
    out += QString::fromUtf8(bytes.constData() + goodFrom, i - goodFrom);
    out += QChar(QChar::ReplacementCharacter);
    i += utf8BadPieceAt(s, n, i);
    goodFrom = i;
  }
  if (goodFrom == 0) return QString::fromUtf8(bytes);
  out += QString::fromUtf8(bytes.constData() + goodFrom, n - goodFrom);
  return out;
}

// Good UTF-8 but for a handful of bad places (a cut sequence, two stray bytes side by side, three
// apart), however few of its characters are not ASCII: worth reading as UTF-8 beside the legacy
// tables, each bad place costing a little.
constexpr qsizetype kFewBadPlaces = 3;
bool mayBeUtf8(const Utf8Shape& shape, qsizetype size) {
  return shape.good > 0 && shape.badRuns <= std::max<qsizetype>(kFewBadPlaces, size / 250) && shape.badRuns <= shape.good + 1;
}

bool isWide(const QByteArray& name) {
  return name == "gb18030" || name == "big5" || name == "shift_jis" || name == "euc-jp" || name == "windows-949";
}

// The characters of a multi-byte reading that short mail text seldom holds: outside the common
// part of the charset (a Japanese subject read as GBK gives Han characters of its rare rows, read
// as Shift_JIS kana and common kanji), half-width kana, the kana and jamo rows of the other
// tables, and Han characters with blanks between them, which Korean is written with and Chinese
// is not. Zero for single-byte tables.

int rareCharacters(const QByteArray& name, const QByteArray& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  if (!isWide(name)) return 0;
  const bool gb = name == "gb18030", big5 = name == "big5", sjis = name == "shift_jis", eucjp = name == "euc-jp";
  int rare = 0, wide = 0;
  bool kana = false;
  qsizetype lastWide = -10;  // where the last two-byte character ended
  for (qsizetype i = 0; i < n;) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      // "漢 漢": a blank between two Han characters of the Chinese tables.
      if ((gb || big5) && lead == ' ' && lastWide == i && i + 1 < n && s[i + 1] >= 0x80) ++rare;
      ++i;
      continue;
    }
    if (sjis && lead >= 0xA1 && lead <= 0xDF) {  // half-width katakana
      ++rare;
      ++i;
      continue;
    }
    if (i + 1 >= n) return rare + 1;
    const unsigned char trail = s[i + 1];
    const unsigned code = (unsigned(lead) << 8) | trail;
    int length = 2;
    bool common = false;
    if (gb) {
      if (trail >= 0x30 && trail <= 0x39) length = 4;  // four-byte GB18030
      else common = (lead >= 0xA1 && lead <= 0xA3) || (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1);  // level 1
    } else if (big5) {
      common = (code >= 0xA140 && code <= 0xA3BF) || (code >= 0xA440 && code <= 0xC67E);
    } else if (sjis) {
      common = (lead >= 0x81 && lead <= 0x84) || (code >= 0x889F && code <= 0x9872);
    } else if (eucjp) {
      if (lead == 0x8F) length = 3;
      else common = (lead >= 0xA1 && lead <= 0xA5) || (lead >= 0xB0 && lead <= 0xCF);
    } else {
      common = (lead >= 0xA1 && lead <= 0xA3) || (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1);
    }
    rare += !common;
    ++wide;
    kana |= (sjis && (lead == 0x82 || lead == 0x83)) || (eucjp && (lead == 0xA4 || lead == 0xA5));
    i += length;
    lastWide = i;
  }
  // Japanese is seldom written without kana; Korean read as Japanese gives kanji alone.
  if ((sjis || eucjp) && wide > 0 && !kana) ++rare;
  return rare;
}

// True when a Japanese table reads the bytes as kanji and kana together, which is how Japanese
// is written and what the Chinese tables' readings of the same bytes seldom are: such a reading
// is the likelier one.
bool readsAsKanjiAndKana(const QByteArray& name, const QString& text) {
  if (name != "shift_jis" && name != "euc-jp") return false;
  bool kanji = false, kana = false;
  for (QChar ch : text) {
    const QChar::Script script = ch.script();
    kanji |= script == QChar::Script_Han;
    // Full-width only: the half-width katakana are what other bytes make in Shift_JIS.
    kana |= (script == QChar::Script_Hiragana || script == QChar::Script_Katakana) && ch.unicode() < 0xFF00;
  }
  return kanji && kana;
}

QByteArray detectShort(const QByteArray& bytes, QString* out, const QList<QByteArray>& preferred = {}) {
  // In the order undeclared mail uses them most; the first of the least implausible wins, and
  // a table other than windows-1252 (what most of it is written in) only by a clear margin: a
  // few bytes read as text in some table or other.
  // Nearly any pair of 8-bit bytes is a character in the East Asian tables: they count their rare
  // characters besides. The charsets the caller prefers (those the rest of the header names)
  // come first and win ties.
  static constexpr struct {
    const char* name;
    int margin;
  } kCandidates[] = {{"windows-1252", 0}, {"windows-1251", 2}, {"koi8-r", 2},      {"windows-1250", 2},
                     {"windows-1253", 2}, {"windows-1254", 2}, {"windows-1257", 2}, {"iso-8859-2", 2},
                     {"iso-8859-5", 2},   {"gb18030", 1},      {"big5", 1},         {"shift_jis", 1},
                     {"euc-jp", 1},       {"windows-949", 1},  {"windows-1255", 2}, {"windows-1256", 2}};
  QByteArray best;
  int bestPenalty = 0;
  auto consider = [&](const QByteArray& name, int margin) {
    QString text;
    if (!decodeCleanly(name, bytes, &text)) return false;
    const int penalty = implausibility(text) + margin + 2 * rareCharacters(name, bytes) - readsAsKanjiAndKana(name, text);
    if (best.isEmpty() || penalty < bestPenalty) {
      best = name;
      bestPenalty = penalty;
      *out = std::move(text);
    }
    return penalty <= 0;  // reads as text in the first table tried
  };
  for (const QByteArray& name : preferred)
    if (consider(name, -1)) return best;
  // UTF-8 with a few bad places, against what the tables make of the same bytes.
  if (const Utf8Shape shape = utf8Shape(bytes); mayBeUtf8(shape, bytes.size())) {
    QString text = utf8Text(bytes);
    QString blanked = text;
    blanked.replace(QChar(QChar::ReplacementCharacter), QLatin1Char(' '));
    const int penalty = implausibility(blanked) + int(shape.badRuns) + 2 * int(shape.touching) + 1;
    if (best.isEmpty() || penalty < bestPenalty) {
      best = "utf-8";
      bestPenalty = penalty;
      *out = std::move(text);
    }
  }
  // One character of an East Asian table is what nearly any pair of 8-bit bytes reads as.
  const int wideMargin = eightBitBytes(bytes) < 3 ? 2 : 0;
  for (const auto& [name, margin] : kCandidates)
    if (consider(name, margin + (isWide(name) ? wideMargin : 0))) break;
  return best;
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
QByteArray detect(const QByteArray& bytes, int minConfidence, QString* out, const QList<QByteArray>& preferred = {}) {
  // A short text's reading is never sure enough to overrule a label.
  if (eightBitBytes(bytes.left(kDetectorSample)) < kShortSample)
    return minConfidence > kDetectorConfidence ? QByteArray() : detectShort(bytes, out, preferred);
  // A charset the header names elsewhere, when the text reads as text in it.
  for (const QByteArray& name : preferred)
    if (decodeCleanly(name, bytes, out) && implausibility(*out) <= 2) return name;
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

// Text without a label it can trust; fallback is the caller's guess for its message. UTF-8
// with a stray byte stays UTF-8, the byte shown as U+FFFD, as it does in a message whose text
// was found to be UTF-8 as a whole.
QString unlabelled(const QByteArray& bytes, const QByteArray& fallback) {
  const QByteArray hint = effectiveName(fallback);
  if (isValidUtf8(bytes) || isUtf8Label(hint) || isMostlyUtf8(bytes)) return utf8Text(bytes);
  QString out;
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

QByteArray guess(const QByteArray& bytes, const QList<QByteArray>& preferred) {
  if (isValidUtf8(bytes) || isMostlyUtf8(bytes)) return "utf-8";
  QList<QByteArray> names;
  for (const QByteArray& p : preferred) {
    const QByteArray name = effectiveName(p);
    if (!name.isEmpty() && !isUtf8Label(name) && !isAsciiLabel(name) && !names.contains(name) && isKnown(name)) names << name;
  }
  QString ignored;
  const QByteArray found = detect(bytes, kDetectorConfidence, &ignored, names);
  return found.isEmpty() ? QByteArray("windows-1252") : found;
}

bool decodesCleanly(const QByteArray& bytes, const QByteArray& declared) {
  QString ignored;
  return decodeCleanly(effectiveName(declared), bytes, &ignored);
}

bool isKnown(const QByteArray& declared) {
  const QByteArray name = effectiveName(declared);
  if (name.isEmpty()) return false;
  ConverterPtr spare;
  return converterFor(name, &spare) != nullptr;
}

bool isValidUtf8(const QByteArray& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    if (s[i] < 0x80) { ++i; continue; }
    const int length = utf8SequenceAt(s, n, i);
    if (!length) return false;
    i += length;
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

namespace {

// Labels whose text goes through the fall-back chain (UTF-8 first) rather than a converter; the
// effective name otherwise.
bool readsAsUnlabelled(const QByteArray& declared, QByteArray* name) {
  // The labels nearly all mail carries, as written, need none of the alias table.
  const bool common = declared.isEmpty() || declared.compare("utf-8", Qt::CaseInsensitive) == 0 ||
                      declared.compare("us-ascii", Qt::CaseInsensitive) == 0;
  *name = common ? QByteArray() : effectiveName(declared);
  return common || name->isEmpty() || isAsciiLabel(*name) || isUtf8Label(*name);
}

}  // namespace

bool decodesAsUtf8(const QByteArray& bytes, const QByteArray& declared) {
  if (bytes.isEmpty()) return true;
  QByteArray name;
  if (!readsAsUnlabelled(declared, &name)) return name == "windows-1252" && isAscii(bytes);
  return isAscii(bytes) || (!bytes.startsWith("\xEF\xBB\xBF") && isValidUtf8(bytes));
}

QString decode(const QByteArray& bytes, const QByteArray& declared, const QByteArray& fallback) {
  if (bytes.isEmpty()) return QString(QLatin1String(""));
  QByteArray name;
  if (readsAsUnlabelled(declared, &name)) {
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    // Declared UTF-8 with a few bad places holds, each bad byte U+FFFD.
    if (declared.compare("utf-8", Qt::CaseInsensitive) == 0 || isUtf8Label(name)) {
      const Utf8Shape shape = utf8Shape(bytes);
      if (shape.good > 0 && shape.badRuns <= std::max<qsizetype>(kFewBadPlaces, bytes.size() / 500)) return utf8Text(bytes);
    }
    return unlabelled(bytes, fallback);
  }
  ConverterPtr spare;
  UConverter* c = converterFor(name, &spare);
  if (!c) return unlabelled(bytes, fallback);
  QString out;
  if (convert(c, bytes, true, &out)) return out;
  // A label that fits all but a few bytes holds, those bytes U+FFFD.
  if (convert(c, bytes, false, &out)) {
    const qsizetype errors = out.count(QChar(QChar::ReplacementCharacter));
    if (errors <= 3 || errors * 200 <= out.size()) return out;
  }
  // The label is wrong about these bytes: a charset the detector is sure of wins, else the
  // label with U+FFFD for what does not fit it.
  constexpr int kSureConfidence = 50;
  const QByteArray found = detect(bytes, kSureConfidence, &out);
  if (!found.isEmpty() && found != name) return out;
  if (convert(c, bytes, false, &out)) return out;
  return unlabelled(bytes, fallback);
}

}  // namespace skylark::MailCharset
