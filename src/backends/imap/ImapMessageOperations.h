// Recorded copies, moves, removals and marks of an IMAP account carried to the server, and the
// complete deletion from one folder. Each runs as one pool operation on the pool's events
// connection, in chunks of 10 UIDs; what reached the server is recorded in the operation after
// each chunk, so a re-run goes on from the first chunk not done and never repeats one. The
// result handlers settle the operation and the local records: a message that leaves a folder is
// unlinked from it first and deleted from the store only when no folder claims it.
#pragma once

#include <QMap>

#include <map>

#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "accounts/OpModel.h"
#include "backends/imap/ImapOperationNeighbours.h"

namespace skylark {

class CTCoreAccountImap;
class ImapAccountBackend;

class ImapMessageOperations : public std::enable_shared_from_this<ImapMessageOperations> {
 public:
  // `backend` runs the folder checks that follow; it outlives this object.
  ImapMessageOperations(const AccountModelPtr& account, ImapAccountBackend& backend,
                        std::shared_ptr<ImapOperationNeighbours> neighbours);

  // Each queues one pool operation and returns at once.
  void CopyMessagesToFolderOpSingle(const OpModelPtr& op);    // "MESSAGE_COPY"
  void MoveMessagesToFolderOpSingle(const OpModelPtr& op);    // "MESSAGE_MOVE"
  void DeleteMessagesToFolderOpSingle(const OpModelPtr& op);  // "MESSAGE_DELETE"
  void MarkMessagesOp(const OpModelPtr& op);                  // "MESSAGE_MARK"
  // Moves between the same folders go as one pool operation and one UID set (a check's moves
  // of a rule, recorded batch by batch, are one command); every other operation as above.
  void OperationsTogether(const QList<OpModelPtr>& ops);
  // "MESSAGE_COMPLETE_DELETE": \Deleted on every UID in one store, UID EXPUNGE of just them,
  // then each record leaves the folder and goes from the store when no other folder holds it.
  // A final failure gives the records their entries back. Fetched mail of the folder is not
  // stored while it runs.
  void CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder);

  // On a connection the caller already runs on: the flag of codes 1 to 4 on every server folder
  // of each record whose local flags there disagree with the code, one store per folder for all
  // its UIDs; placeholders, disabled and local folders are skipped. A failed folder's error is
  // left on the connection and the next folder still gets its store. Then the code's folder effect.
  void MarkMessagesSpecific(const QList<LightModelPtr>& messages, qint64 mark, CTCoreAccountImap& connection);

  // Mark codes of the server flags, and their opposites.
  static bool isServerMark(qint64 mark);
  static qint64 oppositeMark(qint64 mark);
  // The local flag change of a mark code in one folder; false when it changes nothing there.
  static bool applyMarkToFlags(qint64 mark, qint64* flags);

 private:
  struct Family;
  static const Family& family(qint64 opType);

  void queue(const OpModelPtr& op, const Family& family);
  void runBlock(const OpModelPtr& op, const Family& family, CTCoreAccountImap& connection);
  // Moves to one target as runBlock carries one, their UIDs of each source folder sent together.
  void runTogether(const QList<OpModelPtr>& ops, const Family& family, CTCoreAccountImap& connection);
  // A chunk the server refused: the pool runs the operation again when that may help (what
  // reached the server is recorded), else each record fails and is cancelled.
  void failChunk(const QList<OpModelPtr>& ops, const Family& family, CTCoreAccountImap& connection, const QString& folder,
                 const Error& e);
  // Before a removal takes a message out of a folder for good: another folder on the server must
  // hold it under the UID the store knows there. The error names what was not confirmed (none
  // when all were); `link` is set instead when the server could not be asked.
  Error confirmOtherCopies(const OpModelPtr& op, CTCoreAccountImap& connection, Error* link);
  void runCompleteDeletion(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder,
                           const QMap<qint64, qint64>& savedFlags, CTCoreAccountImap& connection);

  // Result handlers, by family.
  void Success(const OpModelPtr& op);
  void Cancel(const OpModelPtr& op);
  void Failed(const OpModelPtr& op);
  void Final(const OpModelPtr& op);
  void PartialRevert(const OpModelPtr& op);
  // The mark's opposite applied to the local records of the operation's folder (nothing sent).
  void undoMarkLocally(const OpModelPtr& op);
  // The folder effect of a finished removal: UID EXPUNGE of what was flagged, a quick check.
  void expungeAndCheck(const OpModelPtr& op);
  void writeFolderMap(const LightModelPtr& record);
  // The UIDs the server gave the copies (COPYUID): the records' placeholders in the target take
  // them at once, so the target's check has nothing to look for.
  // A move made as a copy left its messages in their folder, marked deleted: said in the log.
  void sayLeftMarkedDeleted(const FolderPtr& folder);
  static void takeNewUids(const OpFoldersMessages& set, const FolderPtr& target, const std::map<qint64, qint64>& moved);

  std::weak_ptr<AccountModel> account_;
  ImapAccountBackend& backend_;
  std::shared_ptr<ImapOperationNeighbours> neighbours_;
  std::mutex markQueue_;  // the account's direct marks, one at a time
};

}  // namespace skylark
