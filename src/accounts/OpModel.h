// A recorded message operation (move, copy, removal, mark, transfer) as an account's back end
// carries it out: its folders, its messages by folder, its status and which messages reached the
// server. The operation history makes, stores and re-runs it; the back ends read it and report
// progress, so a re-run knows what was done before.
#pragma once

#include <QList>
#include <QMap>
#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>

#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

// Operation types of recorded operations (not the pool's types).
enum OpModelType : qint64 { kOpTypeMove = 1, kOpTypeCopy = 2, kOpTypeRemove = 3, kOpTypeMark = 5, kOpTypeTransfer = 6 };
// 1 pending, 2 running, 3 completed, 4 failed, 5 cancelled (by the user), 6 reverted, 7 scheduled
// (the network was down; re-run when it returns).
enum OpModelStatus : qint64 {
  kOpStatusPending = 1, kOpStatusRunning, kOpStatusCompleted, kOpStatusFailed, kOpStatusCancelled,
  kOpStatusReverted, kOpStatusScheduled,
};

// The messages of one folder in an operation, with their UIDs there in the set's own order.
class OpFoldersMessages {
 public:
  // `uids` and `messages` pair up by position.
  OpFoldersMessages(FolderPtr folder, QList<LightModelPtr> messages, QList<qint64> uids);

  const FolderPtr& folder() const { return folder_; }
  const QList<qint64>& uids() const { return uids_; }
  const QList<LightModelPtr>& messages() const { return messages_; }
  QMap<qint64, LightModelPtr> messagesDict() const;
  LightModelPtr messageForUid(qint64 uid) const;

  // What reached the server, kept across re-runs of the operation.
  void ExecutedMessagesByUid(const QList<qint64>& uids);
  bool isExecutedUid(qint64 uid) const;
  QList<LightModelPtr> executedMessages() const;

  // The flags a message had in the folder before the history took it out (a removal), so a
  // cancel gives them back.
  void SaveFlagsForUid(qint64 uid, qint64 flags);
  qint64 savedFlagsForUid(qint64 uid) const;  // 0 when none were saved

 private:
  const FolderPtr folder_;
  const QList<LightModelPtr> messages_;
  const QList<qint64> uids_;
  mutable std::mutex mutex_;
  QSet<qint64> executed_;
  QMap<qint64, qint64> savedFlags_;
};

using OpFoldersMessagesPtr = std::shared_ptr<OpFoldersMessages>;

class OpModel {
 public:
  // `folderTo` for moves, copies and transfers; `mark` for marks (a mark code).
  OpModel(qint64 opType, FolderPtr folder, FolderPtr folderTo = {}, qint64 mark = 0);

  qint64 opType() const { return opType_; }
  qint64 mark() const { return mark_; }
  const FolderPtr& folder() const { return folder_; }
  const FolderPtr& folderTo() const { return folderTo_; }
  qint64 status() const { return status_.load(); }
  void setStatus(qint64 status) { status_.store(status); }
  qint64 partialCount() const { return partialCount_.load(); }
  void setPartialCount(qint64 count) { partialCount_.store(count); }

  void addFolderMessages(OpFoldersMessagesPtr set);
  QList<OpFoldersMessagesPtr> opFolderMessages() const;
  // The first set of that folder, or none.
  OpFoldersMessagesPtr OpFoldersMessagesForFolder(const FolderPtr& folder) const;

  // Gathered over every set.
  QList<LightModelPtr> messages() const;
  QList<qint64> uids() const;
  QList<LightModelPtr> executedMessages() const;

 private:
  const qint64 opType_;
  const FolderPtr folder_, folderTo_;
  const qint64 mark_;
  std::atomic<qint64> status_{kOpStatusPending};
  std::atomic<qint64> partialCount_{0};
  mutable std::mutex mutex_;
  QList<OpFoldersMessagesPtr> sets_;
};

using OpModelPtr = std::shared_ptr<OpModel>;

// One matched rule action prepared for one message: its operations by kind (each set of each
// operation holds that one message). The rules engine makes it; the account carries it out.
struct ActionPrepareModel {
  LightModelPtr message;
  QList<OpModelPtr> markOps, copyOps, moveOps, deleteOps, transferOps;
};

}  // namespace skylark
