// The rules at work: over new mail as a back end stores it, over a selection by hand (the row
// menu, a rule's key combination), and the senders a menu adds to a rule.
//
// A run takes a snapshot of the rules, prepares each enabled rule of the direction once (its
// texts lower-cased, its day limits and folders resolved) and each message once (a view of its
// texts, lower-cased once), so the cost of a rule beside the sync is a few string searches per
// message. What a matching rule changes in folders goes through the account's operations: planned,
// recorded in the history, then changed here at once, the server's part queued on the account's
// own operation queue as one operation per action and source folder (one UID set), so the intake
// goes on without waiting for a server. A move or copy into another account's folder is recorded
// as the history's transfer of the messages' raw bytes and carried out in the background (a
// moved message leaves its folder once the target holds it). A rule's moves are checked against the loop ledger
// (RuleHop), so two rules handing mail to each other stop at once with a log line and a badge on
// both rules.
//
// Undo: a run by hand is one entry on the undo stack, whatever it touched; an automatic run puts
// nothing there (the user did not make those moves) but is listed among the recent runs, the last
// 50 of which can be undone from the rules window.
//
// Local actions are bounded per run: one playback per sound, one attention request, and a
// rule's notifications coalesced into one when more than three messages matched. Export writes
// only on runs by hand, under names cut to 200 bytes. A script action hands the matches to the
// script port; plug-ins and the Send-to services are not part of this program, and such an action
// logs that it did nothing.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/OpModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "ops/UndoStack.h"
#include "rules/engine/RuleEvaluation.h"
#include "rules/engine/RuleHop.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RulesModel.h"

namespace skylark {

class Clock;
class DbQuill;
class Operations;
class SerialQueue;

class RulesEngine : public std::enable_shared_from_this<RulesEngine> {
 public:
  struct Ports {
    std::function<QList<RulePtr>()> rules;  // the stored rules in list order
    std::weak_ptr<Operations> history;
    RuleAddressStore addresses;
    // Whether the store holds the lower-case mail, asked without making its records; when set,
    // the contact clauses ask it instead of a set made from `addresses`.
    std::function<bool(const QString& lowered)> holdsAddress;
    std::function<FolderPtr()> selectedFolder;  // read on the caller's thread of a run by hand
    std::function<void(const CustomSoundPtr&)> playSound;
    std::function<void()> requestAttention;
    std::function<void(const LightModelPtr&)> notify;
    // More than three messages of one rule and run: one notification for them.
    std::function<void(const QString& ruleName, qsizetype count)> notifyMany;
    // A "Run Script" action: the script is called for the rule's matches without the run waiting
    // for it (its failures are logged with the rule's name). Null: the action logs that it did
    // nothing.
    std::function<void(const QString& scriptPath, const QString& ruleName, const QList<LightModelPtr>& messages)> runScript;
    // A "Plug-ins" action: the plug-in is called for the rule's matches without the run waiting
    // for it. False, with no call made, when that plug-in is not enabled now (or names no rule
    // hook): the action is not carried out. Null: no plug-in host.
    std::function<bool(const QString& pluginId, const QString& ruleName, const QList<LightModelPtr>& messages)> runPlugin;
    // A "Send to" action: the service code (a calendar event, a reminder, …) for the rule's
    // matches, without the run waiting. Null: the action logs that it did nothing.
    std::function<void(qint64 service, const QString& ruleName, const QList<LightModelPtr>& messages)> runService;
    std::shared_ptr<Clock> clock;  // the system's when none
  };

  // An automatic run that changed folders, as the rules window lists it.
  struct RecentRun {
    qint64 id = 0;
    qint64 ruleIdx = 0;
    QString ruleName;
    QDateTime when;
    qsizetype messages = 0;
    QList<OpModelPtr> operations;
  };
  static constexpr qsizetype kRecentRuns = 50;
  // A Message Content rule waits this long at most for a new message's body.
  static constexpr qint64 kContentWaitSecs = 10 * 60;
  static constexpr qsizetype kContentWaiting = 5000;
  static constexpr qsizetype kExportNameBytes = 200;
  // The address store's set serves the runs of this many seconds (the sync's chunks of ten are
  // each a run: a set of 20,000 contacts made per chunk would cost more than the rules).
  static constexpr qint64 kContactsSecs = 10;
  // The rules made ready serve the runs of a second while the list holds the same records (an
  // edit stores a new record, so a change is seen at the next run; a second bounds the rest).
  static constexpr qint64 kPreparedSecs = 1;

  static std::shared_ptr<RulesEngine> create(Ports ports);
  ~RulesEngine();

  // The loop ledger and the recent runs kept in `db` (Local.db) from now on, and taken up from
  // there: a restart still stops a loop begun before it, and still lists (and undoes) the runs.
  // Reads synchronously (start-up, after the history has loaded its records); the writes go on
  // a queue of the engine's own. Without it both live in memory only.
  // New mail handed over by PrepareRules is noted there too, before the store keeps it, until
  // its rules have run: mail the store kept while the program died before its rules ran is
  // tested at its folder's next check (the store holds it, so no check takes it in as new).
  void Open(std::shared_ptr<DbQuill> db);

  // The back ends' call, on their processing thread: the enabled rules of the direction over the
  // new messages of `folder`; answers the messages a folder-changing action was prepared for.
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder);
  // The same records just before the store unloads their details: their views are made now and
  // taken by InOutboundRules (at most kHeldViews wait; a record without one gets it made then).
  void PrepareRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder);
  static constexpr qsizetype kHeldViews = 5000;
  // A back end's check of `folder` begins and ends. Between the two, what the rules record for
  // the folder's new mail changes the messages here at once, but reaches the back end at the
  // check's end, all together: the check's moves of a rule are one command, whatever the
  // batches its new mail came in.
  void CheckBegins(const FolderPtr& folder);
  void CheckEnds(const FolderPtr& folder);

  // A rule by hand over messages (its conditions not tested), in the background; `done` runs
  // there after, with the run's operations (none when it changed no folder).
  void ExecuteRule(const RulePtr& rule, const QList<LightModelPtr>& messages,
                   std::function<void(const QList<OpModelPtr>&)> done = {});
  // A rule by hand in parts, on the caller's thread (the preview's apply): each `apply` plans,
  // records and changes here the messages given (taken from `folder`), and hands their
  // operations to the back ends before it answers; `finish` plays the sounds, asks for attention and notifies once for all
  // the parts. Nothing goes on the undo stack: the caller files the parts it keeps as one entry.
  struct Run;  // what one run gathers (opaque outside)
  class PartedRun {
   public:
    ~PartedRun();
    QList<OpModelPtr> apply(const QList<LightModelPtr>& messages, const FolderPtr& folder);
    void finish();

   private:
    friend class RulesEngine;
    PartedRun() = default;
    std::weak_ptr<RulesEngine> engine_;
    RulePtr rule_;
    std::unique_ptr<Run> run_;
    bool finished_ = false;
  };
  std::unique_ptr<PartedRun> BeginPartedRun(const RulePtr& rule);
  // Adds each sender once as a "From contains" condition; answers whether any was added.
  static bool AppendFromRule(const RulePtr& rule, const QList<LightModelPtr>& messages);
  // Waits for the runs by hand and the writes queued so far (tests, the end of the program).
  void flush();

  QList<RecentRun> recentRuns() const;  // oldest first
  // The run's operations undone; the run leaves the list when all were.
  UndoOutcome undoRecentRun(qint64 id);
  // The rules a loop was stopped at.
  QSet<qint64> loopBadges() const;
  const RuleHop& hops() const { return hops_; }
  // Messages waiting for their bodies before a content rule can test them.
  qsizetype waitingForBodies() const;
  // Tests again the messages waiting for their bodies (the clock's call does it by itself).
  void retryWaiting();

  // The export file name of a subject: controls and "/" as "_", no leading ".", cut at 200 bytes
  // on a character boundary, ".eml" after.
  static QString exportFileName(const QString& subject);
  static QString undoName(const RulePtr& rule);
  // One undo entry named `name` for the records of a run by hand (any thread).
  static void registerUndoGroup(const std::shared_ptr<Operations>& history, const QList<OpModelPtr>& records,
                                const QString& name);

 private:
  explicit RulesEngine(Ports ports);
  struct Waiting {
    RulePtr rule;
    LightModelPtr message;
    FolderPtr folder;
    qint64 deadline = 0;
  };
  qint64 now() const;
  // The display-name preference, read once per set of prepared rules (a second at most).
  static bool invertedNames();
  // A rule's actions over its messages, each by its handler (RuleActions.cpp).
  void applyRule(const RulePtr& rule, const QList<LightModelPtr>& messages, const FolderPtr& folder, Run& run);
  class ActionRun;
  void finishRun(Run& run);
  void remember(const RulePtr& rule, Run& run);
  void scheduleRetry();
  // A statement for Local.db on the engine's writing queue (nothing without a database).
  void write(QString statement, QVariantList arguments);
  // The new mail of `folder` whose rules have run is no longer noted as waiting for them.
  void tested(const QList<LightModelPtr>& records, const FolderPtr& folder);
  // The operations built without their hand-over, to their accounts' back ends now.
  void handOver(const QList<OpModelPtr>& ops);
  RuleContacts contacts();
  struct Prepared {
    QList<RulePtr> snapshot;
    std::chrono::nanoseconds made{0};
    std::vector<PreparedRule> rules;
    RuleMessageView::Reads reads;
    bool invertedNames = false;  // the display-name preference as it was then
  };
  std::shared_ptr<const Prepared> preparedRules(qint64 direction, qint64 at);

  Ports ports_;
  RuleHop hops_;
  std::shared_ptr<SerialQueue> byHand_;
  std::shared_ptr<SerialQueue> writes_;
  std::shared_ptr<DbQuill> db_;  // set once, at Open
  std::atomic<qint64> lastPrune_{0};
  mutable std::mutex mutex_;
  QList<RecentRun> recent_;
  qint64 nextRunId_ = 1;
  QSet<qint64> loopBadges_;
  QList<Waiting> waiting_;
  std::uint64_t retryCall_ = 0;
  RuleContacts::Set contacts_;
  std::shared_ptr<const Prepared> prepared_[2];
  QHash<const LightModel*, std::shared_ptr<const RuleMessageView>> heldViews_;
  std::chrono::nanoseconds contactsAt_{0};
  QHash<QString, int> checks_;                 // the folders being checked, by folder key
  QHash<QString, QList<OpModelPtr>> heldOps_;  // what their rules recorded so far
  QHash<QString, QList<qint64>> unfiled_;      // by folder key: new mail a run before the start left untested
};

}  // namespace skylark
