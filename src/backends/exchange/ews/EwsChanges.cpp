#include "backends/exchange/ews/EwsChanges.h"

#include "backends/exchange/ews/EwsNames.h"

#include <algorithm>
#include <cstring>

namespace skylark::ews {

bool isMarkCode(qint64 code) {
  switch (code) {
    case kMarkUnread: case kMarkRead: case kMarkFlag: case kMarkUnflag:
    case kMarkReplied: case kMarkUnreplied: case kMarkForwarded: case kMarkUnforwarded: return true;
    default: return false;
  }
}

namespace {

// The item ids' list written into `w`; false when one id must go the general way.
bool writeItemIds(EnvelopeWriter& w, const QStringList& ids) {
  w.markup("<ItemIds>");
  for (const QString& id : ids) {
    w.markup("<t:ItemId Id=\"");
    if (!w.value(id)) return false;
    w.markup("\"/>");
  }
  w.markup("</ItemIds>");
  return true;
}

qsizetype idsLength(const QStringList& ids) {
  qsizetype n = 0;
  for (const QString& id : ids) n += id.size() + 20;
  return n;
}

EXEnvelope transferEnvelope(const char* operation, const QString& folderId, const QStringList& ids) {
  // Written straight into one buffer; the tree is built only for an empty list or an id the
  // buffer writer refuses.
  if (!ids.isEmpty()) {
    EnvelopeWriter w(operation, folderId.size() + idsLength(ids) + 96);
    w.markup("<ToFolderId><t:FolderId Id=\"");
    bool written = w.value(folderId);
    w.markup("\"/></ToFolderId>");
    if (written && writeItemIds(w, ids)) {
      w.markup("<ReturnNewItemIds>true</ReturnNewItemIds>");
      return w.take();
    }
  }
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QString::fromLatin1(operation));
  op.add(named(QStringLiteral("ToFolderId"), folderReference(folderId, false)));
  op.add(itemIds(ids));
  // The copies' and moved items' new ids come back, so the target need not be read again.
  op.add(XmlElement::withText(QStringLiteral("ReturnNewItemIds"), QStringLiteral("true")));
  return envelope;
}

// Reads the items of a FindItem answer: every item element of the root folder's list.
class FoundItemsHandler : public EwsXmlHandler {
 public:
  QList<EXItem> items;
  QString responseCode, messageText;

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    if (itemsDepth_ && depth_ == itemsDepth_ + 1) {
      kind_ = exItemKind(ns, local);
      builder_.begin(kind_);
    } else if (itemsDepth_ && depth_ > itemsDepth_ + 1 && kind_ != kExItemNone) {
      builder_.start(depth_ - itemsDepth_ - 1, ns, local, attrs);
    } else if (!itemsDepth_ && local == QLatin1String("Items") && ns != kMessagesNs) {
      itemsDepth_ = depth_;
    }
  }
  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    if (itemsDepth_ && depth_ > itemsDepth_ + 1 && kind_ != kExItemNone) {
      builder_.end(depth_ - itemsDepth_ - 1, ns, local, text);
    } else if (itemsDepth_ && depth_ == itemsDepth_ + 1) {
      if (kind_ != kExItemNone && items.size() < kMaxFound) items.append(builder_.take());
      kind_ = kExItemNone;
    } else if (itemsDepth_ && depth_ == itemsDepth_) {
      itemsDepth_ = 0;
    } else if (ns == kMessagesNs && local == QLatin1String("ResponseCode")) {
      responseCode = text.trimmed();
    } else if (ns == kMessagesNs && local == QLatin1String("MessageText")) {
      messageText = text.trimmed();
    }
    --depth_;
  }
  static constexpr qsizetype kMaxFound = 1000;

 private:
  int depth_ = 0, itemsDepth_ = 0;
  int kind_ = kExItemNone;
  EXItemBuilder builder_;
};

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

// The field and new value of a mark code, as markChange's elements are written.
const char* markChangeBytes(qint64 code) {
  switch (code) {
    case kMarkUnread: return "<t:FieldURI FieldURI=\"message:IsRead\"/><t:Message><t:IsRead>false</t:IsRead></t:Message>";
    case kMarkRead: return "<t:FieldURI FieldURI=\"message:IsRead\"/><t:Message><t:IsRead>true</t:IsRead></t:Message>";
#define SKYLARK_EWS_MARK(tag, value)                                                                                                   \
  "<t:ExtendedFieldURI PropertyTag=\"" tag "\" PropertyType=\"Integer\"/><t:Message><t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"" tag \
  "\" PropertyType=\"Integer\"/><t:Value>" value "</t:Value></t:ExtendedProperty></t:Message>"
    case kMarkFlag: return SKYLARK_EWS_MARK("0x1090", "2");
    case kMarkUnflag: return SKYLARK_EWS_MARK("0x1090", "0");
    case kMarkReplied: return SKYLARK_EWS_MARK("0x1081", "102");
    case kMarkForwarded: return SKYLARK_EWS_MARK("0x1081", "104");
    case kMarkUnreplied:
    case kMarkUnforwarded: return SKYLARK_EWS_MARK("0x1081", "0");
#undef SKYLARK_EWS_MARK
    default: return nullptr;
  }
}

// The UpdateItem of a known code written straight into one buffer, the change's field and value
// once; none for an empty list or an id or key the buffer writer refuses.
std::optional<EXEnvelope> writtenMarks(const QList<MarkEntry>& entries, qint64 code) {
  const char* change = markChangeBytes(code);
  if (!change || entries.isEmpty()) return std::nullopt;
  const qsizetype changeSize = qsizetype(std::strlen(change));
  qsizetype size = 32;
  for (const MarkEntry& e : entries) size += e.first.size() + e.second.size() + changeSize + 120;
  EnvelopeWriter w("UpdateItem", size, {{"MessageDisposition", "SaveOnly"}, {"ConflictResolution", "AlwaysOverwrite"}});
  w.markup("<ItemChanges>");
  for (const MarkEntry& e : entries) {
    w.markup("<t:ItemChange><t:ItemId Id=\"");
    if (!w.value(e.first)) return std::nullopt;
    if (!e.second.isEmpty()) {
      w.markup("\" ChangeKey=\"");
      if (!w.value(e.second)) return std::nullopt;
    }
    w.markup("\"/><t:Updates><t:SetItemField>").markup(change).markup("</t:SetItemField></t:Updates></t:ItemChange>");
  }
  w.markup("</ItemChanges>");
  return w.take();
}

}  // namespace

EXEnvelope copyItemsEnvelope(const QString& folderId, const QStringList& ids) {
  return transferEnvelope("CopyItem", folderId, ids);
}

EXEnvelope moveItemsEnvelope(const QString& folderId, const QStringList& ids) {
  return transferEnvelope("MoveItem", folderId, ids);
}

EXEnvelope deleteItemsEnvelope(const QStringList& ids, bool moveToTrash) {
  if (!ids.isEmpty()) {
    EnvelopeWriter w("DeleteItem", idsLength(ids) + 32, {{"DeleteType", moveToTrash ? "MoveToDeletedItems" : "HardDelete"}});
    if (writeItemIds(w, ids)) return w.take();
  }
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
  if (std::optional<EXEnvelope> written = writtenMarks(entries, code)) return written;
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("UpdateItem"), {{QStringLiteral("MessageDisposition"), QStringLiteral("SaveOnly")},
                                                                        {QStringLiteral("ConflictResolution"), QStringLiteral("AlwaysOverwrite")}});
  XmlElement changes;
  changes.name = QStringLiteral("ItemChanges");
  for (const MarkEntry& entry : entries) {
    XmlElement id = XmlElement::withAttribute(QStringLiteral("t:ItemId"), QStringLiteral("Id"), entry.first);
    // Without a known change key the id goes alone: AlwaysOverwrite takes it so.
    if (!entry.second.isEmpty()) id.attributes.append({QStringLiteral("ChangeKey"), entry.second});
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

EXEnvelope findItemsByMessageIdEnvelope(const QString& folderId, const QStringList& messageIds, bool distinguished) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("FindItem"), {{QStringLiteral("Traversal"), QStringLiteral("Shallow")}});
  XmlElement shape;
  shape.name = QStringLiteral("ItemShape");
  shape.add(baseShape(0));
  XmlElement properties;
  properties.name = QStringLiteral("t:AdditionalProperties");
  properties.add(fieldUri(QStringLiteral("message:InternetMessageId")));
  shape.add(std::move(properties));
  op.add(std::move(shape));
  XmlElement view = XmlElement::withAttribute(QStringLiteral("IndexedPageItemView"), QStringLiteral("MaxEntriesReturned"),
                                              QString::number(std::max<qsizetype>(1, messageIds.size() * 2)));
  view.attributes.append({QStringLiteral("Offset"), QStringLiteral("0")});
  view.attributes.append({QStringLiteral("BasePoint"), QStringLiteral("Beginning")});
  op.add(std::move(view));
  XmlElement any;
  any.name = QStringLiteral("t:Or");
  for (const QString& id : messageIds) {
    XmlElement equal;
    equal.name = QStringLiteral("t:IsEqualTo");
    equal.add(fieldUri(QStringLiteral("message:InternetMessageId")));
    XmlElement constant = XmlElement::withAttribute(QStringLiteral("t:Constant"), QStringLiteral("Value"),
                                                    QLatin1Char('<') + id + QLatin1Char('>'));
    equal.add(named(QStringLiteral("t:FieldURIOrConstant"), std::move(constant)));
    any.add(std::move(equal));
  }
  op.add(named(QStringLiteral("Restriction"), std::move(any)));
  op.add(named(QStringLiteral("ParentFolderIds"), folderReference(folderId, distinguished)));
  return envelope;
}

std::optional<QList<EXItem>> readFoundItems(const EwsOutcome& out, Error* error) {
  Error e = out.error;
  FoundItemsHandler handler;
  if (!e) {
    EwsReader reader(handler);
    e = reader.feed(out.body.constData(), out.body.size());
    if (!e) e = reader.finish();
  }
  if (!e && handler.responseCode != QLatin1String("NoError"))
    e = ewsError(handler.messageText.isEmpty() ? QStringLiteral("The server did not search the folder") : handler.messageText,
                 {{QStringLiteral("ResponseCode"), handler.responseCode}});
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return handler.items;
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

std::optional<QList<EwsItemOutcome>> batchOutcomes(const EwsOutcome& out, qsizetype inputs, Error* error, ItemOutcomesReader& heard) {
  if (const auto m = soleFailedMessage(out, inputs)) return QList<EwsItemOutcome>{{std::nullopt, m->responseCode, m->messageText}};
  Error e = out.error;
  QList<EwsItemOutcome> outcomes;
  if (!e) outcomes = heard.take(inputs, &e);
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return outcomes;
}

}  // namespace skylark::ews
