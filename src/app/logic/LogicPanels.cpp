// The controller's panels: a view run modally or as a sheet, the download panel before a
// forward, the folder editor, and the questions before a folder or an account is removed.
#include "app/logic/LogicCore.h"

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "app/logic/ForwardDownload.h"
#include "app/logic/ImapContentCommands.h"
#include "core/LogController.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Sends panels and questions to the dialogs port, which may be absent: a show then answers 0,
// while a hide or a removal question does nothing. The id a show answers goes back to the hide of
// the same kind, modal or sheet. Both removals take one path: a sheet asks, its answer queues the
// work on a background queue, and failures are posted for the user. panelWork_ counts that queued
// work, so waitForPanelWork can wait for it. Callbacks hold the controller weakly and do nothing
// once it is gone.
PanelId LogicCore::ShowModalPanel(const PanelRequest& panel, bool borderless, const QString& title) {
  return ports_.dialogs ? ports_.dialogs->runModalPanel(panel, borderless, title) : 0;
}

PanelId LogicCore::ShowPanel(const PanelRequest& panel, const WindowRef* referenceWin) {
  return ports_.dialogs ? ports_.dialogs->beginSheetPanel(panel, referenceWin) : 0;
}

void LogicCore::HideModalPanel(PanelId panel) {
  // Zero is what a show answers without a dialogs port, so a caller may pass its id back
  // unchecked.
  if (!panel || !ports_.dialogs) return;
  // The block captures the port and not the controller, so a posted hide needs nothing of the
  // controller when it runs.
  auto dialogs = ports_.dialogs;
  MainQueue::shared()->runOrPost([dialogs, panel] { dialogs->endModalPanel(panel); });
}

void LogicCore::HideSheetPanel(PanelId panel) {
  if (!panel || !ports_.dialogs) return;
  auto dialogs = ports_.dialogs;
  MainQueue::shared()->runOrPost([dialogs, panel] { dialogs->endSheetPanel(panel); });
}

void LogicCore::ShowForwardPanel(const LightModelPtr& message, std::function<void(const LightModelPtr&)> open) {
  if (!message) return;
  ForwardDownload::Ports ports;
  std::weak_ptr<LogicCore> weak = weak_from_this();
  // Through the account's connections, never blocking: the sheet shows the progress meanwhile.
  ports.download = [weak](const LightModelPtr& m, std::function<void(const Error&)> done) {
    // With the controller gone this answers false, and done is not called from here.
    const auto self = weak.lock();
    return self && self->imapContent().DownloadAttachments(m, false, std::move(done));
  };
  ports.stopDownload = [weak](const LightModelPtr& m) {
    if (const auto self = weak.lock()) self->imapContent().CancelAttachments(m);
  };
  ports.openComposer = std::move(open);
  PanelRequest panel;
  panel.kind = PanelRequest::Kind::Forward;
  panel.message = message;
  panel.forward = ForwardDownload::create(message, std::move(ports));
  // A sheet on the main window: the other windows go on meanwhile.
  WindowRef main;
  ShowPanel(panel, &main);
}

// The folders and the account go to the panel unchecked, null included, and the panel's id is not
// kept.
void LogicCore::ShowFolderPanel(const FolderPtr& folder, const FolderPtr& parentFolder, const AccountModelPtr& account) {
  PanelRequest panel;
  panel.kind = PanelRequest::Kind::Folder;
  panel.folder = folder;
  panel.parentFolder = parentFolder;
  panel.account = account;
  ShowModalPanel(panel, false, QStringLiteral("Edit Folder"));
}

// The folder must not be null; DeleteFolderPanel checks that before it asks for the text.
QString LogicCore::DeleteFolderText(const FolderPtr& folder) {
  QList<FolderPtr> list{folder};
  if (const auto& subs = folder->subFoldersx()) {
    for (const FolderPtr& f : subs->array()) list.append(f);
  }
  QString text = list.size() > 1 ? QStringLiteral("Are you sure to remove the folders ")
                                 : QStringLiteral("Are you sure to remove the folder");
  text += QLatin1Char(' ');
  for (const FolderPtr& f : list) text += QStringLiteral("\"%1\",").arg(f->name());
  // Each name brings its own comma, so the last one is cut: folder A with subfolder B ends as
  // "A","B"? and not "A","B",?.
  if (text.endsWith(QLatin1Char(','))) text.chop(1);
  text += QStringLiteral("?\n");
  text += QStringLiteral("All contained messages will be lost");
  return text;
}

void LogicCore::DeleteFolderPanel(const FolderPtr& folder) {
  if (!folder || !ports_.dialogs) return;
  AlertSpec alert;
  alert.messageText = QStringLiteral("Remove Folder");
  alert.informativeText = DeleteFolderText(folder);
  alert.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
  std::weak_ptr<LogicCore> weak = weak_from_this();
  ports_.dialogs->beginSheet(alert, WindowRef{}, [weak, folder](int answer) {
    const auto self = weak.lock();
    // Answer 0 stands for Remove, the first button, so reordering the buttons would change what
    // this test accepts.
    if (!self || answer != 0) return;
    // Counted before the work is queued, so waitForPanelWork cannot see zero between the answer
    // and the start of the work.
    ++self->panelWork_;
    ConcurrentQueue::global(QueuePriority::Background)->async([weak, folder] {
      const auto self = weak.lock();
      if (!self) return;
      const AccountModelPtr account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
      // A folder whose account is no AccountModel and a deletion that fails give the user the same
      // message.
      if (!account || !account->DeleteFolder(folder)) LogController::sharedcontroller().PostErrorString(QStringLiteral("Cannot remove Folder"));
      // Lowered last, after any error is posted. A new early return above must lower it too, or
      // waitForPanelWork runs to its time limit.
      --self->panelWork_;
    });
  });
}

void LogicCore::waitForPanelWork() {
  // The main queue is served while waiting, for ten seconds at most; the caller is not told
  // whether the work ended.
  MainQueue::shared()->pumpUntil([this] { return panelWork_.load() == 0; }, std::chrono::seconds(10));
}

bool LogicCore::RemoveAccountPanel(const WindowRef& window) {
  const AccountModelPtr account = ports_.settingsAccount ? ports_.settingsAccount() : nullptr;
  return account && RemoveAccountPanel(account, window);
}

QString LogicCore::RemoveAccountText(const AccountModelPtr& account) {
  QString text = QStringLiteral("Are you sure to remove the %1 account?").arg(account->provider() ? account->provider()->rUser() : QString());
  // Their mail is kept on this computer only: the removal deletes it for good.
  if (account->isLocal() || account->isPopAccount()) text += QStringLiteral("\nIts messages are stored only on this computer and will be lost");
  return text;
}

// True means the question was put, not that the account was removed: the answer comes later
// through the callback.
bool LogicCore::RemoveAccountPanel(const AccountModelPtr& account, const WindowRef& window) {
  if (!account || !ports_.dialogs) return false;
  AlertSpec alert;
  alert.messageText = QStringLiteral("Remove Account");
  alert.informativeText = RemoveAccountText(account);
  alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
  std::weak_ptr<LogicCore> weak = weak_from_this();
  ports_.dialogs->beginSheet(alert, window, [weak, account](int answer) {
    const auto self = weak.lock();
    if (!self || answer != 0) return;
    // Disabling closes the account's store and the registry's write waits on its queue: neither
    // is the main thread's to wait for.
    ++self->panelWork_;
    ConcurrentQueue::global(QueuePriority::Default)->async([weak, account] {
      const auto self = weak.lock();
      if (!self) return;
      // Disabled first, so the store is already closed when the registry removes the account.
      account->DisableAcc();
      const auto registry = self->accounts();
      Error failure;
      // lastError is read even when RemoveModel answers true, since a removal can succeed and
      // still leave an error behind. Without a registry the account is only disabled.
      if (registry && (!registry->RemoveModel(account) || registry->lastError())) failure = registry->lastError();
      // The removal's own error (a row not deleted, secrets the keychain kept) reaches the user.
      if (failure) {
        // Only the text is captured, so the posted block needs neither the controller nor the
        // account.
        MainQueue::shared()->runOrPost([description = failure.description] {
          if (const auto post = AccountServices::shared()->postError; post) post(description);
        });
      }
      --self->panelWork_;
    });
  });
  return true;
}

}  // namespace skylark
