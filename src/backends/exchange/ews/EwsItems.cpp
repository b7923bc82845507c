/*
 * Builds the GetItem requests and turns their answers into one outcome per requested id.
 * ItemOutcomesReader::Handler follows the response messages by depth and hands each known item's
 * elements to an EXItemBuilder, which fills the record. Given a directory, it sends MIME text to a
 * Base64ContentSink instead and joins the result to the item when the item closes. Whether an
 * answer was streamed or read whole, its outcomes pass through checkedOutcomes before a caller
 * sees them.
 */
#include "backends/exchange/ews/EwsItems.h"

#include "backends/exchange/ews/EwsContent.h"

#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsNames.h"
#include "core/Datex.h"

#include <QHash>

namespace skylark::ews {

// Compares names without regard to case and, except for tasks, ignores the namespace. An unlisted
// name such as PostItem gives kExItemNone, and the handler then skips that element's content.
int exItemKind(const QString& ns, const QString& local) {
  static const std::pair<QLatin1String, int> kinds[] = {{QLatin1String("message"), kExItemMessage},
                                                        {QLatin1String("item"), kExItemItem},
                                                        {QLatin1String("calendaritem"), kExItemCalendarItem},
                                                        {QLatin1String("contact"), kExItemContact},
                                                        {QLatin1String("distributionlist"), kExItemDistributionList},
                                                        {QLatin1String("meetingmessage"), kExItemMeetingMessage},
                                                        {QLatin1String("meetingrequest"), kExItemMeetingRequest},
                                                        {QLatin1String("meetingresponse"), kExItemMeetingResponse},
                                                        {QLatin1String("meetingcancellation"), kExItemMeetingCancellation}};
  if (local.compare(QLatin1String("task"), Qt::CaseInsensitive) == 0) return ns == kTypesNs ? kExItemTask : kExItemNone;
  for (const auto& [name, kind] : kinds)
    if (local.compare(name, Qt::CaseInsensitive) == 0) return kind;
  return kExItemNone;
}

// Depends on the numeric order of the kind constants: a kind outside the range from kExItemItem to
// kExItemMeetingCancellation is refused, and contacts and tasks are refused wherever they fall.
// Check this when adding or renumbering a kind.
bool isMimeValidKind(int kind) {
  return kind != kExItemNone && kind != kExItemContact && kind != kExItemTask && kind >= kExItemItem &&
         kind <= kExItemMeetingCancellation;
}

namespace {

std::optional<QDateTime> dateOf(const QString& text) { return Datex::sharedDate().ExchangeDate(text.trimmed()); }

// Each bracket is removed on its own, so "<a@b>" and "<a@b" both give "a@b".
QString withoutBrackets(QString id) {
  if (id.startsWith(u'<')) id.remove(0, 1);
  if (id.endsWith(u'>')) id.chop(1);
  return id;
}

}  // namespace

void EXItemBuilder::begin(int kind) {
  item_ = EXItem{};
  beginInto(kind, &item_);
}

// Fills the caller's record without clearing it, so fields the answer doesn't name keep their
// values. The target must stay alive until the last end() or take(). A propertyChildren_ of -1
// means that no extended property is open.
void EXItemBuilder::beginInto(int kind, EXItem* target) {
  into_ = target;
  into_->itemType = kind;
  propertyChildren_ = -1;
}

// Depth is relative to the item: 1 is a direct child, 2 a child of that. Ids are taken at depth 1
// only, so one nested deeper cannot replace the item's own.
void EXItemBuilder::start(int depth, const XmlName& ns, const XmlName& local, const XmlAttributes& attributes) {
  if (depth == 1 && local == XmlId::ItemId) {
    into_->idx = attributes.value(XmlId::Id);
    into_->changeKey = attributes.value(XmlId::ChangeKey);
  } else if (depth == 1 && local == XmlId::AssociatedCalendarItemId) {
    into_->calendarItemId = attributes.value(XmlId::Id);
    into_->calendarChangeKey = attributes.value(XmlId::ChangeKey);
  } else if (depth == 1 && ns == XmlId::typesNs && local == XmlId::ExtendedProperty) {
    // Opens the property with a count of 0 and clears what the last one left, so a property
    // without a value cannot take over its predecessor's.
    propertyChildren_ = 0;
    propertyTag_.clear();
    propertyValue_.clear();
    propertyTagFirst_ = false;
  } else if (depth == 2 && propertyChildren_ >= 0) {  // a child of the extended property
    ++propertyChildren_;
    // Only the first child can supply the tag; a field reference in any later place leaves
    // propertyTagFirst_ false and the property is ignored.
    if (propertyChildren_ == 1 && ns == XmlId::typesNs && local == XmlId::ExtendedFieldURI &&
        attributes.contains(XmlId::PropertyTag)) {
      propertyTagFirst_ = true;
      propertyTag_ = attributes.value(XmlId::PropertyTag);
    }
  }
}

void EXItemBuilder::end(int depth, const XmlName& ns, const XmlName& local, const QString& text) {
  // The field reference closes while the count is 1 and the value while it is 2, so only the
  // second child's text is stored. Outside a property the count is -1 and nothing matches.
  if (depth == 2 && propertyChildren_ == 2) propertyValue_ = text.trimmed();
  if (depth != 1) return;
  switch (local.id) {
    case XmlId::DateTimeReceived: into_->dateRcv = dateOf(text); return;
    case XmlId::DateTimeSent: into_->dateSent = dateOf(text); return;
    case XmlId::InternetMessageId: into_->messageId = withoutBrackets(text); return;
    case XmlId::Subject: into_->subject = text; return;
    // Reached only when the content was not streamed. Qt's decoder skips characters outside the
    // base64 alphabet, so line breaks in the text do no harm.
    case XmlId::MimeContent: into_->mimeContent = QByteArray::fromBase64(text.toLatin1()); return;
    case XmlId::Start:
      if (ns == XmlId::typesNs) into_->startDate = dateOf(text);
      return;
    case XmlId::End:
      if (ns == XmlId::typesNs) into_->endDate = dateOf(text);
      return;
    case XmlId::MyResponseType: into_->myResponseType = text.trimmed(); return;
    // Can turn the flag on but not off: a record passed to beginInto as read stays read even if
    // the server says "false".
    case XmlId::IsRead: into_->isRead = into_->isRead || text == QLatin1String("true"); return;
    case XmlId::Importance:
      // The numbers do not rise with importance: Normal is 0, Low 1 and High 2. Any other word
      // leaves the field as it was.
      if (text == QLatin1String("Low")) into_->importance = 1;
      else if (text == QLatin1String("Normal")) into_->importance = 0;
      else if (text == QLatin1String("High")) into_->importance = 2;
      return;
    default: break;
  }
  if (ns == XmlId::typesNs && local == XmlId::ExtendedProperty) {
    // Exactly two children: the field reference with its tag, then the value in decimal.
    bool ok = false;
    // An empty or non-decimal value clears ok, and the property is then dropped.
    const qint64 value = propertyValue_.toLongLong(&ok);
    if (propertyChildren_ == 2 && propertyTagFirst_ && ok) {
      // Tags are compared as text, so they must be spelled just as the request builders below
      // write them.
      if (propertyTag_ == QLatin1String("0x1090")) into_->flagStatus = quint64(value);
      else if (propertyTag_ == QLatin1String("0x1081")) {
        // The property holds a single value, so one answer marks an item as replied (102 or 103)
        // or as forwarded (104), not both. Other values set neither.
        if (value == 102 || value == 103) into_->isReplied = true;
        if (value == 104) into_->isForwarded = true;
      }
    }
    propertyChildren_ = -1;
  }
}

// The builder is begun again before its next item, so the moved-from record is not reset here.
EXItem EXItemBuilder::take() { return std::move(*into_); }

XmlElement itemIds(const QStringList& ids) { return idList(QStringLiteral("ItemIds"), QStringLiteral("t:ItemId"), ids); }

// Asking for the type Integer is what makes the value arrive as the decimal text that
// EXItemBuilder::end parses.
XmlElement extendedFieldUri(const QString& tag) {
  XmlElement e = XmlElement::withAttribute(QStringLiteral("t:ExtendedFieldURI"), QStringLiteral("PropertyTag"), tag);
  e.attributes.append({QStringLiteral("PropertyType"), QStringLiteral("Integer")});
  return e;
}

XmlElement fieldUri(const QString& name) {
  return XmlElement::withAttribute(QStringLiteral("t:FieldURI"), QStringLiteral("FieldURI"), name);
}

// The response messages of a GetItem in order, each with the items of its m:Items.
struct ItemOutcomesReader::Handler final : public EwsXmlHandler {
  // With an empty directory nothing is streamed, and the builder decodes the MIME text in memory.
  explicit Handler(QString directory = {}) : directory_(std::move(directory)) {}
  QList<EwsItemOutcome> outcomes;
  Error failed;

  // Expects startElement to have counted the element already, hence the item's depth plus one.
  // After a failed sink no further content is streamed.
  bool streamsText(const XmlName&, const XmlName& local) override {
    if (directory_.isEmpty() || failed || !itemsDepth_ || kind_ == kExItemNone || depth_ != itemsDepth_ + 2 ||
        local != QLatin1String("MimeContent"))
      return false;
    sink_ = std::make_unique<Base64ContentSink>(directory_);
    return true;
  }
  Error takeText(const char* data, qsizetype size) override { return sink_ ? sink_->take(data, size) : Error{}; }

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    if (ns == kMessagesNs && attrs.contains(QStringLiteral("ResponseClass")) && !messageDepth_) {
      messageDepth_ = depth_;
      outcomes.append(EwsItemOutcome{});
      return;
    }
    if (!messageDepth_) return;
    if (depth_ == messageDepth_ + 1 && ns == kMessagesNs && local == QLatin1String("Items")) itemsDepth_ = depth_;
    else if (itemsDepth_ && depth_ == itemsDepth_ + 1) {
      kind_ = exItemKind(ns, local);
      // Also begun for an unknown kind, but then no child is passed on and take() is not called.
      builder_.begin(kind_);
    } else if (itemsDepth_ && depth_ > itemsDepth_ + 1 && kind_ != kExItemNone) {
      // Turns the absolute depth into the builder's: with m:Items at 6 and the item at 7, a
      // Subject at 8 becomes 8 - 6 - 1 = 1.
      builder_.start(depth_ - itemsDepth_ - 1, ns, local, attrs);
    }
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    if (messageDepth_ && depth_ == messageDepth_ + 1 && ns == kMessagesNs) {
      if (local == QLatin1String("ResponseCode")) outcomes.last().responseCode = text.trimmed();
      else if (local == QLatin1String("MessageText")) outcomes.last().messageText = text.trimmed();
      else if (local == QLatin1String("Items")) itemsDepth_ = 0;
    } else if (sink_ && depth_ == itemsDepth_ + 2 && local == QLatin1String("MimeContent")) {
      // This branch must stay ahead of the builder's, which would otherwise decode the element's
      // text into mimeContent as well. The first sink error is kept until checkedOutcomes reports
      // it.
      if (Error e = sink_->finish(); e && !failed) failed = e;
      // Parked until the item closes, because only then does the outcome have a record to attach
      // it to.
      streamed_ = std::move(sink_);
    } else if (itemsDepth_ && depth_ > itemsDepth_ + 1 && kind_ != kExItemNone) {
      builder_.end(depth_ - itemsDepth_ - 1, ns, local, text);
    } else if (itemsDepth_ && depth_ == itemsDepth_ + 1) {
      // One item per response message: the first known one is the id's.
      if (kind_ != kExItemNone && !outcomes.last().item) {
        outcomes.last().item = builder_.take();
        // The sink's file is preferred; without one, the decoded bytes are taken from its memory.
        if (streamed_ && streamed_->file()) outcomes.last().item->mimeFile = streamed_->file();
        else if (streamed_) outcomes.last().item->mimeContent = streamed_->data();
      }
      // Dropped even when the item was not used, or its content would end up on the next item.
      streamed_.reset();
      kind_ = kExItemNone;
    }
    if (depth_ == messageDepth_) messageDepth_ = 0;
    --depth_;
  }

 private:
  QString directory_;
  // sink_ is set while a MimeContent is open, streamed_ from its end to the end of its item.
  std::unique_ptr<Base64ContentSink> sink_, streamed_;
  // Absolute depths of the open elements; 0 means that none is open.
  int depth_ = 0, messageDepth_ = 0, itemsDepth_ = 0;
  int kind_ = kExItemNone;
  EXItemBuilder builder_;
};

namespace {

// GetItem of ids only, with the MIME content when asked and the additional properties given.
EXEnvelope getItemEnvelope(const QStringList& ids, bool mime, QList<XmlElement> additional) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("GetItem"));
  XmlElement shape;
  shape.name = QStringLiteral("ItemShape");
  shape.add(baseShape(0));
  if (mime) shape.add(XmlElement::withText(QStringLiteral("t:IncludeMimeContent"), QStringLiteral("true")));
  // An empty list leaves the element out, as the schema wants at least one property inside it.
  if (!additional.isEmpty()) {
    XmlElement properties;
    properties.name = QStringLiteral("t:AdditionalProperties");
    for (XmlElement& p : additional) properties.add(std::move(p));
    shape.add(std::move(properties));
  }
  op.add(std::move(shape));
  op.add(itemIds(ids));
  return envelope;
}

}  // namespace

EXEnvelope getItemsUpdateEnvelope(const QStringList& ids, bool useExchangeFlags) {
  QList<XmlElement> properties{fieldUri(QStringLiteral("message:IsRead")), fieldUri(QStringLiteral("message:InternetMessageId"))};
  // Without these two tags the answer says nothing about flags, replies or forwards, and the
  // record keeps its initial values for them.
  if (useExchangeFlags) properties << extendedFieldUri(QStringLiteral("0x1090")) << extendedFieldUri(QStringLiteral("0x1081"));
  return getItemEnvelope(ids, false, std::move(properties));
}

EXEnvelope getItemsMimeEnvelope(const QStringList& ids, bool withState) {
  QList<XmlElement> properties;
  if (withState) {
    properties << fieldUri(QStringLiteral("message:IsRead")) << extendedFieldUri(QStringLiteral("0x1090"))
               << extendedFieldUri(QStringLiteral("0x1081"))
               // Only a meeting request has these; other items answer without them.
               << fieldUri(QStringLiteral("meetingRequest:AssociatedCalendarItemId")) << fieldUri(QStringLiteral("calendar:Start"))
               << fieldUri(QStringLiteral("calendar:End"));
  }
  return getItemEnvelope(ids, true, std::move(properties));
}

EXEnvelope getCalendarResponseEnvelope(const QStringList& ids) {
  return getItemEnvelope(ids, false, {fieldUri(QStringLiteral("calendar:MyResponseType"))});
}

namespace {

// Reports the first problem found, in this order: the read error, a sink failure, a wrong count,
// an outcome with neither item nor code. An item that failed with a code is no error here; the
// caller finds the code in its outcome. For example, two messages for three ids discard the whole
// answer.
QList<EwsItemOutcome> checkedOutcomes(ItemOutcomesReader::Handler& handler, Error e, qsizetype idsAsked, Error* error) {
  if (!e) e = handler.failed;
  if (!e && handler.outcomes.size() != idsAsked)
    e = ewsError(QStringLiteral("The server answered %1 of %2 items").arg(handler.outcomes.size()).arg(idsAsked));
  for (const EwsItemOutcome& o : handler.outcomes)
    if (!e && !o.item && o.responseCode.isEmpty()) e = ewsError(QStringLiteral("The server's answer names an item without a result"));
  if (e) {
    // The returned list is empty on failure, so a caller that needs the reason has to pass error.
    if (error) *error = e;
    return {};
  }
  return handler.outcomes;
}

}  // namespace

ItemOutcomesReader::ItemOutcomesReader(QString directory) : handler_(std::make_unique<Handler>(std::move(directory))) {}
ItemOutcomesReader::~ItemOutcomesReader() = default;
EwsXmlHandler& ItemOutcomesReader::handler() { return *handler_; }
// Brings no read error along, so a caller must deal with errors from feeding the handler itself,
// and call this only after the answer has ended.
QList<EwsItemOutcome> ItemOutcomesReader::take(qsizetype idsAsked, Error* error) {
  return checkedOutcomes(*handler_, {}, idsAsked, error);
}

QList<EwsItemOutcome> readItemOutcomes(const QByteArray& body, qsizetype idsAsked, Error* error, EwsReader::Limits limits) {
  // Made without a directory, so MIME content ends up in mimeContent, not in a file.
  ItemOutcomesReader::Handler handler;
  EwsReader reader(handler, limits);
  Error e = reader.feed(body.constData(), body.size());
  if (!e) e = reader.finish();
  return checkedOutcomes(handler, e, idsAsked, error);
}

}  // namespace skylark::ews
