// One account's message operations: the entries that copy, move and remove messages, the router
// that decides by account and folder kind what a request becomes, the builders that change the
// messages at once and record the operation, the marks, permanent deletion, revert and redo.
//
// Every builder first works out what it will do without touching a message, then records the
// operation, and only then changes the messages (so a refused recording, or a kill between the
// two steps, never leaves a local change the server never hears of); the list and the counts
// follow at once, and the operation goes to the account's back end, which carries it out on its
// own queue.
#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "accounts/OpModel.h"
#include "ops/OpsPorts.h"

namespace skylark {

class AccountModel;
class Operations;
class SerialQueue;

class AccountOperations : public std::enable_shared_from_this<AccountOperations> {
 public:
  AccountOperations(const std::shared_ptr<AccountModel>& account, const std::shared_ptr<Operations>& history,
                    std::shared_ptr<OpsListPort> list);

  std::shared_ptr<AccountModel> account() const { return account_.lock(); }

  // ---- Entry points (the real selected folder is the source unless one is given) ----
  void CopyMessages(const QList<LightModelPtr>& messages, const FolderPtr& toFolder, bool synch = false);
  void MoveMessages(const QList<LightModelPtr>& messages, const FolderPtr& toFolder, bool synch = false);
  void MoveMessages(const QList<LightModelPtr>& messages, const FolderPtr& fromFolder, const FolderPtr& toFolder, bool synch);
  void DeleteMessages(const QList<LightModelPtr>& messages, const FolderPtr& fromFolder, bool synch = false);
  // The router: op 1 move, 2 copy, 3 remove.
  void ProxyMessagesFolderx(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to, bool synch,
                            qint64 op);

  // ---- Builders: the recorded operation, or none ----
  // `undoable` false: recorded in the history but not filed on the undo stack (the caller files
  // it, or it is not the user's own change). `ruleIdx`: the rule whose run made it, set before
  // the back end sees the operation (it sends a rule's operation as one UID set). `handOver`
  // false: recorded and changed here, but the back end gets it only from HandOverTogether.
  OpModelPtr CopyMessagesToFolderOp(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to, bool synch,
                                    bool undoable = true, qint64 ruleIdx = 0, bool handOver = true);
  OpModelPtr MoveMessagesToFolderOp(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to, bool synch,
                                    bool undoable = true, qint64 ruleIdx = 0, bool handOver = true);
  OpModelPtr DeleteMessagesToFolderOp(const QList<LightModelPtr>& messages, const FolderPtr& from, bool synch,
                                      bool undoable = true, qint64 ruleIdx = 0, bool handOver = true);
  // Operations built without their hand-over, to the back end at once: it may carry those that
  // do the same to the same folders as one command.
  void HandOverTogether(const QList<OpModelPtr>& ops);

  // For good from one folder (emptying Trash or Spam): not recorded, not undoable. Only that
  // folder's entry goes; a message some other folder holds stays there.
  void CompletelyDeleteMessagesNew(const QList<LightModelPtr>& messages, const FolderPtr& folder);

  // ---- Marks ----
  bool ValidMark(const LightModelPtr& message, qint64 mark, const FolderPtr& folder) const;
  // Applies the mark locally; the messages marked.
  QList<LightModelPtr> GetMessagesToMark(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder, bool force);
  // The records' folder maps written to their rows: here, or on the marks' queue from the main thread.
  void writeFolderUids(const QList<LightModelPtr>& records);
  // Queued on the account's marking queue, one mark after another.
  void MarkMessages(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder, bool force = false);
  // A mark the user gave (the list's selection, a command), carried out on the marks' queue: the
  // main thread never waits for the folders' strands or the store. `recorded`, when given, as
  // whenRecorded says, once the mark is carried out.
  void MarkMessagesLater(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder, bool checkFolder = true,
                         std::function<void()> recorded = {});
  // The mark engine, on the caller's thread.
  void MarkMessagesProxy(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder, bool thread, bool force,
                         bool checkFolder);
  // Records (read and unread) or just makes the operation, and hands it to the back end.
  OpModelPtr MarkMessagesSeq(const QList<LightModelPtr>& messages, qint64 mark, const FolderPtr& folder);
  // A mark's folder effect: a star copies to Starred, spam moves to Spam, ...
  void SpecialMarkMessages(const QList<LightModelPtr>& messages, qint64 mark, bool thread);
  // Waits for the marks queued so far (tests, benchmarks).
  void flushMarks();
  // Calls `done` (on the history's queue, nobody waiting) once the records made so far on this
  // thread are committed to the history's table; at once without a history.
  void whenRecorded(std::function<void()> done);

  // ---- Revert and redo ----
  // The inverse of what was carried out, recorded; true when recorded or nothing was done.
  bool RevertOp(const OpModelPtr& op);
  // The same record to the back end again; it skips what already reached the server.
  void RedoOp(const OpModelPtr& op);

 private:
  // What an operation does to the messages of one source folder: the messages and their uids
  // there, pairing up by position. `elsewhere`: found outside the folder the request named.
  struct Group {
    FolderPtr source;
    bool elsewhere = false;
    QList<LightModelPtr> messages;
    QList<qint64> uids;
  };
  // The dry run's answer: the groups in the order their folders are first met, and every message
  // taken, once each, in the request's order. Where a request is taken whole (the common case)
  // the lists share the request's own storage.
  struct Plan {
    std::vector<Group> groups;
    QList<LightModelPtr> messages;
    bool isEmpty() const { return messages.isEmpty(); }
  };
  class PlanBuilder;
  // The dry runs: what each message's local change will be, nothing changed yet.
  Plan planCopyOrMove(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to) const;
  static Plan planRemove(const QList<LightModelPtr>& messages, const FolderPtr& from);
  // The operation's sets, sharing the groups' lists.
  static QList<OpFoldersMessagesPtr> sets(const Plan& plan);
  // The local change of one group at once: each message's entries change on their own, the
  // source folder's uid map once (a message at a time would shift a folder's sorted map once
  // each). `leave`: the messages leave the source (and are noted as moving from it); `to`: they
  // enter it with a placeholder uid.
  // Each changed message's list of folders is dropped for its next reader to make afresh.
  void changeLocally(const Group& group, bool leave, const FolderPtr& to) const;
  // The folder counts and the rows, after the local change, in the background.
  void refresh(const QList<LightModelPtr>& messages, const FolderPtr& from, const FolderPtr& to, bool removeFrom, bool addTo);
  bool isGmail() const;
  FolderPtr standard(qint64 code) const;

  std::weak_ptr<AccountModel> account_;
  std::weak_ptr<Operations> history_;
  std::shared_ptr<OpsListPort> list_;
  std::shared_ptr<SerialQueue> marks_;
};

}  // namespace skylark
