// The controller's commands that change messages and whole folders: move, copy and remove by
// standard folder, Trash, Archive, the marks, emptying Trash and Spam, marking a folder read, and
// Edit ▸ Undo / Redo over the operation history. Each splits its messages by account and hands
// every account's share to that account's operations, which change the list at once and carry
// the change to the server on the account's queue.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

#include "accounts/NewMailNotifier.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/ModelServices.h"

namespace skylark {

class AccountModel;
class AccountOperations;
class AccountsController;
class Operations;

class MessageOpsCommands {
 public:
  // The sending state of a locally composed message that was discarded.
  static constexpr qint64 kLocalSendingDiscarded = 6;

  struct Ports {
    std::function<std::shared_ptr<Operations>()> history;
    std::function<std::shared_ptr<AccountsController>()> registry;
    std::function<FolderPtr()> selectedFolder;
    // The current selection, conversations expanded (`thread` true) or not.
    std::function<QList<LightModelPtr>(bool thread)> selection;
    // Whole conversations when conversations are on.
    std::function<QList<LightModelPtr>(const QList<LightModelPtr>&)> threadCheck;
    // Every message the list shows.
    std::function<QList<LightModelPtr>()> listMessages;
    // The interaction sounds: "trash", "archive", or the system's "Funk" when nothing could be
    // archived; played only when the user wants them.
    std::function<void(const QString&)> playSound;
    std::function<bool()> markSingleMessageInConversations;
    // The desktop's notifications still shown for this program.
    std::function<std::shared_ptr<UserNotificationCenter>()> notifications;
    // The store of locally composed messages.
    std::function<std::shared_ptr<OutboxStore>()> outbox;
    // A full check of the folder on the account's IMAP pool at low priority, `done` once it ends
    // however it ends; false (and `done` never called) when the account has no IMAP back end.
    std::function<bool(const std::shared_ptr<AccountModel>&, const FolderPtr&, std::function<void()> done)> fullCheck;
    // The folder column and the theme laid out again (a folder was hidden or shown).
    std::function<void()> themeLayoutChanged;
    std::shared_ptr<SendingQueuePart> sending;
  };
  explicit MessageOpsCommands(Ports ports);

  // ---- Dispatch by account ----
  QMap<qint64, QList<LightModelPtr>> CreateAccountMessagesMap(const QList<LightModelPtr>& messages) const;
  using FolderBlock = std::function<void(AccountOperations&, const FolderPtr&, const QList<LightModelPtr>&)>;
  using AccountBlock = std::function<void(AccountOperations&, const QList<LightModelPtr>&)>;
  void ChangeFolderStatusForMessages(const QList<LightModelPtr>& messages, qint64 standardCode, const FolderBlock& block);
  void ChangeFolderStatusForMessages(const QList<LightModelPtr>& messages, const FolderPtr& folder, const FolderBlock& block);
  void MarkMessages(const QList<LightModelPtr>& messages, const AccountBlock& block);

  // ---- Messages ----
  void MoveMessagesLogic(const QList<LightModelPtr>& messages, qint64 standardCode);
  void CopyMessagesLogic(const QList<LightModelPtr>& messages, qint64 standardCode);
  void DeleteMessagesLogic(const QList<LightModelPtr>& messages, qint64 standardCode);
  // To one folder: inside the messages' own account a move or copy, from other accounts a
  // transfer (a move) or a clone (a copy) of their raw messages.
  void MoveMessagesLogic(const QList<LightModelPtr>& messages, const FolderPtr& folder) { toFolderOfOwnAccount(messages, folder, true); }
  void CopyMessagesLogic(const QList<LightModelPtr>& messages, const FolderPtr& folder) { toFolderOfOwnAccount(messages, folder, false); }
  void TransferMessagesLogic(const QList<LightModelPtr>& messages, const FolderPtr& folder, bool move);
  void MoveMessagesFuzzyToStandardFolder(qint64 standardCode);
  void CopyMessagesFuzzyToStandardFolder(qint64 standardCode);
  void DeleteMessagesFuzzyToStandardFolder(qint64 standardCode);
  void TrashFuzzy();
  void TrashMessages(const QList<LightModelPtr>& messages);
  void ArchiveFuzzy();
  void ArchiveMessages(const QList<LightModelPtr>& messages, bool silently = false, bool synch = false);
  // Archives the messages out of their account's standard folder `fromCode` (the Inbox for 0),
  // whatever the window shows: the companions name the folder a message was listed in. How many
  // were archived; a message not in that folder, or of an account that cannot archive, is not.
  int ArchiveMessagesFromStandardFolder(const QList<LightModelPtr>& messages, qint64 fromCode);
  void MarkMessagesFuzzyMark(qint64 mark);
  void MarkMessagesProxy(const QList<LightModelPtr>& messages, qint64 mark);
  void MarkMessagesFinal(const QList<LightModelPtr>& messages, qint64 mark);
  // The answered message of a sent reply gets its replied mark, in the store and on the server,
  // as a recorded operation; nothing when it has the mark already. `recorded` is called once
  // (any thread but the caller's wait) when the mark and its record are committed, or when there
  // is nothing to mark.
  void MarkAnswered(const LightModelPtr& answered, std::function<void()> recorded = {});
  void MarkAsReadMessagesOneWay(const QList<LightModelPtr>& messages);
  // 0 the messages can be muted (one account, one conversation, its first message in the Inbox
  // and not muted yet), 1 they are muted, 2 neither.
  static int canMute(const QList<LightModelPtr>& messages);
  void MuteSwitch(const QList<LightModelPtr>& messages);
  // Muting files the conversation under the account's local Muted folder and archives the
  // selection; unmuting takes it out of that folder (and out of the list when that is shown).
  void Mute(const QList<LightModelPtr>& messages, bool mute);
  // Takes the messages' new-mail notifications off the screen.
  void RemoveNotificationsForMessages(const QList<LightModelPtr>& messages);
  // "Remove from Label" on the current selection, by the folder shown.
  void YFucntionFuzzy();
  // The archivable among the messages, by the folder on screen.
  QList<LightModelPtr> filterArchiveMessages(const QList<LightModelPtr>& messages, const FolderPtr& selected) const;

  // ---- Folders ----
  void MarkAllAsReadFolder(const FolderPtr& folder);
  void EmptyTrash() { EmptyFull(selected()); }
  void EmptySpam() { EmptyFull(selected()); }
  void EmptyFull(const FolderPtr& folder);
  void EmptyTypeMessages(qint64 standardCode, const QList<LightModelPtr>& messages, bool thread);
  // Every message of the folder (each IMAP account's folder of its kind for the aggregate)
  // checked against the server in full, the pool's full-synchronising mark set until it ends.
  void FullSynchFolder(const FolderPtr& folder);
  // Hides or shows the folder, stores it and recolours the account's folders.
  void HideFolder(const FolderPtr& folder, bool hide);
  // The locally composed among the messages are discarded (sending state 6).
  void DeleteLocalMessages(const QList<LightModelPtr>& messages);

  // ---- Edit ▸ Undo and Redo ----
  bool canUndo() const;
  bool canRedo() const;
  QString undoMenuTitle() const;
  QString redoMenuTitle() const;
  // Undo entries filed so far (UndoStack::filed); any thread.
  quint64 undoFiled() const;
  bool Undo();
  bool Redo();

 private:
  FolderPtr selected() const { return ports_.selectedFolder ? ports_.selectedFolder() : nullptr; }
  std::shared_ptr<AccountOperations> engine(const std::shared_ptr<AccountModel>& account) const;
  // Each account's share; a share of the aggregate ends the command with `allLine`.
  void forEachAccount(const QList<LightModelPtr>& messages, const QString& allLine,
                      const std::function<void(const std::shared_ptr<AccountModel>&, const QList<LightModelPtr>&)>& each);
  void toFolderOfOwnAccount(const QList<LightModelPtr>& messages, const FolderPtr& folder, bool move);
  static std::shared_ptr<AccountModel> accountOf(const LightModelPtr& message);
  // The messages whose read state the mark changes, by the folder shown.
  QList<LightModelPtr> readChangedBy(const QList<LightModelPtr>& messages, qint64 mark) const;
  // Edit ▸ Undo for a read or unread mark: the inverse mark on the same messages, under the
  // command's name (by the mark when empty).
  void registerReadUndo(const QList<LightModelPtr>& messages, qint64 mark, QString name = {});
  // Archive's second half: the messages (read already) leave for their accounts' Archive, each
  // account's folder made first on its server when it has none yet.
  void archiveOnceFoldersExist(const QList<LightModelPtr>& messages, const FolderPtr& shown, bool synch);
  void archiveArchivable(const QList<LightModelPtr>& archivable, const FolderPtr& shown, bool synch);
  void archiveNotGmailFrom(AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& messages, bool synch);

  Ports ports_;
  // Gone with the commands: a folder made on a worker archives nothing after them.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
