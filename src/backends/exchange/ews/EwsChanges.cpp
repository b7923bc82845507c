#include "backends/exchange/ews/EwsChanges.h"

#include "backends/exchange/ews/EwsNames.h"

namespace skylark::ews {

bool isMarkCode(qint64 code) {
  switch (code) {
    case kMarkUnread: case kMarkRead: case kMarkFlag: case kMarkUnflag:
    case kMarkReplied: case kMarkUnreplied: case kMarkForwarded: case kMarkUnforwarded: return true;
    default: return false;
  }
}

namespace {

EXEnvelope transferEnvelope(const QString& operation, const QString& folderId, const QStringList& ids) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(operation);
  op.add(named(QStringLiteral("ToFolderId"), folderReference(folderId, false)));
  op.add(itemIds(ids));
  return envelope;
}

// The field reference and the "t:Message" holding the new value, for a code of the table.
QPair<XmlElement, XmlElement> markChange(qint64 code) {
  XmlElement message;
  message.name = QStringLiteral("t:Message");
  if (code == kMarkUnread || code == kMarkRead) {
    message.add(XmlElement::withText(QStringLiteral("t:IsRead"), code == kMarkRead ? QStringLiteral("true") : QStringLiteral("false")));
    return {fieldUri(QStringLiteral("message:IsRead")), message};
  }
  const bool flag = code == kMarkFlag || code == kMarkUnflag;
  const QString tag = flag ? QStringLiteral("0x1090") : QStringLiteral("0x1081");
  const QString value = code == kMarkFlag ? QStringLiteral("2")
                        : code == kMarkReplied ? QStringLiteral("102")
                        : code == kMarkForwarded ? QStringLiteral("104")
                                                 : QStringLiteral("0");
  XmlElement property;
  property.name = QStringLiteral("t:ExtendedProperty");
  property.add(extendedFieldUri(tag));
  property.add(XmlElement::withText(QStringLiteral("t:Value"), value));
  message.add(std::move(property));
  return {extendedFieldUri(tag), message};
}

}  // namespace

EXEnvelope copyItemsEnvelope(const QString& folderId, const QStringList& ids) {
  return transferEnvelope(QStringLiteral("CopyItem"), folderId, ids);
}

EXEnvelope moveItemsEnvelope(const QString& folderId, const QStringList& ids) {
  return transferEnvelope(QStringLiteral("MoveItem"), folderId, ids);
}

EXEnvelope deleteItemsEnvelope(const QStringList& ids, bool moveToTrash) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(
      QStringLiteral("DeleteItem"),
      {{QStringLiteral("DeleteType"), moveToTrash ? QStringLiteral("MoveToDeletedItems") : QStringLiteral("HardDelete")}});
  op.add(itemIds(ids));
  return envelope;
}

std::optional<EXEnvelope> markItemsEnvelope(const QList<MarkEntry>& entries, qint64 code, Error* error) {
  if (!isMarkCode(code)) {
    if (error) *error = ewsError(QStringLiteral("Unknown mark code %1").arg(code));
    return std::nullopt;
  }
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("UpdateItem"), {{QStringLiteral("MessageDisposition"), QStringLiteral("SaveOnly")},
                                                                        {QStringLiteral("ConflictResolution"), QStringLiteral("AlwaysOverwrite")}});
  XmlElement changes;
  changes.name = QStringLiteral("ItemChanges");
  for (const MarkEntry& entry : entries) {
    XmlElement id = XmlElement::withAttribute(QStringLiteral("t:ItemId"), QStringLiteral("Id"), entry.first);
    id.attributes.append({QStringLiteral("ChangeKey"), entry.second});
    auto [field, message] = markChange(code);
    XmlElement set;
    set.name = QStringLiteral("t:SetItemField");
    set.add(std::move(field));
    set.add(std::move(message));
    XmlElement change;
    change.name = QStringLiteral("t:ItemChange");
    change.add(std::move(id));
    change.add(named(QStringLiteral("t:Updates"), std::move(set)));
    changes.add(std::move(change));
  }
  op.add(std::move(changes));
  return envelope;
}

std::optional<ResponseMessage> soleFailedMessage(const EwsOutcome& out, qsizetype inputs) {
  if (!out.error || inputs != 1 || out.answer.messages.size() != 1 || out.answer.fault ||
      out.error.userInfo.contains(QStringLiteral("OutcomeUnknown")))
    return std::nullopt;
  return out.answer.messages.first();
}

std::optional<QList<EwsItemOutcome>> batchOutcomes(const EwsOutcome& out, qsizetype inputs, Error* error,
                                                  EwsReader::Limits limits) {
  if (const auto m = soleFailedMessage(out, inputs)) return QList<EwsItemOutcome>{{std::nullopt, m->responseCode, m->messageText}};
  Error e = out.error;
  QList<EwsItemOutcome> outcomes;
  if (!e) outcomes = readItemOutcomes(out.body, inputs, &e, limits);
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return outcomes;
}

}  // namespace skylark::ews
