// The detail of a message given as RFC 822 bytes (POP mail, imports, opened message files), and
// the re-parse of a stored message after a plug-in decrypted it or checked its signature.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "model/ModelServices.h"

namespace skylark {

class MCOMessageParser;

// With `eml` (a file the user opened) the parts are written into a fresh private folder in the
// temporary folder; otherwise they keep their bytes for the store, which files them in the
// message's row folder. Nothing when the bytes do not parse or no Message-ID can be had.
DetailPtr BuildRfc822Detail(const QByteArray& data, const QString& uidl, const LightModelPtr& lm, bool eml);
DetailPtr BuildRfc822DetailFromParser(const MCOMessageParser& parser, const QString& uidl, const LightModelPtr& lm,
                                      bool eml);

// Parses `data` into a new detail for the record and puts it in place of the old one (true), or
// leaves the record as it was (false). cryptoSign 1: decrypted bytes, whose parts go to a private
// folder in Tmp, never next to the stored mail; 2: a checked signature, whose parts of the types
// in `mimetoRemove` are dropped. View states are carried over; the attachment count is set anew.
bool ExtendDetail(const QByteArray& data, const LightModelPtr& lm, qint64 cryptoSign, const QStringList& mimetoRemove);

}  // namespace skylark
