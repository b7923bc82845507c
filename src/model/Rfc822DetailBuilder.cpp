// Details of RFC 822 messages and re-parses.
#include "model/Rfc822DetailBuilder.h"

#include <QDir>

#include <exception>

#include "core/HtmlText.h"
#include "core/QuillHtml.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/DetailPorts.h"
#include "model/DetailRules.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "model/PrivateFolder.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/QuillMessage.h"

namespace skylark {

namespace {

using namespace detail_rules;

// The text/calendar parts that are neither attachments nor inline parts of the message.
QList<MCOPartPtr> extraCalendarParts(const MCOMessageParser& parser) {
  QList<MCOPartPtr> out;
  for (const MCOPartPtr& p : quill::CalendarParts(parser)) {
    if (p && !quill::PartIsInAttachments(parser, p)) out << p;
  }
  return out;
}

// The excerpt is the first few hundred characters of a body's text: it is read from growing
// prefixes of the body (cut before a tag), and from the whole body only when they give too little,
// so a long newsletter is not flattened whole for 250 characters.
QString excerptOf(const QString& body, bool html) {
  constexpr qsizetype kEnoughText = 600;  // well past the 420 characters either excerpt reads
  for (qsizetype n = 3072; n < body.size(); n *= 4) {
    qsizetype cut = body.lastIndexOf(QLatin1Char('<'), n);
    if (cut <= 0) cut = n;
    const QString prefix = body.left(cut);
    const QString text = quill::flattenHtml(prefix, false, false);
    if (text.size() >= kEnoughText) return html ? quill::CalculateExcerpt(prefix, text) : quill::CalculateExcerptPlainBody(prefix);
  }
  return html ? quill::CalculateExcerpt(body) : quill::CalculateExcerptPlainBody(body);
}

void applyBodies(LightModelExtension& d, const MCOMessageParser& parser) {
  const std::optional<QString>& plain = parser.plainBody();
  const QString& html = parser.htmlBodyRendering();
  d.plainBody.set(plain.value_or(QString()));
  d.htmlBody.set(html);
  d._excerpt.set(!html.isEmpty() ? excerptOf(html, true) : excerptOf(plain.value_or(QString()), false));
  d.rfcData.set(parser.data());
  d.encrypted.store(DetailSettings::get()->cryptoCode(parser));
}

// Writes each record's bytes to its path when nothing is there yet.
void writeParts(const QList<AttachmentPtr>& records) {
  for (const AttachmentPtr& a : records) {
    const auto data = a->data();
    const QString path = a->path().value_or(QString());
    if (!data || path.isEmpty()) continue;
    WriteNewFile(path, *data);
  }
}

}  // namespace

DetailPtr BuildRfc822Detail(const QByteArray& data, const QString& uidl, const LightModelPtr& lm, bool eml) {
  if (!lm) return nullptr;
  const auto parser = MCOMessageParser::messageParserWithData(data);
  if (!parser) {
    LogBuilderError(QStringLiteral("initWitCore2Message PARSER NULL"));
    return nullptr;
  }
  return BuildRfc822DetailFromParser(*parser, uidl, lm, eml);
}

DetailPtr BuildRfc822DetailFromParser(const MCOMessageParser& parser, const QString& uidl, const LightModelPtr& lm,
                                      bool eml) {
  if (!lm) return nullptr;
  try {
    const auto header = parser.header();
    // Bytes without a single header field are no message (a picture renamed ".eml").
    if (!header || header->rawFields().isEmpty()) {
      LogBuilderError(QStringLiteral("initWitCore2Message PARSER NULL"));
      return nullptr;
    }
    QString messageId = uidl.isEmpty() ? header->messageID() : uidl;
    if (messageId.isEmpty()) {
      LogBuilderError(QStringLiteral("Pop initWitMessage self.messageId NULL"));
      return nullptr;
    }
    DetailPtr d = LightModelExtension::initWithLightModel(lm);
    d->isEml.store(eml);
    d->fullLoaded.store(true);
    d->messageId.set(messageId);
    d->tempUid.store(0);
    ApplyDates(*d, *lm, header->receivedDate(), header->date());
    ApplySubjectAndThreading(*d, *header);
    ApplyPriority(*d, *header);
    applyBodies(*d, parser);
    ApplyAddresses(*d, *header);

    const QList<MCOPartPtr> parts = PartList(parser, extraCalendarParts(parser));
    QList<AttachmentPtr> records = PartRecords(parts, lm, true);
    if (!records.isEmpty()) {
      const std::shared_ptr<DetailSettings> settings = DetailSettings::get();
      // An opened file's Message-ID is the sender's choice: its parts go to a folder of our own.
      const QString folder = eml ? CreatePrivateFolder(settings->tmpDir())
                                 : MessageRowFolder(settings->attachDir(lm->acc()), lm->rowid());
      if (eml && folder.isEmpty()) LogBuilderError(QStringLiteral("createDirectoryAtPath for mid path %1").arg(settings->tmpDir()));
      if (!folder.isEmpty()) PlacePartsInFolder(records, folder);
      if (eml && !folder.isEmpty()) {
        writeParts(records);
        d->partsFolder.set(folder);
      }
    }
    d->attachments.set(records);
    lm->setAttachmentCount(ProperAttachmentCount(parts));
    return d;
  } catch (const std::exception& e) {
    LogBuilderError(QStringLiteral("Error initWitCore2MessageParser %1").arg(QString::fromUtf8(e.what())));
    return nullptr;
  }
}

bool ExtendDetail(const QByteArray& data, const LightModelPtr& lm, qint64 cryptoSign, const QStringList& mimetoRemove) {
  if (!lm) return false;
  try {
    DetailPtr d = LightModelExtension::initWithLightModel(lm);
    const auto parser = MCOMessageParser::messageParserWithData(data);
    if (!d || !parser) return false;
    const auto header = parser->header();
    if (header && header->hasSubject() && header->from()) {
      QString messageId = d->messageId.get();
      if (messageId.isEmpty()) messageId = header->messageID();
      // A decrypted inner message seldom has one of its own: it is still the stored message.
      if (messageId.isEmpty()) messageId = lm->messageId();
      if (messageId.isEmpty()) {
        LogBuilderError(QStringLiteral("Extend initWitMessage self.messageId NULL"));
        return false;
      }
      d->messageId.set(messageId);
      ApplyDates(*d, *lm, header->receivedDate(), header->date());
      ApplySubjectAndThreading(*d, *header);
      ApplyPriority(*d, *header);
      ApplyAddresses(*d, *header);
    } else {
      // An inner message without From or Subject keeps the outer message's identity.
      d->messageId.set(lm->messageId());
      d->_subject.set(lm->subject().value_or(QString()));
      d->reference.set(lm->reference());
      d->inReplyTo.set(lm->inReplyTo());
      d->addr.set(lm->addr());
      d->replyTo.set(lm->replyTo());
      d->to.set(lm->to());
      d->cc.set(lm->cc());
      d->bcc.set(lm->bcc());
    }
    applyBodies(*d, *parser);

    QList<MCOPartPtr> parts = PartList(*parser, extraCalendarParts(*parser));
    // The parts a signature check asked to leave out (none when no check did).
    if (!mimetoRemove.isEmpty()) {
      parts.removeIf([&](const MCOPartPtr& p) { return !p->mimeType().isEmpty() && mimetoRemove.contains(p->mimeType()); });
    }
    QList<AttachmentPtr> records = PartRecords(parts, lm, true);
    if (!records.isEmpty()) {
      const std::shared_ptr<DetailSettings> settings = DetailSettings::get();
      // Decrypted parts never lie in clear beside the stored mail; the parts of the stored message
      // itself find its earlier files again (written here only after a signature check).
      const QString folder = cryptoSign == 1 ? CreatePrivateFolder(settings->tmpDir())
                                             : MessageRowFolder(settings->attachDir(lm->acc()), lm->rowid());
      if (cryptoSign == 2 && !folder.isEmpty() && !QDir().mkpath(folder)) {
        LogBuilderError(QStringLiteral("createDirectoryAtPath for mid path %1").arg(folder));
      }
      if (!folder.isEmpty()) {
        PlacePartsInFolder(records, folder, cryptoSign != 1);
        if (cryptoSign != 0) writeParts(records);
      }
    }
    d->attachments.set(records);
    d->isShowingFull.store(lm->isShowingFull());
    d->isExpanded.store(lm->isExpanded());
    lm->setAttachmentCount(ProperAttachmentCount(parts));
    lm->set_realExt(d);
    return true;
  } catch (const std::exception& e) {
    LogBuilderError(QStringLiteral("Error Extend %1").arg(QString::fromUtf8(e.what())));
    return false;
  }
}

}  // namespace skylark
