// A node of a message's MIME tree: what every part tells (section id, type, names, disposition).
// Leaves, multiparts and attached messages derive from it; nodes are shared, so marking a part
// inline through one list is seen through every other list that holds it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace skylark {

enum class MCOPartType { Single, Message, Multipart };

// Content-Transfer-Encoding, numbered as the stored attachment records keep it.
enum MCOEncoding : int {
  MCOEncoding7Bit = 0,
  MCOEncoding8Bit = 1,
  MCOEncodingBinary = 2,
  MCOEncodingBase64 = 3,
  MCOEncodingQuotedPrintable = 4,
  MCOEncodingOther = 5,
  MCOEncodingUUEncode = -1,
};

// "base64" gives MCOEncodingBase64; an empty or unknown name gives 7bit or Other.
MCOEncoding encodingForName(const QByteArray& name);
// A Content-Transfer-Encoding field's raw value: one token, comments and folds aside. A value
// that is no single token ("base64 8bit", an encoded word, parameters) gives Other, like an
// unknown name; content of encoding Other is left as it stands, as 8bit (RFC 2045 6.4).
MCOEncoding encodingForField(const QByteArray& rawValue);

class MCOAbstractPart : public std::enable_shared_from_this<MCOAbstractPart> {
 public:
  virtual ~MCOAbstractPart() = default;
  MCOAbstractPart(const MCOAbstractPart&) = delete;
  MCOAbstractPart& operator=(const MCOAbstractPart&) = delete;

  MCOPartType partType() const { return type_; }

  // The IMAP section number ("1", "2.1", ...), the same for a parsed message and for the
  // BODYSTRUCTURE of the same message; empty for a multipart that has no number of its own.
  const QString& uniqueID() const { return uniqueID_; }
  void setUniqueID(const QString& id) { uniqueID_ = id; }
  const QString& partID() const { return uniqueID_; }  // the IMAP name for the same id

  // "type/subtype", lower-cased.
  const QString& mimeType() const { return mimeType_; }
  void setMimeType(const QString& type) { mimeType_ = type.trimmed().toLower(); }

  // File name (Content-Disposition filename, else Content-Type name), decoded. Data only:
  // it becomes a path only through the foundation's path helper, never here.
  const QString& filename() const { return filename_; }
  void setFilename(const QString& name) { filename_ = name; }
  // Content-ID without brackets; also data only.
  const QString& contentID() const { return contentID_; }
  void setContentID(const QString& id);
  const QString& contentLocation() const { return contentLocation_; }
  void setContentLocation(const QString& location) { contentLocation_ = location; }
  const QString& contentDescription() const { return contentDescription_; }
  void setContentDescription(const QString& text) { contentDescription_ = text; }
  // The declared charset as written (empty when none).
  const QString& charset() const { return charset_; }
  void setCharset(const QString& charset) { charset_ = charset.trimmed(); }
  MCOEncoding encoding() const { return encoding_; }
  void setEncoding(MCOEncoding encoding) { encoding_ = encoding; }

  // Starts as "Content-Disposition: inline"; consumers mark related parts inline as well.
  bool isInlineAttachment() const { return inline_.load(std::memory_order_relaxed); }
  void setInlineAttachment(bool value) { inline_.store(value, std::memory_order_relaxed); }
  // "Content-Disposition: attachment" was given.
  bool isAttachment() const { return attachment_; }
  void setAttachment(bool value) { attachment_ = value; }

  // Content-Type parameters, decoded, by lower-cased name ("charset", "boundary", "start", ...).
  const QMap<QByteArray, QString>& contentTypeParameters() const { return parameters_; }
  void setContentTypeParameters(const QMap<QByteArray, QString>& parameters) { parameters_ = parameters; }
  QString contentTypeParameter(const QByteArray& name) const { return parameters_.value(name.toLower()); }

  // The content: for a leaf after transfer decoding (bytes of its charset), for an attached
  // message of a parsed tree its bytes; empty for multiparts and for parts whose content has
  // not been fetched.
  const QByteArray& data() const {
    if (decodePending_.load(std::memory_order_acquire)) decodeNow();
    return data_;
  }
  void setData(const QByteArray& data) {
    data_ = data;
    decodePending_.store(false, std::memory_order_release);
  }
  // A parsed part's content is decoded when first asked for: most attachments of a message
  // are never opened, and reading a message should cost about what finding its parts costs.
  void setDataDecoder(std::function<QByteArray()> decoder) {
    decoder_ = std::move(decoder);
    decodePending_.store(true, std::memory_order_release);
  }
  // The content as text through the part's charset and the mail charset rules.
  QString decodedString() const;
  // The same text as UTF-8, without keeping a decoding that was still due: for a caller that
  // needs the content once (a large body rendered and stored), so the decoded bytes go when it is
  // done. Bytes that already are the UTF-8 they decode to are handed back as they stand, never
  // made into UTF-16 and back.
  QByteArray decodedUtf8Once() const;

 protected:
  explicit MCOAbstractPart(MCOPartType type) : type_(type) {}

 private:
  MCOPartType type_;
  QString uniqueID_, mimeType_, filename_, contentID_, contentLocation_, contentDescription_, charset_;
  MCOEncoding encoding_ = MCOEncoding7Bit;
  std::atomic<bool> inline_{false};
  bool attachment_ = false;
  QMap<QByteArray, QString> parameters_;
  void decodeNow() const;

  mutable QByteArray data_;
  mutable std::function<QByteArray()> decoder_;
  mutable std::once_flag decodeOnce_;
  mutable std::atomic<bool> decodePending_{false};
};

using MCOPartPtr = std::shared_ptr<MCOAbstractPart>;

}  // namespace skylark
