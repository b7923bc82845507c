// The signature block of a composed body and the detail's entry points into the display HTML.
#include <QString>

#include <atomic>

#include "model/DetailPorts.h"
#include "model/DisplayHtml.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/MailHtml.h"

namespace skylark {

// The counter is one atomic shared by the whole process, so two details never get the same number,
// whichever threads ask. The first revision given is 1.
quint64 LightModelExtension::nextRevision() {
  static std::atomic<quint64> counter{0};
  return ++counter;
}

// A subject of 31 characters is shown as its first 30 and "..."; one of exactly 30 stays whole.
// Both texts go through a single arg call, so a "%1" or "%2" inside the subject is not replaced.
QString LightModelExtension::description() const {
  QString subject = subjectExt();
  if (subject.size() > 30) subject = subject.left(30) + QStringLiteral("...");
  return QStringLiteral("%1 [%2]").arg(messageId.get(), subject);
}

QString LightModelExtension::ContentSignId() const {
  return QStringLiteral("quill_sign_") + signId.get().value_or(QString());
}

// The record is held weakly: once it is gone the settings are asked with a null account. Empty
// when the account's useSignature is off or when there is no default signature.
QString LightModelExtension::ContentSignRaw(const QString& mail) const {
  const LightModelPtr record = lm.get().lock();
  const AccountPtr account = record ? record->acc() : nullptr;
  const std::shared_ptr<DetailSettings> settings = DetailSettings::get();
  if (!settings->composeSettings(account).useSignature) return {};
  return settings->defaultSignatureRaw(account, mail).value_or(QString());
}

// The id is escaped because it lands in an attribute, while the signature goes in unescaped as
// HTML.
QString LightModelExtension::ContentSign(const QString& mail) const {
  return QStringLiteral("<div id=\"%1\" class=\"quill_sign\">%2</div>").arg(quill::HtmlEscaped(ContentSignId()), ContentSignRaw(mail));
}

// Carries the same id as ContentSign, so both forms name the same block.
QString LightModelExtension::ContentSignVoid(const QString&) const {
  return QStringLiteral("<div id=\"%1\" class=\"quill_sign\"></div>").arg(quill::HtmlEscaped(ContentSignId()));
}

QString LightModelExtension::ContentNew(const QString& mail) const { return QStringLiteral("<br />") + ContentSign(mail); }

QString LightModelExtension::ContentEditor(bool pure) const { return ContentBase(pure); }

QString LightModelExtension::ContentBase(bool pure) const {
  return NSStringMail::ContentBase(htmlBody.get(), plainBody.get().value_or(QString()), pure);
}

// While the record lives, its attachments and expanded state win over the detail's own fields,
// which only stand in once it is gone.
QString LightModelExtension::Contentx() const {
  const LightModelPtr record = lm.get().lock();
  const QList<AttachmentPtr> parts = record ? record->attachments() : attachments.get().value_or(QList<AttachmentPtr>());
  const bool expand = record ? record->isExpanded() : isExpanded.load();
  return NSStringMail::Contentx(htmlBody.get(), plainBody.get().value_or(QString()), parts, expand,
                                replyTo.get().value_or(QList<AddressPtr>()), reference.get().value_or(QStringList()));
}

QString LightModelExtension::ContentRaw() const {
  return NSStringMail::ContentRaw(htmlBody.get(), plainBody.get().value_or(QString()), nullptr);
}

qint64 LightModelExtension::Crypto(const MCOMessageParser& parser) { return DetailSettings::get()->cryptoCode(parser); }

}  // namespace skylark
