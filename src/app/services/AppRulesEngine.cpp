// The rules engine's ports over the application.
#include "app/services/AppRulesEngine.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/NewMailNotifier.h"
#include "app/services/AppPluginHooks.h"
#include "app/window/AppLogic.h"
#include "contacts/store/AddressStore.h"
#include "ops/Operations.h"
#include "core/LogSink.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "rules/editor/RecentRuleRuns.h"
#include "rules/engine/RuleStorage.h"
#include "rules/engine/RulesEngine.h"
#include "scripting/TCallScript.h"
#include "services/actions/Eventx.h"

namespace skylark {

namespace {

// The messages one script call is given; a larger match goes in its first thousand.
constexpr qsizetype kMaxScriptMessages = 1000;

}  // namespace

// Builds the engine from closures that look up their parts at each call. They hold the logic,
// plug-ins and calendar weakly, so the engine keeps none of these alive, and a part that is gone
// gives an empty list, a null folder or no action. The history is the exception: it is handed over
// as a shared owner.
std::shared_ptr<RulesEngine> MakeRulesEngine(const std::weak_ptr<AppLogic>& weak, const std::shared_ptr<Operations>& history,
                                             std::weak_ptr<SLPluginManager> plugins, std::weak_ptr<Eventx> calendar) {
  RulesEngine::Ports p;
  p.rules = [weak]() -> QList<RulePtr> {
    const auto self = weak.lock();
    const auto rules = self ? self->rules() : nullptr;
    return rules ? rules->GetData() : QList<RulePtr>{};
  };
  p.history = history;
  p.addresses = []() -> QList<AddressPtr> {
    const auto services = AccountServices::shared();
    return services && services->addresses ? services->addresses->addresses() : QList<AddressPtr>{};
  };
  // The address store answers a mail from its snapshot's index, without a record per address.
  p.holdsAddress = [](const QString& lowered) {
    // The lookup uses the text as given and folds no case here, so the caller must pass the
    // address already lowered. Without services, or with a store of another type, the answer is
    // false.
    const auto services = AccountServices::shared();
    const auto store = services ? std::dynamic_pointer_cast<AddressStore>(services->addresses) : nullptr;
    return store && store->snapshot()->indexOf(lowered) >= 0;
  };
  p.selectedFolder = [weak]() -> FolderPtr {
    const auto self = weak.lock();
    return self ? self->selectedFolderx() : nullptr;
  };
  // The player and the window belong to the main thread.
  p.playSound = [weak](const CustomSoundPtr& sound) {
    // The weak pointer is locked inside the queued task, not before it, so a waiting task doesn't
    // prolong the logic's life. The sound is captured as a shared pointer and stays valid until
    // the task has run.
    MainQueue::shared()->async([weak, sound] {
      if (const auto self = weak.lock(); self && sound) sound->Play(self->ruleSounds());
    });
  };
  p.requestAttention = [weak] {
    MainQueue::shared()->async([weak] {
      const auto self = weak.lock();
      if (KWindow* window = self ? self->window() : nullptr) QApplication::alert(window);
    });
  };
  p.notify = [](const LightModelPtr& message) {
    // A message whose account is gone or isn't an AccountModel gives no notification.
    if (const auto account = message ? std::dynamic_pointer_cast<AccountModel>(message->acc()) : nullptr)
      NewMailNotifier::Notify(account, message);
  };
  // One notification stands for the whole batch: the rule's name, capped in length, is the title
  // and a count of 12 reads "12 new messages".
  p.notifyMany = [](const QString& rule, qsizetype count) {
    const auto services = NewMailServices::shared();
    if (!services || !services->center) return;
    UserNotification n;
    n.title = NewMailNotifier::capped(rule, NewMailNotifier::kLongestTitle);
    n.informativeText = QStringLiteral("%1 new messages").arg(count);
    n.hasActionButton = false;
    services->center->deliver(n);
  };
  // With no calendar at making time the port stays empty. One that goes away later is caught by
  // the lock at each run.
  if (!calendar.expired())
    p.runService = [calendar](qint64 service, const QString& rule, const QList<LightModelPtr>& messages) {
      const auto c = calendar.lock();
      if (!c) return;
      for (const LightModelPtr& m : messages) c->runRuleService(int(service), m, rule);
    };
  p.runPlugin = [plugins](const QString& id, const QString& rule, const QList<LightModelPtr>& messages) {
    return PluginRuleActions::run(plugins, id, rule, messages);
  };
  p.runScript = [](const QString& path, const QString& rule, const QList<LightModelPtr>& messages) {
    // Snapshots made here, on the engine's thread, from what the rules read anyway; the script runs
    // on the scripts' own queue and nothing waits for it.
    QJsonArray snapshots;
    for (const LightModelPtr& m : messages) {
      // Null messages are skipped and don't count towards the limit: 1200 messages with 5 nulls
      // among the first still give 1000 snapshots.
      if (!m || snapshots.size() >= kMaxScriptMessages) continue;
      snapshots.append(QJsonObject{{QStringLiteral("idx"), m->rowid()},
                                   {QStringLiteral("subject"), m->subjectString()},
                                   {QStringLiteral("messageId"), m->messageId()}});
    }
    // Only a script of the Scripts folder's top level runs, whatever path a rule file holds.
    const QString folder = DataFolder::path(DataFolder::Subfolder::AppleScripts);
    // Compares the folder holding the file with the Scripts folder itself, so "a.scpt" directly
    // inside passes while "sub/a.scpt" is refused, logged and never called.
    if (QFileInfo(path).absolutePath() != QDir(folder).absolutePath()) {
      SystemLog(kLogWordError, QStringLiteral("Rule “%1”: Run Script not carried out: %2 is not in the Scripts folder").arg(rule, path));
      return;
    }
    TCallScript::call(path, QStringLiteral("processmessage"), {{ScriptParameter::Kind::List, snapshots}},
                      [rule](ScriptAnswer answer) {
                        // The answer comes after this port has returned, so the rule's name is
                        // captured by value. A success leaves no log line.
                        if (!answer.ok) SystemLog(kLogWordError, QStringLiteral("Rule “%1”: %2").arg(rule, answer.error));
                      });
  };
  return RulesEngine::create(std::move(p));
}

namespace {

// Adapts the engine to what the rules window reads. The engine is fetched through the function at
// each call and not kept, so an object made before the engine starts to answer once there is one.
class EngineRecentRuns final : public RecentRuleRuns {
 public:
  explicit EngineRecentRuns(std::function<std::shared_ptr<RulesEngine>()> engine) : engine_(std::move(engine)) {}

  QList<RecentRuleRun> recentRuns() const override {
    const auto engine = engine_ ? engine_() : nullptr;
    if (!engine) return {};
    const QList<RulesEngine::RecentRun> runs = engine->recentRuns();
    QList<RecentRuleRun> out;
    out.reserve(runs.size());
    // The engine keeps them oldest first; the window lists the newest first.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
      RecentRuleRun r;
      // The number becomes decimal text here, and undo() parses the same text back to find the
      // run.
      r.id = QString::number(it->id);
      r.ruleIdx = it->ruleIdx;
      r.ruleName = it->ruleName;
      r.when = it->when;
      // Only a count of exactly 1 takes the singular: 1 gives "Filed 1 message", 3 gives "Filed 3
      // messages".
      r.summary = it->messages == 1 ? QStringLiteral("Filed 1 message") : QStringLiteral("Filed %1 messages").arg(it->messages);
      // A run that recorded no operations has nothing to revert, so it is listed without an undo.
      r.undoable = !it->operations.isEmpty();
      out << r;
    }
    return out;
  }

  // As Edit ▸ Undo runs an operation's undo: on the main thread, which only records the
  // reverting operations; their server work runs on the accounts' queues.
  void undo(const QString& id, std::function<void(Error)> done) override {
    const auto engine = engine_ ? engine_() : nullptr;
    bool number = false;
    // The flag tells a real 0 from text that is no number: "12" parses, while "12x" or an empty id
    // leaves it false and gets the "no longer listed" error.
    const qint64 run = id.toLongLong(&number);
    Error error;
    if (!engine) {
      error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The rules engine is not running."));
    } else if (!number) {
      error = Error(kSkylarkErrorDomain, 1, QStringLiteral("That rule run is no longer listed."));
    } else {
      const UndoOutcome outcome = engine->undoRecentRun(run);
      if (!outcome.done) error = Error(kSkylarkErrorDomain, 1, outcome.failure);
    }
    // Failures found at once take the same path through the main queue as a finished undo, so the
    // caller handles one kind of answer. A default Error means success.
    MainQueue::shared()->async([done = std::move(done), error] {
      if (done) done(error);
    });
  }

  QString badge(qint64 ruleIdx) const override {
    const auto engine = engine_ ? engine_() : nullptr;
    return engine && engine->loopBadges().contains(ruleIdx) ? QStringLiteral("loop") : QString();
  }

 private:
  std::function<std::shared_ptr<RulesEngine>()> engine_;
};

}  // namespace

// An empty function is accepted: the list is then empty, undo() answers with an error and the
// badges stay blank.
std::shared_ptr<RecentRuleRuns> MakeRecentRuleRuns(std::function<std::shared_ptr<RulesEngine>()> engine) {
  return std::make_shared<EngineRecentRuns>(std::move(engine));
}

}  // namespace skylark
