// The composer's checks before sending and the hand-over chain: handOverWithImages, then
// handOverChecked, then handOver to the outbox.
#include "composer/ComposerController.h"
#include "composer/ComposerParts.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "accounts/AccountModel.h"
#include "accounts/SignatureHtml.h"
#include "accounts/SignatureList.h"
#include "composer/AddressIndex.h"
#include "composer/AttachmentController.h"
#include "composer/InlineImageRefs.h"
#include "core/FileSystemHelper.h"
#include "composer/CompletionController.h"
#include "core/HtmlText.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "core/PasteSanitizer.h"
#include "core/QuillHtml.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/SLProxy.h"
#include "send/LocalController.h"

namespace skylark {

namespace ct = composer_type;
using namespace composer_parts;

QStringList ComposerController::invalidAddresses(const DraftSnapshot& snapshot, QStringList* international) {
  QStringList invalid = unsendableMailboxes({snapshot.to, snapshot.cc, snapshot.bcc}, international);
  for (const QString* pending : {&snapshot.pendingTo, &snapshot.pendingCc, &snapshot.pendingBcc})
    if (!pending->trimmed().isEmpty()) invalid << pending->split(QStringLiteral(", "));
  return invalid;
}

std::optional<OutgoingMessage> ComposerController::outgoing(const DraftSnapshot& s, QString* why) const {
  if (!s.accRowId || s.identityAddress.isEmpty()) {
    if (why) *why = L("No account sends from this address");
    return std::nullopt;
  }
  OutgoingMessage m;
  m.accRowId = s.accRowId;
  m.identityName = s.identityName;
  m.identityAddress = s.identityAddress;
  m.identityIsAlias = s.identityIsAlias;
  m.priority = s.priority;
  m.to = onWire(s.to);
  m.cc = onWire(s.cc);
  m.bcc = onWire(s.bcc);
  m.subject = s.subject;
  m.text = s.text;
  m.html = s.html;
  m.inReplyTo = s.inReplyTo;
  m.references = s.references;
  m.composerType = s.composerType;
  m.repliedByRowid = s.repliedByRowid;
  m.threadid = s.threadid;
  return m;
}

void ComposerController::sendMail(bool archive) {
  if (!loaded_ || sending_ || sendAsked_ || sent_ || asking_ || closed_) return;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  // What goes is the whole message, quote and all.
  if (waitForQuote([weak, archive] {
        if (const auto self = weak.lock()) self->sendMail(archive);
      }))
    return;
  if (originalMissing_ && !sendWithoutOriginal_) {
    return ask(AlertSpec{L("The original message could not be downloaded"),
                         L("The message would go without the original's text."), {L("Send Without It"), L("Cancel")}},
               [weak, archive](int answer) {
                 const auto self = weak.lock();
                 if (!self || answer != 0) return;
                 self->sendWithoutOriginal_ = true;
                 self->sendMail(archive);
               });
  }
  // From here the message reaches the outbox or the user hears why not: a close meanwhile
  // waits for that end.
  sendAsked_ = true;
  takeSnapshot([weak, archive](DraftSnapshot snapshot) {
    if (const auto self = weak.lock()) self->checkAndSend(archive, std::move(snapshot));
  });
}

// The checks in order; each question answers later, and the next check runs from its answer.
void ComposerController::checkAndSend(bool archive, DraftSnapshot s) {
  if (!s.accRowId) {
    return refuseSend(L("No account sends from this address"),
                L("Choose the account to send from in the From field; this message stays here until then."));
  }
  if (s.to.isEmpty() && s.cc.isEmpty() && s.bcc.isEmpty() && s.pendingTo.trimmed().isEmpty() &&
      s.pendingCc.trimmed().isEmpty() && s.pendingBcc.trimmed().isEmpty())
    return refuseSend(L("No recipient"), L("Please specify at least one recipient"));
  QStringList international;
  const QStringList invalid = invalidAddresses(s, &international);
  if (!invalid.isEmpty())
    return refuseSend(L("Is not a Valid Email Address"),
                (invalid.size() == 1 ? L("%1 is not a valid mail") : L("%1 are not valid mails")).arg(invalid.join(u',')));
  if (!international.isEmpty())
    return refuseSend(L("This address needs a server that accepts international addresses; this server does not"),
                international.join(QStringLiteral(", ")));
  std::shared_ptr<ComposerController> self = shared_from_this();
  const auto archiveStep = [self, archive](DraftSnapshot snapshot) {
    const bool answers = self->type_ == ct::kReply || self->type_ == ct::kReplyAll;
    const AccountModelPtr account = self->identity_ ? self->identity_->acc : nullptr;
    if (archive && answers && account && !account->isGmailAccount() && self->ports_.canArchive && !self->ports_.canArchive(account)) {
      // Said, never a silent stop: the user may still send it without archiving.
      return self->ask(AlertSpec{L("No archive folder for this account"),
                                 L("The conversation cannot be archived once the message is sent."),
                                 {L("Send without archiving"), L("Cancel")}},
                       [self, snapshot](int answer) {
                         if (answer == 0) self->sendPrivate(false, snapshot);
                         else self->sendStopped();
                       });
    }
    self->sendPrivate(archive && answers, std::move(snapshot));
  };
  const auto sizeStep = [self, archiveStep](DraftSnapshot snapshot) { self->sizeCheck(std::move(snapshot), archiveStep); };
  // Uploads of files shared as links still running: asked after the recipients, before the subject.
  linksCheck([self, s = std::move(s), sizeStep] {
    if (s.subject.trimmed().isEmpty())
      return self->ask(AlertSpec{L("Empty subject"), L("Your message has an empty subject."), {L("Send Anyway"), L("Cancel")}},
                       [self, s, sizeStep](int answer) {
                         if (answer == 0) sizeStep(s);
                         else self->sendStopped();
                       });
    sizeStep(s);
  });
}

quint64 ComposerController::encodedEstimate(quint64 fileBytes, const DraftSnapshot& s) {
  const quint64 text = quint64(s.text.toUtf8().size()) + (s.html ? quint64(s.html->toUtf8().size()) : 0);
  return (fileBytes * 4 + 2) / 3 + text;
}

namespace {

// Megabytes of 1,048,576 bytes with one decimal; a whole number without it when `whole` allows.
QString megabytes(quint64 bytes, bool whole) {
  const double mb = double(bytes) / (1024.0 * 1024.0);
  if (whole && bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
  return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
}

}  // namespace

QString ComposerController::tooLargeText(quint64 estimate, quint64 limit) {
  return L("This message is %1; the server accepts at most %2.").arg(megabytes(estimate, false), megabytes(limit, true));
}

// The size: the files' 5,000,000-byte question, then the server's own limit, both before the
// message goes into the outbox, so a message too large is never uploaded only to be refused.
void ComposerController::sizeCheck(DraftSnapshot s, std::function<void(DraftSnapshot)> next) {
  std::weak_ptr<ComposerController> weak = weak_from_this();
  const auto measured = [weak, s = std::move(s), next = std::move(next)](quint64 files) {
    const auto self = weak.lock();
    if (!self) return;
    const auto againstServer = [weak, files, next](DraftSnapshot snapshot) {
      const auto self = weak.lock();
      if (!self) return;
      const quint64 limit = self->ports_.maxMessageSize
                                ? self->ports_.maxMessageSize(snapshot.accRowId, IdentityKey(snapshot.identityAddress, snapshot.identityIsAlias))
                                : 0;
      const quint64 estimate = encodedEstimate(files, snapshot);
      if (limit > 0 && estimate > limit) {
        // With a linked server the files can go as links instead.
        if (!self->linkServiceName().isEmpty() && !self->attachments_->arrangedObjects().isEmpty())
          return self->offerAsLinks(estimate, limit);
        return self->refuseSend(tooLargeText(estimate, limit), L("Remove an attachment, or send the files another way."));
      }
      next(std::move(snapshot));
    };
    if (files >= 5000000)
      return self->ask(AlertSpec{L("Attachments size"),
                                 L("Attachments size is %1. Are you sure you want to send this message?").arg(FileSystemHelper::stringFromFileSize(double(files))),
                                 {L("Send Anyway"), L("Cancel")}},
                       [self, s, againstServer](int answer) {
                         if (answer == 0) againstServer(s);
                         else self->sendStopped();
                       });
    againstServer(s);
  };
  // Without files there is nothing to measure: the check goes on at once.
  if (attachments_->content().isEmpty() && !attachments_->busy()) return measured(0);
  attachments_->measure(measured);
}

void ComposerController::sendPrivate(bool archive, DraftSnapshot snapshot) {
  if (sending_) return;
  QString why;
  std::optional<OutgoingMessage> message = outgoing(snapshot, &why);
  if (!message || !ports_.outbox) return refuseSend(L("The message cannot be sent"), why.isEmpty() ? L("The outbox is not open") : why);
  sending_ = true;
  stopAutosave();
  // A message with plug-in switches is known by its Message-ID when the plug-ins send it.
  if (archive || (!pluginToggles_.isEmpty() && message->messageId.isEmpty()))
    message->messageId = SLProxy::shared().messageIdFor(message->identityAddress);
  std::shared_ptr<ComposerController> self = shared_from_this();
  const QString messageId = message->messageId;
  if (ports_.plugins.sending && !pluginToggles_.isEmpty()) ports_.plugins.sending(pluginState(messageId));
  const qint64 accRowId = message->accRowId;
  const auto failed = [self](const Error& error) {
    self->sending_ = false;
    self->startAutosave();
    self->refuseSend(L("The message was not put into the outbox"), error.description);
  };
  // A redirect passes the message on as it came: its source under a Resent block, never the
  // composer's rebuild of it.
  if (type_ == ct::kRedirect) {
    if (!ports_.rawSource || !remote_) return failed(Error(kComposerDomain, 9, L("The redirected message's source cannot be read")));
    const auto queue = ports_.background ? ports_.background : KScheduler::globalQueue(QueuePriority::Background);
    queue->async([self, failed, message = std::move(*message), archive, messageId, accRowId, source = remote_]() mutable {
      std::optional<QByteArray> raw = self->ports_.rawSource(source);
      MainQueue::shared()->async([self, failed, raw = std::move(raw), message = std::move(message), archive, messageId, accRowId]() mutable {
        if (!raw || raw->isEmpty()) return failed(Error(kComposerDomain, 9, L("The redirected message's source cannot be read")));
        message.redirectSource = std::move(*raw);
        self->handOver(std::move(message), archive, messageId, accRowId, failed);
      });
    });
    return;
  }
  if (attachments_->content().isEmpty() && !attachments_->busy()) {
    message->forbiddenExtensions = ports_.forbiddenExtensions;
    return handOverWithImages(std::move(*message), {}, archive, messageId, accRowId, failed);
  }
  // The files go once every copy asked for before Send is in: Send waits for them without holding
  // the window; the outbox streams them from the folder into the message.
  attachments_->whenSettled([self, failed, message = std::move(*message), archive, messageId, accRowId]() mutable {
    // The images pasted or dropped into the body go only while the body still shows them.
    const QSet<QString> shown = InlineImageRefs::storedNames(message.html.value_or(QString()));
    QHash<QString, QString> contentIds;  // stored name → Content-ID, of the body's images
    for (const AttachmentPtr& record : self->attachments_->content()) {
      const QString path = record->path().value_or(QString());
      if (path.isEmpty()) continue;
      // The body names its images by their place in the composer's Attachments folder.
      const QString stored = QDir(self->attachments_->attachfolder()).relativeFilePath(path);
      if (self->editorImages_.contains(path) && !shown.contains(stored)) continue;
      if (!QFileInfo(path).isFile()) return failed(Error(kComposerDomain, 8, L("%1 could not be read").arg(QFileInfo(path).fileName())));
      OutgoingFile file;
      file.path = path;
      file.fileName = record->fileName();
      file.contentType = record->contentype();
      file.isInline = record->internalx() != 0;
      file.contentId = record->contentId().value_or(QString());
      if (file.isInline && shown.contains(stored)) {
        if (file.contentId.isEmpty()) file.contentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        contentIds.insert(stored, file.contentId);
      }
      message.files << file;
    }
    message.forbiddenExtensions = self->ports_.forbiddenExtensions;
    self->handOverWithImages(std::move(message), contentIds, archive, messageId, accRowId, failed);
  });
}

void ComposerController::handOverWithImages(OutgoingMessage message, const QHash<QString, QString>& contentIds, bool archive,
                                            const QString& messageId, qint64 accRowId, const std::function<void(const Error&)>& failed) {
  // Each image of the body goes as its related part, which its source names by "cid:".
  QStringList missing;
  if (message.html) message.html = InlineImageRefs::withContentIds(*message.html, contentIds, &missing);
  const QStringList signatureUrls = InlineImageRefs::signatureImageUrls(message.html.value_or(QString()));
  if (signatureUrls.isEmpty()) return handOverChecked(std::move(message), missing, archive, messageId, accRowId, failed);
  // A signature's images come from the sending account's signature folder: where each may lie is
  // worked out here, and the files are looked at on the file queue.
  QList<std::pair<QString, QStringList>> places;
  for (const QString& url : signatureUrls)
    places.push_back({url, identity_ && identity_->acc ? identity_->acc->signatureControllerx().imagePlacesForUrl(url) : QStringList()});
  std::shared_ptr<ComposerController> self = shared_from_this();
  fileQueue_->async([self, places, missing, failed, message = std::move(message), archive, messageId, accRowId]() mutable {
    QList<OutgoingFile> files;
    QHash<QString, QString> ids;  // address → Content-ID
    for (const auto& [url, candidates] : places) {
      const SignatureList::CheckedImage image = SignatureList::firstCheckedImage(candidates);
      if (image.path.isEmpty()) {
        missing << QUrl(url).fileName(QUrl::FullyDecoded);
        continue;
      }
      OutgoingFile file;
      file.path = image.path;
      file.fileName = QFileInfo(image.path).fileName();
      file.contentType = image.mimeType;
      file.isInline = true;
      file.contentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
      ids.insert(url, file.contentId);
      files << file;
    }
    MainQueue::shared()->async([self, files, ids, missing, failed, message = std::move(message), archive, messageId, accRowId]() mutable {
      message.html = InlineImageRefs::withSignatureContentIds(message.html.value_or(QString()), ids);
      message.files << files;
      self->handOverChecked(std::move(message), missing, archive, messageId, accRowId, failed);
    });
  });
}

void ComposerController::handOverChecked(OutgoingMessage message, const QStringList& missing, bool archive, const QString& messageId,
                                         qint64 accRowId, const std::function<void(const Error&)>& failed) {
  if (missing.isEmpty()) return handOver(std::move(message), archive, messageId, accRowId, failed);
  // An image whose part is gone is named before anything goes; its place stays empty.
  QStringList names;
  for (const QString& stored : std::as_const(missing)) names << QFileInfo(stored).fileName();
  std::shared_ptr<ComposerController> self = shared_from_this();
  ask(AlertSpec{names.size() == 1 ? L("An image of the message has no file") : L("Images of the message have no file"),
                L("%1 cannot go with the message; its place in the text stays empty.").arg(names.join(QStringLiteral(", "))),
                {L("Send Anyway"), L("Cancel")}},
      [self, failed, message = std::move(message), archive, messageId, accRowId](int answer) mutable {
        if (answer == 0) return self->handOver(std::move(message), archive, messageId, accRowId, failed);
        self->sending_ = false;
        self->startAutosave();
        self->sendStopped();
      });
}

void ComposerController::handOver(OutgoingMessage message, bool archive, const QString& messageId, qint64 accRowId,
                                  const std::function<void(const Error&)>& failed) {
  std::shared_ptr<ComposerController> self = shared_from_this();
  // The whole body passes the paste's allow-list (one pass of the parser, no disk): what the
  // answered mail carried (handlers, frames, forms, our own addresses) stays here.
  if (message.html) message.html = sentHtml(*message.html);
  ports_.outbox->sendDraft(std::move(message), rowid_, [self, archive, messageId, accRowId, failed](Error error) {
    if (!error.ok()) return failed(error);
    self->sending_ = false;
    self->sendAsked_ = false;
    // The outbox owns the message from here: the window goes now, not when it is sent.
    self->sent_ = true;
    self->savedGeneration_ = self->generation_;
    if (archive && self->ports_.archiveOnceSent) self->ports_.archiveOnceSent(accRowId, messageId, self->remote_);
    // A message sent without a draft row went with copies of its files: its folder is left over.
    if (!self->rowid_ && !self->folder_.isEmpty())
      self->fileQueue_->async([folder = self->folder_] { QDir(folder).removeRecursively(); });
    // A close asked for while the message was handed over goes ahead now.
    if (auto closing = std::exchange(self->closeAfterSend_, nullptr)) {
      self->closed_ = true;
      closing(true);
      return;
    }
    if (self->ports_.close) self->ports_.close();
  });
}

void ComposerController::sendStopped() {
  sendAsked_ = false;
  // The window stays: the user was told why, or chose to keep it.
  if (auto closing = std::exchange(closeAfterSend_, nullptr)) closing(false);
}

void ComposerController::refuseSend(const QString& message, const QString& informative) {
  sendStopped();
  tell(message, informative);
}

}  // namespace skylark
