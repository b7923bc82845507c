// Reads the messages of an mbox file one at a time, in 1-MiB blocks, whatever flavour wrote it:
// quoted or unquoted "From " lines, Content-Length headers that are right or wrong, CRLF or LF
// line ends, damage anywhere. Memory is bounded by one message.
//
// A message starts at a line beginning "From " that follows a blank line (or the file's start)
// and names a sender and a date with a time and a four-digit year. A Content-Length header counts
// only when a separator lies exactly where it ends; otherwise the separators it would have hidden
// split the messages after all. A message whose length did not count has one ">" taken from each
// line of the form ">…>From ". The blank line before a separator belongs to the separator.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

struct MboxMessage {
  QByteArray data;     // the message's bytes as they were before the mbox quoted them
  qint64 offset = 0;   // where its separator line starts in the file
  qint64 flags = 0;    // kFlagSeen, kFlagAnswered, kFlagFlagged from its status fields
  bool hasMarks = false;  // some status field said what the flags are
};

struct MboxCounts {
  qint64 deleted = 0;    // marked deleted by the program that kept the file, not yet compacted
  qint64 tooLarge = 0;   // above kMessageCap
  qint64 unquoted = 0;   // lines that lost a ">"
  qint64 lengthsHonoured = 0;
};

class MboxReader {
 public:
  static constexpr qint64 kBlock = 1 << 20;
  static constexpr qint64 kMessageCap = qint64(64) << 20;

  // Fills up to `size` bytes at `into`: the count read, 0 at the end, -1 on an error.
  using Source = std::function<qint64(char* into, qint64 size)>;
  explicit MboxReader(Source source);

  // A reader of the file; nothing and the error when it cannot be opened.
  static std::unique_ptr<MboxReader> open(const QString& path, Error* error);

  // The next message; nothing at the end of the file or after a read error (see error()).
  std::optional<MboxMessage> next();
  const Error& error() const { return error_; }
  const MboxCounts& counts() const { return counts_; }
  // Bytes of the file taken in so far.
  qint64 position() const { return consumed_; }

  // A separator line: "From ", a sender, then a date holding a time and a four-digit year.
  static bool IsFromLine(const char* line, qsizetype size);
  // Whether a regular file is to be read as an mbox: named "mbox", ending in ".mbox", or without
  // an extension, starting with a separator and kept beside a ".msf" file or a ".sbd" folder.
  static bool LooksLikeMbox(const QString& path);
  // The ">" taken from every ">…>From " line; `count` gets how many lines changed.
  static QByteArray Unquote(const QByteArray& data, qint64* count = nullptr);

 private:
  enum class State { Seeking, InMessage, Skipping };
  // The next line (complete: ends in LF, or the file's last bytes) or a piece of a line too long
  // to hold, as a view into the buffer that holds until the next call; false at the end.
  bool readLine(QByteArrayView* line, bool* startsLine);
  // In a message's body with no length to honour, at a line start: the complete lines held in
  // the buffer up to the next one that starts with "F" or ">" join the message at once, as the
  // line machine would have taken them one by one (none of them can end the message or be
  // unquoted).
  void takePlainLines();
  bool fill();
  void start(qint64 offset);
  void headerLine(QByteArrayView line);
  // The message so far up to `end`, as handed out; nothing when it is to be skipped.
  std::optional<MboxMessage> finish(qsizetype end, bool lengthHeld);
  // The bytes from `at` on are read again, as if not yet read.
  void pushBack(qsizetype at, QByteArrayView line);
  // The message's lines lie one after the other in the buffer: they join cur_ a run at a time.
  void appendLine(QByteArrayView line) {
    if (runLen_ > 0 && line.data() == run_ + runLen_) {
      runLen_ += line.size();
      return;
    }
    flushRun();
    run_ = line.data();
    runLen_ = line.size();
  }
  void flushRun() {
    if (runLen_ > 0) cur_.append(run_, runLen_);
    runLen_ = 0;
  }
  qsizetype curSize() const { return cur_.size() + runLen_; }
  void dropCur(bool release) {
    runLen_ = 0;
    if (release) cur_.clear();
    else cur_.truncate(0);
  }

  Source source_;
  QByteArray buf_;
  qsizetype pos_ = 0;
  bool eof_ = false;
  bool midLine_ = false;  // the last piece handed out did not end its line
  qint64 consumed_ = 0;   // file bytes consumed (pushed-back bytes counted once)
  qint64 lineStart_ = 0;  // file offset of the line being read
  Error error_;
  MboxCounts counts_;

  State state_ = State::Seeking;
  bool prevBlank_ = true;  // the start of the file counts as a blank line
  QByteArray cur_;
  const char* run_ = nullptr;  // lines of the message still in buf_, not yet in cur_
  qsizetype runLen_ = 0;
  bool quoted_ = false;        // some line of the message is ">…>From "
  qint64 curOffset_ = 0;
  bool inHeaders_ = true;
  qint64 contentLength_ = -1;
  qsizetype clTarget_ = -1;
  bool blankAtTarget_ = false;
  qsizetype firstHidden_ = -1;  // the first separator a Content-Length hid
  qint64 flags_ = 0;
  bool hasMarks_ = false;
  bool deleted_ = false;
};

}  // namespace skylark
