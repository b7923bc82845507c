// Reading the XML property-list form in one pass, without a document tree: a general XML reader
// builds a tree of every node and a second one of plist nodes before the first value is ours.
#include "platform/foundation/XmlPlistReader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace skylark {

namespace {

// Parses a property list by moving one cursor, p_, over the caller's bytes and building QVariants
// on the way. document() passes the prolog, looks for the optional plist wrapper and calls
// value(), which picks a reader by tag and recurses through dictionary() and array(). Each of
// these leaves the cursor just past the end tag of what it read. A false from value() ends the
// whole parse; the cursor is put back only where a second way of reading the same bytes follows.
constexpr qint64 kReferenceEpochSeconds = 978307200;  // 2001-01-01 in Unix time

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' ||
         c == '.';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Puts the bits out in groups of six, lowest group last, behind a lead byte that tells the length:
// U+20AC becomes E2 82 AC. entity(), the caller, has already refused surrogates and anything above
// 0x10FFFF, so four bytes are enough.
void appendUtf8(QByteArray& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// XML reads every line break as one LF.
void appendNormalised(QByteArray& out, const char* from, const char* to) {
  while (from < to) {
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(to - from)));
    if (!cr) {
      out.append(from, to - from);
      return;
    }
    out.append(from, cr - from);
    out += '\n';
    from = cr + 1;
    // CR LF and a lone CR both end as one LF: "a\r\nb\rc" gives "a\nb\nc". The callers' ranges
    // stop at "<", "&" or the end of a CDATA section, so a pair is not cut between two calls.
    if (from < to && *from == '\n') ++from;
  }
}

// One instance reads one document. It owns none of the bytes: the cursor, the end and the key
// cache all point into the caller's data, which must stay in place until document() returns.
class Parser {
 public:
  Parser(QByteArrayView data, int maxDepth) : p_(data.data()), end_(data.data() + data.size()), maxDepth_(maxDepth) {}

  bool document(QVariant* out) {
    // A UTF-8 byte order mark is passed over; the length test comes first so that memcmp stays
    // inside the data.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    if (!misc(true)) return false;
    // The root: one value inside <plist>, or a value alone.
    const char* root = p_;
    std::string_view name;
    bool empty = false;
    if (!startTag(&name, &empty)) return false;
    if (tagOf(name) != Tag::Plist) {
      // The root tag is already consumed here, so the cursor goes back and value() reads it again.
      p_ = root;
      return value(0, out) && misc(false) && p_ == end_;
    }
    // The order of the calls is the order of the bytes. `<plist/>` is refused because it holds no
    // value.
    if (empty || !misc(false) || !value(0, out) || !misc(false) || !endTag("plist")) return false;
    return misc(false) && p_ == end_;
  }

 private:
  // Byte by byte: the markers are a few bytes long and a call to memcmp costs more than they do.
  static bool sameBytes(const char* a, std::string_view b) {
    // There is no bounds check here: the caller must know that `a` has at least b.size() bytes.
    for (size_t i = 0; i < b.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  bool lookingAt(std::string_view s) const { return size_t(end_ - p_) >= s.size() && sameBytes(p_, s); }

  // Moves past the next `marker` at or after `from` bytes on.
  bool skipPast(std::string_view marker, size_t from) {
    // `from` is the length of the opening marker, which the callers have just matched, so the
    // subtraction cannot wrap. It also keeps the end from being found inside the opening: in
    // "<!-->" the "-->" at offset 2 does not count.
    const std::string_view rest(p_ + from, size_t(end_ - p_) - from);
    const size_t at = rest.find(marker);
    if (at == std::string_view::npos) return false;
    p_ += from + at + marker.size();
    return true;
  }

  // Blanks, comments and processing instructions; in the prolog also the doctype.
  bool misc(bool prolog) {
    // Also returns true at the end of the data; whoever calls next has to find out whether
    // something follows.
    for (;;) {
      while (p_ < end_ && isSpace(*p_)) ++p_;
      if (lookingAt("<!--")) {
        if (!skipPast("-->", 4)) return false;
      } else if (lookingAt("<?")) {
        const char* start = p_;
        // The cursor is now past "?>", so the view covers the whole instruction.
        if (!skipPast("?>", 2) || !utf8Declaration(std::string_view(start, size_t(p_ - start)))) return false;
      } else if (prolog && lookingAt("<!DOCTYPE")) {
        if (!doctype()) return false;
      } else {
        return true;
      }
    }
  }

  // A declaration that names another encoding than UTF-8 is not ours to read.
  static bool utf8Declaration(std::string_view pi) {
    const size_t at = pi.find("encoding");
    if (at == std::string_view::npos) return true;
    const size_t open = pi.find_first_of("\"'", at);
    if (open == std::string_view::npos) return false;
    // The closing quote must be the same character as the opening one. encoding="UTF-8" yields
    // UTF-8 and passes in either case; encoding="ISO-8859-1" is refused.
    const size_t close = pi.find(pi[open], open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view name = pi.substr(open + 1, close - open - 1);
    return QLatin1StringView(name.data(), qsizetype(name.size())).compare(QLatin1StringView("utf-8"), Qt::CaseInsensitive) == 0;
  }

  // An internal subset may declare entities: such a file goes to a general reader.
  bool doctype() {
    // Quotes are followed so that a ">" or "[" inside an identifier neither ends the doctype nor
    // looks like a subset.
    char quote = 0;
    for (const char* q = p_; q < end_; ++q) {
      if (quote) {
        if (*q == quote) quote = 0;
      } else if (*q == '"' || *q == '\'') {
        quote = *q;
      } else if (*q == '[') {
        return false;
      } else if (*q == '>') {
        p_ = q + 1;
        return true;
      }
    }
    return false;
  }

  // Reads `<name ...>` or `<name .../>`, passing over attributes without looking at them. The name
  // is a view into the data, and the cursor moves only on success.
  bool startTag(std::string_view* name, bool* empty) {
    if (p_ >= end_ || *p_ != '<') return false;
    const char* n = p_ + 1;
    const char* q = n;
    while (q < end_ && isNameChar(*q)) ++q;
    // A closing tag, a comment or an instruction stops here, since "/", "!" and "?" are not name
    // characters.
    if (q == n) return false;
    *name = std::string_view(n, size_t(q - n));
    // A ">" inside a quoted attribute value does not end the tag.
    char quote = 0;
    for (; q < end_; ++q) {
      if (quote) {
        if (*q == quote) quote = 0;
      } else if (*q == '"' || *q == '\'') {
        quote = *q;
      } else if (*q == '>') {
        break;
      } else if (*q == '<') {
        return false;
      }
    }
    if (q == end_) return false;
    *empty = q[-1] == '/' && q - 1 >= n + name->size();
    p_ = q + 1;
    return true;
  }

  // Leaves the cursor alone on failure, which text() relies on when it tries its short way first.
  // Only blanks may stand between the name and ">", so "</keys>" does not close "key".
  bool endTag(std::string_view name) {
    if (!lookingAt("</")) return false;
    const char* q = p_ + 2;
    if (size_t(end_ - q) < name.size() || !sameBytes(q, name)) return false;
    q += name.size();
    while (q < end_ && isSpace(*q)) ++q;
    if (q == end_ || *q != '>') return false;
    p_ = q + 1;
    return true;
  }

  // Text up to the end tag, with entities, CDATA and comments.
  bool text(std::string_view name, QString* out) {
    const char* start = p_;
    const char* lt = static_cast<const char*>(std::memchr(p_, '<', size_t(end_ - p_)));
    if (!lt) return false;
    const size_t length = size_t(lt - start);
    // The short way: without entities and CRs the bytes can be decoded where they lie. If a
    // comment or CDATA section follows instead of the end tag, endTag() fails and the loop below
    // starts over from the beginning.
    if (!std::memchr(start, '&', length) && !std::memchr(start, '\r', length)) {
      p_ = lt;
      if (endTag(name)) {
        *out = QString::fromUtf8(start, qsizetype(length));
        return true;
      }
      p_ = start;
    }
    // The pieces are joined as UTF-8 and decoded once at the end tag; character references are
    // added in the same form.
    QByteArray bytes;
    for (;;) {
      const char* q = p_;
      while (q < end_ && *q != '<' && *q != '&') ++q;
      appendNormalised(bytes, p_, q);
      p_ = q;
      if (p_ == end_) return false;
      if (*p_ == '&') {
        // What an entity yields goes in without line-break handling, so a CR written as "&#13;"
        // stays a CR.
        if (!entity(bytes)) return false;
      } else if (lookingAt("<![CDATA[")) {
        const char* from = p_ + 9;
        if (!skipPast("]]>", 9)) return false;
        // The content ends three bytes back, before "]]>". An "&" or "<" in it is plain text.
        appendNormalised(bytes, from, p_ - 3);
      } else if (lookingAt("<!--")) {
        if (!skipPast("-->", 4)) return false;
      } else if (endTag(name)) {
        *out = QString::fromUtf8(bytes);
        return true;
      } else {
        return false;
      }
    }
  }

  // A key's text. The records of a file repeat the same few keys: each distinct plain key is
  // made once and shared.
  bool key(QString* out) {
    const char* start = p_;
    const char* lt = static_cast<const char*>(std::memchr(p_, '<', size_t(end_ - p_)));
    // Long keys, and keys with a comment or CDATA in them, take the general way and are not
    // cached.
    if (!lt || lt - start > 64 || !lookingAtEnd(lt, "key")) return text("key", out);
    const std::string_view bytes(start, size_t(lt - start));
    // The cache compares raw bytes, so it may hold only keys whose bytes are their text.
    if (bytes.find_first_of("&\r") != std::string_view::npos) return text("key", out);
    // A hit copies a QString that shares its characters, so a repeated key costs no new
    // allocation.
    for (const auto& [seen, made] : keys_)
      if (seen.size() == bytes.size() && sameBytes(seen.data(), bytes)) {
        *out = made;
        p_ = lt;
        return endTag("key");
      }
    *out = QString::fromUtf8(start, qsizetype(bytes.size()));
    // The limit keeps the linear search short in a file with many distinct keys; later ones are
    // simply made each time.
    if (keys_.size() < 64) keys_.push_back({bytes, *out});
    p_ = lt;
    return endTag("key");
  }

  // `at` must point to a "<". The three extra bytes are "<", "/" and ">"; the last is only counted
  // here and checked by endTag().
  bool lookingAtEnd(const char* at, std::string_view name) const {
    return size_t(end_ - at) >= name.size() + 3 && at[1] == '/' && sameBytes(at + 2, name);
  }

  bool entity(QByteArray& out) {
    // The cursor is on the "&". Twelve bytes have room for "&#x10FFFF;", which takes ten, and a
    // stray "&" fails without a search through the rest of the file.
    const char* semicolon = static_cast<const char*>(std::memchr(p_, ';', size_t(std::min<qsizetype>(end_ - p_, 12))));
    if (!semicolon) return false;
    const std::string_view e(p_ + 1, size_t(semicolon - p_ - 1));
    p_ = semicolon + 1;
    if (e == "lt") out += '<';
    else if (e == "gt") out += '>';
    else if (e == "amp") out += '&';
    else if (e == "quot") out += '"';
    else if (e == "apos") out += '\'';
    else if (e.size() >= 2 && e[0] == '#') {
      // "&#x41;" leaves "41" in base 16 and "&#65;" leaves "65" in base 10: both give "A".
      const bool hex = e[1] == 'x';
      const std::string_view digits = e.substr(hex ? 2 : 1);
      uint32_t c = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
      // The end pointer must reach the last digit, or "&#65z;" would pass as 65.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return false;
      // Leaves out NUL, most other controls, the surrogates, 0xFFFE and 0xFFFF.
      const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                           (c >= 0x10000 && c <= 0x10FFFF);
      if (!allowed) return false;
      appendUtf8(out, char32_t(c));
    } else {
      return false;
    }
    return true;
  }

  // The plain content of a number, date or data element.
  bool plain(std::string_view name, std::string_view* out) {
    // The result is a view into the data and cannot hold a decoded entity, so an "&" is refused. A
    // comment or CDATA section is refused too, because the first "<" must begin the end tag.
    const char* lt = static_cast<const char*>(std::memchr(p_, '<', size_t(end_ - p_)));
    if (!lt) return false;
    const std::string_view content(p_, size_t(lt - p_));
    if (content.find('&') != std::string_view::npos) return false;
    p_ = lt;
    if (!endTag(name)) return false;
    *out = trimmed(content);
    return true;
  }

  static bool integer(std::string_view s, QVariant* out) {
    // The sign is taken off first so that the magnitude can use all 64 unsigned bits.
    const bool negative = !s.empty() && s.front() == '-';
    if (negative || (!s.empty() && s.front() == '+')) s.remove_prefix(1);
    // Other radixes (a leading 0x or 0) are left to the general reader.
    if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // Catches both overflow and leftovers: "12a" stops at the "a".
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if (negative) {
      // A negative number may reach 2^63, one more than a positive qint64. The unsigned
      // subtraction below wraps to the right bits: 5 becomes 2^64 - 5, which reads as -5.
      if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
      *out = qint64(0 - magnitude);
    } else {
      *out = qint64(magnitude);  // above 2^63 in two's complement, as the binary form keeps it
    }
    return true;
  }

  static bool real(std::string_view s, QVariant* out) {
    // from_chars takes no leading plus. It also ignores the locale, so the decimal sign is always
    // a point.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    *out = v;
    return true;
  }

  // "2001-01-01T00:00:00Z", whole seconds, within the range the other readers keep.
  static bool date(std::string_view s, QVariant* out) {
    // The fixed length and separators make every offset used below valid.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') return false;
    const auto number = [&](size_t at, size_t n, int* v) {
      const auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + n, *v);
      // All n characters must be digits: "1x" ends early, and "-5" parses but is negative.
      return ec == std::errc() && end == s.data() + at + n && *v >= 0;
    };
    int y, mo, d, h, mi, sec;
    if (!number(0, 4, &y) || !number(5, 2, &mo) || !number(8, 2, &d) || !number(11, 2, &h) || !number(14, 2, &mi) ||
        !number(17, 2, &sec))
      return false;
    const QDate day(y, mo, d);
    const QTime time(h, mi, sec);
    // Refuses dates such as 30 February and times such as 24:00:00.
    if (!day.isValid() || !time.isValid()) return false;
    const qint64 unix = QDateTime(day, time, QTimeZone::utc()).toSecsSinceEpoch();
    const qint64 sinceReference = unix - kReferenceEpochSeconds;
    // Keeps the date within a signed 32-bit count of seconds, about 68 years either side of 2001.
    if (sinceReference < std::numeric_limits<int32_t>::min() || sinceReference > std::numeric_limits<int32_t>::max()) return false;
    *out = QDateTime::fromSecsSinceEpoch(unix, QTimeZone::utc());
    return true;
  }

  enum class Tag { Dict, Array, String, True, False, Integer, Real, Date, Data, Key, Plist, Other };

  // Choosing by length first leaves few comparisons and ensures that sameBytes() stays inside the
  // name. Case counts: "Dict" is Other.
  static Tag tagOf(std::string_view n) {
    const char* c = n.data();
    switch (n.size()) {
      case 3: return sameBytes(c, "key") ? Tag::Key : Tag::Other;
      case 4:
        if (sameBytes(c, "dict")) return Tag::Dict;
        if (sameBytes(c, "true")) return Tag::True;
        if (sameBytes(c, "real")) return Tag::Real;
        if (sameBytes(c, "date")) return Tag::Date;
        if (sameBytes(c, "data")) return Tag::Data;
        return Tag::Other;
      case 5:
        if (sameBytes(c, "array")) return Tag::Array;
        if (sameBytes(c, "false")) return Tag::False;
        if (sameBytes(c, "plist")) return Tag::Plist;
        return Tag::Other;
      case 6: return sameBytes(c, "string") ? Tag::String : Tag::Other;
      case 7: return sameBytes(c, "integer") ? Tag::Integer : Tag::Other;
      default: return Tag::Other;
    }
  }

  bool value(int depth, QVariant* out) {
    // The root is at depth 0 and each container adds one, which bounds the recursion. With a
    // maxDepth of 1 a dictionary may hold an array, but only an empty one.
    if (depth > maxDepth_) return false;
    std::string_view name;
    bool empty = false;
    if (!startTag(&name, &empty)) return false;
    const Tag tag = tagOf(name);
    switch (tag) {
      case Tag::Dict: return dictionary(depth, empty, out);
      case Tag::Array: return array(depth, empty, out);
      case Tag::String: {
        QString s;
        if (!empty && !text(name, &s)) return false;
        *out = s;
        return true;
      }
      case Tag::True:
      case Tag::False: {
        std::string_view content;
        // `<true></true>` counts as `<true/>`; anything but blanks between the tags is refused.
        if (!empty && (!plain(name, &content) || !content.empty())) return false;
        *out = tag == Tag::True;
        return true;
      }
      case Tag::Integer:
      case Tag::Real:
      case Tag::Date:
      case Tag::Data: {
        std::string_view content;
        // An empty element leaves the content empty: the number and date readers refuse that,
        // while data becomes an empty array. The base64 decoder passes over line breaks in the
        // content.
        if (!empty && !plain(name, &content)) return false;
        if (tag == Tag::Integer) return integer(content, out);
        if (tag == Tag::Real) return real(content, out);
        if (tag == Tag::Date) return date(content, out);
        *out = QByteArray::fromBase64(QByteArray::fromRawData(content.data(), qsizetype(content.size())));
        return true;
      }
      // A key or plist tag in the place of a value ends here as well.
      default: return false;
    }
  }

  bool dictionary(int depth, bool empty, QVariant* out) {
    QVariantMap map;
    while (!empty) {
      if (!misc(false)) return false;
      if (lookingAt("</")) {
        if (!endTag("dict")) return false;
        break;
      }
      std::string_view name;
      bool keyEmpty = false;
      if (!startTag(&name, &keyEmpty) || tagOf(name) != Tag::Key) return false;
      QString key;
      // The local variable hides the method of the same name, hence this->.
      if (!keyEmpty && !this->key(&key)) return false;
      if (!misc(false)) return false;
      // A key without a value fails in value(), which finds the closing tag. For a repeated key
      // the last value stays.
      QVariant v;
      if (!value(depth + 1, &v)) return false;
      // Writers put keys in order: the end is then the place, found without a search.
      map.insert(map.constEnd(), key, v);
    }
    // A lone "CF$UID" entry is how the XML form writes a UID; the general reader makes it one.
    if (map.size() == 1 && map.constBegin().key() == QLatin1String("CF$UID")) return false;
    *out = std::move(map);
    return true;
  }

  bool array(int depth, bool empty, QVariant* out) {
    QVariantList list;
    while (!empty) {
      if (!misc(false)) return false;
      if (lookingAt("</")) {
        if (!endTag("array")) return false;
        break;
      }
      QVariant v;
      if (!value(depth + 1, &v)) return false;
      list.append(std::move(v));
    }
    *out = std::move(list);
    return true;
  }

  const char* p_;
  const char* end_;
  int maxDepth_;
  std::vector<std::pair<std::string_view, QString>> keys_;  // views into the data, which outlives the parser
};

}  // namespace

// Parses into a local first, so `*out` changes only once the document was taken down to its last
// byte.
bool XmlPlistReader::read(QByteArrayView data, int maxDepth, QVariant* out) {
  Parser parser(data, maxDepth);
  QVariant value;
  if (!parser.document(&value)) return false;
  *out = std::move(value);
  return true;
}

}  // namespace skylark
