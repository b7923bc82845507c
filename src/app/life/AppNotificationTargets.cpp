// The notification actions' targets over the application controller.
#include "app/life/AppNotificationTargets.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/NewMailNotifier.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/logic/ReaderWindows.h"
#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "ui/list/MessageListController.h"

namespace skylark {

namespace {
// Carries a notification's click, buttons and typed answer over to the running controller. The
// controller is held weakly, so each method that needs it locks it first and falls back to a null,
// a default or doing nothing when it is gone. Queries and selection steps run directly on the
// caller's thread, while showing the window, archiving, trashing and marking as read are posted to
// the main queue through onMain(). A message to be selected is parked in the list's toSelect by
// setToSelect() and taken up later by FinalSelection(), so those two go in that order.
AccountModelPtr accountIn(const std::shared_ptr<AppLogic>& logic, qint64 rowid) {
  const auto registry = logic ? logic->accounts() : nullptr;
  return registry ? registry->GetModelForId(rowid) : nullptr;
}
}  // namespace

// Only the weak pointer travels with the queued work, so a pending action does not keep the
// controller alive. If the controller is gone when the block runs, the work is dropped silently,
// along with any callback it carries. While the work runs, the locked pointer keeps the reference
// it receives valid.
void AppNotificationTargets::onMain(std::function<void(AppLogic&)> work) {
  MainQueue::shared()->async([weak = logic_, work = std::move(work)] {
    if (const auto logic = weak.lock()) work(*logic);
  });
}

bool AppNotificationTargets::hasAccount(qint64 accountRowid) { return accountIn(logic_.lock(), accountRowid) != nullptr; }

// An unknown account gives a null message, as does a missing controller, so callers must be ready
// for null.
NotificationTargets::Message AppNotificationTargets::LightMessageForRowId(qint64 accountRowid, qint64 rowid) {
  const AccountModelPtr account = accountIn(logic_.lock(), accountRowid);
  return account ? account->LightMessageForRowId(rowid) : nullptr;
}

QString AppNotificationTargets::messageIdOf(const Message& message) { return message ? message->messageId() : QString(); }

// Without a controller or its preferences the answer is 0, the same as a stored 0; a caller can't
// tell the two apart.
qint64 AppNotificationTargets::PrefNotificationAction() {
  const auto logic = logic_.lock();
  return logic && logic->prefs() ? logic->prefs()->PrefNotificationAction() : 0;
}

// The fallback here is true: only existing preferences that say otherwise turn the body view off.
bool AppNotificationTargets::PrefUseBodyView() {
  const auto logic = logic_.lock();
  return !logic || !logic->prefs() || logic->prefs()->PrefUseBodyView();
}

void AppNotificationTargets::Show(std::function<void()> completion) {
  onMain([completion = std::move(completion)](AppLogic& logic) {
    if (KWindow* w = logic.window()) {
      w->show();
      w->raise();
      w->activateWindow();
    }
    // The completion runs even when there is no main window, but not when the controller has gone
    // before the queued block is reached. It runs after the window calls, on the main queue.
    if (completion) completion();
  });
}

// Gathers a snapshot of what the main window has selected. Without a controller the fields keep
// their defaults; with one, each part is filled in as far as its source exists.
NotificationTargets::Selection AppNotificationTargets::selection(qint64 accountRowid) {
  Selection s;
  const auto logic = logic_.lock();
  if (!logic) return s;
  const auto registry = logic->accounts();
  if (const AccountModelPtr selected = registry ? registry->selectedAccount() : nullptr) {
    s.accountRowid = selected->rowid();
    s.allAccounts = selected->isAll();
  }
  // This asks about the notification's account, not the selected one. With all accounts selected
  // and a message from account 7, accountRowid and allAccounts describe the selected entry, while
  // partOfAllAccounts tells whether account 7 belongs to the unified view.
  if (const AccountModelPtr account = accountIn(logic, accountRowid)) s.partOfAllAccounts = account->partyUnified();
  const FolderPtr folder = logic->selectedFolderx();
  s.inboxSelected = folder && folder->standardFolderid() == kFolderInbox;
  const auto list = logic->messageList();
  s.filtering = list && list->isFiltering();
  return s;
}

// Only notes the message; nothing is selected until FinalSelection(). A later call replaces the
// earlier message, and a null one clears it.
void AppNotificationTargets::setToSelect(const Message& message) {
  if (const auto logic = logic_.lock(); logic && logic->messageList()) logic->messageList()->toSelect = message;
}

void AppNotificationTargets::removeFilters() {
  if (const auto logic = logic_.lock(); logic && logic->messageList()) logic->messageList()->removeFilters();
}

void AppNotificationTargets::FinalSelection() {
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageList() : nullptr;
  if (!list || !list->toSelect) return;
  // Emptied before selecting, so the wish is used once: a second FinalSelection() returns at the
  // check above. The local pointer keeps the message alive for the call below.
  const LightModelPtr chosen = std::exchange(list->toSelect, nullptr);
  const AccountPtr account = chosen->acc();
  // A message whose account can't be reached is selected with account rowid 0.
  list->SelectMessage(chosen->rowid(), account ? account->rowid() : 0);
}

void AppNotificationTargets::SelectInbox() {
  if (const auto logic = logic_.lock()) logic->SelectStandardFolder(kFolderInbox);
}

// Replaces the whole selection with this one account. An unknown rowid leaves the selection as it
// was, rather than emptying it.
void AppNotificationTargets::selectOnlyAccount(qint64 accountRowid) {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  if (const AccountModelPtr account = accountIn(logic, accountRowid); account && registry) registry->setSelectedObjects({account});
}

void AppNotificationTargets::ReadWindowMessageFromMessage(const Message& message) {
  const auto logic = logic_.lock();
  const auto entry = logic ? logic->entryPoints() : nullptr;
  if (const auto readers = entry ? entry->readers() : nullptr; readers && message) readers->ReadWindowMessageFromMessage(message);
}

void AppNotificationTargets::ReplyMessages(const Message& message) {
  // A reply opens the composer, which this build does not have; the answer typed into the
  // notification is the way to reply from it.
  SystemLog(kLogWordDebug, QStringLiteral("Notification: no composer to reply to %1").arg(message ? message->subjectString() : QString()));
}

// The message is captured by value, so it is still there when the main queue gets to it.
void AppNotificationTargets::ArchiveMessages(const Message& message) {
  onMain([message](AppLogic& logic) { logic.messageOps().ArchiveMessages({message}); });
}

void AppNotificationTargets::TrashMessages(const Message& message) {
  onMain([message](AppLogic& logic) { logic.messageOps().TrashMessages({message}); });
}

void AppNotificationTargets::MarkAsReadMessagesOneWay(const Message& message) {
  onMain([message](AppLogic& logic) { logic.messageOps().MarkAsReadMessagesOneWay({message}); });
}

// The outcome comes back through `done`, which is handed on to the outbox; without an outbox it is
// called at once with false, so the caller still hears that nothing was sent.
void AppNotificationTargets::QuickReplyMessageSendFast(const Message& message, const QString& text, std::function<void(bool sent)> done) {
  const auto logic = logic_.lock();
  // An outbox source given at construction wins, even when it returns null; the controller's
  // outbox is asked only when no source was given.
  const auto outbox = outbox_ ? outbox_() : logic ? logic->outbox() : nullptr;
  if (!outbox) {
    if (done) done(false);
    return;
  }
  // A plain reply, as the notification's answer always is.
  outbox->sendQuickReply(message, text, 1, std::move(done));
}

void AppNotificationTargets::XRemoveUserNotification(uint notificationId) {
  const auto logic = logic_.lock();
  if (const auto center = logic ? logic->notificationCenter() : nullptr) center->withdraw(notificationId);
}

}  // namespace skylark
