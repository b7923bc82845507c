// Framing IMAP responses in one buffer and splitting their data into views.
#include "platform/mail/ImapResponseReader.h"

#include "platform/mail/MailError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace skylark {

namespace {

// Frames one IMAP response at a time out of a byte source and splits its data into a tree of
// views. next() gathers lines and the literals they announce until a line ends without one, then
// sets the kind, tag, number and keyword; the remainder is meant for ImapNodeTree::parse. Large
// literals may be read into buffers of their own, which the parser finds again by their place in
// the text. Nodes and responses point into the reader's buffers, so they are good only until the
// following next(). A refusal or a failed source is final for the reader.
constexpr size_t kInitialBuffer = size_t(256) << 10;
constexpr size_t kMinimumFree = size_t(64) << 10;
// A whole message's literal from this size on is read into a buffer of its own; a smaller one is
// copied out of the response's buffer, which costs less than an allocation of its own.
constexpr size_t kOwnLiteralFrom = size_t(64) << 10;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Byte classes of the tokenizer, looked up once per byte: what ends an atom (a section in
// brackets is read apart), and what a quoted string must look at.
struct ByteSet {
  // Indexed by the byte as unsigned char; a plain char of 0x80 or above could be a negative index.
  bool at[256];
};
constexpr ByteSet byteSet(const char* chars) {
  ByteSet set{};
  for (const char* c = chars; *c; ++c) set.at[static_cast<unsigned char>(*c)] = true;
  return set;
}
// "[" is here only so that the atom loop stops to take a section whole; it does not end the atom.
constexpr ByteSet kAtomStop = byteSet(" ()\"\r\n[");
constexpr ByteSet kStringStop = byteSet("\"\\\r\n");

Error malformed(const char* what) {
  return makeMailError(MailErrorParse, QStringLiteral("The server's answer could not be read (%1).").arg(QLatin1String(what)));
}

}  // namespace

// Turns on reading apart, which an ownFrom of 0 leaves off. A literal of exactly 65536 bytes is
// already read apart.
ImapReadLimits ImapMessageReadLimits(ImapReadLimits limits) {
  limits.ownFrom = kOwnLiteralFrom;
  return limits;
}

// Digits only, no sign or blanks; *value is written only on success.
bool imapNumber64(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    const uint64_t next = v * 10 + uint64_t(c - '0');
    // A product that wrapped no longer divides back: 18446744073709551616 wraps to 0, and 0 / 10
    // is not the previous v. One less is the largest number accepted.
    if (next / 10 != v) return false;  // past 64 bits
    v = next;
  }
  *value = v;
  return true;
}

bool imapNumber(std::string_view text, uint32_t* value) {
  uint64_t v = 0;
  if (!imapNumber64(text, &v) || v > UINT32_MAX) return false;
  *value = uint32_t(v);
  return true;
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool imapIs(std::string_view text, std::string_view keyword) {
  if (text.size() != keyword.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char a = text[i];
    if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
    char b = keyword[i];
    if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// ---- The tree of one list ----

uint32_t ImapNodeTree::child(uint32_t list, uint32_t i) const {
  // 0 is the "none" index, so lookups can be chained without checks: a missing list, a node that
  // is no list and an i past the last item all give 0.
  if (!list || nodes_[list].kind != ImapNode::List) return 0;
  uint32_t c = nodes_[list].first;
  while (c && i > 0) {
    c = nodes_[c].next;
    --i;
  }
  return c;
}

// Changes the text, since quoted strings are unescaped in place, so the same bytes must not be
// parsed twice. limits and own are kept by pointer and must live through the call. *cursor moves
// past the list only on success.
Error ImapNodeTree::parse(char** cursor, char* end, const ImapReadLimits& limits, const ImapOwnLiterals* own) {
  limits_ = &limits;
  own_ = own && !own->empty() ? own : nullptr;
  nodes_.clear();
  nodes_.emplace_back();  // index 0 stands for "none"
  if (*cursor >= end || **cursor != '(') return malformed("no list");
  uint32_t root = 0;
  failure_ = Failure::None;
  if (parseList(cursor, end, 1, &root)) return {};
  switch (failure_) {
    case Failure::TooDeep:
      return makeMailError(MailErrorParse, QStringLiteral("The server's answer is nested deeper than allowed."));
    case Failure::ListTooLong:
      return makeMailError(MailErrorParse, QStringLiteral("A list in the server's answer is longer than allowed."));
    case Failure::LiteralTooLarge:
      return makeMailError(MailErrorParse, QStringLiteral("A literal in the server's answer is larger than allowed."));
    case Failure::None:
    case Failure::Malformed:
      break;
  }
  return malformed(failureWhat_);
}

// Returns false so that a parse step can record the reason and give up in one statement; parse()
// makes the message from it.
bool ImapNodeTree::fail(Failure failure, const char* what) {
  failure_ = failure;
  failureWhat_ = what;
  return false;
}

bool ImapNodeTree::parseList(char** cursor, char* end, int depth, uint32_t* index) {
  if (depth > limits_->maxDepth) return fail(Failure::TooDeep);
  char* p = *cursor + 1;  // past "("
  // Nodes refer to each other by index because push_back may move the vector. The list takes its
  // place before its items: "(A (B) C)" makes list 1, A 2, inner list 3, B 4 and C 5, with next
  // leading from 2 to 3 to 5.
  const uint32_t self = uint32_t(nodes_.size());
  nodes_.push_back({ImapNode::List, 0, 0, 0, nullptr});
  uint32_t last = 0, count = 0;
  for (;;) {
    while (p < end && *p == ' ') ++p;
    if (p >= end) return fail(Failure::Malformed, "unclosed list");
    if (*p == ')') {
      ++p;
      break;
    }
    // Counted for each list by itself; items of a nested list count there and not here.
    if (++count > uint32_t(limits_->maxListItems)) return fail(Failure::ListTooLong);
    uint32_t item = 0;
    if (!parseValue(&p, end, depth, &item)) return false;
    if (last) nodes_[last].next = item;
    else nodes_[self].first = item;
    last = item;
  }
  nodes_[self].size = count;
  *cursor = p;
  *index = self;
  return true;
}

bool ImapNodeTree::parseValue(char** cursor, char* end, int depth, uint32_t* index) {
  char* p = *cursor;
  const uint32_t self = uint32_t(nodes_.size());
  if (*p == '(') return parseList(cursor, end, depth + 1, index);
  if (*p == ')') return fail(Failure::Malformed, "unexpected \")\"");
  if (*p == '"') {
    // Unescaped in place: the text only shrinks, so it never overtakes what is still to be read.
    // Up to the first escape nothing moves.
    char* start = p + 1;
    char* r = start;
    while (r < end && !kStringStop.at[static_cast<unsigned char>(*r)]) ++r;
    char* out = r;
    for (;;) {
      if (r >= end) return fail(Failure::Malformed, "unclosed string");
      const char c = *r;
      if (c == '"') break;
      if (c == '\r' || c == '\n') return fail(Failure::Malformed, "line break in a string");
      // The escaped byte is copied unseen, so an escaped quote does not end the string: the text
      // a\"b becomes the three bytes a"b.
      if (c == '\\' && r + 1 < end) {
        *out++ = r[1];
        r += 2;
        continue;
      }
      *out++ = c;
      ++r;
    }
    nodes_.push_back({ImapNode::String, uint32_t(out - start), 0, 0, start});
    *cursor = r + 1;
    *index = self;
    return true;
  }
  // A size may have "~" before its brace and "+" after its digits; both are accepted and make no
  // difference to the node.
  if (*p == '{' || (*p == '~' && p + 1 < end && p[1] == '{')) {
    char* q = p + (*p == '~' ? 2 : 1);
    uint64_t n = 0;
    int digits = 0;
    while (q < end && isDigit(*q)) {
      n = n * 10 + uint64_t(*q - '0');
      // Nineteen digits always fit 64 bits; a twentieth might not.
      if (++digits > 19) return fail(Failure::Malformed, "literal size");
      ++q;
    }
    if (q < end && *q == '+') ++q;
    if (!digits || q >= end || *q != '}') return fail(Failure::Malformed, "literal size");
    ++q;
    if (q < end && *q == '\r') ++q;
    if (q >= end || *q != '\n') return fail(Failure::Malformed, "literal without line end");
    ++q;
    // Read apart by the reader: its bytes are not here, and what follows it comes next.
    if (own_) {
      for (const ImapOwnLiteral& o : *own_) {
        // The literal's bytes were taken out of the buffer, so q already points at what follows
        // them, and that address identifies the entry. This comes before the maxLiteral check,
        // which does not apply to literals read apart.
        if (o.at != q) continue;
        if (o.size != n) return fail(Failure::Malformed, "literal size");
        nodes_.push_back({o.passedOver ? ImapNode::PassedOver : ImapNode::String, uint32_t(n), 0, 0, o.data});
        *cursor = q;
        *index = self;
        return true;
      }
    }
    if (n > limits_->maxLiteral) return fail(Failure::LiteralTooLarge);
    // Compared with the bytes left, not by adding n to q, which could run past the address range.
    if (n > uint64_t(end - q)) return fail(Failure::Malformed, "short literal");
    nodes_.push_back({ImapNode::String, uint32_t(n), 0, 0, q});
    *cursor = q + n;
    *index = self;
    return true;
  }
  // An atom; a section in brackets ("BODY[HEADER.FIELDS (A B)]") belongs to it, blanks and all.
  char* start = p;
  while (p < end) {
    while (p < end && !kAtomStop.at[static_cast<unsigned char>(*p)]) ++p;
    if (p >= end || *p != '[') break;
    // Searching for the bracket keeps the blanks and parentheses inside it from splitting the
    // atom. The loop then goes on, so a suffix such as "<0>" stays part of the same atom.
    char* close = static_cast<char*>(std::memchr(p, ']', size_t(end - p)));
    if (!close) return fail(Failure::Malformed, "unclosed section");
    for (char* s = p; s < close; ++s)
      if (*s == '\r' || *s == '\n') return fail(Failure::Malformed, "line break in a section");
    p = close + 1;
  }
  // Reached by a stray line break, for example. Accepting it would give parseList an item that
  // moves the cursor nowhere.
  if (p == start) return fail(Failure::Malformed, "empty atom");
  const uint32_t size = uint32_t(p - start);
  // Only the bare word is Nil; a quoted "NIL" became a String above.
  const bool nil = size == 3 && imapIs(std::string_view(start, 3), "NIL");
  nodes_.push_back({nil ? ImapNode::Nil : ImapNode::Atom, nil ? 0u : size, 0, 0, start});
  *cursor = p;
  *index = self;
  return true;
}

// ---- Framing ----

ImapResponseReader::ImapResponseReader(ImapByteSource source, ImapReadLimits limits)
    : source_(std::move(source)), limits_(limits), buffer_(new char[kInitialBuffer]), capacity_(kInitialBuffer) {}

// After a refusal it is unknown where the next response starts, so next() keeps failing from here
// on.
Error ImapResponseReader::refuse(const QString& why) {
  refused_ = true;
  return makeMailError(MailErrorParse, why);
}

// Reads more after end_, compacting or growing the buffer first when it is full.
bool ImapResponseReader::fill() {
  // May move the buffer's contents or replace the buffer. Callers must hold offsets from begin_,
  // not pointers, across this call.
  if (capacity_ - end_ < kMinimumFree) {
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    // begin_ is 0 by now, so copying end_ bytes takes everything unread. One doubling is enough,
    // as the capacity starts at 256 KiB and only 64 KiB must be free.
    if (capacity_ - end_ < kMinimumFree) {
      std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
      std::memcpy(larger.get(), buffer_.get(), end_);
      buffer_ = std::move(larger);
      capacity_ *= 2;
    }
  }
  const long r = source_(buffer_.get() + end_, capacity_ - end_);
  // The end of the stream counts as a failure too, since more bytes were needed.
  if (r <= 0) {
    sourceFailed_ = true;
    return false;
  }
  end_ += size_t(r);
  return true;
}

// The literal's bytes already read leave the response's buffer (what follows them moves up to
// `at`); the rest is read straight into its own buffer, or, past the size kept, through a small
// one and dropped.
Error ImapResponseReader::readApart(size_t at, uint64_t n) {
  ImapOwnLiteral literal;
  literal.size = n;
  // maxOwn bounds the literals kept for one response together: with a maxOwn of 100000, a literal
  // of 70000 is kept and a second of 70000 is passed over.
  literal.passedOver = n > limits_.maxOwn || ownKept_ + n > limits_.maxOwn;
  char* base = buffer_.get() + begin_;
  const size_t have = end_ - begin_ - at;
  const size_t take = size_t(std::min<uint64_t>(have, n));
  if (!literal.passedOver) {
    literal.bytes = QByteArray(qsizetype(n), Qt::Uninitialized);
    std::memcpy(literal.bytes.data(), base + at, take);
    literal.data = literal.bytes.constData();
  }
  // With 70000 bytes on hand and n = 65536, the 4464 bytes after the literal move to its start.
  // When the literal is not complete yet, nothing is left to move.
  std::memmove(base + at, base + at + take, have - take);
  end_ -= take;
  std::unique_ptr<char[]> scratch;
  for (uint64_t got = take; got < n;) {
    char* to = nullptr;
    size_t room = 0;
    if (!literal.passedOver) {
      to = literal.bytes.data() + got;
      room = size_t(n - got);
    } else {
      if (!scratch) scratch.reset(new char[kInitialBuffer]);
      to = scratch.get();
      // Like the kept case, never asks for more than the literal still lacks, so the bytes after
      // it stay in the source for fill().
      room = size_t(std::min<uint64_t>(kInitialBuffer, n - got));
    }
    const long r = source_(to, room);
    if (r <= 0) {
      sourceFailed_ = true;
      return makeMailError(MailErrorConnection);
    }
    got += uint64_t(r);
  }
  if (!literal.passedOver) ownKept_ += n;
  // Kept as an offset, as later reads may move the buffer; next() turns it into an address at the
  // end.
  ownAt_.push_back(at);
  own_.push_back(std::move(literal));
  return {};
}

// Moves the bytes out when the node's literal was read apart, and copies them otherwise. Nodes
// that are no String give an empty array.
QByteArray ImapResponseReader::takeBytes(const ImapNode& node) {
  if (node.kind != ImapNode::String || !node.data) return {};
  for (ImapOwnLiteral& o : own_) {
    if (o.passedOver || o.data != node.data) continue;
    return std::exchange(o.bytes, QByteArray());  // a second take finds it empty
  }
  return QByteArray(node.data, qsizetype(node.size));
}

Error ImapResponseReader::next(ImapResponse* response) {
  if (refused_) return makeMailError(MailErrorParse);
  if (sourceFailed_) return makeMailError(MailErrorConnection);
  // The previous response is released only now, which is what keeps its views usable between two
  // calls.
  begin_ += consumed_;
  consumed_ = 0;
  own_.clear();
  ownAt_.clear();
  ownKept_ = 0;
  // With nothing left over, starting again at the front saves fill() a move.
  if (begin_ == end_) begin_ = end_ = 0;
  // Offsets from begin_, which fill() may move: where the current line starts, and where the
  // search for its end goes on.
  size_t line = 0, search = 0;
  size_t lineEnd = 0;
  for (;;) {
    const char* from = buffer_.get() + begin_ + search;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_ - search));
    if (!nl) {
      // The bytes searched so far hold no line end, so the next round looks only at new ones. The
      // size is checked before reading on, which bounds how far the buffer can grow.
      search = end_ - begin_;
      if (search > limits_.maxResponse) return refuse(QStringLiteral("The server's answer is larger than allowed."));
      if (!fill()) return makeMailError(MailErrorConnection);
      continue;
    }
    const size_t at = size_t(nl - (buffer_.get() + begin_));  // offset of the "\n"
    size_t e = at;
    const char* base = buffer_.get() + begin_;
    if (e > line && base[e - 1] == '\r') --e;
    // A line that ends in "{n}" announces n bytes that belong to the same response.
    if (e > line && base[e - 1] == '}') {
      size_t k = e - 1;
      if (k > line && base[k - 1] == '+') --k;
      size_t d = k;
      while (d > line && isDigit(base[d - 1]) && k - d <= 20) --d;
      if (d < k && d > line && base[d - 1] == '{') {
        uint64_t n = 0;
        const bool number = k - d <= 19 && imapNumber64(std::string_view(base + d, k - d), &n);
        // A literal outside this range stays in the response's buffer and must pass maxLiteral and
        // maxResponse below.
        if (number && limits_.ownFrom && n >= limits_.ownFrom && n <= limits_.maxPassedOver) {
          if (Error e = readApart(at + 1, n)) return e;
          // The literal has left the buffer, so the rest of the response begins right after the
          // announcing line.
          line = search = at + 1;
          continue;
        }
        if (!number || n > limits_.maxLiteral)
          return refuse(QStringLiteral("A literal in the server's answer is larger than allowed."));
        const size_t need = at + 1 + size_t(n);
        if (need > limits_.maxResponse) return refuse(QStringLiteral("The server's answer is larger than allowed."));
        while (end_ - begin_ < need)
          if (!fill()) return makeMailError(MailErrorConnection);
        // Skips the literal's bytes unsearched: line breaks inside it must not end the response.
        line = search = need;
        continue;
      }
    }
    lineEnd = at;
    break;
  }
  consumed_ = lineEnd + 1;
  // Set only after the last fill(), when the buffer no longer moves for this response.
  for (size_t i = 0; i < own_.size(); ++i) own_[i].at = buffer_.get() + begin_ + ownAt_[i];
  char* p = buffer_.get() + begin_;
  char* end = p + lineEnd;
  if (end > p && end[-1] == '\r') --end;
  ImapResponse r;
  r.end = end;
  r.own = own_.empty() ? nullptr : &own_;
  // Takes the text up to a blank or the end and steps over one blank; at the end it gives an empty
  // view.
  auto word = [&](char** cursor) {
    char* s = *cursor;
    while (*cursor < end && **cursor != ' ') ++*cursor;
    std::string_view w(s, size_t(*cursor - s));
    if (*cursor < end) ++*cursor;  // the blank
    return w;
  };
  if (p == end) return refuse(QStringLiteral("The server sent an empty line."));
  if (*p == '+') {
    r.kind = ImapResponse::Continuation;
    ++p;
    if (p < end && *p == ' ') ++p;
    r.rest = p;
  } else if (*p == '*') {
    r.kind = ImapResponse::Untagged;
    ++p;
    if (p >= end || *p != ' ') return refuse(QStringLiteral("The server's answer could not be read (untagged line)."));
    ++p;
    std::string_view first = word(&p);
    // "* 12 FETCH (...)" gives number 12 and keyword FETCH, while "* OK ..." has the keyword at
    // once. A number past 32 bits is refused.
    if (!first.empty() && isDigit(first[0])) {
      if (!imapNumber(first, &r.number)) return refuse(QStringLiteral("The server's answer could not be read (number)."));
      r.hasNumber = true;
      first = word(&p);
    }
    r.keyword = first;
    r.rest = p;
  } else {
    r.kind = ImapResponse::Tagged;
    r.tag = word(&p);
    r.keyword = word(&p);
    r.rest = p;
  }
  // A continuation may be a bare "+", so it alone may come without a keyword.
  if (r.keyword.empty() && r.kind != ImapResponse::Continuation)
    return refuse(QStringLiteral("The server's answer could not be read (no keyword)."));
  *response = r;
  return {};
}

}  // namespace skylark
