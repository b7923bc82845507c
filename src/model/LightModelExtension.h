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
class MCOMessageParser;

// A file a link proposed to attach: its path as given, and why it cannot be attached (empty when
// it can).
struct ProposedFile {
  QString path, refusal;
  bool operator==(const ProposedFile&) const = default;
};

class LightModelExtension {
 public:
  // An empty detail bound to the record: empty strings and lists, no signature, flags off.
  static DetailPtr initWithLightModel(const LightModelPtr& lm);

  // Written out, so that making one does not clear the whole object before every member is set
  // by its own initializer (make_shared would zero a defaulted one first).
  LightModelExtension() {}
  LightModelExtension(const LightModelExtension&) = delete;
  LightModelExtension& operator=(const LightModelExtension&) = delete;

  QString subjectExt() const { return _subject.get().value_or(QString()); }
  QString excerptExt() const { return _excerpt.get().value_or(QString()); }
  QString subjectStringExt() const;
  // "<Message-ID> [<subject, cut to 30 characters and "..." when longer>]".
  QString description() const;

  // ---- Signature blocks and content entry points ----
  QString ContentSignId() const;                       // "quill_sign_" + signId
  QString ContentSign(const QString& mail) const;      // the block with the default signature of `mail`
  QString ContentSignVoid(const QString& mail) const;  // the block without content
  QString ContentSignRaw(const QString& mail) const;   // "" when the account signs nothing
  QString ContentNew(const QString& mail) const;       // the first body of a new message
  QString ContentEditor(bool pure) const;
  QString ContentBase(bool pure = false) const;
  QString Contentx() const;  // display HTML, with the record's parts and expand flag
  QString ContentRaw() const;
  static qint64 Crypto(const MCOMessageParser& parser);

  // ---- Reply and forward bodies (the receiver is the new message's detail) ----
  QString ContentReply(const QString& mail, const LightModelPtr& remoteMessage, const QString& added, qint64 type) const;
  QString ContentReply(const QString& mail, const LightModelPtr& remoteMessage, const QString& added, bool quickReply,
                       qint64 type) const;
  QString ContentReplyHtml(const QString& mail, const LightModelPtr& remoteMessage, const QString& added,
                           bool quickReply, qint64 type) const;
  QString ContentReplyPlain(const QString& mail, const LightModelPtr& remoteMessage, const QString& added,
                            bool quickReply, qint64 type) const;
  // The quoted part of ContentReplyHtml alone: the header describing the message and its body
  // quoted below, as the reply mode of `mail` says; without the signature and the added text.
  QString ContentReplyQuoteHtml(const QString& mail, const LightModelPtr& remoteMessage, qint64 type) const;
  // The same of ContentReplyPlain: the header line and the quoted lines.
  QString ContentReplyQuotePlain(const LightModelPtr& remoteMessage) const;
  static QString HtmlForAddresses(const QList<AddressPtr>& addresses);
  static QStringList BreakStringOnSpaces(const std::optional<QString>& text, qint64 span);

  // The state of the bodies and parts, for what caches make of them: new with every detail, renewed
  // by touch() whenever an attached detail's bodies or parts change.
  std::atomic<quint64> revision{nextRevision()};
  void touch() { revision.store(nextRevision()); }
  static quint64 nextRevision();

  // Flags.
  std::atomic<bool> fullLoaded{false}, isLocal{false}, isEml{false}, isExpanded{false}, isShowingFull{false};
  // Numbers.
  std::atomic<qint64> tempUid{0}, flags{0}, threadIdy{0}, threadIdSubjy{0}, encrypted{0}, sendingStatus{0},
      sendProgress{0}, xPriority{0}, composer_type{0}, repliedByRowid{0}, appendedDraft{0}, appendedPostSend{0},
      uidDraft{0}, uidPostSend{0};
  // Why an outgoing message waits (the outbox row's class of failure: 4, the server may have it).
  std::atomic<qint64> sendFailure{0};
  // Past the commit gate the server's answer is overdue (its first minute gone): the row says it
  // waits for the server. In memory only, set and cleared by the transfer.
  std::atomic<bool> sendAnswerLate{false};
  // Strings; nothing is "not set" (it leaves its key out of the local archive).
  LockedValue<std::optional<QString>> _subject, _excerpt, signId, plainBody, htmlBody;
  LockedValue<QString> messageId;
  // What few details carry (sent mail, drafts, meetings, Exchange items, raw sources, the
  // composer's): out of line until set, so the details of fetched mail stay small.
  RareValue<QString> uniqueIdxExch, rfc;
  RareValue<std::optional<QString>> signature, htmlSignature;
  RareValue<QString> inReplykey, changeKey;
  RareValue<std::optional<QByteArray>> rfcData;
  // The private folder an opened file's parts were written to (its window removes it).
  RareValue<QString> partsFolder;
  LockedValue<QDateTime> senderDatey, rcvDatey;
  LockedValue<AddressPtr> addr;
  LockedValue<std::optional<QList<AddressPtr>>> to, cc, bcc, replyTo;
  LockedValue<std::optional<QStringList>> inReplyTo, reference;
  LockedValue<std::optional<QList<AttachmentPtr>>> attachments;
  RareValue<QVariantMap> meeitng;
  RareValue<std::shared_ptr<SignatureModel>> sign;
  // Non-owning links.
  LockedValue<std::weak_ptr<LightModel>> lm;
  RareValue<std::weak_ptr<LightModel>> replyModel;
  RareValue<std::weak_ptr<ComposerController>> composerController;
  // The files a link asked to attach (a mailto: link's "attach="): shown in the composer for the
  // user to attach or ignore each, never attached by themselves; a refused one with its reason.
  RareValue<QList<ProposedFile>> proposedFiles;
  // A draft's keys that no other field holds (the text typed into an address field that is not
  // an address yet, the text mode, the signature, the files in the draft's folder), kept in the
  // local archive under the names in LightModel::kDraftKeys.
  RareValue<QVariantMap> draftKeys;
};

}  // namespace skylark
