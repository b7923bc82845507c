// The full detail of one message, attached to its light record while loaded: ids, subject, bodies,
// raw source, addresses, attachments, dates, Exchange keys, meeting data, draft and sending state.
// Every field is read and replaced whole under its own lock; no accessor has side effects.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

#include "core/LockedValue.h"
#include "model/ModelServices.h"

namespace skylark {

class SignatureModel;
class ComposerController;

class LightModelExtension {
 public:
  // An empty detail bound to the record: empty strings and lists, no signature, flags off.
  static DetailPtr initWithLightModel(const LightModelPtr& lm);

  LightModelExtension() = default;
  LightModelExtension(const LightModelExtension&) = delete;
  LightModelExtension& operator=(const LightModelExtension&) = delete;

  QString subjectExt() const { return _subject.get().value_or(QString()); }
  QString excerptExt() const { return _excerpt.get().value_or(QString()); }
  QString subjectStringExt() const;

  // Flags.
  std::atomic<bool> fullLoaded{false}, isLocal{false}, isEml{false}, isExpanded{false}, isShowingFull{false};
  // Numbers.
  std::atomic<qint64> tempUid{0}, flags{0}, threadIdy{0}, threadIdSubjy{0}, encrypted{0}, sendingStatus{0},
      sendProgress{0}, xPriority{0}, composer_type{0}, repliedByRowid{0}, appendedDraft{0}, appendedPostSend{0},
      uidDraft{0}, uidPostSend{0};
  // Strings; nothing is "not set" (it leaves its key out of the local archive).
  LockedValue<std::optional<QString>> _subject, _excerpt, signId, plainBody, htmlBody, signature, htmlSignature;
  LockedValue<QString> messageId, inReplykey, uniqueIdxExch, changeKey, rfc;
  LockedValue<std::optional<QByteArray>> rfcData;
  LockedValue<QDateTime> senderDatey, rcvDatey;
  LockedValue<AddressPtr> addr;
  LockedValue<std::optional<QList<AddressPtr>>> to, cc, bcc, replyTo;
  LockedValue<std::optional<QStringList>> inReplyTo, reference;
  LockedValue<std::optional<QList<AttachmentPtr>>> attachments;
  LockedValue<QVariantMap> meeitng;
  LockedValue<std::shared_ptr<SignatureModel>> sign;
  // Non-owning links.
  LockedValue<std::weak_ptr<LightModel>> lm;
  LockedValue<std::weak_ptr<LightModel>> replyModel;
  LockedValue<std::weak_ptr<ComposerController>> composerController;
};

}  // namespace skylark
