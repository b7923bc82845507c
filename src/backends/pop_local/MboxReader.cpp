// The mbox reader: a line machine over 1-MiB blocks.
#include "backends/pop_local/MboxReader.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QFileInfo>

#include <cerrno>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "model/UidFlags.h"

namespace skylark {

namespace {

// Also the most LooksLikeMbox reads of a first line; a longer one is cut there and judged by that
// part, while IsFromLine refuses a longer line outright.
constexpr qsizetype kLongestSeparator = 1000;

// A line of spaces is not blank here, nor is a last line that has no newline.
bool isBlank(QByteArrayView line) {
  return (line.size() == 1 && line[0] == '\n') || (line.size() == 2 && line[0] == '\r' && line[1] == '\n');
}

bool startsWithNoCase(QByteArrayView line, const char* name, qsizetype n) {
  return line.size() >= n && qstrnicmp(line.data(), name, n) == 0;
}

// The number after a header field's colon, or -1.
qint64 fieldNumber(QByteArrayView line, qsizetype colon, int base) {
  bool ok = false;
  // trimmed() takes off the space after the colon and the line end, so "Content-Length: 120\r\n"
  // with colon 14 gives 120. Trailing text, an empty value or a negative number gives -1, which
  // callers read as "no value".
  const qint64 v = line.sliced(colon + 1).toByteArray().trimmed().toLongLong(&ok, base);
  return ok && v >= 0 ? v : -1;
}

// The first line start in [from, end) whose first byte is "F" or ">" (a separator or a quoted
// separator may start there), or -1. `from` itself is not looked at.
qsizetype nextMarkedLine(const char* base, qsizetype from, qsizetype end) {
  qsizetype i = from;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n'), f = _mm_set1_epi8('F'), gt = _mm_set1_epi8('>');
  // Each step reads 17 bytes, since `b` is the same 16 bytes shifted by one; the bound keeps that
  // last byte inside the range.
  for (; i + 17 <= end; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 1));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(a, nl), _mm_or_si128(_mm_cmpeq_epi8(b, f), _mm_cmpeq_epi8(b, gt)));
    // The lowest set bit is the first newline followed by a mark, and the + 1 steps over that
    // newline: "a\nFrom" at i sets bit 1 and returns i + 2, the "F".
    if (const int mask = _mm_movemask_epi8(hit)) return i + __builtin_ctz(unsigned(mask)) + 1;
  }
#endif
  // Takes the tail too short for a 16-byte step, or the whole range without SSE2. A newline in the
  // last byte is not reported, as the byte after it is not known yet.
  for (; i + 1 < end; ++i)
    if (base[i] == '\n' && (base[i + 1] == 'F' || base[i + 1] == '>')) return i + 1;
  return -1;
}

// Empty data counts as only space too, so finish() gives out no message for it.
bool onlySpace(const QByteArray& data) {
  for (const char c : data)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

MboxReader::MboxReader(Source source) : source_(std::move(source)) {}

std::unique_ptr<MboxReader> MboxReader::open(const QString& path, Error* error) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (error)
      *error = Error(kSkylarkErrorDomain, 1, QObject::tr("%1 cannot be opened (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return nullptr;
  }
  // The descriptor is shared by all copies of the reading closure and closed when the last of them
  // goes.
  auto closer = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  return std::make_unique<MboxReader>([closer](char* into, qint64 size) -> qint64 {
    for (;;) {
      const ssize_t n = ::read(*closer, into, size_t(size));
      // A read broken off by a signal is tried again; otherwise fill() would take the negative
      // result for a failed file and end there.
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  });
}

bool MboxReader::IsFromLine(const char* p, qsizetype n) {
  if (n < 5 || std::memcmp(p, "From ", 5) != 0 || n > kLongestSeparator) return false;
  qsizetype i = 5;
  while (i < n && p[i] == ' ') ++i;
  // The sender is passed over before digits are looked at, so the number in "From 1999 on" does
  // not count as a year.
  const qsizetype senderStart = i;
  while (i < n && p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') ++i;
  if (i == senderStart) return false;
  // A time (h:mm or hh:mm) and a year of exactly four digits, both standing alone.
  bool time = false, year = false;
  while (i < n) {
    if (p[i] < '0' || p[i] > '9') {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
    const qsizetype len = i - start;
    const bool colonAfter = i < n && p[i] == ':';
    const bool colonBefore = start > 0 && p[start - 1] == ':';
    // In "From a@b Sat Jan 3 01:05:34 2009" the "01" followed by ":05" gives the time, and "2009",
    // four digits with no colon on either side, gives the year. The "3" gives neither.
    if (colonAfter && len <= 2 && i + 2 < n && p[i + 1] >= '0' && p[i + 1] <= '9' && p[i + 2] >= '0' && p[i + 2] <= '9') time = true;
    if (len == 4 && !colonAfter && !colonBefore) year = true;
  }
  return time && year;
}

bool MboxReader::LooksLikeMbox(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  const QString name = info.fileName();
  // These names are enough by themselves: the content is not looked at, so an empty "x.mbox"
  // passes.
  if (name == QLatin1String("mbox") || name.endsWith(QLatin1String(".mbox"), Qt::CaseInsensitive)) return true;
  if (name.contains(QLatin1Char('.'))) return false;
  const QDir dir = info.dir();
  // A name without a dot needs a neighbour, such as "Sent.msf" or a folder "Sent.sbd" beside
  // "Sent", and then a first line that is a separator. An empty file fails that last test.
  if (!QFileInfo(dir.filePath(name + QStringLiteral(".msf"))).isFile() && !QFileInfo(dir.filePath(name + QStringLiteral(".sbd"))).isDir())
    return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray first = f.readLine(kLongestSeparator);
  return IsFromLine(first.constData(), first.size());
}

QByteArray MboxReader::Unquote(const QByteArray& data, qint64* count) {
  qsizetype hit = data.indexOf(">From ");
  // Without a match the same data goes back uncopied and `count` stays as it was.
  if (hit < 0) return data;
  QByteArray out;
  out.reserve(data.size());
  qsizetype copied = 0;
  qint64 n = 0;
  while (hit >= 0) {
    // `hit` is the last ">" before "From "; walking back finds the first. For ">>From x" hit is 1
    // and start is 0, so copying resumes at 1 and gives ">From x". A ">From " inside a line stays
    // as it is.
    qsizetype start = hit;
    while (start > 0 && data[start - 1] == '>') --start;
    if (start == 0 || data[start - 1] == '\n') {
      out.append(data.constData() + copied, start - copied);
      copied = start + 1;  // one ">" less
      ++n;
    }
    hit = data.indexOf(">From ", hit + 6);
  }
  out.append(data.constData() + copied, data.size() - copied);
  if (count) *count += n;
  return out;
}

// Appends one block behind the unread bytes, which move to the front of the buffer. Views from
// readLine() and positions in buf_ taken before the call no longer hold after it.
bool MboxReader::fill() {
  if (eof_) return false;
  flushRun();  // the buffer moves
  if (pos_ > 0) {
    buf_.remove(0, pos_);
    pos_ = 0;
  }
  const qsizetype had = buf_.size();
  // Room for a block without moving what is held: a long line grows the buffer by doubling.
  if (buf_.capacity() < had + kBlock) buf_.reserve(std::max<qsizetype>(2 * buf_.capacity(), had + kBlock));
  buf_.resize(had + kBlock);
  const qint64 n = source_(buf_.data() + had, kBlock);
  // The end and a failed read both set eof_, so the bytes already held are still handed out; a
  // failure also leaves its text in error_.
  if (n <= 0) {
    buf_.resize(had);
    eof_ = true;
    if (n < 0) error_ = Error(kSkylarkErrorDomain, 2, QObject::tr("The file could not be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  buf_.resize(had + qsizetype(n));
  return true;
}

// Hands out the next line with its newline as a view into buf_, good until the buffer changes.
// consumed_ grows by the same length, so before a call it is the file offset of the line to come.
bool MboxReader::readLine(QByteArrayView* line, bool* startsLine) {
  *startsLine = !midLine_;
  qsizetype scanned = pos_;
  for (;;) {
    const char* base = buf_.constData();
    const void* nl = scanned < buf_.size() ? std::memchr(base + scanned, '\n', size_t(buf_.size() - scanned)) : nullptr;
    if (nl) {
      const qsizetype end = static_cast<const char*>(nl) - base + 1;
      *line = QByteArrayView(base + pos_, end - pos_);
      pos_ = end;
      midLine_ = false;
      consumed_ += line->size();
      return true;
    }
    // A line longer than a block is handed out in pieces: only a line's start can be a
    // separator, and no message keeps a piece beyond the cap.
    if (buf_.size() - pos_ >= kBlock) {
      *line = QByteArrayView(base + pos_, buf_.size() - pos_);
      pos_ = buf_.size();
      // The next call reports startsLine as false, so the rest of this line cannot pass for a
      // separator, a blank line or a header.
      midLine_ = true;
      consumed_ += line->size();
      return true;
    }
    // fill() may move pos_ to 0, so the searched part is kept as a distance from pos_; the search
    // then goes on in the new bytes instead of starting over.
    const qsizetype offset = buf_.size() - pos_;
    if (!fill()) {
      // Bytes left at the end of the file are a last line without a newline; false means there is
      // nothing more.
      if (pos_ >= buf_.size()) return false;
      *line = QByteArrayView(buf_.constData() + pos_, buf_.size() - pos_);
      pos_ = buf_.size();
      midLine_ = false;
      consumed_ += line->size();
      return true;
    }
    scanned = pos_ + offset;
  }
}

// The quick way through a body: takes whole lines in one piece up to the next one that starts with
// "F" or ">", which next() must judge by itself. It expects pos_ at a line start, the headers
// behind it and no length to watch.
void MboxReader::takePlainLines() {
  const char* base = buf_.constData();
  const qsizetype size = buf_.size();
  // nextMarkedLine() does not look at its first position, so a mark right here has to be caught
  // first.
  if (pos_ >= size || base[pos_] == 'F' || base[pos_] == '>') return;
  qsizetype end = nextMarkedLine(base, pos_, size);
  if (end < 0) {
    // No marked line in the buffer: the complete lines it holds.
    const void* last = ::memrchr(base + pos_, '\n', size_t(size - pos_));
    if (!last) return;
    end = static_cast<const char*>(last) - base + 1;
  }
  // Whether the last of them is blank decides whether a separator may follow.
  const void* before = end - 1 > pos_ ? ::memrchr(base + pos_, '\n', size_t(end - 1 - pos_)) : nullptr;
  // For "a\n\nFrom" from pos_ 0, end is 3 and the newline before the last one is at 1, so the last
  // line starts at 2 with length 1: blank, and the "From" line may be a separator.
  const qsizetype lastStart = before ? static_cast<const char*>(before) - base + 1 : pos_;
  const qsizetype lastLen = end - lastStart;
  prevBlank_ = lastLen == 1 || (lastLen == 2 && base[lastStart] == '\r');
  appendLine(QByteArrayView(base + pos_, end - pos_));
  consumed_ += end - pos_;
  pos_ = end;
  // Past the cap the message is counted and dropped, and next() passes over lines until a
  // separator starts another.
  if (curSize() > kMessageCap) {
    ++counts_.tooLarge;
    state_ = State::Skipping;
    dropCur(true);
  }
}

// Begins a message whose separator line was just read; that line is not part of the bytes, but
// `offset` is where it starts. Every per-message field must be reset here, or a mark or length
// would carry over into the next message.
void MboxReader::start(qint64 offset) {
  state_ = State::InMessage;
  dropCur(false);  // the buffer stays for the next message
  quoted_ = false;
  curOffset_ = offset;
  inHeaders_ = true;
  contentLength_ = -1;
  clTarget_ = -1;
  blankAtTarget_ = false;
  firstHidden_ = -1;
  flags_ = 0;
  hasMarks_ = false;
  deleted_ = false;
}

void MboxReader::headerLine(QByteArrayView line) {
  // Setting bit 0x20 makes an ASCII letter lower case, so most header lines are dismissed after
  // one byte, folded ones that start with a space or tab among them.
  const char c = line.isEmpty() ? 0 : char(line[0] | 0x20);
  if (c != 'c' && c != 's' && c != 'x') return;
  if (startsWithNoCase(line, "content-length:", 15)) {
    contentLength_ = fieldNumber(line, 14, 10);
  } else if (startsWithNoCase(line, "status:", 7)) {
    const QByteArray v = line.sliced(7).toByteArray();
    // Set even when no "R" follows: the file then says the message is unread, which differs from
    // saying nothing.
    hasMarks_ = true;
    if (v.contains('R')) flags_ |= kFlagSeen;
  } else if (startsWithNoCase(line, "x-status:", 9)) {
    const QByteArray v = line.sliced(9).toByteArray();
    hasMarks_ = true;
    if (v.contains('A')) flags_ |= kFlagAnswered;
    if (v.contains('F')) flags_ |= kFlagFlagged;
    if (v.contains('D')) deleted_ = true;
  } else if (startsWithNoCase(line, "x-mozilla-status:", 17)) {
    // The value is hexadecimal: "0009" has bits 1 and 8, so the message is seen and deleted.
    const qint64 v = fieldNumber(line, 16, 16);
    if (v < 0) return;
    hasMarks_ = true;
    if (v & 0x0001) flags_ |= kFlagSeen;
    if (v & 0x0002) flags_ |= kFlagAnswered;
    if (v & 0x0004) flags_ |= kFlagFlagged;
    if (v & 0x0008) deleted_ = true;
  }
}

// Ends the current message at its first `end` bytes; what was gathered beyond them is left out.
// Nothing comes back for a deleted or an all-space message, so callers go on to the next one.
std::optional<MboxMessage> MboxReader::finish(qsizetype end, bool lengthHeld) {
  state_ = State::Seeking;
  if (deleted_) {
    ++counts_.deleted;
    return std::nullopt;
  }
  MboxMessage m;
  m.offset = curOffset_;
  m.flags = flags_;
  m.hasMarks = hasMarks_;
  QByteArray data;
  if (cur_.isEmpty() && runLen_ >= end) {
    data = QByteArray(run_, end);  // the whole message lies in the buffer: one copy
  } else {
    flushRun();
    data = QByteArray(cur_.constData(), end);
  }
  dropCur(false);
  // A length that held gives the exact bytes, so nothing is cut or unquoted. Otherwise the blank
  // line before the separator goes ("text\n\n" becomes "text\n") and one ">" is taken off each
  // quoted separator.
  if (lengthHeld) {
    ++counts_.lengthsHonoured;
  } else {
    if (data.endsWith("\r\n\r\n")) data.chop(2);
    else if (data.endsWith("\n\n")) data.chop(1);
    if (quoted_) data = Unquote(data, &counts_.unquoted);
  }
  if (onlySpace(data)) return std::nullopt;
  m.data = std::move(data);
  return m;
}

// Puts the message's bytes from `at` on, and the line in hand, back before the unread ones. With
// 500 bytes gathered, `at` 300 and a line of 40, 240 bytes return and consumed_ drops by 240, so
// later offsets stay right. cur_ keeps its full length; finish(at) cuts it.
void MboxReader::pushBack(qsizetype at, QByteArrayView line) {
  // cur_ holds the file's bytes as they were: from `at` on they are read once more.
  flushRun();
  QByteArray again = cur_.mid(at);
  // `line` points into buf_, so it is copied here before buf_ is replaced.
  again.append(line);
  consumed_ -= again.size();
  buf_ = again + buf_.mid(pos_);
  pos_ = 0;
  midLine_ = false;
  prevBlank_ = true;  // a hidden separator followed a blank line
}

// Reads until one message is complete. Seeking and Skipping drop lines until a separator;
// InMessage gathers them and ends at a separator, at a Content-Length that proves right, or at the
// end of the file.
std::optional<MboxMessage> MboxReader::next() {
  QByteArrayView line;
  bool lineStart = true;
  for (;;) {
    // Headers and bodies with a length go line by line, since each line's position or field
    // matters there.
    if (state_ == State::InMessage && !inHeaders_ && clTarget_ < 0 && !midLine_) takePlainLines();
    const qint64 lineOffset = consumed_;
    if (!readLine(&line, &lineStart)) break;
    const bool blank = lineStart && !midLine_ && isBlank(line);
    const bool from = lineStart && line.size() >= 5 && line[0] == 'F' && IsFromLine(line.data(), line.size());
    const bool wasBlank = prevBlank_;
    prevBlank_ = blank;
    const bool separator = from && wasBlank;

    if (state_ == State::Seeking || state_ == State::Skipping) {
      if (separator) start(lineOffset);
      continue;
    }

    // The size before this line is added, which is the line's own position in the message.
    const qsizetype p = curSize();
    if (lineStart && !line.isEmpty() && line[0] == '>') {
      qsizetype k = 1;
      while (k < line.size() && line[k] == '>') ++k;
      if (line.size() - k >= 5 && std::memcmp(line.data() + k, "From ", 5) == 0) quoted_ = true;
    }
    if (clTarget_ >= 0) {
      // Where the length says the message ends: a separator there, directly or after one blank
      // line, holds it; anything else means the length was wrong.
      if (lineStart && p == clTarget_ && from) {
        auto m = finish(clTarget_, true);
        // The separator has already been read, so the new message must begin before this one is
        // returned; the next call goes on inside it.
        start(lineOffset);
        if (m) return m;
        continue;
      }
      if (lineStart && p == clTarget_ && blank) {
        blankAtTarget_ = true;
        appendLine(line);
        continue;
      }
      // One blank line is 1 or 2 bytes ("\n" or "\r\n"). It was gathered, but finish() cuts at the
      // target and leaves it out.
      if (blankAtTarget_ && lineStart && from && p > clTarget_ && p - clTarget_ <= 2) {
        auto m = finish(clTarget_, true);
        start(lineOffset);
        if (m) return m;
        continue;
      }
      if (p < clTarget_) {
        // A separator before the target may be plain text of the message, so it is kept as content
        // and its place noted in case the length fails.
        if (separator && firstHidden_ < 0) firstHidden_ = p;
        appendLine(line);
        if (curSize() > kMessageCap) {
          ++counts_.tooLarge;
          state_ = State::Skipping;
          dropCur(true);
        }
        continue;
      }
      // From here the length is not used. If it hid no separator, this line goes on below like any
      // other.
      clTarget_ = -1;
      if (firstHidden_ >= 0) {
        // The separators it hid split the messages after all.
        const qsizetype at = firstHidden_;
        pushBack(at, line);
        auto m = finish(at, false);
        if (m) return m;
        continue;
      }
    }

    if (separator) {
      auto m = finish(p, false);
      start(lineOffset);
      if (m) return m;
      continue;
    }
    appendLine(line);
    if (inHeaders_ && lineStart) {
      if (blank) {
        inHeaders_ = false;
        // Counted after the blank line was added: headers of 200 bytes with it and a length of 50
        // put the target at 250. A length above the cap is ignored and separators decide.
        if (contentLength_ >= 0 && contentLength_ <= kMessageCap) clTarget_ = curSize() + qsizetype(contentLength_);
      } else {
        headerLine(line);
      }
    }
    if (curSize() > kMessageCap) {
      ++counts_.tooLarge;
      state_ = State::Skipping;
      dropCur(true);  // a message this large gives its memory back
    }
  }

  // The end of the file.
  if (state_ != State::InMessage) return std::nullopt;
  flushRun();
  const qsizetype p = cur_.size();
  // The end of the file confirms a length as a separator does, directly or after one blank line.
  if (clTarget_ >= 0 && (p == clTarget_ || (blankAtTarget_ && p - clTarget_ <= 2))) return finish(clTarget_, true);
  if (clTarget_ >= 0 && firstHidden_ >= 0) {
    const qsizetype at = firstHidden_;
    clTarget_ = -1;
    // The length ran past the end of the file while hiding a separator: the message ends at that
    // separator and the rest is read again. There is no line in hand, so an empty view goes along.
    pushBack(at, QByteArrayView());
    eof_ = false;  // the pushed-back bytes are read before the end is seen again
    auto m = finish(at, false);
    if (m) return m;
    return next();
  }
  return finish(p, false);
}

}  // namespace skylark
