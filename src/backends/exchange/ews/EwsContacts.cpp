#include "backends/exchange/ews/EwsContacts.h"

#include "backends/exchange/ews/EwsChanges.h"
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsNames.h"
#include "backends/exchange/ews/EwsReader.h"

namespace skylark::ews {

EXEnvelope getContactsEnvelope(const QStringList& ids) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("GetItem"));
  XmlElement shape;
  shape.name = QStringLiteral("ItemShape");
  shape.add(XmlElement::withText(QStringLiteral("t:BaseShape"), QStringLiteral("AllProperties")));
  op.add(std::move(shape));
  op.add(itemIds(ids));
  return envelope;
}

namespace {

QString cut(const QString& text) { return text.size() > kMaxContactText ? text.left(kMaxContactText) : text.trimmed(); }

// An address entry as a contact holds it: a bare address or "SMTP:"-prefixed; others (an X.500
// name of the company's directory) carry no address to write to.
QString smtpOf(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1String("smtp:"), Qt::CaseInsensitive)) text = text.mid(5);
  if (text.size() > kMaxContactText || !text.contains(QLatin1Char('@')) || text.contains(QLatin1Char(' '))) return {};
  return text;
}

// By depth: a response message holds its code and "m:Items", whose child is the item, whose
// children are the fields; "t:EmailAddresses" holds the "t:Entry" elements.
class ContactsHandler : public EwsXmlHandler {
 public:
  QList<EwsContactOutcome> outcomes;

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attributes) override {
    ++depth_;
    if (!message_ && ns == kMessagesNs && local == QLatin1String("GetItemResponseMessage")) {
      message_ = depth_;
      current_ = EwsContactOutcome{};
      itemDepth_ = 0;
    } else if (message_ && !itemDepth_ && depth_ == message_ + 2 && ns == kTypesNs) {
      const int kind = exItemKind(ns, local);
      itemDepth_ = depth_;
      item_ = EXContactItem{};
      item_.kind = kind;
    } else if (itemDepth_ && depth_ == itemDepth_ + 1 && local == QLatin1String("ItemId")) {
      item_.id = attributes.value(u"Id");
    }
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    if (message_ && depth_ == message_ + 1 && ns == kMessagesNs && local == QLatin1String("ResponseCode")) {
      current_.responseCode = text.trimmed();
    } else if (itemDepth_ && depth_ == itemDepth_ + 1) {
      if (local == QLatin1String("DisplayName")) item_.displayName = cut(text);
      else if (local == QLatin1String("GivenName")) item_.givenName = cut(text);
      else if (local == QLatin1String("Surname")) item_.surname = cut(text);
      else if (local == QLatin1String("CompanyName")) item_.company = cut(text);
      else if (local == QLatin1String("Nickname")) item_.nickname = cut(text);
    } else if (itemDepth_ && depth_ == itemDepth_ + 2 && local == QLatin1String("Entry") && item_.mails.size() < kMaxContactMails) {
      if (const QString mail = smtpOf(text); !mail.isEmpty()) item_.mails << mail;
    } else if (itemDepth_ && depth_ == itemDepth_) {
      if (!current_.item) current_.item = item_;
      itemDepth_ = 0;
    } else if (message_ && depth_ == message_) {
      outcomes << current_;
      message_ = 0;
    }
    --depth_;
  }

 private:
  int depth_ = 0;
  int message_ = 0;
  int itemDepth_ = 0;
  EwsContactOutcome current_;
  EXContactItem item_;
};

}  // namespace

std::optional<QList<EwsContactOutcome>> getContacts(EwsTransport& transport, const QStringList& ids, Error* error) {
  if (ids.isEmpty()) return QList<EwsContactOutcome>{};
  ContactsHandler handler;
  const EwsOutcome out = transport.postStreamed(getContactsEnvelope(ids), handler);
  Error e = out.error;
  // One id asked and refused is the answer's own error: that id's outcome, not a failed request.
  if (const auto m = soleFailedMessage(out, ids.size())) return QList<EwsContactOutcome>{{std::nullopt, m->responseCode}};
  if (!e && handler.outcomes.size() != ids.size())
    e = ewsError(QStringLiteral("The server answered %1 of %2 items").arg(handler.outcomes.size()).arg(ids.size()));
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return handler.outcomes;
}

}  // namespace skylark::ews
