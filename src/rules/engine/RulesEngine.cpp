// The rules at work.
#include "rules/engine/RulesEngine.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "accounts/AccountModel.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/ModelServices.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbQuill.h"
#include "rules/engine/RuleRun.h"
#include "rules/model/ActionModel.h"

namespace skylark {

using rulerun::accountOf;
using rulerun::folderKey;
using rulerun::ruleName;

// Runs the enabled rules over new and outgoing mail, over mail whose body came late, and over
// messages picked by hand. PrepareRules notes incoming mail as untested and builds views ahead;
// InOutboundRules takes those views, tests the rules in list order and passes the matches to
// applyRule, then remember lists the run and finishRun plays and notifies. CheckBegins and
// CheckEnds bracket a folder's check and hold its operations until the last end. Open restores
// hops, recent runs and untested notes. Shared state is guarded by mutex_, which is released
// before rules are tested.
std::shared_ptr<RulesEngine> RulesEngine::create(Ports ports) {
  return std::shared_ptr<RulesEngine>(new RulesEngine(std::move(ports)));
}

RulesEngine::RulesEngine(Ports ports)
    : ports_(std::move(ports)),
      byHand_(SerialQueue::create(QStringLiteral("rules by hand"), QueuePriority::Background)),
      writes_(SerialQueue::create(QStringLiteral("rules ledger"), QueuePriority::Background)) {
  if (!ports_.clock) ports_.clock = Clock::system();
}

RulesEngine::~RulesEngine() {
  if (retryCall_) ports_.clock->cancelCall(retryCall_);
}

void RulesEngine::Open(std::shared_ptr<DbQuill> db) {
  // Only the first successful open counts: a second one would replay the hops and put the restored
  // runs in the list again.
  if (!db || db_) return;
  const bool made =
      db->Generic(QStringLiteral("CREATE TABLE IF NOT EXISTS RuleHop (message TEXT NOT NULL, fromKey TEXT NOT NULL, "
                                 "toKey TEXT NOT NULL, whenSecs INTEGER NOT NULL, ruleIdx INTEGER NOT NULL)")) &&
      db->Generic(QStringLiteral("CREATE TABLE IF NOT EXISTS RuleRun (id INTEGER PRIMARY KEY, ruleIdx INTEGER NOT NULL, "
                                 "name TEXT, whenSecs INTEGER NOT NULL, messages INTEGER NOT NULL, ops TEXT NOT NULL)")) &&
      db->Generic(QStringLiteral("CREATE TABLE IF NOT EXISTS RuleUntested (folderKey TEXT NOT NULL, uid INTEGER NOT NULL)"));
  if (!made) {
    SystemLog(kLogWordError, QStringLiteral("Rules: the loop ledger and the recent runs could not be kept in %1: "
                                            "they live in memory only")
                                 .arg(db->name()));
    // With db_ left null, write and tested return early and PrepareRules notes nothing, while the
    // rules themselves still run.
    return;
  }
  const qint64 at = now();
  // Hops past the window stop nothing any more.
  (void)db->Generic(QStringLiteral("DELETE FROM RuleHop WHERE whenSecs <= ?"), {at - RuleHop::kWindowSecs});
  Error error;
  const DbRows hops = db->Select(QStringLiteral("SELECT message, fromKey, toKey, whenSecs, ruleIdx FROM RuleHop "
                                                "ORDER BY whenSecs, rowid LIMIT ?"),
                                 {RuleHop::kMostMessages * RuleHop::kMostHops}, &error);
  // Replayed oldest first, because note prunes against the time it is given and forgets messages
  // in the order they were first noted.
  for (const DbRow& h : hops)
    hops_.note(h.value(QStringLiteral("message")).toString(), h.value(QStringLiteral("fromKey")).toString(),
               h.value(QStringLiteral("toKey")).toString(), h.value(QStringLiteral("whenSecs")).toLongLong(),
               h.value(QStringLiteral("ruleIdx")).toLongLong());
  const DbRows runs = db->Select(QStringLiteral("SELECT id, ruleIdx, name, whenSecs, messages, ops FROM RuleRun "
                                                "ORDER BY id DESC LIMIT ?"),
                                 {kRecentRuns}, &error);
  if (!error.ok()) SystemLog(kLogWordError, QStringLiteral("Rules: the recent runs could not be read: %1").arg(error.description));
  QHash<QString, QList<qint64>> unfiled;
  for (const DbRow& row : db->Select(QStringLiteral("SELECT folderKey, uid FROM RuleUntested"), QVariantList{}, &error))
    unfiled[row.value(QStringLiteral("folderKey")).toString()] << row.value(QStringLiteral("uid")).toLongLong();
  const auto history = ports_.history.lock();
  QList<RecentRun> restored;
  qint64 highest = 0;
  for (const DbRow& row : runs) {
    RecentRun r;
    r.id = row.value(QStringLiteral("id")).toLongLong();
    highest = std::max(highest, r.id);
    r.ruleIdx = row.value(QStringLiteral("ruleIdx")).toLongLong();
    r.ruleName = row.value(QStringLiteral("name")).toString();
    r.when = QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("whenSecs")).toLongLong());
    r.messages = row.value(QStringLiteral("messages")).toLongLong();
    // A record the history no longer holds can no longer be undone from here.
    for (const QString& idx : row.value(QStringLiteral("ops")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
      if (const OpModelPtr op = history ? history->recordForIdx(idx.toLongLong()) : nullptr) r.operations << op;
    // The rows come newest first; prepending turns them round, so recent_ keeps its oldest run at
    // the front, where the limit cuts.
    restored.prepend(std::move(r));
  }
  std::lock_guard l(mutex_);
  db_ = std::move(db);
  unfiled_ = std::move(unfiled);
  recent_ = restored + recent_;
  while (recent_.size() > kRecentRuns) recent_.removeFirst();
  // Numbering goes on above the stored rows: with 41 as the highest id the next run gets at least
  // 42, and its INSERT meets no taken primary key.
  nextRunId_ = std::max(nextRunId_, highest + 1);
}

// Copies the database pointer under the lock and runs the statement later on writes_. That queue
// is serial, so remember's INSERT reaches the table before its DELETE. A failure is only logged;
// the state in memory stands.
void RulesEngine::write(QString statement, QVariantList arguments) {
  std::shared_ptr<DbQuill> db;
  {
    std::lock_guard l(mutex_);
    db = db_;
  }
  if (!db) return;
  writes_->async([db, statement = std::move(statement), arguments = std::move(arguments)] {
    if (!db->Generic(statement, arguments))
      SystemLog(kLogWordError, QStringLiteral("Rules: the loop ledger or the recent runs could not be written"));
  });
}

qint64 RulesEngine::now() const { return QDateTime::currentSecsSinceEpoch(); }

bool RulesEngine::invertedNames() { return ModelServices::prefs()->PrefUseInvertedAddresses(); }

QString RulesEngine::undoName(const RulePtr& rule) { return QStringLiteral("Apply Rule “%1”").arg(ruleName(rule)); }

// Returns the messages on which folder-changing actions acted, in order. A rule is tested against
// a message's view whatever an earlier rule did to it. The caller must not hold mutex_, which is
// taken several times here.
QList<LightModelPtr> RulesEngine::InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) {
  if (records.isEmpty() || !ports_.rules) return {};
  const qint64 direction = inbound ? RulesModel::kIncoming : RulesModel::kOutgoing;
  const int type = inbound ? kRuleTestIncoming : kRuleTestOutgoing;
  const qint64 at = now();
  const std::shared_ptr<const Prepared> prepared = preparedRules(direction, at);
  const std::vector<PreparedRule>& rules = prepared->rules;
  if (rules.empty()) return {};

  // The views PrepareRules made, taken as they are; the others made now.
  std::vector<std::shared_ptr<const RuleMessageView>> views;
  views.reserve(records.size());
  {
    std::lock_guard l(mutex_);
    for (const LightModelPtr& m : records) {
      if (!m) continue;
      // The map is keyed by the bare record pointer; comparing the view's own message makes sure
      // the view belongs to this very record. A view is used once and leaves the map.
      auto held = heldViews_.find(m.get());
      const bool have = held != heldViews_.end() && (*held)->message == m;
      views.push_back(have ? std::move(*held) : nullptr);
      if (have) heldViews_.erase(held);
    }
  }
  const bool inverted = prepared->invertedNames;
  {
    // Views are built outside the lock, as a body may have to be read from the store. Null records
    // have no slot in views: for {a, null, b} the slots are 0 and 1.
    size_t i = 0;
    for (const LightModelPtr& m : records) {
      if (!m) continue;
      if (!views[i]) views[i] = std::make_shared<const RuleMessageView>(RuleMessageView::of(m, prepared->reads, inverted));
      ++i;
    }
  }
  RuleContacts contacts = this->contacts();
  Run run;
  const QString key = folderKey(folder);
  {
    std::lock_guard l(mutex_);
    run.hold = folder && checks_.contains(key);
  }
  QList<Waiting> wait;
  for (const PreparedRule& rule : rules) {
    QList<LightModelPtr> matched;
    for (const auto& held : views) {
      const RuleMessageView& v = *held;
      // New mail whose body is still on its way: a content rule tests it once the body is here.
      if (rule.readsContent() && inbound && !v.hasContent) {
        // The whole rule waits for this message, even if another of its conditions would match
        // now. The entry is tested when the body is there or the deadline has passed. Outgoing
        // mail is tested at once.
        wait << Waiting{rule.rule(), v.message, folder, at + kContentWaitSecs};
        continue;
      }
      if (rule.matches(v, type, folder, contacts)) matched << v.message;
    }
    if (matched.isEmpty()) continue;
    Const::Test([&] { return QStringLiteral("[DEBUG] ApplyRule RULE %1").arg(ruleName(rule.rule())); });
    applyRule(rule.rule(), matched, folder, run);
    // Called after each rule because it takes run.operations away: the next rule's entry then
    // lists only its own operations.
    remember(rule.rule(), run);
  }
  finishRun(run);
  // The untested notes go only after the rules have been applied; if the program ends earlier,
  // they remain, and CheckBegins tests the mail after the next Open.
  if (inbound) tested(records, folder);
  if (!run.held.isEmpty()) {
    std::unique_lock l(mutex_);
    // The check may have ended while the rules ran, and its held operations were then already
    // taken. Adding to them now would leave these waiting for a later check, so they are handed
    // over directly.
    if (checks_.contains(key)) {
      heldOps_[key] << run.held;
    } else {
      l.unlock();
      handOver(run.held);
    }
  }
  if (!wait.isEmpty()) {
    {
      std::lock_guard l(mutex_);
      // Room can be zero or less when the queue is full, hence the clamping. With room for 10 and
      // 25 entries, the first 10 are queued and 15 are logged as not tested.
      const qsizetype room = kContentWaiting - waiting_.size();
      if (wait.size() > room) {
        SystemLog(kLogWordError, QStringLiteral("Rules: %1 new messages not tested by their content rules: too many wait for bodies")
                                     .arg(wait.size() - std::max<qsizetype>(room, 0)));
        wait = wait.mid(0, std::max<qsizetype>(room, 0));
      }
      waiting_ << wait;
    }
    scheduleRetry();
  }
  return run.actedOrder;
}

// Builds the enabled rules of one direction or returns the cached set, slot 0 for incoming and 1
// for outgoing. Two runs may build at the same time; the later result stays in the cache.
std::shared_ptr<const RulesEngine::Prepared> RulesEngine::preparedRules(qint64 direction, qint64 at) {
  const QList<RulePtr> snapshot = ports_.rules ? ports_.rules() : QList<RulePtr>{};
  const auto clock = ports_.clock->now();
  {
    std::lock_guard l(mutex_);
    const auto& cached = prepared_[direction == RulesModel::kOutgoing ? 1 : 0];
    // Comparing the lists compares rule pointers, so a rule edited in place, a changed name
    // preference or a new day shows only once the entry has reached the age of kPreparedSecs.
    if (cached && cached->snapshot == snapshot && clock - cached->made < std::chrono::seconds(kPreparedSecs)) return cached;
  }
  auto made = std::make_shared<Prepared>();
  // The nine flags default to true, so they are cleared first and addReads turns on just what
  // these rules read.
  made->reads = {false, false, false, false, false, false, false, false, false};
  made->snapshot = snapshot;
  made->made = clock;
  made->invertedNames = invertedNames();
  for (const RulePtr& rule : snapshot) {
    if (!rule || !rule->enabledx() || rule->inboundOutbound() != direction) continue;
    made->rules.emplace_back(rule, at);
    made->rules.back().addReads(made->reads);
  }
  std::lock_guard l(mutex_);
  prepared_[direction == RulesModel::kOutgoing ? 1 : 0] = made;
  return made;
}

// With the holdsAddress port each address is asked for singly. Otherwise the set is made when a
// contact clause first needs it, outside the lock, and shared between runs for kContactsSecs.
RuleContacts RulesEngine::contacts() {
  if (ports_.holdsAddress) return RuleContacts::asking(ports_.holdsAddress);
  std::weak_ptr<RulesEngine> weak = weak_from_this();
  return RuleContacts(std::function<RuleContacts::Set()>([weak]() -> RuleContacts::Set {
    const auto self = weak.lock();
    if (!self) return nullptr;
    const auto at = self->ports_.clock->now();
    {
      std::lock_guard l(self->mutex_);
      if (self->contacts_ && at - self->contactsAt_ < std::chrono::seconds(kContactsSecs)) return self->contacts_;
    }
    RuleContacts::Set made = RuleContacts::setOf(self->ports_.addresses ? self->ports_.addresses() : QList<AddressPtr>{});
    std::lock_guard l(self->mutex_);
    self->contacts_ = made;
    self->contactsAt_ = at;
    return made;
  }));
}

// Runs before InOutboundRules for the same records, doing the slow reading early. Without it
// InOutboundRules builds its own views, but new mail is then not noted as untested.
void RulesEngine::PrepareRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) {
  if (records.isEmpty() || !ports_.rules) return;
  const std::shared_ptr<const Prepared> prepared =
      preparedRules(inbound ? RulesModel::kIncoming : RulesModel::kOutgoing, now());
  if (prepared->rules.empty()) return;
  // Noted before the store keeps the mail (the caller stores it next), so that a death before
  // the rules have run leaves the note behind.
  std::shared_ptr<DbQuill> db;
  {
    std::lock_guard l(mutex_);
    db = db_;
  }
  if (db && inbound && folder) {
    QVariantList rows;
    const QString key = folderKey(folder);
    for (const LightModelPtr& m : records)
      if (const qint64 uid = m ? m->UidForFolderId(folder->rowid()) : 0; uid > 0) rows << key << uid;
    // Keys and uids alternate in rows, so steps of 800 values make 400 pairs: 1000 messages take
    // three statements, of 400, 400 and 200 rows. They run here and not through write, since they
    // must be in the table before the caller stores the mail.
    for (qsizetype i = 0; i < rows.size(); i += 2 * 400) {
      const QVariantList part = rows.mid(i, 2 * 400);
      QStringList values;
      for (qsizetype k = 0; k < part.size() / 2; ++k) values << QStringLiteral("(?,?)");
      if (!db->Generic(QStringLiteral("INSERT INTO RuleUntested (folderKey, uid) VALUES %1").arg(values.join(QLatin1Char(','))), part))
        SystemLog(kLogWordError, QStringLiteral("Rules: new mail of %1 could not be noted as untested").arg(folder->name()));
    }
  }
  const bool inverted = prepared->invertedNames;
  std::vector<std::shared_ptr<const RuleMessageView>> made;
  made.reserve(records.size());
  for (const LightModelPtr& m : records)
    if (m) made.push_back(std::make_shared<const RuleMessageView>(RuleMessageView::of(m, prepared->reads, inverted)));
  std::lock_guard l(mutex_);
  // Views the intake never asked for (a batch the store refused) are not kept for ever.
  if (heldViews_.size() + qsizetype(made.size()) > kHeldViews) heldViews_.clear();
  for (auto& v : made) heldViews_.insert(v->message.get(), std::move(v));
}

void RulesEngine::scheduleRetry() {
  std::lock_guard l(mutex_);
  if (retryCall_ || waiting_.isEmpty()) return;
  std::weak_ptr<RulesEngine> weak = weak_from_this();
  retryCall_ = ports_.clock->callAt(ports_.clock->now() + std::chrono::seconds(15), [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->byHand_->async([weak] {
      if (const auto again = weak.lock()) {
        {
          std::lock_guard l(again->mutex_);
          // Cleared before scheduleRetry is called below, which would otherwise take the timer as
          // still pending and not set the next one.
          again->retryCall_ = 0;
        }
        again->retryWaiting();
        again->scheduleRetry();
      }
    });
  });
}

void RulesEngine::CheckBegins(const FolderPtr& folder) {
  if (!folder) return;
  const QString key = folderKey(folder);
  QList<qint64> unfiled;
  {
    std::lock_guard l(mutex_);
    // Checks of one folder may overlap, so they are counted. The count goes up before the old mail
    // is tested below, so that its operations are held like those of new mail.
    ++checks_[key];
    unfiled = unfiled_.take(key);
  }
  if (unfiled.isEmpty()) return;
  // Mail the store kept before the program last ended, its rules never run: tested now, as new
  // mail of this check (what left the folder since is not there to test).
  const QList<LightModelPtr> still = folder->MessagesForUids(unfiled);
  SystemLog(kLogWordDebug, QStringLiteral("Rules: %1 new messages of %2 kept before the last end and not yet tested")
                               .arg(still.size())
                               .arg(folder->name()));
  if (!still.isEmpty()) (void)InOutboundRules(still, true, folder);
  QVariantList gone;
  // Every noted uid is cleared, including mail no longer in the folder, which tested does not get
  // to see.
  for (qint64 uid : unfiled) gone << uid;
  for (qsizetype i = 0; i < gone.size(); i += 400) {
    const QVariantList part = gone.mid(i, 400);
    write(QStringLiteral("DELETE FROM RuleUntested WHERE folderKey = ? AND uid IN (%1)").arg(DbQuill::MultiWhere(part.size())),
          QVariantList{key} + part);
  }
}

void RulesEngine::tested(const QList<LightModelPtr>& records, const FolderPtr& folder) {
  if (!folder) return;
  {
    std::lock_guard l(mutex_);
    if (!db_) return;
  }
  QVariantList uids;
  for (const LightModelPtr& m : records)
    if (const qint64 uid = m ? m->UidForFolderId(folder->rowid()) : 0; uid > 0) uids << uid;
  for (qsizetype i = 0; i < uids.size(); i += 400) {
    const QVariantList part = uids.mid(i, 400);
    write(QStringLiteral("DELETE FROM RuleUntested WHERE folderKey = ? AND uid IN (%1)").arg(DbQuill::MultiWhere(part.size())),
          QVariantList{folderKey(folder)} + part);
  }
}

void RulesEngine::CheckEnds(const FolderPtr& folder) {
  if (!folder) return;
  const QString key = folderKey(folder);
  QList<OpModelPtr> ops;
  {
    std::lock_guard l(mutex_);
    auto it = checks_.find(key);
    if (it == checks_.end()) return;
    // With two checks open the first end takes the count from 2 to 1 and releases nothing; the
    // second takes it to 0 and hands over. An end without a begin has left above.
    if (--*it > 0) return;
    checks_.erase(it);
    ops = heldOps_.take(key);
  }
  handOver(ops);
}

void RulesEngine::handOver(const QList<OpModelPtr>& ops) {
  if (ops.isEmpty()) return;
  const auto history = ports_.history.lock();
  // Without the history the records are still stored: the next start carries them out.
  if (!history) return;
  QList<AccountModelPtr> accounts;
  QHash<AccountModel*, QList<OpModelPtr>> byAccount;
  for (const OpModelPtr& op : ops) {
    const AccountModelPtr a = op ? accountOf(op->folder()) : nullptr;
    if (!a) continue;
    // The separate list keeps the accounts in order of first appearance, which a QHash would not.
    // Operations without an account are left out.
    if (!byAccount.contains(a.get())) accounts << a;
    byAccount[a.get()] << op;
  }
  for (const AccountModelPtr& a : accounts) history->accountOperations(a)->HandOverTogether(byAccount.value(a.get()));
}

qsizetype RulesEngine::waitingForBodies() const {
  std::lock_guard l(mutex_);
  return waiting_.size();
}

void RulesEngine::retryWaiting() {
  const qint64 at = now();
  QList<Waiting> due;
  {
    std::lock_guard l(mutex_);
    QList<Waiting> still;
    for (Waiting& w : waiting_) {
      // An entry past its deadline is due too: its rule then tests the message with whatever has
      // been stored.
      const bool arrived = w.message && w.message->excerptLoaded() == 1;
      (arrived || at >= w.deadline ? due : still) << std::move(w);
    }
    waiting_ = std::move(still);
  }
  if (due.isEmpty()) return;
  RuleContacts contacts = this->contacts();
  Run run;
  // The rule as it is now, over the messages still in the folder they arrived in.
  for (qsizetype i = 0; i < due.size();) {
    const RulePtr rule = due[i].rule;
    const FolderPtr folder = due[i].folder;
    PreparedRule prepared(rule, at);
    QList<LightModelPtr> matched;
    // InOutboundRules queues entries rule by rule, so neighbours with the same rule and folder
    // form one batch and get a single applyRule. A rule switched off since, or a message that has
    // left the folder, is passed over.
    for (; i < due.size() && due[i].rule == rule && due[i].folder == folder; ++i) {
      const LightModelPtr& m = due[i].message;
      if (!rule->enabledx() || !folder || !m->UidFlagsFolderId(folder->rowid())) continue;
      if (prepared.matches(RuleMessageView::of(m, {}, invertedNames()), kRuleTestIncoming, folder, contacts)) matched << m;
    }
    if (matched.isEmpty()) continue;
    applyRule(rule, matched, folder, run);
    remember(rule, run);
  }
  finishRun(run);
}

void RulesEngine::remember(const RulePtr& rule, Run& run) {
  // Only automatic runs: a run by hand is on the undo stack instead.
  if (run.byHand || run.operations.isEmpty()) return;
  RecentRun r;
  r.ruleIdx = rule->idx();
  r.ruleName = ruleName(rule);
  r.when = QDateTime::currentDateTime();
  // A message touched by several operations counts once: a move and a flag change on the same 2
  // messages give 2, not 4.
  QSet<LightModel*> seen;
  for (const OpModelPtr& op : run.operations)
    for (const LightModelPtr& m : op->messages()) seen.insert(m.get());
  r.messages = seen.size();
  r.operations = std::exchange(run.operations, {});
  QStringList ops;
  for (const OpModelPtr& op : r.operations)
    if (op->idx() > 0) ops << QString::number(op->idx());
  {
    std::lock_guard l(mutex_);
    r.id = nextRunId_++;
    recent_ << r;
    while (recent_.size() > kRecentRuns) recent_.removeFirst();
  }
  write(QStringLiteral("INSERT INTO RuleRun (id, ruleIdx, name, whenSecs, messages, ops) VALUES (?,?,?,?,?,?)"),
        {r.id, r.ruleIdx, r.ruleName, r.when.toSecsSinceEpoch(), r.messages, ops.join(QLatin1Char(' '))});
  // Keeps the table as long as the list: with a limit of 20, say, run 57 deletes ids up to 37 and
  // leaves 38 to 57.
  write(QStringLiteral("DELETE FROM RuleRun WHERE id <= ?"), {r.id - kRecentRuns});
}

void RulesEngine::finishRun(Run& run) {
  for (const CustomSoundPtr& s : run.sounds)
    if (ports_.playSound) ports_.playSound(s);
  if (run.attention && ports_.requestAttention) ports_.requestAttention();
  for (const auto& [rule, messages] : run.notices) {
    if (messages.size() > 3 && ports_.notifyMany) {
      ports_.notifyMany(rule, messages.size());
      continue;
    }
    if (ports_.notify)
      for (const LightModelPtr& m : messages) ports_.notify(m);
  }
}

// Passes the messages on without testing the rule's conditions here. An empty request answers at
// once on the caller's thread, a real one on the byHand_ queue after its undo group is registered.
void RulesEngine::ExecuteRule(const RulePtr& rule, const QList<LightModelPtr>& messages,
                              std::function<void(const QList<OpModelPtr>&)> done) {
  if (!rule || messages.isEmpty()) {
    if (done) done({});
    return;
  }
  // Read before queueing, so the run works on the folder selected at the time of the request.
  const FolderPtr folder = ports_.selectedFolder ? ports_.selectedFolder() : nullptr;
  std::weak_ptr<RulesEngine> weak = weak_from_this();
  byHand_->async([weak, rule, messages, folder, done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    Run run;
    run.byHand = true;
    self->applyRule(rule, messages, folder, run);
    self->finishRun(run);
    registerUndoGroup(self->ports_.history.lock(), run.operations, undoName(rule));
    if (done) done(run.operations);
  });
}

void RulesEngine::registerUndoGroup(const std::shared_ptr<Operations>& history, const QList<OpModelPtr>& records,
                                    const QString& name) {
  if (!history || records.isEmpty()) return;
  // The callback stays on the history's own undo stack, where a strong pointer would keep the
  // history alive through itself.
  std::weak_ptr<Operations> weakHistory = history;
  history->undoStack()->registerUndoGroup(
      history.get(),
      [weakHistory](const OpModelPtr& record) {
        const auto h = weakHistory.lock();
        return h ? h->Undo(record) : UndoOutcome{false, QStringLiteral("The operation history is closed.")};
      },
      records, name);
}

// One Run spans all apply calls, so sounds and notices gather until finish. No undo group is
// registered on this path; apply returns the operations.
std::unique_ptr<RulesEngine::PartedRun> RulesEngine::BeginPartedRun(const RulePtr& rule) {
  std::unique_ptr<PartedRun> made(new PartedRun);
  made->engine_ = weak_from_this();
  made->rule_ = rule;
  made->run_ = std::make_unique<Run>();
  made->run_->byHand = true;
  return made;
}

RulesEngine::PartedRun::~PartedRun() { finish(); }

QList<OpModelPtr> RulesEngine::PartedRun::apply(const QList<LightModelPtr>& messages, const FolderPtr& folder) {
  const auto engine = engine_.lock();
  if (!engine || !rule_ || messages.isEmpty() || finished_) return {};
  const qsizetype before = run_->operations.size();
  engine->applyRule(rule_, messages, folder, *run_);
  return run_->operations.mid(before);
}

void RulesEngine::PartedRun::finish() {
  if (finished_) return;
  finished_ = true;
  if (const auto engine = engine_.lock()) engine->finishRun(*run_);
}

bool RulesEngine::AppendFromRule(const RulePtr& rule, const QList<LightModelPtr>& messages) {
  const auto list = rule ? rule->conditionControllerx() : nullptr;
  if (!list) return false;
  bool added = false;
  for (const LightModelPtr& m : messages) {
    const AddressPtr sender = m ? m->addr() : nullptr;
    const QString mail = sender ? sender->mail().value_or(QString()) : QString();
    if (mail.isEmpty()) continue;
    const ConditionPtr fresh = ConditionModel::initWithRule(rule, false);
    fresh->setClause(1);
    fresh->setOption(1);
    fresh->setOptionText(mail);
    bool present = false;
    // The list is read again for each message, so a second message from the same sender finds the
    // condition just added.
    for (const ConditionPtr& c : list->GetData()) {
      if (c && c->clause() == fresh->clause() && c->option() == fresh->option() && c->optionText() == fresh->optionText() &&
          c->optionFirstValue() == fresh->optionFirstValue()) {
        present = true;
        break;
      }
    }
    // AddCondition stands first in the expression so that it still runs when added is already
    // true.
    if (!present) added = list->AddCondition(fresh) || added;
  }
  return added;
}

void RulesEngine::flush() {
  // byHand_ is drained first because its work may queue writes; the other way round those would be
  // missed.
  byHand_->sync([] {});
  writes_->sync([] {});
}

QList<RulesEngine::RecentRun> RulesEngine::recentRuns() const {
  std::lock_guard l(mutex_);
  return recent_;
}

// Undoes the operations one by one from a copy, outside the lock. Those that fail stay listed for
// another try. With 3 operations and 1 failure the answer is done, with the failure text; with 3
// failures it is not done.
UndoOutcome RulesEngine::undoRecentRun(qint64 id) {
  RecentRun run;
  {
    std::lock_guard l(mutex_);
    const auto it = std::find_if(recent_.begin(), recent_.end(), [id](const RecentRun& r) { return r.id == id; });
    if (it == recent_.end()) return {false, QStringLiteral("That rule run is no longer listed.")};
    run = *it;
  }
  const auto history = ports_.history.lock();
  if (!history) return {false, QStringLiteral("The operation history is closed.")};
  UndoOutcome out{true, {}};
  QList<OpModelPtr> left;
  QStringList failures;
  for (const OpModelPtr& op : run.operations) {
    const UndoOutcome one = history->Undo(op);
    if (!one.done) {
      left << op;
      failures << one.failure;
    }
  }
  {
    std::lock_guard l(mutex_);
    const auto it = std::find_if(recent_.begin(), recent_.end(), [id](const RecentRun& r) { return r.id == id; });
    if (left.isEmpty()) {
      if (it != recent_.end()) recent_.erase(it);
    } else if (it != recent_.end()) {
      it->operations = left;
    }
  }
  if (left.isEmpty()) {
    write(QStringLiteral("DELETE FROM RuleRun WHERE id = ?"), {id});
    return out;
  }
  QStringList ops;
  for (const OpModelPtr& op : left)
    if (op->idx() > 0) ops << QString::number(op->idx());
  write(QStringLiteral("UPDATE RuleRun SET ops = ? WHERE id = ?"), {ops.join(QLatin1Char(' ')), id});
  return {left.size() < run.operations.size(), failures.join(QLatin1Char(' '))};
}

QSet<qint64> RulesEngine::loopBadges() const {
  std::lock_guard l(mutex_);
  return loopBadges_;
}

QString RulesEngine::exportFileName(const QString& subject) {
  QString base = subject;
  // Control characters and slashes become underscores, so a/b gives a_b.eml and cannot name a
  // subfolder. A leading dot is replaced too, and an empty subject gives _.eml.
  for (QChar& c : base)
    if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QChar(0)) c = QLatin1Char('_');
  if (base.startsWith(QLatin1Char('.'))) base[0] = QLatin1Char('_');
  if (base.isEmpty()) base = QStringLiteral("_");
  // Cut on a character boundary: whole code points only, never half a surrogate pair.
  QString cut;
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < base.size();) {
    const qsizetype len = base[i].isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
    // The limit counts UTF-8 bytes, not characters: é takes 2, an emoji stored as a surrogate pair
    // 4. The .eml ending comes on top of it.
    const qsizetype more = base.mid(i, len).toUtf8().size();
    if (bytes + more > kExportNameBytes) break;
    cut += base.mid(i, len);
    bytes += more;
    i += len;
  }
  return cut + QStringLiteral(".eml");
}

}  // namespace skylark
