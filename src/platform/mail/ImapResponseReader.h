// IMAP server responses read from the link into one large buffer, a whole response at a time
// (its literals included), and the parenthesised data of a response split into a tree of views
// into that buffer. Bounded as it reads: a response, a literal, the nesting and the length of a
// list that pass their limit are refused before they are buffered or walked. A reader of whole
// messages takes large literals straight into buffers of their own, sized as announced, and
// reads past those too large to keep without holding them.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>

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
  // Literals of at least ownFrom bytes (0: none) are read into a buffer of their own: a message's
  // bytes then exist once, never copied out of the response's buffer nor moved as it grows. Up to
  // maxOwn they are kept; past it, up to maxPassedOver, they are read past and dropped (the node
  // says how large); beyond that refused at their announcement.
  size_t ownFrom = 0;
  size_t maxOwn = size_t(200) << 20;
  size_t maxPassedOver = size_t(1) << 30;
};

// The limits of a reader of whole messages: anything the store may keep is kept.
ImapReadLimits ImapMessageReadLimits(ImapReadLimits limits = {});

// One token of a response's data: an atom (NIL apart), a string (quoted or literal), NIL or a list.
struct ImapNode {
  // PassedOver: a literal too large to keep, read past; `size` says how large it was.
  enum Kind : uint8_t { Atom, String, Nil, List, PassedOver };
  Kind kind = Atom;
  uint32_t size = 0;   // bytes of an atom or string; children of a list
  uint32_t first = 0;  // a list's first child; 0 when empty
  uint32_t next = 0;   // the next sibling; 0 for the last
  const char* data = nullptr;

  std::string_view text() const { return kind == List || kind == Nil ? std::string_view() : std::string_view(data, size); }
  bool isText() const { return kind == Atom || kind == String; }
};

// A literal read apart from its response: where its announcement's line ended in the response's
// buffer (the literal's bytes are not there), its size, and its bytes unless it was passed over.
struct ImapOwnLiteral {
  const char* at = nullptr;
  uint64_t size = 0;
  QByteArray bytes;
  const char* data = nullptr;  // where the bytes were, whoever holds them now
  bool passedOver = false;
};
using ImapOwnLiterals = std::vector<ImapOwnLiteral>;

// The tree of one parenthesised list; node 0 is unused, so 0 can mean "none".
class ImapNodeTree {
 public:
  // Reads the list that starts at *cursor (a "("), moving *cursor past it. Quoted strings with
  // escapes are unescaped in place, so the bytes must stay writable and alive while the tree is read.
  // `own`: the response's literals read apart (ImapResponse::own).
  Error parse(char** cursor, char* end, const ImapReadLimits& limits, const ImapOwnLiterals* own = nullptr);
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
  const ImapOwnLiterals* own_ = nullptr;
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
  ImapOwnLiterals* own = nullptr;  // its literals read apart, when any (the reader's, until the next call)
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

  // The bytes of a String node of the last response: moved out when the literal was read apart
  // (once), else copied.
  QByteArray takeBytes(const ImapNode& node);

  // Bytes read past the last response handed out (and not yet a response of their own).
  std::string_view unread() const { return std::string_view(buffer_.get() + begin_ + consumed_, end_ - begin_ - consumed_); }

  // Set when the source failed; the reader then has nothing more to give.
  bool sourceFailed() const { return sourceFailed_; }

 private:
  Error refuse(const QString& why);
  bool fill();
  // The literal of n bytes whose announcement's line ends at offset `at` (from begin_), read apart.
  Error readApart(size_t at, uint64_t n);

  ImapByteSource source_;
  ImapReadLimits limits_;
  // Not a vector: a fresh buffer per fetch need not be cleared first.
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first byte of the current response
  size_t end_ = 0;    // one past the last byte read
  size_t consumed_ = 0;  // bytes of the response handed out last, dropped at the next call
  std::vector<size_t> ownAt_;  // where each of own_ was, from begin_, while the response is framed
  ImapOwnLiterals own_;
  uint64_t ownKept_ = 0;       // bytes of own_ kept for the response being framed
  bool refused_ = false;
  bool sourceFailed_ = false;
};

// The number of an atom of digits (at most 32 bits); false for anything else.
bool imapNumber(std::string_view text, uint32_t* value);
bool imapNumber64(std::string_view text, uint64_t* value);
// Case-insensitive equality with an ASCII keyword.
bool imapIs(std::string_view text, std::string_view keyword);

}  // namespace skylark
