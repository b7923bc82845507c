// Judged spam moved by a history operation out of the folder the new mail came into.
#include "ops/HistorySpamMover.h"

#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"

namespace skylark {

Error HistorySpamMover::MoveMessages(const std::shared_ptr<AccountModel>& account, const QList<std::shared_ptr<LightModel>>& messages,
                                     const std::shared_ptr<FolderModel>& folder) {
  const auto history = history_.lock();
  const auto ops = history && account ? history->accountOperations(account) : nullptr;
  if (!ops || !folder) return Error(kSkylarkErrorDomain, 30000, QStringLiteral("The spam cannot be moved: no operation history."));
  // One intake batch comes into one folder, new mail into the Inbox: that one while the first
  // message is there (a message also shows in folders the server does not hold, a search's),
  // else the first message's folder other than Spam.
  FolderPtr from;
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const LightModelPtr first = messages.isEmpty() ? nullptr : messages.first();
  if (inbox && first && first->UidFlagsFolderId(inbox->rowid())) from = inbox;
  if (!from && first)
    for (const FolderPtr& f : first->Folders())
      if (f && f != folder && f->isImap() && !from) from = f;
  if (!from) from = inbox;
  if (!from) return Error(kSkylarkErrorDomain, 30000, QStringLiteral("The spam cannot be moved: its folder is not known."));
  if (!ops->MoveMessagesToFolderOp(messages, from, folder, false, true))
    return Error(kSkylarkErrorDomain, 30000, QStringLiteral("The spam could not be moved to %1.").arg(folder->name()));
  return {};
}

}  // namespace skylark
