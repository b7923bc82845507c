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
#include "platform/foundation/Clock.h"
#include "platform/foundation/SerialQueue.h"
#include "rules/model/ActionModel.h"

namespace skylark {

namespace {

constexpr qint64 kActMove = 1, kActCopy = 2, kActTrash = 3, kActArchive = 4, kActRemoveLabel = 5, kActLabel = 6,
                 kActRead = 20, kActFlag = 21, kActStar = 22, kActSound = 30, kActAttention = 31, kActNotify = 32,
                 kActExport = 200;
constexpr qint64 kMarkRead = 2, kMarkFlagged = 3;

AccountModelPtr accountOf(const LightModelPtr& m) { return m ? std::dynamic_pointer_cast<AccountModel>(m->acc()) : nullptr; }
AccountModelPtr accountOf(const FolderPtr& f) { return f ? std::dynamic_pointer_cast<AccountModel>(f->acc()) : nullptr; }

QString folderKey(const FolderPtr& f) {
  const AccountModelPtr a = accountOf(f);
  return QStringLiteral("%1_%2").arg(f ? f->rowid() : 0).arg(a ? a->rowid() : 0);
}

QString messageKey(const LightModelPtr& m) {
  const AccountModelPtr a = accountOf(m);
  return QStringLiteral("%1_%2").arg(m->rowid()).arg(a ? a->rowid() : 0);
}

// The ledger's name of a message: its Message-ID, which stays when a move gives it a new row.
QString hopKey(const LightModelPtr& m) {
  const QString id = m->messageId();
  return id.isEmpty() ? messageKey(m) : id;
}

QString ruleName(const RulePtr& rule) { return rule ? rule->name().value_or(QString()) : QString(); }

// Where the run's messages of an account are taken from: the run's folder when it is the
// account's, else the account's standard folder of the same kind.
FolderPtr sourceFor(const AccountModelPtr& account, const FolderPtr& folder) {
  if (!account || !folder) return nullptr;
  if (accountOf(folder) == account) return folder;
  const qint64 code = folder->standardFolderid();
  return code ? account->GetStandardFolder(code) : nullptr;
}

}  // namespace

struct RulesEngine::Run {
  bool byHand = false;
  QList<OpModelPtr> operations;
  QHash<QString, LightModelPtr> acted;  // the folder-changing actions' messages, by message key
  QList<LightModelPtr> actedOrder;
  QList<CustomSoundPtr> sounds;  // one each
  bool attention = false;
  QList<std::pair<QString, QList<LightModelPtr>>> notices;  // per rule
  QSet<QString> said;                                       // one line per rule and unavailable action
};

std::shared_ptr<RulesEngine> RulesEngine::create(Ports ports) {
  return std::shared_ptr<RulesEngine>(new RulesEngine(std::move(ports)));
}

RulesEngine::RulesEngine(Ports ports)
    : ports_(std::move(ports)), byHand_(SerialQueue::create(QStringLiteral("rules by hand"), QueuePriority::Background)) {
  if (!ports_.clock) ports_.clock = Clock::system();
}

RulesEngine::~RulesEngine() {
  if (retryCall_) ports_.clock->cancelCall(retryCall_);
}

qint64 RulesEngine::now() const { return QDateTime::currentSecsSinceEpoch(); }

bool RulesEngine::invertedNames() { return ModelServices::prefs()->PrefUseInvertedAddresses(); }

QString RulesEngine::undoName(const RulePtr& rule) { return QStringLiteral("Apply Rule “%1”").arg(ruleName(rule)); }

QList<LightModelPtr> RulesEngine::InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) {
  if (records.isEmpty() || !ports_.rules) return {};
  const qint64 direction = inbound ? RulesModel::kIncoming : RulesModel::kOutgoing;
  const int type = inbound ? kRuleTestIncoming : kRuleTestOutgoing;
  const qint64 at = now();
  const std::shared_ptr<const Prepared> prepared = preparedRules(direction, at);
  const std::vector<PreparedRule>& rules = prepared->rules;
  if (rules.empty()) return {};

  std::vector<RuleMessageView> views;
  views.reserve(records.size());
  std::vector<bool> ready;  // taken from what PrepareRules made
  ready.reserve(records.size());
  {
    std::lock_guard l(mutex_);
    for (const LightModelPtr& m : records) {
      if (!m) continue;
      auto held = heldViews_.find(m.get());
      const bool have = held != heldViews_.end() && held->message == m;
      views.push_back(have ? std::move(*held) : RuleMessageView{});
      ready.push_back(have);
      if (have) heldViews_.erase(held);
      else views.back().message = m;
    }
  }
  const bool inverted = invertedNames();
  for (size_t i = 0; i < views.size(); ++i)
    if (!ready[i]) views[i] = RuleMessageView::of(views[i].message, prepared->reads, inverted);
  RuleContacts contacts = this->contacts();
  Run run;
  QList<Waiting> wait;
  for (const PreparedRule& rule : rules) {
    QList<LightModelPtr> matched;
    for (const RuleMessageView& v : views) {
      // New mail whose body is still on its way: a content rule tests it once the body is here.
      if (rule.readsContent() && inbound && !v.hasContent) {
        wait << Waiting{rule.rule(), v.message, folder, at + kContentWaitSecs};
        continue;
      }
      if (rule.matches(v, type, folder, contacts)) matched << v.message;
    }
    if (matched.isEmpty()) continue;
    Const::Test([&] { return QStringLiteral("[DEBUG] ApplyRule RULE %1").arg(ruleName(rule.rule())); });
    applyRule(rule.rule(), matched, folder, run);
    remember(rule.rule(), run);
  }
  finishRun(run);
  if (!wait.isEmpty()) {
    {
      std::lock_guard l(mutex_);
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

std::shared_ptr<const RulesEngine::Prepared> RulesEngine::preparedRules(qint64 direction, qint64 at) {
  const QList<RulePtr> snapshot = ports_.rules ? ports_.rules() : QList<RulePtr>{};
  const auto clock = ports_.clock->now();
  {
    std::lock_guard l(mutex_);
    const auto& cached = prepared_[direction == RulesModel::kOutgoing ? 1 : 0];
    if (cached && cached->snapshot == snapshot && clock - cached->made < std::chrono::seconds(kPreparedSecs)) return cached;
  }
  auto made = std::make_shared<Prepared>();
  made->reads = {false, false, false, false, false, false, false, false};
  made->snapshot = snapshot;
  made->made = clock;
  for (const RulePtr& rule : snapshot) {
    if (!rule || !rule->enabledx() || rule->inboundOutbound() != direction) continue;
    made->rules.emplace_back(rule, at);
    made->rules.back().addReads(made->reads);
  }
  std::lock_guard l(mutex_);
  prepared_[direction == RulesModel::kOutgoing ? 1 : 0] = made;
  return made;
}

RuleContacts RulesEngine::contacts() {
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

void RulesEngine::PrepareRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr&) {
  if (records.isEmpty() || !ports_.rules) return;
  const std::shared_ptr<const Prepared> prepared =
      preparedRules(inbound ? RulesModel::kIncoming : RulesModel::kOutgoing, now());
  if (prepared->rules.empty()) return;
  const bool inverted = invertedNames();
  QList<RuleMessageView> made;
  made.reserve(records.size());
  for (const LightModelPtr& m : records)
    if (m) made << RuleMessageView::of(m, prepared->reads, inverted);
  std::lock_guard l(mutex_);
  // Views the intake never asked for (a batch the store refused) are not kept for ever.
  if (heldViews_.size() + made.size() > kHeldViews) heldViews_.clear();
  for (RuleMessageView& v : made) heldViews_.insert(v.message.get(), std::move(v));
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
          again->retryCall_ = 0;
        }
        again->retryWaiting();
        again->scheduleRetry();
      }
    });
  });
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

void RulesEngine::applyRule(const RulePtr& rule, const QList<LightModelPtr>& messages, const FolderPtr& folder, Run& run) {
  const auto history = ports_.history.lock();
  const auto actions = rule->actionControllerx();
  const qint64 at = now();
  const QString name = ruleName(rule);
  // The messages by account, in order.
  QList<AccountModelPtr> accounts;
  QHash<AccountModel*, QList<LightModelPtr>> byAccount;
  for (const LightModelPtr& m : messages) {
    const AccountModelPtr a = accountOf(m);
    if (!a) continue;
    if (!byAccount.contains(a.get())) accounts << a;
    byAccount[a.get()] << m;
  }
  auto unavailable = [&](const ActionPtr& action, const QString& why) {
    const QString key = QStringLiteral("%1/%2").arg(rule->idx()).arg(action->actionType());
    if (run.said.contains(key)) return;
    run.said.insert(key);
    SystemLog(kLogWordError, QStringLiteral("Rule “%1”: %2 %3").arg(name, action->ConditionActionType().trimmed(), why));
  };
  auto acted = [&](const QList<LightModelPtr>& list) {
    for (const LightModelPtr& m : list) {
      const QString key = messageKey(m);
      if (run.acted.contains(key)) continue;
      run.acted.insert(key, m);
      run.actedOrder << m;
    }
  };
  auto keep = [&](const OpModelPtr& op) {
    if (!op) return;
    op->setRuleIdx(rule->idx());
    run.operations << op;
  };

  for (const ActionPtr& action : actions ? actions->GetData() : QList<ActionPtr>{}) {
    if (!action) continue;
    if (rule->testStatus() == 7) break;
    const qint64 type = action->actionType();
    switch (type) {
      case kActMove: case kActCopy: case kActLabel: case kActTrash: case kActArchive: case kActRemoveLabel:
      case kActRead: case kActFlag: case kActStar: {
        if (!history) {
          unavailable(action, QStringLiteral("not carried out: the operation history is not open"));
          break;
        }
        for (const AccountModelPtr& account : accounts) {
          const QList<LightModelPtr>& mine = byAccount.value(account.get());
          const FolderPtr from = sourceFor(account, folder);
          if (!from) {
            unavailable(action, QStringLiteral("not carried out: the messages' folder is not known"));
            continue;
          }
          const auto ops = history->accountOperations(account);
          FolderPtr to;
          if (type == kActMove || type == kActCopy || type == kActLabel || type == kActRemoveLabel) to = action->folder();
          else if (type == kActTrash) to = account->GetStandardFolder(kFolderTrash);
          else if (type == kActArchive) to = account->GetStandardFolder(kFolderArchive);
          else if (type == kActStar) to = account->GetStandardFolder(kFolderStarred);
          if (type == kActRead || (type == kActStar && !to) || type == kActFlag) {
            ops->MarkMessages(mine, type == kActRead ? kMarkRead : kMarkFlagged, from);
            continue;
          }
          if (!to) {
            unavailable(action, QStringLiteral("not carried out: the account has no such folder"));
            continue;
          }
          if (accountOf(to) != account) {
            unavailable(action, QStringLiteral("not carried out: a rule moves or copies only within the message's account"));
            continue;
          }
          if (type == kActRemoveLabel) {
            const OpModelPtr op = ops->DeleteMessagesToFolderOp(mine, to, false, false, rule->idx());
            keep(op);
            if (op) acted(mine);
            continue;
          }
          const bool moving = type == kActMove || type == kActTrash || type == kActArchive;
          if (!moving) {
            const OpModelPtr op = ops->CopyMessagesToFolderOp(mine, from, to, false, false, rule->idx());
            keep(op);
            if (op) acted(mine);
            continue;
          }
          // The loop ledger first: no move back to where a rule took the message from.
          QList<LightModelPtr> allowed;
          for (const LightModelPtr& m : mine) {
            const RuleHop::Refusal r = hops_.check(hopKey(m), folderKey(from), folderKey(to), at);
            if (!r.refused) {
              allowed << m;
              continue;
            }
            {
              std::lock_guard l(mutex_);
              loopBadges_.insert(rule->idx());
              if (r.ruleIdx) loopBadges_.insert(r.ruleIdx);
            }
            SystemLog(kLogWordError,
                      r.tooMany ? QStringLiteral("Rule “%1” did not move “%2” to %3: rules moved it three times within a day")
                                      .arg(name, m->subjectString(), to->name())
                                : QStringLiteral("Rule “%1” did not move “%2” back to %3: a rule moved it out of there within a day (a loop of rules)")
                                      .arg(name, m->subjectString(), to->name()));
          }
          if (allowed.isEmpty()) continue;
          const OpModelPtr op = ops->MoveMessagesToFolderOp(allowed, from, to, false, false, rule->idx());
          keep(op);
          if (!op) continue;
          for (const LightModelPtr& m : allowed) hops_.note(hopKey(m), folderKey(from), folderKey(to), at, rule->idx());
          acted(allowed);
        }
        break;
      }
      case kActSound:
        if (const CustomSoundPtr sound = action->sound()) {
          const bool known = std::any_of(run.sounds.begin(), run.sounds.end(),
                                         [&](const CustomSoundPtr& s) { return s->isEqualToCustomSound(*sound); });
          if (!known) run.sounds << sound;
        }
        break;
      case kActAttention: run.attention = true; break;
      case kActNotify: {
        auto it = std::find_if(run.notices.begin(), run.notices.end(), [&](const auto& n) { return n.first == name; });
        if (it == run.notices.end()) {
          run.notices.append({name, {}});
          it = run.notices.end() - 1;
        }
        for (const LightModelPtr& m : messages)
          if (!it->second.contains(m)) it->second << m;
        break;
      }
      case kActExport: {
        if (!run.byHand) {
          unavailable(action, QStringLiteral("runs only when the rule is applied by hand"));
          break;
        }
        const QString dir = action->exportPath().value_or(QString());
        if (dir.isEmpty() || !QDir(dir).exists()) {
          unavailable(action, QStringLiteral("not carried out: the folder to export to is not there"));
          break;
        }
        for (const LightModelPtr& m : messages) {
          const std::optional<QByteArray> data = m->rfcDataBuild();
          if (!data || data->isEmpty()) {
            SystemLog(kLogWordError, QStringLiteral("[***ERROR***] ExportEml failed"));
            continue;
          }
          const QString file = exportFileName(m->subjectString());
          QString path = QDir(dir).filePath(file);
          const QString stem = file.chopped(4);
          for (int n = 1; QFile::exists(path) && n < 10000; ++n) path = QDir(dir).filePath(QStringLiteral("%1_%2.eml").arg(stem).arg(n));
          QSaveFile out(path);
          if (!out.open(QIODevice::WriteOnly) || out.write(*data) != data->size() || !out.commit())
            SystemLog(kLogWordError, QStringLiteral("[***ERROR***] ExportEml failed: %1").arg(out.errorString()));
        }
        break;
      }
      case 10: case 11: case 12:
        unavailable(action, QStringLiteral("not carried out: rules do not write mail in this program"));
        break;
      case 50: case 300: case 400:
        unavailable(action, QStringLiteral("not carried out: scripts, services and plug-ins are not part of this program"));
        break;
      default: break;
    }
  }
}

void RulesEngine::remember(const RulePtr& rule, Run& run) {
  // Only automatic runs: a run by hand is on the undo stack instead.
  if (run.byHand || run.operations.isEmpty()) return;
  RecentRun r;
  r.ruleIdx = rule->idx();
  r.ruleName = ruleName(rule);
  r.when = QDateTime::currentDateTime();
  QSet<LightModel*> seen;
  for (const OpModelPtr& op : run.operations)
    for (const LightModelPtr& m : op->messages()) seen.insert(m.get());
  r.messages = seen.size();
  r.operations = std::exchange(run.operations, {});
  std::lock_guard l(mutex_);
  r.id = nextRunId_++;
  recent_ << std::move(r);
  while (recent_.size() > kRecentRuns) recent_.removeFirst();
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

void RulesEngine::ExecuteRule(const RulePtr& rule, const QList<LightModelPtr>& messages,
                              std::function<void(const QList<OpModelPtr>&)> done) {
  if (!rule || messages.isEmpty()) {
    if (done) done({});
    return;
  }
  const FolderPtr folder = ports_.selectedFolder ? ports_.selectedFolder() : nullptr;
  std::weak_ptr<RulesEngine> weak = weak_from_this();
  byHand_->async([weak, rule, messages, folder, done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    Run run;
    run.byHand = true;
    self->applyRule(rule, messages, folder, run);
    self->finishRun(run);
    const auto history = self->ports_.history.lock();
    if (history && !run.operations.isEmpty()) {
      std::weak_ptr<Operations> weakHistory = history;
      history->undoStack()->registerUndoGroup(
          history.get(),
          [weakHistory](const OpModelPtr& record) {
            const auto h = weakHistory.lock();
            return h ? h->Undo(record) : UndoOutcome{false, QStringLiteral("The operation history is closed.")};
          },
          run.operations, undoName(rule));
    }
    if (done) done(run.operations);
  });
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
    for (const ConditionPtr& c : list->GetData()) {
      if (c && c->clause() == fresh->clause() && c->option() == fresh->option() && c->optionText() == fresh->optionText() &&
          c->optionFirstValue() == fresh->optionFirstValue()) {
        present = true;
        break;
      }
    }
    if (!present) added = list->AddCondition(fresh) || added;
  }
  return added;
}

void RulesEngine::flush() {
  byHand_->sync([] {});
}

QList<RulesEngine::RecentRun> RulesEngine::recentRuns() const {
  std::lock_guard l(mutex_);
  return recent_;
}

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
  std::lock_guard l(mutex_);
  const auto it = std::find_if(recent_.begin(), recent_.end(), [id](const RecentRun& r) { return r.id == id; });
  if (left.isEmpty()) {
    if (it != recent_.end()) recent_.erase(it);
    return out;
  }
  if (it != recent_.end()) it->operations = left;
  return {left.size() < run.operations.size(), failures.join(QLatin1Char(' '))};
}

QSet<qint64> RulesEngine::loopBadges() const {
  std::lock_guard l(mutex_);
  return loopBadges_;
}

QString RulesEngine::exportFileName(const QString& subject) {
  QString base = subject;
  for (QChar& c : base)
    if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QChar(0)) c = QLatin1Char('_');
  if (base.startsWith(QLatin1Char('.'))) base[0] = QLatin1Char('_');
  if (base.isEmpty()) base = QStringLiteral("_");
  // Cut on a character boundary: whole code points only, never half a surrogate pair.
  QString cut;
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < base.size();) {
    const qsizetype len = base[i].isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
    const qsizetype more = base.mid(i, len).toUtf8().size();
    if (bytes + more > kExportNameBytes) break;
    cut += base.mid(i, len);
    bytes += more;
    i += len;
  }
  return cut + QStringLiteral(".eml");
}

}  // namespace skylark
