// Details of fetched IMAP messages.
#include "model/ImapDetailBuilder.h"

#include <exception>

#include "model/AttachmentModel.h"
#include "model/DetailPorts.h"
#include "model/DetailRules.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/QuillMessage.h"

namespace skylark {

DetailPtr BuildImapDetail(const MCOIMAPMessage& message, const LightModelPtr& lm, std::optional<bool> useSenderDate) {
  if (!lm) return nullptr;
  try {
    const auto header = message.header();
    if (!header) return nullptr;
    QString messageId = header->messageID();
    if (messageId.isEmpty()) messageId = quill::alternativeMessageId(*header).value_or(QString());
    if (messageId.isEmpty()) {
      detail_rules::LogBuilderError(QStringLiteral("Imap initWithMCOImapMessage self.messageId NULL"));
      return nullptr;
    }
    // Filled before anyone else can reach it: no field lock is taken.
    DetailPtr d = LightModelExtension::initWithLightModel(lm);
    d->isEml.store(false);
    d->tempUid.store(qint64(message.uid()));
    d->fullLoaded.store(true);
    d->messageId.setUnshared(messageId);

    // The server's arrival date is the received date; the topmost Received field stands in.
    const QDateTime received = message.internalDate().isValid() ? message.internalDate() : header->receivedDate();
    detail_rules::ApplyDates(*d, *lm, received, header->date(), useSenderDate);
    d->flags.store(qint64(message.flags() & kMCOMessageFlagsKnown));
    detail_rules::ApplySubjectAndThreading(*d, *header);
    detail_rules::ApplyPriority(*d, *header);
    detail_rules::ApplyAddresses(*d, *header);

    const QList<MCOPartPtr> parts = detail_rules::PartList(message);
    QList<AttachmentPtr> records = detail_rules::PartRecords(parts, lm, false);
    // A stored record knows its folder; a new one is placed by the store once it has a row id.
    if (!records.isEmpty() && lm->rowid() > 0) {
      PlacePartsInFolder(records, MessageRowFolder(DetailSettings::get()->attachDir(lm->acc()), lm->rowid()));
    }
    d->attachments.setUnshared(records);
    lm->setAttachmentCount(detail_rules::ProperAttachmentCount(parts));
    return d;
  } catch (const std::exception& e) {
    detail_rules::LogBuilderError(QStringLiteral("Error initWithMCOImapMessage %1").arg(QString::fromUtf8(e.what())));
    return nullptr;
  }
}

}  // namespace skylark
