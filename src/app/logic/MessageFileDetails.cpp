// Details of messages read from files.
#include "app/logic/MessageFileDetails.h"

#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapRecordBuilder.h"
#include "core/HtmlText.h"
#include "core/QuillHtml.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MCOBodyRendering.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/MCOIMAPMessage.h"

namespace skylark {

namespace {

// Parts referenced from the HTML by "cid:" are inline, every other part an attachment proper;
// the bytes are kept on the record, as the file they came from may go away.
QList<AttachmentPtr> attachmentsOf(const MCOMessageParser& parser, const QString& html, const LightModelPtr& lm) {
  QList<AttachmentPtr> out;
  for (const MCOPartPtr& part : ImapAttachments::PartList(parser)) {
    if (!part) continue;
    AttachmentPtr a = AttachmentModel::init();
    a->setLm(lm);
    const QString contentId = part->contentID();
    const QByteArray data = part->data();
    a->setContentId(contentId);
    a->setData(data);
    // The size is that of the decoded bytes held here, so it agrees with the data set just above.
    a->setSize(data.size());
    a->setContentype(part->mimeType());
    a->setPartId(part->partID());
    // The name falls back step by step: the part's own file name, its content id, "calendar.vcs"
    // for a text/calendar part, then "Unknown Name". An unnamed image with content id "logo1" is
    // therefore called "logo1".
    QString name = part->filename();
    if (name.isEmpty()) name = contentId;
    if (name.isEmpty() && a->contentype() == QLatin1String("text/calendar")) name = QStringLiteral("calendar.vcs");
    if (name.isEmpty()) name = QStringLiteral("Unknown Name");
    a->setFileName(name);
    // The test for an empty id is needed: without it a part with no content id would be looked up
    // as a bare "cid:" and count as inline in any HTML that has a single inline picture.
    const bool referenced = !contentId.isEmpty() && html.contains(QStringLiteral("cid:") + contentId);
    a->setInternalx(referenced ? 1 : 0);
    a->setPath(QString());
    out << a;
  }
  return out;
}

}  // namespace

void MessageFileDetails::installIfMissing() {
  ModelServices services = ModelServices::get();
  // A builder that is already there stays. Otherwise the whole set of services is taken, given
  // this one entry and installed again, which keeps the other services as they were.
  if (services.details) return;
  services.details = std::make_shared<MessageFileDetails>();
  ModelServices::install(std::move(services));
}

DetailPtr MessageFileDetails::initWitCore2Message(const QByteArray& data, const QString& uidl, const LightModelPtr& lm,
                                                  bool eml) {
  if (!lm || data.isEmpty()) return nullptr;
  const auto parser = MCOMessageParser::messageParserWithData(data);
  const auto header = parser ? parser->header() : nullptr;
  // Bytes with no header line at all are not a message (a picture renamed ".eml").
  if (!header || header->rawFields().isEmpty()) return nullptr;

  // The header fields are filed as for a fetched message's header, then bound to this record.
  MCOIMAPMessage headerOnly;
  headerOnly.setHeader(header);
  const AccountPtr account = lm->acc();
  const LightModelPtr filed = ImapRecordBuilder::recordFor(headerOnly, account, true);
  if (!filed) return nullptr;
  // The detail is taken from the temporary record and pointed at the caller's, which is the one
  // that goes on living. Of the temporary record's own fields only the sender date is copied
  // across below.
  const DetailPtr d = filed->extReal();
  d->lm.set(lm);
  d->isEml.store(eml);
  if (d->messageId.get().isEmpty()) d->messageId.set(uidl);
  lm->setSenderDate(filed->senderDate());

  const std::optional<QString>& plain = parser->plainBody();
  const QString& html = parser->htmlBodyRendering();
  d->plainBody.set(plain);
  d->htmlBody.set(html.isEmpty() ? std::nullopt : std::optional<QString>(html));
  QString excerpt;
  // HTML comes first for the excerpt; the plain body is used when there is no HTML or when its
  // flattened text gives an empty excerpt.
  if (!html.isEmpty()) excerpt = quill::CalculateExcerpt(quill::flattenHtml(html, false, false));
  if (excerpt.isEmpty() && plain && !plain->isEmpty()) excerpt = quill::CalculateExcerptPlainBody(*plain);
  d->_excerpt.set(excerpt);
  d->rfcData.set(data);
  const QList<AttachmentPtr> parts = attachmentsOf(*parser, html, lm);
  d->attachments.set(parts);
  // Internal parts are not counted: three parts with one internal among them give 2, although all
  // three are in the detail's list.
  qint64 proper = 0;
  for (const AttachmentPtr& a : parts) proper += a->IsInternal() ? 0 : 1;
  lm->setAttachmentCount(proper);
  return d;
}

QString MessageFileDetails::ContentBase(const std::optional<QString>& html, const QString& plain) {
  return html && !html->isEmpty() ? *html : MCOBodyRendering::htmlFromPlainText(plain);
}

QString MessageFileDetails::Contentx(const std::optional<QString>& html, const QString& plain, const QList<AttachmentPtr>&,
                                     bool, const QList<AddressPtr>&, const QStringList&) {
  // The attachments, the expand flag, the reply addresses and the references have no effect here:
  // the result is the bare body.
  return ContentBase(html, plain);
}

QString MessageFileDetails::ContentBase(const LightModelExtension& detail) {
  // A missing plain body is passed on as an empty string, so a message with neither body still
  // goes through the plain text conversion.
  return ContentBase(detail.htmlBody.get(), detail.plainBody.get().value_or(QString()));
}

QString MessageFileDetails::Contentx(const LightModelExtension& detail) { return ContentBase(detail); }

}  // namespace skylark
