/*
 * Joins the composer, the scripted commands and the direct send to the outbox and the
 * application's logic. The callbacks hold AppLogic and AppOutbox weakly and lock them at each
 * call, so a composer that outlives them gets a default or an error and does not keep them alive.
 * When the outbox is gone, AppComposerOutbox reports the refusal through the main queue, not
 * inside the call. For send and archive, expect() files the answered message under the outgoing
 * message's id, and sent() takes it out again and archives its conversation.
 */
#include "app/outbox/AppComposerPorts.h"

#include "app/logic/AttachmentCommands.h"

#include <QFileInfo>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/ImapContentCommands.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "core/HtmlText.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "core/LogController.h"
#include "core/PreferenceModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "send/LocalController.h"

namespace skylark {

namespace {

Error outboxGone() { return Error(kSkylarkErrorDomain, 1, L("The outbox is not open")); }

}  // namespace

// An empty id is refused because sent() looks up an empty id for a message without details, and
// that look-up must find nothing.
void SendAndArchive::expect(qint64, const QString& messageId, const LightModelPtr& answered) {
  if (messageId.isEmpty() || !answered) return;
  std::lock_guard lock(mutex_);
  answered_.insert(messageId, answered);
}

qsizetype SendAndArchive::waiting() const {
  std::lock_guard lock(mutex_);
  return answered_.size();
}

// take() removes the entry as it reads it, so a second report of the same message archives
// nothing. A message that was not sent with archiving finds no entry and ends at the null test.
void SendAndArchive::sent(const LightModelPtr& local, const std::weak_ptr<AppLogic>& logic) {
  const DetailPtr d = local ? local->_realExt() : nullptr;
  const QString messageId = d ? d->messageId.get() : QString();
  LightModelPtr answered;
  {
    // The inner block releases the mutex before anything is queued, so the archiving never runs
    // under the lock.
    std::lock_guard lock(mutex_);
    answered = answered_.take(messageId);
  }
  if (!answered) return;
  // The conversation is looked up and archived on the main queue, whichever thread reported the
  // sending. The logic is locked only there, so a report that arrives while the application closes
  // is dropped.
  MainQueue::shared()->async([logic, answered] {
    const auto l = logic.lock();
    if (!l) return;
    const QList<LightModelPtr> conversation = l->ThreadCheck({answered}, true);
    l->messageOps().ArchiveMessages(conversation, false, false);
  });
}

void AppComposerOutbox::saveDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) {
  // The locked pointer keeps the outbox alive until the call returns. The outbox then answers
  // through done itself, and the code below is for a closed outbox alone.
  if (const auto o = outbox_.lock()) return o->saveDraft(std::move(snapshot), std::move(done));
  // Queued so that done does not run while the caller is still inside saveDraft. The refusal
  // carries the snapshot's rowid back, so the caller still knows which row the draft has.
  MainQueue::shared()->async([done, rowid = snapshot.rowid] {
    DraftSaved refused;
    refused.rowid = rowid;
    refused.error = outboxGone();
    done(refused);
  });
}

void AppComposerOutbox::uploadDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) {
  if (const auto o = outbox_.lock()) return o->uploadDraft(std::move(snapshot), std::move(done));
  // The same refusal as for saveDraft: the row id is copied out of the snapshot, and done gets it
  // back with the error.
  MainQueue::shared()->async([done, rowid = snapshot.rowid] {
    DraftSaved refused;
    refused.rowid = rowid;
    refused.error = outboxGone();
    done(refused);
  });
}

void AppComposerOutbox::discardDraft(qint64 rowid, bool serverCopy, std::function<void(Error)> done) {
  if (const auto o = outbox_.lock()) return o->discardDraft(rowid, serverCopy, std::move(done));
  MainQueue::shared()->async([done] { done(outboxGone()); });
}

void AppComposerOutbox::loadDraft(qint64 rowid, std::function<void(std::optional<DraftSnapshot>, Error)> done) {
  if (const auto o = outbox_.lock()) return o->loadDraft(rowid, std::move(done));
  // No snapshot comes with the error, so a caller has to test the optional before it reads the
  // draft.
  MainQueue::shared()->async([done] { done(std::nullopt, outboxGone()); });
}

void AppComposerOutbox::sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(Error)> done) {
  if (const auto o = outbox_.lock()) return o->sendDraft(std::move(message), draftRowid, std::move(done));
  MainQueue::shared()->async([done] { done(outboxGone()); });
}

// A picture of the moment of the call: the accounts, the preferences and whether the folder shown
// is Sent Mail. Without the logic or its account registry the result is an empty ReplyWorld, whose
// lookUp has not been set here.
ReplyWorld replyWorldNow(const std::weak_ptr<AppLogic>& logic) {
  const auto l = logic.lock();
  const auto registry = l ? l->accounts() : nullptr;
  if (!registry) return {};
  const FolderPtr folder = l->selectedFolderx();
  const auto prefs = l->prefs();
  // The rules read the registry through the world's look-up later, off the main thread: the
  // registry is kept alive with it.
  ReplyWorld world = ReplyWorld::current(*registry, prefs.get(), folder && folder->standardFolderid() == kFolderSentMail);
  world.lookUp = [registry](const QString& mail) { return registry->GetEnabledModelForMailWithAliases(mail); };
  return world;
}

// Most ports look things up when they are called, but forbiddenExtensions and dataFolder are read
// once, while the ports are built. The outbox and the archive list are held strongly, so they live
// at least as long as the ports.
ComposerController::Ports composerPortsFor(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<ComposerOutbox>& outbox,
                                           const std::shared_ptr<SendAndArchive>& archive) {
  ComposerController::Ports p;
  p.outbox = outbox;
  p.world = [logic] { return replyWorldNow(logic); };
  // Either folder is enough: an account with All Mail but no Archive folder can archive, and so
  // can the reverse. No account means no.
  p.canArchive = [](const AccountModelPtr& account) {
    return account && (account->GetStandardFolder(kFolderAllMail) || account->GetStandardFolder(kFolderArchive));
  };
  p.archiveOnceSent = [archive](qint64 accRowId, const QString& messageId, const LightModelPtr& answered) {
    if (archive) archive->expect(accRowId, messageId, answered);
  };
  // Without preferences the four switches keep the defaults of HeaderSettings. The online state
  // does not depend on the logic and is filled in either way.
  p.settings = [logic]() -> HeaderSettings {
    HeaderSettings h;
    const auto l = logic.lock();
    if (const auto prefs = l ? l->prefs() : nullptr) {
      h.useSendAndArchive = prefs->PrefUseSendAndArchive();
      h.expandedComposer = prefs->PrefUseExpandedComposer();
      h.usePriority = prefs->PrefUsePriority();
      h.useProfileColor = prefs->PrefUseProfileColor();
    }
    h.online = InternetCheck::sharedInternet().Internet();
    return h;
  };
  p.saveExpanded = [logic](bool shown) {
    const auto l = logic.lock();
    if (const auto prefs = l ? l->prefs() : nullptr) prefs->SaveUseExpandedComposer(shown);
  };
  p.usage = [](const QString& name) { LogController::sharedcontroller().TrackEventVersionActionInteraction(name); };
  // A body the user is answering goes ahead of the sync on its account's connections.
  p.fetchBody = [logic](const LightModelPtr& message, std::function<void(Error)> done) {
    const auto l = logic.lock();
    const AccountPtr account = message ? message->acc() : nullptr;
    // False tells the composer that no download was started, and done is not called in that case.
    // Only IMAP accounts get past this test.
    if (!l || !account || !account->isImap()) return false;
    return l->imapContent().DownloadBody(message, [done](const Error& e) { done(e); }, ImapContentCommands::kAskedPriority);
  };
  p.rawSource = [logic](const LightModelPtr& message) -> std::optional<QByteArray> {
    const auto l = logic.lock();
    return l ? l->messageCommands().rawMessage(message) : std::nullopt;
  };
  // The size check reads the limit the identity's server gave at its last greeting.
  p.maxMessageSize = [logic](qint64 accRowId, const QString& identityKey) -> quint64 {
    const auto l = logic.lock();
    const auto box = l ? l->outbox() : nullptr;
    // The limit belongs to one identity of one account, hence both keys. Without an outbox to ask,
    // the answer is 0.
    return box ? box->maxMessageSize(accRowId, identityKey) : 0;
  };
  // Copied once, so a composer keeps the list it was opened with.
  p.forbiddenExtensions = LogicCore::forbiddenAttachmentExtensions();
  // The body's image menu: Save Image starts in the download folder, Show in Finder reveals.
  p.downloadFolder = [logic] {
    const auto l = logic.lock();
    const auto prefs = l ? l->prefs() : nullptr;
    return prefs ? prefs->PrefCustomDownloadPath() : QString();
  };
  p.reveal = [logic](const QString& path) {
    if (const auto l = logic.lock()) l->attachmentCommands().ShowInFinder(path);
  };
  // A composer's folder is its draft's: the files it carries are the draft's files.
  if (const auto l = logic.lock())
    if (const auto box = l->outbox(); box && box->store()) p.dataFolder = box->store()->folder();
  // dataFolder is set only if the outbox and its store exist by now. Ports built earlier keep the
  // default value, since nothing fills it in later.
  return p;
}

namespace {

// Leaves out null entries and addresses with no mail part, and treats a missing list as empty. A
// list of one full address and one bare name gives a single recipient.
QList<MCOAddress> onWire(const std::optional<QList<AddressPtr>>& list) {
  QList<MCOAddress> out;
  for (const AddressPtr& a : list.value_or(QList<AddressPtr>{}))
    if (a && a->mail() && !a->mail()->isEmpty()) out << MCOAddress::addressWithDisplayName(a->fullName(), *a->mail());
  return out;
}

}  // namespace

// Builds the outgoing message from a local message's details, or gives nothing and sets the error.
// The error pointer may be null and is left untouched on success. directSendPort calls this on a
// background queue.
std::optional<OutgoingMessage> directMessage(const AccountNameMail& identity, const LightModelPtr& local, Error* error) {
  // hasReal() is asked first, so a message without loaded details is refused here and extReal() is
  // not called on it.
  const DetailPtr d = local && local->hasReal() ? local->extReal() : nullptr;
  if (!d || !identity.acc) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, L("The message has no sending account"));
    return std::nullopt;
  }
  OutgoingMessage m;
  m.accRowId = identity.acc->rowid();
  m.identityName = identity.name;
  m.identityAddress = identity.mail;
  m.identityIsAlias = identity.isAlias;
  m.composerType = 6;
  m.to = onWire(d->to.get());
  m.cc = onWire(d->cc.get());
  m.bcc = onWire(d->bcc.get());
  // Tested after onWire has dropped the unusable entries, so a message whose addresses all lack a
  // mail part is refused too. A Bcc alone is enough.
  if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty()) {
    if (error) *error = Error(kSkylarkErrorDomain, 2, L("The message has no recipient"));
    return std::nullopt;
  }
  m.subject = d->_subject.get().value_or(QString());
  m.html = d->htmlBody.get();
  // The plain text is derived from the HTML, so a message without an HTML body gets an empty text
  // as well.
  m.text = m.html ? quill::flattenHtmlBase(*m.html) : QString();
  // One bad attachment refuses the whole message, so nothing goes out with a file missing. A null
  // entry has an empty path and fails the same test, as does a path that names a directory.
  for (const AttachmentPtr& a : d->attachments.get().value_or(QList<AttachmentPtr>{})) {
    const QString path = a ? a->path().value_or(QString()) : QString();
    // Streamed into the spool by the outbox; a file that is not there is said now.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
      if (error) *error = Error(kSkylarkErrorDomain, 3, L("%1 could not be read").arg(a ? a->fileName() : path));
      return std::nullopt;
    }
    OutgoingFile file;
    file.path = path;
    file.fileName = a->fileName();
    m.files << file;
  }
  return m;
}

// Failures come back in two ways: a closed outbox at the time of the call is the returned Error,
// and whatever goes wrong later goes to told, which may be empty.
std::function<Error(const AccountNameMail&, const LightModelPtr&)> directSendPort(std::weak_ptr<AppOutbox> outbox,
                                                                                 std::function<void(const QString&)> told) {
  return [outbox, told](const AccountNameMail& identity, const LightModelPtr& local) -> Error {
    if (!outbox.lock()) return Error(kSkylarkErrorDomain, 4, L("The outbox is not open"));
    // The message is built off the caller's thread, because it looks at each attachment on disk
    // and flattens the HTML.
    KScheduler::globalQueue(QueuePriority::Background)->async([outbox, told, identity, local] {
      Error why;
      std::optional<OutgoingMessage> m = directMessage(identity, local, &why);
      // Back on the main queue the outbox is locked again, as it may have closed while the message
      // was built. The lambda is mutable so that the message can be moved out of it and not
      // copied.
      MainQueue::shared()->async([outbox, told, why, m = std::move(m)]() mutable {
        const auto box = outbox.lock();
        if (!m || !box) {
          // If the message was built, the outbox must be what is missing; otherwise directMessage
          // has left its reason in why.
          if (told) told(m ? L("The outbox is not open") : why.description);
          return;
        }
        // Only a failure is told; a successful send stays silent.
        box->send(std::move(*m), [told](Error e) {
          if (!e.ok() && told) told(e.description);
        });
      });
    });
    // None means the work was queued, not that the message was sent or even built.
    return Error::none();
  };
}

ScriptedHandover::Hooks scriptedHandoverHooks(const std::weak_ptr<AppLogic>& logic) {
  ScriptedHandover::Hooks h;
  h.world = [logic] { return replyWorldNow(logic); };
  // Each link from the logic to the composer commands may be missing, and then no window opens and
  // nothing is reported.
  h.openComposer = [logic](qint64 type, const LightModelPtr& message) {
    const auto l = logic.lock();
    const auto entry = l ? l->entryPoints() : nullptr;
    if (const auto composer = entry ? entry->composer() : nullptr) composer->NewWindowMessageForType(type, message);
  };
  h.sendNow = [logic](OutgoingMessage message, std::function<void(Error)> done) {
    const auto l = logic.lock();
    const auto box = l ? l->outbox() : nullptr;
    // As in AppComposerOutbox, the refusal is queued, so done never runs inside the sendNow hook
    // itself when there is no outbox.
    if (!box) return MainQueue::shared()->async([done] { done(outboxGone()); });
    box->sendNow(std::move(message), std::move(done));
  };
  // A new message's block: the identity's default signature in its element.
  h.signatureBlock = [](const AccountNameMail& identity) {
    // ContentSign is a method of a message's details, so an empty message is made just to ask it.
    // It gets the identity's account first and is dropped once the block is returned.
    const LightModelPtr local = LightModel::initVoidExtended();
    local->setAcc(identity.acc);
    return local->extReal()->ContentSign(identity.mail);
  };
  return h;
}

}  // namespace skylark
