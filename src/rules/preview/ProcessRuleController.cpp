/*
 * Tests a rule against messages that are already there and then applies it to the ones that
 * matched. A test run collects candidates from the folders the rule names, matches them one by one
 * and hands the rows to the table at checkpoints; an apply run takes the rows shown, works in
 * batches and marks each row done or failed. Both run on a background queue, and running_ lets
 * only one of them run at a time. The run's status lives on the rule, which is held weakly, while
 * mutex_ guards the rows. An apply can start only once a test has ended with kTested.
 */
#include "rules/preview/ProcessRuleController.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <thread>

#include "core/QuillDispatch.h"
#include "ops/Operations.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "core/LogSink.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"

namespace skylark {

namespace {

// The actions whose work is an operation of the history (the others act at once, or not at all).
bool recordsOperations(qint64 type) {
  // runApply uses this to decide whether a message that no operation touched counts as failed. An
  // action type missing here would let such a message pass as done.
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: return true;  // move, copy, trash, archive, labels
    default: return false;
  }
}

// An operation in any of these states is no longer waited for; it does not mean success, which
// runApply judges separately.
bool ended(qint64 status) {
  return status == kOpStatusCompleted || status == kOpStatusFailed || status == kOpStatusCancelled ||
         status == kOpStatusReverted;
}

QString ruleName(const RulePtr& rule) { return rule ? rule->name().value_or(QString()) : QString(); }

}  // namespace

// ---- ProcessRuleModel

QString ProcessRuleModel::failure() const {
  std::lock_guard l(mutex_);
  return failure_;
}

void ProcessRuleModel::setFailure(const QString& why) {
  std::lock_guard l(mutex_);
  failure_ = why;
}

ProcessRuleModel::Shown ProcessRuleModel::shown() const {
  std::lock_guard l(mutex_);
  return shown_;
}

// Copies all that a row displays, so the table can draw from shown() without asking the message.
// The copy is built in a local and swapped in under the lock, so a reader sees either the old
// values or the new ones, never a mix.
void ProcessRuleModel::readShown() {
  if (!message_) return;
  Shown s;
  if (const auto account = std::dynamic_pointer_cast<AccountModel>(message_->acc())) {
    s.account = account->userName();
    s.accountIcon = account->profileIcon();
  }
  s.name = message_->GetSender();
  const QString mail = message_->GetMail();
  s.mail = mail.isEmpty() ? QString() : QStringLiteral("<%1>").arg(mail);
  s.subject = message_->subjectString();
  s.date = message_->senderDate();
  s.unread = message_->isUnread();
  s.attachment = message_->attachmentCount() > 0;
  s.important = message_->isFolderImportant();
  s.starred = message_->isFolderStarred();
  s.flag = message_->localflags();
  s.replied = message_->isReplied();
  s.forwarded = message_->isForwarded();
  for (const FolderPtr& f : message_->Folders()) {
    if (!f) continue;
    // Counts the folders kept, so null folders skipped above do not use up the limit.
    if (s.folders.size() >= kMostLabels) break;
    s.folders.append({f->cleanedName(), f->colorx()});
  }
  std::lock_guard l(mutex_);
  shown_ = std::move(s);
}

// Two rows without a message are equal only if they are the same object.
bool ProcessRuleModel::isEqualToProcessRule(const ProcessRuleModel& other) const {
  if (this == &other) return true;
  return message_ && other.message_ && message_->isEqualToModel(*other.message_);
}

// ---- ProcessRuleController

std::shared_ptr<ProcessRuleController> ProcessRuleController::create(const RulePtr& rule, Ports ports) {
  // The object must be owned by a shared_ptr from the start: the runs call shared_from_this and
  // the notices weak_from_this.
  return std::shared_ptr<ProcessRuleController>(new ProcessRuleController(rule, std::move(ports)));
}

ProcessRuleController::ProcessRuleController(const RulePtr& rule, Ports ports) : rule_(rule), ports_(std::move(ports)) {}

ProcessRuleController::~ProcessRuleController() = default;

// The notices read listener_ on the main thread and no lock guards it, so set it on that thread.
void ProcessRuleController::setListener(std::weak_ptr<Listener> listener) { listener_ = std::move(listener); }

// A rule that is gone reads as kIdle.
qint64 ProcessRuleController::testStatus() const {
  const RulePtr rule = rule_.lock();
  return rule ? rule->testStatus() : kIdle;
}

void ProcessRuleController::setStatus(qint64 status) {
  if (const RulePtr rule = rule_.lock()) rule->setTestStatus(status);
  changed();
}

QList<ProcessRulePtr> ProcessRuleController::GetData() const {
  std::lock_guard l(mutex_);
  return data_;
}

qsizetype ProcessRuleController::rowCount() const {
  std::lock_guard l(mutex_);
  return data_.size();
}

// The row number may come from a table that is out of step, so one out of range gives null.
ProcessRulePtr ProcessRuleController::rowAt(qsizetype row) const {
  std::lock_guard l(mutex_);
  return row >= 0 && row < data_.size() ? data_[row] : nullptr;
}

ProcessRulePtr ProcessRuleController::GetProcessRuleModelForMessage(const LightModelPtr& message) const {
  if (!message) return nullptr;
  std::lock_guard l(mutex_);
  for (const ProcessRulePtr& r : data_)
    if (r->message() && r->message()->isEqualToModel(*message)) return r;
  return nullptr;
}

// Looks for the very same row object, not for an equal message. The runs need this because sorting
// may have moved a row since they took their snapshot.
qsizetype ProcessRuleController::indexOf(const ProcessRuleModel* row) const {
  std::lock_guard l(mutex_);
  for (qsizetype i = 0; i < data_.size(); ++i)
    if (data_[i].get() == row) return i;
  return -1;
}

void ProcessRuleController::sortRows(const std::function<bool(const ProcessRulePtr&, const ProcessRulePtr&)>& less) {
  {
    // The lock is held for the whole sort, so the comparison runs under it and should be quick.
    std::lock_guard l(mutex_);
    // Only what the table holds is sorted: rows still waiting for their checkpoint come after.
    const qsizetype shown = std::min<qsizetype>(shown_.load(), data_.size());
    std::stable_sort(data_.begin(), data_.begin() + shown, less);
  }
}

QString ProcessRuleController::counterText() const {
  // Once an apply has begun this flag keeps the text on the processed counts, whatever the status
  // is; before that the text shows matches against candidates.
  if (applyStarted_.load())
    return QStringLiteral("Processed good %1 fail %2 total %3").arg(good()).arg(failed()).arg(rowsShown());
  const qint64 s = testStatus();
  if (s == kIdle || s == kCollecting) return QString();
  return QStringLiteral("Match %1 of %2").arg(rowsShown()).arg(candidates());
}

// Only exactly one message takes the singular; none at all gives "(0 messages)".
QString ProcessRuleController::undoNameFor(const QString& ruleName, qsizetype messages) {
  return messages == 1 ? QStringLiteral("Rule “%1” (1 message)").arg(ruleName)
                       : QStringLiteral("Rule “%1” (%2 messages)").arg(ruleName).arg(messages);
}

QString ProcessRuleController::undoName() const {
  std::lock_guard l(mutex_);
  return undoName_;
}

void ProcessRuleController::changed() {
  // One notice waits on the main queue at most: the sheet reads the counts when it takes it, so
  // a run over many candidates never floods the main thread.
  if (changePosted_.exchange(true)) return;
  std::weak_ptr<ProcessRuleController> weak = weak_from_this();
  QuillDispatch::DispatchOnMainThread([weak] {
    const auto self = weak.lock();
    if (!self) return;
    // Cleared before the listener is called. A change made while the sheet reads the counts then
    // posts a new notice; cleared afterwards, that change could go unseen.
    self->changePosted_.store(false);
    if (const auto l = self->listener_.lock()) l->previewChanged();
  });
}

void ProcessRuleController::updated(const QList<qsizetype>& rows) {
  if (rows.isEmpty()) return;
  std::weak_ptr<ProcessRuleController> weak = weak_from_this();
  QuillDispatch::DispatchOnMainThread([weak, rows] {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto l = self->listener_.lock()) l->rowsUpdated(rows);
  });
}

// Called by the test run after new rows are in data_. The waiting keeps the table's row count in
// step with what it has been told.
void ProcessRuleController::handOver() {
  const qsizetype count = rowCount();
  if (count <= shown_.load()) return;
  std::weak_ptr<ProcessRuleController> weak = weak_from_this();
  // The table takes the rows before the run goes on; a main thread that does not answer within
  // the limit leaves them for the next checkpoint (the wait never holds the run for good).
  const bool taken = QuillDispatch::DispatchOnMainThreadWait([weak, count] {
    const auto self = weak.lock();
    if (!self) return;
    // Read again on the main thread, where it is also changed. With 3 rows shown and a count of
    // 10, the listener hears of 7 rows from position 3.
    const qsizetype first = self->shown_.load();
    if (count <= first) return;
    // Stored before the listener is called, so a table that asks for the number of rows during the
    // call already gets the new one.
    self->shown_.store(count);
    if (const auto l = self->listener_.lock()) l->rowsInserted(first, count - first);
  });
  if (!taken) SystemLog(kLogWordError, QStringLiteral("Rule preview: the table did not take its rows in time; they follow"));
}

// Gathers the messages to test, each once, together with the folder it was found in. The apply run
// later hands the message to the engine with that folder.
QList<ProcessRuleController::Candidate> ProcessRuleController::collect(const RulesModel& rule) const {
  QList<Candidate> out;
  QSet<const LightModel*> seen;
  const QList<AccountModelPtr> accounts = ports_.accounts ? ports_.accounts() : QList<AccountModelPtr>{};
  auto addFolder = [&](const FolderPtr& folder) {
    if (!folder) return;
    for (const LightModelPtr& m : folder->Messages()) {
      // A message that lies in several folders is kept for the first one visited, so the order of
      // the conditions decides its folder.
      if (!m || seen.contains(m.get())) continue;
      // Leaves only this folder; later folders end here too at their first new message, so the
      // limit holds for the whole collection.
      if (out.size() >= kMostCandidates) return;
      seen.insert(m.get());
      out.append(Candidate{m, folder});
    }
  };
  auto addStandard = [&](qint64 code) {
    if (ports_.standardFolders) {
      for (const FolderPtr& f : ports_.standardFolders(code)) addFolder(f);
      return;
    }
    // The aggregate account is skipped because the real accounts are visited themselves.
    for (const AccountModelPtr& a : accounts)
      if (a && !a->isAll()) addFolder(a->GetStandardFolder(code));
  };
  bool named = false;
  for (const ConditionPtr& c : rule.conditionControllerx()->GetData()) {
    if (!c || !c->hasMessages()) continue;
    if (const FolderPtr f = c->GetFolder()) {
      named = true;
      // A folder of the aggregate account stands for the same standard folder in each account, so
      // it is replaced by those. The folder kept with a message is then the one of its own
      // account.
      const auto owner = std::dynamic_pointer_cast<AccountModel>(f->acc());
      if (owner && owner->isAll()) addStandard(f->standardFolderid());
      else addFolder(f);
    } else if (const AccountModelPtr a = c->GetAccount()) {
      named = true;
      // The aggregate account widens to the whole account list; any other account is searched
      // alone. Either way all folders of the account are visited.
      const QList<AccountModelPtr> which = a->isAll() ? accounts : QList<AccountModelPtr>{a};
      for (const AccountModelPtr& one : which)
        if (one && !one->isAll())
          for (const FolderPtr& f : one->AllFolders()) addFolder(f);
    }
  }
  // A rule that names no account or folder acts on mail as it arrives in any account: its
  // earlier messages are those of the Inboxes (outgoing rules: of the Sent folders).
  if (!named) addStandard(rule.inboundOutbound() == RulesModel::kOutgoing ? kFolderSentMail : kFolderInbox);
  if (out.size() >= kMostCandidates)
    SystemLog(kLogWordError, QStringLiteral("Rule preview: only the first %1 messages are tested").arg(kMostCandidates));
  return out;
}

bool ProcessRuleController::StartTestRule() {
  const RulePtr rule = rule_.lock();
  // The exchange must come last: with no rule it is not reached, so running_ is not left set
  // without a run to clear it.
  if (!rule || running_.exchange(true)) return false;
  rule->setTestStatus(kCollecting);
  // The task holds the controller strongly, so closing the sheet during a run does not destroy it
  // under the worker.
  std::shared_ptr<ProcessRuleController> self = shared_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([self] {
    self->runTest();
    self->running_.store(false);
    self->changed();
  });
  return true;
}

void ProcessRuleController::runTest() {
  setStatus(kCollecting);
  const RulePtr rule = rule_.lock();
  if (!rule) return;
  const QList<Candidate> found = collect(*rule);
  candidates_.store(found.size());
  // A cancel that is already set is not overwritten, so the loop below can see it and stops after
  // its first candidate.
  if (rule->testStatus() != kTestCancelled) rule->setTestStatus(kTesting);
  changed();

  // Read once, so the whole run is prepared with one moment, however long it takes.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const PreparedRule prepared(rule, now);
  // All reads start switched off, and the rule turns on those it needs, so the views do not fetch
  // parts of a message that no condition looks at.
  RuleMessageView::Reads reads{false, false, false, false, false, false, false, false};
  prepared.addReads(reads);
  RuleContacts contacts(ports_.addresses);
  const bool inverted = false;
  QList<ProcessRulePtr> pending;
  qsizetype counted = 0;
  bool cancelled = false;
  for (const Candidate& c : found) {
    {
      // The view lives only in this block, so it is gone before a checkpoint waits for the main
      // thread.
      const RuleMessageView view = RuleMessageView::of(c.message, reads, inverted);
      if (prepared.matches(view, kRuleTestPreview, nullptr, contacts)) {
        auto row = std::make_shared<ProcessRuleModel>(c.message, c.folder);
        // Filled here on the worker, before the row is put where the table can reach it.
        row->readShown();
        pending << row;
      }
    }
    tested_.fetch_add(1);
    // Counts tested messages, not matches, so progress is reported at a steady pace even when
    // nothing matches.
    if (++counted == kCheckpoint) {
      counted = 0;
      // Whatever the checkpoint found goes to the table now, however few: three matches in a
      // long run of misses show as they are found.
      if (!pending.isEmpty()) {
        {
          // The lock must end before handOver, which counts the rows under it and then waits for
          // the main thread, where the table may be reading rows under the same lock.
          std::lock_guard l(mutex_);
          data_ += pending;
        }
        pending.clear();
        handOver();
      }
      changed();
    }
    // Looked at after each candidate, so a cancel takes effect within one message.
    if (rule->testStatus() == kTestCancelled || rule_.expired()) {
      cancelled = true;
      break;
    }
  }
  // After a cancel, the matches since the last checkpoint are dropped; rows already in data_ stay.
  if (!cancelled) {
    if (!pending.isEmpty()) {
      std::lock_guard l(mutex_);
      data_ += pending;
    }
    // Called even when nothing is pending, because an earlier checkpoint may have timed out and
    // left rows to hand over.
    handOver();
  }
  // A cancelled test ends here as well, so the rows found up to then can still be applied.
  setStatus(kTested);
}

// A running test is only marked and stops by itself; in any other state the status goes straight
// back to kIdle.
void ProcessRuleController::CancelTestRule() {
  const RulePtr rule = rule_.lock();
  if (!rule) return;
  const qint64 s = rule->testStatus();
  rule->setTestStatus(s == kCollecting || s == kTesting ? kTestCancelled : kIdle);
  changed();
}

bool ProcessRuleController::StartApplyRule() {
  const RulePtr rule = rule_.lock();
  // The exchange comes last here too, so a refusal for a missing rule or a wrong status does not
  // leave running_ set.
  if (!rule || rule->testStatus() != kTested || running_.exchange(true)) return false;
  cancelApply_.store(false);
  applyStarted_.store(true);
  rule->setTestStatus(kApplyStarting);
  std::shared_ptr<ProcessRuleController> self = shared_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([self] {
    self->runApply();
    self->running_.store(false);
    self->changed();
  });
  return true;
}

void ProcessRuleController::CancelApplyRule() {
  const RulePtr rule = rule_.lock();
  if (!rule) return;
  const qint64 s = rule->testStatus();
  if (s == kApplyStarting || s == kApplying) {
    // Noticed between batches: the batch under way is carried out whole.
    cancelApply_.store(true);
    return;
  }
  rule->setTestStatus(kIdle);
  changed();
}

void ProcessRuleController::runApply() {
  setStatus(kApplyStarting);
  const RulePtr rule = rule_.lock();
  const auto engine = ports_.engine.lock();
  const auto history = ports_.history.lock();
  // Takes only the rows the table has been given, so nothing is applied that the user could not
  // see. The list is a snapshot, so sorting during the run does not change the batches.
  const QList<ProcessRulePtr> rows = GetData().mid(0, rowsShown());
  good_.store(0);
  failed_.store(0);
  if (rule && !cancelApply_.load()) rule->setTestStatus(kApplying);
  changed();
  if (!rule || !engine) {
    // The rule copy gone, or the engine: nothing to apply, and the sheet is told so.
    setStatus(kApplied);
    return;
  }
  // Some actions act without an operation. For a rule made only of those, a message that no
  // operation touched is normal and counts as done.
  bool expectsOperations = false;
  for (const ActionPtr& a : rule->actionControllerx()->GetData())
    if (a && recordsOperations(a->actionType())) expectsOperations = true;

  // One run spans all batches and is finished after the loop, also when a cancel ends the loop
  // early.
  std::unique_ptr<RulesEngine::PartedRun> run = engine->BeginPartedRun(rule);
  QList<OpModelPtr> kept;
  qsizetype applied = 0;
  for (qsizetype start = 0; start < rows.size(); start += kBatch) {
    if (cancelApply_.load() || rule_.expired()) break;
    const qsizetype batch = start / kBatch;
    if (ports_.batchBegins) ports_.batchBegins(batch);
    const QList<ProcessRulePtr> part = rows.mid(start, kBatch);
    // The engine takes each part's messages from the folder they were found in.
    QList<FolderPtr> folders;
    // The hash groups the messages but has no order of its own, so folders keeps the order in
    // which they first appear in the batch.
    QHash<FolderModel*, QList<LightModelPtr>> byFolder;
    for (const ProcessRulePtr& r : part) {
      if (!byFolder.contains(r->folder().get())) folders << r->folder();
      byFolder[r->folder().get()] << r->message();
    }
    QList<OpModelPtr> ops;
    for (const FolderPtr& f : folders) ops += run->apply(byFolder.value(f.get()), f);
    kept += ops;
    if (ports_.batchRecorded) ports_.batchRecorded(ops);
    // The batch is carried out before the next begins: its operations end (bounded).
    const auto deadline = std::chrono::steady_clock::now() + kBatchLimit;
    // True for an empty list, so a batch without operations does not wait at all.
    auto allEnded = [&ops] { return std::all_of(ops.begin(), ops.end(), [](const OpModelPtr& op) { return ended(op->status()); }); };
    while (!allEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // What became of each message: every operation that holds it must have completed.
    QHash<const LightModel*, QString> failures;
    QSet<const LightModel*> touched;
    for (const OpModelPtr& op : ops) {
      // Read once, so the text and the test for partly carried out work judge the same state even
      // if the operation ends meanwhile.
      const qint64 s = op->status();
      QString why;
      if (s == kOpStatusFailed) why = QStringLiteral("%1 failed; the operation history keeps it to try again.").arg(op->actionName());
      else if (s == kOpStatusCancelled) why = QStringLiteral("%1 was cancelled.").arg(op->actionName());
      else if (!ended(s)) why = QStringLiteral("%1 did not end within %2 s; it goes on in the operation history.").arg(op->actionName()).arg(kBatchLimit.count());
      for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
        if (!set) continue;
        const QList<LightModelPtr>& messages = set->messages();
        const QList<qint64>& uids = set->uids();
        for (qsizetype k = 0; k < messages.size(); ++k) {
          const LightModel* m = messages[k].get();
          touched.insert(m);
          // A failed operation may have carried part of its set out: those messages are done.
          const bool carried = s == kOpStatusFailed && k < uids.size() && set->isExecutedUid(uids[k]);
          // The first reason found for a message is kept. If a later operation on it succeeds, the
          // message still counts as failed.
          if (!why.isEmpty() && !carried && !failures.contains(m)) failures.insert(m, why);
        }
      }
    }
    QList<qsizetype> changedRows;
    for (qsizetype i = 0; i < part.size(); ++i) {
      const ProcessRulePtr& r = part[i];
      const LightModel* m = r->message().get();
      QString why = failures.value(m);
      if (why.isEmpty() && expectsOperations && !touched.contains(m))
        why = QStringLiteral("The rule did not change this message's folders (the log says why).");
      if (why.isEmpty()) {
        r->setProcessed(ProcessRuleModel::kDone);
        good_.fetch_add(1);
        ++applied;
      } else {
        // The reason is stored before the state, so a row seen as failed already has its text.
        r->setFailure(why);
        r->setProcessed(ProcessRuleModel::kFailed);
        failed_.fetch_add(1);
      }
      // The actions may have changed the folders, flags or unread state, so the displayed copy is
      // taken again before the table is told.
      r->readShown();
      const qsizetype at = indexOf(r.get());
      if (at >= 0) changedRows << at;
    }
    updated(changedRows);
    changed();
  }
  run->finish();
  // The operations of all batches become one undo step. The name counts only the messages that
  // succeeded: 40 rows with 3 failures give "(37 messages)".
  if (history && !kept.isEmpty()) {
    const QString name = undoNameFor(ruleName(rule), applied);
    {
      std::lock_guard l(mutex_);
      undoName_ = name;
    }
    RulesEngine::registerUndoGroup(history, kept, name);
  }
  if (cancelApply_.load()) rule->setTestStatus(kApplyCancelled);
  setStatus(kApplied);
}

}  // namespace skylark
