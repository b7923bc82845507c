// The byte scan in front of libetpan's IMAP parser.
#include "platform/mail/ImapAnswerGuard.h"

#include "platform/mail/MailError.h"

#include <algorithm>
#include <cstring>

namespace skylark {

namespace {

// A response code's text, brackets excluded: room for a COPYUID of two sets of 500 scattered
// ten-digit UIDs (what one UID MOVE of a rule's run may answer).
constexpr qsizetype kMaxCode = 32 * 1024;
constexpr size_t kMaxKeptString = 1024;      // a string kept to be told to the session (a name)
// Bounds the memory that one answer can make the guard hold on to.
constexpr qsizetype kMaxKeptStrings = 1000;

bool isAtomChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '"' && c != '\\' && c != ']' && c != '[' &&
         c != '%' && c != '*';
}

bool allDigits(const QByteArray& s, int maxDigits) {
  if (s.isEmpty() || s.size() > maxDigits) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Ten digits can still be too large: 4294967296 passes the length test and fails the comparison.
// The length limit also keeps toULongLong from overflowing.
bool isNumber32(const QByteArray& s) { return allDigits(s, 10) && s.toULongLong() <= 0xffffffffULL; }

// Looks at the characters and the length, not at their order.
bool isUidSet(const QByteArray& s) {
  if (s.isEmpty() || s.size() > kMaxCode) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == ':' || c == ',' || c == '*')) return false;
  return true;
}

bool isAtom(const QByteArray& s) {
  if (s.isEmpty()) return false;
  for (char c : s)
    if (!isAtomChar(c)) return false;
  return true;
}

// "\Seen", "\*", "$Label", "Keyword".
bool isPermanentFlag(const QByteArray& s) {
  // Tested apart, because "*" is not an atom character. A lone backslash leaves an empty string,
  // which isAtom() refuses.
  if (s == "\\*") return true;
  return isAtom(s.startsWith('\\') ? s.mid(1) : s);
}

// The codes whose content libetpan's greeting and status parsers read into structures: each must
// have the shape the grammar gives it. Other codes are kept as text by the parser.
bool codeIsReadable(const QByteArray& code) {
  const qsizetype space = code.indexOf(' ');
  const QByteArray name = (space < 0 ? code : code.left(space)).toUpper();
  const QByteArray rest = space < 0 ? QByteArray() : code.mid(space + 1);
  // "COPYUID 7 1:3 11:13" gives three words. Two spaces in a row give an empty word, which fails
  // the atom and number checks.
  const QList<QByteArray> words = rest.isEmpty() ? QList<QByteArray>() : rest.split(' ');
  if (!isAtom(name)) return false;
  if (name == "BADCHARSET") return rest.isEmpty();  // the list form takes libetpan's parser down
  if (name == "CAPABILITY") {
    if (words.isEmpty()) return false;
    for (const QByteArray& w : words)
      if (!isAtom(w)) return false;
    return true;
  }
  if (name == "PERMANENTFLAGS") {
    if (!rest.startsWith('(') || !rest.endsWith(')')) return false;
    const QByteArray inner = rest.mid(1, rest.size() - 2);
    if (inner.isEmpty()) return true;
    for (const QByteArray& w : inner.split(' '))
      if (!isPermanentFlag(w)) return false;
    return true;
  }
  if (name == "UIDNEXT" || name == "UIDVALIDITY" || name == "UNSEEN")
    return words.size() == 1 && isNumber32(words[0]);
  // Twenty digits are enough for any unsigned 64-bit number.
  if (name == "HIGHESTMODSEQ") return words.size() == 1 && allDigits(words[0], 20);
  if (name == "APPENDUID") return words.size() == 2 && isNumber32(words[0]) && isUidSet(words[1]);
  if (name == "COPYUID") return words.size() == 3 && isNumber32(words[0]) && isUidSet(words[1]) && isUidSet(words[2]);
  if (name == "MODIFIED") return words.size() == 1 && isUidSet(words[0]);
  if (name == "ALERT" || name == "PARSE" || name == "READ-ONLY" || name == "READ-WRITE" || name == "TRYCREATE" ||
      name == "NOMODSEQ" || name == "UIDNOTSTICKY" || name == "CLOSED" || name == "COMPRESSIONACTIVE")
    return rest.isEmpty();
  // Any other code: an atom and plain text, which the parser keeps as it is.
  for (char c : rest)
    if (static_cast<unsigned char>(c) < 0x20 || c == '(' || c == ')' || c == '"' || c == '{') return false;
  return true;
}

// "* OK ", "a12 NO ", "* PREAUTH ": a status line, whose "[" opens a response code.
bool isStatusHead(const QByteArray& head) {
  // The head must be exactly two words and a final space. For "* OK " the first space is at 1 and
  // the size is 5, so two characters from offset 2 are taken: "OK".
  const qsizetype space = head.indexOf(' ');
  if (space <= 0 || !head.endsWith(' ')) return false;
  const QByteArray word = head.mid(space + 1, head.size() - space - 2).toUpper();
  return word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH";
}

}  // namespace

Error ImapAnswerGuard::refuse(const QString& why) {
  // Lasting: each later feed() fails at once, whatever it is given.
  refused_ = true;
  return mailErrorSaying(MailErrorParse, why);
}

// Forgets what belongs to one line. The strings collected for takeStringsWithNul() stay, as does a
// refusal.
void ImapAnswerGuard::endLine() {
  state_ = State::LineStart;
  depth_ = 0;
  head_.clear();
  code_.clear();
}

namespace {

// Must name each byte that feed() acts on in its Normal state: one missing here would be skipped
// unseen past the line's head.
bool changesNormal(char c) {
  switch (c) {
    case '\n':
    case '(':
    case ')':
    case '[':
    case ']':
    case '"':
    case '{': return true;
    default: return false;
  }
}

}  // namespace

void ImapAnswerGuard::keepStringBytes(const char* p, size_t n) {
  if (n == 0) return;
  if (!stringHasNul_ && std::memchr(p, '\0', n)) stringHasNul_ = true;
  const size_t kept = size_t(string_.size());
  // With 1000 bytes kept and 50 arriving there is room for 24: those are added and the string is
  // marked as too long.
  const size_t room = kept < kMaxKeptString ? kMaxKeptString - kept : 0;
  if (n > room) stringTooLong_ = true;
  string_.append(p, qsizetype(std::min(n, room)));
}

void ImapAnswerGuard::endString() {
  // Only a complete string that holds a NUL is kept; a shortened one would be a wrong name.
  if (stringHasNul_ && !stringTooLong_ && nulStrings_.size() < kMaxKeptStrings) nulStrings_.append(string_);
  string_.truncate(0);  // its room stays for the next string: an answer holds thousands
  stringHasNul_ = false;
  stringTooLong_ = false;
}

QList<QByteArray> ImapAnswerGuard::takeStringsWithNul() {
  QList<QByteArray> out;
  // The swap empties the member, so each string is handed out once.
  out.swap(nulStrings_);
  return out;
}

Error ImapAnswerGuard::checkCode() {
  if (codeIsReadable(code_)) return {};
  return refuse(QStringLiteral("The server's answer could not be read: a response code in a form that cannot be taken."));
}

// Runs a state machine over the bytes. A chunk may end anywhere, even inside a literal's count,
// since all that is needed to go on is in members. Long runs are taken in one step at the top of
// the loop, and other bytes go one by one through the switch.
Error ImapAnswerGuard::feed(const char* data, size_t size) {
  if (refused_) return refuse(QStringLiteral("The server's answer could not be read."));
  size_t i = 0;
  while (i < size) {
    if (state_ == State::Literal) {
      const size_t take = std::min(literalLeft_, size - i);
      // The bytes of a literal are counted, not interpreted: brackets and quotes in it change
      // neither depth nor state. One longer than the limit is not copied at all.
      if (literalCount_ <= kMaxKeptString) keepStringBytes(data + i, take);
      i += take;
      literalLeft_ -= take;
      if (literalLeft_ == 0) {
        endString();
        state_ = State::Normal;
      }
      continue;
    }
    if (state_ == State::Quoted) {
      // A quoted string's plain run joins the string at once, up to the byte that ends or escapes.
      size_t j = i;
      while (j < size && data[j] != '"' && data[j] != '\\' && data[j] != '\n') ++j;
      keepStringBytes(data + i, j - i);
      i = j;
      if (i == size) break;
    }
    // At depth 0 the first 32 bytes must go one by one, because head_ records them.
    if (state_ == State::Normal && (depth_ != 0 || head_.size() >= 32)) {
      // Past the line's head only these bytes change anything: the rest is passed over at once.
      while (i < size && !changesNormal(data[i])) ++i;
      if (i == size) break;
    }
    const char c = data[i++];
    switch (state_) {
      case State::LineStart:
        state_ = State::Normal;
        [[fallthrough]];
      case State::Normal:
        if (c == '\n') {
          endLine();
          break;
        }
        if (head_.size() < 32 && depth_ == 0) {
          // Tested before the bracket joins head_, which must still end in a space. Since "[" and
          // "]" are then added, a later "[" in the same line's text does not open a second code.
          if (c == '[' && isStatusHead(head_)) {
            state_ = State::Code;
            code_.clear();
            head_ += c;
            break;
          }
          head_ += c;
        }
        if (c == '(' || c == '[') {
          // Round and square brackets share one count, as both are nesting to this scan.
          if (++depth_ > limits_.maxDepth)
            return refuse(QStringLiteral("The server's answer could not be read: it is nested deeper than %1 levels.")
                              .arg(limits_.maxDepth));
        } else if (c == ')' || c == ']') {
          // An unmatched closing bracket in free text leaves the depth at zero.
          if (depth_ > 0) --depth_;
        } else if (c == '"') {
          state_ = State::Quoted;
        } else if (c == '{') {
          state_ = State::LiteralCount;
          literalCount_ = 0;
        }
        break;
      case State::Quoted:
        if (c == '\\') state_ = State::QuotedEscape;
        else if (c == '"') {
          endString();
          state_ = State::Normal;
        } else if (c == '\n') {
          // A quoted string does not run past its line: the scan starts afresh on the next one.
          endString();
          endLine();
        } else {
          keepStringBytes(&c, 1);
        }
        break;
      case State::QuotedEscape:
        // The byte after a backslash is kept as it is and cannot end the string; the backslash
        // itself is dropped.
        keepStringBytes(&c, 1);
        state_ = State::Quoted;
        break;
      case State::LiteralCount:
        if (c >= '0' && c <= '9') {
          literalCount_ = literalCount_ * 10 + unsigned(c - '0');
          // Checked at each digit, so a long run of them cannot overflow the count. With a limit
          // of 500, "5001" is refused at its fourth digit.
          if (literalCount_ > literalLimit_)
            return refuse(QStringLiteral("The server's answer is larger than allowed."));
        } else if (c == '}') {
          // A "+" or "-" before the brace is passed over, so "{10+}" counts as "{10}".
          state_ = State::LiteralClose;
        } else if (c != '+' && c != '-') {
          state_ = c == '\n' ? State::LineStart : State::Normal;
          if (c == '\n') endLine();
        }
        break;
      case State::LiteralClose:
      case State::LiteralCr:
        // Only a line break right after the brace makes this a literal; before any other byte
        // "{12}" was ordinary text.
        if (c == '\r' && state_ == State::LiteralClose) {
          state_ = State::LiteralCr;
        } else if (c == '\n') {
          literalLeft_ = size_t(literalCount_);
          string_.clear();
          stringHasNul_ = false;
          // Set in advance, because the bytes of a long literal never reach keepStringBytes().
          stringTooLong_ = literalCount_ > kMaxKeptString;
          // "{0}" has no bytes to wait for and ends its string at once.
          state_ = literalLeft_ > 0 ? State::Literal : State::Normal;
          if (literalLeft_ == 0) endString();
        } else {
          state_ = State::Normal;
        }
        break;
      case State::Code:
        if (c == ']') {
          // The code is checked as a whole at its closing bracket, before the scan goes on to the
          // line's text.
          if (Error e = checkCode()) return e;
          state_ = State::Normal;
          head_ += c;
        } else if (c == '\n') {
          endLine();
        } else if (c != '\r') {
          if (code_.size() >= kMaxCode)
            return refuse(QStringLiteral("The server's answer could not be read: a response code too long."));
          code_ += c;
        }
        break;
      // Not reached: the top of the loop consumes this state.
      case State::Literal:
        break;
    }
  }
  return {};
}

}  // namespace skylark
