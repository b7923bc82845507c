// The requests that put new items on the server: CreateItem from a whole MIME message (sending,
// drafts, imports), CreateItem from a message's fields, UpdateItem of an item's MIME content and
// SendItem of saved items.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "model/AddressModel.h"
#include "platform/net/HttpBodyFile.h"

#include <QIODevice>
#include <QList>
#include <QPair>

#include <optional>

namespace skylark::ews {

// The message dispositions: "SaveOnly" for drafts and stored copies, "SendAndSaveCopy" to send.
inline QString saveOnly() { return QStringLiteral("SaveOnly"); }
inline QString sendOnly() { return QStringLiteral("SendOnly"); }
inline QString sendAndSaveCopy() { return QStringLiteral("SendAndSaveCopy"); }

// CreateItem holding one message of only its MIME content, the Base64 text as given; with
// `messageFlags`, the item's message flags (0x0E07) set as it is made (1: read, not a draft).
EXEnvelope createItemMimeEnvelope(const QString& mimeBase64, const QString& folderId, const QString& disposition,
                                  std::optional<qint64> messageFlags = std::nullopt);
// The same request written to a body file in the folder, from the Base64 text or from a raw
// message encoded while it is written (so a large message is never held twice in memory): both
// give the same bytes.
http::HttpBodyFile::Finished writeCreateItemMime(const QString& tmpFolder, const QByteArray& mimeBase64, const QString& folderId,
                                                 const QString& disposition, std::optional<qint64> messageFlags = std::nullopt);
http::HttpBodyFile::Finished writeCreateItemMime(const QString& tmpFolder, QIODevice& rawMessage, const QString& folderId,
                                                 const QString& disposition);
// The same bytes in memory, for a message small enough to be held beside its Base64 text.
QByteArray createItemMimeBody(const QByteArray& rawMessage, const QString& folderId, const QString& disposition);
// The same from Base64 text already made (only Base64 characters: nothing in it needs escaping), with the message flags.
QByteArray createItemMimeBase64Body(const QByteArray& mimeBase64, const QString& folderId, const QString& disposition,
                                    std::optional<qint64> messageFlags = std::nullopt);

// A message as CreateItem from fields reads it.
struct EwsMessageFields {
  QString subject, plainBody, htmlBody;
  QList<EXMailbox> to, cc, bcc, replyTo;
};
// The subject cut to 254 characters and "..."; the four address lists always sent, even empty.
EXEnvelope createItemEnvelope(const EwsMessageFields& message, bool textOnly, const QString& folderId, const QString& disposition);
// The item's MIME content replaced; the item is named by its id alone (no change key).
EXEnvelope updateItemMimeEnvelope(const QString& itemId, const QString& mimeBase64);
// SendItem of saved items, each by its id and change key, a copy kept in Sent Items.
EXEnvelope sendItemEnvelope(const QList<QPair<QString, QString>>& items);

}  // namespace skylark::ews
