// Message-structure helpers over the part tree and the header.
#include "platform/mail/QuillMessage.h"

#include "platform/foundation/TextDigest.h"
#include "platform/mail/MCOAbstractMultipart.h"

namespace skylark::quill {

namespace {

// Parts with an empty id are passed over, so two parts that both lack one never count as the same.
bool hasUniqueId(const QList<MCOPartPtr>& parts, const QString& id) {
  for (const MCOPartPtr& p : parts)
    if (p && !p->uniqueID().isEmpty() && p->uniqueID() == id) return true;
  return false;
}

void collect(const MCOAbstractMultipart& multipart, const QString& type, QList<MCOPartPtr>& out, int depth) {
  // The parser already bounds its trees; the cap keeps a hand-made cycle from recursing forever.
  if (depth > 200) return;
  for (const MCOPartPtr& sub : multipart.parts()) {
    if (!sub) continue;
    if (sub->partType() == MCOPartType::Multipart) {
      // The cast relies on the part type alone: whatever reports Multipart must derive from
      // MCOAbstractMultipart. Other parts, attached messages among them, are compared as leaves
      // and not entered.
      collect(static_cast<const MCOAbstractMultipart&>(*sub), type, out, depth + 1);
    } else if (!sub->mimeType().isEmpty() && sub->mimeType().toLower() == type) {
      out.append(sub);
    }
  }
}

}  // namespace

bool PartIsInAttachments(const MCOAbstractMessage& message, const MCOPartPtr& part) {
  if (!part || part->uniqueID().isEmpty()) return false;
  return hasUniqueId(message.attachments(), part->uniqueID()) ||
         hasUniqueId(message.htmlInlineAttachments(), part->uniqueID());
}

MCOPartPtr mainPartAvaible(const MCOAbstractMessage& message) { return message.mainPart(); }

QList<MCOPartPtr> CalendarParts(const MCOAbstractMessage& message) {
  return Parts(mainPartAvaible(message), QStringLiteral("text/calendar"));
}

// Lower-cases the wanted type once, since collect compares it with lower-cased part types. A null
// part gives an empty list, which also covers messages without a tree.
QList<MCOPartPtr> Parts(const MCOPartPtr& part, const QString& forMime) {
  QList<MCOPartPtr> out;
  if (!part || part->partType() != MCOPartType::Multipart) return out;
  collect(static_cast<const MCOAbstractMultipart&>(*part), forMime.toLower(), out, 0);
  return out;
}

QString allHeaderString(const MCOMessageHeader& header) { return header.description(); }

// Depends on nothing but the header text, so the same header gives the same id each time. Changing
// what description() writes would therefore change the ids of messages already seen.
std::optional<QString> alternativeMessageId(const MCOMessageHeader& header) {
  const QString text = allHeaderString(header);
  if (text.isEmpty()) return std::nullopt;
  return returnMD5Hash(text) + QLatin1Char('@') + QLatin1String(kGeneratedMessageIdSuffix);
}

}  // namespace skylark::quill
