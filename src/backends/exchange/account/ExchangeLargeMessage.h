// A message too large to be read into memory, kept as its file: read once, line by line, its
// large parts are decoded into files of their own and the message the parser reads keeps, in
// their place, a short mark. The rest of the message (header blocks, bodies up to a bound) is
// kept as it is, so the usual builder makes the record from a message of bounded size.
#pragma once

#include "backends/exchange/ews/EwsContent.h"
#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace skylark {

struct SlimMessage {
  QByteArray bytes;  // the message with the large parts' contents replaced by their marks
  // The mark each taken-out part has as its (7bit) content → that part's decoded content.
  QHash<QByteArray, std::shared_ptr<const ews::ContentFile>> parts;
  bool bodyCut = false;  // a text body longer than the bound was kept only in part
  Error error;
};

namespace LargeMessage {

// A part's content up to this many encoded bytes stays in the message as it is.
inline constexpr qint64 kKeptPartBytes = 1024 * 1024;
// All kept content of one message together, beyond which every further part is taken out and
// text bodies are cut.
inline constexpr qint64 kKeptMessageBytes = 8 * 1024 * 1024;
// A header block longer than this is cut (the fields past it dropped).
inline constexpr qint64 kMaxHeaderBytes = 1024 * 1024;

// Reads the message at path; taken-out parts go to files in directory (removed with the last
// copy of their record). An unreadable file or a file that cannot be written is an error and
// leaves no file.
SlimMessage slim(const QString& path, const QString& directory);

// The light record of an item's MIME, read from memory or, for a large item, from its file; the
// taken-out parts' records carry their sizes and no data, and their files wait in partFiles
// until the store gives the parts their paths. A message without a Message-ID of its own is
// known by itemId. No record when the MIME does not give a message.
struct ItemMessage {
  LightModelPtr record;
  QList<std::pair<AttachmentPtr, std::shared_ptr<const ews::ContentFile>>> partFiles;
  Error error;
};
ItemMessage recordOf(const EXItem& item, const QString& itemId, const AccountPtr& account, const QString& directory);

// Moves the parts' files of a stored record to the paths its part records name, when these lie
// inside the account's attachments folder (base).
Error placePartFiles(const ItemMessage& message, const QString& base);

}  // namespace LargeMessage

}  // namespace skylark
