// The one cleaning every header value passes through before a message is built, whatever made
// the message: typed text, an answered message's fields, a file name. A value can never end a
// header line, so no path can add a field (a recipient) of its own.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace skylark::HeaderValue {

// Unstructured text (a subject, a display name, an extra header's value): CR, LF, NUL, the other
// C0 controls and DEL become a space; the rest stays as typed (the builder encodes it).
QString text(const QString& value);

// A message identifier as `left@right` without brackets: printable ASCII, no space, no "<", ">"
// or control inside, one "@" with something on both sides; given bare or in brackets. Nothing
// when the value is not one.
std::optional<QString> msgId(const QString& value);
// A part's Content-ID without brackets: printable ASCII without space, "<" or ">"; empty when
// the value is not one ("@" is not required: many senders leave it out).
QString contentId(const QString& value);
// The ids that pass msgId, in order; the others are dropped.
QStringList msgIds(const QStringList& values);

// A file name for a part's parameters: cleaned as text, path separators made "_", "attachment"
// when nothing is left.
QString fileName(const QString& value);

}  // namespace skylark::HeaderValue
