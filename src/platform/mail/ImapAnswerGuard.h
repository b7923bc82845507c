// The check every IMAP answer passes before libetpan's parser reads it: a byte scan that follows
// quoted strings and literals and refuses nesting past our own reader's depth, a literal past the
// command's budget, and response codes that libetpan's parser cannot take whole.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>

#include "platform/foundation/Error.h"
#include "platform/mail/ImapResponseReader.h"

namespace skylark {

class ImapAnswerGuard {
 public:
  explicit ImapAnswerGuard(const ImapReadLimits& limits = {}) : limits_(limits) {}

  // The largest literal the current command may announce (its read budget; 0: the reader's).
  void setLiteralLimit(size_t bytes) { literalLimit_ = bytes ? bytes : limits_.maxLiteral; }

  // Scans the next bytes of the stream; an error once the answer is one to refuse.
  Error feed(const char* data, size_t size);

  // Strings (quoted or literal) of names that held a NUL byte, as the server sent them, since the
  // last take: libetpan's C strings end at the NUL, so the session can tell which names they cut.
  QList<QByteArray> takeStringsWithNul();

 private:
  enum class State { LineStart, Normal, Quoted, QuotedEscape, LiteralCount, LiteralClose, LiteralCr, Literal, Code };
  Error refuse(const QString& why);
  void endLine();
  Error checkCode();
  void keepStringBytes(const char* p, size_t n);
  void endString();

  ImapReadLimits limits_;
  size_t literalLimit_ = limits_.maxLiteral;
  State state_ = State::LineStart;
  int depth_ = 0;
  QByteArray head_;         // the line's first bytes: which kind of line it is
  bool statusLine_ = false; // "* OK [", "tag NO [" and the like: the code is checked
  QByteArray code_;         // the response code being read, without its brackets
  unsigned long long literalCount_ = 0;
  size_t literalLeft_ = 0;
  QByteArray string_;       // the current string's bytes, while it may be a name with a NUL
  bool stringHasNul_ = false;
  bool stringTooLong_ = false;
  QList<QByteArray> nulStrings_;
  bool refused_ = false;
};

}  // namespace skylark
