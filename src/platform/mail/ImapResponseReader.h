// IMAP server responses read from the link into one large buffer, a whole response at a time
// (its literals included), and the parenthesised data of a response split into a tree of views
// into that buffer. Bounded as it reads: a response, a literal, the nesting and the length of a
// list that pass their limit are refused before they are buffered or walked.
#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace skylark {

struct ImapReadLimits {
  size_t maxLiteral = size_t(64) << 20;   // one literal (the command's read budget bounds them all)
  size_t maxResponse = size_t(80) << 20;  // one response with its literals
  size_t maxHeader = size_t(4) << 20;     // one header section (BODY[HEADER...])
  int maxDepth = 110;                     // nested lists: a MIME tree as deep as the parser reads, and its frame
  int maxListItems = 20000;               // items of one list (addresses, parts, flags)
  int maxParts = 10000;                   // parts of one message's structure
};

// One token of a response's data: an atom (NIL apart), a string (quoted or literal), NIL or a list.
struct ImapNode {
  enum Kind : uint8_t { Atom, String, Nil, List };
  Kind kind = Atom;
  uint32_t size = 0;   // bytes of an atom or string; children of a list
  uint32_t first = 0;  // a list's first child; 0 when empty
  uint32_t next = 0;   // the next sibling; 0 for the last
  const char* data = nullptr;

  std::string_view text() const { return kind == List || kind == Nil ? std::string_view() : std::string_view(data, size); }
  bool isText() const { return kind == Atom || kind == String; }
};

// The tree of one parenthesised list; node 0 is unused, so 0 can mean "none".
class ImapNodeTree {
 public:
  // Reads the list that starts at *cursor (a "("), moving *cursor past it. Quoted strings with
  // escapes are unescaped in place, so the bytes must stay writable and alive while the tree is read.
  Error parse(char** cursor, char* end, const ImapReadLimits& limits);
  const ImapNode& operator[](uint32_t i) const { return nodes_[i]; }
  uint32_t root() const { return nodes_.size() > 1 ? 1 : 0; }
  // The i-th child of a list (0 when there are fewer).
  uint32_t child(uint32_t list, uint32_t i) const;

 private:
  // The walk reports failure as a flag and keeps why here: an error value per token would cost
  // more than reading the token.
  enum class Failure : uint8_t { None, Malformed, TooDeep, ListTooLong, LiteralTooLarge };
  bool parseValue(char** cursor, char* end, int depth, uint32_t* index);
  bool parseList(char** cursor, char* end, int depth, uint32_t* index);
  bool fail(Failure failure, const char* what = "");

  std::vector<ImapNode> nodes_;
  const ImapReadLimits* limits_ = nullptr;
  Failure failure_ = Failure::None;
  const char* failureWhat_ = "";
};

// A positive count of bytes read into buffer, or 0 or less when the link failed (the caller
// knows why).
using ImapByteSource = std::function<long(char* buffer, size_t capacity)>;

struct ImapResponse {
  enum Kind { Untagged, Tagged, Continuation };
  Kind kind = Untagged;
  std::string_view tag;      // tagged: the tag
  std::string_view keyword;  // untagged: "FETCH", "EXISTS", "OK", ...; tagged: "OK", "NO" or "BAD"
  uint32_t number = 0;       // untagged: the number before the keyword ("* 12 FETCH"), if any
  bool hasNumber = false;
  char* rest = nullptr;      // what follows the keyword and its blank, up to the line end
  char* end = nullptr;       // the response's last byte before its final CRLF
  std::string_view text() const { return rest && end >= rest ? std::string_view(rest, size_t(end - rest)) : std::string_view(); }
};

class ImapResponseReader {
 public:
  ImapResponseReader(ImapByteSource source, ImapReadLimits limits = {});

  // The next whole response; its views live until the next call. Failed reads answer the
  // failure the source gives (readFailure()); a bound passed or a frame that is no IMAP answers
  // MailErrorParse, and then refused() is true: the link must be dropped.
  Error next(ImapResponse* response);
  bool refused() const { return refused_; }
  const ImapReadLimits& limits() const { return limits_; }

  // Bytes read past the last response handed out (and not yet a response of their own).
  std::string_view unread() const { return std::string_view(buffer_.get() + begin_ + consumed_, end_ - begin_ - consumed_); }

  // Set when the source failed; the reader then has nothing more to give.
  bool sourceFailed() const { return sourceFailed_; }

 private:
  Error refuse(const QString& why);
  bool fill();

  ImapByteSource source_;
  ImapReadLimits limits_;
  // Not a vector: a fresh buffer per fetch need not be cleared first.
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first byte of the current response
  size_t end_ = 0;    // one past the last byte read
  size_t consumed_ = 0;  // bytes of the response handed out last, dropped at the next call
  bool refused_ = false;
  bool sourceFailed_ = false;
};

// The number of an atom of digits (at most 32 bits); false for anything else.
bool imapNumber(std::string_view text, uint32_t* value);
bool imapNumber64(std::string_view text, uint64_t* value);
// Case-insensitive equality with an ASCII keyword.
bool imapIs(std::string_view text, std::string_view keyword);

}  // namespace skylark
