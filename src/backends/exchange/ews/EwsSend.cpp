/*
 * Builds the requests that create, overwrite and send messages, either as envelopes or as finished
 * body bytes. createItemMimeEnvelope fixes the shape of every MIME CreateItem here. For the byte
 * forms aroundMime renders that envelope once around a marker and splits it there, and the callers
 * put the Base64 between the halves, so a large message need not pass through the XML tree.
 * Messages given as fields, updates and sends of stored items are built as envelopes only.
 */
#include "backends/exchange/ews/EwsSend.h"

#include "backends/exchange/ews/EwsItems.h"
#include "core/QuillString.h"

#include <QUuid>

namespace skylark::ews {

namespace {

XmlElement savedIn(const QString& folderId) { return named(QStringLiteral("SavedItemFolderId"), folderReference(folderId, false)); }

// Without messageFlags the extended property is left out altogether; a value of 0 is still
// written, as "0".
XmlElement mimeMessage(const QString& mimeBase64, std::optional<qint64> messageFlags = std::nullopt) {
  XmlElement message = named(QStringLiteral("t:Message"), XmlElement::withText(QStringLiteral("t:MimeContent"), mimeBase64));
  if (messageFlags) {
    XmlElement property;
    property.name = QStringLiteral("t:ExtendedProperty");
    property.add(extendedFieldUri(QStringLiteral("0x0E07")));
    property.add(XmlElement::withText(QStringLiteral("t:Value"), QString::number(*messageFlags)));
    message.add(std::move(property));
  }
  return message;
}

// An entry without an address is dropped, and one without a name gets only its address. A list
// with nothing usable still gives the named element, without children.
XmlElement mailboxes(const QString& name, const QList<EXMailbox>& list) {
  XmlElement e;
  e.name = name;
  for (const EXMailbox& box : list) {
    if (box.mail.isEmpty()) continue;
    XmlElement mailbox;
    mailbox.name = QStringLiteral("t:Mailbox");
    if (!box.name.isEmpty()) mailbox.add(XmlElement::withText(QStringLiteral("t:Name"), box.name));
    mailbox.add(XmlElement::withText(QStringLiteral("t:EmailAddress"), box.mail));
    e.add(std::move(mailbox));
  }
  return e;
}

// The request's bytes before and after the MIME text: the envelope made around a marker that
// only Base64-safe characters spell, split where the marker stands.
QPair<QByteArray, QByteArray> aroundMime(const QString& folderId, const QString& disposition,
                                         std::optional<qint64> messageFlags = std::nullopt) {
  // "MIME" and 32 hexadecimal digits make 36 characters that XML never escapes, so the marker
  // comes out of xmlData() as it went in. The random part keeps it from matching text in the
  // folder id.
  const QString marker = QStringLiteral("MIME") + QUuid::createUuid().toString(QUuid::Id128);
  const QByteArray whole = createItemMimeEnvelope(marker, folderId, disposition, messageFlags).xmlData();
  const qsizetype at = whole.indexOf(marker.toLatin1());
  // The marker is plain ASCII, so its length in characters is also its length in bytes: the tail
  // starts 36 bytes after the head ends.
  return {whole.left(at), whole.mid(at + marker.size())};
}

}  // namespace

// SavedItemFolderId goes before Items because the EWS schema defines CreateItem's children as a
// sequence.
EXEnvelope createItemMimeEnvelope(const QString& mimeBase64, const QString& folderId, const QString& disposition,
                                  std::optional<qint64> messageFlags) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("CreateItem"), {{QStringLiteral("MessageDisposition"), disposition}});
  op.add(savedIn(folderId));
  op.add(named(QStringLiteral("Items"), mimeMessage(mimeBase64, messageFlags)));
  return envelope;
}

// Takes text that is already Base64 and holds the whole envelope in memory before it is written.
// The overload below takes the raw message from a device and does the encoding itself.
http::HttpBodyFile::Finished writeCreateItemMime(const QString& tmpFolder, const QByteArray& mimeBase64, const QString& folderId,
                                                 const QString& disposition, std::optional<qint64> messageFlags) {
  http::HttpBodyFile file(tmpFolder);
  file.write(createItemMimeEnvelope(QString::fromLatin1(mimeBase64), folderId, disposition, messageFlags).xmlData());
  return file.finish();
}

http::HttpBodyFile::Finished writeCreateItemMime(const QString& tmpFolder, QIODevice& rawMessage, const QString& folderId,
                                                 const QString& disposition) {
  const auto [before, after] = aroundMime(folderId, disposition);
  http::HttpBodyFile file(tmpFolder);
  file.write(before);
  file.writeBase64(rawMessage);
  // Base64 works on groups of three bytes, so a last group of one or two can be padded only once
  // the message has ended. This has to come before the closing markup is written.
  file.endBase64();
  file.write(after);
  return file.finish();
}

QByteArray createItemMimeBody(const QByteArray& rawMessage, const QString& folderId, const QString& disposition) {
  const auto [before, after] = aroundMime(folderId, disposition);
  QByteArray body;
  // Four characters for each group of three bytes begun: a 10-byte message gives (10 + 2) / 3 * 4
  // = 16. The size is exact, so the appends below need no reallocation.
  body.reserve(before.size() + (rawMessage.size() + 2) / 3 * 4 + after.size());
  body += before;
  body += rawMessage.toBase64();
  body += after;
  return body;
}

// Unlike createItemMimeBody, this expects Base64 and copies it in unchanged. Nothing is escaped on
// this path, so the text must hold no markup characters.
QByteArray createItemMimeBase64Body(const QByteArray& mimeBase64, const QString& folderId, const QString& disposition,
                                    std::optional<qint64> messageFlags) {
  const auto [before, after] = aroundMime(folderId, disposition, messageFlags);
  QByteArray body;
  body.reserve(before.size() + mimeBase64.size() + after.size());
  body += before;
  body += mimeBase64;
  body += after;
  return body;
}

// Only the body that textOnly selects is sent; the other is ignored. The children follow the
// schema's order for a message, so a new field has to be added at its place in that order.
EXEnvelope createItemEnvelope(const EwsMessageFields& message, bool textOnly, const QString& folderId, const QString& disposition) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("CreateItem"), {{QStringLiteral("MessageDisposition"), disposition}});
  op.add(savedIn(folderId));
  XmlElement item;
  item.name = QStringLiteral("t:Message");
  item.add(XmlElement::withText(QStringLiteral("t:Subject"), quill::Crop(message.subject, 254)));
  XmlElement body = XmlElement::withText(QStringLiteral("t:Body"), textOnly ? message.plainBody : message.htmlBody);
  body.attributes.append({QStringLiteral("BodyType"), textOnly ? QStringLiteral("Text") : QStringLiteral("HTML")});
  item.add(std::move(body));
  item.add(mailboxes(QStringLiteral("t:ToRecipients"), message.to));
  item.add(mailboxes(QStringLiteral("t:CcRecipients"), message.cc));
  item.add(mailboxes(QStringLiteral("t:BccRecipients"), message.bcc));
  item.add(mailboxes(QStringLiteral("t:ReplyTo"), message.replyTo));
  op.add(named(QStringLiteral("Items"), std::move(item)));
  return envelope;
}

// The item is named by its id alone, without a change key, and AlwaysOverwrite makes the new
// content replace whatever version the server holds.
EXEnvelope updateItemMimeEnvelope(const QString& itemId, const QString& mimeBase64) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("UpdateItem"), {{QStringLiteral("MessageDisposition"), QStringLiteral("SaveOnly")},
                                                                        {QStringLiteral("ConflictResolution"), QStringLiteral("AlwaysOverwrite")}});
  XmlElement set;
  set.name = QStringLiteral("t:SetItemField");
  set.add(XmlElement::withAttribute(QStringLiteral("t:FieldURI"), QStringLiteral("FieldURI"), QStringLiteral("item:MimeContent")));
  // The t:Message after the FieldURI supplies the new value and may hold only the property named
  // there, so no message flags are passed.
  set.add(mimeMessage(mimeBase64));
  XmlElement change;
  change.name = QStringLiteral("t:ItemChange");
  change.add(XmlElement::withAttribute(QStringLiteral("t:ItemId"), QStringLiteral("Id"), itemId));
  change.add(named(QStringLiteral("t:Updates"), std::move(set)));
  op.add(named(QStringLiteral("ItemChanges"), std::move(change)));
  return envelope;
}

// Each pair is an item id and its change key, and all the items go into one SendItem. The request
// asks for a saved copy but names no folder, which leaves the place to the server.
EXEnvelope sendItemEnvelope(const QList<QPair<QString, QString>>& items) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("SendItem"), {{QStringLiteral("SaveItemToFolder"), QStringLiteral("true")}});
  XmlElement ids;
  ids.name = QStringLiteral("ItemIds");
  for (const auto& [id, key] : items) {
    XmlElement e = XmlElement::withAttribute(QStringLiteral("t:ItemId"), QStringLiteral("Id"), id);
    e.attributes.append({QStringLiteral("ChangeKey"), key});
    ids.add(std::move(e));
  }
  op.add(std::move(ids));
  return envelope;
}

}  // namespace skylark::ews
