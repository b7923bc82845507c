/*
 * Streams a message file line by line into a small copy that fits in memory, writing large
 * non-text parts to files of their own. Slimmer walks the MIME structure with a stack of open
 * boundaries; a part that outgrows its limits goes to a PartWriter, which decodes it to disk, and
 * a unique mark takes the content's place in the copy. recordOf() builds the record from that copy
 * and finds each written file again by its mark. placePartFiles() then puts the files at their
 * attachments' paths, so it runs on what recordOf() returned.
 */
#include "backends/exchange/account/ExchangeLargeMessage.h"

#include "backends/exchange/ews/EwsItems.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/SafePath.h"
#include "platform/mail/MimeChars.h"
#include "platform/mail/MimeParameters.h"
#include "platform/mail/RawHeaderFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUuid>

namespace skylark {

namespace {

constexpr qint64 kLineBytes = 64 * 1024;  // a longer line is read in pieces
constexpr qsizetype kWriteChunk = 256 * 1024;
// Limit on open multiparts: endHeader() treats one nested deeper as a single leaf, so the boundary
// stack stays bounded.
constexpr int kMaxDepth = 100;

Error slimError(const QString& why) {
  return Error(kSkylarkErrorDomain, 1, QStringLiteral("The message could not be read from its file"), {{QStringLiteral("reason"), why}});
}

// Joins a folded header value into one line. The CRLF pair is replaced first, so that a fold gives
// one space for its break and not two.
QByteArray unfolded(const QByteArray& value) {
  QByteArray out = value;
  out.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
  return out.trimmed();
}

bool isLineEnd(const QByteArray& line) { return line == "\r\n" || line == "\n"; }

QByteArray withoutLineEnd(const QByteArray& line) {
  qsizetype n = line.size();
  if (n && line[n - 1] == '\n') --n;
  if (n && line[n - 1] == '\r') --n;
  return line.left(n);
}

// One taken-out part's decoded content, written to a ".part" file and renamed once whole.
class PartWriter {
 public:
  enum class Encoding { Raw, Base64, QuotedPrintable };
  // A failed open is only stored: line() then does nothing and finish() returns null, so the
  // caller has to look at error().
  PartWriter(const QString& directory, Encoding encoding) : encoding_(encoding) {
    partPath_ = QDir(directory).filePath(QStringLiteral("part-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    file_.setFileName(partPath_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) error_ = slimError(QStringLiteral("no file could be made in %1").arg(directory));
  }
  // Until finish() has renamed the file, destroying the writer also removes it; this is what
  // clears up when reading stops halfway.
  ~PartWriter() {
    if (file_.isOpen()) file_.close();
    if (!done_) QFile::remove(partPath_);
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // One line of the encoded content, with its line break. For raw content the last line break
  // belongs to the boundary that follows, so each is held back until the next line comes.
  void line(const QByteArray& line) {
    if (error_) return;
    switch (encoding_) {
      case Encoding::Raw:
        // Another line has come, so the break held from the previous one is content after all. The
        // lines "a\r\n" and "b\r\n" followed by a boundary give the four bytes "a\r\nb".
        put(heldBreak_);
        heldBreak_.clear();
        {
          const QByteArray text = withoutLineEnd(line);
          put(text);
          heldBreak_ = line.mid(text.size());
        }
        break;
      case Encoding::Base64:
        // Line breaks and other foreign characters are dropped here, because the split into groups
        // of four below counts characters.
        for (const char c : line)
          if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')
            base64_.append(c);
        if (base64_.size() >= kWriteChunk) {
          // Four characters decode to three bytes, so only whole groups may be decoded early. Of
          // 262150 characters, 262148 are decoded and 2 wait for the next line.
          const qsizetype whole = base64_.size() / 4 * 4;
          put(MimeChars::decodeBase64(base64_.constData(), whole));
          base64_.remove(0, whole);
        }
        break;
      case Encoding::QuotedPrintable: quotedPrintable(line); break;
    }
    if (buffer_.size() >= kWriteChunk) flush();
  }

  // Decodes what is left, writes it out and gives the file its final name. A break still held is
  // dropped, as it belongs to the delimiter. Null means failure, with the reason in error().
  std::shared_ptr<const ews::ContentFile> finish() {
    if (!error_ && !base64_.isEmpty()) put(MimeChars::decodeBase64(base64_.constData(), base64_.size()));
    flush();
    if (!error_ && !file_.flush()) error_ = slimError(QStringLiteral("a part's file could not be written"));
    file_.close();
    if (error_) return nullptr;
    QString whole = partPath_;
    // Takes off the five characters of ".part".
    whole.chop(5);
    if (!QFile::rename(partPath_, whole)) {
      error_ = slimError(QStringLiteral("a part's file could not be renamed"));
      return nullptr;
    }
    done_ = true;
    return std::make_shared<const ews::ContentFile>(whole, size_);
  }
  const Error& error() const { return error_; }

 private:
  // The size counts decoded bytes when they are buffered, not when they reach the disk; finish()
  // hands it out only if every write succeeded.
  void put(const QByteArray& bytes) {
    buffer_.append(bytes);
    size_ += bytes.size();
  }
  void flush() {
    if (error_ || buffer_.isEmpty()) return;
    if (file_.write(buffer_) != buffer_.size()) error_ = slimError(QStringLiteral("a part's file could not be written"));
    buffer_.clear();
  }
  // Decodes one line: "a=3Db" gives "a=b". An "=" at the very end is a soft break, so "ab="
  // followed by "cd" gives "abcd".
  void quotedPrintable(const QByteArray& line) {
    QByteArray text = withoutLineEnd(line);
    while (text.endsWith(' ') || text.endsWith('\t')) text.chop(1);  // trailing blanks are not content
    bool soft = false;
    QByteArray out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '=') {
        out.append(c);
        continue;
      }
      if (i + 1 == text.size()) {
        soft = true;
        break;
      }
      // Both digits must exist and be hexadecimal; the second is looked at only when the first is
      // valid, and -1 marks either failure.
      const int hi = i + 2 < text.size() ? MimeChars::hexValue(text[i + 1]) : -1;
      const int lo = hi >= 0 ? MimeChars::hexValue(text[i + 2]) : -1;
      if (lo < 0) {
        out.append(c);  // a stray "=" stands for itself
        continue;
      }
      out.append(char(hi * 16 + lo));
      i += 2;
    }
    put(heldBreak_);
    heldBreak_.clear();
    put(out);
    // A hard break is held as CRLF whatever the file used. A piece of a long line has no break of
    // its own, so nothing is put between it and the next piece.
    if (!soft && line.endsWith('\n')) heldBreak_ = "\r\n";
  }

  Encoding encoding_;
  QString partPath_;
  QFile file_;
  QByteArray buffer_, base64_, heldBreak_;
  qint64 size_ = 0;
  Error error_;
  bool done_ = false;
};

// The reader of one message file.
class Slimmer {
 public:
  // The file is held by reference: it must be open and outlive the reader.
  Slimmer(QFile& in, QString directory) : in_(in), directory_(std::move(directory)) {}

  SlimMessage run() {
    while (!result_.error) {
      QByteArray piece = in_.readLine(kLineBytes);
      if (piece.isEmpty()) break;
      // Taken before the flag is updated for the next piece. A line of 100 KB comes as two pieces,
      // and the second must not pass for a delimiter because it happens to begin with "--".
      const bool lineStart = atLineStart_;
      atLineStart_ = piece.endsWith('\n');
      take(piece, lineStart);
    }
    // An empty piece ends the loop both at the end of the file and on a failed read; only the
    // file's error tells them apart.
    if (!result_.error && in_.error() != QFileDevice::NoError) result_.error = slimError(in_.errorString());
    if (!result_.error) {
      if (mode_ == Mode::Header) endHeader();  // a message that is only a header
      endLeaf();
    }
    // After an error no half-built message leaves here: copy and marks are both emptied, and only
    // the error remains.
    if (result_.error) {
      result_.parts.clear();
      result_.bytes.clear();
    }
    return std::move(result_);
  }

 private:
  enum class Mode { Header, Body, Leaf };
  // A part that is not opened further. Its content is either in `kept` or, once too large, with
  // `writer`; leafLine() moves it from one to the other once.
  struct Leaf {
    QByteArray header;  // its header block, blank line included
    bool text = false;  // a text body, cut rather than taken out
    PartWriter::Encoding encoding = PartWriter::Encoding::Raw;
    QByteArray kept;    // the encoded content while it is small
    std::unique_ptr<PartWriter> writer;
    bool cut = false;
  };

  void take(const QByteArray& piece, bool lineStart) {
    // Delimiters are looked for in every mode, headers included, since a part may end before its
    // blank line.
    if (lineStart && piece.startsWith("--") && boundaryLine(piece)) return;
    switch (mode_) {
      case Mode::Header:
        if (lineStart && isLineEnd(piece)) {
          header_.append(piece);
          endHeader();
        } else if (header_.size() + piece.size() <= LargeMessage::kMaxHeaderBytes) {
          // Header lines that would pass the limit are dropped, while the blank line above is
          // still taken and ends the block.
          header_.append(piece);
        }
        return;
      case Mode::Body: keep(piece); return;  // a preamble or epilogue
      case Mode::Leaf: leafLine(piece); return;
    }
  }

  // Takes the bytes whole or not at all. Only what passes through here counts toward the message
  // limit; headers, delimiters and marks are appended directly.
  void keep(const QByteArray& bytes) {
    if (kept_ + bytes.size() > LargeMessage::kKeptMessageBytes) return;
    kept_ += bytes.size();
    result_.bytes.append(bytes);
  }

  // A delimiter of an open multipart: ends what was being read there.
  bool boundaryLine(const QByteArray& line) {
    const QByteArray text = withoutLineEnd(line).mid(2);
    // Innermost first. A line that merely begins with a boundary does not match: with boundary
    // "ab", the line "--abc" leaves "c" and the search goes on.
    for (qsizetype at = boundaries_.size() - 1; at >= 0; --at) {
      const QByteArray& b = boundaries_[at];
      if (!text.startsWith(b)) continue;
      QByteArray rest = text.mid(b.size());
      const bool close = rest.startsWith("--");
      if (close) rest = rest.mid(2);
      if (!rest.trimmed().isEmpty()) continue;
      // Must come before the resize: this may open a multipart whose header was cut short, and the
      // resize then drops its boundary again.
      if (mode_ == Mode::Header) endHeader();
      endLeaf();
      // Forgets the multiparts nested inside the matched one, even if they were never closed. With
      // A and B open, "--A" leaves only A and "--A--" leaves none.
      boundaries_.resize(at + (close ? 0 : 1));
      result_.bytes.append(line);
      mode_ = close ? Mode::Body : Mode::Header;
      header_.clear();
      return true;
    }
    return false;
  }

  // Decides from the collected header what follows: a multipart's body, an attached message's
  // header, or a leaf.
  void endHeader() {
    QByteArray header = header_;
    header_.clear();
    // A block cut off by a delimiter or the end of the file lacks its blank line; without one the
    // content after it would read as header fields.
    if (!isLineEnd(header) && !header.endsWith("\n\n") && !header.endsWith("\r\n\r\n")) {
      if (!header.isEmpty() && !header.endsWith('\n')) header.append("\r\n");
      header.append("\r\n");
    }
    QByteArray type, encoding, disposition;
    for (const RawHeaderField& f : splitRawHeader(header)) {
      const QByteArray name = f.name.trimmed().toLower();
      // The first field of a name with a value counts; repeats are ignored.
      if (name == "content-type" && type.isEmpty()) type = unfolded(f.value);
      else if (name == "content-transfer-encoding" && encoding.isEmpty()) encoding = unfolded(f.value).toLower();
      else if (name == "content-disposition" && disposition.isEmpty()) disposition = unfolded(f.value);
    }
    const MimeHeaderValue contentType = MimeParameters::split(type);
    const QByteArray kind = contentType.token.isEmpty() ? QByteArray("text/plain") : contentType.token;
    if (kind.startsWith("multipart/") && boundaries_.size() < kMaxDepth) {
      const QString boundary = MimeParameters::decode(contentType.parameters).value(QByteArrayLiteral("boundary"));
      if (!boundary.isEmpty()) {
        boundaries_ << boundary.toUtf8();
        result_.bytes.append(header);
        mode_ = Mode::Body;
        return;
      }
    }
    // Only an attached message that is not encoded can be read on line by line; one in base64, for
    // example, becomes a leaf.
    if (kind == "message/rfc822" && (encoding.isEmpty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary")) {
      result_.bytes.append(header);  // the attached message's own header block follows
      mode_ = Mode::Header;
      return;
    }
    leaf_ = std::make_unique<Leaf>();
    leaf_->header = header;
    const QByteArray how = MimeParameters::split(disposition).token;
    leaf_->text = (kind == "text/plain" || kind == "text/html") && how != "attachment";
    if (encoding == "base64") leaf_->encoding = PartWriter::Encoding::Base64;
    else if (encoding == "quoted-printable") leaf_->encoding = PartWriter::Encoding::QuotedPrintable;
    mode_ = Mode::Leaf;
  }

  void leafLine(const QByteArray& piece) {
    Leaf& leaf = *leaf_;
    if (leaf.writer) {
      leaf.writer->line(piece);
      if (leaf.writer->error()) result_.error = leaf.writer->error();
      return;
    }
    if (leaf.cut) return;
    // Both limits must hold, so a small part can still be cut or taken out once the message as a
    // whole is nearly full.
    const bool small = leaf.kept.size() + piece.size() <= LargeMessage::kKeptPartBytes &&
                       kept_ + leaf.kept.size() + piece.size() <= LargeMessage::kKeptMessageBytes;
    if (small) {
      leaf.kept.append(piece);
      return;
    }
    if (leaf.text) {
      // A body is shown, not saved: what fits is kept, cut at a line.
      leaf.cut = true;
      result_.bodyCut = true;
      return;
    }
    leaf.writer = std::make_unique<PartWriter>(directory_, leaf.encoding);
    // Replays what was kept line by line, because the writer treats breaks and trailing blanks per
    // call. The piece that passed the limit follows last.
    for (qsizetype at = 0; at < leaf.kept.size() && !leaf.writer->error();) {
      const qsizetype end = leaf.kept.indexOf('\n', at);
      const qsizetype next = end < 0 ? leaf.kept.size() : end + 1;
      leaf.writer->line(leaf.kept.mid(at, next - at));
      at = next;
    }
    leaf.kept.clear();
    leaf.writer->line(piece);
    if (leaf.writer->error()) result_.error = leaf.writer->error();
  }

  void endLeaf() {
    if (!leaf_) return;
    std::unique_ptr<Leaf> leaf = std::move(leaf_);
    if (!leaf->writer) {
      result_.bytes.append(leaf->header);
      keep(leaf->kept);
      // The next delimiter has to begin on a line of its own.
      if (leaf->cut && !leaf->kept.endsWith('\n')) result_.bytes.append("\r\n");
      return;
    }
    std::shared_ptr<const ews::ContentFile> file = leaf->writer->finish();
    if (!file) {
      result_.error = leaf->writer->error();
      return;
    }
    // The part stays in the tree with its header fields; its content is a mark naming the file.
    QByteArray header;
    // The mark is plain text, so the old transfer encoding must go: a parser would otherwise try
    // to decode the mark.
    for (const RawHeaderField& f : splitRawHeader(leaf->header))
      if (f.name.trimmed().toLower() != "content-transfer-encoding") header.append(leaf->header.mid(f.begin, f.end - f.begin));
    const QByteArray mark = "skylark-part-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    result_.bytes.append(header + "Content-Transfer-Encoding: 7bit\r\n\r\n" + mark + "\r\n");
    result_.parts.insert(mark, std::move(file));
  }

  QFile& in_;
  QString directory_;
  SlimMessage result_;
  Mode mode_ = Mode::Header;
  QByteArray header_;
  QList<QByteArray> boundaries_;
  std::unique_ptr<Leaf> leaf_;
  qint64 kept_ = 0;
  bool atLineStart_ = true;
};

}  // namespace

SlimMessage LargeMessage::slim(const QString& path, const QString& directory) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    SlimMessage failed;
    failed.error = slimError(in.errorString());
    return failed;
  }
  return Slimmer(in, directory).run();
}

LargeMessage::ItemMessage LargeMessage::recordOf(const EXItem& item, const QString& itemId, const AccountPtr& account,
                                                 const QString& directory) {
  ItemMessage out;
  SlimMessage message;
  if (item.mimeFile) {
    message = slim(item.mimeFile->path(), directory);
    if (message.error) {
      out.error = message.error;
      return out;
    }
  }
  // A message without a file is used as it came, with nothing taken out. Empty content returns
  // neither record nor error, so callers must check the record too.
  const QByteArray& bytes = item.mimeFile ? message.bytes : item.mimeContent;
  if (bytes.isEmpty()) return out;
  out.record = LightModel::initWitCore2Message(bytes, QString(), account);
  if (!out.record) out.record = LightModel::initWitCore2Message(bytes, itemId, account);
  if (!out.record || !out.record->_realExt() || message.parts.isEmpty()) return out;
  for (const AttachmentPtr& a : out.record->_realExt()->attachments.get().value_or(QList<AttachmentPtr>())) {
    const std::optional<QByteArray> data = a ? a->data() : std::nullopt;
    if (!data) continue;
    // The mark was written with a line break after it, which may come back as part of the data.
    const auto found = message.parts.constFind(data->trimmed());
    if (found == message.parts.cend()) continue;
    // The mark must not remain as the attachment's content; the size becomes that of the decoded
    // file.
    a->setData(std::nullopt);
    a->setSize((*found)->size());
    out.partFiles.append({a, *found});
  }
  return out;
}

// Stops at the first part that fails; those placed before it stay where they are.
Error LargeMessage::placePartFiles(const ItemMessage& message, const QString& base) {
  for (const auto& [part, file] : message.partFiles) {
    const QString path = part->path().value_or(QString());
    // Paths are built from mail: a part is placed only inside the account's attachments folder.
    if (base.isEmpty() || path.isEmpty() || !PathLiesUnder(path, base))
      return slimError(QStringLiteral("a part has no place in the attachments folder"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Neither rename nor copy replaces an existing file, so an earlier one has to go first.
    QFile::remove(path);
    if (!QFile::rename(file->path(), path) && !QFile::copy(file->path(), path))
      return slimError(QStringLiteral("a part's file could not be placed at %1").arg(path));
  }
  return {};
}

}  // namespace skylark
