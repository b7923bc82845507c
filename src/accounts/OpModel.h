// A recorded message operation (move, copy, removal, mark, transfer) as an account's back end
// carries it out: its folders, its messages by folder, its status and which messages reached the
// server. The operation history makes, stores and re-runs it; the back ends read it and report
// progress, so a re-run knows what was done before.
//
// Its stored form (the infox column of the table Operation) is a compact binary record of the
// same logical keys as the history always kept ("folder", "folderTo", "mark", "ruleIdx",
// "opFolderMessages" with each set's folder reference, uid -> message map and executed
// messages): a message costs a few bytes, so a 10,000-message move stays small. Optional keys
// added later ride in tagged sections that an older reader skips.
#pragma once

#include <QImage>

#include "platform/foundation/InstallKey.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

class AccountModel;

// Operation types of recorded operations (not the pool's types). 4 and 7 are named only.
enum OpModelType : qint64 {
  kOpTypeNull = 0, kOpTypeMove = 1, kOpTypeCopy = 2, kOpTypeRemove = 3, kOpTypeDelete = 4, kOpTypeMark = 5,
  kOpTypeTransfer = 6, kOpTypeSent = 7, kOpTypeClone = 8,
};
// 1 pending, 2 running, 3 completed, 4 failed, 5 cancelled (by the user), 6 reverted, 7 scheduled
// (the network was down; re-run when it returns).
enum OpModelStatus : qint64 {
  kOpStatusNull = 0, kOpStatusPending = 1, kOpStatusRunning, kOpStatusCompleted, kOpStatusFailed, kOpStatusCancelled,
  kOpStatusReverted, kOpStatusScheduled,
};

// The messages of one folder in an operation, with their UIDs there in the set's own order.
class OpFoldersMessages {
 public:
  // `uids` and `messages` pair up by position.
  OpFoldersMessages(FolderPtr folder, QList<LightModelPtr> messages, QList<qint64> uids);
  // A set read back from its stored form: the folder and the messages are found by their row ids
  // when first asked for, once their account has loaded (the history loads before the accounts
  // do). Messages that no longer exist are left out then; a folder that no longer resolves makes
  // the set invalid.
  static std::shared_ptr<OpFoldersMessages> restored(qint64 folderRowid, qint64 accId, QList<qint64> uids,
                                                     QList<qint64> messageRowids, QSet<qint64> executedUids);

  FolderPtr folder() const;
  const QList<qint64>& uids() const;
  const QList<LightModelPtr>& messages() const;
  QMap<qint64, LightModelPtr> messagesDict() const;
  LightModelPtr messageForUid(qint64 uid) const;
  qsizetype count() const;  // before the messages are resolved: how many were stored
  // The stored folder reference.
  qint64 folderRowid() const { return folderRowid_; }
  qint64 accId() const { return accId_; }
  // Set once the folder reference no longer resolves.
  bool invalid() const;
  // Whether the folder and messages are resolved (a set made live always is).
  bool resolved() const;
  // Whether resolving would look messages up by row id (through their account's queue); looks
  // nothing up itself.
  bool awaitsLookup() const;
  // The uids and message row ids to store, resolved or not (nothing is looked up).
  void storedForm(QList<qint64>* uids, QList<qint64>* rowids) const;

  // What reached the server, kept across re-runs of the operation.
  void ExecutedMessagesByUid(const QList<qint64>& uids);
  bool isExecutedUid(qint64 uid) const;
  QList<LightModelPtr> executedMessages() const;
  QList<qint64> executedUids() const;  // in the set's order

  // The flags a message had in the folder before the history took it out (a removal), so a
  // cancel gives them back.
  void SaveFlagsForUid(qint64 uid, qint64 flags);
  qint64 savedFlagsForUid(qint64 uid) const;  // 0 when none were saved

  // Two sets are equal when they name the same folder of the same account.
  bool isEqualTo(const OpFoldersMessages& other) const {
    return this == &other || (folderRowid_ == other.folderRowid_ && accId_ == other.accId_);
  }

 private:
  OpFoldersMessages() = default;
  // Resolves a restored set when its account has loaded; the caller holds mutex_.
  void resolveLocked() const;

  mutable FolderPtr folder_;
  mutable QList<LightModelPtr> messages_;
  mutable QList<qint64> uids_;
  qint64 folderRowid_ = 0, accId_ = 0;
  mutable QList<qint64> pendingRowids_;  // restored and not yet resolved
  mutable bool resolved_ = true, invalid_ = false;
  mutable std::mutex mutex_;
  // Set once every uid of the set is among `executed_` (it only grows), found where the uids are
  // reported, so that asking for what was done costs no look-up per message.
  void noteEveryExecutedLocked();
  QSet<qint64> executed_;
  bool everyExecuted_ = false;
  QMap<qint64, qint64> savedFlags_;
};

using OpFoldersMessagesPtr = std::shared_ptr<OpFoldersMessages>;
class OpModel;
using OpModelPtr = std::shared_ptr<OpModel>;

// What a record's own actions (Cancel, Revert, Retry, Redo) ask of the history and the accounts.
class OperationsPort {
 public:
  virtual ~OperationsPort() = default;
  virtual bool UpdateOpStatus(const OpModelPtr& op, qint64 status) = 0;
  // The account performs the inverse of what was carried out; true when an inverse was recorded
  // or there was nothing to invert.
  virtual bool RevertOp(const OpModelPtr& op) = 0;
  virtual void RedoOp(const OpModelPtr& op) = 0;
};

class OpModel : public std::enable_shared_from_this<OpModel> {
 public:
  // `folderTo` for moves, copies and transfers; `mark` for marks (a mark code).
  OpModel(qint64 opType, FolderPtr folder, FolderPtr folderTo = {}, qint64 mark = 0);

  // ---- Fields ----
  qint64 idx() const { return idx_.load(); }
  void setIdx(qint64 v) { idx_.store(v); }
  qint64 opType() const { return opType_; }
  qint64 mark() const { return mark_; }
  FolderPtr folder() const;
  FolderPtr folderTo() const;
  // Set by a transfer's reader once it knows the source.
  void setFolder(const FolderPtr& folder);
  qint64 status() const { return status_.load(); }
  void setStatus(qint64 status) { status_.store(status); }
  qint64 partialCount() const { return partialCount_.load(); }
  void setPartialCount(qint64 count) { partialCount_.store(count); }
  // Seconds since 1970.
  qint64 datex() const { return datex_.load(); }
  void setDatex(qint64 seconds) { datex_.store(seconds); }
  qint64 ruleIdx() const { return ruleIdx_.load(); }
  void setRuleIdx(qint64 v) { ruleIdx_.store(v); }
  // Carried only: nothing branches on it; a redo clears it.
  bool synch() const { return synch_.load(); }
  void setSynch(bool v) { synch_.store(v); }
  // Read back from a row it can't be rebuilt from (no source, a move or copy without target, no
  // set): the history deletes such rows.
  bool bad() const { return bad_; }

  void addFolderMessages(OpFoldersMessagesPtr set);
  QList<OpFoldersMessagesPtr> opFolderMessages() const;
  // The first valid set of that folder, or none.
  OpFoldersMessagesPtr OpFoldersMessagesForFolder(const FolderPtr& folder) const;

  // ---- Derived values (gathered over every set) ----
  std::shared_ptr<AccountModel> acc() const;  // the source folder's account
  QString accName() const;
  // The source folder's account's picture; null without a source folder or a picture.
  QImage profileIcon() const;
  qint64 count() const;
  // Whether any of its sets still has messages to look up (OpFoldersMessages::awaitsLookup).
  bool awaitsLookup() const;
  QList<LightModelPtr> messages() const;
  QList<qint64> uids() const;
  QList<LightModelPtr> executedMessages() const;
  // "3/10" while running, "10/10" when completed, else "10".
  QString partialCountString() const;
  // "Inbox -> Archive" (the cleaned names), "Inbox" without a target.
  QString foldFromAndTo() const;
  QString description() const;
  // The undo entry's name: "Move 3 messages Inbox -> Archive".
  QString actionName() const;
  bool isEqualToOpModel(const OpModel& other) const { return this == &other || (idx() != 0 && idx() == other.idx()); }

  // ---- Words and colours ----
  static QString OpType(qint64 code);   // "Null" outside the table
  static QString Status(qint64 code);   // "Null" outside the table
  QString OpTypeString() const { return OpType(opType()); }
  QString StatusString() const { return Status(status()); }
  static QColor colorForType(qint64 code);
  static QColor colorForStatus(qint64 code);
  QColor colorOp() const { return colorForType(opType()); }
  QColor colorStatus() const { return colorForStatus(status()); }

  // ---- Tests ----
  bool isCancelable() const { return status() == kOpStatusPending || status() == kOpStatusRunning; }
  bool isRevertable() const {
    return status() == kOpStatusCompleted && opType() != kOpTypeTransfer && opType() != kOpTypeClone;
  }
  bool isPlanned() const { return status() == kOpStatusPending; }
  bool isScheduled() const { return status() == kOpStatusScheduled; }
  bool isRetryable() const { return status() == kOpStatusFailed; }

  // ---- Actions, through the installed port (nothing without one) ----
  void Cancel();
  // Reverted only when the inverse was recorded or nothing had been carried out; true then.
  bool Revert();
  void Retry();
  void Redo();
  // Set by the composition root next to the shared history and cleared at its tear-down.
  static void setOperationsPort(const InstallKey& key, std::shared_ptr<OperationsPort> port);
  // How a stored record finds its account once that has loaded its messages (null before); by
  // default the registry's account when loaded.
  using AccountResolver = std::function<std::shared_ptr<AccountModel>(qint64 accId)>;
  static void setAccountResolver(AccountResolver resolver);
  static std::shared_ptr<OperationsPort> operationsPort();

  // ---- Mark codes ----
  // Codes 1 to 4 and 9 to 14 change a message flag (seen, flagged, deleted, answered, forwarded).
  static bool isARealFlag(qint64 mark) { return (mark >= 1 && mark <= 4) || (mark >= 9 && mark <= 14); }
  // The flag change of a mark code; false when it changes nothing.
  static bool applyMarkToFlags(qint64 mark, qint64* flags);

  // ---- Stored form ----
  QByteArray Data() const;
  // A row of the table Operation (idx, opType, status, datex, infox): none when a column is NULL
  // or the archive can't be read; a record with bad() set when it can't be carried out.
  static OpModelPtr initWithDictionary(const QVariantMap& row);

 private:
  std::atomic<qint64> idx_{0};
  const qint64 opType_;
  mutable std::mutex mutex_;
  mutable FolderPtr folder_, folderTo_;
  qint64 folderRef_[2] = {0, 0}, folderToRef_[2] = {0, 0};  // stored references (rowid, account)
  const qint64 mark_;
  std::atomic<qint64> status_{kOpStatusPending};
  std::atomic<qint64> partialCount_{0};
  std::atomic<qint64> datex_{0};
  std::atomic<qint64> ruleIdx_{0};
  std::atomic<bool> synch_{false};
  bool bad_ = false;
  QList<OpFoldersMessagesPtr> sets_;
};

struct ActionPrepareModel;

// A rule run's look-ahead on its connection to the source: while one record's message is stored
// in another account, the next record's message is read, so both servers work at once. It holds
// at most one message, for the next record alone, and goes with the run (a cancel drops it); a
// read ahead that fails is only a miss: the record reads its message itself and fails alone.
class RuleLookAhead {
 public:
  // The record after the one running; none at the last.
  const ActionPrepareModel* next = nullptr;
  // The run's own reads for the record running (nothing it writes), done while the record's
  // message is stored, once; what a record leaves undone the run does after it.
  std::function<void()> besides;
  void runBesides() {
    if (auto work = std::exchange(besides, nullptr)) work();
  }
  bool holds() const { return !data_.isEmpty(); }
  void keep(const FolderPtr& folder, qint64 uid, QByteArray data) {
    folder_ = folder;
    uid_ = uid;
    data_ = std::move(data);
  }
  // The bytes read ahead for this message, handed over once; empty when another was read.
  QByteArray take(const FolderPtr& folder, qint64 uid) {
    QByteArray out;
    if (folder && folder == folder_ && uid == uid_) out = std::move(data_);
    data_.clear();
    folder_.reset();
    return out;
  }

 private:
  FolderPtr folder_;
  qint64 uid_ = 0;
  QByteArray data_;
};

// One matched rule action prepared for one message: its operations by kind (each set of each
// operation holds that one message). The rules engine makes it; the account carries it out.
struct ActionPrepareModel {
  LightModelPtr message;
  QList<OpModelPtr> markOps, copyOps, moveOps, deleteOps, transferOps;
  // Set once the account ran it.
  bool executed = false;
  // 0 nothing completed, 1 success, 2 success but a removal failed; kept once set.
  qint64 result = 0;
  // While the record runs in a rule run over several records: the run's look-ahead.
  std::shared_ptr<RuleLookAhead> lookAhead = nullptr;
  // The result from the operations' statuses (unless already set).
  void CheckResult();
  // Every operation of the record, in the order of the kinds above.
  QList<OpModelPtr> operations() const { return markOps + copyOps + moveOps + deleteOps + transferOps; }
};

}  // namespace skylark
