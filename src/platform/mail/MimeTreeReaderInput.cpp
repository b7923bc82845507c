// The bytes GMime reads in place of a raw message, mended where GMime would lose or garble it.
#include "platform/mail/MimeTreeReaderInput.h"

#include "platform/mail/MailLineEnds.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace skylark {

namespace {

constexpr qsizetype kShortenedValueBytes = 256;  // what GMime keeps of a long field other than Content-Type
constexpr int kMaxBoundaries = 1000;             // boundaries followed; past that GMime reads alone

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsLower(const char* p, qsizetype n, const char* word) {
  const qsizetype len = static_cast<qsizetype>(std::strlen(word));
  if (n != len) return false;
  for (qsizetype i = 0; i < n; ++i)
    if (lower(p[i]) != word[i]) return false;
  return true;
}

// The value's leading token ("multipart/mixed", "base64"), lower-cased, blanks and comments left out.
QByteArray leadingToken(const char* p, qsizetype n) {
  QByteArray token;
  int depth = 0;
  for (qsizetype i = 0; i < n && !(p[i] == ';' && depth == 0); ++i) {
    if (p[i] == '(') ++depth;
    else if (p[i] == ')' && depth > 0) --depth;
    else if (depth == 0 && !isBlank(p[i]) && p[i] != '\r' && p[i] != '\n') token += lower(p[i]);
    if (token.size() > 256) break;  // no real type is longer
  }
  return token;
}

// The first boundary parameter of a Content-Type value, in one pass whatever its length.
QByteArray boundaryOf(const char* p, qsizetype n) {
  bool quoted = false;
  for (qsizetype i = 0; i < n; ++i) {
    if (p[i] == '"') quoted = !quoted;
    if (quoted || p[i] != ';') continue;
    qsizetype k = i + 1;
    while (k < n && (isBlank(p[k]) || p[k] == '\r' || p[k] == '\n')) ++k;
    if (n - k < 8 || !equalsLower(p + k, 8, "boundary")) continue;
    k += 8;
    while (k < n && isBlank(p[k])) ++k;
    if (k >= n || p[k] != '=') continue;
    ++k;
    while (k < n && isBlank(p[k])) ++k;
    QByteArray value;
    if (k < n && p[k] == '"') {
      for (++k; k < n && p[k] != '"'; ++k) {
        if (p[k] == '\\' && k + 1 < n) ++k;
        if (p[k] != '\r' && p[k] != '\n') value += p[k];
      }
    } else {
      while (k < n && p[k] != ';' && !isBlank(p[k]) && p[k] != '\r' && p[k] != '\n') value += p[k++];
    }
    return value;
  }
  return {};
}

class Preparer {
 public:
  explicit Preparer(const QByteArray& data) : data_(data), d_(data.constData()), n_(data.size()) {}

  MimeTreeReaderInput run() {
    qsizetype pos = 0;
    // A byte-order mark before the first field: GMime would take the header for body text.
    if (MailLineEnds::startsWithByteOrderMark(data_)) {
      copyUpTo(0);
      copied_ = pos = dataStart_ = 3;
    }
    HeaderKind kind = HeaderKind::Message;
    while (pos < n_) {
      const Block block = header(pos, kind);
      pos = block.bodyStart;
      const bool attachedMessage =
          (block.type == "message/rfc822" || block.type == "message/global" || block.type == "message/news" ||
           (block.type.isEmpty() && block.inDigest)) &&
          block.encoding != "base64" && block.encoding != "quoted-printable";
      if (block.type.startsWith("multipart/") && !block.boundary.isEmpty() && boundaries_.size() < kMaxBoundaries) {
        boundaries_.insert(block.boundary, block.type == "multipart/digest");
        longestBoundary_ = std::max(longestBoundary_, block.boundary.size());
      }
      if (attachedMessage) {
        kind = HeaderKind::Message;
        continue;
      }
      // The body: up to the next line that opens a part of a known multipart.
      bool digest = false;
      pos = nextPartStart(pos, &digest);
      kind = digest ? HeaderKind::DigestPart : HeaderKind::Part;
    }
    MimeTreeReaderInput input;
    if (changed_) {
      out_.append(d_ + copied_, n_ - copied_);
      input.bytes = std::move(out_);
    } else {
      input.bytes = data_;
    }
    input.shortened = std::move(shortened_);
    for (qsizetype i = 0; i < input.shortened.size(); ++i) input.shortenedAt.insert(input.shortened[i].offset, i);
    return input;
  }

 private:
  enum class HeaderKind { Message, Part, DigestPart };

  struct Block {
    qsizetype bodyStart = 0;
    QByteArray type, boundary, encoding;
    bool inDigest = false;
    bool sawType = false;
  };

  // End of the line's text and the start of the next line, whatever ends it.
  qsizetype lineEnd(qsizetype from, qsizetype* next) const { return MailLineEnds::lineEnd(d_, n_, from, next); }

  bool endsOddly(qsizetype end, qsizetype next) const { return next != end && !MailLineEnds::endsInLf(d_, end, next); }

  // GMime splits lines at LF alone: a line end it would not see (a lone CR, CR CR LF) reaches
  // it as an LF.
  void mendLineEnd(qsizetype end, qsizetype next) {
    if (!endsOddly(end, next) || copied_ > end) return;
    copyUpTo(end);
    out_ += '\n';
    copied_ = next;
  }

  const char* lineBreakAt(qsizetype end) const { return (end < n_ && d_[end] == '\r') ? "\r\n" : "\n"; }

  // Copies the data up to pos into the output, which from then on differs from the data.
  void copyUpTo(qsizetype pos) {
    if (!changed_) {
      out_.reserve(n_ + 64);
      changed_ = true;
    }
    out_.append(d_ + copied_, pos - copied_);
    copied_ = pos;
  }

  // A field line: a name of printable characters, blanks allowed before the colon.
  qsizetype fieldColon(qsizetype pos, qsizetype end) const {
    const void* c = std::memchr(d_ + pos, ':', static_cast<size_t>(end - pos));
    if (!c) return -1;
    const qsizetype colon = static_cast<const char*>(c) - d_;
    qsizetype nameEnd = colon;
    while (nameEnd > pos && isBlank(d_[nameEnd - 1])) --nameEnd;
    if (nameEnd == pos) return -1;
    for (qsizetype i = pos; i < nameEnd; ++i)
      if (static_cast<unsigned char>(d_[i]) <= 32 || static_cast<unsigned char>(d_[i]) >= 127) return -1;
    return colon;
  }

  Block header(qsizetype pos, HeaderKind kind) {
    Block block;
    block.inDigest = kind == HeaderKind::DigestPart;
    bool sawField = false;
    while (pos < n_) {
      qsizetype next;
      const qsizetype end = lineEnd(pos, &next);
      if (end == pos) {  // the blank line that ends the header
        mendLineEnd(end, next);
        block.bodyStart = next;
        return block;
      }
      if (isBlank(d_[pos]) && !sawField) {
        // A continuation with nothing to continue: GMime would read no message at all.
        if (kind == HeaderKind::Message) {
          copyUpTo(pos);
          copied_ = next;
        } else {
          mendLineEnd(end, next);
        }
        pos = next;
        continue;
      }
      const qsizetype colon = fieldColon(pos, end);
      if (colon < 0) {
        if (pos == dataStart_ && n_ - pos >= 5 && std::memcmp(d_ + pos, "From ", 5) == 0) {  // an mbox separator line
          mendLineEnd(end, next);
          pos = next;
          continue;
        }
        // The first line that is no field ends the header; GMime would read on and take
        // body lines for fields, so it gets the blank line the sender left out.
        copyUpTo(pos);
        out_ += lineBreakAt(end);
        block.bodyStart = pos;
        return block;
      }
      // The field with its continuation lines, and the line ends among them GMime would miss.
      QVarLengthArray<std::pair<qsizetype, qsizetype>, 4> oddEnds;
      if (endsOddly(end, next)) oddEnds.append({end, next});
      qsizetype valueEnd = end, fieldEnd = next;
      while (fieldEnd < n_ && isBlank(d_[fieldEnd])) {
        qsizetype after;
        valueEnd = lineEnd(fieldEnd, &after);
        if (endsOddly(valueEnd, after)) oddEnds.append({valueEnd, after});
        fieldEnd = after;
      }
      sawField = true;
      field(pos, colon, valueEnd, fieldEnd, &block);
      for (const auto& [oddEnd, oddNext] : oddEnds) mendLineEnd(oddEnd, oddNext);  // none once field() wrote it
      pos = fieldEnd;
    }
    block.bodyStart = n_;
    return block;
  }

  void field(qsizetype pos, qsizetype colon, qsizetype valueEnd, qsizetype fieldEnd, Block* block) {
    qsizetype nameEnd = colon;
    while (nameEnd > pos && isBlank(d_[nameEnd - 1])) --nameEnd;
    const char* name = d_ + pos;
    const qsizetype nameLength = nameEnd - pos;
    const char* value = d_ + colon + 1;
    const qsizetype valueLength = valueEnd - colon - 1;
    const bool isType = equalsLower(name, nameLength, "content-type");
    if (isType && !block->sawType) {
      block->sawType = true;
      block->type = leadingToken(value, valueLength);
      block->boundary = block->type.startsWith("multipart/") ? boundaryOf(value, valueLength) : QByteArray();
    } else if (block->encoding.isEmpty() && equalsLower(name, nameLength, "content-transfer-encoding")) {
      block->encoding = leadingToken(value, valueLength);
    }
    if (fieldEnd - pos <= kMaxFieldBytesForGMime) {
      // GMime keeps a value as a C string, which ends at a NUL: it reads blanks in its place,
      // and the value is taken from the data.
      const char* nul = static_cast<const char*>(std::memchr(value, '\0', static_cast<size_t>(valueLength)));
      if (!nul) return;
      copyUpTo(pos);
      const qsizetype start = out_.size();
      QByteArray written = MailLineEnds::withLfLineEnds(d_ + pos, fieldEnd - pos);
      written.replace('\0', ' ');
      out_ += written;
      copied_ = fieldEnd;
      shortened_.append({start, written, data_.mid(pos, fieldEnd - pos), QByteArray(value, valueLength)});
      return;
    }
    copyUpTo(pos);
    const qsizetype start = out_.size();
    out_.append(name, nameLength);
    out_ += ": ";
    if (isType) {
      // What GMime needs of a Content-Type: the type and the boundary.
      out_ += block->type;
      if (!block->boundary.isEmpty()) {
        QByteArray quoted = block->boundary;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        out_ += "; boundary=\"" + quoted + '"';
      }
    } else {
      QByteArray start(value, std::min(valueLength, kShortenedValueBytes));
      for (char& c : start)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
      out_ += start.trimmed();
    }
    out_ += lineBreakAt(valueEnd);
    copied_ = fieldEnd;
    shortened_.append({start, out_.mid(start), data_.mid(pos, fieldEnd - pos), QByteArray(value, valueLength)});
  }

  // For a line "--boundary--", with or without more after it, the length of the boundary it
  // closes (of two that fit, the longer), or -1. More after it ("--b-->", left by an HTML
  // comment around the close) still closes its multipart.
  qsizetype closedBoundary(const QByteArray& candidate) const {
    qsizetype closed = -1;
    const qsizetype limit = std::min(candidate.size() - 2, longestBoundary_);
    for (qsizetype k = 1; k <= limit; ++k) {
      if (candidate[k] != '-' || candidate[k + 1] != '-' || !boundaries_.contains(candidate.left(k))) continue;
      if (k + 2 == candidate.size()) return k;  // a close line as written
      closed = k;
    }
    return closed;
  }

  // GMime finds a delimiter only after an LF: a lone CR before it becomes one, and so does CR CR
  // LF, whose first CR would stay at the end of the part before.
  void mendEndBefore(qsizetype line) {
    if (line >= 1 && d_[line - 1] == '\r' && copied_ <= line - 1) {
      copyUpTo(line - 1);
      out_ += '\n';
      copied_ = line;
    } else if (line >= 3 && d_[line - 1] == '\n' && d_[line - 2] == '\r' && d_[line - 3] == '\r' && copied_ <= line - 3) {
      copyUpTo(line - 3);
      out_ += '\n';
      copied_ = line;
    }
  }

  // The next line at or after pos (a line start) that starts "--", after whatever line end, or
  // n. Bodies are mostly base64, which has no '-': they are passed over at memchr's speed.
  qsizetype nextDashLine(qsizetype pos) const {
    for (qsizetype at = pos; at + 1 < n_;) {
      const void* dash = std::memchr(d_ + at, '-', static_cast<size_t>(n_ - at - 1));
      if (!dash) return n_;
      const qsizetype i = static_cast<const char*>(dash) - d_;
      if (d_[i + 1] != '-') {
        at = i + 1;
        continue;
      }
      if (i == pos || d_[i - 1] == '\n' || d_[i - 1] == '\r') return i;
      at = i + 2;
    }
    return n_;
  }

  // The start of the next part's header, just past a line "--boundary" of a known multipart
  // (closing lines "--boundary--" are passed over), or the end of the data.
  qsizetype nextPartStart(qsizetype pos, bool* digest) {
    if (boundaries_.isEmpty()) return n_;
    while (pos < n_) {
      const qsizetype line = nextDashLine(pos);
      if (line >= n_) return n_;
      qsizetype next;
      const qsizetype textEnd = lineEnd(line, &next);
      qsizetype end = textEnd;
      while (end > line + 2 && isBlank(d_[end - 1])) --end;
      const QByteArray candidate = QByteArray::fromRawData(d_ + line + 2, end - line - 2);
      if (auto it = boundaries_.constFind(candidate); it != boundaries_.constEnd()) {
        mendEndBefore(line);
        mendLineEnd(textEnd, next);
        *digest = it.value();
        return next;
      }
      if (const qsizetype closed = candidate.size() > 2 ? closedBoundary(candidate) : -1; closed >= 0) {
        mendEndBefore(line);
        if (closed + 2 < candidate.size()) {
          // GMime allows only blanks after a close: the rest becomes blanks.
          copyUpTo(line + 2 + closed + 2);
          out_.append(QByteArray(candidate.size() - closed - 2, ' '));
          copied_ = line + 2 + candidate.size();
        }
        mendLineEnd(textEnd, next);
      }
      pos = next;
    }
    return n_;
  }

  const QByteArray& data_;
  const char* d_;
  qsizetype n_;
  QByteArray out_;
  qsizetype copied_ = 0;
  bool changed_ = false;
  QHash<QByteArray, bool> boundaries_;  // by boundary: whether it is a digest's
  qsizetype longestBoundary_ = 0;
  qsizetype dataStart_ = 0;            // past a byte-order mark
  QList<MimeShortenedField> shortened_;
};

}  // namespace

MimeTreeReaderInput MimeTreeReaderInput::prepare(const QByteArray& data) { return Preparer(data).run(); }

QByteArray MimeTreeReaderInput::restore(QByteArray rendered, qint64 offset) const {
  // GMime writes every header as it read it, in order (with LF line ends unless it kept CR LF),
  // so the shortened fields of the rendered part are found one after the other; the first one
  // missing is past its end.
  qsizetype from = 0;
  for (const MimeShortenedField& f : shortened) {
    if (f.offset < offset) continue;
    QByteArray written = f.written, original = f.original;
    qsizetype at = rendered.indexOf(written, from);
    if (at < 0 && written.contains('\r')) {
      written.replace("\r\n", "\n");
      original.replace("\r\n", "\n");
      at = rendered.indexOf(written, from);
    }
    if (at < 0) break;
    rendered.replace(at, written.size(), original);
    from = at + original.size();
  }
  return rendered;
}

}  // namespace skylark
