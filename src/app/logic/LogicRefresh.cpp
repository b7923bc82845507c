// Get New Mail and its relatives: one account's folder, or the same standard folder of every
// account under the All Accounts aggregate; and the find command of the focused window.
#include "app/logic/LogicCore.h"

#include "accounts/AccountsController.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/ImapContentCommands.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"

namespace skylark {

namespace {
const QString kStartChecking = QStringLiteral("startcheckingfolder");
const QString kStopChecking = QStringLiteral("stopcheckingfolder");
}  // namespace

void LogicCore::setFolderRefresher(std::function<void(const AccountModelPtr&, const FolderPtr&)> refresher) {
  refresher_.set(std::move(refresher));
}

void LogicCore::refreshOnAccount(const AccountModelPtr& account, const FolderPtr& folder) {
  if (const auto refresher = refresher_.get()) refresher(account, folder);
  else if (account->isPop() || account->isExchange()) account->RefreshMails(folder);
  else imapContent().RefreshFolder(account, folder);
}

void LogicCore::RefreshMailsInbox() {
  const auto registry = accounts();
  const AccountModelPtr account = registry ? registry->selectedAccount() : nullptr;
  if (!account) return;
  if (const FolderPtr inbox = account->GetStandardFolder(1)) RefreshMails(inbox);
}

void LogicCore::RefreshMailsCurrentFolder() { RefreshMails(selectedFolderx()); }

void LogicCore::RefreshMails(const FolderPtr& folder) {
  if (!startedLogic || !folder) return;
  const AccountModelPtr account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
  if (!account || !account->GoOn() || folder->isVirtual()) return;
  std::weak_ptr<LogicCore> weak = weak_from_this();
  if (!account->isAll() && folder->isImap()) {
    PostNotification(kStartChecking, folder);
    ConcurrentQueue::global(QueuePriority::Background)->async([weak, account, folder] {
      const auto self = weak.lock();
      if (!self) return;
      if (account->started()) self->refreshOnAccount(account, folder);
      self->PostNotification(kStopChecking, folder);
    });
    return;
  }
  // Only an aggregate refresh holds the flag, and only it clears it: a request of another kind
  // arriving meanwhile must not let a second aggregate refresh start.
  if (!folder->isImap() || folder->standardFolderid() <= 0) return;
  bool idle = false;
  if (!refreshing.compare_exchange_strong(idle, true)) return;
  PostNotification(kStartChecking, folder);
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, folder] {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto registry = self->accounts()) {
      for (const AccountModelPtr& a : registry->RealAccounts()) {
        const FolderPtr own = a->GetStandardFolder(folder->standardFolderid());
        if (own && a->started()) self->refreshOnAccount(a, own);
      }
    }
    self->PostNotification(kStopChecking, folder);
    self->refreshing = false;
  });
}

void LogicCore::ActiveSearch() {
  qint64 kind = 1;
  if (const auto document = ports_.focus ? ports_.focus->keyDocument() : std::nullopt) {
    if (document->typeId == kDocumentTypeComposer) kind = 3;
    else if (document->typeId == kDocumentTypeReader) kind = 2;
    else if (document->typeId == kDocumentTypeSource) {
      kind = 4;
      if (ports_.windows) ports_.windows->searchDocument(document->id);
    }
  }
  // The main window searches the selected messages; with none there is nothing to search.
  if (kind == 1 && GetSelectedMessagesFuzzy().isEmpty()) return;
  if (kind == 1) {
    if (const auto p = prefs(); p && !p->PrefUseBodyView()) p->SaveUseBodyView(true);
  }
  PostNotification(QStringLiteral("webSearchShow"), std::make_shared<qint64>(kind));
}

}  // namespace skylark
