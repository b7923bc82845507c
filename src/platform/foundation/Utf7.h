// IMAP's modified UTF-7 (RFC 3501, 5.1.3), the form of mailbox names on the wire.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace skylark::quill {

// Printable ASCII stays, "&" becomes "&-", everything else goes as modified Base64 of UTF-16 between
// "&" and "-". Nothing for text holding a lone surrogate.
std::optional<QByteArray> ToModifiedUtf7(const QString& name);

// The reverse; nothing for anything that is not strict modified UTF-7: bytes outside printable ASCII,
// an unclosed or badly padded shift, printable ASCII or a lone surrogate inside a shift.
std::optional<QString> FromModifiedUtf7(const QByteArray& encoded);

}  // namespace skylark::quill
