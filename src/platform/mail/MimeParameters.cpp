// Content-Type and Content-Disposition values with bounded RFC 2231 parameter lists.
#include "platform/mail/MimeParameters.h"

#include "platform/mail/MailCharset.h"
#include "platform/mail/MimeChars.h"
#include "platform/mail/MimeHeaderText.h"

#include <map>

namespace skylark {

namespace {

using MimeChars::hexValue;
using MimeChars::isBlank;

// One pass over the text. A '%' without two hex digits after it stays as written, so "100%" and
// "%zz" survive, and output is never decoded again: "%2541" gives "%41", not "A".
QByteArray percentDecode(const QByteArray& s) {
  QByteArray out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The spellings of one parameter name, gathered before any is chosen, so the order in which they
// stand in the header does not decide which form wins.
struct Pieces {
  QByteArray plain;       // value of "name=" (no star)
  bool hasPlain = false;
  QByteArray extended;    // value of "name*=" (single extended)
  bool hasExtended = false;
  // Sorted by index, so pieces written out of order are still joined as 0, 1, 2.
  std::map<int, QPair<bool, QByteArray>> continuations;  // index -> (extended, value)
};

}  // namespace

MimeHeaderValue MimeParameters::split(const QByteArray& rawValue) {
  const QByteArray s = MimeHeaderText::unfold(rawValue);
  MimeHeaderValue result;
  qsizetype i = 0;
  // The leading token runs up to the first ';' (comments in it are dropped).
  QByteArray token;
  // A ';' inside a comment does not end the token: "text/plain (a;b); c=d" gives "text/plain" and
  // leaves i at the second ';'.
  int depth = 0;
  for (; i < s.size() && !(s[i] == ';' && depth == 0); ++i) {
    if (s[i] == '(') ++depth;
    else if (s[i] == ')' && depth > 0) --depth;
    else if (depth == 0 && !isBlank(s[i])) token += s[i];
  }
  result.token = token.toLower();
  // Each pass starts with i on a ';', as every branch below stops at one or at the end.
  while (i < s.size()) {
    ++i;  // past ';'
    while (i < s.size() && (isBlank(s[i]) || s[i] == ';')) ++i;
    if (i >= s.size()) break;
    QByteArray name;
    while (i < s.size() && s[i] != '=' && s[i] != ';') name += s[i++];
    name = name.trimmed();
    QByteArray value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && isBlank(s[i])) ++i;
      if (i < s.size() && s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"') {
          // The character after a backslash is taken literally, so an escaped quote does not close
          // the value.
          if (s[i] == '\\' && i + 1 < s.size()) ++i;
          value += s[i++];
        }
        // Without a closing quote the value runs to the end of the header.
        if (i < s.size()) ++i;  // closing quote
        while (i < s.size() && s[i] != ';') ++i;  // junk after the quoted value
      } else {
        // Unquoted, and leniently allowed to hold blanks ("name=my file.pdf").
        while (i < s.size() && s[i] != ';') value += s[i++];
        value = value.trimmed();
      }
    } else {
      while (i < s.size() && s[i] != ';') ++i;
    }
    // A piece like "=x" has no name and does not count towards the limit; a name without '=' is
    // kept with an empty value.
    if (name.isEmpty()) continue;
    // Tested before appending, so exactly kMaxParameters parameters do not count as truncated.
    if (result.parameters.size() >= kMaxParameters) {
      result.truncated = true;
      break;
    }
    result.parameters.append({name, value});
  }
  return result;
}

QMap<QByteArray, QString> MimeParameters::decode(const QList<MimeRawParameter>& parameters) {
  std::map<QByteArray, Pieces> byName;
  for (const MimeRawParameter& p : parameters) {
    QByteArray name = p.first.trimmed().toLower();
    const qsizetype star = name.indexOf('*');
    if (star < 0) {
      Pieces& pieces = byName[name];
      // Of duplicates, the first one written is kept.
      if (!pieces.hasPlain) {
        pieces.plain = p.second;
        pieces.hasPlain = true;
      }
      continue;
    }
    const QByteArray base = name.left(star);
    const QByteArray rest = name.mid(star + 1);  // "", "0", "0*", "1", ...
    if (base.isEmpty()) continue;
    Pieces& pieces = byName[base];
    if (rest.isEmpty()) {
      if (!pieces.hasExtended) {
        pieces.extended = p.second;
        pieces.hasExtended = true;
      }
      continue;
    }
    const bool extended = rest.endsWith('*');
    bool ok = false;
    const int index = (extended ? rest.chopped(1) : rest).toInt(&ok);
    if (!ok || index < 0 || index >= kMaxContinuations) continue;
    // "name*1" and "name*1*" share index 1; emplace keeps whichever came first.
    pieces.continuations.emplace(index, qMakePair(extended, p.second));
  }

  QMap<QByteArray, QString> result;
  for (auto& [name, pieces] : byName) {
    auto decodeExtendedStart = [](const QByteArray& value, QByteArray* charset) {
      // charset'language'percent-encoded; a value without the two quotes is taken as it is.
      const qsizetype q1 = value.indexOf('\'');
      const qsizetype q2 = q1 >= 0 ? value.indexOf('\'', q1 + 1) : -1;
      if (q1 < 0 || q2 < 0) return percentDecode(value);
      *charset = value.left(q1);
      // For "utf-8''%E2%82%AC" the quotes are at 5 and 6: the charset is "utf-8" and the rest
      // becomes the bytes E2 82 AC.
      return percentDecode(value.mid(q2 + 1));
    };
    if (!pieces.continuations.empty()) {
      QByteArray charset;
      // Pieces are joined as bytes and decoded once at the end, so a character split between them
      // ("%E2%82" then "%AC") survives.
      QByteArray bytes;
      bool anyExtended = false;
      int expected = 0;
      for (const auto& [index, piece] : pieces.continuations) {
        if (index != expected) break;  // a gap ends the value
        ++expected;
        if (piece.first) {
          anyExtended = true;
          // Only piece 0 carries the charset prefix; quotes in later pieces are data.
          bytes += (index == 0) ? decodeExtendedStart(piece.second, &charset) : percentDecode(piece.second);
        } else {
          // A piece without the star is literal, so a '%' in it stays.
          bytes += piece.second;
        }
      }
      // Without a piece 0 nothing was joined, and the single extended or plain value below is used
      // instead.
      if (expected > 0) {
        result.insert(name, anyExtended || !charset.isEmpty() ? MailCharset::decode(bytes, charset)
                                                                : MimeHeaderText::decode(bytes));
        continue;
      }
    }
    if (pieces.hasExtended) {
      QByteArray charset;
      const QByteArray bytes = decodeExtendedStart(pieces.extended, &charset);
      result.insert(name, MailCharset::decode(bytes, charset));
    } else if (pieces.hasPlain) {
      result.insert(name, MimeHeaderText::decode(pieces.plain));
    }
  }
  return result;
}

}  // namespace skylark
