// Ready-made texts and selections of a message's people and attachments.
#pragma once

#include <QList>
#include <QString>

#include "model/ModelServices.h"

namespace skylark {

struct MailUtilities {
  // Cc / To recipients joined by ", " (names, else addresses); "" when none.
  static QString GetCC(LightModel& lm);
  static QString GetReceiver(LightModel& lm);
  // The sender's name (else address); "" without a sender.
  static QString GetSender(LightModel& lm);
  // The sender's bare address; "" when it has none.
  static QString GetMail(LightModel& lm);
  // The attachments whose internalx is 1 (internal) or 0, in order, forbidden ones only on request.
  static QList<AttachmentPtr> AttachmentsInternal(bool internal, LightModel& lm, bool includeforbidden);
  static QString JoinRecipients(const QList<AddressPtr>& list);
};

}  // namespace skylark
