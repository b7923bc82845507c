// One mail address: a display name and a mailbox, with the lenient list parser that header
// fields need (groups flattened, encoded names decoded, comments and missing brackets tolerated).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace skylark {

class MCOAddress {
 public:
  MCOAddress() = default;

  static MCOAddress addressWithDisplayName(const QString& displayName, const QString& mailbox);
  static MCOAddress addressWithMailbox(const QString& mailbox) { return addressWithDisplayName({}, mailbox); }
  // The first address of a header value, or none when it holds no mailbox.
  static std::optional<MCOAddress> addressWithRFC822String(const QByteArray& raw, const QByteArray& rawCharset = {});
  // Every mailbox of a header value (raw bytes as they stand in the header, folded or not);
  // raw 8-bit bytes are read as MimeHeaderText::decode reads them with rawCharset.
  static QList<MCOAddress> addressesWithRFC822String(const QByteArray& raw, const QByteArray& rawCharset = {});

  const QString& displayName() const { return displayName_; }
  void setDisplayName(const QString& name) { displayName_ = name; }
  const QString& mailbox() const { return mailbox_; }
  void setMailbox(const QString& mailbox) { mailbox_ = mailbox; }

  // "Name <a@b>" as a person reads it (the name quoted when it needs quotes), or "a@b".
  QString nonEncodedRFC822String() const;
  // The same for a header: a non-ASCII name as UTF-8 encoded words.
  QByteArray RFC822String() const;

  bool operator==(const MCOAddress&) const = default;

 private:
  QString displayName_;
  QString mailbox_;
};

// Largest number of addresses taken from one header value; the rest is dropped.
inline constexpr int kMaxAddressesPerHeader = 10000;

}  // namespace skylark
