// The detail builder the records use.
#include "model/MessageDetails.h"

#include "model/DisplayHtml.h"
#include "model/ImapDetailBuilder.h"
#include "model/LightModelExtension.h"
#include "model/Rfc822DetailBuilder.h"

namespace skylark {

// Connects the records' detail builder interface to the functions that do the building. Installing
// takes a copy of the current services, fills in only the builder and puts the whole set back, so
// the other services stay as they were in that copy; a builder already present is kept. After
// that, calls through the interface go straight on to the RFC 822, IMAP or HTML code, and no state
// is held here.
void MessageDetails::installIfMissing(const InstallKey& key) {
  ModelServices services = ModelServices::get();
  if (services.details) return;
  services.details = std::make_shared<MessageDetails>();
  ModelServices::install(key, std::move(services));
}

DetailPtr MessageDetails::initWitCore2Message(const QByteArray& data, const QString& uidl, const LightModelPtr& lm, bool eml) {
  return BuildRfc822Detail(data, uidl, lm, eml);
}

// The folder stays unnamed because the IMAP builder needs only the message and the record.
DetailPtr MessageDetails::initWithMCOImapMessage(const MCOIMAPMessage& message, const FolderPtr&, const LightModelPtr& lm) {
  return BuildImapDetail(message, lm);
}

bool MessageDetails::Extend(const QByteArray& data, const LightModelPtr& lm, qint64 cryptoSign, const QStringList& mimetoRemove) {
  return ExtendDetail(data, lm, cryptoSign, mimetoRemove);
}

QString MessageDetails::Contentx(const std::optional<QString>& html, const QString& plain,
                                 const QList<AttachmentPtr>& attachments, bool expand, const QList<AddressPtr>& replyTo,
                                 const QStringList& reference) {
  return NSStringMail::Contentx(html, plain, attachments, expand, replyTo, reference);
}

QString MessageDetails::ContentBase(const std::optional<QString>& html, const QString& plain) {
  return NSStringMail::ContentBase(html, plain);
}

// With a whole detail, the detail makes the HTML itself; the overloads above work from separate
// parts.
QString MessageDetails::Contentx(const LightModelExtension& detail) { return detail.Contentx(); }

QString MessageDetails::ContentBase(const LightModelExtension& detail) { return detail.ContentBase(); }

}  // namespace skylark
