// The rules' actions: one handler for each kind of action, found by the action's code in a table,
// over what one rule's run over its messages shares (the messages by account, the loop ledger's
// checks, the operations it records and the lines it says once).
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "core/Const.h"
#include "core/LogSink.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "rules/engine/RuleRun.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ActionValues.h"

namespace skylark {

namespace {

using rulerun::accountOf;
using rulerun::folderKey;
using rulerun::ruleName;

// Carries out one rule's actions on a list of messages. applyRule builds an ActionRun, which
// groups the messages by account, and hands it the actions in order; apply finds the handler by
// the action's code. Folder actions go account by account through the operation history, and moves
// pass the hop ledger first and are noted in it afterwards. The other handlers collect into the
// Run, write files or call the engine's ports. The Run belongs to the caller, so the operations,
// acted messages, sounds and notices gathered there remain after the ActionRun is gone.
constexpr qint64 kActMove = 1, kActCopy = 2, kActTrash = 3, kActArchive = 4, kActRemoveLabel = 5, kActLabel = 6,
                 kActRead = 20, kActFlag = 21, kActStar = 22, kActSound = 30, kActAttention = 31, kActNotify = 32,
                 kActExport = 200;
constexpr qint64 kMarkRead = 2, kMarkFlagged = 3;

// Row 17 in account 2 gives "17_2", and 0 stands for a missing account. The account is part of the
// key so that equal row ids in two accounts stay apart.
QString messageKey(const LightModelPtr& m) {
  const AccountModelPtr a = accountOf(m);
  return QStringLiteral("%1_%2").arg(m->rowid()).arg(a ? a->rowid() : 0);
}

// The ledger's name of a message: its Message-ID, which stays when a move gives it a new row.
QString hopKey(const LightModelPtr& m) {
  // Without a Message-ID the row and account have to do, which names the message only as long as
  // it keeps that row.
  const QString id = m->messageId();
  return id.isEmpty() ? messageKey(m) : id;
}

// Where the run's messages of an account are taken from: the run's folder when it is the
// account's, else the account's standard folder of the same kind.
FolderPtr sourceFor(const AccountModelPtr& account, const FolderPtr& folder) {
  if (!account || !folder) return nullptr;
  if (accountOf(folder) == account) return folder;
  const qint64 code = folder->standardFolderid();
  // A code of 0 has no counterpart in another account; the null result makes folderActionFor
  // report the action as not carried out there.
  return code ? account->GetStandardFolder(code) : nullptr;
}

// The UIDs of `from` that a rule's move, recorded and not yet ended, still takes out of it.
QSet<qint64> leavingByRule(const Operations& history, const FolderPtr& from) {
  QSet<qint64> out;
  const AccountModelPtr account = accountOf(from);
  const qint64 accId = account ? account->rowid() : 0;
  for (const OpModelPtr& op : history.data()) {
    // Moves without a rule's index are passed over, so only what rules recorded can hold a message
    // back.
    if (!op || op->ruleIdx() <= 0 || (op->opType() != kOpTypeMove && op->opType() != kOpTypeTransfer)) continue;
    const qint64 status = op->status();
    // These three statuses are the ended ones; an operation in any other status still counts as
    // pending.
    if (status == kOpStatusCompleted || status == kOpStatusCancelled || status == kOpStatusReverted) continue;
    for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
      // A UID has meaning only within its own folder, so both the folder and the account must
      // match before UIDs are compared.
      if (!set || set->folderRowid() != from->rowid() || set->accId() != accId) continue;
      // UIDs 5, 6 and -1 with 5 already executed add only 6.
      for (qint64 uid : set->uids())
        if (uid > 0 && !set->isExecutedUid(uid)) out.insert(uid);
    }
  }
  return out;
}

}  // namespace

// Lives for one applyRule call. It keeps references to the caller's rule, messages, folder and
// run, so it must not outlive them.
class RulesEngine::ActionRun {
 public:
  // The weak history pointer is locked once, so the history stays alive, or stays null, for all of
  // the rule's actions. The time is also taken once, which gives every hop of this run the same
  // moment.
  ActionRun(RulesEngine& engine, const RulePtr& rule, const QList<LightModelPtr>& messages, const FolderPtr& folder, Run& run)
      : engine_(engine), rule_(rule), messages_(messages), folder_(folder), run_(run),
        history_(engine.ports_.history.lock()), at_(engine.now()), name_(ruleName(rule)) {
    // The messages by account, in order.
    for (const LightModelPtr& m : messages) {
      const AccountModelPtr a = accountOf(m);
      // A message without an account gets no folder action, but handlers that work on messages_
      // still include it.
      if (!a) continue;
      // accounts_ keeps the order of first appearance, which the hash alone would lose.
      if (!byAccount_.contains(a.get())) accounts_ << a;
      byAccount_[a.get()] << m;
    }
  }

  void apply(const ActionPtr& action) {
    using Handler = void (ActionRun::*)(const ActionPtr&);
    struct Row {
      QList<qint64> codes;
      Handler handler;
    };
    // Built on the first call and shared by later ones; a static local is initialised only once
    // even when several threads arrive together.
    static const QHash<qint64, Handler> handlers = [] {
      const Row rows[] = {
          {{kActMove, kActCopy, kActLabel, kActTrash, kActArchive, kActRemoveLabel, kActRead, kActFlag, kActStar}, &ActionRun::folderAction},
          {{kActSound}, &ActionRun::sound},
          {{kActAttention}, &ActionRun::attention},
          {{kActNotify}, &ActionRun::notify},
          {{kActExport}, &ActionRun::exportMessages},
          {{10, 11, 12}, &ActionRun::writesMail},
          {{50}, &ActionRun::script},
          {{300}, &ActionRun::outsidePart},
          {{400}, &ActionRun::plugin},
      };
      QHash<qint64, Handler> table;
      for (const Row& row : rows)
        for (qint64 code : row.codes) table.insert(code, row.handler);
      return table;
    }();
    // A code that is not in the table does nothing and logs nothing.
    if (const Handler handler = handlers.value(action->actionType(), nullptr)) (this->*handler)(action);
  }

 private:
  // Said once per rule and action kind in a run.
  void unavailable(const ActionPtr& action, const QString& why) {
    // Rule 7 with code 200 gives "7/200". The reason is not part of the key, so a second action of
    // the same kind stays quiet even if it fails for another reason.
    const QString key = QStringLiteral("%1/%2").arg(rule_->idx()).arg(action->actionType());
    if (run_.said.contains(key)) return;
    run_.said.insert(key);
    SystemLog(kLogWordError, QStringLiteral("Rule “%1”: %2 %3").arg(name_, action->ConditionActionType().trimmed(), why));
  }
  // A message several actions touch is listed once in actedOrder, at the place of its first
  // action.
  void acted(const QList<LightModelPtr>& list) {
    for (const LightModelPtr& m : list) {
      const QString key = messageKey(m);
      if (run_.acted.contains(key)) continue;
      run_.acted.insert(key, m);
      run_.actedOrder << m;
    }
  }
  // Takes null, so callers can pass the history's result on unchecked. With run_.hold set the
  // operation is also put into run_.held; the same flag goes to the history, inverted, when the
  // operation is made.
  void keep(const OpModelPtr& op) {
    if (!op) return;
    op->setRuleIdx(rule_->idx());
    run_.operations << op;
    if (run_.hold) run_.held << op;
  }
  // The loop ledger first: no move back to where a rule took the message from. A message a
  // rule's unfinished record already takes out of this folder (taken in again after a restart,
  // its row older than the history) is not moved a second time.
  QList<LightModelPtr> notLooping(const QList<LightModelPtr>& mine, const FolderPtr& from, const FolderPtr& to) {
    // Uses history_ without a test, so this may be reached only by way of folderAction. The
    // pending UIDs are collected once for the whole list.
    const QSet<qint64> leaving = leavingByRule(*history_, from);
    QList<LightModelPtr> allowed;
    for (const LightModelPtr& m : mine) {
      if (!leaving.isEmpty() && leaving.contains(m->UidForFolderId(from->rowid()))) continue;
      const RuleHop::Refusal r = engine_.hops_.check(hopKey(m), folderKey(from), folderKey(to), at_);
      if (!r.refused) {
        allowed << m;
        continue;
      }
      {
        // The mutex guards loopBadges_. Both rules of the loop get a badge, the refused one and,
        // when known, the one that made the earlier move; the lock is released before logging.
        std::lock_guard l(engine_.mutex_);
        engine_.loopBadges_.insert(rule_->idx());
        if (r.ruleIdx) engine_.loopBadges_.insert(r.ruleIdx);
      }
      SystemLog(kLogWordError,
                r.tooMany ? QStringLiteral("Rule “%1” did not move “%2” to %3: rules moved it three times within a day")
                                .arg(name_, m->subjectString(), to->name())
                          : QStringLiteral("Rule “%1” did not move “%2” back to %3: a rule moved it out of there within a day (a loop of rules)")
                                .arg(name_, m->subjectString(), to->name()));
    }
    return allowed;
  }
  // Each hop goes into hops_, which notLooping asks, and into the RuleHop table. Call it only for
  // moves that have an operation.
  void noteHops(const QList<LightModelPtr>& allowed, const FolderPtr& from, const FolderPtr& to) {
    QVariantList rows;
    rows.reserve(allowed.size() * 5);
    const QString fromKey = folderKey(from), toKey = folderKey(to);
    for (const LightModelPtr& m : allowed) {
      const QString message = hopKey(m);
      engine_.hops_.note(message, fromKey, toKey, at_, rule_->idx());
      rows << message << fromKey << toKey << at_ << rule_->idx();
    }
    // The table keeps only the window: a day's hops at most.
    if (qint64 last = engine_.lastPrune_.load(); at_ - last >= 3600 && engine_.lastPrune_.compare_exchange_strong(last, at_))
      engine_.write(QStringLiteral("DELETE FROM RuleHop WHERE whenSecs <= ?"), {at_ - RuleHop::kWindowSecs});
    // One statement for the run's hops (at most a few hundred rows a statement).
    for (qsizetype i = 0; i < rows.size(); i += 5 * 150) {
      // Each hop takes five values, so a part holds at most 750. A run of 320 hops becomes
      // statements of 150, 150 and 20 rows.
      const QVariantList part = rows.mid(i, 5 * 150);
      QStringList values;
      for (qsizetype k = 0; k < part.size() / 5; ++k) values << QStringLiteral("(?,?,?,?,?)");
      engine_.write(QStringLiteral("INSERT INTO RuleHop (message, fromKey, toKey, whenSecs, ruleIdx) VALUES %1").arg(values.join(QLatin1Char(','))),
                    part);
    }
  }

  // Move, copy, label, trash, archive, remove a label, mark: over each account's messages.
  void folderAction(const ActionPtr& action) {
    // Tested here once for all accounts; folderActionFor and what it calls rely on it.
    if (!history_) {
      unavailable(action, QStringLiteral("not carried out: the operation history is not open"));
      return;
    }
    for (const AccountModelPtr& account : accounts_) folderActionFor(action, account, byAccount_.value(account.get()));
  }
  void folderActionFor(const ActionPtr& action, const AccountModelPtr& account, const QList<LightModelPtr>& mine) {
    const qint64 type = action->actionType();
    const FolderPtr from = sourceFor(account, folder_);
    if (!from) return unavailable(action, QStringLiteral("not carried out: the messages' folder is not known"));
    const auto ops = history_->accountOperations(account);
    // Stays null for read and flag, which need no target, and where the account lacks the standard
    // folder.
    FolderPtr to;
    if (type == kActMove || type == kActCopy || type == kActLabel || type == kActRemoveLabel) to = action->folder();
    else if (type == kActTrash) to = account->GetStandardFolder(kFolderTrash);
    else if (type == kActArchive) to = account->GetStandardFolder(kFolderArchive);
    else if (type == kActStar) to = account->GetStandardFolder(kFolderStarred);
    // Star becomes a flag when the account has no starred folder; otherwise it goes on below as a
    // copy into that folder. Marking adds nothing to the run's operations or acted messages.
    if (type == kActRead || (type == kActStar && !to) || type == kActFlag) {
      ops->MarkMessages(mine, type == kActRead ? kMarkRead : kMarkFlagged, from);
      return;
    }
    if (!to) return unavailable(action, QStringLiteral("not carried out: the account has no such folder"));
    // The action names one folder, but the run may span accounts. With a target in account 1 and
    // messages in 1 and 2, those of 1 are moved directly and those of 2 go by transfer.
    if (accountOf(to) != account) return intoAnotherAccount(action, account, mine, from, to);
    if (type == kActRemoveLabel) {
      // Here the folder is the label being taken off, not a destination, so neither the loop check
      // nor the hop ledger is involved.
      const OpModelPtr op = ops->DeleteMessagesToFolderOp(mine, to, false, false, rule_->idx(), !run_.hold);
      keep(op);
      if (op) acted(mine);
      return;
    }
    // Label and star count as copies: the message stays in its folder, so they cannot form a loop
    // of moves and skip the check.
    const bool moving = type == kActMove || type == kActTrash || type == kActArchive;
    if (!moving) {
      const OpModelPtr op = ops->CopyMessagesToFolderOp(mine, from, to, false, false, rule_->idx(), !run_.hold);
      keep(op);
      if (op) acted(mine);
      return;
    }
    const QList<LightModelPtr> allowed = notLooping(mine, from, to);
    if (allowed.isEmpty()) return;
    const OpModelPtr op = ops->MoveMessagesToFolderOp(allowed, from, to, false, false, rule_->idx(), !run_.hold);
    keep(op);
    if (!op) return;
    // Noted only once the history has returned an operation, so a move that was not recorded does
    // not count against the message later.
    noteHops(allowed, from, to);
    acted(allowed);
  }
  // Into another account: the raw messages carried there by the history's transfers, in the
  // background; a move takes the sources out only once the target holds them.
  void intoAnotherAccount(const ActionPtr& action, const AccountModelPtr& account, const QList<LightModelPtr>& mine,
                          const FolderPtr& from, const FolderPtr& to) {
    const qint64 type = action->actionType();
    if (type == kActRemoveLabel)
      return unavailable(action, QStringLiteral("not carried out: a label is removed only within the message's account"));
    const bool moving = type == kActMove;
    // Copies and labels skip the loop check and are recorded with moving false, which leaves the
    // sources in place.
    const QList<LightModelPtr> allowed = moving ? notLooping(mine, from, to) : mine;
    if (allowed.isEmpty()) return;
    const OpModelPtr op = history_->transfers()->RecordAccount(allowed, account, to, moving, false, rule_->idx());
    if (!op) return;
    // Does not go through keep: the rule's index was already given to RecordAccount, and the
    // transfer is started on the next line instead of being held.
    run_.operations << op;
    history_->transfers()->Start(op);
    if (moving) noteHops(allowed, from, to);
    acted(allowed);
  }
  // Nothing is played here. The sound is added to the run, and an equal one already there is not
  // added twice.
  void sound(const ActionPtr& action) {
    if (const CustomSoundPtr sound = action->sound()) {
      const bool known = std::any_of(run_.sounds.begin(), run_.sounds.end(),
                                     [&](const CustomSoundPtr& s) { return s->isEqualToCustomSound(*sound); });
      if (!known) run_.sounds << sound;
    }
  }
  void attention(const ActionPtr&) { run_.attention = true; }
  // Gathers one notice per rule name, and a message enters it once even if the rule has two such
  // actions.
  void notify(const ActionPtr&) {
    auto it = std::find_if(run_.notices.begin(), run_.notices.end(), [&](const auto& n) { return n.first == name_; });
    if (it == run_.notices.end()) {
      run_.notices.append({name_, {}});
      // Appending may move the list's storage, so the iterator is taken again.
      it = run_.notices.end() - 1;
    }
    for (const LightModelPtr& m : messages_)
      if (!it->second.contains(m)) it->second << m;
  }
  void exportMessages(const ActionPtr& action) {
    if (!run_.byHand) return unavailable(action, QStringLiteral("runs only when the rule is applied by hand"));
    const QString dir = action->exportPath().value_or(QString());
    // The empty path is tested on its own because QDir would take it for the current directory.
    if (dir.isEmpty() || !QDir(dir).exists()) return unavailable(action, QStringLiteral("not carried out: the folder to export to is not there"));
    for (const LightModelPtr& m : messages_) {
      // A message whose raw data cannot be built is logged and skipped; the rest are still
      // exported.
      const std::optional<QByteArray> data = m->rfcDataBuild();
      if (!data || data->isEmpty()) {
        SystemLog(kLogWordError, QStringLiteral("[***ERROR***] ExportEml failed"));
        continue;
      }
      const QString file = exportFileName(m->subjectString());
      QString path = QDir(dir).filePath(file);
      // Relies on exportFileName ending in a four-character suffix, ".eml", which is added again
      // behind the number.
      const QString stem = file.chopped(4);
      // If Hello.eml and Hello_1.eml exist, the message is written to Hello_2.eml.
      for (int n = 1; QFile::exists(path) && n < 10000; ++n) path = QDir(dir).filePath(QStringLiteral("%1_%2.eml").arg(stem).arg(n));
      // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
      // leaves no half-written message under the final name.
      QSaveFile out(path);
      if (!out.open(QIODevice::WriteOnly) || out.write(*data) != data->size() || !out.commit())
        SystemLog(kLogWordError, QStringLiteral("[***ERROR***] ExportEml failed: %1").arg(out.errorString()));
    }
  }
  void writesMail(const ActionPtr& action) { unavailable(action, QStringLiteral("not carried out: rules do not write mail in this program")); }
  void script(const ActionPtr& action) {
    if (!engine_.ports_.runScript) return unavailable(action, QStringLiteral("not carried out: this build has no script host"));
    // An option that holds no script model and one with an empty path end in the same report.
    const auto script = action->optionFirstValue().objectAs<AppleScriptModel>();
    if (!script || script->path().isEmpty()) return unavailable(action, QStringLiteral("not carried out: the rule names no script"));
    engine_.ports_.runScript(script->path(), name_, messages_);
  }
  void plugin(const ActionPtr& action) {
    if (!engine_.ports_.runPlugin) return unavailable(action, QStringLiteral("not carried out: this build has no plug-in host"));
    const auto capsule = action->optionFirstValue().objectAs<SLPluginCapsule>();
    if (!capsule || capsule->bundleIdentifier().isEmpty()) return unavailable(action, QStringLiteral("not carried out: the rule names no plug-in"));
    // A false result is taken to mean that the plug-in is not enabled, and only that is reported.
    if (!engine_.ports_.runPlugin(capsule->bundleIdentifier(), name_, messages_))
      unavailable(action, QStringLiteral("not carried out: the plug-in %1 is not enabled").arg(capsule->bundleIdentifier()));
  }
  // The option's number is passed to the port as it is. No result is read, so the messages count
  // as acted on once the call returns.
  void outsidePart(const ActionPtr& action) {
    if (!engine_.ports_.runService) return unavailable(action, QStringLiteral("not carried out: no calendar here"));
    if (messages_.isEmpty()) return;
    engine_.ports_.runService(action->optionFirstValue().toInt64(), name_, messages_);
    acted(messages_);
  }

  RulesEngine& engine_;
  const RulePtr& rule_;
  const QList<LightModelPtr>& messages_;
  const FolderPtr& folder_;
  Run& run_;
  const std::shared_ptr<Operations> history_;
  const qint64 at_;
  const QString name_;
  QList<AccountModelPtr> accounts_;
  // Keyed by the bare pointer; accounts_ holds the matching AccountModelPtr for as long as this
  // object lives.
  QHash<AccountModel*, QList<LightModelPtr>> byAccount_;
};

void RulesEngine::applyRule(const RulePtr& rule, const QList<LightModelPtr>& messages, const FolderPtr& folder, Run& run) {
  ActionRun actions(*this, rule, messages, folder, run);
  const auto list = rule->actionControllerx();
  // A rule without an action controller gets an empty list and does nothing.
  for (const ActionPtr& action : list ? list->GetData() : QList<ActionPtr>{}) {
    if (!action) continue;
    // Asked before each action, so a status that becomes 7 during the run stops the remaining
    // actions; those already carried out stay.
    if (rule->testStatus() == 7) break;
    actions.apply(action);
  }
}

}  // namespace skylark
