// What the user looks at: the selected folder, the accounts a folder covers, the pane and
// window with the focus and their messages, the sender scope, and look-ups by ids.
#include "app/logic/LogicCore.h"

#include <QSet>

#include <algorithm>
#include <unordered_map>

#include "accounts/AccountsController.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Keeps the selected folder and answers questions that depend on it, on the registry's accounts or
// on the focus port. SelectFolder stores the folder, then posts this notification through
// selectionCenter_ to the handlers added by observeSelectedFolder. Most look-ups go from a folder
// or message to its account through accountOf, and treat a missing registry, account or port as
// nothing found. The scope methods work on the message list's layout controller instead, and the
// two sorts at the end use no controller state.
const QString kSelectedFolderChanged = QStringLiteral("selectedFolderx");

// Null both for a null folder and for an account that is not an AccountModel, so callers need one
// check only.
AccountModelPtr accountOf(const FolderPtr& folder) {
  return folder ? std::dynamic_pointer_cast<AccountModel>(folder->acc()) : nullptr;
}

AccountModelPtr accountOf(const LightModelPtr& message) {
  return message ? std::dynamic_pointer_cast<AccountModel>(message->acc()) : nullptr;
}

}  // namespace

NotificationCenter::Token LogicCore::observeSelectedFolder(std::function<void(const FolderPtr&)> handler) {
  return selectionCenter_.addObserver(kSelectedFolderChanged, nullptr, [handler = std::move(handler)](const Notification& n) {
    handler(n.objectAs<FolderModel>());
  });
}

bool LogicCore::SelectFolder(const FolderPtr& folder) {
  if (!folder) return false;
  {
    const FolderPtr current = selectedFolder_.get();
    // Compared by folder, not by pointer: choosing another object for the same folder answers
    // false, keeps the old object and notifies nobody.
    if (current && current->isEqualToFolderModel(folder)) return false;
    selectedFolder_.set(folder);
  }
  // Posted after the folder is stored, so a handler that asks for the selection does not find the
  // previous one. Handlers run from the main queue, not inside this call.
  selectionCenter_.postAsync(Notification(kSelectedFolderChanged, folder), MainQueue::shared());
  if (folder->standardFolderid() == 1) Dock();
  return true;
}

// False covers three cases: no selected account, no such standard folder, or a folder that is
// already selected.
bool LogicCore::SelectStandardFolder(qint64 code) {
  const auto registry = accounts();
  const AccountModelPtr account = registry ? registry->selectedAccount() : nullptr;
  if (!account) return false;
  const FolderPtr folder = account->GetStandardFolder(code);
  return folder ? SelectFolder(folder) : false;
}

FolderPtr LogicCore::GetRealSelectedFolderForAccount(const AccountModelPtr& account) const {
  const FolderPtr selected = selectedFolder_.get();
  if (!selected || !account) return nullptr;
  // A standard folder is translated to the asked account's own: with standard folder 1 of account
  // A selected, account B gets its own standard folder 1.
  if (selected->standardFolderid() != 0) return account->GetStandardFolder(selected->standardFolderid());
  // An ordinary folder belongs to one account: another account's messages are not in it.
  const AccountModelPtr owner = accountOf(selected);
  return owner && owner->isEqualToAccount(*account) ? selected : nullptr;
}

FolderPtr LogicCore::GetRealSelectedFolderForMessage(const LightModelPtr& message) const {
  return GetRealSelectedFolderForAccount(accountOf(message));
}

QList<AccountModelPtr> LogicCore::AccountsForFolder(const FolderPtr& folder) const {
  const AccountModelPtr account = accountOf(folder);
  if (!account) return {};
  // Only the aggregate widens to several accounts; a folder of any other account yields a list of
  // one.
  if (account->isAll()) {
    const auto registry = accounts();
    return registry ? registry->RealAccountsWithLocalPartyUnified() : QList<AccountModelPtr>{};
  }
  return {account};
}

bool LogicCore::isVoidAccounts() const {
  const auto registry = accounts();
  return !registry || registry->isVoid();
}

bool LogicCore::AllHaveSameAccount(const QList<LightModelPtr>& messages, AccountModelPtr* account) const {
  // The parameter works both ways: a non-null account in it is the one all messages must match,
  // and a null one is filled from the messages.
  AccountModelPtr first = account ? *account : nullptr;
  for (const LightModelPtr& m : messages) {
    const AccountModelPtr own = accountOf(m);
    if (!first) {
      first = own;
      // Written as soon as it is found, so the caller's variable may be set even when the answer
      // is false.
      if (account) *account = first;
      continue;
    }
    if (!own || !own->isEqualToAccount(*first)) return false;
  }
  // An empty list counts as having the same account.
  return true;
}

AccountModelPtr LogicCore::GetCurrentAccountAvoidAll() const {
  const auto registry = accounts();
  if (!registry) return nullptr;
  const AccountModelPtr selected = registry->selectedAccount();
  // A null selection is returned as it is, so callers must still check for null.
  if (!selected || !selected->isAll()) return selected;
  for (const AccountModelPtr& a : registry->RealAccountsWithLocal()) {
    if (!a->isEqualToAccount(*selected)) return a;
  }
  // With no other account to offer, the aggregate itself comes back.
  return selected;
}

LightModelPtr LogicCore::MessageForRowIdAccId(qint64 rowid, qint64 accountId) const {
  const auto registry = accounts();
  // The message is looked up inside one account, so the account id has to be resolved first.
  const AccountModelPtr account = registry ? registry->GetModelForId(accountId) : nullptr;
  return account ? account->LightMessageForRowId(rowid) : nullptr;
}

FolderPtr LogicCore::FolderForRowIdAccId(qint64 folderId, qint64 accountId) const {
  const auto registry = accounts();
  const AccountModelPtr account = registry ? registry->GetModelForId(accountId) : nullptr;
  return account ? account->isFolderPresentId(folderId) : nullptr;
}

QList<LightModelPtr> LogicCore::ThreadCheck(const QList<LightModelPtr>& messages, bool thread) const {
  const auto p = prefs();
  // Here the list goes back untouched, with its nulls and duplicates; only the threaded path below
  // drops them.
  if (!thread || !p || !p->PrefUseThreads()) return messages;
  QList<LightModelPtr> out;
  // Different messages may share a hash, hence a multimap, with isEqualToModel deciding. The raw
  // pointers stay valid because out holds each message entered here.
  std::unordered_multimap<std::size_t, const LightModel*> seen;
  // Two selected messages of one conversation bring that conversation once.
  auto add = [&](const LightModelPtr& m) {
    if (!m) return;
    const std::size_t h = m->hash();
    const auto [from, to] = seen.equal_range(h);
    for (auto it = from; it != to; ++it) {
      if (it->second->isEqualToModel(*m)) return;
    }
    seen.emplace(h, m.get());
    out.append(m);
  };
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    const QList<LightModelPtr> conversation = m->ThreadForMessageModelLight();
    // A message without a conversation stands for itself. Selecting m1 and m2, both of
    // conversation m1, m2, m3, gives these three once, in conversation order.
    if (conversation.isEmpty()) add(m);
    for (const LightModelPtr& c : conversation) add(c);
  }
  return out;
}

FocusProvider::Table LogicCore::GetFirstResponder() const {
  return ports_.focus ? ports_.focus->focusedTable() : FocusProvider::Table::MessageList;
}

QList<LightModelPtr> LogicCore::GetSelectedMessagesFuzzyThread(bool thread) const {
  if (!ports_.focus) return {};
  const FocusProvider::Table table = ports_.focus->focusedTable();
  QList<LightModelPtr> selected = ports_.focus->selectedMessages(table, thread);
  // A focused table with nothing selected falls back to the message list, so a command still has
  // messages to act on.
  if (selected.isEmpty() && table != FocusProvider::Table::MessageList)
    selected = ports_.focus->selectedMessages(FocusProvider::Table::MessageList, thread);
  return selected;
}

int LogicCore::GetWindowResponder() const { return ports_.focus ? ports_.focus->keyWindowKind() : FocusProvider::kWindowOther; }

int LogicCore::GetPanelResponder() const {
  // A pane code is given only while the main window is key; otherwise the answer is kPaneNone.
  if (!ports_.focus || ports_.focus->keyWindowKind() != FocusProvider::kWindowMain) return FocusProvider::kPaneNone;
  return ports_.focus->paneCode();
}

void LogicCore::Scope(bool on) {
  const auto list = messageLayoutControllerx();
  // Turning the scope on with no message selected ends like turning it off: the list gets a null
  // scope message and the notification an empty text.
  const LightModelPtr message = on && list ? list->SelectedMessage() : nullptr;
  if (list) list->setScopeMessage(message);
  PostNotification(QStringLiteral("scopetext"), std::make_shared<QString>(message ? message->GetMail() : QString()));
}

void LogicCore::ScopeSwitch() {
  const auto list = messageLayoutControllerx();
  // A filter of 0 means no sender is scoped, so the switch turns the scope on; other values turn
  // it off.
  Scope(!list || list->addrFromIdFilter() == 0);
}

void LogicCore::ScopeSelect() {
  const auto list = messageLayoutControllerx();
  if (!list) return;
  QSet<qint64> senders;
  for (const LightModelPtr& m : list->GetSelectedMessages()) senders.insert(m->senderMailInt());
  QList<qint64> rows;
  const QList<LightModelPtr> all = list->GetArrayMessages();
  // Rows are positions in GetArrayMessages, so a null entry is skipped but still counts: senders
  // matching at 0 and 2 give rows 0 and 2.
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (all[i] && senders.contains(all[i]->senderMailInt())) rows.append(i);
  }
  const auto p = prefs();
  // One matching row plays no sound, since the selection then has nothing to extend to.
  if (rows.size() > 1 && p && p->PrefUseInteractionSound() && ports_.sounds) ports_.sounds->playSound(QStringLiteral("t.wav"), std::nullopt);
  list->selectRowsExtending(rows);
}

QList<LightModelPtr> LogicCore::ReOrderMessages(const QList<LightModelPtr>& messages) {
  QList<LightModelPtr> out = messages;
  // Newest first; the stable sort keeps messages with equal dates in the order they came.
  std::stable_sort(out.begin(), out.end(),
                   [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDateMSecs() > b->senderDateMSecs(); });
  return out;
}

// Sorts the caller's list in place and returns that same list; a null folder leaves the order
// alone.
QList<LightModelPtr>& LogicCore::OrderMessagesUid(const FolderPtr& folder, QList<LightModelPtr>& messages) {
  if (!folder) return messages;
  const qint64 id = folder->rowid();
  std::stable_sort(messages.begin(), messages.end(), [id](const LightModelPtr& a, const LightModelPtr& b) {
    // The sign is ignored, so a negative UID sorts by its size: -7, 3, 5 becomes 3, 5, -7.
    return std::abs(a->UidForFolderId(id)) < std::abs(b->UidForFolderId(id));
  });
  return messages;
}

}  // namespace skylark
