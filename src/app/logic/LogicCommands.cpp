// The controller's message and attachment commands with their ports: the controller's own
// ports and state, and the IMAP back ends the parts reach.
#include "app/logic/LogicCore.h"

#include "core/LogController.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/ImapContentCommands.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "ops/Operations.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "core/PreferenceModel.h"

namespace skylark {

// Builds the three command objects once, on the first call of any accessor that needs them;
// concurrent first callers wait until all exist. The IMAP part comes first because its connect()
// fills ports of the other two. Nothing run during the build may call those accessors, since
// re-entering the same once flag deadlocks. The core must already be owned by a shared_ptr, or
// `weak` stays empty and the announcements do nothing.
void LogicCore::makeCommands() {
  std::call_once(commandsOnce_, [this] {
    std::weak_ptr<LogicCore> weak = weak_from_this();
    // Turns a member function into a callback that holds the core weakly:
    // announce(&LogicCore::ReloadMessages) calls ReloadMessages while the core lives and does
    // nothing afterwards. Queued downloads can therefore finish late without keeping the core
    // alive.
    auto announce = [weak](void (LogicCore::*call)(const QList<std::shared_ptr<LightModel>>&)) {
      return [weak, call](const QList<LightModelPtr>& messages) {
        if (const auto self = weak.lock()) (self.get()->*call)(messages);
      };
    };
    ImapContentCommands::Announce heard;
    heard.tableLayoutChanged = [weak] {
      if (const auto self = weak.lock()) self->ChangedMessageTableLayout();
    };
    heard.reloadMessages = announce(&LogicCore::ReloadMessages);
    heard.reloadBody = announce(&LogicCore::ReloadMessagesBody);
    heard.reloadAttachments = announce(&LogicCore::ReloadMessagesAttachment);
    // Captured as its own shared_ptr, so looking up a back end does not go through the core.
    const std::shared_ptr<LogicParts> parts = parts_;
    imapContent_ = std::make_unique<ImapContentCommands>(
        std::move(heard), [parts](const AccountModelPtr& account) { return parts->imapBackend(account); });

    MessageCommandPorts messages;
    messages.dialogs = ports_.dialogs;
    messages.desktop = ports_.desktop;
    // An unset print port is replaced by an object, so the commands receive a non-null pointer;
    // exportProgress below is handled the same way.
    messages.print = ports_.print ? ports_.print : std::make_shared<UnconnectedPrint>();
    messages.spam = sharedSpam();
    // These ports hold a plain `this`, unlike the weak announcements, so they may be called only
    // while the core exists.
    messages.focusedMessages = [this] { return GetSelectedMessagesFuzzy(); };
    messages.selectedFolder = [this] { return selectedFolderx(); };
    // messageOps() is resolved when a move happens, not here, so its object is built only when
    // first needed.
    messages.moveToStandardFolder = [this](const QList<LightModelPtr>& list, qint64 code) { messageOps().MoveMessagesLogic(list, code); };
    messages.exportProgress = ports_.exportProgress ? ports_.exportProgress : std::make_shared<NoExportProgressWindow>();
    imapContent_->connect(messages);
    // Exchange's raw source: the server's bytes of the item, fetched on the caller's thread.
    messages.fetchRfcExchange = [](const LightModelPtr& message) -> std::optional<QByteArray> {
      // A null message or an account of another kind makes the cast null, and the port then
      // answers with no data.
      const auto account = std::dynamic_pointer_cast<ExchangeAccount>(message ? message->acc() : nullptr);
      return account ? account->FetchRfcData(message) : std::nullopt;
    };
    messageCommands_ = std::make_unique<MessageCommands>(std::move(messages));

    AttachmentCommandPorts attachments;
    attachments.desktop = ports_.desktop;
    attachments.dialogs = ports_.dialogs;
    attachments.windows = ports_.windows;
    attachments.tmpFolder = [this] { return basexTmp(); };
    attachments.downloadFolder = [this] {
      const auto p = prefs();
      return p ? p->PrefCustomDownloadPath() : QString();
    };
    attachments.saveDownloadFolder = [this](const QString& path) {
      if (const auto p = prefs()) p->SaveCustomDownloadPath(path);
    };
    // Must run before the two fetch ports are wrapped below: the wrappers capture what it stores
    // here, and a later connect would overwrite the Exchange routing.
    imapContent_->connect(attachments);
    // An Exchange message's attachments come from its account, in the background; the others go on as before.
    const auto exchangeAttachments = [weak](const LightModelPtr& message) {
      const auto account = std::dynamic_pointer_cast<ExchangeAccount>(message ? message->acc() : nullptr);
      if (!account) return false;
      // The job keeps account and message alive until it ends, but the core only weakly. A failed
      // fetch announces nothing; a successful one returns to the main queue before the reload.
      ConcurrentQueue::global(QueuePriority::Background)->async([weak, account, message] {
        if (!account->FetchAttachments(message)) return;
        MainQueue::shared()->async([weak, message] {
          if (const auto self = weak.lock()) self->ReloadMessagesAttachment({message});
        });
      });
      // True means the message belongs to Exchange and was taken, not that its attachments
      // arrived; it keeps the IMAP download from being tried as well.
      return true;
    };
    // `others` copies the IMAP port before the assignment replaces it, so the wrapper calls the
    // earlier function and not itself. For Exchange the named attachment is ignored and the whole
    // message is fetched.
    attachments.fetchAttachment = [others = attachments.fetchAttachment, exchangeAttachments](const LightModelPtr& m, const AttachmentPtr& a) {
      if (!exchangeAttachments(m) && others) others(m, a);
    };
    attachments.fetchAttachments = [others = attachments.fetchAttachments, exchangeAttachments](const LightModelPtr& m) {
      if (!exchangeAttachments(m) && others) others(m);
    };
    attachmentCommands_ = std::make_unique<AttachmentCommands>(std::move(attachments));
  });
}

// Has its own once flag, so it can be built without makeCommands and called from the ports made
// there. The ports that need the core lock it on each call and fall back to null, an empty list,
// false or no action once it is gone; threadCheck hands its input back unchanged.
MessageOpsCommands& LogicCore::messageOps() {
  std::call_once(opsOnce_, [this] {
    std::weak_ptr<LogicCore> weak = weak_from_this();
    MessageOpsCommands::Ports p;
    p.history = [] { return Operations::sharedOperations(); };
    p.registry = [weak] {
      const auto self = weak.lock();
      return self ? self->accounts() : nullptr;
    };
    p.selectedFolder = [weak] {
      const auto self = weak.lock();
      return self ? self->selectedFolderx() : nullptr;
    };
    p.selection = [weak](bool thread) {
      const auto self = weak.lock();
      return self ? self->GetSelectedMessagesFuzzyThread(thread) : QList<LightModelPtr>{};
    };
    p.threadCheck = [weak](const QList<LightModelPtr>& list) {
      const auto self = weak.lock();
      return self ? self->ThreadCheck(list, true) : list;
    };
    p.listMessages = [weak] {
      const auto self = weak.lock();
      const auto list = self ? self->messageLayoutControllerx() : nullptr;
      return list ? list->GetArrayMessages() : QList<LightModelPtr>{};
    };
    p.playSound = [weak](const QString& which) {
      const auto self = weak.lock();
      const auto prefs = self ? self->prefs() : nullptr;
      if (!prefs || !prefs->PrefUseInteractionSound() || !self->ports_.sounds) return;
      // "trash" and "archive" use the core's sound ids, and any other name plays "Funk". An empty
      // id plays nothing.
      const QString name = which == QLatin1String("trash")     ? self->soundIdTrash()
                           : which == QLatin1String("archive") ? self->soundIdArchive()
                                                               : QStringLiteral("Funk");
      if (!name.isEmpty()) self->ports_.sounds->playSound(name, std::nullopt);
    };
    p.markSingleMessageInConversations = [weak] {
      const auto self = weak.lock();
      const auto prefs = self ? self->prefs() : nullptr;
      return prefs && prefs->PrefMarkOnClick() == 4;
    };
    p.notifications = [weak] {
      const auto self = weak.lock();
      return self ? self->notificationCenter_.get() : nullptr;
    };
    // Looked up on each call, so an outbox installed after this object was built is still found.
    p.outbox = [] { return ModelServices::get().outbox; };
    const std::shared_ptr<LogicParts> parts = parts_;
    // The result tells whether a check was handed on. Without a back end it is false and `done` is
    // not called, so a caller waiting on `done` must look at the result first.
    p.fullCheck = [parts](const AccountModelPtr& account, const FolderPtr& folder, std::function<void()> done) {
      // An Exchange folder is read again by its account: a reset that downloads nothing stored.
      if (account && account->isExchange()) return account->FullSyncFolder(folder, std::move(done));
      const auto backend = parts ? parts->imapBackend(account) : nullptr;
      if (!backend) return false;
      // Not waited for: the completion runs however the check ends, and the check logs its error.
      (void)backend->CheckFolder(folder, kCheckFull, -4, false, [done = std::move(done)](const Error&) { done(); });
      return true;
    };
    // Chosen once at build time, unlike the ports above that ask on each call.
    p.sending = parts ? parts->sendingQueue() : std::make_shared<NoSendingQueue>();
    p.themeLayoutChanged = [weak] {
      if (const auto self = weak.lock()) self->ChangedThemeLayout();
    };
    messageOps_ = std::make_unique<MessageOpsCommands>(std::move(p));
  });
  return *messageOps_;
}

// Later calls cost only the once-flag check, and the reference stays tied to the core that owns
// the object. The two accessors below work the same way, so whichever is called first builds all
// three objects.
MessageCommands& LogicCore::messageCommands() {
  makeCommands();
  return *messageCommands_;
}

AttachmentCommands& LogicCore::attachmentCommands() {
  makeCommands();
  return *attachmentCommands_;
}

ImapContentCommands& LogicCore::imapContent() {
  makeCommands();
  return *imapContent_;
}

}  // namespace skylark
