/*
 * Maps a reply code to the response element and message disposition it needs, then wraps that
 * element in a single CreateItem. The element carries the HTML body first and the reference to the
 * meeting after it.
 */
#include "backends/exchange/ews/EwsMeetings.h"

namespace skylark::ews {

std::optional<EXEnvelope> meetingReplyEnvelope(int code, const QString& itemId, const QString& changeKey, const QString& htmlBody) {
  QString element, disposition;
  switch (code) {
    case kMeetingAccept: element = QStringLiteral("t:AcceptItem"), disposition = QStringLiteral("SendOnly"); break;
    case kMeetingDecline: element = QStringLiteral("t:DeclineItem"), disposition = QStringLiteral("SendOnly"); break;
    // A tentative answer keeps a copy on the server, the others do not.
    case kMeetingTentative: element = QStringLiteral("t:TentativelyAcceptItem"), disposition = QStringLiteral("SendAndSaveCopy"); break;
    // The code is a plain int, so a value such as 0 or 4 ends here before an envelope exists;
    // callers must test the optional.
    default: return std::nullopt;
  }
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("CreateItem"), {{QStringLiteral("MessageDisposition"), disposition}});
  XmlElement reply;
  reply.name = element;
  XmlElement body = XmlElement::withText(QStringLiteral("t:Body"), htmlBody);
  body.attributes.append({QStringLiteral("BodyType"), QStringLiteral("HTML")});
  reply.add(std::move(body));
  XmlElement reference = XmlElement::withAttribute(QStringLiteral("t:ReferenceItemId"), QStringLiteral("Id"), itemId);
  // A server that no longer accepts this key refuses the reply with a code that
  // EwsMeetingReply::staleKey() recognises.
  reference.attributes.append({QStringLiteral("ChangeKey"), changeKey});
  reply.add(std::move(reference));
  op.add(named(QStringLiteral("Items"), std::move(reply)));
  return envelope;
}

}  // namespace skylark::ews
