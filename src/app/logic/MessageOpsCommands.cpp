// Message and folder commands over the accounts' operations, and Undo / Redo.
#include "app/logic/MessageOpsCommands.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/SLQueue.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "platform/foundation/ThreadFaults.h"

#include <QSet>

#include <utility>

namespace skylark {

MessageOpsCommands::MessageOpsCommands(Ports ports) : ports_(std::move(ports)) {}

// Null when the history port is unset, when it gives no history, or when the history has no
// operations for the account. Callers test the result and skip that account.
std::shared_ptr<AccountOperations> MessageOpsCommands::engine(const AccountModelPtr& account) const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->accountOperations(account) : nullptr;
}

// Sorts messages by their account's row id, keeping their order within an account. Messages a, b,
// c of accounts 5, 3, 5 give {3: [b], 5: [a, c]}. Null messages and those without an account are
// dropped, and one that claims the All account is logged and skipped.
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

// The common way from a mixed list of messages to one call per account. `each` runs on the calling
// thread and has returned before this does, which is why callers may hand in lambdas that capture
// their locals by reference.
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
    // The code is resolved in each account separately. An account without that folder, or without
    // operations, is passed over in silence while the others still go ahead.
    const FolderPtr target = account->HasFolderCheck(standardCode);
    const auto ops = engine(account);
    if (target && ops) block(*ops, target, own);
  });
}

void MessageOpsCommands::ChangeFolderStatusForMessages(const QList<LightModelPtr>& messages, const FolderPtr& folder,
                                                       const FolderBlock& block) {
  if (!folder) return;
  forEachAccount(messages, QStringLiteral("is All ChangeFolderStatusForMessages"), [&](const AccountModelPtr& account, const QList<LightModelPtr>& own) {
    // A standard folder stands for its code: the Inbox of the All account becomes the own Inbox of
    // each account concerned. A folder with code 0 has no counterpart to look up and is handed on
    // as it is.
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

// Here the code names the folder the messages are taken out of, not a destination as in the move
// and the copy.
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
    // Splits by account row id, leaving nulls out. A message without an account, or any message
    // when the target folder has none, lands in `other`. With a target in account 3, messages of
    // accounts 3, 7, 3 give two in `own` and one in `other`.
    if (m) (m->acc() && target && m->acc()->rowid() == target->rowid() ? own : other) << m;
  }
  if (!other.isEmpty() && ports_.threadCheck) other = ports_.threadCheck(other);
  history->transfers()->TransferMessages(own + other, folder, move);
}

void MessageOpsCommands::MoveMessagesFuzzyToStandardFolder(qint64 standardCode) {
  if (ports_.selection) MoveMessagesLogic(ports_.selection(true), standardCode);
}

void MessageOpsCommands::CopyMessagesFuzzyToStandardFolder(qint64 standardCode) {
  if (ports_.selection) CopyMessagesLogic(ports_.selection(true), standardCode);
}

void MessageOpsCommands::DeleteMessagesFuzzyToStandardFolder(qint64 standardCode) {
  if (ports_.selection) DeleteMessagesLogic(ports_.selection(true), standardCode);
}

void MessageOpsCommands::TrashFuzzy() {
  if (!ports_.selection) return;
  const FolderPtr shown = selected();
  // The selection port gets false only while Drafts is on screen; with any other folder, or none,
  // it gets true.
  TrashMessages(ports_.selection(!(shown && shown->standardFolderid() == kFolderDrafts)));
}

// Notifications are withdrawn and the sound is played before the folder is looked at, so both also
// happen for messages that are only being stopped in the sending folder.
void MessageOpsCommands::TrashMessages(const QList<LightModelPtr>& messages) {
  if (messages.isEmpty()) return;
  RemoveNotificationsForMessages(messages);
  if (ports_.playSound) ports_.playSound(QStringLiteral("trash"));
  const FolderPtr shown = selected();
  // Outgoing messages are stopped by the sending queue, not moved.
  if (shown && shown->standardFolderid() == kFolderSending) {
    // Without a sending port the NoSendingQueue object answers instead, so its result takes the
    // same path: an error is logged and posted to the user. Either way the Trash move below is not
    // reached.
    const Error e = ports_.sending ? ports_.sending->EmptySend(messages) : NoSendingQueue().EmptySend(messages);
    if (!e.ok()) {
      SystemLog(kLogWordError, QStringLiteral("EmptySend: %1").arg(e.description));
      AccountServices::shared()->postError(e.description);
    }
    return;
  }
  MoveMessagesLogic(messages, kFolderTrash);
}

void MessageOpsCommands::ArchiveFuzzy() {
  if (ports_.selection) ArchiveMessages(ports_.selection(true));
}

// Picks the messages that archiving would change in the folder on screen. The result is empty for
// Sent, Drafts, Spam, Trash and Starred, and also when no folder is shown, because both tests in
// the loop then fail. Local messages are left out.
QList<LightModelPtr> MessageOpsCommands::filterArchiveMessages(const QList<LightModelPtr>& messages, const FolderPtr& shown) const {
  QList<LightModelPtr> out;
  const qint64 code = shown ? shown->standardFolderid() : 0;
  if (code == kFolderSentMail || code == kFolderDrafts || code == kFolderSpam || code == kFolderTrash || code == kFolderStarred)
    return out;
  for (const LightModelPtr& m : messages) {
    if (!m || m->isLocal()) continue;
    const bool gmail = m->isGmail();
    // A virtual folder, or the one that holds archived mail (All Mail for Gmail, Archive for the
    // rest), is not what a message is archived from: there it must be in the Inbox to qualify. In
    // any other folder it must be in the folder shown.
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
  // Past this point `shown` is known to be set, since the filter gives nothing without a folder;
  // archiveArchivable relies on that and uses it without a test.
  if (archivable.isEmpty()) return;
  // Marked before the archiving starts, while the messages are still in the folder on screen,
  // which is the folder the mark is applied to.
  MarkAsReadMessagesOneWay(archivable);
  archiveOnceFoldersExist(archivable, shown, synch);
}

void MessageOpsCommands::archiveOnceFoldersExist(const QList<LightModelPtr>& messages, const FolderPtr& shown, bool synch) {
  // An account whose Archive is still to be made on its server gets it from a worker first: the
  // main thread never waits for that answer. Its messages are archived once the folder exists.
  QList<AccountModelPtr> toMake;
  forEachAccount(messages, QStringLiteral("is All ArchiveMessages"), [&](const AccountModelPtr& account, const QList<LightModelPtr>&) {
    if (!account->isGmailAccount() && !account->GetStandardFolder(kFolderAllMail) && account->FolderStillToMakeOnServer(kFolderArchive))
      toMake << account;
  });
  if (toMake.isEmpty()) return archiveArchivable(messages, shown, synch);
  // Shared by the callbacks of all accounts asked: how many answers are still due, and the row ids
  // of the accounts whose folder could not be made.
  struct Pending {
    int left = 0;
    QSet<qint64> failed;
  };
  const auto pending = std::make_shared<Pending>();
  // The full count is set before the first request. If it grew inside the loop, an answer that
  // came at once could bring it to 0 and start the archiving too early.
  pending->left = int(toMake.size());
  // The answers may come after this object is gone. The callbacks check this before they touch any
  // member; the error report comes ahead of the check because it needs none.
  const std::weak_ptr<bool> alive = alive_;
  for (const AccountModelPtr& account : toMake) {
    const qint64 rowid = account->rowid();
    account->HasFolderCheckThen(kFolderArchive, [this, alive, pending, rowid, messages, shown, synch](const FolderPtr& made, const QString& why) {
      if (!made) {
        pending->failed.insert(rowid);
        LogController::sharedcontroller().PostErrorString(QStringLiteral("The messages could not be archived"), why);
      }
      // Only the last answer goes on, so the whole batch is archived in one go, including accounts
      // that had nothing to wait for. With accounts 3 and 7 asked: 7 fails, left is 1, return; 3
      // succeeds, left is 0, and all messages but those of 7 are archived.
      if (--pending->left > 0 || !alive.lock()) return;
      QList<LightModelPtr> ready;
      for (const LightModelPtr& m : messages)
        if (m && m->acc() && !pending->failed.contains(m->acc()->rowid())) ready << m;
      if (!ready.isEmpty()) archiveArchivable(ready, shown, synch);
    });
  }
}

// Needs a non-null `shown`. The target that arrives in the lambda is each account's counterpart of
// that folder, and it serves as the place the messages leave, not the one they go to.
void MessageOpsCommands::archiveArchivable(const QList<LightModelPtr>& archivable, const FolderPtr& shown, bool synch) {
  ChangeFolderStatusForMessages(archivable, shown, [this, shown, synch](AccountOperations& ops, const FolderPtr& target,
                                                                         const QList<LightModelPtr>& m) {
    const AccountModelPtr account = ops.account();
    if (!account) return;
    const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
    const bool virtualOrAll = shown->isVirtual() || shown->standardFolderid() == kFolderAllMail;
    if (account->isGmailAccount()) {
      // Gmail needs no move: the message is taken out of the folder shown, or out of the Inbox
      // when the view is virtual or All Mail.
      ops.DeleteMessages(m, virtualOrAll ? inbox : target, synch);
    } else if (shown->isVirtual()) {
      archiveNotGmailFrom(ops, inbox, m, synch);
    } else if (shown->standardFolderid() == kFolderArchive) {
      // Seen from the Archive folder itself, the messages only lose their Inbox copy; nothing is
      // moved.
      ops.DeleteMessages(m, inbox, synch);
    } else {
      archiveNotGmailFrom(ops, target, m, synch);
    }
  });
}

// Archives out of a given standard folder whatever is on screen, with code 0 meaning the Inbox.
// The result counts the messages handed to the operations, not those a server has confirmed: of
// five messages, one local and two not in the folder, it gives 2.
int MessageOpsCommands::ArchiveMessagesFromStandardFolder(const QList<LightModelPtr>& messages, qint64 fromCode) {
  QList<LightModelPtr> remote;
  for (const LightModelPtr& m : messages)
    if (m && !m->isLocal()) remote << m;
  int archived = 0;
  ChangeFolderStatusForMessages(remote, fromCode != 0 ? fromCode : kFolderInbox,
                                [this, &archived](AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& own) {
    const AccountModelPtr account = ops.account();
    if (!account) return;
    QList<LightModelPtr> there;
    for (const LightModelPtr& m : own)
      if (m->ExistForFolder(from)) there << m;
    if (there.isEmpty()) return;
    // Tested before the read mark, so that an account with nowhere to archive to keeps its
    // messages unread and they are not counted.
    if (!account->isGmailAccount() && !account->CanArchiveCheck()) return;
    MarkAsReadMessagesOneWay(there);
    if (account->isGmailAccount()) ops.DeleteMessages(there, from, false);
    else archiveNotGmailFrom(ops, from, there, false);
    archived += int(there.size());
  });
  return archived;
}

// Archives for accounts that keep an Archive folder. Nothing is moved or deleted when the account,
// the source folder or the Archive is missing, so a virtual view of an account without an Inbox
// folder has no effect.
void MessageOpsCommands::archiveNotGmailFrom(AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& messages,
                                             bool synch) {
  const AccountModelPtr account = ops.account();
  if (!account || !from) return;
  RemoveNotificationsForMessages(messages);
  const FolderPtr archive = account->CanArchiveCheck();
  if (!archive) return;
  QList<LightModelPtr> already, rest;
  // Only a copy the server confirmed is "already archived": one still to be made (a move cut
  // short) is archived again, never just taken out of its folder.
  for (const LightModelPtr& m : messages) (m->isRealForFolder(archive) ? already : rest) << m;
  // The two groups need different operations: of three messages with one confirmed in the Archive,
  // that one is just deleted from `from` and the other two are moved.
  if (!already.isEmpty()) ops.DeleteMessages(already, from, synch);
  if (!rest.isEmpty()) ops.MoveMessages(rest, from, archive, synch);
}

void MessageOpsCommands::MarkMessagesFuzzyMark(qint64 mark) {
  if (!ports_.selection) return;
  const QList<LightModelPtr> messages = ports_.selection(true);
  if (!messages.isEmpty()) MarkMessagesProxy(messages, mark);
}

// Mark 2 means read and mark 1 unread; only these two file an undo entry here. The entry must be
// made before the marking, because readChangedBy compares against the present state and would find
// nothing changed afterwards.
void MessageOpsCommands::MarkMessagesProxy(const QList<LightModelPtr>& messages, qint64 mark) {
  if (messages.isEmpty()) return;
  if (mark == 2) RemoveNotificationsForMessages(messages);
  if (mark == 1 || mark == 2) registerReadUndo(readChangedBy(messages, mark), mark);
  MarkMessagesFinal(messages, mark);
}

QList<LightModelPtr> MessageOpsCommands::readChangedBy(const QList<LightModelPtr>& messages, qint64 mark) const {
  const FolderPtr shown = selected();
  QList<LightModelPtr> changed;
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    const bool unread = shown ? m->isUnread(shown) : m->isUnread();
    // Keeps only messages the mark will really change: unread ones for mark 2, read ones for mark
    // 1. If one of three selected messages is unread, undoing "Mark as Read" makes that one unread
    // again and leaves the other two read.
    if (unread == (mark == 2)) changed << m;
  }
  return changed;
}

void MessageOpsCommands::registerReadUndo(const QList<LightModelPtr>& messages, qint64 mark, QString name) {
  const auto history = ports_.history ? ports_.history() : nullptr;
  if (!history || messages.isEmpty()) return;
  const FolderPtr shown = selected();
  // One uid per message in the same order, as the record pairs them up; 0 for each when no folder
  // is shown.
  QList<qint64> uids;
  for (const LightModelPtr& m : messages) uids << (shown ? m->UidForFolderId(shown->rowid()) : 0);
  // The entry's record names the messages, so the entry goes when they leave everywhere; the
  // stored history keeps its own record of each mark as it reaches the server.
  const OpModelPtr record =
      history->CreateOpType(kOpTypeMark, {std::make_shared<OpFoldersMessages>(shown, messages, uids)}, mark, shown, nullptr, false);
  const qint64 inverse = mark == 2 ? 1 : 2;
  if (name.isEmpty()) name = mark == 2 ? QStringLiteral("Mark as Read") : QStringLiteral("Mark as Unread");
  // Filed from the main thread inside the running undo, the counterpart becomes the redo entry;
  // it keeps the command's name, so the menu reads "Redo Mark as Read" after "Undo Mark as Read".
  history->undoStack()->registerUndo(
      history.get(),
      [ports = ports_, messages, inverse, name](const OpModelPtr&) -> UndoOutcome {
        // The handler owns a copy of the ports and builds its own commands object, so the entry
        // works even after the object that filed it is gone. The messages were already filtered
        // when the entry was made and are not filtered again.
        MessageOpsCommands again(ports);
        again.registerReadUndo(messages, inverse, name);
        again.MarkMessagesFinal(messages, inverse);
        return {true, {}};
      },
      record, name);
}

// Carries out a mark without filing an undo entry. The undo handler and reading itself come
// straight here for that reason, while a user's command goes through MarkMessagesProxy.
void MessageOpsCommands::MarkMessagesFinal(const QList<LightModelPtr>& messages, qint64 mark) {
  const FolderPtr shown = selected();
  MarkMessages(messages, [mark, shown](AccountOperations& ops, const QList<LightModelPtr>& m) {
    const AccountModelPtr account = ops.account();
    // Without a folder on screen the account's Inbox stands for it.
    const FolderPtr folder = shown ? shown : (account ? account->GetStandardFolder(kFolderInbox) : nullptr);
    // From the main thread the mark is carried out on the marks' queue, which may wait.
    if (ThreadFaults::mainThreadServing()) ops.MarkMessagesLater(m, mark, folder);
    else ops.MarkMessagesProxy(m, mark, folder, false, false, true);
  });
}

void MessageOpsCommands::MarkAnswered(const LightModelPtr& answered, std::function<void()> recorded) {
  // Told once, whichever way the mark ends: carried out, already set, or nothing left to mark.
  auto once = std::make_shared<std::function<void()>>(std::move(recorded));
  // The exchange empties the shared function before calling it, so however many copies of `done`
  // are held or run, `recorded` is called once at most. An empty `recorded` is accepted.
  auto done = [once] {
    if (auto f = std::exchange(*once, {})) f();
  };
  if (!answered) return done();
  qint64 folderId = 0;
  bool marked = false;
  answered->forEachFolderEntry([&](const FolderEntry& e) {
    // Entries without a positive uid are passed over. The first remaining one decides the folder,
    // and the answered flag on any of them ends the work: for (folder 4, uid 0), (folder 9, uid
    // 12), (folder 2, uid 30), none flagged, folder 9 is used.
    if (e.uid <= 0) return;
    marked = marked || (e.flags & kFlagAnswered);
    if (!folderId) folderId = e.folder;
  });
  if (marked || !folderId) return done();
  // Tells whether an account took the mark on. The block may never run, or find no such folder,
  // for example when the account was removed; then `done` is called at the end here, or the caller
  // would wait for good. The block captures `done` by value because it is kept beyond this call.
  bool handed = false;
  MarkMessages({answered}, [folderId, done, &handed](AccountOperations& ops, const QList<LightModelPtr>& m) {
    const AccountModelPtr account = ops.account();
    const FolderPtr folder = account ? account->isFolderPresentId(folderId) : nullptr;
    if (!folder) return;
    handed = true;
    // From the main thread the mark is carried out on the marks' queue, which may wait.
    if (ThreadFaults::mainThreadServing()) {
      ops.MarkMessagesLater(m, 11, folder, false, done);
    } else {
      ops.MarkMessagesProxy(m, 11, folder, false, false, false);
      ops.whenRecorded(done);
    }
  });
  if (!handed) done();
}

void MessageOpsCommands::MarkAsReadMessagesOneWay(const QList<LightModelPtr>& messages) {
  // Unless single messages are to be marked, reading one message marks its conversation as
  // threadCheck gives it.
  const bool single = ports_.markSingleMessageInConversations && ports_.markSingleMessageInConversations();
  const QList<LightModelPtr> all = !single && ports_.threadCheck ? ports_.threadCheck(messages) : messages;
  const FolderPtr shown = selected();
  QList<LightModelPtr> unread;
  for (const LightModelPtr& m : all) {
    // Messages already read are dropped, so reopening a read message reaches neither the
    // notifications nor the operations.
    if (m && (shown ? m->isUnread(shown) : m->isUnread())) unread << m;
  }
  if (unread.isEmpty()) return;
  // Reading is not a change the user asked for: nothing goes on the undo stack.
  RemoveNotificationsForMessages(unread);
  MarkMessagesFinal(unread, 2);
}

AccountModelPtr MessageOpsCommands::accountOf(const LightModelPtr& message) {
  return message ? std::dynamic_pointer_cast<AccountModel>(message->acc()) : nullptr;
}

// Answers 0 when the messages can be muted, 1 when they are muted already and can be unmuted, and
// 2 when neither applies. They must all belong to one account and one thread.
int MessageOpsCommands::canMute(const QList<LightModelPtr>& messages) {
  if (messages.isEmpty()) return 2;
  const ModelAccount* account = nullptr;
  qint64 thread = 0;
  bool first = true;
  for (const LightModelPtr& m : messages) {
    if (!m) return 2;
    const AccountPtr acc = m->acc();
    if (first) {
      account = acc.get();
      thread = m->threadid();
      first = false;
    } else if (acc.get() != account || m->threadid() != thread) {
      return 2;
    }
  }
  // A thread id of 0 or less is no conversation, even if all the messages share it.
  if (thread <= 0) return 2;
  const LightModelPtr& head = messages.first();
  // The first message speaks for the conversation: muted gives 1, otherwise being in the Inbox
  // gives 0.
  if (head->isMute()) return 1;
  return head->isFolderInbox() ? 0 : 2;
}

void MessageOpsCommands::MuteSwitch(const QList<LightModelPtr>& messages) {
  const int state = canMute(messages);
  // State 0 leads to muting and state 1 to unmuting; state 2 does nothing.
  if (state == 0 || state == 1) Mute(messages, state == 0);
}

void MessageOpsCommands::Mute(const QList<LightModelPtr>& messages, bool mute) {
  const int state = canMute(messages);
  if (state != 0 && state != 1) return;
  const AccountModelPtr account = accountOf(messages.first());
  const FolderPtr muted = account ? account->GetStandardFolder(kFolderMute) : nullptr;
  if (!muted) return;
  if (mute) {
    // Only here: the Muted folder has no server side.
    for (const LightModelPtr& m : messages) m->CopyToFolder(muted);
    ArchiveFuzzy();
    return;
  }
  // Unmuting only removes the messages from the Muted folder; they are not put back in the Inbox
  // here. Their rows are dropped from the list only if that folder is the one on screen.
  for (const LightModelPtr& m : messages) m->RemoveFolder(muted);
  const FolderPtr shown = selected();
  const auto history = ports_.history ? ports_.history() : nullptr;
  if (history && history->list() && shown && shown->isEqualToFolderModel(muted)) history->list()->RemoveLayoutMessages(QList(messages));
}

void MessageOpsCommands::RemoveNotificationsForMessages(const QList<LightModelPtr>& messages) {
  const auto center = ports_.notifications ? ports_.notifications() : nullptr;
  if (!center || messages.isEmpty()) return;
  // Both numbers have to match: message 42 of account 3 withdraws the notification with accid 3
  // and idx 42, but not the one with accid 5 and idx 42.
  QSet<std::pair<qint64, qint64>> wanted;  // (account, row id)
  for (const LightModelPtr& m : messages) {
    if (const AccountPtr a = m ? m->acc() : nullptr) wanted.insert({a->rowid(), m->rowid()});
  }
  for (const DeliveredNotification& n : center->delivered()) {
    const QVariant idx = n.userInfo.value(QStringLiteral("idx")), accid = n.userInfo.value(QStringLiteral("accid"));
    // Another kind of notification, or one without its message's keys: left alone.
    if (!idx.isValid() || !accid.isValid()) continue;
    if (wanted.contains({accid.toLongLong(), idx.toLongLong()})) center->withdraw(n.id);
  }
}

// One command whose effect depends on the folder shown: it archives from the Inbox, sends mark 4
// from Starred and moves back to the Inbox from Trash. Spam, Sent and All Mail do nothing, as do
// virtual folders. Any other folder has the selection taken out of it.
void MessageOpsCommands::YFucntionFuzzy() {
  const FolderPtr shown = selected();
  if (!shown || shown->isVirtual()) return;
  switch (shown->standardFolderid()) {
    case kFolderInbox: return ArchiveFuzzy();
    case kFolderStarred: return MarkMessagesFuzzyMark(4);
    case kFolderTrash: return MoveMessagesFuzzyToStandardFolder(kFolderInbox);
    case kFolderSpam: case kFolderSentMail: case kFolderAllMail: return;
    default: break;
  }
  const auto account = std::dynamic_pointer_cast<AccountModel>(shown->acc());
  // A folder of the All account is not a real one, so the deletion goes by its standard code and
  // each message's account finds its own folder. With code 0 there is nothing to look up.
  if (account && account->isAll()) {
    if (shown->standardFolderid() != 0) DeleteMessagesFuzzyToStandardFolder(shown->standardFolderid());
    return;
  }
  const auto ops = account ? engine(account) : nullptr;
  if (ops && ports_.selection) ops->DeleteMessages(ports_.selection(true), shown);
}

// For a folder of the All account, each enabled account's own folder of the same code is handled
// in turn. The marking takes the route of plain reading, so no undo entry is filed.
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
  // The messages come from the list on screen, not from the folder given; without that port the
  // list is empty and nothing is deleted.
  EmptyTypeMessages(code, ports_.listMessages ? ports_.listMessages() : QList<LightModelPtr>{}, true);
}

void MessageOpsCommands::EmptyTypeMessages(qint64 code, const QList<LightModelPtr>& messages, bool thread) {
  const FolderPtr shown = selected();
  // Guards a deletion that is final: it goes ahead only while the folder on screen is of the kind
  // to be emptied.
  if (!shown || shown->standardFolderid() != code) return;
  ChangeFolderStatusForMessages(messages, code, [this, thread](AccountOperations& ops, const FolderPtr& folder,
                                                               const QList<LightModelPtr>& m) {
    // The widening to conversations is done here, on one account's messages at a time, just before
    // they are deleted.
    ops.CompletelyDeleteMessagesNew(thread && ports_.threadCheck ? ports_.threadCheck(m) : m, folder);
  });
}

void MessageOpsCommands::FullSynchFolder(const FolderPtr& folder) {
  if (!folder || !ports_.fullCheck) return;
  // The folders to check are gathered first: for the All account the matching folder of each
  // enabled IMAP or Exchange account, otherwise just the folder given.
  QList<std::pair<AccountModelPtr, FolderPtr>> targets;
  const auto account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
  if (account && account->isAll()) {
    const auto registry = ports_.registry ? ports_.registry() : nullptr;
    if (!registry) return;
    for (const AccountModelPtr& a : registry->RealAccountsWithLocal()) {
      if (!a->enabled() || !(a->isImapAccount() || a->isExchange())) continue;
      if (const FolderPtr own = a->GetStandardFolder(folder->standardFolderid())) targets << std::pair{a, own};
    }
  } else if (account && (account->isImapAccount() || account->isExchange())) {
    targets << std::pair{account, folder};
  }
  // POP and local accounts: nothing, and nothing said.
  for (const auto& [a, f] : targets) {
    const std::shared_ptr<SLQueue> pool = a->connQueue();
    if (!pool) continue;
    // Set before the check starts, since its callback may run before fullCheck even returns. Set
    // afterwards, the flag could stay on with no check running.
    pool->setFullSynching(true);
    // The callback holds the pool weakly, so a long check does not keep the connections of a
    // removed account alive.
    std::weak_ptr<SLQueue> weak = pool;
    // False means that the check did not start, and the flag is then cleared at once instead of by
    // the callback.
    if (!ports_.fullCheck(a, f, [weak] {
          if (const auto p = weak.lock()) p->setFullSynching(false);
        }))
      pool->setFullSynching(false);
  }
}

void MessageOpsCommands::HideFolder(const FolderPtr& folder, bool hide) {
  if (!folder) return;
  // The flag is changed first so that the account's update and the new colours already see it; the
  // layout is told last.
  folder->setHided(hide);
  if (const auto account = std::dynamic_pointer_cast<AccountModel>(folder->acc())) {
    account->UpdateAccFolder(folder);
    account->AssignColorsx(true);
  }
  if (ports_.themeLayoutChanged) ports_.themeLayoutChanged();
}

// Sets the discarded state on the local messages among those given and ignores the rest. Without
// an outbox nothing happens.
void MessageOpsCommands::DeleteLocalMessages(const QList<LightModelPtr>& messages) {
  QList<LightModelPtr> local;
  for (const LightModelPtr& m : messages) {
    if (m && m->isLocal()) local << m;
  }
  const auto outbox = ports_.outbox ? ports_.outbox() : nullptr;
  if (local.isEmpty() || !outbox) return;
  // The store saves the state and tells "sendStatus"; what it answers changes nothing here.
  outbox->UpdateLocalSending(local, kLocalSendingDiscarded);
}

// Without a history there is nothing to undo, so the answer is false; the other undo and redo
// calls below fall back in the same way, to false, 0 or the plain menu word.
bool MessageOpsCommands::canUndo() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->canUndo();
}

bool MessageOpsCommands::canRedo() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->canRedo();
}

quint64 MessageOpsCommands::undoFiled() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->undoStack()->filed() : 0;
}

QString MessageOpsCommands::undoMenuTitle() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->undoStack()->undoMenuTitle() : QStringLiteral("Undo");
}

QString MessageOpsCommands::redoMenuTitle() const {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history ? history->undoStack()->redoMenuTitle() : QStringLiteral("Redo");
}

// False when there is no history; otherwise the undo stack's own answer. Running an entry made by
// registerReadUndo files its counterpart, which Redo then finds.
bool MessageOpsCommands::Undo() {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->undo();
}

bool MessageOpsCommands::Redo() {
  const auto history = ports_.history ? ports_.history() : nullptr;
  return history && history->undoStack()->redo();
}

}  // namespace skylark
