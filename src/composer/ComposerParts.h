// What the composer controller's files share (ComposerController.cpp, ComposerDrafts.cpp,
// ComposerSending.cpp): the error domain of its own errors, the reading of a typed field and the
// body's sent form.
#pragma once

#include <QList>
#include <QString>

#include "platform/mail/MCOAddress.h"

namespace skylark::composer_parts {

inline const QString kComposerDomain = QStringLiteral("Composer");

// A typed field as addresses: parts split at "," (or ";" when the text has no ","), "Name <mail>"
// or a bare mail each; what is not an address stays as typed.
struct ParsedField {
  QList<MCOAddress> addresses;
  QString pending;
};

ParsedField parseField(const QString& text);

// The body as it leaves: the paste's allow-list, with remote pictures named as the original had
// them (the recipient's client decides) and the related parts by "cid:".
QString sentHtml(const QString& html);

}  // namespace skylark::composer_parts
