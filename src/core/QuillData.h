// The program's own operations on raw data: MD5 as hex text, decoding as text, XML as indented text.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct _xmlDoc;

namespace skylark::quill {

QString md5(const QByteArray& data);
// Nothing when the bytes are no UTF-8.
std::optional<QString> get_utf8String(const QByteArray& data);
// UTF-8, else each byte as its own character (the ASCII fall-back of the platform keeps high bytes).
std::optional<QString> get_string(const QByteArray& data);
// The data read as XML (leniently; no network, no external entities) and written indented; nothing
// when it holds no XML element.
std::optional<QString> prettyXml(const QByteArray& data);
// A parsed document written indented.
QString prettyXml(_xmlDoc* document);

}  // namespace skylark::quill
