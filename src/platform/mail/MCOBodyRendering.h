// Turning the body parts a classification names into the plain body and the HTML rendering
// the reader shows; shared by parsed messages and by messages whose parts come over IMAP.
#pragma once

#include "platform/mail/MCOAbstractPart.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace skylark::MCOBodyRendering {

using TextOfPart = std::function<QString(const MCOAbstractPart&)>;
using Utf8OfPart = std::function<QByteArray(const MCOAbstractPart&)>;

// The plain parts joined in order with a line break; none when there is no plain part.
std::optional<QString> plainBody(const QList<MCOPartPtr>& plainTextParts, const TextOfPart& textOf);
// The same over the parts' UTF-8 texts, giving UTF-8.
std::optional<QByteArray> plainBodyUtf8(const QList<MCOPartPtr>& plainTextParts, const Utf8OfPart& utf8Of);

// The shown parts in order: HTML as it is, plain text escaped with <br> for its line breaks.
// Never none: "" when nothing is shown.
QString htmlRendering(const QList<MCOPartPtr>& renderedParts, const TextOfPart& textOf);
// The same over the parts' UTF-8 texts, giving UTF-8.
QByteArray htmlRenderingUtf8(const QList<MCOPartPtr>& renderedParts, const Utf8OfPart& utf8Of);

// Plain text as HTML: &, <, >, " escaped and every line break written as <br>.
QString htmlFromPlainText(const QString& text);
// The same over UTF-8 text, giving UTF-8.
QByteArray htmlFromPlainTextUtf8(const QByteArray& utf8);

}  // namespace skylark::MCOBodyRendering
