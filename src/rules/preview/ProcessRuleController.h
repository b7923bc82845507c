// A rule tried on the mail already there, then carried out on what it matched: the preview's run.
// The test run collects the candidate messages, tests each with the engine's prepared form on a
// background queue and hands its matches to the table at every tenth candidate; the apply run
// carries the rule out in batches of 50 messages, each planned, recorded and carried out before
// the next, so a cancel (noticed between batches) never leaves a batch half done, and the batches
// it applied are one entry on the undo stack. A row's mark says what became of its message: done
// when every operation that touched it completed, failed (with the reason) otherwise.
//
// Headless. The run is on a background queue; what the view draws reaches it on the main thread
// without waiting, except the hand-over of rows, which waits for the table (5 s at most).
#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "accounts/OpModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "rules/engine/RuleEvaluation.h"
#include "rules/model/RulesModel.h"

namespace skylark {

class Operations;
class RulesEngine;

// One matched message of the preview, and what became of it.
class ProcessRuleModel {
 public:
  static constexpr int kNotApplied = 0, kDone = 1, kFailed = -1;
  // What the row draws, read from the message off the main thread (a record's texts may have to
  // come from its store) when the row is found and again after the apply changed it.
  struct Shown {
    QString account, name, mail, subject;
    QDateTime date;
    QImage accountIcon;
    bool unread = false, attachment = false, important = false, starred = false, replied = false, forwarded = false;
    qint64 flag = 0;
    QList<std::pair<QString, QColor>> folders;  // cleaned names and colours, at most kMostLabels
  };
  static constexpr qsizetype kMostLabels = 21;
  ProcessRuleModel(LightModelPtr message, FolderPtr folder) : message_(std::move(message)), folder_(std::move(folder)) {}

  const LightModelPtr& message() const { return message_; }
  // Where the candidate was found: the folder the apply takes it from.
  const FolderPtr& folder() const { return folder_; }
  int processed() const { return processed_.load(); }
  void setProcessed(int value) { processed_.store(value); }
  // Why the message failed; empty otherwise.
  QString failure() const;
  void setFailure(const QString& why);
  bool isEqualToProcessRule(const ProcessRuleModel& other) const;
  Shown shown() const;
  // Reads the message again (not on the main thread).
  void readShown();

 private:
  const LightModelPtr message_;
  const FolderPtr folder_;
  std::atomic<int> processed_{kNotApplied};
  mutable std::mutex mutex_;
  QString failure_;
  Shown shown_;
};

using ProcessRulePtr = std::shared_ptr<ProcessRuleModel>;

class ProcessRuleController : public std::enable_shared_from_this<ProcessRuleController> {
 public:
  // The run's states, kept in the previewed copy's testStatus.
  enum State : qint64 {
    kIdle = 0,
    kCollecting = 1,
    kTesting = 2,
    kTestCancelled = 3,
    kTested = 4,
    kApplyStarting = 5,
    kApplying = 6,
    kApplyCancelled = 7,
    kApplied = 8,
  };
  static constexpr qsizetype kCheckpoint = 10;
  static constexpr qsizetype kBatch = 50;
  // The longest a batch waits for its operations to end before its rest counts as failed.
  static constexpr std::chrono::seconds kBatchLimit{120};
  // At most this many candidates are tested (a store larger than that is cut, with a log line).
  static constexpr qsizetype kMostCandidates = 500000;

  struct Ports {
    // The real accounts, local ones included, not the aggregate.
    std::function<QList<AccountModelPtr>()> accounts;
    // The standard folders of a code (Inbox, Sent) across the accounts; by default those of
    // `accounts`.
    std::function<QList<FolderPtr>(qint64 code)> standardFolders;
    std::weak_ptr<RulesEngine> engine;
    std::weak_ptr<Operations> history;
    RuleAddressStore addresses;
    // Called on the run's thread as each batch of the apply begins, and once its operations are
    // recorded (before the run waits for them to end). Tests and benchmarks only.
    std::function<void(qsizetype batch)> batchBegins;
    std::function<void(const QList<OpModelPtr>& recorded)> batchRecorded;
  };

  // What the sheet is told, on the main thread.
  class Listener {
   public:
    virtual ~Listener() = default;
    // The counts or the state changed (coalesced: one call for several changes).
    virtual void previewChanged() = 0;
    // Rows [first, first + count) reached the table.
    virtual void rowsInserted(qsizetype first, qsizetype count) = 0;
    // These rows' marks changed.
    virtual void rowsUpdated(const QList<qsizetype>& rows) = 0;
  };

  static std::shared_ptr<ProcessRuleController> create(const RulePtr& rule, Ports ports);
  ~ProcessRuleController();

  // Main thread. The listener is held weakly; a gone listener is told nothing.
  void setListener(std::weak_ptr<Listener> listener);

  RulePtr testRule() const { return rule_.lock(); }
  qint64 testStatus() const;
  bool running() const { return running_.load(); }

  // ---- the runs (each returns at once; false when a run is going on or the rule is gone)
  bool StartTestRule();
  // During a test: stops it after the candidate being tested; otherwise back to idle.
  void CancelTestRule();
  // After a test: the rule carried out on the rows.
  bool StartApplyRule();
  // During an apply: stops it before the next batch (the batch under way ends first).
  void CancelApplyRule();

  // ---- what the sheet reads (any thread)
  QList<ProcessRulePtr> GetData() const;  // every row found so far, in display order
  qsizetype rowCount() const;
  // The rows the table has taken (a row waits in the run until its checkpoint hands it over).
  qsizetype rowsShown() const { return shown_.load(); }
  ProcessRulePtr rowAt(qsizetype row) const;
  ProcessRulePtr GetProcessRuleModelForMessage(const LightModelPtr& message) const;
  qsizetype candidates() const { return candidates_.load(); }
  qsizetype tested() const { return tested_.load(); }
  // Messages done and failed by the apply: each message counts once, done when every operation
  // that touched it completed.
  qsizetype good() const { return good_.load(); }
  qsizetype failed() const { return failed_.load(); }
  // "Match n of m" during and after the test, "Processed good g fail f total t" from the apply on.
  QString counterText() const;
  // The undo entry's name once an apply filed one: "Rule “Name” (n messages)".
  QString undoName() const;
  static QString undoNameFor(const QString& ruleName, qsizetype messages);

  // The sorts of the table: by a column, ascending or not, done under the rows' lock.
  void sortRows(const std::function<bool(const ProcessRulePtr&, const ProcessRulePtr&)>& less);

 private:
  ProcessRuleController(const RulePtr& rule, Ports ports);
  struct Candidate {
    LightModelPtr message;
    FolderPtr folder;
  };
  QList<Candidate> collect(const RulesModel& rule) const;
  void runTest();
  void runApply();
  void setStatus(qint64 status);
  // Rows [shown, count) to the table, waiting for it (a refused wait leaves them to the next).
  void handOver();
  void changed();
  void updated(const QList<qsizetype>& rows);
  qsizetype indexOf(const ProcessRuleModel* row) const;

  const std::weak_ptr<RulesModel> rule_;
  Ports ports_;
  std::weak_ptr<Listener> listener_;  // main thread only
  std::atomic<bool> running_{false};
  std::atomic<bool> cancelApply_{false};
  std::atomic<bool> changePosted_{false};
  std::atomic<qsizetype> shown_{0}, candidates_{0}, tested_{0}, good_{0}, failed_{0};
  std::atomic<bool> applyStarted_{false};
  mutable std::mutex mutex_;
  QList<ProcessRulePtr> data_;
  QString undoName_;
};

}  // namespace skylark
