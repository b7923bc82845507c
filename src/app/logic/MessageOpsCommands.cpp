// Message and folder commands over the accounts' operations, and Undo / Redo.
#include "app/logic/MessageOpsCommands.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/LogSink.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"

namespace skylark {

MessageOpsCommands::MessageOpsCommands(Ports ports) : ports_(std::move(ports)) {}

std::shared_ptr<AccountOperations> MessageOpsCommands::engine(const AccountModelPtr& account) const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->accountOperations(account) : nullptr;
}

QMap<qint64, QList<LightModelPtr>> MessageOpsCommands::CreateAccountMessagesMap(const QList<LightModelPtr>& messages) const {
  QMap<qint64, QList<LightModelPtr>> map;
  for (const LightModelPtr& m : messages) {
    const AccountPtr account = m ? m->acc() : nullptr;
    if (!account) continue;
    if (account->isAll()) {
      SystemLog(kLogWordError, QStringLiteral("MoveMessagesToFolder all account in 1 message???"));
      continue;
    }
    map[account->rowid()] << m;
  }
  return map;
}

void MessageOpsCommands::forEachAccount(const QList<LightModelPtr>& messages, const QString& allLine,
                                        const std::function<void(const AccountModelPtr&, const QList<LightModelPtr>&)>& each) {
  const auto registry = ports_.registry ? ports_.registry() : nullptr;
  if (!registry) return;
  const auto map = CreateAccountMessagesMap(messages);
  for (auto it = map.begin(); it != map.end(); ++it) {
    const AccountModelPtr account = registry->GetModelForId(it.key());
    if (!account) continue;  // removed or disabled meanwhile
    if (account->isAll()) return SystemLog(kLogWordError, allLine);
    each(account, it.value());
  }
}

void MessageOpsCommands::ChangeFolderStatusForMessages(const QList<LightModelPtr>& messages, qint64 standardCode,
                                                       const FolderBlock& block) {
  forEachAccount(messages, QStringLiteral("is All ChangeFolderStatusForMessages"), [&](const AccountModelPtr& account, const QList<LightModelPtr>& own) {
    const FolderPtr target = account->HasFolderCheck(standardCode);
    const auto ops = engine(account);
    if (target && ops) block(*ops, target, own);
  });
}

void MessageOpsCommands::ChangeFolderStatusForMessages(const QList<LightModelPtr>& messages, const FolderPtr& folder,
                                                       const FolderBlock& block) {
  if (!folder) return;
  forEachAccount(messages, QStringLiteral("is All ChangeFolderStatusForMessages"), [&](const AccountModelPtr& account, const QList<LightModelPtr>& own) {
    const FolderPtr target = folder->standardFolderid() != 0 ? account->HasFolderCheck(folder->standardFolderid()) : folder;
    const auto ops = engine(account);
    if (target && ops) block(*ops, target, own);
  });
}

void MessageOpsCommands::MarkMessages(const QList<LightModelPtr>& messages, const AccountBlock& block) {
  forEachAccount(messages, QStringLiteral("is All MarkMessages"), [&](const AccountModelPtr& account, const QList<LightModelPtr>& own) {
    if (const auto ops = engine(account)) block(*ops, own);
  });
}

void MessageOpsCommands::MoveMessagesLogic(const QList<LightModelPtr>& messages, qint64 standardCode) {
  ChangeFolderStatusForMessages(messages, standardCode, [](AccountOperations& ops, const FolderPtr& to, const QList<LightModelPtr>& m) {
    ops.MoveMessages(m, to);
  });
}

void MessageOpsCommands::CopyMessagesLogic(const QList<LightModelPtr>& messages, qint64 standardCode) {
  ChangeFolderStatusForMessages(messages, standardCode, [](AccountOperations& ops, const FolderPtr& to, const QList<LightModelPtr>& m) {
    ops.CopyMessages(m, to);
  });
}

void MessageOpsCommands::DeleteMessagesLogic(const QList<LightModelPtr>& messages, qint64 standardCode) {
  ChangeFolderStatusForMessages(messages, standardCode, [](AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& m) {
    ops.DeleteMessages(m, from);
  });
}

void MessageOpsCommands::toFolderOfOwnAccount(const QList<LightModelPtr>& messages, const FolderPtr& folder, bool move) {
  TransferMessagesLogic(messages, folder, move);
}

void MessageOpsCommands::TransferMessagesLogic(const QList<LightModelPtr>& messages, const FolderPtr& folder, bool move) {
  const auto history = ports_.history ? ports_.history() : nullptr;
  if (!history || !folder || messages.isEmpty()) return;
  // Between accounts whole conversations go; inside the target's own account the ordinary move
  // or copy takes the messages as given.
  const auto target = folder->acc();
  QList<LightModelPtr> own, other;
  for (const LightModelPtr& m : messages) {
    if (m) (m->acc() && target && m->acc()->rowid() == target->rowid() ? own : other) << m;
  }
  if (!other.isEmpty() && ports_.threadCheck) other = ports_.threadCheck(other);
  history->transfers()->TransferMessages(own + other, folder, move);
}

void MessageOpsCommands::MoveMessagesFuzzyToStandardFolder(qint64 standardCode) {
  if (ports_.selection) MoveMessagesLogic(ports_.selection(true), standardCode);
}

void MessageOpsCommands::TrashFuzzy() {
  if (!ports_.selection) return;
  const FolderPtr shown = selected();
  TrashMessages(ports_.selection(!(shown && shown->standardFolderid() == kFolderDrafts)));
}

void MessageOpsCommands::TrashMessages(const QList<LightModelPtr>& messages) {
  if (messages.isEmpty()) return;
  if (ports_.removeNotifications) ports_.removeNotifications(messages);
  if (ports_.playSound) ports_.playSound(QStringLiteral("trash"));
  const FolderPtr shown = selected();
  // Outgoing messages are stopped by the sending queue, not moved.
  if (shown && shown->standardFolderid() == kFolderSending) return;
  MoveMessagesLogic(messages, kFolderTrash);
}

void MessageOpsCommands::ArchiveFuzzy() {
  if (ports_.selection) ArchiveMessages(ports_.selection(true));
}

QList<LightModelPtr> MessageOpsCommands::filterArchiveMessages(const QList<LightModelPtr>& messages, const FolderPtr& shown) const {
  QList<LightModelPtr> out;
  const qint64 code = shown ? shown->standardFolderid() : 0;
  if (code == kFolderSentMail || code == kFolderDrafts || code == kFolderSpam || code == kFolderTrash || code == kFolderStarred)
    return out;
  for (const LightModelPtr& m : messages) {
    if (!m || m->isLocal()) continue;
    const bool gmail = m->isGmail();
    const bool fromInbox = shown && (shown->isVirtual() || code == (gmail ? kFolderAllMail : kFolderArchive));
    if (fromInbox ? m->isFolderInbox() : (shown && m->ExistForFolder(shown))) out << m;
  }
  return out;
}

void MessageOpsCommands::ArchiveMessages(const QList<LightModelPtr>& messages, bool silently, bool synch) {
  if (messages.isEmpty()) return;
  const FolderPtr shown = selected();
  const QList<LightModelPtr> archivable = filterArchiveMessages(messages, shown);
  if (!silently && ports_.playSound) ports_.playSound(archivable.isEmpty() ? QStringLiteral("Funk") : QStringLiteral("archive"));
  if (archivable.isEmpty()) return;
  MarkAsReadMessagesOneWay(archivable);
  ChangeFolderStatusForMessages(archivable, shown, [this, shown, synch](AccountOperations& ops, const FolderPtr& target,
                                                                         const QList<LightModelPtr>& m) {
    const AccountModelPtr account = ops.account();
    if (!account) return;
    const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
    const bool virtualOrAll = shown->isVirtual() || shown->standardFolderid() == kFolderAllMail;
    if (account->isGmailAccount()) {
      ops.DeleteMessages(m, virtualOrAll ? inbox : target, synch);
    } else if (shown->isVirtual()) {
      archiveNotGmailFrom(ops, inbox, m, synch);
    } else if (shown->standardFolderid() == kFolderArchive) {
      ops.DeleteMessages(m, inbox, synch);
    } else {
      archiveNotGmailFrom(ops, target, m, synch);
    }
  });
}

void MessageOpsCommands::archiveNotGmailFrom(AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& messages,
                                             bool synch) {
  const AccountModelPtr account = ops.account();
  if (!account || !from) return;
  if (ports_.removeNotifications) ports_.removeNotifications(messages);
  const FolderPtr archive = account->CanArchiveCheck();
  if (!archive) return;
  QList<LightModelPtr> already, rest;
  for (const LightModelPtr& m : messages) (m->ExistForType(kFolderArchive) ? already : rest) << m;
  if (!already.isEmpty()) ops.DeleteMessages(already, from, synch);
  if (!rest.isEmpty()) ops.MoveMessages(rest, from, archive, synch);
}

void MessageOpsCommands::MarkMessagesFuzzyMark(qint64 mark) {
  if (!ports_.selection) return;
  const QList<LightModelPtr> messages = ports_.selection(true);
  if (!messages.isEmpty()) MarkMessagesProxy(messages, mark);
}

void MessageOpsCommands::MarkMessagesProxy(const QList<LightModelPtr>& messages, qint64 mark) {
  if (messages.isEmpty()) return;
  if (mark == 2 && ports_.removeNotifications) ports_.removeNotifications(messages);
  MarkMessagesFinal(messages, mark);
}

void MessageOpsCommands::MarkMessagesFinal(const QList<LightModelPtr>& messages, qint64 mark) {
  const FolderPtr shown = selected();
  MarkMessages(messages, [mark, shown](AccountOperations& ops, const QList<LightModelPtr>& m) {
    const AccountModelPtr account = ops.account();
    // Without a folder on screen the account's Inbox stands for it.
    const FolderPtr folder = shown ? shown : (account ? account->GetStandardFolder(kFolderInbox) : nullptr);
    ops.MarkMessagesProxy(m, mark, folder, false, false, true);
  });
}

void MessageOpsCommands::MarkAsReadMessagesOneWay(const QList<LightModelPtr>& messages) {
  const bool single = ports_.markSingleMessageInConversations && ports_.markSingleMessageInConversations();
  const QList<LightModelPtr> all = !single && ports_.threadCheck ? ports_.threadCheck(messages) : messages;
  const FolderPtr shown = selected();
  QList<LightModelPtr> unread;
  for (const LightModelPtr& m : all) {
    if (m && (shown ? m->isUnread(shown) : m->isUnread())) unread << m;
  }
  if (!unread.isEmpty()) MarkMessagesProxy(unread, 2);
}

void MessageOpsCommands::MarkAllAsReadFolder(const FolderPtr& folder) {
  if (!folder) return;
  const auto account = folder->acc();
  if (account && account->isAll()) {
    const auto registry = ports_.registry ? ports_.registry() : nullptr;
    if (!registry) return;
    for (const AccountModelPtr& a : registry->AllAccounts()) {
      if (a->isAll() || !a->enabled()) continue;
      if (const FolderPtr own = a->GetStandardFolder(folder->standardFolderid())) MarkAsReadMessagesOneWay(own->UnreadMessages());
    }
    return;
  }
  MarkAsReadMessagesOneWay(folder->UnreadMessages());
}

void MessageOpsCommands::EmptyFull(const FolderPtr& folder) {
  if (!folder) return;
  const qint64 code = folder->standardFolderid();
  if (code != kFolderTrash && code != kFolderSpam) return;
  EmptyTypeMessages(code, ports_.listMessages ? ports_.listMessages() : QList<LightModelPtr>{}, true);
}

void MessageOpsCommands::EmptyTypeMessages(qint64 code, const QList<LightModelPtr>& messages, bool thread) {
  const FolderPtr shown = selected();
  if (!shown || shown->standardFolderid() != code) return;
  ChangeFolderStatusForMessages(messages, code, [this, thread](AccountOperations& ops, const FolderPtr& folder,
                                                               const QList<LightModelPtr>& m) {
    ops.CompletelyDeleteMessagesNew(thread && ports_.threadCheck ? ports_.threadCheck(m) : m, folder);
  });
}

bool MessageOpsCommands::canUndo() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->canUndo();
}

bool MessageOpsCommands::canRedo() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->canRedo();
}

QString MessageOpsCommands::undoMenuTitle() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->undoStack()->undoMenuTitle() : QStringLiteral("Undo");
}

QString MessageOpsCommands::redoMenuTitle() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->undoStack()->redoMenuTitle() : QStringLiteral("Redo");
}

bool MessageOpsCommands::Undo() {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->undo();
}

bool MessageOpsCommands::Redo() {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->redo();
}

}  // namespace skylark
